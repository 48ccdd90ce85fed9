/*
 * Shows the signed-in user's own profile: a header drawn from the edit fields, the public lists as
 * posts, and replacement screens for loading, signed out, offline and error. loadProfile sets the
 * state flags and the profile data, and rebuild() turns them into widgets on the next event-loop
 * turn, so methods change members first and then ask for a redraw. publish() sends the profile
 * fields and, unless asked for details only, a share of the public lists; takePublishedProfile
 * then reads the stored result back. A timer, the sync state and the connectivity watcher start
 * the checks and reloads that keep the page current. Work outside the screen goes through
 * OwnProfileHooks or services looked up at the time of use, and waits run under lifetime_.
 */
#include "ui/social/own_profile_screen.h"

#include "app/account/connectivity_utils.h"
#include "app/account/firebase_rest_service.h"
#include "app/account/network_error_utils.h"
#include "app/gamedata/game_system_service.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/list_document.h"
#include "app/shell/list_library.h"
#include "app/sync/sync_lifecycle.h"
#include "app/lists/list_store.h"
#include "app/account/secure_storage_service.h"
#include "core/roster/army_list_metadata.h"
#include "app/base/service_registry.h"
#include "app/social/public_list_ids.h"
#include "app/social/public_profile_api_service.h"
#include "app/util/error_text.h"
#include "app/util/qt_text.h"
#include "core/account/shared_army_list.h"
#include "core/export/share_reference_payload.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/social/feed_options.h"
#include "core/social/post_games.h"
#include "core/social/profile_links.h"
#include "core/social/profile_publishing.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"
#include "core/gamedata/game_profiles.h"
#include "ui/widgets/list_selection_sheet.h"
#include "ui/library/home/home_hooks.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/base/route_tables.h"
#include "ui/theme/text_style.h"
#include "ui/social/follow_list_sheet.h"
#include "ui/social/post_game_filter_row.h"
#include "ui/social/profile_body.h"
#include "ui/social/profile_feed_screen.h"
#include "ui/social/social_widgets.h"
#include "ui/social/compose_post_sheet.h"
#include "ui/social/profile_post_card.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/message_dialog.h"
#include "ui/widgets/shown_print.h"
#include "ui/base/navigator.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkInformation>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <nlohmann/json.hpp>
#include <set>
#include <utility>

namespace tallyhorn {
namespace {

using UserRecord = nlohmann::ordered_json;

// Reads a string member without throwing: a value that is not an object, a missing key and a
// member of another type all give nullopt. An empty string is still returned as a value, so
// callers that need text have to test for that themselves.
std::optional<std::string> textMember(const UserRecord& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A missing or non-boolean flag counts as a real account; only an explicit true marks the user
// anonymous. loadProfile checks that the record is an object before it calls this.
bool isAnonymous(const UserRecord& user) {
    auto it = user.find("isAnonymous");
    return it != user.end() && it->is_boolean() && it->get<bool>();
}

// Fingerprint of a roster's XML, 32 lowercase hex digits. publish compares it with the hash kept
// beside a share id to see whether the list has changed since it was last shared, so altering the
// input or the format makes every cached share look outdated.
QString md5Hex(const std::string& text) {
    return QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex());
}

// Parses the XML into a roster, wraps both into the shared form and returns the link that the
// identity service answers with; publish extracts the share id from it. The XML is taken by value
// because the coroutine may outlive the caller's string. Being a coroutine, it delivers a missing
// service or a parse failure through the Future, not as a throw at the call.
Future<std::string> uploadProfileShare(std::string rosterXml) {
    FirebaseRestService* identity = ServiceRegistry::shared().find<FirebaseRestService>();
    if (!identity) throw std::runtime_error("The cloud identity service is not available");
    const ArmyList roster = ArmyListParser::parseArmyList(rosterXml);
    SharedArmyList shared = sharedArmyListOf(roster, rosterXml, std::nullopt);
    auto creating = identity->createProfileShare(std::move(shared));
    co_return co_await creating;
}

}  // namespace

// Binds the hooks to the registered services. Services are looked up on each call, not captured
// here, so one that is registered after the screen was made is still found. Without their service
// the account, token, match and game system hooks answer with an empty result, while those for
// sharing and the share cache throw; publish depends on this difference to skip a list or carry on
// without a cache.
OwnProfileHooks OwnProfileHooks::defaults() {
    OwnProfileHooks hooks;
    hooks.isOffline = [] { return ConnectivityUtils::isOffline(); };
    hooks.currentUser = []() -> Future<std::optional<UserRecord>> {
        FirebaseRestService* identity = ServiceRegistry::shared().find<FirebaseRestService>();
        if (!identity) return Future<std::optional<UserRecord>>::ready(std::nullopt);
        return identity->getCurrentUser();
    };
    hooks.currentUserId = []() -> Future<std::optional<std::string>> {
        FirebaseRestService* identity = ServiceRegistry::shared().find<FirebaseRestService>();
        if (!identity) return Future<std::optional<std::string>>::ready(std::nullopt);
        return identity->getCurrentUserId();
    };
    hooks.refreshToken = []() -> Future<void> {
        FirebaseRestService* identity = ServiceRegistry::shared().find<FirebaseRestService>();
        if (!identity) return Future<void>::ready();
        return identity->forceRefreshToRealUser();
    };
    hooks.createShare = [](std::string xml) { return uploadProfileShare(std::move(xml)); };
    // A plain lambda, not a coroutine: when the store is missing it throws at the call itself,
    // before any Future exists. Callers must therefore make the call inside their try block, as
    // publish does, and not only the await.
    hooks.loadShareCache = []() -> Future<ShareCache> {
        SecureStorageService* store = ServiceRegistry::shared().find<SecureStorageService>();
        if (!store) throw std::runtime_error("Secure storage is not available");
        return store->getProfileShareCache();
    };
    hooks.saveShareCache = [](ShareCache cache) -> Future<void> {
        SecureStorageService* store = ServiceRegistry::shared().find<SecureStorageService>();
        if (!store) throw std::runtime_error("Secure storage is not available");
        return store->setProfileShareCache(std::move(cache));
    };
    hooks.matchSummary = [](std::string userId) -> Future<std::optional<MatchSummaries>> {
        MatchHistoryApiService* api = ServiceRegistry::shared().find<MatchHistoryApiService>();
        if (!api) return Future<std::optional<MatchSummaries>>::ready(std::nullopt);
        return api->getPublicSummary(std::move(userId));
    };
    hooks.installedGameSystems = []() -> Future<QStringList> {
        GameSystemService* systems = ServiceRegistry::shared().find<GameSystemService>();
        if (!systems) co_return QStringList();
        auto listing = systems->getDownloadedGameSystems();
        const std::shared_ptr<const QStringList> names = co_await listing;
        // A null listing is treated like an empty one, so checkGameSystemForList then reports the
        // game system as required.
        co_return names ? *names : QStringList();
    };
    hooks.isHomebrewPackMissing = [](const std::string& system, const std::string& catalogue) {
        const auto& check = HomeHooks::shared().isHomebrewPackMissing;
        return check ? check(system, catalogue) : false;
    };
    // The context object owns the connection, so notifications stop when the screen is destroyed.
    // Where Qt has no network backend nothing is watched, and an offline screen then waits for its
    // Retry button.
    hooks.watchConnectivity = [](QObject* context, std::function<void()> onOnline) {
        if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) return;
        QNetworkInformation* info = QNetworkInformation::instance();
        if (!info) return;
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, context, [onOnline](QNetworkInformation::Reachability r) {
            // Unknown, Local and Site reachability count as online here too. That is only a hint:
            // the screen answers with loadProfile, which probes the connection itself and returns
            // to the offline state if the hint was wrong.
            if (r != QNetworkInformation::Reachability::Disconnected) onOnline();
        });
    };
    // Base address for profile links, taken from the environment when set and not blank. Trailing
    // slashes are cut one by one, so a value ending in "//" loses both and a path can be appended
    // with a single slash.
    hooks.shareBase = [] {
        QString base = qEnvironmentVariable("TALLYHORN_WEB_BASE").trimmed();
        if (base.isEmpty()) base = QStringLiteral("https://tallyhorn.app");
        while (base.endsWith('/')) base.chop(1);
        return base;
    };
    return hooks;
}

// Builds the fixed parts once (header buttons, hidden edit fields, content holder), then connects
// the sources of change, and only then starts the first load and the poll timer. What the user
// sees inside content_ is made by rebuild(), which runs after the constructor has returned because
// it is queued.
OwnProfileScreen::OwnProfileScreen(OwnProfileHooks hooks, QWidget* parent) : Page(QStringLiteral("Profile"), parent), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("ownProfileScreen"));
    titleLabel()->setAlignment(Qt::AlignCenter);
    explore_ = new QToolButton(this);
    explore_->setObjectName(QStringLiteral("ownProfileFeed"));
    explore_->setToolTip(QStringLiteral("Community feed"));
    AppIcons::attach(explore_, QStringLiteral("compass-outline"), [] { return AppColors::primaryText(); }, QStringLiteral("Feed"));
    connect(explore_, &QToolButton::clicked, this, [this] { openCommunityFeed(); });
    addHeaderAction(explore_);
    bell_ = new QToolButton(this);
    bell_->setObjectName(QStringLiteral("ownProfileNotifications"));
    bell_->setToolTip(QStringLiteral("Notifications"));
    bell_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    AppIcons::attach(bell_, QStringLiteral("bell-outline"), [] { return AppColors::primaryText(); }, QStringLiteral("Notifications"));
    connect(bell_, &QToolButton::clicked, this, [this] {
        // The notifications sheet belongs to another part of the program; without it the bell
        // only checks the connection.
        ensureOnline(QStringLiteral("Connect to the internet to view notifications")).detach();
    });
    addHeaderAction(bell_);

    // The working copy of the profile; every change marks the form changed.
    displayName_ = new QLineEdit(this);
    displayName_->setObjectName(QStringLiteral("ownProfileDisplayName"));
    // The three fields stay hidden: they serve as storage with change signals. buildProfileHeader
    // reads their text, so an edit shows in the header before it is published.
    displayName_->hide();
    bio_ = new QPlainTextEdit(this);
    bio_->setObjectName(QStringLiteral("ownProfileBio"));
    bio_->hide();
    username_ = new QLineEdit(this);
    username_->setObjectName(QStringLiteral("ownProfileUsername"));
    username_->hide();
    connect(displayName_, &QLineEdit::textChanged, this, [this] {
        markDirty();
        rebuild();
    });
    connect(bio_, &QPlainTextEdit::textChanged, this, [this] {
        markDirty();
        rebuild();
    });
    connect(username_, &QLineEdit::textChanged, this, [this] {
        markDirty();
        // Runs on programmatic changes as well, such as a loaded profile filling the field, so
        // usernameError_ follows the text whoever set it. Code that must not trigger this blocks
        // the field's signals.
        onUsernameEdited();
        rebuild();
    });

    content_ = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    body()->addWidget(content_, 1);

    if (PublicListIds* shown = profileLists()) {
        // The ids and captions decide which local lists count as posts and what preview text they
        // carry, so a change to either one redraws the page.
        connect(&shown->ids, &RxValueCellBase::changed, this, [this] { rebuild(); });
        connect(&shown->captions, &RxValueCellBase::changed, this, [this] { rebuild(); });
    }
    // A sign-in starts the account's sync and a sign-out ends it: the account is looked at again
    // then, not at the next poll.
    if (SyncLifecycle* sync = ServiceRegistry::shared().find<SyncLifecycle>())
        connect(&sync->isSyncInitialized, &RxValueCellBase::changed, this, [this] { checkAuthChanged().detach(); });
    if (ListLibrary* saved = library()) {
        // Every save of an edit refreshes the lists' details, mostly while another tab is shown.
        connect(&saved->store().armyListMetadata(), &RxValueCellBase::changed, this, [this] { rebuildWhenShown(); });
    }

    rebuild();
    loadProfile().detach();
    pollTimer_ = new QTimer(this);
    pollTimer_->setInterval(std::chrono::seconds(kPollSeconds));
    connect(pollTimer_, &QTimer::timeout, this, [this] { pollTick(); });
    pollTimer_->start();
    if (hooks_.watchConnectivity) {
        hooks_.watchConnectivity(this, [this] {
            // Reachability changes also arrive while the page is working normally, for example
            // when switching networks. Only the offline state needs the reload; otherwise a
            // half-finished edit would be overwritten by fillFromProfile.
            if (!offline_) return;
            Log::info("OwnProfileScreen: connectivity restored, reloading");
            loadProfile().detach();
        });
    }
    // Its cards and rows carry colours and sizes of their own: a palette or text-size change makes them again.
    AppTheme::onRestyle(this, [this] { rebuild(true); });
}

OwnProfileScreen::~OwnProfileScreen() = default;

PublicProfileApiService* OwnProfileScreen::client() const { return ServiceRegistry::shared().find<PublicProfileApiService>(); }
ListLibrary* OwnProfileScreen::library() const { return ServiceRegistry::shared().find<ListLibrary>(); }
PublicListIds* OwnProfileScreen::profileLists() const { return ServiceRegistry::shared().find<PublicListIds>(); }

void OwnProfileScreen::snack(const QString& message, int seconds) { AppSnackbar::show(QStringLiteral("Profile"), message, std::chrono::seconds(seconds)); }

// Combines the connectivity hook with an optional failure to judge. With nullptr there is no error
// to go by and the answer is a plain probe, which is how ensureOnline and the start of loadProfile
// use it; loadProfile passes the real exception once a request has failed.
Future<bool> OwnProfileScreen::isLikelyOffline(std::exception_ptr failure) {
    auto judging = isLikelyOfflineWith(hooks_.isOffline, failure);
    co_return co_await lifetime_.guard(judging);
}

// Gate for actions that need the network: true means go ahead, false means the user has already
// been told with the given message, so callers add no message of their own.
Future<bool> OwnProfileScreen::ensureOnline(QString message) {
    auto probing = isLikelyOffline(nullptr);
    const bool offline = co_await lifetime_.guard(probing);
    if (offline) {
        AppSnackbar::show(QStringLiteral("Offline"), message, std::chrono::seconds(3));
        co_return false;
    }
    co_return true;
}

// Uses a completion callback in place of a coroutine, so it holds the screen through a QPointer
// and tests it first. hasError() has to be tested before result(), since a probe that failed has
// no answer to read.
void OwnProfileScreen::openCommunityFeed() {
    const QPointer<OwnProfileScreen> self(this);
    const Future<bool> online = ensureOnline(QStringLiteral("Connect to the internet to view the community feed"));
    online.onFinished([self, online] {
        if (!self || online.hasError() || !online.result()) return;
        try {
            NavigationService::toNamed(QStringLiteral("/profile"));
        } catch (const std::exception&) {
            // Logged by the navigation.
        }
    });
}

// Sets the flag that keeps pollMetadata from replacing the profile during an edit. Only the first
// change gets past the early return; further keystrokes leave the flag as it is.
void OwnProfileScreen::markDirty() {
    if (changed_) return;
    changed_ = true;
    rebuild();
}

// Judges the name while it is being typed and redraws only when the message differs from the one
// shown. publish() checks the final name again with its own rules, because a field that was never
// touched does not pass through here.
void OwnProfileScreen::onUsernameEdited() {
    const std::optional<std::string> message = usernameTypingError(toStdString(username_->text()));
    if (message != usernameError_) {
        usernameError_ = message;
        rebuild();
    }
}

// Drops what belongs to the previous account, so that nothing of it shows after a sign-out or
// under the next user. It does not redraw; the caller calls rebuild(). loading_ is cleared here as
// well, since buildStateBody gives the loading state priority over signedOut_ and the spinner
// would stay otherwise.
void OwnProfileScreen::clearSignedOut() {
    signedOut_ = true;
    userId_.reset();
    profile_.reset();
    // Blocked signals keep the clearing from being taken for typing, which would mark the form
    // changed and judge an empty username.
    const QSignalBlocker a(displayName_), b(bio_), c(username_);
    displayName_->clear();
    bio_->clear();
    username_->clear();
    links_.clear();
    matchSummary_.clear();
    unreadCount_ = 0;
    lastPublished_.reset();
    changed_ = false;
    loading_ = false;
}

// Copies a loaded profile into the fields, leaving signals on so that a username differing from
// the current text is judged again by onUsernameEdited. Absent name and bio become empty text.
void OwnProfileScreen::fillFromProfile(const ProfileMetadata& profile) {
    profile_ = profile;
    displayName_->setText(toQString(profile.displayName.value_or("")));
    bio_->setPlainText(toQString(profile.bio.value_or("")));
    username_->setText(toQString(usernameFieldText(profile.username)));
    links_ = profile.links;
    lastPublished_ = profile.lastPublished;
    // Filling the fields marked the form changed; a loaded profile is not an edit.
    changed_ = false;
}

// Loads in a fixed order: connection, account, user id, services, public list ids, metadata, and
// finally the unread count and posts, which are not waited for. Each exit clears loading_ and
// leaves one outcome for buildBody: the profile, signed out, offline, an error, or the setup state
// of an account without a profile.
Future<void> OwnProfileScreen::loadProfile() {
    Log::info("OwnProfileScreen: _loadProfile started");
    loading_ = true;
    error_.reset();
    offline_ = false;
    signedOut_ = false;
    rebuild();
    // Probed before the account is read, so a lack of connection shows as offline and not as an
    // error or a sign-out.
    auto probing = isLikelyOffline(nullptr);
    const bool offlineNow = co_await lifetime_.guard(probing);
    if (offlineNow) {
        Log::info("OwnProfileScreen: offline, showing offline state");
        offline_ = true;
        loading_ = false;
        rebuild();
        co_return;
    }
    std::exception_ptr failure;
    std::optional<UserRecord> user;
    try {
        auto reading = hooks_.currentUser ? hooks_.currentUser() : Future<std::optional<UserRecord>>::ready(std::nullopt);
        user = co_await lifetime_.guard(reading);
        // Recorded before the anonymous test, so an anonymous account's id is remembered too.
        // checkAuthChanged compares against this value, and leaving it unset there would make an
        // unchanged account look like a new one.
        lastSeenUserId_ = user ? textMember(*user, "localId") : std::nullopt;
        if (!user || !user->is_object() || isAnonymous(*user)) {
            Log::info("OwnProfileScreen: not signed in, aborting load");
            clearSignedOut();
            rebuild();
            co_return;
        }
        userId_ = textMember(*user, "localId");
        if (!userId_) {
            Log::info("OwnProfileScreen: could not get user id, aborting load");
            error_ = "Could not get user id";
            loading_ = false;
            rebuild();
            co_return;
        }
        Log::info("OwnProfileScreen: user resolved (" + *userId_ + "), fetching metadata");
        // Not waited for: the summary only adds match records to posts, and loadMatchSummary
        // redraws by itself when it has something.
        loadMatchSummary().detach();
        auto ensuring = ensurePublicProfileApiService();
        co_await lifetime_.guard(ensuring);
        // The chosen ids must be loaded before the page is drawn, because publicLists() filters by
        // them and an unloaded set would look like a profile with no lists.
        if (PublicListIds* shown = profileLists()) {
            auto listing = shown->ensureLoaded();
            co_await lifetime_.guard(listing);
        }
        PublicProfileApiService* api = client();
        if (!api) throw std::runtime_error("The profile service is not available");
        // The posts shown stand in for the server's until these come: they are drawn when they do.
        if (std::exchange(watchedPosts_, api) != api) {
            // Reached only when the service differs from the one watched so far. Retry and account
            // changes run loadProfile again, and connecting each time would add one more redraw
            // request per load for every change of the posts.
            connect(&api->ownPosts, &RxValueCellBase::changed, this, [this] { rebuild(); });
            connect(&api->ownPostsLoaded, &RxValueCellBase::changed, this, [this] { rebuild(); });
        }
        auto fetching = api->getMetadataByUserId(*userId_);
        const ProfileMetadata profile = co_await lifetime_.guard(fetching);
        fillFromProfile(profile);
        loading_ = false;
        rebuild();
        loadUnreadCount().detach();
        Log::info("OwnProfileScreen: metadata loaded, triggering own posts load");
        // Started after the metadata is on screen; until the answer arrives shownPosts() draws
        // previews from the local lists.
        api->refreshOwnPosts(*userId_).detach();
        co_return;
    } catch (...) {
        // Stays first in the handler: if the screen is gone, nothing after it may touch a member.
        // The other catch blocks in this class follow the same order.
        rethrowIfOwnerGone();
        // Kept for later because C++ does not allow co_await inside a catch handler, and judging
        // whether the failure means offline needs one.
        failure = std::current_exception();
    }
    const std::string text = describeError(failure);
    std::string lower = text;
    // The cast to unsigned char is required: std::tolower is undefined for negative values, which
    // bytes of non-ASCII text can be where char is signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // An unknown profile is recognised by its error text, in any letter case: "Not Found" becomes
    // "not found" and matches. It counts only with a known user id, since without one the failure
    // came from reading the account and says nothing about a profile.
    if (userId_ && (lower.find("404") != std::string::npos || lower.find("not found") != std::string::npos)) {
        Log::info("OwnProfileScreen: no profile found (404), showing setup state");
        profile_.reset();
        {
            // Signals are blocked because this is prefilled text and not typing; changed_ is
            // worked out by hand below. The username comes from the account record read above,
            // which is why user is declared outside the try block.
            const QSignalBlocker a(displayName_), b(bio_), c(username_);
            const std::optional<std::string> accountName = user ? textMember(*user, "username") : std::nullopt;
            username_->setText(toQString(usernameFieldText(TextUtils::trim(accountName.value_or("")))));
            displayName_->clear();
            bio_->clear();
        }
        lastPublished_.reset();
        // A suggested username counts as an unpublished change, while an empty field does not.
        // With an account name of "mira" the form starts out changed; with none it starts
        // unchanged.
        changed_ = !username_->text().isEmpty();
        loading_ = false;
        rebuild();
        co_return;
    }
    Log::error("Own profile load error: " + text);
    // Asked again with the failure in hand: the connection may have dropped after the first probe,
    // and the offline screen then reloads when it returns, while the error state waits for Retry.
    auto judging = isLikelyOffline(failure);
    const bool offline = co_await lifetime_.guard(judging);
    if (offline)
        offline_ = true;
    else
        error_ = text;
    loading_ = false;
    rebuild();
}

// One timer beat. The account check runs in the signed-out state too, so a sign-in made elsewhere
// is noticed; the unread count and metadata need a known user.
void OwnProfileScreen::pollTick() {
    checkAuthChanged().detach();
    if (userId_ && !signedOut_) {
        loadUnreadCount().detach();
        pollMetadata().detach();
    }
}

// Picks up changes made elsewhere by comparing the three totals and the publish time. If followers
// go from 12 to 13 the page redraws; a different display name alone does not count. The edit
// fields are left as they are.
Future<void> OwnProfileScreen::pollMetadata() {
    if (!userId_) co_return;
    try {
        PublicProfileApiService* api = client();
        if (!api) co_return;
        auto fetching = api->getMetadataByUserId(*userId_);
        const ProfileMetadata fresh = co_await lifetime_.guard(fetching);
        const bool differs = !profile_ || profile_->totalFollowers != fresh.totalFollowers || profile_->totalFollowing != fresh.totalFollowing ||
                             profile_->totalLists != fresh.totalLists || profile_->lastPublished != fresh.lastPublished;
        // changed_ is read after the await, so an edit begun while the request was running also
        // keeps the old profile in place.
        if (!changed_ && differs) {
            profile_ = fresh;
            rebuild();
        }
    } catch (...) {
        rethrowIfOwnerGone();
        // A missed poll changes nothing; the next one tries again.
    }
}

// Compares the current account id with the last one seen and reloads on a difference: "a" to none
// after a sign-out, or "a" to "b" after a switch. It stays idle during a load or while offline,
// since loadProfile reads the account itself.
Future<void> OwnProfileScreen::checkAuthChanged() {
    if (loading_ || offline_ || !hooks_.currentUserId) co_return;
    try {
        auto reading = hooks_.currentUserId();
        const std::optional<std::string> id = co_await lifetime_.guard(reading);
        // Tested a second time because a load may have started during the await; starting another
        // would run two side by side on the same members.
        if (loading_ || offline_) co_return;
        if (id != lastSeenUserId_) {
            Log::info("OwnProfileScreen: auth state changed, reloading");
            // Stored before the reload so that the same change is not reported again if the load
            // ends before it reaches the account.
            lastSeenUserId_ = id;
            loadProfile().detach();
        }
    } catch (...) {
        rethrowIfOwnerGone();
        Log::debug("OwnProfileScreen: auth check failed: " + describeCurrentError());
    }
}

// Reads only unreadCount from the answer, so a limit of one notification is enough. It updates the
// bell directly through refreshBadge() and leaves the page body alone. A failure keeps the last
// count.
Future<void> OwnProfileScreen::loadUnreadCount() {
    try {
        PublicProfileApiService* api = client();
        if (!api) co_return;
        auto fetching = api->getNotifications(1);
        const NotificationsResponse answer = co_await lifetime_.guard(fetching);
        if (answer.unreadCount != unreadCount_) {
            unreadCount_ = answer.unreadCount;
            refreshBadge();
        }
    } catch (...) {
        rethrowIfOwnerGone();
        Log::debug("Failed to load unread notification count: " + describeCurrentError());
    }
}

Future<void> OwnProfileScreen::loadMatchSummary() {
    if (!userId_ || !hooks_.matchSummary) co_return;
    try {
        auto fetching = hooks_.matchSummary(*userId_);
        const std::optional<OwnProfileHooks::MatchSummaries> answer = co_await lifetime_.guard(fetching);
        // A missing or empty answer leaves the summary already held, so a service that has nothing
        // to say does not wipe match records from the cards.
        if (answer && !answer->empty()) {
            matchSummary_ = *answer;
            rebuild();
        }
    } catch (...) {
        rethrowIfOwnerGone();
        Log::debug("OwnProfileScreen: match summary load failed: " + describeCurrentError());
    }
}

// The local lists whose ids are marked public, in the library's order. An id without a local list
// yields nothing here; a post for it can still come from the server through shownPosts(). Without
// the library or the id service the result is empty.
std::vector<ArmyListMetadata> OwnProfileScreen::publicLists() const {
    std::vector<ArmyListMetadata> out;
    ListLibrary* saved = library();
    PublicListIds* shown = profileLists();
    if (!saved || !shown) return out;
    const QStringList& ids = shown->ids.value();
    for (const ArmyListMetadata& list : saved->store().armyListMetadata().value())
        if (ids.contains(toQString(list.id))) out.push_back(list);
    return out;
}

// Once the server's posts are loaded they are used as they are, even when there are none. Before
// that each public local list gets a preview built from its details and its stored caption, so the
// section is not blank while the request runs.
std::vector<PostFeedItem> OwnProfileScreen::shownPosts() const {
    PublicProfileApiService* api = client();
    if (api && api->ownPostsLoaded.value()) return api->ownPosts.value();
    std::vector<PostFeedItem> previews;
    PublicListIds* shown = profileLists();
    for (const ArmyListMetadata& list : publicLists()) {
        std::optional<std::string> caption;
        if (shown)
            if (auto it = shown->captions.value().find(toQString(list.id)); it != shown->captions.value().end())
                caption = toStdString(it->second);
        previews.push_back(localPreviewPost(list, caption, userId_.value_or(""), profile_ ? &*profile_ : nullptr));
    }
    return previews;
}

void OwnProfileScreen::setPostGameFilter(std::string game) {
    postGameFilter_ = std::move(game);
    rebuild();
}

// Sends the profile to the server. With detailOnly the request carries only the text fields and
// links, and no list is read or shared. Otherwise each public list needs a share id first, from
// the cache or a new upload. A call without a user, or while another publish runs, returns at
// once, so every way out after publishing_ is set has to clear it again.
Future<void> OwnProfileScreen::publish(bool detailOnly) {
    if (!userId_ || publishing_) co_return;
    const std::string username = normalizedProfileUsername(toStdString(username_->text()));
    if (username.empty()) {
        snack(QStringLiteral("Username is required"));
        co_return;
    }
    if (!isValidProfileUsername(username)) {
        snack(QStringLiteral("Username must be 3-30 characters: letters, numbers, _ . -"));
        co_return;
    }
    publishing_ = true;
    rebuild();
    // A copy, because a sign-out during the awaits below resets userId_, and the profile must be
    // read back for the account that published.
    const std::string userId = *userId_;
    try {
        auto ensuring = ensurePublicProfileApiService();
        co_await lifetime_.guard(ensuring);
        PublicProfileApiService* api = client();
        if (!api) throw std::runtime_error("The profile service is not available");
        // Only a first publish asks whether the name is free; for an existing profile the name may
        // well be the user's own. If the check itself fails, publishing goes on, and a conflict
        // reported by the server is caught at the end.
        if (!profile_) {
            try {
                auto checking = api->checkUsername(username);
                const CheckUsernameResponse answer = co_await lifetime_.guard(checking);
                if (!answer.available) {
                    usernameError_ = "Username already taken \u2014 try a different one";
                    publishing_ = false;
                    rebuild();
                    snack(QStringLiteral("@") + toQString(username) + QStringLiteral(" is already taken. Choose a different username."), 4);
                    co_return;
                }
            } catch (...) {
                rethrowIfOwnerGone();
                Log::debug("Username availability check failed: " + describeCurrentError());
            }
        }
        ListLibrary* saved = library();
        PublicListIds* shown = profileLists();
        std::set<QString> ids;
        std::map<QString, QString> captions;
        // Copied before the uploads begin, so lists added or removed in the meantime do not change
        // what this publish sends halfway through.
        if (shown) {
            for (const QString& id : shown->ids.value()) ids.insert(id);
            captions = shown->captions.value();
        }
        if (hooks_.refreshToken) {
            auto refreshing = hooks_.refreshToken();
            co_await lifetime_.guard(refreshing);
        }
        PublishProfileRequest request;
        request.username = username;
        request.displayName = toStdString(displayName_->text().trimmed());
        request.bio = toStdString(bio_->toPlainText().trimmed());
        if (!links_.empty()) request.links = links_;
        if (detailOnly) {
            auto sending = api->publishProfile(request);
            co_await lifetime_.guard(sending);
            auto finishing = takePublishedProfile(userId, false);
            co_await lifetime_.guard(finishing);
            co_return;
        }
        // The cache is read once per screen. The flag is set after a failed read as well: the
        // lists then count as not shared yet and are uploaded, rather than the read being tried on
        // each publish.
        if (!shareCacheLoaded_) {
            try {
                if (hooks_.loadShareCache) {
                    auto reading = hooks_.loadShareCache();
                    shareCache_ = co_await lifetime_.guard(reading);
                }
            } catch (...) {
                rethrowIfOwnerGone();
                Log::debug("Could not load share cache: " + describeCurrentError());
            }
            shareCacheLoaded_ = true;
        }
        std::vector<nlohmann::ordered_json> entries;
        int skipped = 0;
        // A copy of the list details: the loop waits between lists, and a save in the meantime
        // could replace the store's vector while it is being walked.
        const std::vector<ArmyListMetadata> lists = saved ? saved->store().armyListMetadata().value() : std::vector<ArmyListMetadata>{};
        // Handles each public list on its own, so one failure costs only that list. Say A is
        // unchanged since its last share, B was edited and C cannot be uploaded: A reuses its
        // cached id, B is uploaded under a new one, C raises skipped to 1, and two entries are
        // sent.
        for (const ArmyListMetadata& list : lists) {
            if (!ids.count(toQString(list.id))) continue;
            std::optional<std::string> caption;
            if (auto it = captions.find(toQString(list.id)); it != captions.end()) caption = toStdString(it->second);
            nlohmann::ordered_json entry = publishListEntry(list, caption);
            try {
                auto reading = saved->store().getRosterXml(list.id);
                const std::string xml = co_await lifetime_.guard(reading);
                const std::string hash = toStdString(md5Hex(xml));
                // Reuse needs the same content hash and a share id that is not empty. Any edit to
                // the roster changes the hash and leads to a new upload, whose id replaces the
                // cached one.
                if (auto cached = shareCache_.find(list.id);
                    cached != shareCache_.end() && cached->second.contentHash == hash && !cached->second.shareId.empty()) {
                    entry["shareId"] = cached->second.shareId;
                    entries.push_back(std::move(entry));
                    continue;
                }
                if (!hooks_.createShare) throw std::runtime_error("Sharing is not available");
                auto creating = hooks_.createShare(xml);
                const std::string link = co_await lifetime_.guard(creating);
                const std::string shareId = shareIdFromUrl(link);
                if (shareId.empty()) {
                    ++skipped;
                    continue;
                }
                entry["shareId"] = shareId;
                entries.push_back(std::move(entry));
                // Only the copy in memory changes here; it is written to storage after a
                // successful publish. If sending fails, a retry from this screen still finds the
                // ids and does not upload the same lists again.
                shareCache_[list.id] = SecureStorageService::ShareCacheEntry{shareId, hash};
            } catch (...) {
                rethrowIfOwnerGone();
                Log::debug("Could not create R2 share for " + list.id + ": " + describeCurrentError());
                ++skipped;
            }
        }
        // Stops when lists were chosen but none could be shared, as the request would otherwise
        // present the profile as having no lists. With no ids chosen it does go on: that is how
        // removing the last post reaches the server.
        if (entries.empty() && !ids.empty()) {
            publishing_ = false;
            rebuild();
            snack(QStringLiteral("Could not create shares. Check your connection."));
            co_return;
        }
        if (skipped > 0) snack(QString::number(skipped) + QStringLiteral(" list(s) skipped \u2014 could not create share."));
        request.lists = entries;
        Log::info("Profile publish: " + std::to_string(entries.size()) + " lists, username=" + username);
        auto sending = api->publishProfile(request);
        co_await lifetime_.guard(sending);
        Log::info("Profile publish success");
        // The profile is already published at this point, so a failure to store the cache is only
        // logged. It has its own try block to keep it out of the outer handler, which would report
        // a failed update.
        try {
            if (hooks_.saveShareCache) {
                auto saving = hooks_.saveShareCache(shareCache_);
                co_await lifetime_.guard(saving);
            }
        } catch (...) {
            rethrowIfOwnerGone();
            Log::debug("Could not save share cache: " + describeCurrentError());
        }
        auto finishing = takePublishedProfile(userId, true);
        co_await lifetime_.guard(finishing);
        co_return;
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error("Publish error: " + describeCurrentError());
        publishing_ = false;
        // Only a first publish treats the error as a taken name and marks the username field. With
        // an existing profile the general message is shown.
        if (looksLikeUsernameConflict(describeCurrentError()) && !profile_) {
            usernameError_ = "Username already taken \u2014 try a different one";
            snack(QStringLiteral("That username is already taken. Choose a different one."), 4);
        } else {
            snack(QStringLiteral("Failed to update. Try again later."));
        }
        rebuild();
        if (userId_)
            if (PublicProfileApiService* api = client()) api->refreshOwnPosts(*userId_).detach();
    }
}

// Reads the profile back after a publish, since totals and publish time are set by the server, and
// then closes the publishing state. The edit fields stay untouched: they hold what was just sent.
// If the read fails, the exception goes to publish(), whose handler clears publishing_.
Future<void> OwnProfileScreen::takePublishedProfile(std::string userId, bool refreshPosts) {
    PublicProfileApiService* api = client();
    if (!api) throw std::runtime_error("The profile service is not available");
    auto fetching = api->getMetadataByUserId(userId);
    const ProfileMetadata fresh = co_await lifetime_.guard(fetching);
    profile_ = fresh;
    lastPublished_ = fresh.lastPublished;
    changed_ = false;
    publishing_ = false;
    if (refreshPosts) api->refreshOwnPosts(userId).detach();
    rebuild();
    snack(QStringLiteral("Updated"), 1);
}

// Asks, takes the list out of the public ids and publishes the rest. The ids must change first,
// because publish() builds its request from them. The list is taken by value since the dialog may
// stay open long after the card that started this has been rebuilt.
Future<void> OwnProfileScreen::confirmRemovePost(ArmyListMetadata list) {
    auto asking = MessageDialog::ask(QStringLiteral("Remove post?"),
                                     QStringLiteral("Remove \"") + toQString(list.displayName()) + QStringLiteral("\" from your public profile?"),
                                     {QStringLiteral("Cancel"), QStringLiteral("Remove")});
    const QString answer = co_await lifetime_.guard(asking);
    if (answer != QStringLiteral("Remove")) co_return;
    Log::info("Remove post: \"" + list.name + "\" id=" + list.id);
    // toggle would add an id that is absent, so it is called only for one that is present. A post
    // known only from the server may have no id here, and the publish that follows then leaves it
    // out anyway.
    if (PublicListIds* shown = profileLists(); shown && shown->ids.value().contains(toQString(list.id))) shown->toggle(toQString(list.id));
    if (PublicProfileApiService* api = client()) api->clearOwnPosts();
    auto publishing = publish(false);
    co_await lifetime_.guard(publishing);
}

// True only when the list's game system is installed under exactly the name the list carries and
// no homebrew pack is missing. In the other cases the user has been told why, except for an
// unexpected error, which is only logged. Without an installed-systems hook the set is empty, so
// the answer is false.
Future<bool> OwnProfileScreen::checkGameSystemForList(ArmyListMetadata list) {
    try {
        QStringList installed;
        if (hooks_.installedGameSystems) {
            auto listing = hooks_.installedGameSystems();
            installed = co_await lifetime_.guard(listing);
        }
        if (installed.contains(toQString(list.gameSystemName))) {
            if (hooks_.isHomebrewPackMissing && hooks_.isHomebrewPackMissing(list.gameSystemName, list.catalogue)) {
                AppSnackbar::error(QStringLiteral("Homebrew pack missing"),
                                   QStringLiteral("This list uses a homebrew pack that is not installed on this device. Import the pack file "
                                                  "under Settings > Homebrew Data, then open the list again."));
                co_return false;
            }
            co_return true;
        }
        auto telling = MessageDialog::ask(QStringLiteral("Game system required"),
                                          QStringLiteral("The game system \"") + toQString(list.gameSystemName) +
                                              QStringLiteral("\" is required to open this list. Download it from the Build tab."),
                                          {QStringLiteral("OK")});
        co_await lifetime_.guard(telling);
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error("Error checking game system for list: " + describeCurrentError());
    }
    co_return false;
}

// Checks the game system first and opens the roster view only if that passes. A failure to read
// the list ends in a message, not in a navigation to an empty view.
Future<void> OwnProfileScreen::openList(ArmyListMetadata list) {
    auto checking = checkGameSystemForList(list);
    const bool ok = co_await lifetime_.guard(checking);
    if (!ok) co_return;
    try {
        ListLibrary* saved = library();
        if (!saved) throw std::runtime_error("The list library is not available");
        // As its open document holds it when one does (no file is read), else read once.
        EditPipeline* pipeline = ServiceRegistry::shared().find<EditPipeline>();
        std::shared_ptr<ArmyList> full;
        if (pipeline) {
            auto opening = pipeline->documents().open(list.id);
            const std::shared_ptr<ListDocument> document = co_await lifetime_.guard(opening);
            full = document->list();
        } else {
            auto loading = saved->store().loadFullArmyList(list.id);
            full = co_await lifetime_.guard(loading);
        }
        NavigationService::toNamed(QStringLiteral("/view-roster"), armyListArgument(full));
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error("Failed to open list " + list.id + ": " + describeCurrentError());
        AppSnackbar::show(QStringLiteral("Error"), QStringLiteral("Could not open list: ") + toQString(describeCurrentError()), std::chrono::seconds(3));
    }
}

// Offers the library's lists for the public profile. Tapping a list that is already public removes
// it after a question; tapping another one adds it. Both paths end in a full publish. Without a
// library there is nothing to choose from and no sheet opens.
void OwnProfileScreen::showAddToPublicProfilePopup() {
    ListLibrary* saved = library();
    if (!saved) return;
    ListSelectionOptions options;
    options.title = QStringLiteral("Add to public profile");
    options.subtitle = QStringLiteral("Choose lists to show on your public profile.");
    options.where = [](const ArmyListMetadata& list) {
        // The empty test must come first, as front() on an empty string is undefined. A name such
        // as "_draft" is left out, as are lists whose game does not allow sharing.
        return !list.name.empty() && list.name.front() != '_' && GameProfiles::forSystemId(list.gameSystemId).canShare;
    };
    options.trailingBuilder = [](const ArmyListMetadata& list) -> QWidget* {
        PublicListIds* shown = ServiceRegistry::shared().find<PublicListIds>();
        const bool isPublic = shown && shown->ids.value().contains(toQString(list.id));
        auto* mark = new QLabel();
        mark->setObjectName(isPublic ? QStringLiteral("publicListMark") : QStringLiteral("addListMark"));
        const QString icon = isPublic ? QStringLiteral("check-circle") : QStringLiteral("plus-circle-outline");
        if (AppIcons::has(icon)) mark->setPixmap(AppIcons::pixmap(icon, isPublic ? AppColors::accentColor() : AppColors::mutedText(), 24));
        return mark;
    };
    const QPointer<OwnProfileScreen> self(this);
    options.onItemTap = [self](BottomSheet* sheet, ArmyListMetadata list) -> Future<void> {
        if (!self) co_return;
        PublicListIds* c = self->profileLists();
        if (!c) co_return;
        // The sheet can be closed by the user while the question or the publish is pending, so it
        // is held weakly and tested before it is dismissed.
        const QPointer<BottomSheet> chooser(sheet);
        if (c->ids.value().contains(toQString(list.id))) {
            auto asking = MessageDialog::ask(QStringLiteral("Remove post?"),
                                             QStringLiteral("Remove \"") + toQString(list.displayName()) +
                                                 QStringLiteral("\" from your public profile?"),
                                             {QStringLiteral("Cancel"), QStringLiteral("Remove")});
            const QString answer = co_await asking;
            // The screen is tested again after the answer, because it may have been destroyed
            // while the dialog was open.
            if (answer != QStringLiteral("Remove") || !self) co_return;
            c->toggle(toQString(list.id));
            auto publishing = self->publish(false);
            co_await publishing;
            if (chooser) chooser->dismiss();
            co_return;
        }
        if (chooser) chooser->dismiss();
        // A new post: the caption sheet belongs to another part of the program; until it is
        // there the list is posted with the caption it already has.
        const QString caption = c->captions.value().count(toQString(list.id)) ? c->captions.value().at(toQString(list.id)) : QString();
        auto adding = c->addWithCaption(toQString(list.id), caption);
        co_await adding;
        if (self) self->publish(false).detach();
    };
    showListSelectionSheet(std::move(options)).detach();
}

// The bell is shown only for a signed-in user. The badge text comes from unreadBadgeText, and an
// empty one also removes the style, so the bell returns to its normal look. The text is mirrored
// in a "badge" property.
void OwnProfileScreen::refreshBadge() {
    const bool shown = userId_ && !signedOut_;
    bell_->setVisible(shown);
    const QString badge = toQString(unreadBadgeText(unreadCount_));
    bell_->setText(badge);
    bell_->setProperty("badge", badge);
    bell_->setStyleSheet(badge.isEmpty() ? QString()
                                         : QStringLiteral("QToolButton { color: white; font-weight: 600; } QToolButton::menu-indicator { image: none; }"));
}

void OwnProfileScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // The exchange clears the flag as it reads it, so a page that was left stale is redrawn once
    // and later shows cost nothing.
    if (std::exchange(staleWhileCovered_, false)) rebuild();
}

// For changes that arrive mostly while another tab is in front. A covered page only notes that it
// is stale, and showEvent makes up for it. When the whole window is hidden, or the screen is
// itself the window, the redraw is queued as usual.
void OwnProfileScreen::rebuildWhenShown() {
    // Covered by another screen of a shown window: it catches up when shown again.
    if (!isVisible() && window() != this && window()->isVisible()) {
        staleWhileCovered_ = true;
        return;
    }
    rebuild();
}

void OwnProfileScreen::rebuild(bool force) {
    // Merged before the early return: a forced request that arrives after a plain one has been
    // queued must still make that one redraw forced, or a palette change could be lost.
    forceQueued_ = forceQueued_ || force;
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    // Changes arrive in bursts (a load sets several values); one redraw per turn is enough.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the body is built, so a change made while building queues another turn
        // instead of being swallowed.
        rebuildQueued_ = false;
        // The feed button appears only when this screen is the navigator's bottom page. Without a
        // navigator its visibility stays as it was.
        if (const Navigator* nav = Navigator::of(this)) explore_->setVisible(nav->pageAt(0) == this);
        refreshBadge();
        replaceProfileBody(content_, buildBody(), shownPrint_, std::exchange(forceQueued_, false));
    });
}

QWidget* OwnProfileScreen::buildBody() {
    // Any of these states replaces the whole page. buildStateBody depends on this test: its last
    // branch dereferences error_ and is reached only when the other three are false.
    if (loading_ || signedOut_ || offline_ || error_) return buildStateBody();
    return profileColumns(buildProfileHeader(), buildPostsSection(), QStringLiteral("ownProfileBody"));
}

// Draws one state, with loading first, then signed out, offline and error. A reload from Retry
// therefore shows the busy bar at once. The two helper lambdas capture the local box and column by
// reference and must not be kept beyond this call.
QWidget* OwnProfileScreen::buildStateBody() {
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    column->addStretch(1);
    auto button = [&](const QString& text, const char* name, bool raised, std::function<void()> action) {
        auto* b = new QPushButton(text, box);
        b->setObjectName(QString::fromLatin1(name));
        b->setFlat(!raised);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, std::move(action));
        column->addWidget(b, 0, Qt::AlignHCenter);
    };
    auto heading = [&](const QString& icon, const QString& title, const QString& line) {
        auto* picture = new QLabel(box);
        if (AppIcons::has(icon)) picture->setPixmap(AppIcons::pixmap(icon, AppColors::mutedText(), 48, devicePixelRatioF()));
        column->addWidget(picture, 0, Qt::AlignHCenter);
        auto* t = socialLabel(title, 18, AppColors::primaryText(), box, QFont::DemiBold);
        t->setAlignment(Qt::AlignCenter);
        t->setObjectName(QStringLiteral("ownProfileStateTitle"));
        column->addWidget(t);
        auto* l = socialLabel(line, 14, AppColors::secondaryText(), box);
        l->setAlignment(Qt::AlignCenter);
        column->addWidget(l);
        column->addSpacing(8);
    };
    if (loading_) {
        box->setObjectName(QStringLiteral("ownProfileLoading"));
        auto* spinner = socialBusyBar(box);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
    } else if (signedOut_) {
        box->setObjectName(QStringLiteral("ownProfileSignedOut"));
        heading(QStringLiteral("account-outline"), QStringLiteral("You're not signed in"),
                QStringLiteral("Sign in to manage and publish your public profile."));
        button(QStringLiteral("Sign In"), "ownProfileSignIn", true, [this] {
            const QPointer<OwnProfileScreen> self(this);
            try {
                if (auto opened = NavigationService::toNamed(QStringLiteral("/settings")))
                    opened->onFinished([self] {
                        // Reloads once the settings route has finished, whether or not the user
                        // signed in; loadProfile finds that out. The screen may be gone by then,
                        // hence the QPointer.
                        if (self) self->loadProfile().detach();
                    });
            } catch (const std::exception&) {
                // Logged by the navigation.
            }
        });
        button(QStringLiteral("Browse Community Feed"), "ownProfileBrowseFeed", false, [this] { openCommunityFeed(); });
    } else if (offline_) {
        box->setObjectName(QStringLiteral("ownProfileOffline"));
        heading(QStringLiteral("wifi-off"), QStringLiteral("You're offline"), QStringLiteral("Connect to the internet to manage and publish your profile."));
        button(QStringLiteral("Retry"), "ownProfileRetry", true, [this] { loadProfile().detach(); });
    } else {
        box->setObjectName(QStringLiteral("ownProfileError"));
        auto* text = socialLabel(toQString(*error_), 14, AppColors::errorText(), box);
        text->setObjectName(QStringLiteral("ownProfileErrorText"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        button(QStringLiteral("Retry"), "ownProfileRetry", true, [this] { loadProfile().detach(); });
    }
    column->addStretch(1);
    return box;
}

// Reads name, handle and bio from the edit fields and not from profile_, so unpublished edits are
// visible. Blank name and handle get placeholder words, while initialsOf receives the real,
// possibly empty, name. The follower counts come from profile_ and are 0 until one is loaded.
QWidget* OwnProfileScreen::buildProfileHeader() {
    const QString displayName = displayName_->text().trimmed();
    const QString username = username_->text().trimmed();
    ProfileHeaderContent content;
    content.prefix = QStringLiteral("ownProfile");
    content.bioObjectName = QStringLiteral("ownProfileBioText");
    content.initialsOf = toStdString(displayName);
    content.name = displayName.isEmpty() ? QStringLiteral("Display name") : displayName;
    content.nameSize = 24;
    content.handle = username.isEmpty() ? QStringLiteral("username") : username;
    content.bio = bio_->toPlainText().trimmed();
    content.links = links_;
    content.shadow = true;
    content.pixelRatio = devicePixelRatioF();
    const ProfileHeaderCard built = buildProfileHeaderCard(content);
    QFrame* header = built.card;
    QVBoxLayout* column = built.column;

    auto* counts = new QHBoxLayout();
    counts->setSpacing(12);
    auto half = [&](int count, const QString& word, const QString& kind, const char* objectName) {
        auto* b = new QPushButton(QString::number(count) + QStringLiteral("  ") + word, header);
        b->setObjectName(QString::fromLatin1(objectName));
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setEnabled(userId_.has_value());
        TextStyle::apply(b, 14, QFont::DemiBold);
        // The count is captured as drawn; a new total from the poll redraws the header and with it
        // this handler. The user id is read at the click, since it may have been reset by a
        // sign-out.
        connect(b, &QPushButton::clicked, this, [this, count, kind] {
            if (userId_) showFollowListSheet(count, kind, toQString(*userId_));
        });
        counts->addWidget(b);
    };
    counts->addStretch(1);
    half(profile_ ? profile_->totalFollowers : 0, QStringLiteral("Followers"), QStringLiteral("followers"), "ownProfileFollowers");
    auto* divider = new QFrame(header);
    divider->setFixedSize(1, 20);
    AppTheme::styleWith(divider, [] { return QStringLiteral("background: %1;").arg(AppTheme::css(AppColors::cardBorder())); });
    counts->addWidget(divider);
    half(profile_ ? profile_->totalFollowing : 0, QStringLiteral("Following"), QStringLiteral("following"), "ownProfileFollowing");
    counts->addStretch(1);
    column->addLayout(counts);

    auto* buttons = new QHBoxLayout();
    auto outlined = [&](const QString& text, const QString& icon, const char* objectName, std::function<void()> action) {
        auto* b = new QPushButton(text, header);
        b->setObjectName(QString::fromLatin1(objectName));
        b->setCursor(Qt::PointingHandCursor);
        AppIcons::follow(b, icon, [] { return AppColors::primaryText(); }, [b](const QIcon& drawn) { b->setIcon(drawn); });
        AppTheme::styleWith(b, [] {
            return QStringLiteral("QPushButton { background: transparent; border: 1px solid %1; border-radius: 10px; padding: 8px 14px; color: %2; }")
                .arg(AppTheme::css(AppColors::cardBorder()), AppTheme::css(AppColors::primaryText()));
        });
        connect(b, &QPushButton::clicked, this, std::move(action));
        buttons->addWidget(b, 1);
    };
    outlined(QStringLiteral("Edit"), QStringLiteral("pencil"), "ownProfileEdit", [this] { showEditProfileSheet(); });
    outlined(QStringLiteral("Share"), QStringLiteral("share-variant"), "ownProfileShare", [this] { showShareProfileDialog().detach(); });
    column->addLayout(buttons);
    if (publishing_) {
        auto* busy = new QProgressBar(header);
        busy->setObjectName(QStringLiteral("ownProfilePublishing"));
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedHeight(4);
        column->addWidget(busy);
    }
    return header;
}

// Makes the card for one post. The list is null when no local list belongs to the post: the card
// then cannot be opened, but editing and removing still work on details derived from the post
// itself.
QWidget* OwnProfileScreen::buildPostRow(const PostFeedItem& post, const ArmyListMetadata* list) {
    PostCardOptions options;
    options.currentUserId = userId_;
    options.matchRecord = postMatchRecord(post, matchSummary_);
    // A copy, because the pointer may lead into a vector local to buildPostsSection, while the
    // handlers below run long after that has returned.
    const ArmyListMetadata target = list ? *list : syntheticListMetadata(post);
    QPointer<OwnProfileScreen> self(this);
    if (list)
        options.onListTap = [self, target] {
            if (self) self->openList(target).detach();
        };
    options.onEdit = [self, target, post] {
        if (!self) return;
        PublicListIds* shown = self->profileLists();
        if (!shown) return;
        showComposePostSheet(
            target, ComposePostStore::of(*shown),
            [self] {
                if (self) self->publish().detach();
            },
            post,
            [self] {
                if (self) self->rebuild();
            });
    };
    options.onRemove = [self, target] {
        if (self) self->confirmRemovePost(target).detach();
    };
    auto* card = new ProfilePostCard(post, std::move(options));
    // Its list box and edit sheet open the list as it was when the card was made.
    card->setProperty(kShownPrintData, card->property(kShownPrintData).toString() + QLatin1Char(' ') + toQString(target.toJson().dump()));
    return card;
}

QWidget* OwnProfileScreen::buildPostsSection() {
    QFrame* section = socialCard(QStringLiteral("ownProfilePosts"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(10);
    auto* top = new QHBoxLayout();
    top->addWidget(socialLabel(QStringLiteral("Posts"), 18, AppColors::primaryText(), section, QFont::Bold), 1);
    auto* add = new QToolButton(section);
    add->setObjectName(QStringLiteral("ownProfileAddList"));
    add->setToolTip(QStringLiteral("Add public list"));
    AppIcons::attach(add, QStringLiteral("plus"), [] { return AppColors::primaryText(); }, QStringLiteral("+"));
    connect(add, &QToolButton::clicked, this, [this] { showAddToPublicProfilePopup(); });
    top->addWidget(add);
    column->addLayout(top);
    column->addWidget(socialLabel(QStringLiteral("Share lists with a message. They appear here and on your public profile."), 13,
                            AppTheme::secondaryTextOn(AppColors::cardBackground()), section));
    const std::vector<ArmyListMetadata> lists = publicLists();
    const std::vector<PostFeedItem> posts = shownPosts();
    PublicProfileApiService* api = client();
    // The debug test keeps the string from being built when nobody reads it. Posts without points
    // appear as 0, so two posts could log as "2 [2000,0]".
    if (api && api->ownPostsLoaded.value() && Log::debugEnabled()) {
        std::string points;
        for (const PostFeedItem& p : posts) points += (points.empty() ? "" : ",") + std::to_string(p.points.value_or(0));
        Log::debug("Own posts: " + std::to_string(posts.size()) + " [" + points + "]");
    }
    // The empty hint needs both to be empty: posts may exist on the server without a local list,
    // and public lists may exist whose posts are not there yet.
    if (!lists.empty() || !posts.empty()) {
        // The filter row receives the unfiltered posts, so choosing one game does not remove the
        // others from the choice. Only the cards below are narrowed.
        auto* filter = new PostGameFilterRow(posts, postGameFilter_, [this](const std::string& game) { setPostGameFilter(game); }, section);
        column->addWidget(filter);
        for (const PostFeedItem& post : PostGames::shown(posts, postGameFilter_)) column->addWidget(buildPostRow(post, findPostList(post, lists)));
    } else {
        auto* empty = new QPushButton(section);
        empty->setObjectName(QStringLiteral("ownProfileEmptyPosts"));
        empty->setFlat(true);
        empty->setCursor(Qt::PointingHandCursor);
        auto* inner = new QVBoxLayout(empty);
        inner->setContentsMargins(16, 24, 16, 24);
        auto* icon = new QLabel(empty);
        if (AppIcons::has(QStringLiteral("text-box-outline")))
            icon->setPixmap(AppIcons::pixmap(QStringLiteral("text-box-outline"), AppColors::mutedText(), 48, devicePixelRatioF()));
        inner->addWidget(icon, 0, Qt::AlignHCenter);
        auto* title = socialLabel(QStringLiteral("No posts yet"), 16, AppColors::primaryText(), empty, QFont::DemiBold);
        title->setAlignment(Qt::AlignCenter);
        inner->addWidget(title);
        auto* hint = socialLabel(QStringLiteral("Tap here or use \"Add public list\" to post your first list"), 13,
                           AppTheme::mutedTextOn(AppColors::cardBackground()), empty);
        hint->setAlignment(Qt::AlignCenter);
        inner->addWidget(hint);
        // The labels cover most of the button; letting the mouse through makes the whole area
        // press and hover as one.
        for (QLabel* l : empty->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A QPushButton sizes itself by its own text and icon, not by a layout placed inside it.
        // With neither set, it would be too low for the labels without this.
        empty->setMinimumHeight(inner->sizeHint().height());
        connect(empty, &QPushButton::clicked, this, [this] { showAddToPublicProfilePopup(); });
        column->addWidget(empty);
    }
    return section;
}

// Makes the screen reachable by its route. Each visit builds a new one, so state such as the post
// filter and the loaded share cache lasts only as long as that screen.
void registerOwnProfileScreens() {
    RouteTables::setScreen(QStringLiteral("/own-profile"), [](const QString&, const QVariant&) -> QWidget* { return new OwnProfileScreen; });
}

}  // namespace tallyhorn
