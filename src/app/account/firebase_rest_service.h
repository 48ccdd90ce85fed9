#pragma once

#include "app/account/id_token_source.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "app/util/utc_time.h"
#include "core/account/shared_army_list.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

class AuthSessionState;
class Clock;
class HttpClient;
class SecureStorageService;

// A refused sign-in: the identity service's code and a message.
class FirebaseAuthException : public std::runtime_error {
public:
    FirebaseAuthException(std::string code, std::string message)
        : std::runtime_error("FirebaseAuthException: " + message + " (code: " + code + ")"),
          code_(std::move(code)), message_(std::move(message)) {}
    const std::string& code() const { return code_; }
    const std::string& message() const { return message_; }

private:
    std::string code_;
    std::string message_;
};

// Where the cloud services live. Every address and the built-in project are settings: the
// environment variables TALLYHORN_IDENTITY_BASE, TALLYHORN_TOKEN_BASE, TALLYHORN_DOCSTORE_BASE,
// TALLYHORN_API_BASE and TALLYHORN_DEFAULT_PROJECT_ID override the defaults (tests point them at
// loopback stand-ins). Key and project come from FIREBASE_API_KEY and FIREBASE_PROJECT_ID, which
// the start-up's environment file fills.
struct CloudEndpoints {
    std::string identityBase;  // "https://host", no trailing "/"
    std::string tokenBase;
    std::string docstoreBase;
    std::string apiBase;  // the maker's API server
    std::optional<std::string> apiKey;
    std::optional<std::string> projectId;
    std::string defaultProjectId;

    static CloudEndpoints fromEnvironment();
};

// The one client of the cloud identity service and document store, and of the maker's share
// calls: sign-in, the id token with its refresh gates and offline mode, the current user, a few
// documents and the list shares. Tokens live in secure storage; no token, password or e-mail
// address is ever written to a log line.
class FirebaseRestService : public IdTokenSource {
public:
    using Json = nlohmann::ordered_json;
    // The user map: "localId", "email", "username", "isAnonymous", "isOffline" and what else
    // the services answered.
    using User = Json;

    struct Dependencies {
        SecureStorageService* storage = nullptr;  // else the registered one, looked up at first need
        AuthSessionState* session = nullptr;      // else the registered one, if any
        Clock* clock = nullptr;                   // else Clock::system()
        std::optional<CloudEndpoints> endpoints;  // else CloudEndpoints::fromEnvironment()
    };

    FirebaseRestService();
    explicit FirebaseRestService(Dependencies deps);
    ~FirebaseRestService() override;
    FirebaseRestService(const FirebaseRestService&) = delete;
    FirebaseRestService& operator=(const FirebaseRestService&) = delete;

    // Re-reads the settings, finds secure storage and loads the stored token (reporting the
    // stored session in the log); sends nothing.
    Future<void> init();

    // ---- Sign-in, sign-out, anonymous sign-up
    Future<std::string> signInWithEmailAndPassword(std::string email, std::string password);
    // The settings screen's entry point: as above, with friendlier messages for two codes.
    Future<std::string> signInWithUsernameOrEmail(std::string email, std::string password);
    // The token of a new anonymous account, for one share request. It never replaces the
    // signed-in user's token, in memory or in storage.
    Future<std::string> signInAnonymously();
    Future<void> signOut();

    // ---- The id token
    Future<std::optional<std::string>> getIdToken() override;
    // A new token, the current one, or nothing, through the cooldown, back-off, expiry and
    // offline gates (`force` skips the first three and leaves offline mode). Concurrent calls
    // share one request.
    Future<std::optional<std::string>> refreshIdToken(bool force = false);
    Future<void> forceRefreshToRealUser();
    Future<std::optional<std::string>> getCurrentUserId();
    bool isOffline() const { return isOffline_; }
    void resetOfflineFlag();
    bool isTokenExpired(const std::optional<std::string>& token) const;
    bool isTokenExpiringSoon(const std::string& token) const;

    // ---- The current user
    // The user map, from a 30-second cache, the services, or the stored token; never fails.
    Future<std::optional<User>> getCurrentUser();
    void cacheCurrentUser(User user);
    // The last user any resolution gave (not aged by the cache), for synchronous readers.
    const std::optional<User>& lastKnownUser() const { return lastKnownUser_; }
    // Whether the last look at secure storage found an id token.
    bool hasStoredToken() const { return hasStoredToken_; }

    // ---- Documents
    Future<std::optional<Json>> getListSyncMetadata();
    Future<void> updateListSyncMetadata(Json metadata);
    Future<void> updateFirestoreUsername(std::string username);
    struct IntegrationConfig {
        bool eleventh = false;
        bool visible = false;
        bool operator==(const IntegrationConfig&) const = default;
    };
    Future<IntegrationConfig> getIntegrationConfig(std::string name, std::string label);
    Future<std::vector<std::string>> getGithubTokens();

    // ---- Shares and configuration writes (the maker's server)
    Future<std::string> createSharedList(SharedArmyList list);
    Future<std::string> createProfileShare(SharedArmyList list);
    // Nothing when the share does not exist; fails on every other problem.
    Future<std::optional<SharedArmyList>> getSharedList(std::string shareId);
    Future<void> updateGenericStratagemsConfig(std::vector<Json> stratagems, std::string edition);

    // Limits of the requests (the services' own where they set one).
    static constexpr std::chrono::seconds kSignInLimit{20};
    static constexpr std::chrono::seconds kSignUpLimit{20};
    static constexpr std::chrono::seconds kLookupLimit{5};
    static constexpr std::chrono::seconds kResolutionLimit{8};
    static constexpr std::chrono::seconds kRefreshLimit{10};
    static constexpr std::chrono::seconds kConfigLimit{3};
    static constexpr std::chrono::seconds kDocumentLimit{30};
    static constexpr std::chrono::seconds kPayloadLimit{60};

    // For tests: the gates' time stamps.
    std::optional<UtcTime> lastSuccessfulRefresh() const { return lastSuccessfulRefresh_; }
    std::optional<UtcTime> lastRefreshFailure() const { return lastRefreshFailure_; }
    std::optional<UtcTime> offlineSince() const { return offlineSince_; }

private:
    struct Reply {
        int status = 0;
        std::string body;
    };
    Future<Reply> post(std::string url, std::string body, std::chrono::milliseconds limit, std::string what);
    Future<Reply> send(std::string method, std::string url, std::vector<std::pair<std::string, std::string>> headers,
                       std::optional<std::string> body, std::chrono::milliseconds limit, std::string what);

    void loadApiKey();
    void initializeUrls();
    SecureStorageService& ensureSecureStorageInitialized();
    SecureStorageService* storageIfLookedUp() const { return storage_; }
    AuthSessionState* session() const;
    Future<void> initializeAuth();
    UtcTime now() const;

    Future<std::optional<std::string>> runRefresh(bool force);
    Future<std::optional<User>> getCurrentUserWithTimeout();
    Future<std::optional<User>> resolveCurrentUser();
    Future<std::optional<User>> getStoredUserData();
    Future<std::optional<User>> lookupAccount(std::string token, bool withProfile);
    std::optional<std::string> fallbackToken() const;
    void markOffline();
    void storedTokenSeen(const std::optional<std::string>& token);
    std::string documentUrl(const std::string& path) const;

    Dependencies deps_;
    CloudEndpoints endpoints_;
    std::string firebaseAuthUrl_;
    std::string firebaseFirestoreUrl_;
    std::string projectId_;
    std::optional<std::string> idToken_;
    std::optional<std::string> apiKey_;
    SecureStorageService* storage_ = nullptr;
    bool isOffline_ = false;
    std::optional<UtcTime> offlineSince_;
    std::optional<UtcTime> lastSuccessfulRefresh_;
    std::chrono::minutes refreshCooldown_{30};
    std::optional<UtcTime> lastRefreshFailure_;
    std::optional<UtcTime> lastExpiredRecheck_;
    std::optional<UtcTime> lastExpiredSkipLog_;
    std::optional<User> cachedUser_;
    std::optional<UtcTime> cachedUserAt_;

    std::optional<User> lastKnownUser_;
    bool hasStoredToken_ = false;
    bool noTokenFound_ = false;  // the last resolution found no token at all
    std::optional<Future<std::optional<std::string>>> refreshInFlight_;
    std::unique_ptr<HttpClient> http_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The service's own coroutines await through it: a request aborted as the service goes
    // finishes later, and must not resume code that reaches the service's fields.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
