/*
 * Keeps public posts in step with army lists edited locally. When sync becomes ready, the service
 * listens to the sync service's "lists changed" cell; each change to true starts
 * checkAndRepublishModifiedPosts. That narrows the modified lists to the posted ones, checks the
 * session and user, and passes each list to republishOne, which creates a new share and points the
 * post at it unless the cached content hash shows nothing changed. All outside services are
 * reached through Hooks, which fromRegistry fills from the service registry.
 */
#include "app/social/post_auto_republish_service.h"

#include "app/account/auth_session_state.h"
#include "app/account/firebase_rest_service.h"
#include "app/account/network_error_utils.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/list_store.h"
#include "app/lists/list_sync.h"
#include "app/account/secure_storage_service.h"
#include "app/base/rx_value_cell.h"
#include "app/base/service_registry.h"
#include "app/social/public_list_ids.h"
#include "app/social/public_profile_api_service.h"
#include "app/sync/list_sync_service.h"
#include "app/sync/sync_lifecycle.h"
#include "app/util/error_text.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/util/log.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

constexpr const char* kTag = "PostAutoRepublish: ";

// The timer's copy of the promise settles the returned future, so the calling thread needs a
// running event loop.
Future<void> pause(std::chrono::milliseconds delay) {
    Promise<void> done;
    QTimer::singleShot(delay, [done]() mutable { done.setValue(); });
    return done.future();
}

// Gives null both without a lifecycle and when its sync service is of another type; dynamic_cast
// accepts a null pointer.
ListSyncService* listSyncOf(SyncLifecycle* lifecycle) {
    return lifecycle ? dynamic_cast<ListSyncService*>(lifecycle->syncService()) : nullptr;
}

}  // namespace

PostAutoRepublishService::Hooks PostAutoRepublishService::Hooks::fromRegistry(
    std::function<SharedArmyList(const ArmyList&, const std::string&)> buildShare) {
    auto& registry = ServiceRegistry::shared();
    Hooks hooks;
    hooks.buildShare = std::move(buildShare);
    // The list store, the sync lifecycle and, further down, the public list ids are looked up
    // once, here. They must be registered before this call and outlive the hooks. The services for
    // identity, session, storage and profiles are looked up again at each use.
    ListLifecycle* lists = registry.find<ListLifecycle>();
    SyncLifecycle* lifecycle = registry.find<SyncLifecycle>();
    if (lifecycle) hooks.syncReady = &lifecycle->isSyncInitialized;
    // Asks for the sync service at each call, because it may not exist yet when the hooks are
    // built.
    hooks.listsChanged = [lifecycle]() -> RxValueCell<bool>* {
        ListSyncService* sync = listSyncOf(lifecycle);
        return sync ? &sync->listsChanged() : nullptr;
    };
    hooks.modifiedListIds = [lifecycle] {
        ListSyncService* sync = listSyncOf(lifecycle);
        return sync ? sync->getModifiedListIds() : std::set<std::string>();
    };
    hooks.postedListIds = [publicLists = registry.find<PublicListIds>()]() -> Future<std::vector<std::string>> {
        if (!publicLists) co_return std::vector<std::string>{};
        auto loading = publicLists->ensureLoaded();
        co_await loading;
        std::vector<std::string> ids;
        for (const QString& id : publicLists->ids.value()) ids.push_back(id.toStdString());
        co_return ids;
    };
    // Not a coroutine: a missing store throws from the call itself and not through the future. The
    // same holds for createShare, readCache, writeCache and resharePost, so calls to them belong
    // inside the caller's try block.
    hooks.rosterXml = [lists](std::string listId) -> Future<std::string> {
        if (!lists) throw std::runtime_error("The list store is not available");
        return lists->listStore().getRosterXml(std::move(listId));
    };
    hooks.sessionExpired = [] {
        AuthSessionState* session = ServiceRegistry::shared().find<AuthSessionState>();
        return session && session->isExpired().value();
    };
    hooks.idToken = []() -> Future<std::optional<std::string>> {
        FirebaseRestService* identity = ServiceRegistry::shared().find<FirebaseRestService>();
        // Without an identity service this reports no token, which ends the run with a warning
        // instead of an exception.
        if (!identity) return Future<std::optional<std::string>>::ready(std::nullopt);
        return identity->getIdToken();
    };
    hooks.refreshToken = []() -> Future<void> {
        FirebaseRestService* identity = ServiceRegistry::shared().find<FirebaseRestService>();
        if (!identity) return Future<void>::ready();
        return identity->forceRefreshToRealUser();
    };
    hooks.currentUser = []() -> Future<std::optional<nlohmann::ordered_json>> {
        FirebaseRestService* identity = ServiceRegistry::shared().find<FirebaseRestService>();
        if (!identity) co_return std::nullopt;
        auto reading = identity->getCurrentUser();
        std::optional<FirebaseRestService::User> user = co_await reading;
        co_return user;
    };
    hooks.createShare = [](SharedArmyList list) -> Future<std::string> {
        FirebaseRestService* identity = ServiceRegistry::shared().find<FirebaseRestService>();
        if (!identity) throw std::runtime_error("Not authenticated \u2014 cannot create profile share");
        return identity->createProfileShare(std::move(list));
    };
    hooks.readCache = []() -> Future<ShareCache> {
        SecureStorageService* storage = ServiceRegistry::shared().find<SecureStorageService>();
        if (!storage) throw std::runtime_error("Secure storage is not available");
        return storage->getProfileShareCache();
    };
    hooks.writeCache = [](ShareCache cache) -> Future<void> {
        SecureStorageService* storage = ServiceRegistry::shared().find<SecureStorageService>();
        if (!storage) throw std::runtime_error("Secure storage is not available");
        return storage->setProfileShareCache(std::move(cache));
    };
    hooks.resharePost = [](std::string userId, std::string listId, std::string shareId) -> Future<void> {
        PublicProfileApiService* api = ServiceRegistry::shared().find<PublicProfileApiService>();
        if (!api) throw std::runtime_error("The profile service is not available");
        return api->resharePost(std::move(userId), std::move(listId), std::move(shareId));
    };
    hooks.refreshOwnPosts = [](std::string userId) {
        // Detached, so the run does not wait for the refresh and its result does not affect the
        // outcome.
        if (PublicProfileApiService* api = ServiceRegistry::shared().find<PublicProfileApiService>()) api->refreshOwnPosts(std::move(userId)).detach();
    };
    hooks.wait = [](std::chrono::milliseconds delay) { return pause(delay); };
    return hooks;
}

PostAutoRepublishService::PostAutoRepublishService(Hooks hooks) : hooks_(std::move(hooks)) {}

PostAutoRepublishService::~PostAutoRepublishService() {
    QObject::disconnect(syncWorker_);
}

// Serves only to detect changed content: the 16-byte digest, as 32 hex characters, is compared
// with the one stored in the share cache.
std::string PostAutoRepublishService::contentHash(const std::string& xml) {
    return QCryptographicHash::hash(QByteArray::fromStdString(xml), QCryptographicHash::Md5).toHex().toStdString();
}

// Takes the last path segment, leaving out any query: the path /s/abc gives "abc" and /s/ gives an
// empty string. No path at all gives none, and republishOne treats these two cases differently.
std::optional<std::string> PostAutoRepublishService::shareIdOf(const std::string& url) {
    const QString path = QUrl(QString::fromStdString(url)).path();
    if (path.isEmpty()) return std::nullopt;
    return path.split(QLatin1Char('/')).last().toStdString();
}

void PostAutoRepublishService::onInit() {
    if (!hooks_.syncReady) return;
    // Only changes are heard, so this has to run before the ready flag turns true for that change
    // to start the listening.
    QObject::connect(hooks_.syncReady, &RxValueCellBase::changed, hooks_.syncReady, [this] { onSyncReadyChanged(); });
}

void PostAutoRepublishService::onSyncReadyChanged() {
    if (hooks_.syncReady->value()) {
        if (isListening_) return;
        RxValueCell<bool>* changed = hooks_.listsChanged ? hooks_.listsChanged() : nullptr;
        // isListening_ is still false here, so the next change to ready tries again.
        if (!changed) return;
        isListening_ = true;
        // Only changes count: a flag that is already true starts nothing by itself.
        syncWorker_ = QObject::connect(changed, &RxValueCellBase::changed, changed, [this, changed] {
            if (changed->value()) checkAndRepublishModifiedPosts().detach();
        });
        return;
    }
    // Harmless when nothing was connected. Clearing the flag lets the next ready state connect to
    // the cell of whichever sync service exists then.
    QObject::disconnect(syncWorker_);
    syncWorker_ = {};
    isListening_ = false;
}

Future<void> PostAutoRepublishService::checkAndRepublishModifiedPosts() {
    // One run at a time: a call that arrives during a run returns without queuing another.
    if (isRunning_) co_return;
    isRunning_ = true;
    // The destructor clears the flag on each early co_return below as well as after an exception;
    // a flag left set would block all later runs.
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{isRunning_};
    try {
        // modifiedListIds, sessionExpired, refreshOwnPosts and wait may be left empty. The other
        // hooks used in a run are called unchecked, and an empty std::function throws.
        const std::set<std::string> changed = hooks_.modifiedListIds ? hooks_.modifiedListIds() : std::set<std::string>();
        if (changed.empty()) co_return;
        auto loadingPosted = hooks_.postedListIds();
        const std::vector<std::string> posted = co_await lifetime_.guard(loadingPosted);
        const std::set<std::string> postedSet(posted.begin(), posted.end());
        std::vector<std::string> kept;
        for (const std::string& id : changed)
            if (postedSet.count(id)) kept.push_back(id);
        // The local filtering comes before the session, token and user steps, so edits to lists
        // that were never posted cause no token refresh.
        if (kept.empty()) co_return;
        if (hooks_.sessionExpired && hooks_.sessionExpired()) {
            Log::info(std::string(kTag) + "session expired, skipping");
            co_return;
        }
        auto gettingToken = hooks_.idToken();
        const std::optional<std::string> token = co_await lifetime_.guard(gettingToken);
        if (!token || token->empty()) {
            Log::warning(std::string(kTag) + "not authenticated, skipping");
            co_return;
        }
        auto refreshing = hooks_.refreshToken();
        co_await lifetime_.guard(refreshing);
        // Read after the refresh, so that the id used for the posts belongs to the user the
        // refresh leaves signed in.
        auto readingUser = hooks_.currentUser();
        const std::optional<nlohmann::ordered_json> user = co_await lifetime_.guard(readingUser);
        if (!user || !user->is_object()) {
            Log::warning(std::string(kTag) + "no current user, skipping");
            co_return;
        }
        const auto localId = user->find("localId");
        // The order matters: get<std::string>() throws on a value that is not a string, so the
        // type is checked first.
        if (localId == user->end() || !localId->is_string() || localId->get<std::string>().empty()) co_return;
        const std::string userId = localId->get<std::string>();

        auto readingCache = hooks_.readCache();
        ShareCache cache = co_await lifetime_.guard(readingCache);
        int updated = 0, unchanged = 0;
        for (const std::string& listId : kept) {
            // republishOne keeps references to userId, listId and cache, which live in this
            // coroutine. Waiting for each list before starting the next keeps them valid and the
            // cache free of overlapping changes.
            auto republishing = republishOne(userId, listId, cache);
            const Outcome outcome = co_await lifetime_.guard(republishing);
            if (outcome == Outcome::updated) ++updated;
            if (outcome == Outcome::unchanged) ++unchanged;
        }
        // Unchanged and failed lists leave the cache as it was, so it is stored once, after the
        // loop, and only if something was updated.
        if (updated > 0) {
            auto writing = hooks_.writeCache(cache);
            co_await lifetime_.guard(writing);
            if (hooks_.refreshOwnPosts) hooks_.refreshOwnPosts(userId);
        }
        // Failures are what remains: 5 lists with 2 updated and 1 unchanged give 2 failed.
        const int failed = static_cast<int>(kept.size()) - updated - unchanged;
        Log::info(fmt::format("{}{} updated, {} unchanged, {} failed", kTag, updated, unchanged, failed));
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error(std::string(kTag) + "unexpected error: " + describeCurrentError());
    }
}

Future<PostAutoRepublishService::Outcome> PostAutoRepublishService::republishOne(const std::string& userId, const std::string& listId,
                                                                                 ShareCache& cache) {
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        // C++ forbids co_await inside a catch block, so the exception is carried out of it and the
        // pause happens below.
        std::exception_ptr failure;
        try {
            auto reading = hooks_.rosterXml(listId);
            const std::string xml = co_await lifetime_.guard(reading);
            const std::string digest = contentHash(xml);
            // The hash alone is not enough: an entry with an empty share id does not count as
            // published, and the list is shared again.
            if (const auto it = cache.find(listId); it != cache.end() && it->second.contentHash == digest && !it->second.shareId.empty())
                co_return Outcome::unchanged;
            const ArmyList list = ArmyListParser::parseArmyList(xml);
            auto sharing = hooks_.createShare(hooks_.buildShare(list, xml));
            const std::string url = co_await lifetime_.guard(sharing);
            const std::optional<std::string> segment = shareIdOf(url);
            // A missing path throws and so leads to another attempt while any remain, whereas an
            // empty last segment below gives up on the list at once.
            if (!segment) throw std::runtime_error("The share URL has no path: " + url);
            const std::string shareId = *segment;
            if (shareId.empty()) {
                Log::debug(std::string(kTag) + "empty shareId for " + listId);
                co_return Outcome::failed;
            }
            auto resharing = hooks_.resharePost(userId, listId, shareId);
            co_await lifetime_.guard(resharing);
            Log::info(std::string(kTag) + "reshared " + listId + " \u2192 shareId=" + shareId + " (the tournament platform's webhook fires on the server)");
            // Recorded only after the post points at the new share. If resharing fails, the old
            // entry stays, and the next attempt does not mistake the list for unchanged.
            cache[listId] = SecureStorageService::ShareCacheEntry{shareId, digest};
            co_return Outcome::updated;
        } catch (...) {
            // Stands first so that an exception it passes on leaves the coroutine and is not
            // handled as a failed attempt.
            rethrowIfOwnerGone();
            failure = std::current_exception();
        }
        // Only a network error on the first attempt waits before the loop goes on; after other
        // errors the next attempt, if one remains, follows at once.
        if (attempt == 1 && NetworkErrorUtils::isNetworkError(failure)) {
            Log::debug(fmt::format("{}transient error for {} (attempt {}), retrying \u2014 {}", kTag, listId, attempt, describeError(failure)));
            auto waiting = hooks_.wait ? hooks_.wait(kRetryPause) : pause(kRetryPause);
            co_await lifetime_.guard(waiting);
        } else {
            Log::debug(std::string(kTag) + "error for " + listId + ": " + describeError(failure));
        }
    }
    co_return Outcome::failed;
}

}  // namespace tallyhorn
