#pragma once

#include "app/account/secure_storage_service.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/account/shared_army_list.h"

#include <nlohmann/json_fwd.hpp>

#include <QtCore/QMetaObject>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallyhorn {

class ArmyList;
template <class T>
class RxValueCell;

// Keeps posted lists current: after list sync has changed lists that are posted on the user's
// public profile, it shares each changed list again and points its post at the new share. It
// runs in the background and only logs.
class PostAutoRepublishService {
public:
    using ShareCache = std::map<std::string, SecureStorageService::ShareCacheEntry>;

    // What the service uses of the rest of the program; `fromRegistry` fills what is left empty.
    struct Hooks {
        // Turns true when a list-sync service for a signed-in account exists, false when it goes.
        RxValueCell<bool>* syncReady = nullptr;
        // The sync service's "lists changed" flag and its changed ids since the last full pass.
        std::function<RxValueCell<bool>*()> listsChanged;
        std::function<std::set<std::string>()> modifiedListIds;
        // The ids of the lists posted on the profile (loaded once first).
        std::function<Future<std::vector<std::string>>()> postedListIds;
        std::function<Future<std::string>(std::string listId)> rosterXml;
        std::function<bool()> sessionExpired;
        std::function<Future<std::optional<std::string>>()> idToken;
        std::function<Future<void>()> refreshToken;
        std::function<Future<std::optional<nlohmann::ordered_json>>()> currentUser;
        // The share record of a list and its roster text (the export service's).
        std::function<SharedArmyList(const ArmyList& list, const std::string& xml)> buildShare;
        // Creates a share; gives its URL.
        std::function<Future<std::string>(SharedArmyList)> createShare;
        std::function<Future<ShareCache>()> readCache;
        std::function<Future<void>(ShareCache)> writeCache;
        std::function<Future<void>(std::string userId, std::string listId, std::string shareId)> resharePost;
        std::function<void(std::string userId)> refreshOwnPosts;
        // The pause before the second attempt after a connection failure.
        std::function<Future<void>(std::chrono::milliseconds)> wait;

        // The application controller, identity client, secure store and profile client of the
        // registry; `buildShare` must be given.
        static Hooks fromRegistry(std::function<SharedArmyList(const ArmyList&, const std::string&)> buildShare);
    };

    static constexpr std::chrono::milliseconds kRetryPause{2000};
    static constexpr int kAttempts = 2;

    explicit PostAutoRepublishService(Hooks hooks);
    ~PostAutoRepublishService();
    PostAutoRepublishService(const PostAutoRepublishService&) = delete;
    PostAutoRepublishService& operator=(const PostAutoRepublishService&) = delete;

    // Follows the sync-ready flag (run once, when registered).
    void onInit();

    bool isRunning() const { return isRunning_; }
    bool isListening() const { return isListening_; }

    // One check run; a run that starts while another runs returns at once.
    Future<void> checkAndRepublishModifiedPosts();

    // The lower-case hexadecimal MD5 of the text's UTF-8 bytes, as the share cache keeps it.
    static std::string contentHash(const std::string& xml);
    // The last path segment of a share URL (empty after a closing "/"); none without a path.
    static std::optional<std::string> shareIdOf(const std::string& url);

private:
    void onSyncReadyChanged();
    enum class Outcome { updated, unchanged, failed };
    Future<Outcome> republishOne(const std::string& userId, const std::string& listId, ShareCache& cache);

    Hooks hooks_;
    bool isRunning_ = false;
    bool isListening_ = false;
    QMetaObject::Connection syncWorker_;
    Lifetime lifetime_;
};

}  // namespace tallyhorn
