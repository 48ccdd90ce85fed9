/*
 * Keeps short texts under fixed keys in a credential store and turns them into tokens, JSON
 * records and lists. Storage operations hand an action to withStorageLock, which runs them one at
 * a time and retries; the action reaches the store through readKey, writeKey and deleteKey. Those
 * three test probing_ and closed_ first: while either is set, changes gather in waiting_ instead
 * of reaching the backend. init tests the backend and settles on one of three outcomes: store in
 * use, store closed until a sign-in, or memory. moveWaitingValues then empties the queue, for a
 * closed store only at the sign-in.
 */
#include "app/account/secure_storage_service.h"

#include "app/util/clock.h"
#include "app/util/error_text.h"
#include "core/util/log.h"

#include <QtCore/QSysInfo>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {
namespace {

// Counts the tries of withStorageLock and of the self-test in init alike. Pauses grow by 500 ms,
// so three quick failures wait 500 + 1000 = 1500 ms in all; none follows the last.
constexpr int kAttempts = 3;
// These texts are the keys in the store itself: changing one leaves the value saved under the old
// text behind, unread.
constexpr const char* kAuthToken = "auth_token";
constexpr const char* kRefreshToken = "refresh_token";
constexpr const char* kUserEmail = "user_email";
constexpr const char* kUserUsername = "user_username";
constexpr const char* kSyncData = "sync_data";
constexpr const char* kMathhammerData = "mathhammer_data";
constexpr const char* kProfileShareCache = "profile_share_cache";
constexpr const char* kPublicListIds = "public_profile_list_ids";
constexpr const char* kPublicListCaptions = "public_profile_list_captions";
constexpr const char* kDruLink = "dru_link";
constexpr const char* kCustomTargets = "custom_target_data";
constexpr const char* kDeviceSettings = "device_settings";
constexpr const char* kSortBy = "all_lists_sort_by";
constexpr const char* kSortAscending = "all_lists_sort_asc";
constexpr const char* kTestKey = "_test_key";
// A failed self-test that took this long waited on the user (a prompt).
constexpr std::int64_t kUserWaitMillis = 5000;

// A read of a key the store alone knows, while the store has not answered its self-test.
struct StoreNotAnswered : std::exception {
    // A signal rather than a failure: withStorageLock catches this type ahead of its catch-all,
    // waits for the self-test to end and runs the action again.
    const char* what() const noexcept override { return "the key store has not answered yet"; }
};

// An exception_ptr cannot be inspected in place, so it is rethrown and sorted by the handler that
// catches it. Null is answered first, since rethrowing a null pointer is undefined.
bool isRefusal(const std::exception_ptr& failure) {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const SecureStorageRefused&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Decodes stored JSON; throws on text that is not JSON (a failure like a store error).
nlohmann::json decodeStrict(const std::string& text) { return nlohmann::json::parse(text); }

// Decodes stored JSON for the tolerant readers: a discarded value when it is not JSON.
nlohmann::json decodeTolerant(const std::optional<std::string>& text) {
    // Empty text counts as nothing stored, whereas decodeStrict throws on it.
    if (!text || text->empty()) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(*text, nullptr, false);
}

// The text form of a JSON value: texts as they are, other values as JSON ("1", "2.5").
std::string textForm(const nlohmann::json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// The sync record, or an empty one when the stored text is not a JSON object (logged; the next
// write replaces it), so that an unreadable record does not stop list sync for good.
nlohmann::json syncRecordOf(const std::optional<std::string>& text, bool& unreadable) {
    // A missing text is not unreadable. The flag lets getSyncData answer "nothing" for a bad
    // record, while mutateSyncData goes on from the empty object.
    unreadable = false;
    if (!text) return nlohmann::json::object();
    // With exceptions turned off, parse returns a discarded value for bad text, an empty one
    // included. Valid JSON such as "[1]" gets through the parse but fails the object test.
    nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        unreadable = true;
        Log::warning("Stored sync data is not a JSON object (" + std::to_string(text->size()) +
                     " characters); reading it as empty, the next write replaces it");
        return nlohmann::json::object();
    }
    return value;
}

}  // namespace

SecureStorageService::SecureStorageService(std::shared_ptr<SecureStorageBackend> backend, Clock* clock)
    : backend_(std::move(backend)), clock_(clock ? clock : &Clock::system()) {
    // The other methods use backend_ without a null check, so a missing backend is replaced here.
    if (!backend_) backend_ = std::make_shared<MemorySecureStorageBackend>();
}

// Runs `action` under the lock and passes on its result, or the error of the last attempt. The
// action may run several times, so it has to read what it needs afresh and bear being repeated
// from its first step.
template <class T>
Future<T> SecureStorageService::withStorageLock(std::function<Future<T>()> action) {
    for (int attempt = 1;; ++attempt) {
        // The handlers below only record what happened: C++ does not allow co_await inside a catch
        // block, and the waits have to come after the lock's scope has ended.
        std::exception_ptr failure;
        bool unanswered = false;
        {
            co_await lifetime_.guard(lock_.acquire());
            AsyncLock::Held held(lock_);
            try {
                if constexpr (std::is_void_v<T>) {
                    co_await lifetime_.guard(action());
                    co_return;
                } else {
                    co_return co_await lifetime_.guard(action());
                }
            } catch (const StoreNotAnswered&) {
                unanswered = true;
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (unanswered) {
            // Outside the lock, so that writes go on meanwhile; no attempt is spent.
            co_await lifetime_.guard(probed_.future());
            // Cancels the loop's ++attempt: an operation that met the unanswered store on attempt
            // 1 starts again as attempt 1.
            --attempt;
            continue;
        }
        // Once keepInMemory has run the backend is no longer persistent, so this branch cannot
        // repeat. It stands before the attempt limit on purpose of order: a refusal on attempt 3
        // still gets a run against memory, as attempt 4.
        if (isRefusal(failure) && backend_->isPersistent()) {
            // Asking the store again would ask the user again: this run keeps its values in memory.
            Log::warning("Secure storage was refused: signed-in state lasts only until the program ends");
            keepInMemory();
            continue;
        }
        if (attempt >= kAttempts) {
            Log::error("Storage operation failed after " + std::to_string(kAttempts) + " attempts: " + describeError(failure));
            std::rethrow_exception(failure);
        }
        Log::debug("Retrying storage operation (attempt " + std::to_string(attempt + 1) + "/" + std::to_string(kAttempts) + ")");
        // The pause is taken outside the lock, so other operations may run meanwhile.
        co_await lifetime_.guard(delay(*clock_, std::chrono::milliseconds(500 * attempt)));
    }
}

// Answers from the backend, or from waiting_ while the backend must be left alone. The two waiting
// states differ for a key not in the queue: during the self-test the read fails with
// StoreNotAnswered and is repeated later, with a closed store it is answered as absent.
Future<std::optional<std::string>> SecureStorageService::readKey(std::string key) {
    if (probing_) return readWhileProbing(std::move(key));
    if (closed_) {
        // Reading the closed store would ask the user: only what this run wrote is known.
        const auto kept = waiting_.find(key);
        return Future<std::optional<std::string>>::ready(kept == waiting_.end() ? std::nullopt : kept->second);
    }
    return backend_->read(std::move(key));
}
// While the store is being tested or is closed, the write is queued and succeeds at once. A second
// write to the same key replaces the first, so only the latest value is moved later.
Future<void> SecureStorageService::writeKey(std::string key, std::string value) {
    if (probing_ || closed_) {
        waiting_[std::move(key)] = std::move(value);
        return Future<void>::ready();
    }
    return backend_->write(std::move(key), std::move(value));
}
Future<void> SecureStorageService::deleteKey(std::string key) {
    if (probing_ || closed_) {
        // The empty optional stands for a deletion. Were the entry just erased, moveWaitingValues
        // would leave the old value in the store and a read during the self-test would wait for
        // it.
        waiting_[std::move(key)] = std::nullopt;
        return Future<void>::ready();
    }
    return backend_->remove(std::move(key));
}

Future<std::optional<std::string>> SecureStorageService::readWhileProbing(std::string key) {
    // A queued deletion is found here too and is answered as absent without waiting.
    if (const auto kept = waiting_.find(key); kept != waiting_.end()) return Future<std::optional<std::string>>::ready(kept->second);
    // What the store holds is known only once it answers: the operation runs again then, and
    // leaves the lock to the others meanwhile.
    Promise<std::optional<std::string>> unanswered;
    // The error travels inside the future and is thrown where the action or withStorageLock awaits
    // it. An action that reads before it writes, such as that of mutateSyncData, therefore stops
    // with nothing written.
    unanswered.setError(std::make_exception_ptr(StoreNotAnswered()));
    return unanswered.future();
}

// Nothing is copied from the old store, so its values read as absent for the rest of the run.
// closed_ is cleared because memory can be used without asking the user. A second call returns
// early; otherwise it would throw away what memory already holds.
void SecureStorageService::keepInMemory() {
    if (!backend_->isPersistent()) return;
    backend_ = std::make_shared<MemorySecureStorageBackend>();
    fellBack_ = true;
    closed_ = false;
}

void SecureStorageService::noteSignInNotKept() {
    // The flag is set before the listener runs, so the notice stays a single one even if the
    // listener causes another save. With no listener yet, the flag remains for whenSignInNotKept
    // to find.
    if (signInNotKept_) return;
    signInNotKept_ = true;
    Log::warning("The sign-in is kept in memory only: it lasts until the program ends");
    if (signInNotKeptListener_) signInNotKeptListener_();
}

// Holds one listener: a later call replaces the earlier one. After the notice has been given, the
// listener runs inside this call and is not kept.
void SecureStorageService::whenSignInNotKept(std::function<void()> listener) {
    if (signInNotKept_) {
        if (listener) listener();
        return;
    }
    signInNotKeptListener_ = std::move(listener);
}

// Runs with the lock held, as in the two token saves and at the end of init, because it may write
// the whole queue to the backend. With a closed store, writeKey has just queued the token, so it
// moves with the rest.
Future<void> SecureStorageService::afterCredentialWrite() {
    if (closed_) {
        // The sign-in is the user's own act: now the keyring may ask to be unlocked or made.
        Log::info("Secure storage: opening the keyring for the sign-in");
        closed_ = false;
        co_await lifetime_.guard(moveWaitingValues());
    }
    // While the self-test runs the answer is not known yet; its end tells.
    if (!probing_ && !backend_->isPersistent()) noteSignInNotKept();
}

Future<void> SecureStorageService::moveWaitingValues() {
    // Values written meanwhile join the queue and follow in their turn.
    while (!waiting_.empty()) {
        // The entry leaves the queue before its write is awaited, so a new value for the same key
        // becomes an entry of its own and is written after this one.
        auto entry = waiting_.extract(waiting_.begin());
        std::exception_ptr failure;
        try {
            if (entry.mapped()) co_await lifetime_.guard(backend_->write(entry.key(), *entry.mapped()));
            else co_await lifetime_.guard(backend_->remove(entry.key()));
        } catch (...) {
            failure = std::current_exception();
        }
        // A failing store is given up at the first error: the loop then goes on against memory,
        // starting with the entries still queued.
        if (failure && backend_->isPersistent()) {
            Log::error("Could not move a kept value into secure storage: " + describeError(failure) +
                       "; values stay in memory this run");
            // If the key was written again meanwhile, insert leaves that newer entry in place and
            // the older value is dropped.
            waiting_.insert(std::move(entry));
            keepInMemory();
        }
    }
}

// Works without the lock until its last step. From the moment probing_ is set, readKey, writeKey
// and deleteKey keep off the backend, so a slow store does not hold up writes. A call made during
// a running test waits for that test instead of starting another.
Future<void> SecureStorageService::init() {
    Log::info("Initializing secure storage service");
    Log::debug("Platform: " + QSysInfo::prettyProductName().toStdString());
    if (probing_) {
        co_await lifetime_.guard(probed_.future());
        co_return;
    }
    // A new promise for each run, since the one from an earlier init has already been fulfilled.
    probed_ = Promise<void>();
    probing_ = true;
    bool passed = false;
    // Ends the attempts without meaning success: with `passed` still false the run falls back to
    // memory, unless closed_ is set.
    bool final = false;
    // Asked of the desktop without a prompt; the self-test's write would put one over the window.
    StoreReadiness readiness = StoreReadiness::open;
    // A memory backend is not asked: readiness stays `open` and the self-test runs against it like
    // any other.
    if (backend_->isPersistent()) {
        try {
            readiness = co_await lifetime_.guard(backend_->readiness());
        } catch (...) {
            Log::warning("Secure storage readiness unknown: " + describeCurrentError());
            readiness = StoreReadiness::unavailable;
        }
    }
    if (readiness == StoreReadiness::needsUser) {
        Log::info("Secure storage is left closed until a sign-in: opening it now would ask for its password");
        closed_ = true;
        final = true;
    } else if (readiness == StoreReadiness::unavailable) {
        final = true;
    }
    for (int attempt = 1; attempt <= kAttempts && !passed && !final; ++attempt) {
        Log::debug("Testing secure storage (attempt " + std::to_string(attempt) + "/" + std::to_string(kAttempts) + ")");
        std::exception_ptr failure;
        // Taken anew for each attempt, so the limit applies to one attempt and not to the whole
        // test. With 5000 ms, a failure after 200 ms is tried again, one after 6000 ms ends the
        // test.
        const UtcTime began = clock_->now();
        try {
            auto pendingWrite = backend_->write(kTestKey, "test");
            co_await lifetime_.guard(pendingWrite);
            const std::optional<std::string> value = co_await lifetime_.guard(backend_->read(kTestKey));
            co_await lifetime_.guard(backend_->remove(kTestKey));
            // A store that accepts the write but returns another text does not pass. This case
            // raises no error, so the next attempt follows without a pause.
            if (value == std::optional<std::string>("test")) {
                Log::debug("Secure storage test passed");
                passed = true;
            } else {
                Log::warning("Secure storage test failed - value mismatch");
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            Log::error("Error testing secure storage (attempt " + std::to_string(attempt) + ") " + describeError(failure));
            // A refusal, or a failure after a long wait (a prompt nobody answered), would come
            // back as the same prompt.
            final = isRefusal(failure) || clock_->now().millis() - began.millis() >= kUserWaitMillis;
            if (!final && attempt < kAttempts) co_await lifetime_.guard(delay(*clock_, std::chrono::milliseconds(500 * attempt)));
        }
    }
    // A closed store was not tested, so `passed` is false for it as well. It is left out here,
    // because swapping it for memory would leave a later sign-in no store to open.
    if (!passed && !closed_) {
        Log::warning("Secure storage initialization failed, but continuing");
        if (backend_->isPersistent()) {
            // No clear-text fallback: secrets stay in memory and are gone when the program ends.
            Log::warning("Secure storage is not available: signed-in state lasts only until the program ends");
            keepInMemory();
        }
    }
    // Looked up before the move, which empties waiting_.
    const bool credentialsWaiting = waiting_.count(kAuthToken) || waiting_.count(kRefreshToken);
    // Done with probing_ still set, so writes arriving during the move join the queue and are not
    // overtaken by older values. The queue of a closed store stays where it is.
    if (!closed_) co_await lifetime_.guard(moveWaitingValues());
    // Has to come before the promise is fulfilled: operations waiting in withStorageLock run again
    // then, and with probing_ set they would meet StoreNotAnswered once more.
    probing_ = false;
    probed_.setValue();
    if (credentialsWaiting) {
        // A sign-in made while the store was being tested: into the store now, or said once.
        if (closed_) {
            // The waiting operations have been released by now and may be using the store, hence
            // the lock. One of them may open the store before the lock is granted;
            // afterCredentialWrite tests closed_ again for that reason.
            co_await lifetime_.guard(lock_.acquire());
            AsyncLock::Held held(lock_);
            co_await lifetime_.guard(afterCredentialWrite());
        } else if (!backend_->isPersistent()) {
            noteSignInNotKept();
        }
    }
}

// With the store closed until a sign-in this gives nothing, even if an earlier run left a token
// there.
Future<std::optional<std::string>> SecureStorageService::getAuthToken() {
    return withStorageLock<std::optional<std::string>>([this] { return readKey(kAuthToken); });
}
// The token is captured by value, because the action can run after this method has returned, and
// more than once. Saving and the step after it form one action, so an error in either repeats
// both.
Future<void> SecureStorageService::saveAuthToken(std::string token) {
    return withStorageLock<void>([this, token]() -> Future<void> {
        co_await lifetime_.guard(writeKey(kAuthToken, token));
        co_await lifetime_.guard(afterCredentialWrite());
    });
}
Future<std::optional<std::string>> SecureStorageService::getRefreshToken() {
    return withStorageLock<std::optional<std::string>>([this]() -> Future<std::optional<std::string>> {
        std::optional<std::string> token = co_await lifetime_.guard(readKey(kRefreshToken));
        Log::debug(std::string("Retrieved refresh token: ") + (token ? "Token found" : "No token found"));
        co_return token;
    });
}
Future<void> SecureStorageService::saveRefreshToken(std::string token) {
    return withStorageLock<void>([this, token]() -> Future<void> {
        co_await lifetime_.guard(writeKey(kRefreshToken, token));
        co_await lifetime_.guard(afterCredentialWrite());
    });
}
Future<std::optional<std::string>> SecureStorageService::getUserEmail() {
    return withStorageLock<std::optional<std::string>>([this] { return readKey(kUserEmail); });
}
Future<std::optional<std::string>> SecureStorageService::getUserUsername() {
    return withStorageLock<std::optional<std::string>>([this] { return readKey(kUserUsername); });
}
// Unlike a token save, this does not call afterCredentialWrite: with a closed store the value is
// only queued, and the keyring is not opened for it.
Future<void> SecureStorageService::saveUserEmail(std::string email) {
    return withStorageLock<void>([this, email] { return writeKey(kUserEmail, email); });
}
Future<void> SecureStorageService::saveUserUsername(std::string username) {
    return withStorageLock<void>([this, username] { return writeKey(kUserUsername, username); });
}
// The four deletes share one hold of the lock, so no other operation runs between them; an error
// part way starts again from the first. A closed store is not opened: the deletes wait in the
// queue until a sign-in.
Future<void> SecureStorageService::clearAuthData() {
    return withStorageLock<void>([this]() -> Future<void> {
        Log::debug("Clearing auth data");
        co_await lifetime_.guard(deleteKey(kAuthToken));
        co_await lifetime_.guard(deleteKey(kRefreshToken));
        co_await lifetime_.guard(deleteKey(kUserEmail));
        co_await lifetime_.guard(deleteKey(kUserUsername));
        Log::debug("Auth data cleared successfully");
    });
}

Future<std::optional<nlohmann::json>> SecureStorageService::getSyncData() {
    return withStorageLock<std::optional<Json>>([this]() -> Future<std::optional<Json>> {
        const std::optional<std::string> text = co_await lifetime_.guard(readKey(kSyncData));
        if (!text) co_return std::nullopt;
        bool unreadable = false;
        Json record = syncRecordOf(text, unreadable);
        if (unreadable) co_return std::nullopt;
        co_return record;
    });
}
// `change` may be called once per attempt, each time with a newly read record, so it should depend
// on nothing it altered in an earlier call. If it throws, nothing has been written yet and the
// attempt counts as failed.
Future<void> SecureStorageService::mutateSyncData(std::function<void(Json&)> change) {
    return withStorageLock<void>([this, change]() -> Future<void> {
        // Read afresh on every attempt, so a retry changes the current record.
        const std::optional<std::string> text = co_await lifetime_.guard(readKey(kSyncData));
        bool unreadable = false;
        Json record = syncRecordOf(text, unreadable);
        change(record);
        co_await lifetime_.guard(writeKey(kSyncData, record.dump()));
    });
}
Future<void> SecureStorageService::clearSyncData() {
    return withStorageLock<void>([this] { return deleteKey(kSyncData); });
}

// Missing or empty text gives nothing. Text that is not a JSON object throws inside the action, so
// it is treated like a store error: three tries, then the error reaches the caller.
Future<std::optional<nlohmann::json>> SecureStorageService::loadMathhammerData() {
    return withStorageLock<std::optional<Json>>([this]() -> Future<std::optional<Json>> {
        const std::optional<std::string> text = co_await lifetime_.guard(readKey(kMathhammerData));
        if (!text || text->empty()) co_return std::nullopt;
        Json value = decodeStrict(*text);
        if (!value.is_object()) throw std::runtime_error("Stored dice inputs are not a JSON object");
        co_return value;
    });
}
Future<void> SecureStorageService::saveMathhammerData(Json selection, Json weaponProfiles, Json profileCounts) {
    Json data = Json::object();
    data["selection"] = std::move(selection);
    data["weaponProfiles"] = std::move(weaponProfiles);
    data["profileCounts"] = std::move(profileCounts);
    // The text is built before the lock is asked for, so the time is that of the call, and a retry
    // writes the same text again.
    data["timestamp"] = clock_->now().millis();
    const std::string text = data.dump();
    return withStorageLock<void>([this, text] { return writeKey(kMathhammerData, text); });
}
Future<void> SecureStorageService::clearMathhammerData() {
    return withStorageLock<void>([this] { return deleteKey(kMathhammerData); });
}

Future<std::map<std::string, SecureStorageService::ShareCacheEntry>> SecureStorageService::getProfileShareCache() {
    using Cache = std::map<std::string, ShareCacheEntry>;
    return withStorageLock<Cache>([this]() -> Future<Cache> {
        const Json value = decodeTolerant(co_await lifetime_.guard(readKey(kProfileShareCache)));
        Cache cache;
        if (!value.is_object()) co_return cache;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!it->is_object()) co_return Cache{};  // one bad entry empties the whole result
            // The contains test is required: operator[] on a const Json is undefined for a missing
            // key. A missing field becomes an empty text, and the number 12 becomes "12".
            const auto text = [&](const char* name) { return it->contains(name) ? textForm((*it)[name]) : std::string(); };
            cache[it.key()] = ShareCacheEntry{text("shareId"), text("contentHash")};
        }
        co_return cache;
    });
}
Future<void> SecureStorageService::setProfileShareCache(std::map<std::string, ShareCacheEntry> cache) {
    Json value = Json::object();
    // The library makes the inner braces an object, since each element is a pair that begins with
    // a text. getProfileShareCache reads back this shape.
    for (const auto& [id, entry] : cache) value[id] = {{"shareId", entry.shareId}, {"contentHash", entry.contentHash}};
    const std::string text = value.dump();
    return withStorageLock<void>([this, text] { return writeKey(kProfileShareCache, text); });
}
Future<std::vector<std::string>> SecureStorageService::getPublicProfileListIds() {
    return withStorageLock<std::vector<std::string>>([this]() -> Future<std::vector<std::string>> {
        const Json value = decodeTolerant(co_await lifetime_.guard(readKey(kPublicListIds)));
        std::vector<std::string> ids;
        // Anything but an array gives an empty list. Elements need not be texts: [7, "a"] is read
        // as "7" and "a".
        if (value.is_array())
            for (const Json& element : value) ids.push_back(textForm(element));
        co_return ids;
    });
}
Future<void> SecureStorageService::setPublicProfileListIds(std::vector<std::string> ids) {
    // An empty list is stored as "[]", which replaces the earlier ids; the key itself is not
    // deleted.
    const std::string text = Json(ids).dump();
    return withStorageLock<void>([this, text] { return writeKey(kPublicListIds, text); });
}
Future<std::map<std::string, std::string>> SecureStorageService::getPublicProfileListCaptions() {
    using Captions = std::map<std::string, std::string>;
    return withStorageLock<Captions>([this]() -> Future<Captions> {
        const Json value = decodeTolerant(co_await lifetime_.guard(readKey(kPublicListCaptions)));
        Captions captions;
        // Null is handled apart, because textForm would turn it into the word "null".
        if (value.is_object())
            for (auto it = value.begin(); it != value.end(); ++it) captions[it.key()] = it->is_null() ? "" : textForm(*it);
        co_return captions;
    });
}
Future<void> SecureStorageService::setPublicProfileListCaptions(std::map<std::string, std::string> captions) {
    const std::string text = Json(captions).dump();
    return withStorageLock<void>([this, text] { return writeKey(kPublicListCaptions, text); });
}

Future<std::optional<std::string>> SecureStorageService::readSecret() {
    return withStorageLock<std::optional<std::string>>([this] { return readKey(kDruLink); });
}
// Does not open a closed store: the secret then waits in memory until a sign-in moves it.
Future<void> SecureStorageService::writeSecret(std::string secret) {
    return withStorageLock<void>([this, secret] { return writeKey(kDruLink, secret); });
}
Future<void> SecureStorageService::deleteSecret() {
    return withStorageLock<void>([this] { return deleteKey(kDruLink); });
}

// Takes an array of objects, or a single object as a list of one; other JSON gives an empty list.
// One element that is not an object fails the whole read, so no partial list is returned.
Future<std::vector<nlohmann::json>> SecureStorageService::getCustomTargetsData() {
    return withStorageLock<std::vector<Json>>([this]() -> Future<std::vector<Json>> {
        const std::optional<std::string> text = co_await lifetime_.guard(readKey(kCustomTargets));
        std::vector<Json> targets;
        if (!text) co_return targets;
        const Json value = decodeStrict(*text);
        if (value.is_array()) {
            for (const Json& element : value) {
                if (!element.is_object()) throw std::runtime_error("Stored custom target is not a JSON object");
                targets.push_back(element);
            }
        } else if (value.is_object()) {
            targets.push_back(value);
        }
        co_return targets;
    });
}
// Text that is not JSON, an empty one included, throws and is retried, while valid JSON of another
// kind, such as "[1]", gives an empty object.
Future<nlohmann::json> SecureStorageService::getAllDeviceSettings() {
    return withStorageLock<Json>([this]() -> Future<Json> {
        const std::optional<std::string> text = co_await lifetime_.guard(readKey(kDeviceSettings));
        if (!text) co_return Json::object();
        Json value = decodeStrict(*text);
        co_return value.is_object() ? value : Json::object();
    });
}
Future<std::optional<std::string>> SecureStorageService::getAllListsSortBy() {
    return withStorageLock<std::optional<std::string>>([this] { return readKey(kSortBy); });
}
// Hands out the stored text as it is; turning it into a truth value is left to the caller.
Future<std::optional<std::string>> SecureStorageService::getAllListsSortAscending() {
    return withStorageLock<std::optional<std::string>>([this] { return readKey(kSortAscending); });
}

}  // namespace tallyhorn
