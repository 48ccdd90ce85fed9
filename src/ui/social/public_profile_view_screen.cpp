/*
 * Loads a user's profile, then their posts and match records, and keeps the page fresh with a
 * timer. The loaders and taps only change fields and call rebuild(), which queues a single redraw;
 * buildBody() then picks the view from those fields. loadProfile() has to succeed before it starts
 * the posts and match record loads. Waits go through lifetime_.guard, and the handlers around them
 * call rethrowIfOwnerGone() before they touch a member, so a page that was closed meanwhile is
 * left alone.
 */
#include "ui/social/public_profile_view_screen.h"

#include "app/account/firebase_rest_service.h"
#include "app/export/link_opener.h"
#include "app/base/service_registry.h"
#include "app/social/public_profile_api_service.h"
#include "app/util/error_text.h"
#include "app/util/qt_text.h"
#include "core/social/post_games.h"
#include "core/social/profile_links.h"
#include "core/social/profile_view_state.h"
#include "core/util/log.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/base/route_tables.h"
#include "ui/theme/text_style.h"
#include "ui/social/follow_list_sheet.h"
#include "ui/social/post_game_filter_row.h"
#include "ui/social/profile_body.h"
#include "ui/social/profile_feed_screen.h"
#include "ui/social/profile_links_row.h"
#include "ui/social/social_widgets.h"
#include "ui/social/profile_post_card.h"
#include "ui/widgets/message_dialog.h"

#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <utility>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

// A wait without blocking: the timer fulfils the promise from the event loop. The lambda holds its
// own copy, since the local promise is gone by the time the timer fires. No page is tied to the
// timer, so the caller guards the wait itself.
Future<void> pause(std::chrono::milliseconds delay) {
    Promise<void> done;
    QTimer::singleShot(delay, [done]() mutable { done.setValue(); });
    return done.future();
}


}  // namespace

// The services are looked up when a hook is called, not when it is made, so one registered after
// the page was built is still found.
PublicProfileViewHooks PublicProfileViewHooks::defaults() {
    PublicProfileViewHooks hooks;
    hooks.viewerId = [] { return signedInViewerId(); };
    hooks.identityAvailable = [] { return ServiceRegistry::shared().find<FirebaseRestService>() != nullptr; };
    hooks.matchSummary = [](std::string userId) -> Future<std::optional<std::map<std::string, MatchSummary>>> {
        MatchHistoryApiService* api = ServiceRegistry::shared().find<MatchHistoryApiService>();
        // Without the match service the answer is ready at once and empty, which
        // loadMatchSummary() takes as nothing to show rather than as a failure.
        if (!api) return Future<std::optional<std::map<std::string, MatchSummary>>>::ready(std::nullopt);
        return api->getPublicSummary(std::move(userId));
    };
    hooks.shareBase = [] {
        // The environment can replace the base. Blank counts as unset because of the trim, and
        // trailing slashes go because the path added later starts with one: "host//" becomes
        // "host".
        QString base = qEnvironmentVariable("TALLYHORN_WEB_BASE").trimmed();
        if (base.isEmpty()) base = QStringLiteral("https://tallyhorn.app");
        while (base.endsWith('/')) base.chop(1);
        return base;
    };
    return hooks;
}

// content_ must exist before the first rebuild() and loadProfile(), since the queued redraw puts
// its body there. The load is detached, so construction does not wait for the network.
PublicProfileViewScreen::PublicProfileViewScreen(std::string userId, PublicProfileViewHooks hooks, QWidget* parent)
    : Page(QStringLiteral("Profile"), parent), userId_(std::move(userId)), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("publicProfileViewScreen"));
    content_ = new QWidget(this);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    body()->addWidget(content_, 1);
    // Only queues the first draw. loading_ starts out true, so the busy bar is what that draw
    // would show until the profile arrives.
    rebuild();
    loadProfile().detach();
    pollTimer_ = new QTimer(this);
    pollTimer_->setInterval(std::chrono::seconds(kPollSeconds));
    // The timer is a child of the page and the page is the context of the connection, so no tick
    // arrives after the page is destroyed.
    connect(pollTimer_, &QTimer::timeout, this, [this] { pollStats().detach(); });
    pollTimer_->start();
    // Its cards and rows carry colours and sizes of their own: a palette or text-size change makes them again.
    AppTheme::onRestyle(this, [this] { rebuild(true); });
}

PublicProfileViewScreen::~PublicProfileViewScreen() = default;

// A count set by a follow tap wins over the one in the profile until a poll clears it. Before a
// profile is there the answer is 0.
int PublicProfileViewScreen::shownFollowerCount() const {
    if (shownFollowers_) return *shownFollowers_;
    return profile_ ? profile_->totalFollowers : 0;
}

// Filters the posts already held, without a request. The choice outlives a reload, because
// loadProfile() clears the posts but not selectedGame_.
void PublicProfileViewScreen::selectGame(std::string game) {
    selectedGame_ = std::move(game);
    rebuild();
}

// Runs at construction and again from the Retry button, so it first drops the old error and posts.
// It ends in one of two ways: a profile with loading_ off, or error_ set with loading_ off.
Future<void> PublicProfileViewScreen::loadProfile() {
    loading_ = true;
    error_.reset();
    posts_.clear();
    rebuild();
    try {
        // The identity service may be registered a little after the page opens, so a first miss is
        // given half a second and one more look before it becomes an error. An unset hook skips
        // the check.
        if (hooks_.identityAvailable && !hooks_.identityAvailable()) {
            auto waiting = pause(500ms);
            co_await lifetime_.guard(waiting);
            if (!hooks_.identityAvailable()) throw std::runtime_error("Exception: Firebase service not available");
        }
        // Registers the client when there is none, so that the posts, poll and follow calls find
        // it through the same lookup afterwards.
        if (!ServiceRegistry::shared().find<PublicProfileApiService>()) ServiceRegistry::shared().put(std::make_shared<PublicProfileApiService>());
        try {
            if (hooks_.viewerId) {
                auto reading = hooks_.viewerId();
                const std::optional<std::string> viewer = co_await lifetime_.guard(reading);
                // Only a real id is stored; an empty answer leaves viewerId_ as it was.
                if (viewer) viewerId_ = viewer;
            }
        } catch (...) {
            rethrowIfOwnerGone();
            // No viewer: the profile is read without credentials.
        }
        PublicProfileApiService* api = ServiceRegistry::shared().find<PublicProfileApiService>();
        // The second argument tells the client whether a viewer is known. An answer without
        // followedByMe counts as not following.
        auto fetching = api->getMetadataByUserId(userId_, viewerId_.has_value());
        const ProfileMetadata profile = co_await lifetime_.guard(fetching);
        profile_ = profile;
        following_ = profile.followedByMe.value_or(false);
        // Has to be off before the redraw runs, since buildBody() tests loading_ before anything
        // else and pollStats() returns at once while it is set.
        loading_ = false;
        rebuild();
        // Both run detached and side by side, so the header does not wait for them and a failure
        // of one leaves the other alone.
        loadProfileLists().detach();
        loadMatchSummary().detach();
        co_return;
    } catch (const PublicProfileApiException& e) {
        // The service's own exception carries a message that is shown as it is; other errors go
        // through describeCurrentError() below.
        Log::error(std::string("Public profile load error: ") + e.what());
        error_ = e.message();
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error("Public profile load error: " + describeCurrentError());
        error_ = describeCurrentError();
    }
    // Reached only after a failure, since the successful path has already returned. The redraw
    // then shows error_ with the Retry button.
    loading_ = false;
    rebuild();
}

// The two flags give three states: loaded, failed, or neither, which means still under way.
// buildListsSection() reads them when there are no posts to show.
Future<void> PublicProfileViewScreen::loadProfileLists() {
    listsFailed_ = false;
    listsLoaded_ = false;
    try {
        PublicProfileApiService* api = ServiceRegistry::shared().find<PublicProfileApiService>();
        if (!api) throw std::runtime_error("The profile service is not available");
        auto fetching = api->getUserPosts(userId_);
        PostFeedResponse page = co_await lifetime_.guard(fetching);
        // Replaced only once a full answer is in, so a failed request leaves the posts already
        // held on the page.
        posts_ = std::move(page.items);
        listsLoaded_ = true;
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error("Failed to load profile posts: " + describeCurrentError());
        listsFailed_ = true;
    }
    rebuild();
}

// Match records are an extra on the cards, so a failure is only logged at debug level and the page
// shows no error for it. An empty answer keeps the map as it was and saves a redraw.
Future<void> PublicProfileViewScreen::loadMatchSummary() {
    if (!hooks_.matchSummary) co_return;
    try {
        auto fetching = hooks_.matchSummary(userId_);
        const std::optional<std::map<std::string, MatchSummary>> answer = co_await lifetime_.guard(fetching);
        if (answer && !answer->empty()) {
            matchSummary_ = *answer;
            rebuild();
        }
    } catch (...) {
        rethrowIfOwnerGone();
        Log::debug("PublicProfile: match summary load failed: " + describeCurrentError());
    }
}

// Fetches the profile and then the posts in the background. It stays out while loadProfile() is at
// work, so that the two do not write the same fields in turn.
Future<void> PublicProfileViewScreen::pollStats() {
    if (loading_) co_return;
    try {
        PublicProfileApiService* api = ServiceRegistry::shared().find<PublicProfileApiService>();
        if (!api) co_return;
        auto fetching = api->getMetadataByUserId(userId_, viewerId_.has_value());
        const ProfileMetadata fresh = co_await lifetime_.guard(fetching);
        profile_ = fresh;
        // Tested after the wait, so a tap made during the request counts too. An answer read while
        // a follow request is under way may predate it and would flip the button back, so the
        // state and count shown by the tap are left alone.
        if (!followBusy_) {
            // An answer that does not say whether the viewer follows leaves the known state in
            // place. Clearing shownFollowers_ below hands the count back to the fresh profile.
            if (fresh.followedByMe) following_ = *fresh.followedByMe;
            shownFollowers_.reset();
        }
        // Draws the new counts before the posts are asked for, so they show even when that second
        // request fails.
        rebuild();
        auto listing = api->getUserPosts(userId_);
        const PostFeedResponse page = co_await lifetime_.guard(listing);
        // The fetched page is merged with the posts already held rather than put in their place,
        // unlike the first load.
        posts_ = mergePolledPosts(posts_, page.items);
        rebuild();
    } catch (...) {
        rethrowIfOwnerGone();
        // A missed poll is tried again at the next tick.
    }
}

// Shows the result of the tap at once, sends it, and puts the old state back if sending fails.
// Following goes straight through; unfollowing asks first.
Future<void> PublicProfileViewScreen::onFollowTap() {
    if (followBusy_) co_return;
    if (following_) {
        auto asking = MessageDialog::ask(QStringLiteral("Unfollow @") + toQString(profile_ ? profile_->username : std::string()) + QStringLiteral("?"),
                                         QString(), {QStringLiteral("Cancel"), QStringLiteral("Unfollow")});
        const QString answer = co_await lifetime_.guard(asking);
        // followBusy_ is not yet set while the question is open, so another tap may have started a
        // request by now. The second test stops this one from sending as well.
        if (answer != QStringLiteral("Unfollow") || followBusy_) co_return;
    }
    // Raised before the fields change, so that a poll that finishes during the request does not
    // overwrite them.
    followBusy_ = true;
    const bool previous = following_;
    // The count as shown, not the one in the profile, is what a failure restores: with 12 on the
    // page before the tap, 12 comes back whatever was shown in between.
    const int previousCount = shownFollowerCount();
    following_ = !previous;
    shownFollowers_ = followerCountAfterTap(previousCount, following_);
    rebuild();
    try {
        PublicProfileApiService* api = ServiceRegistry::shared().find<PublicProfileApiService>();
        if (!api) throw std::runtime_error("The profile service is not available");
        auto sending = previous ? api->unfollowProfile(userId_) : api->followProfile(userId_);
        co_await lifetime_.guard(sending);
    } catch (const PublicProfileApiException& e) {
        Log::error(std::string("Follow/unfollow error: ") + e.what());
        // Both saved values go back together, so the button and the count cannot disagree. The
        // typed handler and the general one below differ only in the text they report.
        following_ = previous;
        shownFollowers_ = previousCount;
        AppSnackbar::show(QStringLiteral("Failed"), QStringLiteral("Failed: ") + toQString(e.message()), 4s);
        rebuild();
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error("Follow/unfollow error: " + describeCurrentError());
        following_ = previous;
        shownFollowers_ = previousCount;
        AppSnackbar::show(QStringLiteral("Failed"), QStringLiteral("Failed: ") + toQString(describeCurrentError()), 4s);
        rebuild();
    }
    // Lowered after success and failure alike. From here the next poll may replace the tapped
    // values with the service's own.
    followBusy_ = false;
}

Future<void> PublicProfileViewScreen::openProfileUrl() {
    if (!profile_) co_return;
    try {
        const QString base = hooks_.shareBase ? hooks_.shareBase() : QStringLiteral("https://tallyhorn.app");
        // The username is percent-encoded so that it stays one path segment: "a/b" becomes "a%2Fb"
        // instead of adding a level. The encoded form is plain ASCII, so reading it as Latin-1
        // loses nothing.
        const QUrl address(base + QStringLiteral("/p/") + QString::fromLatin1(QUrl::toPercentEncoding(toQString(profile_->username))),
                           QUrl::TolerantMode);
        LinkOpener& opener = profileLinkOpener();
        if (address.isValid() && opener.canLaunch(address)) opener.openExternal(address);
    } catch (...) {
        Log::error("Failed to open profile URL: " + describeCurrentError());
        AppSnackbar::show(QStringLiteral("Profile"), QStringLiteral("Could not open link"), 4s);
    }
}

// Several calls within one turn end in one redraw. A forced request sticks until that redraw, so a
// plain call before or after it cannot cancel it.
void PublicProfileViewScreen::rebuild(bool force) {
    forceQueued_ = forceQueued_ || force;
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    // The delay also lets a click handler return before the button it came from may be replaced.
    // With the page as context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the body is built, so a change asked for during the building queues
        // another redraw instead of being lost.
        rebuildQueued_ = false;
        replaceProfileBody(content_, buildBody(), shownPrint_, std::exchange(forceQueued_, false));
    });
}

// Makes a fresh widget tree without a parent and hands it to the caller. Loading wins over an
// error, and an error over a profile, so after Retry the busy bar shows even when an older profile
// is still held.
QWidget* PublicProfileViewScreen::buildBody() {
    if (loading_ || error_ || !profile_) {
        auto* box = new QWidget();
        auto* column = new QVBoxLayout(box);
        column->addStretch(1);
        if (loading_) {
            box->setObjectName(QStringLiteral("publicProfileLoading"));
            auto* spinner = socialBusyBar(box);
            column->addWidget(spinner, 0, Qt::AlignHCenter);
        } else if (error_) {
            box->setObjectName(QStringLiteral("publicProfileError"));
            auto* text = socialLabel(toQString(*error_), 14, AppColors::errorText(), box);
            text->setObjectName(QStringLiteral("publicProfileErrorText"));
            text->setAlignment(Qt::AlignCenter);
            column->addWidget(text);
            auto* retry = new QPushButton(QStringLiteral("Retry"), box);
            retry->setObjectName(QStringLiteral("publicProfileRetry"));
            connect(retry, &QPushButton::clicked, this, [this] { loadProfile().detach(); });
            column->addWidget(retry, 0, Qt::AlignHCenter);
        } else {
            box->setObjectName(QStringLiteral("publicProfileNotFound"));
            auto* text = socialLabel(QStringLiteral("Profile not found"), 15, AppColors::mutedText(), box);
            text->setAlignment(Qt::AlignCenter);
            column->addWidget(text);
        }
        column->addStretch(1);
        return box;
    }
    auto* main = new QWidget();
    auto* mainColumn = new QVBoxLayout(main);
    mainColumn->setContentsMargins(0, 0, 0, 0);
    mainColumn->addWidget(buildListsSection());
    // The public address is made from the username, so without one there is nothing to open and
    // the button is left out.
    if (!profile_->username.empty()) {
        auto* open = new QPushButton(QStringLiteral("Open in browser"), main);
        open->setObjectName(QStringLiteral("publicProfileOpenBrowser"));
        open->setFlat(true);
        open->setCursor(Qt::PointingHandCursor);
        if (AppIcons::has(QStringLiteral("open-in-new"))) open->setIcon(AppIcons::icon(QStringLiteral("open-in-new"), AppColors::accentColor()));
        AppTheme::styleWith(open, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::accentTextOn(AppColors::primaryBackground()))); });
        connect(open, &QPushButton::clicked, this, [this] { openProfileUrl().detach(); });
        mainColumn->addWidget(open, 0, Qt::AlignHCenter);
    }
    return profileColumns(buildHeaderCard(*profile_), main, QStringLiteral("publicProfileBody"));
}

// Fills in the shared header card and then adds this page's own parts below it: the follow button
// and the two counts.
QWidget* PublicProfileViewScreen::buildHeaderCard(const ProfileMetadata& profile) {
    ProfileHeaderContent content;
    content.prefix = QStringLiteral("publicProfile");
    content.bioObjectName = QStringLiteral("publicProfileBio");
    // An empty display name counts as missing. With no display name and the username "rook7", both
    // the large name and the source of the initials are "rook7".
    content.initialsOf = profile.displayName && !profile.displayName->empty() ? *profile.displayName : profile.username;
    content.name = toQString(content.initialsOf);
    content.handle = toQString(profile.username);
    if (profile.bio) content.bio = toQString(*profile.bio);
    content.links = profile.links;
    content.pixelRatio = devicePixelRatioF();
    const ProfileHeaderCard built = buildProfileHeaderCard(content);
    QFrame* header = built.card;
    QVBoxLayout* column = built.column;
    // Both tests are needed: isOwnProfile() is also false when no viewer is known, and following
    // needs a viewer.
    if (viewerId_ && !isOwnProfile()) {
        auto* follow = new QPushButton(following_ ? QStringLiteral("Following") : QStringLiteral("Follow"), header);
        follow->setObjectName(QStringLiteral("publicProfileFollow"));
        follow->setFixedWidth(160);
        follow->setCursor(Qt::PointingHandCursor);
        QColor light = AppColors::accentColor();
        light.setAlphaF(0.15);
        const QString background = following_ ? AppTheme::css(AppColors::secondaryBackground())
                                              : QStringLiteral("rgba(%1,%2,%3,0.15)").arg(light.red()).arg(light.green()).arg(light.blue());
        // The ink is picked for the ground it lies on: the secondary background once following,
        // otherwise a 15% accent tint over the card. These colours are fixed at build time, which
        // is why a restyle forces a rebuild.
        const QColor ink = following_ ? AppTheme::mutedTextOn(AppColors::secondaryBackground()) : AppTheme::accentTextOn(AppColors::cardBackground());
        follow->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px; padding: 8px; font-weight: 600; }")
                                  .arg(background, AppTheme::css(ink)));
        connect(follow, &QPushButton::clicked, this, [this] { onFollowTap().detach(); });
        column->addWidget(follow, 0, Qt::AlignHCenter);
    }
    auto* counts = new QHBoxLayout();
    counts->addStretch(1);
    // The references are fine for the helper itself, which is used only within this method. The
    // click handler outlives the method, so it copies the count and the kind; it passes on the
    // number printed on its button.
    auto half = [&](const QString& icon, int count, const QString& word, const QString& kind, const char* objectName) {
        auto* b = new QPushButton(QString::number(count) + QStringLiteral(" ") + word, header);
        b->setObjectName(QString::fromLatin1(objectName));
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        if (AppIcons::has(icon)) b->setIcon(AppIcons::icon(icon, AppTheme::mutedTextOn(AppColors::cardBackground())));
        TextStyle::apply(b, 14, QFont::DemiBold);
        connect(b, &QPushButton::clicked, this, [this, count, kind] { showFollowListSheet(count, kind, toQString(userId_)); });
        counts->addWidget(b);
    };
    // Takes the shown count rather than profile.totalFollowers, so a follow tap is visible before
    // the service answers.
    half(QStringLiteral("account-group"), shownFollowerCount(), QStringLiteral("Followers"), QStringLiteral("followers"), "publicProfileFollowers");
    auto* divider = new QFrame(header);
    divider->setFixedSize(1, 20);
    AppTheme::styleWith(divider, [] { return QStringLiteral("background: %1;").arg(AppTheme::css(AppColors::cardBorder())); });
    counts->addWidget(divider);
    half(QStringLiteral("account-plus"), profile.totalFollowing, QStringLiteral("Following"), QStringLiteral("following"), "publicProfileFollowing");
    counts->addStretch(1);
    column->addLayout(counts);
    return header;
}

// Posts come first: when there are some they are shown, even if the latest load failed. The flags
// and the profile's list count matter only when there are none.
QWidget* PublicProfileViewScreen::buildListsSection() {
    QFrame* section = socialCard(QStringLiteral("publicProfilePosts"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(10);
    column->addWidget(socialLabel(QStringLiteral("Posts"), 18, AppColors::primaryText(), section, QFont::Bold));
    column->addWidget(socialLabel(QStringLiteral("Lists shared by this user."), 13, AppTheme::secondaryTextOn(AppColors::cardBackground()), section));
    if (!posts_.empty()) {
        // The filter row gets the full list, not the filtered one, so choosing a game does not
        // shrink what it has to work with. Only the cards below follow the choice.
        column->addWidget(new PostGameFilterRow(posts_, selectedGame_, [this](const std::string& game) { selectGame(game); }, section));
        for (const PostFeedItem& post : PostGames::shown(posts_, selectedGame_)) {
            PostCardOptions options;
            options.currentUserId = viewerId_;
            options.matchRecord = postMatchRecord(post, matchSummary_);
            auto* card = new ProfilePostCard(post, std::move(options), PostCardHooks::defaults(), section);
            column->addWidget(card);
        }
        return section;
    }
    QString icon = QStringLiteral("text-box-outline");
    QColor tint = AppColors::mutedText();
    QString title;
    QString line;
    // While the posts are still on their way the profile's own count decides: 5 gives "Loading
    // lists...", 0 gives "No posts yet" with the line below it, and a negative count gives the
    // heading alone. Once the load is done the count no longer matters.
    const int total = profile_ ? profile_->totalLists : 0;
    if (listsFailed_) {
        icon = QStringLiteral("alert-circle-outline");
        tint = AppColors::errorText();
        title = QStringLiteral("Failed to load lists");
        line = QStringLiteral("Unable to load lists at this time.");
    } else if (listsLoaded_ || total <= 0) {
        title = QStringLiteral("No posts yet");
        if (listsLoaded_ || total == 0) line = QStringLiteral("This user hasn't shared any lists.");
    } else {
        title = QStringLiteral("Loading lists...");
    }
    auto* box = new QWidget(section);
    box->setObjectName(QStringLiteral("publicProfileEmptyPosts"));
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(16, 24, 16, 24);
    auto* picture = new QLabel(box);
    if (AppIcons::has(icon)) picture->setPixmap(AppIcons::pixmap(icon, tint, 48, devicePixelRatioF()));
    inner->addWidget(picture, 0, Qt::AlignHCenter);
    auto* heading = socialLabel(title, 16, AppColors::primaryText(), box, QFont::DemiBold);
    heading->setObjectName(QStringLiteral("publicProfileEmptyTitle"));
    heading->setAlignment(Qt::AlignCenter);
    inner->addWidget(heading);
    if (!line.isEmpty()) {
        auto* below = socialLabel(line, 13, AppTheme::mutedTextOn(AppColors::cardBackground()), box);
        below->setAlignment(Qt::AlignCenter);
        inner->addWidget(below);
    }
    column->addWidget(box);
    return section;
}

void registerPublicProfileViewScreens() {
    RouteTables::setScreen(QStringLiteral("/public-profile-view"), [](const QString&, const QVariant& args) -> QWidget* {
        const QVariant id = args.toMap().value(QStringLiteral("userId"));
        // The type is tested before the value because toString() would also turn a number such as
        // 42 into text. A missing, empty or non-string id yields no screen.
        if (id.typeId() != QMetaType::QString || id.toString().isEmpty()) return nullptr;
        return new PublicProfileViewScreen(toStdString(id.toString()));
    });
}

}  // namespace tallyhorn
