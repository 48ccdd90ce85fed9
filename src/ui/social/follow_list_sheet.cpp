/*
 * Fills a bottom sheet with the followers of a profile, or the users it follows, under a title
 * that carries the count. showFollowListSheet builds the content, opens the sheet around it and
 * hands the sheet back to the content, so that a tapped row can close it. The constructor draws a
 * spinner and starts load(), which stores either the users or an error and calls rebuild() again.
 * rebuild() draws from loading_, error_ and users_ alone, so these must be set before it runs.
 */
#include "ui/social/follow_list_sheet.h"

#include "app/base/service_registry.h"
#include "app/social/public_profile_api_service.h"
#include "app/util/error_text.h"
#include "app/util/qt_text.h"
#include "core/social/profile_links.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/theme/text_style.h"
#include "ui/social/social_widgets.h"
#include "ui/widgets/bottom_sheet.h"

#include <QtCore/QVariantMap>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tallyhorn {
namespace {

}  // namespace

QString followInitials(const std::string& name) {
    const std::optional<std::string> initials = profileInitials(name);
    return initials ? toQString(*initials) : QStringLiteral("?");
}

FollowListContent::FollowListContent(QString userId, QString kind, int count, QWidget* parent)
    : QWidget(parent), userId_(std::move(userId)), kind_(std::move(kind)) {
    setObjectName(QStringLiteral("followListSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    auto* handle = new QFrame(this);
    handle->setFixedSize(36, 4);
    AppTheme::styleWith(handle, [] { return QStringLiteral("background: %1; border-radius: 2px;").arg(AppTheme::css(AppColors::cardBorder())); });
    column->addWidget(handle, 0, Qt::AlignHCenter);
    // Only the exact kind "followers" selects followers; other values are titled "Following".
    // load() and rebuild() repeat this test, so the three must stay in step.
    const bool followers = kind_ == QStringLiteral("followers");
    auto* title = socialLabel(QString::number(count) + (followers ? QStringLiteral(" Followers") : QStringLiteral(" Following")), 17,
                       AppColors::primaryText(), this, QFont::DemiBold);
    title->setObjectName(QStringLiteral("followListTitle"));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    AppTheme::styleWith(divider, [] { return QStringLiteral("background: %1;").arg(AppTheme::css(AppColors::cardBorder())); });
    column->addWidget(divider);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("followListScroll"));
    // Stretches host to at least the viewport's height, which gives the stretches in body_ room to
    // centre the spinner or the note.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* host = new QWidget(scroll);
    body_ = new QVBoxLayout(host);
    body_->setContentsMargins(8, 0, 8, 16);
    body_->setSpacing(2);
    scroll->setWidget(host);
    column->addWidget(scroll, 1);
    // Needs body_, set above, and comes before load() so that the spinner stands while the request
    // runs: loading_ starts out true.
    rebuild();
    load().detach();
}

// The constructor detaches this coroutine, so a failed request is kept in error_ for rebuild() to
// show. A missing service is thrown as an exception to take the same path.
Future<void> FollowListContent::load() {
    try {
        PublicProfileApiService* api = ServiceRegistry::shared().find<PublicProfileApiService>();
        if (!api) throw std::runtime_error("The profile service is not available");
        // The future is held in a local, so it lives in the coroutine frame for as long as the
        // wait below lasts.
        auto fetching = kind_ == QStringLiteral("followers") ? api->getFollowers(toStdString(userId_)) : api->getFollowing(toStdString(userId_));
        FollowListResponse page = co_await lifetime_.guard(fetching);
        users_ = std::move(page.items);
    } catch (...) {
        // Must stay first in the handler, because the lines after it write to members, which no
        // longer exist if the widget was destroyed during the wait.
        rethrowIfOwnerGone();
        error_ = describeCurrentError();
    }
    // Success and failure meet here. With loading_ still true, rebuild() would draw the spinner
    // again and return.
    loading_ = false;
    rebuild();
}

void FollowListContent::openUser(const FollowUser& user) {
    // sheet_ is a QPointer, so it tests as null before setSheet() and after the sheet is
    // destroyed.
    if (sheet_) sheet_->dismiss();
    try {
        NavigationService::toNamed(QStringLiteral("/public-profile-view"),
                                   QVariantMap{{QStringLiteral("userId"), toQString(user.userId)}, {QStringLiteral("username"), toQString(user.username)}});
    } catch (const std::exception&) {
        // Logged by the navigation itself.
    }
}

void FollowListContent::rebuild() {
    // takeAt() hands over the layout item but not its widget, so both are disposed of here.
    // Stretches have no widget. The widgets go through deleteLater(), which leaves them alive
    // until control is back in the event loop.
    while (QLayoutItem* item = body_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    QWidget* host = body_->parentWidget();
    auto centred = [&](QWidget* w) {
        body_->addStretch(1);
        body_->addWidget(w, 0, Qt::AlignHCenter);
        body_->addStretch(1);
    };
    if (loading_) {
        auto* spinner = new QProgressBar(host);
        spinner->setObjectName(QStringLiteral("followListLoading"));
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(120, 6);
        centred(spinner);
        return;
    }
    // The cases are tested in order: loading, then error, then empty, then rows. An error hides
    // the users, and its text stays in error_ while the sheet shows a fixed message.
    if (error_ || users_.empty()) {
        const QString message = error_ ? QStringLiteral("Failed to load")
                                : kind_ == QStringLiteral("followers") ? QStringLiteral("No followers yet")
                                                                       : QStringLiteral("Not following anyone yet");
        auto* note = socialLabel(message, 14, AppColors::mutedText(), host);
        note->setObjectName(QStringLiteral("followListMessage"));
        centred(note);
        return;
    }
    for (const FollowUser& user : users_) {
        auto* row = new QPushButton(host);
        row->setObjectName(QStringLiteral("followListRow"));
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        // The id selector keeps the border and hover rules off the labels inside the row.
        AppTheme::styleWith(row, [] {
            return QStringLiteral("#followListRow { border: none; border-radius: 8px; text-align: left; } "
                "#followListRow:hover { background: %1; }")
                .arg(AppTheme::css(AppColors::cardBackground()));
        });
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(12);
        // An absent or empty display name falls back to the username, which then appears twice: as
        // the name and, with "@", as the handle.
        const std::string name = user.displayName && !user.displayName->empty() ? *user.displayName : user.username;
        auto* avatar = socialLabel(followInitials(name), 14, AppColors::primaryText(), row, QFont::DemiBold);
        avatar->setObjectName(QStringLiteral("followListAvatar"));
        avatar->setAlignment(Qt::AlignCenter);
        // The radius of 20 in the style below is half of this side, which makes the avatar a
        // circle.
        avatar->setFixedSize(40, 40);
        AppTheme::styleWith(avatar, [] {
            return QStringLiteral("color: %1; background: %2; border-radius: 20px;")
                .arg(AppTheme::css(AppColors::primaryText()), AppTheme::css(AppColors::cardBorder()));
        });
        line->addWidget(avatar);
        auto* names = new QVBoxLayout();
        names->setSpacing(0);
        auto* shown = socialLabel(toQString(name), 15, AppColors::primaryText(), row, QFont::DemiBold);
        shown->setObjectName(QStringLiteral("followListName"));
        names->addWidget(shown);
        auto* handle = socialLabel(QStringLiteral("@") + toQString(user.username), 13, AppTheme::mutedTextOn(AppColors::modalBackground()), row);
        handle->setObjectName(QStringLiteral("followListHandle"));
        names->addWidget(handle);
        line->addLayout(names, 1);
        // Lets clicks and hover on the texts reach the button beneath. It has to run after the
        // labels are created, since it looks up the row's existing children.
        for (QLabel* l : row->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A QPushButton takes its size hint from its own text and icon, not from a layout inside
        // it. 56 is the avatar's 40 plus the 8 margins above and below.
        row->setMinimumHeight(56);
        // The lambda holds its own copy of the user, so the row does not depend on users_ staying
        // unchanged.
        connect(row, &QPushButton::clicked, this, [this, user] { openUser(user); });
        body_->addWidget(row);
    }
    body_->addStretch(1);
}

void showFollowListSheet(int count, const QString& kind, const QString& userId) {
    auto* content = new FollowListContent(userId, kind, count);
    BottomSheet* sheet = BottomSheet::open(content);
    content->setSheet(sheet);
    // Takes 55% of the window's height but at least 240: a window 800 high gives 440, one 400 high
    // would give 220 and gets 240.
    if (QWidget* top = sheet->window()) content->setFixedHeight(std::max(240, static_cast<int>(top->height() * 0.55)));
}

}  // namespace tallyhorn
