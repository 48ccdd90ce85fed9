/*
 * Lists the user's notifications in a bottom sheet, marks them as read once they have loaded, and
 * opens the matching page when one is tapped. The content draws a spinner, then loadAndMarkRead()
 * stores the items or an error and has rebuild() redraw the body. On success it also calls the
 * opener's callback, which the badge uses to clear its count. buildEntry() makes one row per
 * notification, and its click goes to openEntry(), which closes the sheet and navigates through
 * navigate_.
 */
#include "ui/social/notifications_sheet.h"

#include "app/base/service_registry.h"
#include "app/social/public_profile_api_service.h"
#include "app/util/error_text.h"
#include "app/util/qt_text.h"
#include "core/social/notification_text.h"
#include "core/util/log.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/bottom_sheet.h"

#include <QtCore/QVariantMap>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// Share of the app root's height that the content takes as its minimum: 0.6 of 720 gives 432.
constexpr double kStartHeight = 0.6;

QLabel* mutedLabel(const QString& text, double size, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // Shows the text literally; by default a QLabel would render text that looks like markup as
    // rich text.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    TextStyle::apply(l, size);
    AppTheme::styleWith(l, [] { return QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(AppTheme::mutedTextOnAny())); });
    return l;
}

// The icon name points to a string literal, so it stays valid without an owner. red picks
// redAccent() in place of the theme's accent colour.
struct KindLook {
    const char* icon;
    bool red;
};

KindLook lookOf(ProfileNotificationType type) {
    switch (type) {
    case ProfileNotificationType::like: return {"heart", true};
    case ProfileNotificationType::follow: return {"account-plus", false};
    case ProfileNotificationType::reply: return {"reply", false};
    case ProfileNotificationType::mention: return {"at", false};
    // Both leave the switch for the return below, so an unknown type looks like a comment.
    case ProfileNotificationType::comment:
    case ProfileNotificationType::unknown: break;
    }
    return {"comment", false};
}

// The red accent of a like, the same in every theme.
QColor redAccent() { return QColor(0xFF, 0x52, 0x52); }

}  // namespace

NotificationsSheetContent::NotificationsSheetContent(std::function<void()> onMarkedRead, Navigate navigate, QWidget* parent)
    : QWidget(parent), onMarkedRead_(std::move(onMarkedRead)), navigate_(std::move(navigate)) {
    // An empty navigate gets the app's own navigation. The default catches and logs failures,
    // because it runs from a click handler and Qt does not support exceptions that leave a slot.
    if (!navigate_)
        navigate_ = [](const QString& route, const QVariantMap& arguments) {
            try {
                NavigationService::toNamed(route, arguments);
            } catch (const std::exception& e) {
                Log::error("Could not open " + route.toStdString() + ": " + e.what());
            }
        };
    setObjectName(QStringLiteral("notificationsSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 8, 12);
    column->setSpacing(8);
    auto* head = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Notifications"), this);
    TextStyle::apply(title, 18, QFont::DemiBold);
    AppTheme::styleWith(title, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::primaryText())); });
    head->addWidget(title, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("notificationsClose"));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Close"));
    AppIcons::attach(close, QStringLiteral("close"), [] { return AppColors::primaryText(); }, QStringLiteral("Close"));
    connect(close, &QToolButton::clicked, this, [this] {
        // sheet_ is set only after the sheet has been opened around this content, hence the check.
        if (sheet_) sheet_->dismiss();
    });
    head->addWidget(close);
    column->addLayout(head);
    auto* holder = new QWidget(this);
    body_ = new QVBoxLayout(holder);
    body_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(holder, 1);
    // Draws the spinner into body_, which must exist by now, before the request starts.
    rebuild();
    loadAndMarkRead().detach();
}

NotificationsSheetContent::~NotificationsSheetContent() = default;

Future<void> NotificationsSheetContent::loadAndMarkRead() {
    try {
        PublicProfileApiService* api = ServiceRegistry::shared().find<PublicProfileApiService>();
        // Thrown so that a missing service ends in the handler below and shows the same message as
        // a failed request.
        if (!api) throw std::runtime_error("The profile service is not available");
        auto fetching = api->getNotifications(kLimit);
        NotificationsResponse reply = co_await lifetime_.guard(fetching);
        // The items are stored and drawn before the marking starts, so rows that were unread keep
        // their tint and bold title for this viewing.
        notifications_ = std::move(reply.items);
        loading_ = false;
        rebuild();
        // Nobody waits for the marking: the list shows the read flags as they were, and the
        // opener's count drops now.
        api->markAllNotificationsRead().detach();
        // Reached only after the list has loaded. When the fetch fails, nothing is marked and the
        // opener keeps its count.
        if (onMarkedRead_) onMarkedRead_();
    } catch (...) {
        // Goes before the member writes below, which need the widget to be still alive.
        rethrowIfOwnerGone();
        error_ = describeCurrentError();
        loading_ = false;
        rebuild();
    }
}

// Clears the body and draws one of four states, tested in this order: loading, error, empty, list.
// Callers set loading_, error_ and notifications_ first.
void NotificationsSheetContent::rebuild() {
    while (QLayoutItem* item = body_->takeAt(0)) {
        // takeAt() gives up the layout item only, so the widget needs its own deletion. It is
        // deferred to the event loop; stretch items return no widget here.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    QWidget* holder = body_->parentWidget();
    if (loading_) {
        auto* spinner = new QProgressBar(holder);
        spinner->setObjectName(QStringLiteral("notificationsLoading"));
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(120, 6);
        body_->addStretch(1);
        body_->addWidget(spinner, 0, Qt::AlignHCenter);
        body_->addStretch(1);
        return;
    }
    if (error_) {
        auto* text = mutedLabel(QStringLiteral("Could not load notifications"), 14, holder);
        text->setObjectName(QStringLiteral("notificationsError"));
        body_->addWidget(text, 1);
        return;
    }
    // A missing list is treated like an empty one, which also makes the dereference in the loop
    // below valid.
    if (!notifications_ || notifications_->empty()) {
        body_->addStretch(1);
        auto* bell = new QLabel(holder);
        QColor faded = AppColors::mutedText();
        faded.setAlphaF(0.5);
        // Without the icon the label stays empty and the text alone carries the message.
        if (AppIcons::has(QStringLiteral("bell-outline")))
            bell->setPixmap(AppIcons::pixmap(QStringLiteral("bell-outline"), faded, 56, devicePixelRatioF()));
        body_->addWidget(bell, 0, Qt::AlignHCenter);
        auto* text = mutedLabel(QStringLiteral("No notifications yet"), 15, holder);
        text->setObjectName(QStringLiteral("notificationsEmpty"));
        body_->addWidget(text);
        body_->addStretch(1);
        return;
    }
    auto* scroll = new QScrollArea(holder);
    scroll->setObjectName(QStringLiteral("notificationsList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget() below makes the scroll area its owner.
    auto* list = new QWidget();
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 8, 0);
    rows->setSpacing(4);
    // The entries also start without a parent; the layout gives them list as theirs, so they go
    // away with the scroll area.
    for (const ProfileNotification& n : *notifications_) rows->addWidget(buildEntry(n));
    rows->addStretch(1);
    scroll->setWidget(list);
    body_->addWidget(scroll, 1);
}

QWidget* NotificationsSheetContent::buildEntry(const ProfileNotification& n) {
    auto* entry = new QPushButton();
    entry->setObjectName(QStringLiteral("notificationEntry"));
    entry->setProperty("unread", !n.isRead);
    entry->setCursor(Qt::PointingHandCursor);
    QColor tint = AppColors::accentColor();
    // An unread entry gets the accent colour at 8% opacity as background, a read one is
    // transparent. The colour is worked out once, when the entry is built.
    tint.setAlphaF(0.08);
    entry->setStyleSheet(QStringLiteral("#notificationEntry { background: %1; border: none; border-radius: 10px; text-align: left; }")
                             .arg(n.isRead ? QStringLiteral("transparent") : AppTheme::css(tint)));
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(12);
    const KindLook look = lookOf(n.type);
    auto* icon = new QLabel(entry);
    icon->setObjectName(QStringLiteral("notificationIcon"));
    icon->setProperty("iconName", QString::fromLatin1(look.icon));
    // The labels cover much of the button, so they let clicks through to it. The title and the
    // time below do the same.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (AppIcons::has(QString::fromLatin1(look.icon)))
        icon->setPixmap(AppIcons::pixmap(QString::fromLatin1(look.icon), look.red ? redAccent() : AppColors::accentColor(), 22, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = new QLabel(entry);
    title->setObjectName(QStringLiteral("notificationTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    TextStyle::apply(title, 14, n.isRead ? QFont::Normal : QFont::DemiBold);
    AppTheme::styleWith(title, [] { return QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(AppColors::primaryText())); });
    // At most two lines, the second cut with an ellipsis.
    const QString full = toQString(NotificationText::title(n));
    // Measured with the label's own font, and therefore after the weight has been chosen: the
    // heavier unread title is wider than a read one.
    const QFontMetrics metrics(title->font());
    // An assumed text width, since the entry has no real one before it is laid out.
    const int width = 460;
    QString shown = full;
    // The full text is wrapped at 460 in a rectangle too tall to limit it, and is shortened only
    // if it needs more than two lines. The limit is two lines' width less four average characters,
    // as word wrapping leaves gaps at line ends: with 7 pixels per character, 920 - 28 = 892.
    if (metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, full).height() > 2 * metrics.lineSpacing())
        shown = metrics.elidedText(full, Qt::ElideRight, 2 * width - metrics.averageCharWidth() * 4);
    title->setText(shown);
    // The tooltip carries the whole title only when it was cut, and is empty otherwise.
    title->setToolTip(shown == full ? QString() : full);
    texts->addWidget(title);
    auto* when = new QLabel(toQString(NotificationText::relativeTime(n.createdAt)), entry);
    when->setObjectName(QStringLiteral("notificationTime"));
    when->setAttribute(Qt::WA_TransparentForMouseEvents);
    TextStyle::apply(when, 12);
    AppTheme::styleWith(when, [] { return QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(AppTheme::mutedTextOnAny())); });
    texts->addWidget(when);
    row->addLayout(texts, 1);
    // QPushButton ignores the layout inside it when it reports its size, so the row's height has
    // to be set from that layout.
    entry->setMinimumHeight(row->sizeHint().height());
    // Captures a copy of the notification, so the click does not rely on the list's storage.
    connect(entry, &QPushButton::clicked, this, [this, n] { openEntry(n); });
    return entry;
}

void NotificationsSheetContent::openEntry(const ProfileNotification& n) {
    if (sheet_) sheet_->dismiss();
    // A follow leads to the person who did it, so the actor's id and name are passed. The other
    // types lead to a post on the profile in profileId.
    if (n.type == ProfileNotificationType::follow) {
        navigate_(QStringLiteral("/public-profile-view"),
                  QVariantMap{{QStringLiteral("userId"), toQString(n.actorId)}, {QStringLiteral("username"), toQString(n.actorUsername)}});
        return;
    }
    QVariantMap arguments{{QStringLiteral("userId"), toQString(n.profileId)}};
    // The key is left out when there is no post id. A like with profileId "p1" and postId 42 opens
    // /post-detail with userId "p1" and postId 42. The cast picks an integer type that QVariant
    // can hold.
    if (n.postId) arguments.insert(QStringLiteral("postId"), static_cast<qlonglong>(*n.postId));
    navigate_(QStringLiteral("/post-detail"), arguments);
}

BottomSheet* showNotificationsSheet(std::function<void()> onMarkedRead, NotificationsSheetContent::Navigate navigate) {
    auto* content = new NotificationsSheetContent(std::move(onMarkedRead), std::move(navigate));
    AppRoot* root = AppRoot::current();
    // Without an app root a height of 720 is assumed.
    const int height = root ? root->height() : 720;
    content->setMinimumHeight(static_cast<int>(height * kStartHeight));
    BottomSheet* sheet = BottomSheet::open(content);
    // The sheet exists only once it has been opened around the content, so the link back is set
    // afterwards; the close button and openEntry() need it to dismiss the sheet.
    content->setSheet(sheet);
    return sheet;
}

}  // namespace tallyhorn
