/*
 * Builds one post as a card and runs its controls: like, comment, reply, open the author, open the
 * posted list. The constructor makes a lasting frame with a top part, a comments box and a comment
 * bar; rebuild() refills the first two from the members and only updates the bar. Likes and
 * comments are coroutines that raise a busy flag, ensure the profile service, wait through
 * lifetime_, then change members and redraw. Failures are caught inside them and shown as a
 * snackbar. When a new set of cards is made, keepShownPostCards() puts matching cards already on
 * screen in their place.
 */
#include "ui/social/profile_post_card.h"

#include "app/shell/list_library.h"
#include "app/account/firebase_rest_service.h"
#include "app/gamedata/game_system_service.h"
#include "app/settings/preference_source.h"
#include "app/gamedata/game_data_loading.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/base/service_registry.h"
#include "app/social/public_profile_api_service.h"
#include "app/util/error_text.h"
#include "app/util/qt_text.h"
#include "core/gamedata/game_profiles.h"
#include "core/roster/army_list.h"
#include "core/social/post_card_text.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"
#include "ui/widgets/match_record_badge.h"
#include "ui/widgets/shown_print.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/theme/text_style.h"
#include "ui/social/profile_feed_screen.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

constexpr int kCommentListHeight = 280;
constexpr int kReplyIndent = 28;
constexpr int kMaxLikes = 999999;

QLabel* textLabel(const QString& text, double size, const QColor& colour, QWidget* parent, int weight = QFont::Normal) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    // QLabel guesses the format by default, so a caption or comment that looks like markup would
    // be rendered as rich text; plain text shows it as typed.
    l->setTextFormat(Qt::PlainText);
    TextStyle::apply(l, size, weight);
    AppTheme::followInk(l, colour, QStringLiteral(" background: transparent; border: none;"));
    return l;
}

// A round badge of initials with a thin accent ring; a flat button so that it can be tapped.
QPushButton* avatar(const std::string& initials, int radius, QWidget* parent) {
    auto* b = new QPushButton(toQString(initials), parent);
    // The corner radius below is half of this side, so the square draws as a circle. Radius 24
    // gives a 48 by 48 button with a 2 px ring and text of size 15; radius 14 gives 28 by 28, a 1
    // px ring and size 10.
    b->setFixedSize(radius * 2, radius * 2);
    b->setCursor(Qt::PointingHandCursor);
    QColor fill = AppColors::accentColor();
    fill.setAlphaF(0.18);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: %3px solid %4; border-radius: %5px; padding: 0; }")
                         .arg(AppTheme::css(fill), AppTheme::css(AppColors::primaryText()))
                         .arg(radius >= 20 ? 2 : 1)
                         .arg(AppTheme::css(AppColors::accentColor()))
                         .arg(radius));
    TextStyle::apply(b, radius >= 20 ? 15 : 10, QFont::DemiBold);
    return b;
}

// A small rounded badge of the list box.
QLabel* pill(const QString& text, QWidget* parent, const QString& name) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);  // the poster's words
    TextStyle::apply(l, 11, QFont::DemiBold);
    QColor fill = AppColors::accentColor();
    fill.setAlphaF(0.18);
    l->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 2px 8px; border: none; }")
                         .arg(AppTheme::css(fill), AppTheme::css(AppColors::primaryText())));
    return l;
}

QProgressBar* smallSpinner(QWidget* parent, int width = 24) {
    auto* s = new QProgressBar(parent);
    // A range from 0 to 0 puts a progress bar in its busy state, which moves without a known end.
    s->setRange(0, 0);
    s->setTextVisible(false);
    s->setFixedSize(width, 6);
    return s;
}

// The message a failure shows: the server's message, else the failure's text.
std::string failureMessage(const std::exception_ptr& failure) {
    // Rethrowing is how the type inside an exception_ptr is found out. Types other than
    // PublicProfileApiException are swallowed by the second handler and described after the try.
    try {
        std::rethrow_exception(failure);
    } catch (const PublicProfileApiException& e) {
        return e.message();
    } catch (...) {
    }
    return describeError(failure);
}

// An old part of the card leaves at once (a tapped button may still be in its click) and is
// deleted later.
void retire(QWidget* widget) {
    widget->hide();
    // Without a parent the widget is no longer among the card's children, so a lookup by object
    // name finds the new part and not this one. Nothing else owns it from here on, so
    // deleteLater() is what frees it.
    widget->setParent(nullptr);
    widget->deleteLater();
}

void openProfileView(const std::string& userId, const std::string& username) {
    // This runs straight from a button's click, and Qt does not support exceptions that leave a
    // slot, so a failed navigation is logged here and goes no further.
    try {
        NavigationService::toNamed(QStringLiteral("/public-profile-view"),
                                   QVariantMap{{QStringLiteral("userId"), toQString(userId)}, {QStringLiteral("username"), toQString(username)}});
    } catch (const std::exception& e) {
        Log::error(std::string("Could not open the profile: ") + e.what());
    }
}

// Looks the client up anew on each call and throws when there is none. The callers sit inside a
// try, so a missing service takes the same path as a failed request.
PublicProfileApiService& profileApi() {
    PublicProfileApiService* api = ServiceRegistry::shared().find<PublicProfileApiService>();
    if (!api) throw std::runtime_error("The profile service is not available");
    return *api;
}

// GameDataLoading answers only when no GameSystemService is registered. A null result from that
// service counts as an empty list and does not lead to the second source.
Future<QStringList> downloadedSystems() {
    if (auto* service = ServiceRegistry::shared().find<GameSystemService>()) {
        auto reading = service->getDownloadedGameSystems();
        const std::shared_ptr<const QStringList> names = co_await reading;
        co_return names ? *names : QStringList();
    }
    GameDataLoading* gameData = ServiceRegistry::shared().find<GameDataLoading>();
    co_return gameData ? gameData->installedSystemNames() : QStringList();
}

}  // namespace

Future<std::optional<nlohmann::ordered_json>> currentIdentityUser() {
    FirebaseRestService* identity = ServiceRegistry::shared().find<FirebaseRestService>();
    if (!identity) co_return std::nullopt;
    auto reading = identity->getCurrentUser();
    std::optional<FirebaseRestService::User> user = co_await reading;
    co_return user;
}

PostCardHooks PostCardHooks::defaults() {
    PostCardHooks hooks;
    hooks.currentUser = [] { return currentIdentityUser(); };
    hooks.installedSystems = [] { return downloadedSystems(); };
    hooks.loadSharedList = [](std::string shareId) -> Future<std::shared_ptr<ArmyList>> {
        ListLibrary* library = ServiceRegistry::shared().find<ListLibrary>();
        // A future that is already resolved with null, which listTapped() takes as nothing to
        // open.
        if (!library) return Future<std::shared_ptr<ArmyList>>::ready(nullptr);
        return library->loadSharedList(std::move(shareId));
    };
    hooks.showDetachmentsOn11eTiles = [] {
        PreferenceSource* settings = ServiceRegistry::shared().find<PreferenceSource>();
        // Without a preference source the detachments stay off.
        return settings && settings->preferences().boolRx(Prefs::showDetachmentsOn11eTiles).value();
    };
    return hooks;
}

// liked_ reads post_ and not the parameter, which has been moved from by then. Members are
// initialised in the order of their declaration, so post_ has to stay declared ahead of liked_.
ProfilePostCard::ProfilePostCard(PostFeedItem post, PostCardOptions options, PostCardHooks hooks, QWidget* parent)
    : QFrame(parent), post_(std::move(post)), options_(std::move(options)), hooks_(std::move(hooks)), liked_(post_.likedByMe) {
    setObjectName(QStringLiteral("profilePostCard"));
    // Its taps act on the post, the shared list and the author; the avatar is fetched from its address.
    setProperty(kShownPrintData, QStringLiteral("%1 %2 %3 %4 %5")
                                     .arg(post_.postId)
                                     .arg(toQString(post_.shareId), toQString(post_.localId.value_or("")), toQString(post_.userId),
                                          toQString(post_.avatarUrl.value_or(""))));
    // The rounded frame sits inside the card so that the space below it stays outside the border.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 14);
    auto* inner = new QFrame(this);
    inner->setObjectName(QStringLiteral("postCardFrame"));
    AppTheme::styleWith(inner, [] {
        return QStringLiteral("#postCardFrame { background: %1; border: 1px solid %2; border-radius: 16px; }")
            .arg(AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::cardBorder()));
    });
    outer->addWidget(inner);
    column_ = new QVBoxLayout(inner);
    column_->setContentsMargins(16, 14, 16, 14);
    column_->setSpacing(10);
    top_ = new QWidget(inner);
    column_->addWidget(top_);
    commentsBox_ = new QWidget(inner);
    commentsBox_->setObjectName(QStringLiteral("postComments"));
    column_->addWidget(commentsBox_);
    column_->addWidget(buildCommentBar(inner));
    // Has to follow buildCommentBar(), because rebuild() ends in updateCommentBar(), which uses
    // the bar's widgets.
    rebuild();
    // Goes through the toggle so that opening the comments also starts their first fetch.
    if (options_.initiallyShowComments) toggleComments();
}

ProfilePostCard::~ProfilePostCard() = default;

// Takes the newest figure there is: the count set by a load or by posting from this card, then the
// length of the fetched list, then the number that came with the post. A post that says 5 shows 5
// until a load returns 7 entries, then 7, and 8 once a comment has been sent.
int ProfilePostCard::shownCommentCount() const {
    if (commentCount_) return *commentCount_;
    if (comments_) return static_cast<int>(comments_->size());
    return post_.commentCount;
}

// Replaces the post and redraws. liked_, commentCount_ and comments_ stay as this card last had
// them, and a count already held here still goes before the one in the new post.
void ProfilePostCard::setPost(PostFeedItem post) {
    post_ = std::move(post);
    rebuild();
}

// ---- Drawing -----------------------------------------------------------------------------------

void ProfilePostCard::rebuild() {
    // The old layout has to go first, since Qt does not install a second layout on a widget that
    // has one. Deleting it leaves the widgets it arranged alive, so they are retired one by one;
    // direct children are enough, as their own children go with them.
    delete top_->layout();
    for (QWidget* child : top_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) retire(child);
    auto* rows = new QVBoxLayout(top_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    rows->addWidget(buildHeader());
    // A caption made only of blanks counts as none and adds no row.
    const QString caption = toQString(std::string(TextUtils::trim(post_.caption.value_or(""))));
    if (!caption.isEmpty()) {
        auto* text = textLabel(caption, 16, AppColors::primaryText(), top_);
        text->setObjectName(QStringLiteral("postCaption"));
        rows->addWidget(text);
    }
    rows->addWidget(buildListBox());
    rows->addWidget(buildActions());

    delete commentsBox_->layout();
    for (QWidget* child : commentsBox_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) retire(child);
    auto* holder = new QVBoxLayout(commentsBox_);
    holder->setContentsMargins(0, 0, 0, 0);
    // Hidden while closed, because a visible empty box would still take the column's 10 px
    // spacing.
    commentsBox_->setVisible(showComments_);
    if (showComments_) holder->addWidget(buildComments());
    updateCommentBar();
}

QWidget* ProfilePostCard::buildHeader() {
    auto* row = new QWidget(top_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QPushButton* face = avatar(PostCardText::initials(post_.displayName, post_.username), 24, row);
    face->setObjectName(QStringLiteral("postAuthorAvatar"));
    layout->addWidget(face);
    auto* names = new QPushButton(row);
    names->setObjectName(QStringLiteral("postAuthor"));
    names->setFlat(true);
    names->setCursor(options_.onProfileTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    names->setText(QStringLiteral("@") + toQString(post_.username) + QLatin1Char('\n') + toQString(PostCardText::timeAgo(post_.postedAt)));
    AppTheme::styleWith(names, [] {
        return QStringLiteral("QPushButton { text-align: left; border: none; padding: 0; color: %1; background: transparent; }")
            .arg(AppTheme::css(AppColors::primaryText()));
    });
    TextStyle::apply(names, 14, QFont::DemiBold);
    layout->addWidget(names, 1);
    // The handlers call their callbacks without testing them, and an empty std::function would
    // throw. That holds because each connection and menu item is made only when its callback is
    // set, so options_ must not lose one while the card is drawn.
    if (options_.onProfileTap) {
        connect(face, &QPushButton::clicked, this, [this] { options_.onProfileTap(); });
        connect(names, &QPushButton::clicked, this, [this] { options_.onProfileTap(); });
    }
    if (options_.onEdit || options_.onRemove) {
        auto* more = new QToolButton(row);
        more->setObjectName(QStringLiteral("postMenu"));
        more->setToolTip(QStringLiteral("More"));
        more->setAutoRaise(true);
        AppIcons::attach(more, QStringLiteral("dots-vertical"), [] { return AppColors::secondaryText(); }, QStringLiteral("More"));
        // setMenu() does not take ownership, so the button is made the menu's parent and the menu
        // goes when the header is retired.
        auto* menu = new QMenu(more);
        if (options_.onEdit) {
            QAction* edit = menu->addAction(QStringLiteral("Edit post"));
            edit->setData(QStringLiteral("edit"));
            connect(edit, &QAction::triggered, this, [this] { options_.onEdit(); });
        }
        if (options_.onRemove) {
            QAction* remove = menu->addAction(QStringLiteral("Remove post"));
            remove->setData(QStringLiteral("remove"));
            if (AppIcons::has(QStringLiteral("delete-outline"))) remove->setIcon(AppIcons::icon(QStringLiteral("delete-outline"), AppColors::errorText()));
            connect(remove, &QAction::triggered, this, [this] { options_.onRemove(); });
        }
        more->setMenu(menu);
        more->setPopupMode(QToolButton::InstantPopup);
        layout->addWidget(more, 0, Qt::AlignTop);
    }
    return row;
}

QWidget* ProfilePostCard::buildListBox() {
    auto* box = new QPushButton(top_);
    box->setObjectName(QStringLiteral("postListBox"));
    box->setCursor(Qt::PointingHandCursor);
    AppTheme::styleWith(box, [] {
        return QStringLiteral("#postListBox { background: %1; border: 1px solid %2; border-radius: 12px; text-align: left; }")
            .arg(AppTheme::css(AppColors::secondaryCardBackground()), AppTheme::css(AppColors::cardBorder()));
    });
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto* first = new QHBoxLayout();
    first->setSpacing(8);
    auto* name = textLabel(toQString(post_.listName), 15, AppColors::primaryText(), box, QFont::Bold);
    name->setObjectName(QStringLiteral("postListName"));
    // The label lies on top of the button; letting the mouse through makes a click on the words a
    // click on the box.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    first->addWidget(name, 1);
    const std::string badge = PostCardText::gameBadge(post_.game, post_.gameSystem);
    if (!badge.empty()) first->addWidget(pill(toQString(badge), box, QStringLiteral("postGameBadge")));
    if (post_.points) first->addWidget(pill(QString::number(*post_.points) + QStringLiteral(" pts"), box, QStringLiteral("postPointsBadge")));
    // A record of 0 wins, 0 losses and 0 draws adds no badge, while a single draw is enough for
    // one.
    if (const auto& r = options_.matchRecord; r && r->wins + r->losses + r->draws > 0) {
        auto* record = new MatchRecordBadge(r->wins, r->losses, r->draws, QStringLiteral("D"), std::nullopt,
                                            QStringLiteral("Public match record"), box);
        record->setObjectName(QStringLiteral("postMatchBadge"));
        first->addWidget(record);
    }
    column->addLayout(first);
    // Asked again at each drawing, so a changed preference shows after the next rebuild; an unset
    // hook counts as off.
    const bool showDetachments = hooks_.showDetachmentsOn11eTiles && hooks_.showDetachmentsOn11eTiles();
    const QString summary = toQString(PostCardText::summaryLine(post_, showDetachments));
    if (!summary.isEmpty()) {
        auto* line = textLabel(summary, 13, AppTheme::secondaryTextOn(AppColors::secondaryCardBackground()), box);
        line->setObjectName(QStringLiteral("postSummary"));
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(line);
    }
    // The button's own height hint ignores its layout's contents.
    box->setMinimumHeight(column->sizeHint().height());
    connect(box, &QPushButton::clicked, this, [this] { listTapped().detach(); });
    return box;
}

QWidget* ProfilePostCard::buildActions() {
    auto* row = new QWidget(top_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    const QColor accent = AppColors::accentColor();
    const QColor muted = AppTheme::mutedTextOn(AppColors::cardBackground());
    // Captures by reference, which is fine because it is used only inside this method. The
    // handlers connected below capture just `this` and so may outlive the call.
    auto action = [&](const QString& name, const QString& icon, const QColor& colour, const QString& text) {
        auto* b = new QToolButton(row);
        b->setObjectName(name);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setText(text);
        if (AppIcons::has(icon)) b->setIcon(AppIcons::icon(icon, colour));
        b->setIconSize(QSize(20, 20));
        // Keeps the symbol's name readable on the button, also when the icon set lacks the symbol
        // and no icon was set.
        b->setProperty("iconName", icon);
        AppTheme::styleWith(b, [] {
            return QStringLiteral("QToolButton { color: %1; border: none; background: transparent; padding: 2px; }")
                .arg(AppTheme::css(AppColors::primaryText()));
        });
        TextStyle::apply(b, 13);
        layout->addWidget(b);
        return b;
    };
    QToolButton* like = action(QStringLiteral("postLike"), liked_ ? QStringLiteral("heart") : QStringLiteral("heart-outline"),
                               liked_ ? accent : muted, QString::number(shownLikeCount()) + QStringLiteral(" likes"));
    // likeTapped() redraws the card and so replaces this very button, possibly while its click is
    // still being handled; retire() is what makes that possible.
    connect(like, &QToolButton::clicked, this, [this] { likeTapped().detach(); });
    QToolButton* talk = action(QStringLiteral("postCommentsToggle"), showComments_ ? QStringLiteral("comment") : QStringLiteral("comment-outline"),
                               showComments_ ? accent : muted, QString::number(shownCommentCount()) + QStringLiteral(" comments"));
    connect(talk, &QToolButton::clicked, this, [this] { toggleComments(); });
    if (showComments_) {
        auto* up = new QLabel(row);
        up->setObjectName(QStringLiteral("postCommentsCollapse"));
        if (AppIcons::has(QStringLiteral("chevron-up"))) up->setPixmap(AppIcons::pixmap(QStringLiteral("chevron-up"), muted, 18, devicePixelRatioF()));
        layout->addWidget(up);
    }
    layout->addStretch(1);
    return row;
}

// Draws one of three states, tested in this order: a spinner while loading, a hint when there are
// no comments, or the list. A reload therefore covers a list already held with the spinner until
// it ends. After a first load that failed comments_ is still unset, so the hint is drawn.
QWidget* ProfilePostCard::buildComments() {
    auto* box = new QWidget(commentsBox_);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    if (loadingComments_) {
        layout->addWidget(smallSpinner(box, 60), 0, Qt::AlignHCenter);
        return box;
    }
    if (!comments_ || comments_->empty()) {
        auto* none = textLabel(QStringLiteral("No comments yet. Be the first to comment."), 13, AppTheme::mutedTextOn(AppColors::cardBackground()), box);
        none->setObjectName(QStringLiteral("postNoComments"));
        layout->addWidget(none);
        return box;
    }
    // Made without a parent; setWidget() below hands it to the scroll area, which owns it from
    // then on.
    auto* list = new QWidget();
    list->setObjectName(QStringLiteral("postCommentList"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 4, 0);
    rows->setSpacing(10);
    for (const ProfileComment& comment : *comments_) {
        auto* entry = new QWidget(list);
        entry->setObjectName(QStringLiteral("postComment"));
        entry->setProperty("commentId", static_cast<qlonglong>(comment.id));
        entry->setProperty("isReply", comment.parentCommentId.has_value());
        auto* line = new QHBoxLayout(entry);
        // The parent id alone decides the indent, so a reply to a reply is moved in by the same 28
        // px as a reply to a comment. Entries keep the order in which comments_ holds them.
        line->setContentsMargins(comment.parentCommentId ? kReplyIndent : 0, 0, 0, 0);
        line->setSpacing(8);
        QPushButton* face = avatar(PostCardText::commenterInitials(comment.commenterUsername), 14, entry);
        face->setObjectName(QStringLiteral("commentAvatar"));
        line->addWidget(face, 0, Qt::AlignTop);
        auto* text = new QVBoxLayout();
        text->setSpacing(2);
        auto* who = new QPushButton(QStringLiteral("@") + toQString(comment.commenterUsername) + QStringLiteral("  ") +
                                        toQString(PostCardText::timeAgo(comment.createdAt)),
                                    entry);
        who->setObjectName(QStringLiteral("commentAuthor"));
        who->setFlat(true);
        who->setCursor(Qt::PointingHandCursor);
        AppTheme::styleWith(who, [] {
            return QStringLiteral("QPushButton { text-align: left; border: none; padding: 0; color: %1; background: transparent; }")
                .arg(AppTheme::css(AppTheme::secondaryTextOn(AppColors::cardBackground())));
        });
        TextStyle::apply(who, 12, QFont::DemiBold);
        text->addWidget(who, 0, Qt::AlignLeft);
        auto* body = textLabel(toQString(comment.commentText), 14, AppColors::primaryText(), entry);
        body->setObjectName(QStringLiteral("commentText"));
        text->addWidget(body);
        auto* reply = new QPushButton(QStringLiteral("Reply"), entry);
        reply->setObjectName(QStringLiteral("commentReply"));
        reply->setFlat(true);
        reply->setCursor(Qt::PointingHandCursor);
        AppTheme::styleWith(reply, [] {
            return QStringLiteral("QPushButton { border: none; padding: 0; color: %1; background: transparent; }")
                .arg(AppTheme::css(AppColors::accentColor()));
        });
        TextStyle::apply(reply, 12, QFont::DemiBold);
        text->addWidget(reply, 0, Qt::AlignLeft);
        line->addLayout(text, 1);
        // The id and name are copied because the loop variable refers into comments_, and a click
        // comes after this method has returned. The Reply handler below copies the whole comment
        // for the same reason.
        const auto open = [userId = comment.userId, username = comment.commenterUsername] { openProfileView(userId, username); };
        connect(face, &QPushButton::clicked, this, open);
        connect(who, &QPushButton::clicked, this, open);
        connect(reply, &QPushButton::clicked, this, [this, comment] { setReplyingTo(comment); });
        rows->addWidget(entry);
    }
    auto* scroll = new QScrollArea(box);
    scroll->setObjectName(QStringLiteral("postCommentScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #postCommentList { background: transparent; }"));
    // Wrapped text has a height only for a given width, so the list is measured at the card's
    // width less 40, but at no less than 200. A card 600 wide is measured at 560, one only 100
    // wide at 200.
    const int width = std::max(200, this->width() - 40);
    const int wanted = list->layout()->hasHeightForWidth() ? list->layout()->heightForWidth(width) : list->sizeHint().height();
    // A list that needs 120 px gets 120; one that needs 900 gets 280 and scrolls inside the card.
    scroll->setFixedHeight(std::min(kCommentListHeight, wanted));
    layout->addWidget(scroll);
    return box;
}

// Called once, from the constructor. As rebuild() does not remake the bar, the typed text, cursor
// and focus survive when a like or a finished load redraws the card. Its parts that depend on
// state are left to updateCommentBar().
QWidget* ProfilePostCard::buildCommentBar(QWidget* parent) {
    bar_ = new QFrame(parent);
    bar_->setObjectName(QStringLiteral("postCommentBar"));
    auto* column = new QVBoxLayout(bar_);
    column->setContentsMargins(12, 6, 6, 6);
    column->setSpacing(4);
    replyLine_ = new QWidget(bar_);
    replyLine_->setObjectName(QStringLiteral("postReplyLine"));
    auto* replyRow = new QHBoxLayout(replyLine_);
    replyRow->setContentsMargins(0, 0, 0, 0);
    replyLabel_ = textLabel(QString(), 12, AppColors::accentColor(), replyLine_, QFont::DemiBold);
    replyLabel_->setObjectName(QStringLiteral("postReplyingTo"));
    replyRow->addWidget(replyLabel_, 1);
    auto* cancel = new QToolButton(replyLine_);
    cancel->setObjectName(QStringLiteral("postReplyCancel"));
    cancel->setAutoRaise(true);
    cancel->setToolTip(QStringLiteral("Cancel reply"));
    AppIcons::attach(cancel, QStringLiteral("close"), [] { return AppColors::secondaryText(); }, QStringLiteral("Cancel"));
    connect(cancel, &QToolButton::clicked, this, [this] { clearReplyingTo(); });
    replyRow->addWidget(cancel);
    column->addWidget(replyLine_);
    auto* line = new QHBoxLayout();
    line->setSpacing(8);
    auto* bubble = new QLabel(bar_);
    if (AppIcons::has(QStringLiteral("comment-outline")))
        bubble->setPixmap(AppIcons::pixmap(QStringLiteral("comment-outline"), AppColors::secondaryText(), 18, devicePixelRatioF()));
    bubble->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    line->addWidget(bubble);
    input_ = new QLineEdit(bar_);
    input_->setObjectName(QStringLiteral("postCommentInput"));
    input_->setFrame(false);
    AppTheme::styleWith(input_, [] { return QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }").arg(AppTheme::css(AppColors::primaryText())); });
    // Enter and the send button take the same path, and submitComment() turns away a second press
    // while the first is being sent.
    connect(input_, &QLineEdit::returnPressed, this, [this] { submitComment(input_->text()).detach(); });
    line->addWidget(input_, 1);
    send_ = new QToolButton(bar_);
    send_->setObjectName(QStringLiteral("postCommentSend"));
    send_->setAutoRaise(true);
    send_->setToolTip(QStringLiteral("Send"));
    AppIcons::attach(send_, QStringLiteral("send"), [] { return AppColors::accentColor(); }, QStringLiteral("Send"));
    connect(send_, &QToolButton::clicked, this, [this] { submitComment(input_->text()).detach(); });
    line->addWidget(send_);
    sending_ = smallSpinner(bar_);
    sending_->setObjectName(QStringLiteral("postCommentSending"));
    line->addWidget(sending_);
    column->addLayout(line);
    return bar_;
}

// Brings the bar in line with replyingTo_ and submittingComment_. Whoever changes one of them has
// to call this, or rebuild(), which ends with it.
void ProfilePostCard::updateCommentBar() {
    const bool replying = replyingTo_.has_value();
    replyLine_->setVisible(replying);
    if (replying) replyLabel_->setText(QStringLiteral("Replying to @") + toQString(replyingTo_->commenterUsername));
    input_->setPlaceholderText(replying ? QStringLiteral("Write a reply...") : QStringLiteral("Add a comment..."));
    input_->setEnabled(!submittingComment_);
    send_->setVisible(!submittingComment_);
    sending_->setVisible(submittingComment_);
    // The border's colour depends on whether a reply is under way, so the style is written anew at
    // each call, with the palette of that moment.
    bar_->setStyleSheet(QStringLiteral("#postCommentBar { background: %1; border: 1px solid %2; border-radius: 18px; }")
                            .arg(AppTheme::css(AppColors::secondaryCardBackground()),
                                 AppTheme::css(replying ? AppColors::accentColor() : AppColors::cardBorder())));
}

// ---- Likes -------------------------------------------------------------------------------------

Future<void> ProfilePostCard::likeTapped() {
    // Drops taps while a request runs. A second one would save the unconfirmed state as the one to
    // return to after a failure.
    if (likeInFlight_) co_return;
    if (!options_.currentUserId) {
        AppSnackbar::show(QStringLiteral("Like"), QStringLiteral("Sign in to like"));
        co_return;
    }
    likeInFlight_ = true;
    // Both values are saved before the first wait, as they are what a failure puts back.
    const bool wasLiked = liked_;
    const int wasCount = shownLikeCount();
    std::exception_ptr failure;
    try {
        auto ensuring = ensurePublicProfileApiService();
        co_await lifetime_.guard(ensuring);
        // The heart and count change before the server has answered, but only after the service
        // has been ensured, so that wait shows the old state.
        liked_ = !wasLiked;
        // With 12 likes shown, a new like gives 13 and taking one back gives 11. Taking one back
        // at 0 stays at 0, since the post's count may not include the reader's own like.
        likeCount_ = wasLiked ? std::clamp(wasCount - 1, 0, kMaxLikes) : wasCount + 1;
        rebuild();
        PublicProfileApiService& api = profileApi();
        if (wasLiked) {
            auto sending = api.unlikePost(post_.userId, post_.postId);
            co_await lifetime_.guard(sending);
        } else {
            auto sending = api.likePost(post_.userId, post_.postId);
            co_await lifetime_.guard(sending);
        }
    } catch (...) {
        // Comes first in the handler because the code after it writes members. Only a failure met
        // while the card still exists may get past this line.
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    if (failure) {
        Log::error("Like/unlike error: " + describeError(failure));
        // Also right when ensuring the service failed and nothing had changed yet: the saved
        // values then equal the current ones.
        liked_ = wasLiked;
        likeCount_ = wasCount;
        rebuild();
        AppSnackbar::show(QStringLiteral("Like"), QStringLiteral("Failed to like: ") + toQString(failureMessage(failure)));
    }
    // Success and failure both pass here. An early return added after the flag is raised would
    // leave the like button without effect for as long as the card lives.
    likeInFlight_ = false;
}

// ---- Comments ----------------------------------------------------------------------------------

void ProfilePostCard::toggleComments() {
    showComments_ = !showComments_;
    // Only an opening without held comments fetches; closing and opening again shows the list
    // already here. A first load that failed leaves comments_ unset, so the next opening tries
    // again.
    if (showComments_ && !comments_ && !loadingComments_) {
        loadComments().detach();
        return;  // the load redraws
    }
    // Closing the comments also ends a reply under way, and the redraw below takes its line off
    // the bar.
    if (!showComments_) replyingTo_.reset();
    rebuild();
}

Future<void> ProfilePostCard::loadComments() {
    if (loadingComments_) co_return;
    // Raised before the redraw, so that rebuild() draws the spinner, and lowered before the second
    // redraw, so that it draws the result.
    loadingComments_ = true;
    rebuild();
    std::exception_ptr failure;
    try {
        auto ensuring = ensurePublicProfileApiService();
        co_await lifetime_.guard(ensuring);
        auto fetching = profileApi().getComments(post_.userId, post_.postId);
        CommentsListResponse reply = co_await lifetime_.guard(fetching);
        // The length is read before the next line moves the items away. It replaces a count that
        // posting had raised by one.
        commentCount_ = static_cast<int>(reply.items.size());
        comments_ = std::move(reply.items);
    } catch (...) {
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    // After a failure comments_ and commentCount_ are untouched, so a list fetched earlier comes
    // back into view.
    loadingComments_ = false;
    rebuild();
    if (failure) {
        Log::error("Load comments error: " + describeError(failure));
        AppSnackbar::show(QStringLiteral("Comments"), QStringLiteral("Could not load comments: ") + toQString(failureMessage(failure)));
    }
}

// Replaces whatever was typed with the prefix for this name and puts the cursor behind it. Only
// the bar is updated, so the comment list and the Reply button whose click is running stay in
// place.
void ProfilePostCard::setReplyingTo(const ProfileComment& comment) {
    replyingTo_ = comment;
    input_->setText(toQString(PostCardText::replyPrefix(comment.commenterUsername)));
    input_->setCursorPosition(input_->text().size());
    input_->setFocus();
    updateCommentBar();
}

void ProfilePostCard::clearReplyingTo() {
    replyingTo_.reset();
    updateCommentBar();
}

// The name a new comment carries: the profile's username, then the post's author name when the
// author comments, then the signed-in record's, then "User".
Future<std::string> ProfilePostCard::commenterName() {
    try {
        // currentUserId must be set here; submitComment() tests it before it asks for the name.
        auto reading = profileApi().getMetadataByUserId(*options_.currentUserId);
        const ProfileMetadata metadata = co_await lifetime_.guard(reading);
        // A profile that was found but has an empty username ends the search with "User". The
        // sources below are tried only when this request throws.
        co_return metadata.username.empty() ? std::string("User") : metadata.username;
    } catch (...) {
        // The failure is not reported, as the comment can still go out under one of the names
        // below.
        rethrowIfOwnerGone();
    }
    if (post_.userId == *options_.currentUserId && !post_.username.empty()) co_return post_.username;
    if (hooks_.currentUser) {
        try {
            auto reading = hooks_.currentUser();
            const std::optional<nlohmann::ordered_json> user = co_await lifetime_.guard(reading);
            // A record that is not an object, a username that is missing or not a string, and one
            // of blanks only all fall through to the last line.
            if (user && user->is_object()) {
                auto name = user->find("username");
                if (name != user->end() && name->is_string()) {
                    const std::string trimmed(TextUtils::trim(name->get<std::string>()));
                    if (!trimmed.empty()) co_return trimmed;
                }
            }
        } catch (...) {
            rethrowIfOwnerGone();
        }
    }
    co_return std::string("User");
}

Future<void> ProfilePostCard::submitComment(const QString& typed) {
    if (submittingComment_) co_return;
    std::optional<std::string> target;
    if (replyingTo_) target = replyingTo_->commenterUsername;
    // `typed` refers to the caller's temporary, which ends with the click handler's statement, so
    // the text is copied out here, before the first wait. Code after a co_await must use `text`.
    const std::string text = PostCardText::commentBody(toStdString(typed), target);
    if (text.empty()) co_return;
    if (!options_.currentUserId) {
        AppSnackbar::show(QStringLiteral("Comment"), QStringLiteral("Sign in to comment"));
        co_return;
    }
    submittingComment_ = true;
    updateCommentBar();
    // Kept apart because replyingTo_ is cleared before the closing message is chosen.
    const bool wasReply = replyingTo_.has_value();
    std::exception_ptr failure;
    try {
        auto ensuring = ensurePublicProfileApiService();
        co_await lifetime_.guard(ensuring);
        profileApi();  // fails early when the service is still missing
        auto naming = commenterName();
        PostCommentRequest request;
        request.text = text;
        request.commenterUsername = co_await lifetime_.guard(naming);
        if (replyingTo_) request.parentCommentId = replyingTo_->id;
        request.postId = post_.postId;
        auto sending = profileApi().postComment(post_.userId, std::move(request));
        co_await lifetime_.guard(sending);
    } catch (...) {
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    // The input, the reply and the busy flag are reset after success and failure alike, so that
    // the redraw on either path shows a bar ready for the next comment.
    input_->clear();
    replyingTo_.reset();
    submittingComment_ = false;
    if (failure) {
        Log::error("Post comment error: " + describeError(failure));
        rebuild();
        AppSnackbar::show(QStringLiteral("Comment"), QStringLiteral("Failed to post comment: ") + toQString(failureMessage(failure)));
        co_return;
    }
    // Raises the shown number at once, from 4 to 5 for example. With the comments open, the reload
    // at the end then sets it to the length of the fetched list.
    commentCount_ = shownCommentCount() + 1;
    rebuild();
    AppSnackbar::show(QStringLiteral("Comment"), wasReply ? QStringLiteral("Reply posted") : QStringLiteral("Comment posted"), 1s);
    if (showComments_ && !loadingComments_) loadComments().detach();
}

// ---- The posted list ---------------------------------------------------------------------------

Future<void> ProfilePostCard::listTapped() {
    // The owner's handler takes over the whole tap; the shared list is not loaded then.
    if (options_.onListTap) {
        options_.onListTap();
        co_return;
    }
    // A post without a share id has nothing to load, so the tap does nothing.
    if (post_.shareId.empty()) co_return;
    try {
        if (!hooks_.loadSharedList || !hooks_.installedSystems) co_return;
        auto loading = hooks_.loadSharedList(post_.shareId);
        const std::shared_ptr<ArmyList> list = co_await lifetime_.guard(loading);
        if (!list) co_return;
        QString key = toQString(list->gameSystemName);
        // A system name without an underscore is looked up with "_main" added: "abc" is searched
        // as "abc_main", while "abc_x" is searched as it stands.
        if (!key.contains(QLatin1Char('_'))) key += QStringLiteral("_main");
        auto listing = hooks_.installedSystems();
        const QStringList installed = co_await lifetime_.guard(listing);
        if (installed.contains(key)) {
            // Runs before the route opens, so that what the hook prepares is in place when the
            // roster page is made.
            if (hooks_.makeWorkingList) hooks_.makeWorkingList(list);
            QVariantMap arguments;
            arguments.insert(QStringLiteral("armyList"), armyListArgument(list));
            arguments.insert(QStringLiteral("isProfileView"), true);
            arguments.insert(QStringLiteral("shareId"), toQString(post_.shareId));
            NavigationService::toNamed(QStringLiteral("/view-roster"), arguments);
            co_return;
        }
        const GameProfile profile = GameProfiles::forSystemId(list->gameSystemId);
        // When isWh40k() holds, the message names the exact key that was looked up; other games
        // get the profile's display name.
        const QString name = profile.isWh40k() ? key : toQString(std::string(profile.displayName));
        AppSnackbar::show(QStringLiteral("Game System"), QStringLiteral("Download the ") + name + QStringLiteral(" game system first (Build tab)."));
    } catch (...) {
        rethrowIfOwnerGone();
        // A failed load or navigation is only logged. No member was changed on the way, so there
        // is nothing to put back or redraw.
        Log::error("Profile post card list tap error: " + describeCurrentError());
    }
}

namespace {
// What a post card looked like when it was made, kept on the card while it is shown.
constexpr char kCardPrint[] = "profileCardPrint";
}  // namespace

// Goes through the cards in `made` and puts the card from `shown` with the same print in their
// place, so that an unchanged post keeps its open comments and typed text. Call it once the cards
// in `made` sit in their layouts, since a card outside a layout cannot be replaced. `shown` may be
// null; the new cards are then only given their prints.
void keepShownPostCards(QWidget* shown, QWidget* made) {
    // The key is the print taken when a card was new, not its present look. A card whose comments
    // were opened since then is still found by a new card made from the same data. Of two shown
    // cards with one print, the later one found takes the entry.
    QHash<QString, ProfilePostCard*> shownCards;
    if (shown)
        for (ProfilePostCard* card : shown->findChildren<ProfilePostCard*>())
            shownCards.insert(card->property(kCardPrint).toString(), card);
    for (ProfilePostCard* card : made->findChildren<ProfilePostCard*>()) {
        QString print = shownPrint(card);
        const auto kept = shownCards.find(print);
        QLayout* holder = card->parentWidget() ? card->parentWidget()->layout() : nullptr;
        // replaceWidget() also moves the kept card to the new parent, so it no longer belongs to
        // the widgets in `shown`. It returns null when the new card is not in that layout.
        QLayoutItem* replaced = kept != shownCards.end() && holder ? holder->replaceWidget(card, *kept) : nullptr;
        if (!replaced) {
            // The new card stays and carries its print into the next round. A kept card needs no
            // new one, as its stored print is the one that just matched.
            card->setProperty(kCardPrint, print);
            continue;
        }
        // A shown card can fill one place only. Left in the table, it would be pulled out of that
        // place again by a second new card with the same print.
        shownCards.erase(kept);
        // The call handed back the layout item and not the widget, so the item and the replaced
        // card are freed separately.
        delete replaced;
        card->deleteLater();
    }
}

}  // namespace tallyhorn
