#pragma once

#include "app/account/secure_storage_backend.h"
#include "app/util/async_lock.h"
#include "app/util/future.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

class Clock;

// The signed-in user's tokens, the list-sync record and a few caches, each a text under a fixed
// key of the platform's credential store. Every operation runs behind one first-come lock and is
// tried up to three times, so a read-modify-write never interleaves with another operation and
// a passing failure of the store does not reach the caller. No log line holds a stored value.
class SecureStorageService {
public:
    struct ShareCacheEntry {
        std::string shareId;
        std::string contentHash;
        bool operator==(const ShareCacheEntry&) const = default;
    };
    using Json = nlohmann::json;

    // `clock` times the pauses between attempts (the system clock when null); without a backend
    // values live in memory.
    explicit SecureStorageService(std::shared_ptr<SecureStorageBackend> backend = nullptr, Clock* clock = nullptr);

    // Self-tests the store. When it does not work, values live in memory for this run
    // (`isPersistent` false): never in a file in the clear.
    Future<void> init();
    bool isPersistent() const { return backend_->isPersistent(); }
    // True when init found the system's store unusable and values now live in memory (the user
    // interface says so once).
    bool fellBackToMemory() const { return fellBack_; }

    Future<std::optional<std::string>> getAuthToken();
    Future<void> saveAuthToken(std::string token);
    Future<std::optional<std::string>> getRefreshToken();
    Future<void> saveRefreshToken(std::string token);
    Future<std::optional<std::string>> getUserEmail();
    Future<std::optional<std::string>> getUserUsername();
    Future<void> saveUserEmail(std::string email);
    Future<void> saveUserUsername(std::string username);
    // Deletes the tokens, the e-mail and the user name; nothing else.
    Future<void> clearAuthData();

    // The list-sync record; nothing when none is stored or the stored text is no JSON object.
    Future<std::optional<Json>> getSyncData();
    // Reads the record (an empty object when none or unreadable), lets `change` edit it and
    // writes it back, all under the lock.
    Future<void> mutateSyncData(std::function<void(Json&)> change);
    Future<void> clearSyncData();

    // The dice calculator's saved inputs, in the order of asking with every other operation.
    Future<std::optional<Json>> loadMathhammerData();
    Future<void> saveMathhammerData(Json selection, Json weaponProfiles, Json profileCounts);
    Future<void> clearMathhammerData();

    Future<std::map<std::string, ShareCacheEntry>> getProfileShareCache();
    Future<void> setProfileShareCache(std::map<std::string, ShareCacheEntry> cache);
    Future<std::vector<std::string>> getPublicProfileListIds();
    Future<void> setPublicProfileListIds(std::vector<std::string> ids);
    Future<std::map<std::string, std::string>> getPublicProfileListCaptions();
    Future<void> setPublicProfileListCaptions(std::map<std::string, std::string> captions);

    // The companion game's account-link secret.
    Future<std::optional<std::string>> readSecret();
    Future<void> writeSecret(std::string secret);
    Future<void> deleteSecret();

    // Values of older program versions, read once by the preference import.
    Future<std::vector<Json>> getCustomTargetsData();
    Future<Json> getAllDeviceSettings();
    Future<std::optional<std::string>> getAllListsSortBy();
    Future<std::optional<std::string>> getAllListsSortAscending();

private:
    template <class T>
    Future<T> withStorageLock(std::function<Future<T>()> action);
    Future<std::optional<std::string>> readKey(std::string key);
    Future<void> writeKey(std::string key, std::string value);
    Future<void> deleteKey(std::string key);

    std::shared_ptr<SecureStorageBackend> backend_;
    bool fellBack_ = false;
    Clock* clock_;
    AsyncLock lock_;
};

}  // namespace tallyhorn
