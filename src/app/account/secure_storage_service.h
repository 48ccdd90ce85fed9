#pragma once

#include "app/account/secure_storage_backend.h"
#include "app/util/async_lock.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"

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
    // (`isPersistent` false): never in a file in the clear. Nothing waits for it: until the store
    // answers, writes and deletes are kept in memory and reads of what they touched are answered
    // from there (other reads wait for the answer); then they move into the store, or stay in
    // memory when it failed. A refusal by the user ends the self-test at once, and so does a
    // failure that took long (a prompt left unanswered), so that no prompt is shown twice.
    // A store that would ask the user first (a locked keyring, one not made yet) is not touched
    // at start: it reads as empty, values wait in memory, and the next sign-in, the user's own
    // act, opens it and moves them in.
    Future<void> init();
    // Whether the self-test is still waiting for the store.
    bool isWaitingForStore() const { return probing_; }
    // Whether the store is left closed until a sign-in opens it.
    bool isWaitingForSignIn() const { return closed_; }
    bool isPersistent() const { return backend_->isPersistent(); }
    // True when init found the system's store unusable and values now live in memory.
    bool fellBackToMemory() const { return fellBack_; }
    // Runs the listener once, when a sign-in is stored that lasts only until the program ends
    // (at once when one already was). Nobody who does not sign in is told about the keyring.
    void whenSignInNotKept(std::function<void()> listener);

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

    Future<std::optional<std::string>> readWhileProbing(std::string key);
    // From now on this run keeps its values in memory (the store failed or was refused).
    void keepInMemory();
    // After the sign-in's tokens were written: opens a store left closed, and says when they
    // could not be kept.
    Future<void> afterCredentialWrite();
    void noteSignInNotKept();
    // Moves what was kept while the store was being tested into the store now in use.
    Future<void> moveWaitingValues();

    std::shared_ptr<SecureStorageBackend> backend_;
    bool fellBack_ = false;
    bool closed_ = false;
    bool signInNotKept_ = false;
    std::function<void()> signInNotKeptListener_;
    Clock* clock_;
    AsyncLock lock_;
    // While the self-test runs: the values written (nothing: deleted) since it began.
    bool probing_ = false;
    std::map<std::string, std::optional<std::string>> waiting_;
    Promise<void> probed_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
