/*
 * Signs a user in against a cloud identity service, keeps the id token fresh, and reads and writes
 * documents, shares and configuration over HTTP. Requests go through send, which bounds them in
 * time, and awaits go through lifetime_.guard because the code behind them uses members. The
 * methods share idToken_, the offline flag with its start time, a short-lived user cache and the
 * refresh timestamps, so a change to one path shows in the others. getCurrentUser tries the cache,
 * then the server, then the token's own claims. init should run first: it looks up the storage
 * that getIdToken and the refresh merely use if present.
 */
#include "app/account/firebase_rest_service.h"

#include "app/account/auth_session_state.h"
#include "app/account/network_error_utils.h"
#include "app/account/secure_storage_service.h"
#include "app/gamedata/game_data_error.h"
#include "app/gamedata/http_client.h"
#include "app/base/service_registry.h"
#include "app/util/clock.h"
#include "app/util/error_text.h"
#include "core/account/document_value.h"
#include "core/account/jwt_payload.h"
#include "core/account/token_refresh_classifier.h"
#include "core/util/api_base.h"
#include "core/util/log.h"

#include <QtCore/QUrl>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr std::size_t kMinTokenLength = 100;  // a stored value this short is no token
// Offline answers are given from local data up to and including this age; the first call after it
// clears the flag and tries the network again.
constexpr std::int64_t kOfflineRetryMillis = 2 * 60'000;
// Starts when the token service answers with a refusal. Timeouts and transport errors do not start
// it; they set the offline flag, which has its own waiting time.
constexpr std::int64_t kFailureBackoffMillis = 180'000;
// Once the session counts as expired, unforced refreshes are let through at most once in this
// span, so a refused refresh token is not sent over and over.
constexpr std::int64_t kExpiredRecheckMillis = 30 * 60'000;
// Limits only the log line about skipped refreshes, not the refreshes themselves.
constexpr std::int64_t kSkipLogMillis = 5 * 60'000;
// A user resolved less than 30 seconds ago is returned without any request.
constexpr std::int64_t kCacheMillis = 30'000;

// The limit itself is still too short: 100 characters are rejected, 101 pass. initializeAuth draws
// the line at the same place with its <= test.
bool present(const std::optional<std::string>& token) { return token && token->size() > kMinTokenLength; }

std::string envOr(const char* name, const std::string& fallback) {
    const QByteArray value = qgetenv(name);
    std::string text = value.isEmpty() ? fallback : value.toStdString();
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

// E-mail addresses are personal data: log lines only say whether there was one.
std::string masked(const std::optional<std::string>& email) { return email && !email->empty() ? "***" : "unknown"; }
std::string maskedOf(const Json& user) {
    const auto it = user.find("email");
    return it != user.end() && it->is_string() && !it->get<std::string>().empty() ? "***" : "unknown";
}

// Some exceptions in this code carry a whole response body in their text, so log lines are cut to
// 200 bytes plus three dots.
std::string errorText(const std::exception_ptr& error) {
    std::string text = describeError(error);
    if (text.size() > 200) {
        text.resize(200);
        text += "...";
    }
    return text;
}

// Settles with the future's outcome, or fails with a TimeoutError once `limit` has passed on the
// clock. The late outcome of an abandoned future is dropped.
template <class T>
Future<T> within(Clock& clock, Future<T> future, std::chrono::milliseconds limit, std::string message) {
    // Shared by the timer callback and the future's waiter. The pending flag makes sure that just
    // the first of the two settles it.
    Promise<T> promise;
    // Once the limit has passed, a late outcome touches nothing: not even the clock, which may be
    // gone by the time the late outcome's waiter runs.
    auto pending = std::make_shared<bool>(true);
    // Armed before the waiter is attached, because the waiter needs the timer's id to cancel it.
    const Clock::TimerId timer = clock.schedule(limit, [promise, message, pending]() mutable {
        *pending = false;
        promise.setError(std::make_exception_ptr(TimeoutError(message)));
    });
    // The waiter holds its own copy of the future so that it can read the outcome, but the clock
    // only by reference. That reference may be used only after the pending check has passed.
    future.onFinished([promise, future, &clock, timer, pending]() mutable {
        if (!*pending) return;
        *pending = false;
        clock.cancel(timer);
        // The error is tested first, as a failed future has no result to read. The constexpr
        // branch is needed because a void future has no value to pass on, and the last line would
        // not compile for it.
        if (future.hasError())
            promise.setError(future.error());
        else if constexpr (std::is_void_v<T>)
            promise.setValue();
        else
            promise.setValue(future.result());
    });
    return promise.future();
}

// The caller must have checked that `then` holds a value, since it is dereferenced as it is. The
// callers put that test in front of the call in the same condition.
std::int64_t sinceMillis(UtcTime now, const std::optional<UtcTime>& then) { return now.millis() - then->millis(); }

// A plain document value as JSON; a stored time as its ISO-8601 text.
Json toJson(const DocValue& value) {
    const DocValue::Storage& v = value.storage();
    if (value.isNone()) return nullptr;
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    if (const auto* m = std::get_if<DocValue::Map>(&v)) {
        Json out = Json::object();
        // The members keep the order they have in the map, as ordered_json preserves insertion
        // order. Should a name occur twice, the later value replaces the earlier one.
        for (const auto& [name, member] : *m) out[name] = toJson(member);
        return out;
    }
    if (const auto* l = std::get_if<DocValue::List>(&v)) {
        Json out = Json::array();
        for (const DocValue& element : *l) out.push_back(toJson(element));
        return out;
    }
    // The time is the one alternative left at this point. A new alternative added to DocValue
    // without a branch above would make this std::get throw.
    return utcIso8601FromMillis(std::get<Timestamp>(v).toMillis());
}

// Does for a document's bare field map what toJson does for a map inside a value; the top level of
// a decoded document has no DocValue around it.
Json fieldsToJson(const DocValue::Map& fields) {
    Json out = Json::object();
    for (const auto& [name, value] : fields) out[name] = toJson(value);
    return out;
}

// The order of the tests matters. is_number is true for integers as well, so the integer test must
// come first, or 5 would be stored as the double 5.0. Whatever is left after the object test is
// taken for an array.
DocValue fromJson(const Json& value) {
    if (value.is_null()) return DocValue();
    if (value.is_string()) return DocValue(value.get<std::string>());
    if (value.is_boolean()) return DocValue(value.get<bool>());
    if (value.is_number_integer()) return DocValue(value.get<std::int64_t>());
    if (value.is_number()) return DocValue(value.get<double>());
    if (value.is_object()) {
        DocValue::Map map;
        for (const auto& [name, member] : value.items()) map.emplace_back(name, fromJson(member));
        return DocValue(std::move(map));
    }
    DocValue::List list;
    for (const Json& element : value) list.push_back(fromJson(element));
    return DocValue(std::move(list));
}

// The text form of a plain value: texts as they are, none as "null", others as JSON.
std::string textForm(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// Blank text has to be caught before substr, which throws when its start is npos. For "  ab " the
// first kept character is at 2 and the last at 3, so the length is 3 - 2 + 1 = 2.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// The document store takes each value wrapped in an object whose single member names the type. The
// inner braces form a pair that begins with a string, which makes the JSON library build an object
// here and not an array.
Json stringValue(const std::string& text) { return Json{{"stringValue", text}}; }

// Throws when the text is not JSON, an empty body included, so call it where an exception is an
// acceptable outcome. getIntegrationConfig uses the non-throwing form of parse instead.
Json parseBody(const std::string& body) { return Json::parse(body); }

// A value that is not an object, a missing member and a member of another type all come back as
// nullopt. An empty string is returned as found, so callers that cannot use one test for it
// themselves.
std::optional<std::string> stringMember(const Json& object, const char* name) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The offline answer: who the token says it belongs to.
Json offlineAnswer(const nlohmann::json& payload) {
    // Claims the token lacks become JSON null below, which stringMember later reports as nullopt.
    // The isOffline mark is what keeps resolveCurrentUser from taking this answer as a sign that
    // the network is back.
    const JwtClaims claims = jwtClaimsOf(payload);
    Json user = Json::object();
    user["localId"] = claims.userId ? Json(*claims.userId) : Json(nullptr);
    user["email"] = claims.email ? Json(*claims.email) : Json(nullptr);
    user["isAnonymous"] = false;
    user["isOffline"] = true;
    return user;
}

// Profile fields are laid over the account, so when both have an "email" the profile's wins. The
// two flags are written last, so that a stored field of the same name cannot change them.
Json onlineAnswer(const Json& account, const std::optional<DocValue::Map>& profile) {
    Json user = account.is_object() ? account : Json::object();
    if (profile)
        for (const auto& [name, value] : *profile) user[name] = toJson(value);
    user["isAnonymous"] = false;
    user["isOffline"] = false;
    return user;
}

// A socket-level failure, or an error whose text says it came from the network.
bool looksLikeNetworkFailure(const std::exception_ptr& error) {
    // The type decides first, and the text is searched only for other exceptions.
    // getListSyncMetadata depends on the result: true makes it pass the error on, false makes it
    // answer with defaults.
    try {
        std::rethrow_exception(error);
    } catch (const HttpError&) {
        return true;
    } catch (const TimeoutError&) {
        return true;
    } catch (...) {
    }
    std::string text = describeError(error);
    // The cast to unsigned char is required: tolower has undefined behaviour for negative values,
    // which bytes above 127 can have as plain char. The search words below must be lower case to
    // match.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* part : {"socketexception", "clientexception", "failed host lookup", "network", "connection", "no such host"})
        if (text.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

// ---- Construction ------------------------------------------------------------------------------

CloudEndpoints CloudEndpoints::fromEnvironment() {
    CloudEndpoints e;
    e.identityBase = envOr("TALLYHORN_IDENTITY_BASE", "https://identitytoolkit.googleapis.com");
    e.tokenBase = envOr("TALLYHORN_TOKEN_BASE", "https://securetoken.googleapis.com");
    e.docstoreBase = envOr("TALLYHORN_DOCSTORE_BASE", "https://firestore.googleapis.com");
    e.apiBase = makerApiBaseUrl();
    // The key and the project id stay optional, so loadApiKey can tell "not set" from a value and
    // warn about it. Unlike in envOr, a variable that is set but empty counts as set here.
    if (qEnvironmentVariableIsSet("FIREBASE_API_KEY")) e.apiKey = qgetenv("FIREBASE_API_KEY").toStdString();
    if (qEnvironmentVariableIsSet("FIREBASE_PROJECT_ID")) e.projectId = qgetenv("FIREBASE_PROJECT_ID").toStdString();
    e.defaultProjectId = envOr("TALLYHORN_DEFAULT_PROJECT_ID", "tallyhorn-app");
    return e;
}

FirebaseRestService::FirebaseRestService() : FirebaseRestService(Dependencies{}) {}

// The clock must be in place before anything asks for the time, and loadApiKey must precede
// initializeUrls, which builds on the endpoints and project id it fills in. A clock passed in is
// held by address and has to outlive the service. Storage is not looked up yet, so the service can
// be built before storage is registered.
FirebaseRestService::FirebaseRestService(Dependencies deps) : deps_(std::move(deps)) {
    if (!deps_.clock) deps_.clock = &Clock::system();
    loadApiKey();
    initializeUrls();
}

// alive_ goes false before the client is closed, so that a waiter left behind by refreshIdToken no
// longer touches refreshInFlight_ from this moment on.
FirebaseRestService::~FirebaseRestService() {
    *alive_ = false;
    if (http_) http_->close();
}

UtcTime FirebaseRestService::now() const { return deps_.clock->now(); }

// Runs in the constructor and again in init, so environment values set between the two are picked
// up; initializeUrls has to follow each time. Endpoints passed in with the dependencies replace
// the environment altogether. A missing API key only warns: requests are then sent with an empty
// key parameter.
void FirebaseRestService::loadApiKey() {
    endpoints_ = deps_.endpoints ? *deps_.endpoints : CloudEndpoints::fromEnvironment();
    apiKey_ = endpoints_.apiKey;
    if (endpoints_.projectId) {
        projectId_ = *endpoints_.projectId;
    } else {
        projectId_ = endpoints_.defaultProjectId;
        Log::warning("FIREBASE_PROJECT_ID not found in .env file, using default project id");
    }
    if (!apiKey_) Log::warning("Firebase API key not found in .env file");
}

// The document base has no trailing slash because documentUrl adds one. With the project id
// "demo", documentUrl("users/u1") ends in
// "/v1/projects/demo/databases/(default)/documents/users/u1".
void FirebaseRestService::initializeUrls() {
    firebaseAuthUrl_ = endpoints_.identityBase + "/v1/accounts";
    firebaseFirestoreUrl_ = endpoints_.docstoreBase + "/v1/projects/" + projectId_ + "/databases/(default)/documents";
}

// Looks storage up on first need, preferring the one passed in. On failure storage_ stays empty
// and the call throws, so a later call looks again and succeeds once the service has been
// registered.
SecureStorageService& FirebaseRestService::ensureSecureStorageInitialized() {
    if (!storage_) {
        storage_ = deps_.storage ? deps_.storage : ServiceRegistry::shared().find<SecureStorageService>();
        if (!storage_) {
            Log::error("Error initializing SecureStorageService: the service is not registered");
            throw std::runtime_error("Failed to initialize SecureStorageService: the service is not registered");
        }
        Log::debug("SecureStorageService initialized successfully");
    }
    return *storage_;
}

// Asked for anew on each call and possibly null, so the result must be tested before use.
AuthSessionState* FirebaseRestService::session() const {
    return deps_.session ? deps_.session : ServiceRegistry::shared().find<AuthSessionState>();
}

// Uses the same length rule as present, so a stored value of 100 characters or fewer is reported
// as no token. Passing nullopt clears the flag.
void FirebaseRestService::storedTokenSeen(const std::optional<std::string>& token) { hasStoredToken_ = present(token); }

std::string FirebaseRestService::documentUrl(const std::string& path) const { return firebaseFirestoreUrl_ + "/" + path; }

// The arguments are taken by value because this is a coroutine: it needs its own copies after the
// first suspension, when the caller's variables may be gone. The status is not judged here;
// callers decide what a 404 or 400 means to them.
Future<FirebaseRestService::Reply> FirebaseRestService::send(std::string method, std::string url,
                                                             std::vector<std::pair<std::string, std::string>> headers,
                                                             std::optional<std::string> body, std::chrono::milliseconds limit,
                                                             std::string what) {
    if (!http_) {
        // Identity and document answers are small records.
        HttpClient::Options options;
        options.maxBodyBytes = qint64{8} * 1024 * 1024;
        // Created with the first request and then reused. The size limit covers whatever passes
        // through this method, share payloads included.
        http_ = std::make_unique<HttpClient>(options);
    }
    HttpClient::Request call;
    call.method = QByteArray::fromStdString(method);
    call.url = QUrl(QString::fromStdString(url));
    call.headers = std::move(headers);
    if (body) call.body = QByteArray::fromStdString(*body);
    Future<HttpResponse> sent = http_->send(std::move(call));
    // A timeout gives up the wait, not the request. A write that timed out may therefore still
    // have been carried out by the server, and repeating it has to be harmless.
    auto pendingWithin = within(*deps_.clock, sent, limit, what + " timed out");
    const HttpResponse response = co_await lifetime_.guard(pendingWithin);
    co_return Reply{response.status, response.text().toStdString()};
}

// For requests without a bearer header: the API key is part of the URL and the credentials are in
// the body.
Future<FirebaseRestService::Reply> FirebaseRestService::post(std::string url, std::string body, std::chrono::milliseconds limit,
                                                             std::string what) {
    std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/json"}};
    return send("POST", std::move(url), std::move(headers), std::move(body), limit, std::move(what));
}

// ---- init --------------------------------------------------------------------------------------

Future<void> FirebaseRestService::init() {
    Log::info("Initializing FirebaseRestService");
    loadApiKey();
    initializeUrls();
    // initializeAuth looks storage up as well, but catches and logs its own errors. Doing it here
    // first makes a missing storage service fail init visibly.
    ensureSecureStorageInitialized();
    co_await lifetime_.guard(initializeAuth());
}

// Brings the stored token into memory without sending anything. A token that is expired or cannot
// be decoded is kept all the same, since a later call may refresh it or read the user from it.
// Errors are logged and swallowed, so init goes on as if nobody were signed in.
Future<void> FirebaseRestService::initializeAuth() {
    try {
        Log::info("Initializing authentication");
        SecureStorageService& storage = ensureSecureStorageInitialized();
        const std::optional<std::string> stored = co_await lifetime_.guard(storage.getAuthToken());
        storedTokenSeen(stored);
        if (!stored) {
            Log::debug("No stored token found");
        } else if (stored->size() <= kMinTokenLength) {
            Log::warning("Invalid stored token found (" + std::to_string(stored->size()) + " characters) - will try to refresh");
            idToken_.reset();
        } else {
            Log::info("Found stored token, restoring session");
            Log::debug("Token length: " + std::to_string(stored->size()) + " characters");
            idToken_ = stored;
            try {
                const nlohmann::json payload = readJwtPayload(*stored);
                const JwtClaims claims = jwtClaimsOf(payload);
                if (claims.exp) {
                    Log::debug("Token for user: " + masked(claims.email));
                    // The claim is in seconds, the clock in milliseconds. An expiry 90 seconds
                    // ahead gives 90000, logged as 1 minute. The test for a negative rest must
                    // come first: -30000 / 60000 truncates to 0 and would otherwise be reported as
                    // merely "soon".
                    const std::int64_t left = *claims.exp * 1000 - now().millis();
                    Log::debug("Token expires in: " + std::to_string(left / 60'000) + " minutes");
                    if (left < 0)
                        Log::warning("Token is expired!");
                    else if (left / 60'000 < 5)
                        Log::warning("Token expires soon, will need refresh");
                }
            } catch (const std::exception& e) {
                Log::error(std::string("Error decoding stored token: ") + e.what());
            }
        }
        // Read for the log lines alone. The refresh token is not kept in a member; runRefresh
        // fetches it from storage whenever it needs it.
        const std::optional<std::string> refresh = co_await lifetime_.guard(storage.getRefreshToken());
        if (refresh && refresh->size() > 20)
            Log::debug("Found stored refresh token");
        else if (!refresh)
            Log::debug("No stored refresh token found");
        else
            Log::warning("Invalid stored refresh token found (" + std::to_string(refresh->size()) + " characters) - will try to refresh");
        Log::info("Authentication initialization complete");
    } catch (...) {
        Log::error("Error initializing auth: " + errorText(std::current_exception()));
    }
}

// ---- Anonymous sign-up and sign-out ------------------------------------------------------------

Future<std::string> FirebaseRestService::signInAnonymously() {
    try {
        ensureSecureStorageInitialized();
        Json body = Json::object();
        body["returnSecureToken"] = true;
        auto pendingPost = post(endpoints_.identityBase + "/v1/accounts:signUp?key=" + apiKey_.value_or(""),
                                body.dump(), kSignUpLimit, "Anonymous sign-up");
        const Reply reply = co_await lifetime_.guard(pendingPost);
        // The body in this text reaches the log in shortened form. The caller sees just the fixed
        // message thrown at the end, whatever went wrong.
        if (reply.status != 200) throw std::runtime_error("Failed to sign in anonymously: " + reply.body);
        const std::optional<std::string> token = stringMember(parseBody(reply.body), "idToken");
        if (!token || token->empty()) throw std::runtime_error("Failed to sign in anonymously: the answer carries no token");
        // The anonymous token serves the one request it was made for: the signed-in user's
        // token stays current, so nothing else is sent, or synced, as a stranger.
        Log::info("Successfully signed in anonymously");
        co_return *token;
    } catch (...) {
        Log::error("Error during anonymous sign-in: " + errorText(std::current_exception()));
    }
    throw std::runtime_error("Failed to sign in anonymously");
}

// Memory is cleared before storage, so the session held here is gone even if storage fails.
// Clearing the stored login is tried three times and is the one step whose failure is reported to
// the caller. Dropping the failure and recheck marks lets the next user start without the waiting
// times of the last one.
Future<void> FirebaseRestService::signOut() {
    try {
        Log::info("Starting Firebase signOut process");
        idToken_.reset();
        cachedUser_.reset();
        cachedUserAt_.reset();
        lastKnownUser_.reset();
        if (AuthSessionState* state = session()) state->clear();
        lastRefreshFailure_.reset();
        lastExpiredRecheck_.reset();
        SecureStorageService& storage = ensureSecureStorageInitialized();
        constexpr int kAttempts = 3;
        bool cleared = false;
        for (int attempt = 1; attempt <= kAttempts && !cleared; ++attempt) {
            // co_await is not allowed inside a catch handler, so the error is carried out of it
            // and the pause happens further down. Other methods here use flags and exception
            // pointers for the same reason.
            std::exception_ptr failure;
            try {
                co_await lifetime_.guard(storage.clearAuthData());
                cleared = true;
            } catch (...) {
                failure = std::current_exception();
            }
            if (cleared) {
                // Set only after storage has confirmed, so hasStoredToken_ does not claim an empty
                // store while the token may still be there.
                hasStoredToken_ = false;
                Log::info("Auth data cleared successfully");
                break;
            }
            Log::warning("Failed to clear auth data (attempt " + std::to_string(attempt) + "/" + std::to_string(kAttempts) +
                         "): " + errorText(failure));
            // Waits 500 ms after the first failure and 1000 ms after the second. After the third
            // there is nothing left to wait for.
            if (attempt < kAttempts) co_await lifetime_.guard(delay(*deps_.clock, std::chrono::milliseconds(500 * attempt)));
        }
        // Runs even when the login data could not be cleared, and a failure here is only logged:
        // leftover sync data does not make the sign-out fail.
        try {
            co_await lifetime_.guard(storage.clearSyncData());
            Log::info("Sync data cleared successfully");
        } catch (...) {
            Log::warning("Failed to clear sync data: " + errorText(std::current_exception()));
        }
        if (!cleared) {
            Log::error("Failed to clear auth data after 3 attempts - user may not be fully logged out");
            throw std::runtime_error("Failed to clear authentication data");
        }
        Log::info("Firebase signOut completed successfully");
    } catch (...) {
        Log::error("Critical error during sign out: " + errorText(std::current_exception()));
        throw;
    }
}

// ---- Sign-in -----------------------------------------------------------------------------------

Future<std::string> FirebaseRestService::signInWithEmailAndPassword(std::string email, std::string password) {
    try {
        Log::info(std::string("Signing in with email: ") + (email.empty() ? "empty" : "***"));
        Json body = Json::object();
        body["email"] = email;
        body["password"] = password;
        body["returnSecureToken"] = true;
        auto pendingPost = post(firebaseAuthUrl_ + ":signInWithPassword?key=" + apiKey_.value_or(""), body.dump(),
                                kSignInLimit, "Sign-in");
        const Reply reply = co_await lifetime_.guard(pendingPost);
        Log::debug("Sign in response status: " + std::to_string(reply.status));
        // Parsed before the status is looked at, because a refused sign-in carries its reason as
        // JSON too.
        const Json answer = parseBody(reply.body);
        if (reply.status == 200) {
            const std::optional<std::string> idToken = stringMember(answer, "idToken");
            const std::optional<std::string> refreshToken = stringMember(answer, "refreshToken");
            if (!idToken || idToken->empty()) throw std::runtime_error("The sign-in answer carries no id token");
            // Checked before anything is stored, so a half answer leaves the old session alone.
            if (!refreshToken || refreshToken->empty()) throw std::runtime_error("The sign-in answer carries no refresh token");
            // From here on the new login replaces the old one. The tokens are saved before the
            // session state is cleared, so an error in storage does not lift an expired state.
            idToken_ = idToken;
            Log::debug("Sign in successful, storing tokens for persistence");
            SecureStorageService& storage = ensureSecureStorageInitialized();
            co_await lifetime_.guard(storage.saveAuthToken(*idToken));
            co_await lifetime_.guard(storage.saveRefreshToken(*refreshToken));
            storedTokenSeen(idToken);
            if (AuthSessionState* state = session()) state->clear();
            lastRefreshFailure_.reset();
            lastExpiredRecheck_.reset();
            // Without dropping the cache, getCurrentUser below could return the previously
            // signed-in user for up to 30 seconds and the new token would go unchecked.
            cachedUser_.reset();
            cachedUserAt_.reset();
            // The answer came through: the service is reachable.
            resetOfflineFlag();
            co_await lifetime_.guard(storage.saveUserEmail(email));
            Log::debug("User email saved to secure storage");
            // Null means that no user could be made out at all. When the lookup cannot be
            // completed, the answer may come from the token's own claims, so a user here does not
            // prove an online check.
            const std::optional<User> user = co_await lifetime_.guard(getCurrentUser());
            if (!user) {
                Log::error("Token verification failed after sign in");
                throw FirebaseAuthException("token-verification-failed", "Failed to verify token after sign in");
            }
            // The username can come from the profile fields that onlineAnswer adds. When it is
            // absent or empty, nothing is saved.
            if (const std::optional<std::string> username = stringMember(*user, "username"); username && !username->empty()) {
                co_await lifetime_.guard(storage.saveUserUsername(*username));
                Log::debug("User username saved to secure storage");
            }
            Log::info("Sign in and token verification successful");
            // Returns the member and not the local copy, because the verification above may have
            // refreshed the token in the meantime.
            co_return *idToken_;
        }
        // If the answer has no "error" member, at() throws and the handler below passes that on.
        const Json& error = answer.at("error");
        const std::optional<std::string> message = stringMember(error, "message");
        Log::error("Sign in failed: " + message.value_or("Unknown error"));
        // The service's message doubles as the exception's code. signInWithUsernameOrEmail
        // compares that code, for example with "INVALID_PASSWORD".
        throw FirebaseAuthException(message.value_or("unknown"), message.value_or("An unknown error occurred"));
    } catch (...) {
        Log::error("Error signing in: " + errorText(std::current_exception()));
        throw;
    }
}

// Hands the text to the e-mail sign-in unchanged; a user name is not translated into an address.
// What it adds is a readable message for known error codes, while other exceptions pass through as
// they are.
Future<std::string> FirebaseRestService::signInWithUsernameOrEmail(std::string email, std::string password) {
    Log::debug(std::string("Signing in with email: ") + (email.empty() ? "empty" : "***"));
    try {
        auto pendingSignIn = signInWithEmailAndPassword(std::move(email), std::move(password));
        std::string token = co_await lifetime_.guard(pendingSignIn);
        Log::info("Successfully signed in with email");
        co_return token;
    } catch (const FirebaseAuthException& e) {
        Log::error(std::string("Error signing in with email: ") + e.what());
        if (e.code() == "user-not-found") throw FirebaseAuthException("user-not-found", "No account found with that email.");
        if (e.code() == "INVALID_PASSWORD" || e.code() == "wrong-password")
            throw FirebaseAuthException("INVALID_PASSWORD", "Incorrect password.");
        throw;
    } catch (...) {
        Log::error("Error signing in with email: " + errorText(std::current_exception()));
        throw;
    }
}

// ---- The id token ------------------------------------------------------------------------------

bool FirebaseRestService::isTokenExpiringSoon(const std::string& token) const {
    // A token without the JWT shape, without an expiry or with an unreadable payload counts as not
    // expiring, so it does not set off a refresh. With 299 seconds left the division gives 4 and
    // the answer is true; with 300 it gives 5 and the answer is false.
    try {
        if (!hasJwtShape(token)) return false;
        const JwtClaims claims = jwtClaimsOf(readJwtPayload(token));
        if (!claims.exp) return false;
        // Whole minutes, truncated toward zero: an expired token counts as expiring.
        return (*claims.exp * 1000 - now().millis()) / 60'000 < 5;
    } catch (const std::exception& e) {
        Log::error(std::string("Error checking token expiration: ") + e.what());
        return false;
    }
}

// Decides whether a token may still be handed out while refreshes are held back. A missing token
// counts as expired, one that cannot be decoded or names no expiry does not. The 30 second margin
// means a token with 20 seconds left is already treated as expired.
bool FirebaseRestService::isTokenExpired(const std::optional<std::string>& token) const {
    if (!token || token->empty()) return true;
    try {
        const JwtClaims claims = jwtClaimsOf(readJwtPayload(*token));
        if (!claims.exp) return false;
        return now().millis() + 30'000 > *claims.exp * 1000;
    } catch (const std::exception&) {
        Log::debug("Error checking token expiration: FormatError");
        return false;
    }
}

// What callers get when a refresh could not be done: the token in memory, which may itself be
// missing or old. Once the session state says expired, nothing is handed out.
std::optional<std::string> FirebaseRestService::fallbackToken() const {
    const AuthSessionState* state = session();
    if (state && state->expired()) return std::nullopt;
    return idToken_;
}

// The start time is taken only on the change from online to offline. Further failures must not
// move it, or a steady stream of calls would keep pushing the two minute retry ahead.
void FirebaseRestService::markOffline() {
    if (!isOffline_) offlineSince_ = now();
    isOffline_ = true;
}

// Clears the start time with the flag, so the next markOffline begins a full waiting time of its
// own.
void FirebaseRestService::resetOfflineFlag() {
    if (!isOffline_) return;
    Log::info("Resetting offline flag - connection restored");
    isOffline_ = false;
    offlineSince_.reset();
}

// Answers from memory if it can, otherwise from storage. In both cases a token near its end is
// refreshed first; if that yields nothing, the token at hand is returned, so callers must still
// expect the server to refuse it.
Future<std::optional<std::string>> FirebaseRestService::getIdToken() {
    if (present(idToken_)) {
        if (isTokenExpiringSoon(*idToken_)) {
            Log::debug("Token expiring soon, attempting refresh");
            const std::optional<std::string> refreshed = co_await lifetime_.guard(refreshIdToken());
            if (refreshed) co_return refreshed;
        }
        co_return idToken_;
    }
    try {
        std::optional<std::string> stored;
        // Storage that has not been looked up yet is treated like empty storage: the caller gets
        // nullopt, not an exception.
        if (SecureStorageService* storage = storageIfLookedUp()) stored = co_await lifetime_.guard(storage->getAuthToken());
        storedTokenSeen(stored);
        idToken_ = stored;
        if (!present(idToken_)) {
            Log::debug("No token found in secure storage");
            co_return std::nullopt;
        }
        Log::debug("Retrieved auth token from secure storage");
        if (isTokenExpiringSoon(*idToken_)) {
            Log::debug("Stored token expiring soon, attempting refresh");
            const std::optional<std::string> refreshed = co_await lifetime_.guard(refreshIdToken());
            if (refreshed) co_return refreshed;
        }
        co_return idToken_;
    } catch (...) {
        Log::error("Error getting auth token: " + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

// Lets one refresh run at a time. Each refresh stores the refresh token it is given, so two side
// by side could overwrite each other's result. A forced call that arrives during an ordinary
// refresh joins it and does not start one of its own.
Future<std::optional<std::string>> FirebaseRestService::refreshIdToken(bool force) {
    // Callers that arrive while a refresh is under way wait for the same answer.
    if (refreshInFlight_) return *refreshInFlight_;
    Future<std::optional<std::string>> running = runRefresh(force);
    // A refresh that ended at once, for instance in the cooldown, is not remembered. The member is
    // set before the waiter is attached, so that the waiter's reset comes after it.
    if (!running.isReady()) {
        refreshInFlight_ = running;
        // The waiter may run when the service no longer exists, and then it must not use `this`.
        // The lock fails if alive_ is gone, and the value is false from the start of the
        // destructor.
        std::weak_ptr<bool> alive = alive_;
        running.onFinished([this, alive] {
            if (const auto still = alive.lock(); still && *still) refreshInFlight_.reset();
        });
    }
    return running;
}

// Passes a series of gates before it sends anything: the cooldown and failure pause, or for an
// expired session the 30 minute recheck, and then the offline wait. `force` skips the first three
// and clears the offline flag. Afterwards the outcome updates the token, the timestamps and the
// session state together.
Future<std::optional<std::string>> FirebaseRestService::runRefresh(bool force) {
    const UtcTime at = now();
    AuthSessionState* state = session();
    bool recheck = false;
    if (!state || !state->expired()) {
        if (!force) {
            if (lastSuccessfulRefresh_ && sinceMillis(at, lastSuccessfulRefresh_) < std::chrono::milliseconds(refreshCooldown_).count()) {
                // The rest is in seconds and split for the log: 125 seconds show as "2m 5s".
                const std::int64_t left = (std::chrono::milliseconds(refreshCooldown_).count() - sinceMillis(at, lastSuccessfulRefresh_)) / 1000;
                Log::debug("[TokenRefresh] Skipping refresh: cooldown active (" + std::to_string(left / 60) + "m " +
                           std::to_string(left % 60) + "s left)");
                co_return idToken_;
            }
            if (lastRefreshFailure_ && sinceMillis(at, lastRefreshFailure_) < kFailureBackoffMillis) {
                const std::int64_t left = (kFailureBackoffMillis - sinceMillis(at, lastRefreshFailure_)) / 1000;
                Log::debug("[TokenRefresh] Skipping refresh: recent failure backoff (" + std::to_string(left) + "s left)");
                // During the pause after a refusal the old token is returned only while it is
                // still usable; an expired one would just be refused again.
                if (isTokenExpired(idToken_)) co_return std::nullopt;
                co_return idToken_;
            }
        }
    } else {
        // Without an earlier recheck on record the attempt goes ahead at once.
        if (!force && lastExpiredRecheck_ && sinceMillis(at, lastExpiredRecheck_) < kExpiredRecheckMillis) {
            if (!lastExpiredSkipLog_ || sinceMillis(at, lastExpiredSkipLog_) > kSkipLogMillis) {
                lastExpiredSkipLog_ = at;
                Log::debug("[TokenRefresh] Skipping refresh: session expired, waiting for re-sign-in");
            }
            co_return std::nullopt;
        }
        Log::debug("[TokenRefresh] Session expired, attempting periodic recheck");
        // Makes the exits below record this attempt. A timeout or transport error leaves the
        // record alone, as the server has given no verdict; then the offline wait spaces out the
        // next try.
        recheck = true;
    }
    if (force && isOffline_) {
        Log::info("[TokenRefresh] Forced refresh, clearing offline flag");
        resetOfflineFlag();
    }
    if (isOffline_) {
        // At exactly two minutes the call still counts as too early; one millisecond later it
        // clears the flag and goes on.
        if (!offlineSince_ || sinceMillis(at, offlineSince_) <= kOfflineRetryMillis) {
            Log::debug("[TokenRefresh] Offline mode, skipping token refresh");
            co_return fallbackToken();
        }
        Log::info("[TokenRefresh] Offline for >2 min, retrying");
        resetOfflineFlag();
    }
    Log::debug("[TokenRefresh] Attempting to force refresh ID token");
    std::exception_ptr failure;
    bool timedOut = false;
    try {
        SecureStorageService* storage = storageIfLookedUp();
        // This only checks that there is an id token, in memory or in storage; the stored one is
        // not copied into idToken_. After forceRefreshToRealUser has emptied the member, the
        // stored copy is what lets the refresh go on.
        if (!present(idToken_)) {
            std::optional<std::string> stored;
            if (storage) stored = co_await lifetime_.guard(storage->getAuthToken());
            if (!present(stored)) {
                Log::debug("[TokenRefresh] No valid token to refresh");
                if (recheck) lastExpiredRecheck_ = at;
                co_return std::nullopt;
            }
        }
        // Without storage this stays empty and the method returns just below. Past that check
        // `storage` is therefore known not to be null, which the saves after a good answer rely
        // on.
        std::optional<std::string> refreshToken;
        if (storage) refreshToken = co_await lifetime_.guard(storage->getRefreshToken());
        if (!refreshToken) {
            Log::debug("[TokenRefresh] No refresh token available");
            if (recheck) lastExpiredRecheck_ = at;
            co_return std::nullopt;
        }
        Json body = Json::object();
        body["grant_type"] = "refresh_token";
        body["refresh_token"] = *refreshToken;
        auto pendingPost = post(endpoints_.tokenBase + "/v1/token?key=" + apiKey_.value_or(""), body.dump(),
                                kRefreshLimit, "refreshIdToken");
        const Reply reply = co_await lifetime_.guard(pendingPost);
        // Any answer counts as a recheck, whether it is a success or a refusal. A success takes
        // the mark away again below.
        if (recheck) lastExpiredRecheck_ = at;
        if (reply.status == 200) {
            const Json answer = parseBody(reply.body);
            idToken_ = stringMember(answer, "id_token");
            if (!idToken_) throw std::runtime_error("The refresh answer carries no id_token");
            const std::optional<std::string> newRefresh = stringMember(answer, "refresh_token");
            if (!newRefresh) throw std::runtime_error("The refresh answer carries no refresh_token");
            co_await lifetime_.guard(storage->saveAuthToken(*idToken_));
            co_await lifetime_.guard(storage->saveRefreshToken(*newRefresh));
            storedTokenSeen(idToken_);
            resetOfflineFlag();
            // Starts the cooldown. Clearing the failure mark, the recheck mark and the session
            // state with it brings the refresh gates back to the normal signed-in case.
            lastSuccessfulRefresh_ = now();
            lastRefreshFailure_.reset();
            lastExpiredRecheck_.reset();
            if (state) state->clear();
            Log::debug("[TokenRefresh] Successfully refreshed ID token");
            co_return idToken_;
        }
        const std::optional<std::string> code = TokenRefreshClassifier::errorCodeOf(reply.body);
        Log::warning("[TokenRefresh] Failed to refresh token: " + std::to_string(reply.status) + (code ? " (" + *code + ")" : ""));
        // Counted from the start of the attempt and not from the arrival of the answer, so the
        // pause is shorter by the time the request took.
        lastRefreshFailure_ = at;
        const TokenRefreshClassification verdict = TokenRefreshClassifier::classify(reply.status, reply.body);
        // A terminal verdict is reported to the session state, which decides whether the session
        // has now expired. The caller gets no token either way.
        if (verdict.isTerminal) {
            if (state && state->recordTerminalFailure(verdict.reason.value_or(""), at)) {
                // The session has just expired: the next recheck waits its 30 minutes instead of
                // sending the same refused refresh token again at once.
                if (!lastExpiredRecheck_) lastExpiredRecheck_ = at;
            }
            co_return std::nullopt;
        }
        // For refusals that are not terminal the status decides: a 503 gives nullopt, while a 400
        // gives the token still held, unless the session has expired.
        if (reply.status != 400) co_return std::nullopt;
        Log::debug("[TokenRefresh] Non-critical refresh error, keeping existing token");
        co_return fallbackToken();
    } catch (const TimeoutError&) {
        timedOut = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (timedOut)
        Log::warning("[TokenRefresh] refreshIdToken timed out, marking as offline");
    else
        Log::error("[TokenRefresh] Error refreshing token: " + errorText(failure));
    // Reached by timeouts and by other exceptions from the attempt, storage errors included. The
    // failure mark is left untouched, so the two minute offline wait applies and not the three
    // minute pause.
    markOffline();
    co_return fallbackToken();
}

// Empties the token in memory, so a failed refresh does not leave the old one in use there. The
// marks are reset so that later ordinary refreshes are not held back by an earlier cooldown or
// failure. The result is dropped because a new token is already in idToken_.
Future<void> FirebaseRestService::forceRefreshToRealUser() {
    lastSuccessfulRefresh_.reset();
    lastRefreshFailure_.reset();
    idToken_.reset();
    (void)co_await lifetime_.guard(refreshIdToken(true));
}

// Reads the id from the token's claims without an account lookup, though getIdToken may refresh
// first. No token, a wrong shape, an unreadable payload and an empty id all give nullopt.
Future<std::optional<std::string>> FirebaseRestService::getCurrentUserId() {
    const std::optional<std::string> token = co_await lifetime_.guard(getIdToken());
    if (!token) co_return std::nullopt;
    try {
        if (!hasJwtShape(*token)) co_return std::nullopt;
        const JwtClaims claims = jwtClaimsOf(readJwtPayload(*token));
        if (claims.userId && !claims.userId->empty()) co_return claims.userId;
    } catch (const std::exception& e) {
        Log::error(std::string("Error decoding uid from token: ") + e.what());
    }
    co_return std::nullopt;
}

// ---- The current user --------------------------------------------------------------------------

void FirebaseRestService::cacheCurrentUser(User user) {
    // Logged before the move below, after which `user` must not be read.
    Log::debug("Cached current user: " + maskedOf(user));
    cachedUser_ = std::move(user);
    cachedUserAt_ = now();
}

// Records the outcome of each resolution in lastKnownUser_, including "nobody", so that the value
// does not outlive the user it describes.
Future<std::optional<FirebaseRestService::User>> FirebaseRestService::getCurrentUser() {
    std::optional<User> user = co_await lifetime_.guard(resolveCurrentUser());
    lastKnownUser_ = user;
    co_return user;
}

// Tries three sources in order: the 30 second cache, the stored token while offline, and the full
// resolution with a time limit. Only an answer from the full resolution is cached.
Future<std::optional<FirebaseRestService::User>> FirebaseRestService::resolveCurrentUser() {
    const UtcTime at = now();
    if (cachedUser_ && cachedUserAt_) {
        if (sinceMillis(at, cachedUserAt_) < kCacheMillis) co_return cachedUser_;
        cachedUser_.reset();
        cachedUserAt_.reset();
    }
    if (isOffline_) {
        if (!offlineSince_ || sinceMillis(at, offlineSince_) <= kOfflineRetryMillis) co_return co_await lifetime_.guard(getStoredUserData());
        Log::info("Offline for >2 min, retrying getCurrentUser");
        resetOfflineFlag();
    }
    // Carries the kind of failure out of the handlers, because the stored data has to be awaited
    // after them.
    enum class Failure { none, timeout, network, other } failure = Failure::none;
    std::string failureText;
    try {
        // Reset before each run, since getCurrentUserWithTimeout only ever sets it. It separates
        // the two meanings of an empty answer: nobody signed in, or no user to be had despite a
        // token.
        noTokenFound_ = false;
        Future<std::optional<User>> resolution = getCurrentUserWithTimeout();
        // Limits the resolution as a whole, on top of the limits of the single requests in it.
        // After a timeout the resolution itself runs on unobserved and may still change idToken_.
        auto pendingWithin = within(*deps_.clock, resolution, kResolutionLimit, "getCurrentUser timed out after 8 seconds");
        std::optional<User> user = co_await lifetime_.guard(pendingWithin);
        if (!user) {
            // Nobody is signed in: that says nothing about the network.
            if (noTokenFound_) co_return std::nullopt;
            markOffline();
            Log::warning("Marked as offline due to timeout, using stored data");
            co_return co_await lifetime_.guard(getStoredUserData());
        }
        const auto offline = user->find("isOffline");
        // An answer made from the token's claims says isOffline and leaves the flag as it is. A
        // missing or non-boolean mark is read as online.
        if (offline == user->end() || !offline->is_boolean() || !offline->get<bool>()) resetOfflineFlag();
        Log::debug("getCurrentUser result: User found");
        Log::debug("User email: " + maskedOf(*user) + ", isOffline: " +
                   (offline != user->end() && offline->is_boolean() && offline->get<bool>() ? "true" : "false"));
        cacheCurrentUser(*user);
        co_return user;
    } catch (const TimeoutError&) {
        failure = Failure::timeout;
    } catch (const HttpError& e) {
        failure = Failure::network;
        failureText = e.what();
    } catch (...) {
        failure = Failure::other;
        failureText = errorText(std::current_exception());
    }
    if (failure == Failure::timeout)
        Log::warning("getCurrentUser timed out, marking as offline");
    else if (failure == Failure::network)
        Log::error("Network error in getCurrentUser: " + failureText);
    else
        Log::error("Error in getCurrentUser: " + failureText);
    // Setting the flag makes the next calls go straight to the stored data for two minutes, so
    // they do not each wait for a timeout.
    markOffline();
    co_return co_await lifetime_.guard(getStoredUserData());
}

// Three outcomes must be kept apart: a 400 throws, which makes the caller try a refresh; another
// status or an empty user list gives nullopt, which sends it to the offline answer; a user means
// the token was accepted.
Future<std::optional<FirebaseRestService::User>> FirebaseRestService::lookupAccount(std::string token, bool withProfile) {
    Json body = Json::object();
    body["idToken"] = token;
    auto pendingPost = post(firebaseAuthUrl_ + ":lookup?key=" + apiKey_.value_or(""), body.dump(), kLookupLimit,
                            "Token verification");
    const Reply reply = co_await lifetime_.guard(pendingPost);
    if (reply.status == 400) throw FirebaseAuthException("invalid-id-token", "Invalid ID token");
    if (reply.status != 200) co_return std::nullopt;
    const Json answer = parseBody(reply.body);
    const auto users = answer.find("users");
    if (users == answer.end() || !users->is_array() || users->empty()) co_return std::nullopt;
    const Json account = users->front();
    if (!withProfile) co_return onlineAnswer(account, std::nullopt);
    Log::debug("Token verified online: " + maskedOf(account));
    std::optional<DocValue::Map> profile;
    try {
        const std::optional<std::string> localId = stringMember(account, "localId");
        // The profile is an extra. A refused read, an unreadable document or a timeout leaves it
        // empty, and the user is returned with the account data alone.
        if (localId && idToken_) {
            std::vector<std::pair<std::string, std::string>> headers{{"Authorization", "Bearer " + *idToken_}};
            auto pendingSend = send("GET", documentUrl("users/" + *localId), std::move(headers), std::nullopt,
                                    kDocumentLimit, "Profile document read");
            const Reply document = co_await lifetime_.guard(pendingSend);
            if (document.status == 200) {
                // A document without "fields" is read as one with no fields, so it adds nothing to
                // the account.
                const nlohmann::json fields = nlohmann::json::parse(document.body).value("fields", nlohmann::json::object());
                profile = decodeDocumentFields(fields);
            }
        }
    } catch (...) {
        Log::warning("Error fetching Firestore data, continuing with basic user info: " + errorText(std::current_exception()));
    }
    co_return onlineAnswer(account, profile);
}

// Works down a ladder: online lookup, refresh with a second lookup, the claims of the token at
// hand, the claims of a refreshed token, stored data. It sets no overall limit itself;
// resolveCurrentUser does that. Errors end in nullopt and not in an exception.
Future<std::optional<FirebaseRestService::User>> FirebaseRestService::getCurrentUserWithTimeout() {
    try {
        if (!idToken_) {
            Log::debug("No ID token available in memory");
            SecureStorageService& storage = ensureSecureStorageInitialized();
            const std::optional<std::string> stored = co_await lifetime_.guard(storage.getAuthToken());
            storedTokenSeen(stored);
            if (!stored) {
                Log::debug("No token found in secure storage");
                // Tells resolveCurrentUser that nobody is signed in, so it does not go on to set
                // the offline flag.
                noTokenFound_ = true;
                co_return std::nullopt;
            }
            Log::debug("Found token in secure storage, using it");
            idToken_ = stored;
        }
        // Online check.
        bool invalidToken = false;
        try {
            Log::debug("Attempting to verify token online");
            std::optional<User> online;
            try {
                online = co_await lifetime_.guard(lookupAccount(*idToken_, true));
            } catch (const FirebaseAuthException&) {
                invalidToken = true;
            }
            if (online) co_return online;
            if (invalidToken) {
                Log::warning("Invalid ID token, trying to refresh");
                // An ordinary refresh, subject to the cooldown, so it may hand back the very token
                // that was just refused. The second lookup then throws, which is logged, and the
                // offline answer follows.
                const std::optional<std::string> refreshed = co_await lifetime_.guard(refreshIdToken());
                if (refreshed) {
                    try {
                        std::optional<User> verified = co_await lifetime_.guard(lookupAccount(*refreshed, false));
                        if (verified) {
                            Log::info("Token refresh successful, user verified: " + maskedOf(*verified));
                            co_return verified;
                        }
                    } catch (...) {
                        Log::error("Error retrying token verification: " + errorText(std::current_exception()));
                    }
                }
            }
        } catch (const TimeoutError&) {
            Log::warning("Token verification timed out, proceeding with offline mode.");
        } catch (...) {
            Log::error("Network error during online verification: " + errorText(std::current_exception()));
        }
        // Offline answer from the token itself.
        bool decoded = false;
        try {
            Log::debug("Using stored token for offline operation");
            if (idToken_ && hasJwtShape(*idToken_)) {
                const nlohmann::json payload = readJwtPayload(*idToken_);
                // Lets the handler tell an unreadable token from an error that came later; the
                // decoding message is logged only for the first.
                decoded = true;
                const JwtClaims claims = jwtClaimsOf(payload);
                // An expired token still says who the user is. Whether or not the refresh works,
                // the answer is built from the claims already read; the refresh is for the
                // requests that come after.
                if (claims.exp && now().millis() > *claims.exp * 1000) {
                    Log::warning("Stored token is expired, attempting refresh");
                    const std::optional<std::string> refreshed = co_await lifetime_.guard(refreshIdToken());
                    if (refreshed) {
                        Log::info("Token refreshed successfully, returning user data with new token");
                    } else {
                        const AuthSessionState* state = session();
                        if (state && state->expired())
                            Log::warning("Session expired, continuing with stored user data for local use only");
                        else
                            Log::warning("Token refresh failed, but continuing with stored user data for offline use");
                    }
                }
                co_return offlineAnswer(payload);
            }
        } catch (...) {
            if (!decoded) Log::error("Error decoding stored token: " + errorText(std::current_exception()));
        }
        // Reached when the token at hand does not have the JWT shape or handling it failed. A
        // refresh may bring one that can be read.
        const std::optional<std::string> refreshed = co_await lifetime_.guard(refreshIdToken());
        if (refreshed && hasJwtShape(*refreshed)) {
            try {
                co_return offlineAnswer(readJwtPayload(*refreshed));
            } catch (...) {
                Log::error("Error decoding refreshed token: " + errorText(std::current_exception()));
            }
        }
        Log::warning("Could not decode token, attempting to get stored user data");
        co_return co_await lifetime_.guard(getStoredUserData());
    } catch (...) {
        Log::error("Error in _getCurrentUserWithTimeout: " + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

// Answers from the token's claims alone and sends nothing, so it is fit for use while offline. The
// expiry is not checked: an expired token still gives a user. Without a readable token the answer
// is nullopt.
Future<std::optional<FirebaseRestService::User>> FirebaseRestService::getStoredUserData() {
    try {
        if (!idToken_) {
            SecureStorageService& storage = ensureSecureStorageInitialized();
            const std::optional<std::string> stored = co_await lifetime_.guard(storage.getAuthToken());
            storedTokenSeen(stored);
            if (!stored) {
                Log::debug("No stored token found in _getStoredUserData");
                co_return std::nullopt;
            }
            idToken_ = stored;
        }
        if (hasJwtShape(*idToken_)) co_return offlineAnswer(readJwtPayload(*idToken_));
        Log::warning("Invalid token format in _getStoredUserData");
    } catch (...) {
        Log::error("Error getting stored user data: " + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

// ---- Documents ---------------------------------------------------------------------------------

Future<std::optional<FirebaseRestService::Json>> FirebaseRestService::getListSyncMetadata() {
    // Stands in when there is no usable document. The 1970 sync time is a placeholder, which both
    // uses below replace with the current time.
    const auto defaults = [] {
        Json folder = Json::object();
        folder["id"] = "all";
        folder["name"] = "All Lists";
        folder["armyListIds"] = Json::array();
        Json out = Json::object();
        out["lastSyncTime"] = UtcTime::fromMillis(0).toIso8601().toStdString();
        out["lastModifiedTimes"] = Json::object();
        out["undownloadedLists"] = Json::object();
        out["deletedLists"] = Json::object();
        out["folders"] = Json::array({folder});
        return out;
    };
    // Taken before the first wait, so it stands for the start of the call and not for the moment
    // the answer came.
    const std::string nowIso = utcIso8601FromMillis(now().millis());
    std::exception_ptr failure;
    try {
        const std::optional<User> user = co_await lifetime_.guard(getCurrentUser());
        if (!user || user->value("isAnonymous", false)) {
            Log::debug("Cannot get sync metadata: User not logged in or anonymous");
            co_return std::nullopt;
        }
        const std::optional<std::string> token = co_await lifetime_.guard(getIdToken());
        if (!token) {
            Log::debug("Cannot get sync metadata: No valid auth token");
            co_return std::nullopt;
        }
        const std::string uid = stringMember(*user, "localId").value_or("");
        std::vector<std::pair<std::string, std::string>> headers{{"Authorization", "Bearer " + *token}};
        auto pendingSend = send("GET", documentUrl("sync_metadata/" + uid), std::move(headers), std::nullopt,
                                kDocumentLimit, "Sync metadata read");
        const Reply reply = co_await lifetime_.guard(pendingSend);
        if (reply.status == 200) {
            const nlohmann::json answer = nlohmann::json::parse(reply.body);
            if (answer.is_object() && answer.contains("fields")) {
                const Json stored = fieldsToJson(decodeDocumentFields(answer["fields"]));
                // Returns a pointer into `stored`, valid as long as that local lives, or null for
                // a missing name. This lets the lines below treat "missing" and "wrong type" in
                // one condition.
                const auto member = [&](const char* name) -> const Json* {
                    const auto it = stored.find(name);
                    return it == stored.end() ? nullptr : &*it;
                };
                Json out = Json::object();
                const Json* lastSync = member("lastSyncTime");
                out["lastSyncTime"] = lastSync && !lastSync->is_null() ? *lastSync : Json(nowIso);
                const Json* modified = member("lastModifiedTimes");
                out["lastModifiedTimes"] = modified && modified->is_object() ? *modified : Json::object();
                const Json* undownloaded = member("undownloadedLists");
                out["undownloadedLists"] = undownloaded && undownloaded->is_object() ? *undownloaded : Json::object();
                const Json* deleted = member("deletedLists");
                // Passed on in whatever shape it was stored. updateListSyncMetadata accepts both
                // an array of ids and an object with ids as keys, so either shape can be sent
                // back.
                out["deletedLists"] = deleted ? *deleted : Json::array();
                Json folders = Json::array();
                const Json* storedFolders = member("folders");
                if (storedFolders && storedFolders->is_array()) {
                    // Each folder is rebuilt from three known members, and other members are
                    // dropped. Ids that are not text are turned into text: 7 becomes "7". Entries
                    // that are not objects are skipped, while a folder without id or name gets
                    // empty ones.
                    for (const Json& element : *storedFolders) {
                        if (!element.is_object()) continue;
                        Json folder = Json::object();
                        folder["id"] = stringMember(element, "id").value_or("");
                        folder["name"] = stringMember(element, "name").value_or("");
                        Json ids = Json::array();
                        if (const auto it = element.find("armyListIds"); it != element.end() && it->is_array())
                            for (const Json& id : *it) ids.push_back(textForm(id));
                        folder["armyListIds"] = ids;
                        folders.push_back(folder);
                    }
                } else {
                    Log::debug("No folders found in sync metadata");
                }
                out["folders"] = folders;
                const Json* lastFolder = member("lastFolderUpdate");
                out["lastFolderUpdate"] = lastFolder ? *lastFolder : Json(nullptr);
                co_return out;
            }
            Log::warning("Unexpected response format: No fields found in sync metadata document");
        } else if (reply.status == 404) {
            Log::debug("Sync metadata document not found, will create with defaults on next update");
        } else {
            Log::warning("Error fetching sync metadata document: " + std::to_string(reply.status) + " - " + reply.body);
        }
        Log::debug("No valid sync metadata found, returning defaults");
        Json out = defaults();
        out["lastSyncTime"] = nowIso;
        co_return out;
    } catch (...) {
        failure = std::current_exception();
    }
    // A network failure must reach the caller: defaults would look like an account without any
    // lists. Other errors are answered with defaults. The rethrow happens outside the handler,
    // from the saved pointer.
    if (looksLikeNetworkFailure(failure)) {
        Log::error("Network error getting sync metadata: " + errorText(failure));
        std::rethrow_exception(failure);
    }
    Log::error("Error getting sync metadata: " + errorText(failure));
    Json out = defaults();
    out["lastSyncTime"] = nowIso;
    co_return out;
}

// Writes only those members that `metadata` contains, converted to the store's typed form, and
// creates the document if it does not exist. Without a user or token it returns quietly; a failed
// write throws.
Future<void> FirebaseRestService::updateListSyncMetadata(Json metadata) {
    try {
        const std::optional<User> user = co_await lifetime_.guard(getCurrentUser());
        if (!user || user->value("isAnonymous", false)) {
            Log::debug("Cannot update sync metadata: User not logged in or anonymous");
            co_return;
        }
        const std::optional<std::string> token = co_await lifetime_.guard(getIdToken());
        if (!token) {
            Log::debug("Cannot update sync metadata: No valid auth token");
            co_return;
        }
        const std::string uid = stringMember(*user, "localId").value_or("");
        const std::string nowIso = utcIso8601FromMillis(now().millis());
        // Guards each access below, because operator[] on a non-const object would insert a null
        // member for a missing name.
        const auto has = [&](const char* name) { return metadata.is_object() && metadata.contains(name); };
        Json fields = Json::object();
        fields["userId"] = stringValue(uid);
        fields["updatedAt"] = Json{{"timestampValue", nowIso}};
        if (has("lastSyncTime")) {
            const Json& v = metadata["lastSyncTime"];
            fields["lastSyncTime"] = stringValue(v.is_null() ? nowIso : textForm(v));
        }
        if (has("lastModifiedTimes")) {
            const Json& v = metadata["lastModifiedTimes"];
            // A wrong type stops the whole update before anything is sent. Null is accepted and
            // writes an empty map. A member such as "a": 5 is stored as the text "5".
            if (!v.is_null() && !v.is_object()) throw std::runtime_error("lastModifiedTimes is not a map");
            Json inner = Json::object();
            if (v.is_object())
                for (const auto& [key, value] : v.items()) inner[key] = stringValue(textForm(value));
            fields["lastModifiedTimes"] = Json{{"mapValue", Json{{"fields", inner}}}};
        }
        if (has("undownloadedLists")) {
            const Json& v = metadata["undownloadedLists"];
            if (!v.is_null() && !v.is_object()) throw std::runtime_error("undownloadedLists is not a map");
            Json outer = Json::object();
            if (v.is_object())
                for (const auto& [key, value] : v.items()) {
                    // One level deeper than above: each key holds a map of its own. Null members
                    // are left out, and a value that is not an object becomes an empty map.
                    Json inner = Json::object();
                    if (value.is_object())
                        for (const auto& [name, text] : value.items())
                            if (!text.is_null()) inner[name] = stringValue(textForm(text));
                    outer[key] = Json{{"mapValue", Json{{"fields", inner}}}};
                }
            fields["undownloadedLists"] = Json{{"mapValue", Json{{"fields", outer}}}};
        }
        if (has("deletedLists")) {
            const Json& v = metadata["deletedLists"];
            Json values = Json::array();
            // Takes ids from either shape of deletedLists: the elements of an array or the keys of
            // an object. Surrounding blanks are cut and ids that are blank throughout are dropped.
            const auto add = [&](const std::string& id) {
                const std::string clean = trimmed(id);
                if (!clean.empty()) values.push_back(stringValue(clean));
            };
            if (v.is_array())
                for (const Json& element : v) add(textForm(element));
            else if (v.is_object())
                for (const auto& [key, value] : v.items()) add(key);
            // An empty result leaves the field out of the body, hence out of the mask, and the
            // list already stored stays as it is.
            if (!values.empty()) fields["deletedLists"] = Json{{"arrayValue", Json{{"values", values}}}};
        }
        if (!fields.contains("deletedLists")) Log::info("deletedLists NOT in requestBodyFields");
        if (has("folders")) {
            const Json& v = metadata["folders"];
            Json values = Json::array();
            if (v.is_array())
                for (const Json& folder : v) {
                    if (!folder.is_object()) continue;
                    // The folder "all" is the one the defaults above make up, so it is not written
                    // to the store.
                    if (const auto id = folder.find("id"); id != folder.end() && textForm(*id) == "all") continue;
                    Json f = Json::object();
                    if (folder.contains("id")) f["id"] = stringValue(textForm(folder["id"]));
                    if (folder.contains("name")) f["name"] = stringValue(textForm(folder["name"]));
                    if (const auto ids = folder.find("armyListIds"); ids != folder.end() && ids->is_array()) {
                        Json list = Json::array();
                        for (const Json& id : *ids) list.push_back(stringValue(textForm(id)));
                        f["armyListIds"] = Json{{"arrayValue", Json{{"values", list}}}};
                    }
                    values.push_back(Json{{"mapValue", Json{{"fields", f}}}});
                }
            // Unlike deletedLists this is written even when empty; otherwise removing the last
            // folder would leave the old ones stored.
            fields["folders"] = Json{{"arrayValue", Json{{"values", values}}}};
        }
        if (has("lastFolderUpdate")) {
            const Json& v = metadata["lastFolderUpdate"];
            fields["lastFolderUpdate"] = stringValue(v.is_null() ? nowIso : textForm(v));
        }
        // With a mask, PATCH changes the named fields and leaves the others alone. A field meant
        // to reach an existing document therefore needs its name in this list as well as in the
        // body. With folders alone the result is
        // "updateMask.fieldPaths=folders&updateMask.fieldPaths=updatedAt".
        std::string mask;
        for (const char* name : {"folders", "lastFolderUpdate", "deletedLists", "lastModifiedTimes", "lastSyncTime"})
            if (fields.contains(name)) mask += std::string("updateMask.fieldPaths=") + name + "&";
        mask += "updateMask.fieldPaths=updatedAt";
        Json document = Json::object();
        document["fields"] = fields;
        const std::string body = document.dump();
        std::vector<std::pair<std::string, std::string>> headers{{"Authorization", "Bearer " + *token},
                                                                 {"Content-Type", "application/json"}};
        // Headers and body are copied and not moved, because the creation below sends the same
        // ones again after a 404.
        auto pendingSend = send("PATCH", documentUrl("sync_metadata/" + uid) + "?" + mask, headers, body,
                                kDocumentLimit, "Sync metadata write");
        const Reply reply = co_await lifetime_.guard(pendingSend);
        if (reply.status != 200 && reply.status != 404) Log::error("Firestore response body: " + reply.body);
        if (reply.status == 404) {
            Log::debug("Sync metadata document not found, creating a new one");
            auto pendingCreate = send("POST", firebaseFirestoreUrl_ + "/sync_metadata?documentId=" + uid, headers, body,
                                      kDocumentLimit, "Sync metadata creation");
            const Reply created = co_await lifetime_.guard(pendingCreate);
            if (created.status != 200) {
                Log::error("Error creating sync metadata: " + created.body);
                throw std::runtime_error("Failed to create sync metadata");
            }
        } else if (reply.status != 200) {
            Log::error("Error updating sync metadata: " + std::to_string(reply.status));
            Log::error("Response: " + reply.body);
            throw std::runtime_error("Failed to update sync metadata");
        }
    } catch (...) {
        Log::error("Error updating sync metadata: " + errorText(std::current_exception()));
        throw;
    }
}

// Makes an attempt and reports little: without a user, id or token it returns silently, and a
// refusal is only logged. Exceptions from the request, such as a timeout, do reach the caller. The
// mask keeps the rest of the user document unchanged.
Future<void> FirebaseRestService::updateFirestoreUsername(std::string username) {
    const std::optional<User> user = co_await lifetime_.guard(getCurrentUser());
    if (!user) co_return;
    const std::optional<std::string> uid = stringMember(*user, "localId");
    if (!uid || !idToken_) co_return;
    Json body = Json::object();
    body["fields"] = Json{{"username", stringValue(username)}};
    std::vector<std::pair<std::string, std::string>> headers{{"Authorization", "Bearer " + *idToken_},
                                                             {"Content-Type", "application/json"}};
    auto pendingSend = send("PATCH", documentUrl("users/" + *uid) + "?updateMask.fieldPaths=username", std::move(headers),
                            body.dump(), kDocumentLimit, "Username write");
    const Reply reply = co_await lifetime_.guard(pendingSend);
    if (reply.status != 200) Log::error("Failed to update Firestore username: " + std::to_string(reply.status));
}

// Does not fail: a timeout, a refused request or an unexpected body all give a default
// IntegrationConfig. The document is read without an authorization header, so it works with nobody
// signed in.
Future<FirebaseRestService::IntegrationConfig> FirebaseRestService::getIntegrationConfig(std::string name, std::string label) {
    const std::string prefix = "[getIntegrationConfig:" + label + "]";
    std::string failureText;
    try {
        Reply reply;
        bool timedOut = false;
        try {
            auto pendingSend = send("GET", documentUrl("config/" + name), {}, std::nullopt, kConfigLimit, label + " config check");
            reply = co_await lifetime_.guard(pendingSend);
        } catch (const TimeoutError&) {
            timedOut = true;
        }
        if (timedOut) {
            Log::warning(prefix + " " + label + " config check timed out");
            // Thrown outside the inner handler, with the integration's label in the text, and
            // picked up by the outer one, which logs it.
            throw TimeoutError(label + " config check timed out");
        }
        if (reply.status == 200) {
            // With exceptions turned off, a body that is not JSON gives a discarded value. That is
            // not an object, so it falls through to the warning below.
            const nlohmann::json answer = nlohmann::json::parse(reply.body, nullptr, false);
            if (answer.is_object() && answer.contains("fields") && answer["fields"].is_object() && answer["fields"].contains("visible")) {
                const nlohmann::json& fields = answer["fields"];
                const auto flag = [&](const char* key) {
                    const auto it = fields.find(key);
                    // True only for a typed boolean that is really true. A missing field, another
                    // type such as the text "true", or false all count as off.
                    return it != fields.end() && it->is_object() && it->value("booleanValue", nlohmann::json()) == true;
                };
                // The values are assigned by position, so their order has to match the order of
                // the struct's members.
                IntegrationConfig config{flag("11th"), flag("visible")};
                Log::info(prefix + " " + label + " visible=" + (config.visible ? "true" : "false") +
                          ", 11th=" + (config.eleventh ? "true" : "false"));
                co_return config;
            }
            Log::warning(prefix + " Response does not contain fields.visible");
        } else {
            Log::warning(prefix + " Non-200 response: " + std::to_string(reply.status));
        }
        co_return IntegrationConfig{};
    } catch (...) {
        failureText = errorText(std::current_exception());
    }
    Log::error(prefix + " Error checking " + label + " config: " + failureText);
    co_return IntegrationConfig{};
}

// Accepts the token list either as a plain array or in the store's typed form. Any failure gives
// an empty list, which the caller cannot tell from a list that is really empty. The logs name
// counts and formats, never the tokens.
Future<std::vector<std::string>> FirebaseRestService::getGithubTokens() {
    const std::string url = documentUrl("config/github_tokens");
    Log::debug("[getGithubTokens] Called");
    Log::debug(std::string("[getGithubTokens] auth token present: ") + (idToken_ && !idToken_->empty() ? "true" : "false"));
    Log::debug("[getGithubTokens] Attempting to access without authentication first");
    Log::debug("[getGithubTokens] Request URL: " + url);
    Log::debug("[getGithubTokens] Request headers: {}");
    try {
        auto pendingSend = send("GET", url, {}, std::nullopt, kDocumentLimit, "GitHub token read");
        const Reply reply = co_await lifetime_.guard(pendingSend);
        Log::debug("[getGithubTokens] Firestore response status: " + std::to_string(reply.status));
        if (reply.status == 200) {
            const nlohmann::json answer = nlohmann::json::parse(reply.body);
            if (answer.is_object() && answer.contains("fields") && answer["fields"].contains("tokens")) {
                const nlohmann::json& tokens = answer["fields"]["tokens"];
                std::vector<std::string> out;
                bool recognised = true;
                if (tokens.is_array()) {
                    Log::debug("[getGithubTokens] Direct array format detected");
                    for (const auto& t : tokens) out.push_back(t.is_string() ? t.get<std::string>() : t.dump());
                } else if (tokens.is_object() && tokens.contains("arrayValue") && tokens["arrayValue"].contains("values")) {
                    const nlohmann::json& values = tokens["arrayValue"]["values"];
                    Log::debug("[getGithubTokens] Nested format detected: " + std::to_string(values.size()) + " value(s)");
                    // at() throws when an entry is not a text value. The handler then drops the
                    // entries already collected, so the result is the full list or nothing.
                    for (const auto& v : values) out.push_back(v.at("stringValue").get<std::string>());
                } else {
                    recognised = false;
                    Log::debug(std::string("[getGithubTokens] tokensField format not recognized: ") + tokens.type_name());
                }
                if (recognised) {
                    Log::debug("[getGithubTokens] Returning " + std::to_string(out.size()) + " token(s)");
                    co_return out;
                }
            } else {
                Log::debug("[getGithubTokens] No tokens field in response");
            }
        } else {
            Log::debug("[getGithubTokens] Non-200 response");
        }
    } catch (...) {
        Log::error("[getGithubTokens] Exception: " + errorText(std::current_exception()));
    }
    Log::debug("[getGithubTokens] Returning empty list");
    co_return std::vector<std::string>{};
}

// ---- Shares and configuration writes -----------------------------------------------------------

Future<std::string> FirebaseRestService::createSharedList(SharedArmyList list) {
    std::string failureText;
    try {
        Log::debug("Starting createSharedList for army: " + list.name);
        resetOfflineFlag();
        // The upload runs under a fresh anonymous token, so no signed-in user is needed. That
        // token stays a local variable, and idToken_ is not replaced by it.
        const std::string token = co_await lifetime_.guard(signInAnonymously());
        const std::string body = shareUploadBody(list);
        std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/json"},
                                                                 {"Authorization", "Bearer " + token}};
        auto pendingSend = send("POST", endpoints_.apiBase + "/api/shares", std::move(headers), body, kDocumentLimit, "Share upload");
        const Reply reply = co_await lifetime_.guard(pendingSend);
        // The share service reports success as 201 Created; a 200 is treated as a failure too.
        if (reply.status != 201) {
            Log::error("Failed to create shared list: " + reply.body.substr(0, 200));
            throw std::runtime_error("Failed to create shared list");
        }
        const std::optional<std::string> link = stringMember(parseBody(reply.body), "shareUrl");
        if (!link) throw std::runtime_error("The share answer carries no shareUrl");
        // The link carries the share id: its length only, never the link itself.
        Log::info("Successfully created shared list (link of " + std::to_string(link->size()) + " chars)");
        co_return *link;
    } catch (...) {
        failureText = describeError(std::current_exception());
    }
    Log::error("Error in createSharedList: " + failureText.substr(0, 200));
    throw std::runtime_error("Error creating shared list: " + failureText);
}

// Differs from createSharedList in whose token it sends: the signed-in user's, without which it
// throws. Nothing is caught here, so errors reach the caller unlogged and with their own text.
Future<std::string> FirebaseRestService::createProfileShare(SharedArmyList list) {
    resetOfflineFlag();
    const std::optional<std::string> token = co_await lifetime_.guard(getIdToken());
    if (!token || token->empty()) throw std::runtime_error("Not authenticated \u2014 cannot create profile share");
    const std::string body = shareUploadBody(list);
    std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/json"},
                                                             {"Authorization", "Bearer " + *token}};
    auto pendingSend = send("POST", endpoints_.apiBase + "/api/shares", std::move(headers), body, kDocumentLimit, "Profile share upload");
    const Reply reply = co_await lifetime_.guard(pendingSend);
    if (reply.status != 201) throw std::runtime_error("Failed to create profile share: " + std::to_string(reply.status));
    const std::optional<std::string> link = stringMember(parseBody(reply.body), "shareUrl");
    if (!link) throw std::runtime_error("The share answer carries no shareUrl");
    co_return *link;
}

// Works in two steps: the share record gives the address of the payload, and the payload gives the
// list. A 404 for the record means there is no such share and gives nullopt; a 404 for the payload
// is an error and throws.
Future<std::optional<SharedArmyList>> FirebaseRestService::getSharedList(std::string shareId) {
    try {
        Log::info("Fetching shared list (id of " + std::to_string(shareId.size()) + " chars)");
        // Keeps the id within one path segment: "a/b" becomes "a%2Fb". Unencoded, a slash or
        // question mark in it would change which address is asked.
        const std::string segment = QUrl::toPercentEncoding(QString::fromStdString(shareId)).toStdString();
        auto pendingSend = send("GET", endpoints_.apiBase + "/api/shares/" + segment, {}, std::nullopt, kDocumentLimit, "Share read");
        const Reply reply = co_await lifetime_.guard(pendingSend);
        Log::debug("Share API response status: " + std::to_string(reply.status));
        if (reply.status == 404) {
            Log::warning("Shared list not found (id of " + std::to_string(shareId.size()) + " chars)");
            co_return std::nullopt;
        }
        if (reply.status != 200) {
            Log::error("Failed to fetch share metadata. Status: " + std::to_string(reply.status));
            throw std::runtime_error("Failed to fetch shared list - HTTP " + std::to_string(reply.status));
        }
        const Json record = parseBody(reply.body);
        const std::optional<std::string> payloadUrl = stringMember(record, "payloadUrl");
        if (!payloadUrl || payloadUrl->empty()) {
            Log::error("No payloadUrl in share response (id of " + std::to_string(shareId.size()) + " chars)");
            throw std::runtime_error("Share metadata missing payload URL");
        }
        // Fetched without headers, so no token is sent to the address named in the record. This
        // read has its own time limit.
        auto pendingPayload = send("GET", *payloadUrl, {}, std::nullopt, kPayloadLimit, "Share payload read");
        const Reply payload = co_await lifetime_.guard(pendingPayload);
        if (payload.status != 200) {
            Log::error("Failed to fetch share payload. Status: " + std::to_string(payload.status));
            throw std::runtime_error("Failed to fetch share payload - HTTP " + std::to_string(payload.status));
        }
        // The owner's id and name are taken from the share record and handed to the parser beside
        // the payload.
        SharedArmyList list =
            parseSharePayload(parseBody(payload.body), shareId, stringMember(record, "ownerUserId"), stringMember(record, "ownerUsername"));
        const auto source = record.find("source");
        Log::info("Successfully fetched shared list (source: " + (source == record.end() ? std::string("null") : textForm(*source)) + ")");
        co_return list;
    } catch (...) {
        Log::error("Error fetching shared list: " + errorText(std::current_exception()));
        throw;
    }
}

// Uploads the list to the API, and for edition "10e" also writes it to the document store. The API
// comes first: if it refuses, the document is not touched, while a failed document write throws
// although the upload has already taken effect.
Future<void> FirebaseRestService::updateGenericStratagemsConfig(std::vector<Json> stratagems, std::string edition) {
    try {
        const std::optional<std::string> token = co_await lifetime_.guard(getIdToken());
        if (!token) {
            Log::warning("Cannot update generic stratagems config: No valid authentication token");
            throw std::runtime_error("No valid authentication token");
        }
        std::vector<std::pair<std::string, std::string>> headers{{"Authorization", "Bearer " + *token},
                                                                 {"Content-Type", "application/json"}};
        Json upload = Json::object();
        upload["stratagems"] = Json(stratagems);
        // Only "11e" is named in the address; for any other edition the parameter is left out.
        const std::string url = endpoints_.apiBase + "/api/config/generic-stratagems" + (edition == "11e" ? "?edition=11e" : "");
        auto pendingSend = send("POST", url, headers, upload.dump(), kDocumentLimit, "Generic stratagems upload");
        const Reply reply = co_await lifetime_.guard(pendingSend);
        if (reply.status != 200) {
            Log::error("Error uploading generic stratagems to R2: " + std::to_string(reply.status));
            Log::debug("Response: " + reply.body);
            throw std::runtime_error("Failed to upload generic stratagems to R2");
        }
        Log::info("Successfully uploaded generic stratagems to R2 (edition=" + edition + ")");
        if (edition != "10e") co_return;
        nlohmann::json values = nlohmann::json::array();
        for (const Json& stratagem : stratagems) {
            // Goes through DocValue so that encodeDocumentFields can add the store's type names.
            // An entry that is not an object becomes an empty map, so the number and order of
            // entries stay the same.
            const DocValue value = fromJson(stratagem);
            const DocValue::Map empty;
            const DocValue::Map& fields = value.is<DocValue::Map>() ? value.as<DocValue::Map>() : empty;
            values.push_back({{"mapValue", {{"fields", encodeDocumentFields(fields)}}}});
        }
        nlohmann::json document = {{"fields",
                                    {{"stratagems", {{"arrayValue", {{"values", values}}}}},
                                     {"updatedAt", {{"timestampValue", utcIso8601FromMillis(now().millis())}}}}}};
        const std::string body = document.dump();
        // Sent without an update mask, unlike the sync metadata: the document as a whole is
        // replaced by the two fields above. Headers and body are copied because the creation after
        // a 404 needs them again.
        auto pendingPatch = send("PATCH", documentUrl("config/generic_strats"), headers, body, kDocumentLimit, "Generic stratagems write");
        const Reply patched = co_await lifetime_.guard(pendingPatch);
        if (patched.status == 200) {
            Log::info("Successfully updated config/generic_strats stratagems");
        } else if (patched.status == 404) {
            auto pendingCreate = send("POST", firebaseFirestoreUrl_ + "/config?documentId=generic_strats", headers, body,
                                      kDocumentLimit, "Generic stratagems creation");
            const Reply created = co_await lifetime_.guard(pendingCreate);
            if (created.status != 200) {
                Log::error("Error creating config/generic_strats: " + created.body);
                throw std::runtime_error("Failed to create config/generic_strats");
            }
            Log::info("Successfully created config/generic_strats stratagems");
        } else {
            Log::error("Error updating config/generic_strats: " + std::to_string(patched.status));
            Log::debug("Response: " + patched.body);
            throw std::runtime_error("Failed to update config/generic_strats");
        }
    } catch (...) {
        Log::error("Error updating generic stratagems config: " + errorText(std::current_exception()));
        throw;
    }
}

}  // namespace tallyhorn
