#include "app/account/auth_session_state.h"
#include "app/account/authenticated_api_service.h"
#include "app/account/firebase_account_session.h"
#include "app/account/firebase_rest_service.h"
#include "app/account/secure_storage_service.h"
#include "app/support/fake_clock.h"
#include "core/util/log.h"
#include "support/cloud_client_fixture.h"

#include <QtCore/QUrlQuery>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::IdentityStandIn;
using Endpoint = test::IdentityStandIn::Endpoint;
using Json = nlohmann::ordered_json;

constexpr const char* kEmail = "ann@example.com";
// Distinctive enough to be searched for in the captured log lines.
constexpr const char* kPassword = "pw-Secret-Horse-7";
constexpr const char* kUser = "user-ann";

// A minimal API client that takes its tokens from the service under test and shares its session
// state, used to show that an expired session stops other clients as well.
class FirebaseRestServiceTestApi : public AuthenticatedApiService {
public:
    using AuthenticatedApiService::AuthenticatedApiService;
    std::string logTag() const override { return "[TestApi]"; }
};

using test::cloud::failureOf;
using test::cloud::pumpUntil;
using test::cloud::wait;

class FirebaseRestServiceTest : public ::testing::Test, protected test::CloudClientStandIns {
protected:
    // The profile uses the typed form of the document store, where a string is wrapped as
    // {"stringValue": ...}. The service is built last, when the account and the profile are in
    // place.
    void SetUp() override {
        identity.addAccount(kEmail, kPassword, kUser);
        docstore.setDocument(std::string("users/") + kUser, nlohmann::json::parse(R"({"username": {"stringValue": "ann"}})"));
        service = makeService();
    }
    // Moves both clocks: the program's and the one the stand-in mints expiry times with.
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        identity.nowSeconds = clock.now().millis() / 1000;
    }
    // A stored session of the signed-in user whose token expires `left` from now.
    std::string storeSession(std::chrono::seconds left) {
        // The last argument is an absolute expiry in seconds. A negative `left` gives a token that
        // has already expired: -10min puts the expiry 600 seconds in the past. Only the two tokens
        // are stored, no email or username.
        const std::string token = identity.mint(kUser, std::string(kEmail), clock.now().millis() / 1000 + left.count());
        wait(storage.saveAuthToken(token));
        wait(storage.saveRefreshToken(identity.issueRefreshToken(kUser)));
        return token;
    }
    // Reads the store itself rather than asking the service, so it shows what a restart would
    // find. A key other than the three named falls through to the username.
    std::optional<std::string> stored(const std::string& key) {
        if (key == "auth_token") return wait(storage.getAuthToken());
        if (key == "refresh_token") return wait(storage.getRefreshToken());
        if (key == "user_email") return wait(storage.getUserEmail());
        return wait(storage.getUserUsername());
    }
    // Counts the lines of one level that begin with `start`, so a line may go on after it. rfind
    // with position 0 tests the beginning alone. The count covers the whole test unless `lines` is
    // cleared.
    int logged(LogLevel level, const std::string& start) const {
        int n = 0;
        for (const auto& [l, text] : lines) n += l == level && text.rfind(start, 0) == 0;
        return n;
    }
    // Unlike logged(), this looks at all levels and at any position in the line.
    bool loggedAnywhere(const std::string& part) const {
        for (const auto& entry : lines)
            if (entry.second.find(part) != std::string::npos) return true;
        return false;
    }

    // The order of these three members matters. The sink writes into `lines`, so `lines` must be
    // built before it and destroyed after it; `service` comes last and is destroyed first, so what
    // it logs on its way out is still caught.
    std::vector<std::pair<LogLevel, std::string>> lines;
    ScopedLogSink sink{[this](LogLevel level, std::string_view text) { lines.emplace_back(level, std::string(text)); }};
    std::unique_ptr<FirebaseRestService> service;
};

TEST_F(FirebaseRestServiceTest, SignInStoresTheSessionThatARestartRestoresAndSignOutClears) {
    const std::string token = wait(service->signInWithUsernameOrEmail(kEmail, kPassword));
    EXPECT_EQ(identity.userOf(token), std::optional<std::string>(kUser));
    EXPECT_EQ(stored("auth_token"), token);
    EXPECT_TRUE(stored("refresh_token"));
    EXPECT_EQ(stored("user_email"), std::optional<std::string>(kEmail));
    EXPECT_EQ(stored("user_username"), std::optional<std::string>("ann")) << "from the profile document";

    // A new process: the stored token is restored and the user resolved online.
    auto restarted = makeService();
    // The service made in SetUp found no token and did not log this line, so the single one
    // belongs to the restarted service.
    EXPECT_EQ(logged(LogLevel::info, "Found stored token, restoring session"), 1);
    const auto user = wait(restarted->getCurrentUser());
    ASSERT_TRUE(user);
    EXPECT_EQ((*user)["localId"], kUser);
    EXPECT_EQ((*user)["username"], "ann");
    EXPECT_EQ((*user)["isOffline"], false);
    // The stored token is handed out unchanged; a restart alone causes no refresh.
    EXPECT_EQ(wait(restarted->getIdToken()), token);
    EXPECT_EQ(wait(restarted->getCurrentUserId()), std::optional<std::string>(kUser));

    // Both services share one store, so signing out through the second also removes what the first
    // one saved.
    wait(restarted->signOut());
    EXPECT_FALSE(stored("auth_token"));
    EXPECT_FALSE(stored("refresh_token"));
    EXPECT_FALSE(stored("user_email"));
    EXPECT_FALSE(wait(restarted->getIdToken()));

    // Signed out, nothing is asked of the services and offline mode is not entered.
    const int requests = static_cast<int>(identity.server().requests().size());
    EXPECT_FALSE(wait(restarted->getCurrentUser()));
    EXPECT_FALSE(restarted->isOffline());
    // Past the 30 seconds for which a user is cached, so the next call cannot be answered from an
    // earlier result.
    advance(60s);
    EXPECT_FALSE(wait(restarted->getCurrentUser()));
    EXPECT_EQ(static_cast<int>(identity.server().requests().size()), requests);
}

TEST_F(FirebaseRestServiceTest, InitReportsTheStoredTokensByLength) {
    // Both sides of each length limit: an ID token of 100 characters is reported as invalid and
    // one of 101 is accepted; for the refresh token the limit lies between 20 and 21. The lines
    // name the length, not the token.
    const struct {
        std::size_t tokenLength, refreshLength;
        const char* tokenLine;
        LogLevel tokenLevel;
        const char* refreshLine;
        LogLevel refreshLevel;
    } cases[] = {
        {100, 20, "Invalid stored token found (100 characters) - will try to refresh", LogLevel::warning,
         "Invalid stored refresh token found (20 characters) - will try to refresh", LogLevel::warning},
        {101, 21, "Found stored token, restoring session", LogLevel::info, "Found stored refresh token", LogLevel::debug},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tokenLength);
        wait(storage.saveAuthToken(std::string(c.tokenLength, 't')));
        wait(storage.saveRefreshToken(std::string(c.refreshLength, 'r')));
        // Counts must start from zero for each case, since the same completion line is logged each
        // time.
        lines.clear();
        auto restarted = makeService();
        EXPECT_EQ(logged(c.tokenLevel, c.tokenLine), 1);
        EXPECT_EQ(logged(c.refreshLevel, c.refreshLine), 1);
        EXPECT_EQ(logged(LogLevel::info, "Authentication initialization complete"), 1);
    }
    EXPECT_EQ(identity.server().requests().size(), 0u) << "init sends nothing";
}

TEST_F(FirebaseRestServiceTest, SignInFailuresReachTheScreenWithTheirCodes) {
    // Two spellings of a wrong password lead to one message and one code, while user-not-found
    // keeps its own code. A code without a message of its own, such as USER_DISABLED, serves as
    // both text and code.
    const struct {
        const char* answer;
        const char* what;
    } cases[] = {
        {"INVALID_PASSWORD", "FirebaseAuthException: Incorrect password. (code: INVALID_PASSWORD)"},
        {"wrong-password", "FirebaseAuthException: Incorrect password. (code: INVALID_PASSWORD)"},
        {"user-not-found", "FirebaseAuthException: No account found with that email. (code: user-not-found)"},
        {"USER_DISABLED", "FirebaseAuthException: USER_DISABLED (code: USER_DISABLED)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The failure is armed for one request, so each pass arms its own before it signs in.
        identity.failNext(Endpoint::signIn, 400, QByteArray(R"({"error":{"message":")") + c.answer + "\"}}");
        EXPECT_EQ(failureOf(service->signInWithUsernameOrEmail(kEmail, kPassword)), c.what);
    }
    // An error object without a message still gives a readable text, with the code "unknown".
    identity.failNext(Endpoint::signIn, 400, R"({"error":{}})");
    EXPECT_EQ(failureOf(service->signInWithEmailAndPassword("", kPassword)),
              "FirebaseAuthException: An unknown error occurred (code: unknown)");
    // An empty address is logged as the word "empty". The attempts above had an address, so
    // exactly one such line is expected.
    EXPECT_EQ(logged(LogLevel::info, "Signing in with email: empty"), 1);
    EXPECT_FALSE(stored("auth_token"));
}

TEST_F(FirebaseRestServiceTest, ASignInAnswerWithoutARefreshTokenStoresNothing) {
    identity.omitRefreshTokenInSignIn = true;
    // Without a refresh token the session could not be renewed, so the whole sign-in fails instead
    // of leaving a half-stored session.
    EXPECT_NE(failureOf(service->signInWithEmailAndPassword(kEmail, kPassword)).find("no refresh token"), std::string::npos);
    EXPECT_FALSE(stored("auth_token"));
    EXPECT_FALSE(stored("user_email"));
    // Nothing is kept in memory either: the service has no token to hand out.
    EXPECT_FALSE(wait(service->getIdToken()));
}

TEST_F(FirebaseRestServiceTest, GetIdTokenRefreshesOnlyBelowFiveMinutesLeft) {
    // The limit is five minutes and is strict: 299 seconds left causes a refresh and 300 does not.
    // A token 10 seconds past its expiry is refreshed too, while one without an expiry is left
    // alone.
    const struct {
        std::optional<std::chrono::seconds> left;  // none: no "exp" claim
        bool refreshed;
    } cases[] = {{4min + 59s, true}, {5min, false}, {-10s, true}, {std::nullopt, false}};
    for (const auto& c : cases) {
        // In the trace, -1 stands for the case without an expiry.
        SCOPED_TRACE(c.left ? c.left->count() : -1);
        std::string token;
        if (c.left) {
            token = storeSession(*c.left);
        } else {
            // A payload without "exp": never refreshed, never expired.
            const std::string withExp = identity.mint(kUser, std::string(kEmail));
            // A JWT is header, payload and signature joined by dots. The payload is the text
            // between the first two dots, hence the length second - first - 1.
            const auto first = withExp.find('.');
            const auto second = withExp.find('.', first + 1);
            nlohmann::json payload = nlohmann::json::parse(
                QByteArray::fromBase64(QByteArray::fromStdString(withExp.substr(first + 1, second - first - 1)), QByteArray::Base64UrlEncoding)
                    .toStdString());
            payload.erase("exp");
            // The old header with its dot, the re-encoded payload and a closing dot with an empty
            // signature. JWT uses base64url without padding, so the trailing equals signs must be
            // left off.
            token = withExp.substr(0, first + 1) +
                    QByteArray::fromStdString(payload.dump()).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString() +
                    ".";
            wait(storage.saveAuthToken(token));
            wait(storage.saveRefreshToken(identity.issueRefreshToken(kUser)));
            EXPECT_FALSE(service->isTokenExpired(token));
        }
        // A new service per case reads the token just stored and brings along no cached token or
        // refresh time from the case before.
        auto fresh = makeService();
        const int before = identity.count(Endpoint::token);
        const auto handed = wait(fresh->getIdToken());
        EXPECT_EQ(identity.count(Endpoint::token) - before, c.refreshed ? 1 : 0);
        ASSERT_TRUE(handed);
        // A refresh must hand out a different token, and no refresh must hand out the very one
        // that was stored.
        EXPECT_EQ(*handed != token, c.refreshed);
    }
}

TEST_F(FirebaseRestServiceTest, RefreshGatesCooldownBackoffAndForce) {
    storeSession(1h);
    // This success starts the 30-minute cooldown that the next steps measure.
    ASSERT_TRUE(wait(service->refreshIdToken(true)));
    ASSERT_EQ(identity.count(Endpoint::token), 1);

    // One minute short of the 30, which is the "1m 0s left" in the line below.
    advance(29min);
    lines.clear();
    const auto current = wait(service->refreshIdToken());
    // A skipped refresh is not a failure: the caller still gets the current token.
    EXPECT_TRUE(current);
    EXPECT_EQ(identity.count(Endpoint::token), 1);
    EXPECT_EQ(logged(LogLevel::debug, "[TokenRefresh] Skipping refresh: cooldown active (1m 0s left)"), 1);
    EXPECT_TRUE(wait(service->refreshIdToken(true)));
    EXPECT_EQ(identity.count(Endpoint::token), 2) << "force skips the cooldown";

    // A refused answer starts the 180-second back-off.
    identity.failNext(Endpoint::token, 500, R"({"error":{"message":"BACKEND_ERROR"}})");
    // A forced refresh that is refused hands out nothing, although the token before it is still
    // valid.
    EXPECT_FALSE(wait(service->refreshIdToken(true)));
    EXPECT_EQ(identity.count(Endpoint::token), 3);
    EXPECT_EQ(logged(LogLevel::warning, "[TokenRefresh] Failed to refresh token: 500 (BACKEND_ERROR)"), 1);
    advance(31min);  // past the cooldown, so only the back-off holds
    // A second refusal starts the back-off anew at this moment. The 179 seconds below are still
    // inside its 180; two more make 181, and the next call goes out as the fifth request.
    identity.failNext(Endpoint::token, 500, R"({"error":{"message":"BACKEND_ERROR"}})");
    EXPECT_FALSE(wait(service->refreshIdToken(true)));
    advance(179s);
    EXPECT_TRUE(wait(service->refreshIdToken())) << "the current token is still good for an hour";
    EXPECT_EQ(identity.count(Endpoint::token), 4);
    advance(2s);
    EXPECT_TRUE(wait(service->refreshIdToken()));
    EXPECT_EQ(identity.count(Endpoint::token), 5);
}

TEST_F(FirebaseRestServiceTest, DuringTheBackoffATokenExpiringInTwentySecondsCountsAsExpired) {
    storeSession(20s);
    service = makeService();
    // The refusal starts the back-off, so the call one second later sends nothing and must decide
    // about the old token alone. With 19 seconds left the token is withheld, whereas one with most
    // of an hour left is handed out during the same back-off.
    identity.failNext(Endpoint::token, 500, R"({"error":{"message":"BACKEND_ERROR"}})");
    EXPECT_FALSE(wait(service->refreshIdToken()));
    advance(1s);
    EXPECT_FALSE(wait(service->refreshIdToken())) << "within 30 seconds of expiry the token is not handed out";
    EXPECT_EQ(identity.count(Endpoint::token), 1);
}

TEST_F(FirebaseRestServiceTest, ATimedOutRefreshHoldsTheServiceOfflineForTwoMinutes) {
    storeSession(1h);
    service = makeService();
    identity.holdNext(Endpoint::token);
    auto refresh = service->refreshIdToken();
    ASSERT_TRUE(pumpUntil([&] { return identity.server().heldCount() == 1; }));
    // Ten seconds is the limit for a refresh; reaching it exactly is enough.
    advance(10s);
    ASSERT_TRUE(refresh.isReady());
    EXPECT_TRUE(refresh.result()) << "the fallback token";
    EXPECT_TRUE(service->isOffline());
    EXPECT_EQ(logged(LogLevel::warning, "[TokenRefresh] refreshIdToken timed out, marking as offline"), 1);
    EXPECT_FALSE(service->lastRefreshFailure()) << "a time-out is no refused answer";

    advance(120s);  // offline for exactly two minutes
    (void)wait(service->refreshIdToken());
    EXPECT_EQ(identity.count(Endpoint::token), 1);
    // The offline period must be exceeded, not just reached: nothing is sent at 120 seconds, and
    // the request goes out one millisecond later. That is sooner than 180 seconds, so a time-out
    // does not start the back-off that a refused answer does.
    advance(1ms);
    EXPECT_TRUE(wait(service->refreshIdToken()));
    EXPECT_EQ(identity.count(Endpoint::token), 2);
    EXPECT_FALSE(service->isOffline());
    EXPECT_EQ(logged(LogLevel::info, "[TokenRefresh] Offline for >2 min, retrying"), 1);
}

TEST_F(FirebaseRestServiceTest, AForcedRefreshWhileOfflineGoesAtOnce) {
    storeSession(1h);
    service = makeService();
    identity.holdNext(Endpoint::token);
    auto refresh = service->refreshIdToken();
    ASSERT_TRUE(pumpUntil([&] { return identity.server().heldCount() == 1; }));
    advance(10s);
    // The timed-out request's waiter resumes on a later turn of the event loop.
    ASSERT_TRUE(pumpUntil([&] { return refresh.isReady(); }));
    ASSERT_TRUE(service->isOffline());
    // The clock has not moved since the time-out, so this request goes out only because it is
    // forced; a plain refresh would wait out the two minutes.
    EXPECT_TRUE(wait(service->refreshIdToken(true)));
    EXPECT_EQ(logged(LogLevel::info, "[TokenRefresh] Forced refresh, clearing offline flag"), 1);
    EXPECT_EQ(identity.count(Endpoint::token), 2);
    EXPECT_FALSE(service->isOffline());
}

TEST_F(FirebaseRestServiceTest, ConcurrentRefreshesShareOneRequest) {
    storeSession(1h);
    auto first = service->refreshIdToken(true);
    // Called before the first has had a turn of the event loop, so it joins the request under way.
    // Force skips the cooldown, so without sharing there would be two requests.
    auto second = service->refreshIdToken(true);
    const auto a = wait(first);
    const auto b = wait(second);
    EXPECT_EQ(identity.count(Endpoint::token), 1);
    EXPECT_EQ(a, b);
}

TEST_F(FirebaseRestServiceTest, TwoTerminalAnswersFortySecondsApartPauseEverythingUntilSignIn) {
    storeSession(1h);
    const QByteArray expired = R"({"error":{"code":400,"message":"TOKEN_EXPIRED"}})";
    identity.failNext(Endpoint::token, 400, expired);
    EXPECT_FALSE(wait(service->refreshIdToken(true)));
    // One terminal answer is not enough to end the session; the second, 40 seconds later, is.
    EXPECT_FALSE(session.expired());
    advance(40s);
    identity.failNext(Endpoint::token, 400, expired);
    EXPECT_FALSE(wait(service->refreshIdToken(true)));
    ASSERT_TRUE(session.expired());
    EXPECT_EQ(session.reason(), std::optional<std::string>("TOKEN_EXPIRED"));

    // Nothing leaves the program: no refresh, no authenticated call.
    FirebaseRestServiceTestApi client({service.get(), &session, &clock});
    const std::size_t identityRequests = identity.server().requests().size();
    const std::size_t apiRequests = api.server().requests().size();
    for (int i = 0; i < 3; ++i) {
        // Each step is longer than the 180-second back-off, so it is the expired session and not a
        // timer that keeps the service silent.
        advance(5min);
        EXPECT_FALSE(wait(service->refreshIdToken()));
        EXPECT_FALSE(wait(client.authHeaders()));
    }
    EXPECT_EQ(identity.server().requests().size(), identityRequests);
    EXPECT_EQ(api.server().requests().size(), apiRequests);

    // Signing in is what lifts the pause, for the service and for the client alike.
    wait(service->signInWithEmailAndPassword(kEmail, kPassword));
    EXPECT_FALSE(session.expired());
    const auto headers = wait(client.authHeaders());
    ASSERT_TRUE(headers);
    // Entry 1 is the Authorization header, and 7 is the length of "Bearer " with its space; the
    // rest is the token.
    EXPECT_EQ(identity.userOf(headers->at(1).second.substr(7)), std::optional<std::string>(kUser));
}

TEST_F(FirebaseRestServiceTest, ANonTerminal400KeepsTheCurrentToken) {
    const std::string token = storeSession(1h);
    service = makeService();
    identity.failNext(Endpoint::token, 400, R"({"error":{"message":"QUOTA_EXCEEDED: slow down"}})");
    // A 400 is not terminal by its status alone; the message decides. Here the caller keeps the
    // token it had.
    EXPECT_EQ(wait(service->refreshIdToken()), token);
    EXPECT_EQ(logged(LogLevel::debug, "[TokenRefresh] Non-critical refresh error, keeping existing token"), 1);
    // The refusal left no mark, so it cannot count as the first of the two answers that end a
    // session.
    EXPECT_FALSE(session.firstTerminalFailureAt());
}

TEST_F(FirebaseRestServiceTest, TheCurrentUserIsCachedForThirtySeconds) {
    storeSession(1h);
    ASSERT_TRUE(wait(service->getCurrentUser()));
    advance(29s);
    ASSERT_TRUE(wait(service->getCurrentUser()));
    // Two calls and one lookup: at 29 seconds the first answer is still used.
    EXPECT_EQ(identity.count(Endpoint::lookup), 1);
    advance(2s);  // 31 s after the first
    ASSERT_TRUE(wait(service->getCurrentUser()));
    EXPECT_EQ(identity.count(Endpoint::lookup), 2);
}

TEST_F(FirebaseRestServiceTest, ASlowLookupAnswersFromTheTokenWithoutGoingOffline) {
    storeSession(1h);
    identity.holdNext(Endpoint::lookup);
    auto user = service->getCurrentUser();
    ASSERT_TRUE(pumpUntil([&] { return identity.server().heldCount() == 1; }));
    // Five seconds is the limit for the lookup alone, shorter than the eight for resolving the
    // whole user.
    advance(5s);
    ASSERT_TRUE(user.isReady());
    ASSERT_TRUE(user.result());
    EXPECT_EQ((*user.result())["localId"], kUser);
    // The two flags differ on purpose: this answer was made without the server, but the service
    // itself stays online and goes on sending requests.
    EXPECT_EQ((*user.result())["isOffline"], true);
    EXPECT_FALSE(service->isOffline());
    EXPECT_EQ(logged(LogLevel::warning, "Token verification timed out, proceeding with offline mode."), 1);
    // The answer is cached: the next call within 30 s asks nothing.
    advance(10s);
    EXPECT_TRUE(wait(service->getCurrentUser()));
    EXPECT_EQ(identity.count(Endpoint::lookup), 1);
}

TEST_F(FirebaseRestServiceTest, ASlowResolutionIsAbandonedAfterEightSecondsAndGoesOffline) {
    storeSession(1h);
    // Holding the profile read lets the lookup answer in time, so its own five-second limit does
    // not apply and the limit of the whole resolution is what runs out.
    docstore.holdPath("users/");
    auto user = service->getCurrentUser();
    ASSERT_TRUE(pumpUntil([&] { return docstore.server().heldCount() == 1; })) << "the lookup answered, the profile read hangs";
    advance(8s);
    ASSERT_TRUE(user.isReady());
    ASSERT_TRUE(user.result());
    EXPECT_EQ((*user.result())["isOffline"], true);
    EXPECT_TRUE(service->isOffline());
    EXPECT_EQ(logged(LogLevel::warning, "getCurrentUser timed out, marking as offline"), 1);
    // Not cached, but offline: the next calls answer from the store without asking.
    docstore.stopHolding();
    advance(1s);
    EXPECT_TRUE(wait(service->getCurrentUser()));
    EXPECT_EQ(identity.count(Endpoint::lookup), 1);
    // Two minutes on, the services are asked again and offline mode ends.
    advance(2min);
    // By now 121 seconds have passed since the time-out, more than the two minutes for which the
    // service stays offline.
    const auto online = wait(service->getCurrentUser());
    ASSERT_TRUE(online);
    EXPECT_EQ((*online)["isOffline"], false);
    EXPECT_FALSE(service->isOffline());
}

TEST_F(FirebaseRestServiceTest, AnInvalidTokenIsRefreshedAndVerifiedWithoutTheProfile) {
    storeSession(1h);
    // The ID token is refused from now on, but the refresh token still works. The expected course
    // is a refused lookup, one refresh and a second lookup with the new token, which gives the
    // counts below.
    identity.invalidateIdTokens();
    const auto user = wait(service->getCurrentUser());
    ASSERT_TRUE(user);
    EXPECT_EQ((*user)["localId"], kUser);
    EXPECT_EQ((*user)["isOffline"], false);
    // The profile document does hold a username; this path does not add it to the answer.
    EXPECT_FALSE(user->contains("username"));
    EXPECT_EQ(identity.count(Endpoint::lookup), 2);
    EXPECT_EQ(identity.count(Endpoint::token), 1);
}

TEST_F(FirebaseRestServiceTest, AnExpiredTokenWhoseRefreshFailsAnswersOfflineNamingTheExpiredSession) {
    storeSession(-10min);
    identity.invalidateIdTokens();
    // With the refresh tokens gone as well, the service has no way back online and must answer
    // from what it has stored.
    identity.revokeRefreshTokens();
    // Marked beforehand, so that the warning can name the expired session as the reason.
    session.markExpired("TOKEN_EXPIRED");
    const auto user = wait(service->getCurrentUser());
    ASSERT_TRUE(user);
    EXPECT_EQ((*user)["localId"], kUser);
    EXPECT_EQ((*user)["isOffline"], true);
    EXPECT_EQ(logged(LogLevel::warning, "Session expired, continuing with stored user data for local use only"), 1);
}

TEST_F(FirebaseRestServiceTest, AWebShareUsesAnAnonymousTokenForThatRequestOnly) {
    // The user is signed in throughout, so the anonymous uploader below is a choice of this kind
    // of share and not a fallback.
    const std::string userToken = wait(service->signInWithEmailAndPassword(kEmail, kPassword));
    SharedArmyList list;
    list.name = "Bladeguard";
    list.gameSystemName = "Warhammer 40,000 10th Edition";
    list.catalogue = "Imperium - Space Marines";
    list.points = 2000;
    list.rosterData = "<roster/>";
    list.stratagems = R"([{"name":"Armour of Contempt"}])";
    const std::string link = wait(service->createSharedList(list));
    EXPECT_EQ(link.rfind(api.baseUrl().toStdString() + "/s/share", 0), 0u) << link;

    const auto& upload = api.server().requests().back();
    EXPECT_EQ(upload.method, "POST");
    // Turns the bearer token of the request back into the user it was issued to.
    const std::optional<std::string> uploader = test::MirrorStandIn::bearerUser(upload);
    ASSERT_TRUE(uploader);
    EXPECT_EQ(uploader->rfind("anon-", 0), 0u) << "the share is made by a fresh anonymous account";
    const nlohmann::json body = nlohmann::json::parse(upload.body.toStdString());
    // The part before " - " is dropped, so "Imperium - Space Marines" is sent as "Space Marines".
    EXPECT_EQ(body["catalogue"], "Space Marines");
    // The list holds the stratagems as JSON text, but the upload carries them as a real array.
    // Rules that were not set are sent as an empty array.
    EXPECT_EQ(body["stratagems"][0]["name"], "Armour of Contempt");
    EXPECT_EQ(body["armyRules"], nlohmann::json::array());

    // The user's own session is untouched: the next requests carry the user's token.
    EXPECT_EQ(stored("auth_token"), userToken);
    EXPECT_EQ(wait(service->getIdToken()), userToken);
    // The same list shared from the profile travels under the user's own token, in contrast to the
    // web share above.
    wait(service->createProfileShare(list));
    EXPECT_EQ(test::MirrorStandIn::bearerUser(api.server().requests().back()), std::optional<std::string>(kUser));

    // And the share reads back.
    const std::string id = link.substr(link.rfind('/') + 1);
    const auto shared = wait(service->getSharedList(id));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->name, "Bladeguard");
    EXPECT_EQ(shared->points, 2000);
    EXPECT_EQ(shared->rosterData, "<roster/>");
    // The owner on record is the anonymous uploader, not the signed-in user.
    EXPECT_EQ(shared->ownerUserId, uploader);
    EXPECT_EQ(nlohmann::json::parse(*shared->stratagems)[0]["name"], "Armour of Contempt");
}

TEST_F(FirebaseRestServiceTest, SharedListReadsAndTheirFailures) {
    // An unknown id gives no value, while the cases below are failures. Reading a share takes two
    // steps, the metadata and then the payload it points to, and each step has its own error text.
    EXPECT_FALSE(wait(service->getSharedList("missing")));
    EXPECT_EQ(api.server().countRequests("/payloads/"), 0) << "a missing share reads no payload";

    test::MirrorStandIn::Share noPayload;
    noPayload.withPayloadUrl = false;
    api.setShare("bare", noPayload);
    EXPECT_EQ(failureOf(service->getSharedList("bare")), "Share metadata missing payload URL");

    test::MirrorStandIn::Share gone;
    gone.payloadStatus = 410;
    api.setShare("gone", gone);
    EXPECT_EQ(failureOf(service->getSharedList("gone")), "Failed to fetch share payload - HTTP 410");

    api.setFault("/api/shares/", 500);
    EXPECT_EQ(failureOf(service->getSharedList("any")), "Failed to fetch shared list - HTTP 500");
    api.setFault("/api/shares/", 302);
    EXPECT_EQ(failureOf(service->getSharedList("any")), "Failed to fetch shared list - HTTP 302");
    EXPECT_EQ(api.server().countRequests("/elsewhere"), 0) << "redirects are not followed";
    // The fault covers every path under /api/shares/ and would also hit the read that follows.
    api.clearFaults();

    // An id is one path segment, whatever it holds.
    test::MirrorStandIn::Share odd;
    // Other key names are understood too: "xml" is read as the roster and "gameSystem" as the game
    // system name, and points given as the text "1500" become the number 1500.
    odd.payload = R"({"name":"Odd","xml":"<r/>","gameSystem":"GS","points":"1500"})";
    // The slash and the space must be escaped when the address is built, or the id would split
    // into two path segments and name another resource.
    api.setShare("a/b c", odd);
    const auto shared = wait(service->getSharedList("a/b c"));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->id, "a/b c");
    EXPECT_EQ(shared->rosterData, "<r/>");
    EXPECT_EQ(shared->gameSystemName, "GS");
    EXPECT_EQ(shared->points, 1500);
}

TEST_F(FirebaseRestServiceTest, AProfileShareWithoutATokenSendsNothing) {
    const std::size_t before = api.server().requests().size();
    EXPECT_EQ(failureOf(service->createProfileShare(SharedArmyList{})), "Not authenticated \u2014 cannot create profile share");
    // The missing token is noticed before anything is sent, so the failure costs no request.
    EXPECT_EQ(api.server().requests().size(), before);
}

TEST_F(FirebaseRestServiceTest, SyncMetadataWritesWithUpdateMasksAndCreatesAMissingDocument) {
    wait(service->signInWithEmailAndPassword(kEmail, kPassword));
    Json metadata = Json::object();
    // One folder that must stay local and one to upload, whose list ids include the number 2 to
    // show how a value that is not a string is written.
    metadata["folders"] = Json::parse(R"([{"id":"all","name":"All Lists","armyListIds":["a"]},
                                          {"id":"f1","name":"Tournament","armyListIds":["l1", 2]}])");
    // Blank ids are dropped, and as nothing is left the field is omitted from the write instead of
    // being sent empty.
    metadata["deletedLists"] = Json::array({"", "  "});
    metadata["confirmedFolders"] = true;  // a caller's own member is not written
    wait(service->updateListSyncMetadata(metadata));

    const auto& requests = docstore.server().requests();
    // Needed before the index below: with fewer than two requests, the unsigned size() - 2 would
    // wrap around.
    ASSERT_GE(requests.size(), 2u);
    const auto& patch = requests[requests.size() - 2];
    EXPECT_EQ(patch.method, "PATCH");
    // The mask limits the update to the fields it names. As deletedLists is not in it, a value
    // already in the store would stay as it is.
    EXPECT_EQ(patch.query, "updateMask.fieldPaths=folders&updateMask.fieldPaths=updatedAt");
    const auto& post = requests.back();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.query, QString("documentId=") + kUser);
    EXPECT_EQ(logged(LogLevel::info, "deletedLists NOT in requestBodyFields"), 1);

    const auto document = docstore.document(std::string("sync_metadata/") + kUser);
    ASSERT_TRUE(document);
    std::vector<std::string> names;
    for (const auto& [name, value] : document->items()) names.push_back(name);
    // userId is not in the mask of the PATCH; it comes in with the POST that creates the document.
    EXPECT_EQ(names, (std::vector<std::string>{"folders", "updatedAt", "userId"}));
    const auto& folders = (*document)["folders"]["arrayValue"]["values"];
    ASSERT_EQ(folders.size(), 1u) << "the \"all\" folder stays on the device";
    EXPECT_EQ(folders[0]["mapValue"]["fields"]["id"]["stringValue"], "f1");
    // The number 2 from the input is stored as the string "2", so the ids in the store are of one
    // type.
    EXPECT_EQ(folders[0]["mapValue"]["fields"]["armyListIds"]["arrayValue"]["values"][1]["stringValue"], "2");

    // Read back: the stored folder; "deletedLists" absent reads as an empty list.
    const auto read = wait(service->getListSyncMetadata());
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["folders"][0]["name"], "Tournament");
    EXPECT_EQ((*read)["deletedLists"], Json::array());
}

TEST_F(FirebaseRestServiceTest, MissingSyncMetadataReadsAsDefaults) {
    wait(service->signInWithEmailAndPassword(kEmail, kPassword));
    const auto read = wait(service->getListSyncMetadata());
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["folders"], Json::parse(R"([{"id":"all","name":"All Lists","armyListIds":[]}])"));
    // A missing document gives an empty object here, while a document that merely lacks the field
    // gives an empty array, as in the test before.
    EXPECT_EQ((*read)["deletedLists"], Json::object());
    EXPECT_FALSE(read->contains("lastFolderUpdate"));
}

TEST_F(FirebaseRestServiceTest, IntegrationConfigFlags) {
    // The second expected flag follows "visible". The first needs "11th" and "visible" together,
    // so "11th" alone gives neither. The text "true" is not a boolean and counts as unset.
    const struct {
        const char* fields;
        FirebaseRestService::IntegrationConfig expected;
    } cases[] = {
        {R"({"visible": {"booleanValue": true}})", {false, true}},
        {R"({"visible": {"booleanValue": true}, "11th": {"booleanValue": true}})", {true, true}},
        {R"({"11th": {"booleanValue": true}})", {false, false}},
        {R"({"visible": {"stringValue": "true"}})", {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        docstore.setDocument("config/army_assist", nlohmann::json::parse(c.fields));
        EXPECT_EQ(wait(service->getIntegrationConfig("army_assist", "Army Assist")), c.expected);
    }
    // A missing document is not a failure: the caller gets the default flags, and a warning
    // records the 404.
    EXPECT_EQ(wait(service->getIntegrationConfig("missing", "Missing")), FirebaseRestService::IntegrationConfig{});
    EXPECT_EQ(logged(LogLevel::warning, "[getIntegrationConfig:Missing] Non-200 response: 404"), 1);

    docstore.holdPath("config/slow");
    auto slow = service->getIntegrationConfig("slow", "Slow");
    // The check gives up after three seconds and answers with the defaults, so a slow store cannot
    // hold up its caller.
    advance(3s);
    ASSERT_TRUE(slow.isReady());
    EXPECT_EQ(slow.result(), FirebaseRestService::IntegrationConfig{});
    EXPECT_EQ(logged(LogLevel::warning, "[getIntegrationConfig:Slow] Slow config check timed out"), 1);
}

TEST_F(FirebaseRestServiceTest, GithubTokensInBothShapesAreNeverLogged) {
    // The typed form, with each string wrapped; the next document holds a plain array. Both must
    // give the same kind of list, and a document without "tokens" gives an empty one.
    docstore.setDocument("config/github_tokens",
                         nlohmann::json::parse(R"({"tokens": {"arrayValue": {"values": [{"stringValue": "ghp_first"}, {"stringValue": "ghp_second"}]}}})"));
    EXPECT_EQ(wait(service->getGithubTokens()), (std::vector<std::string>{"ghp_first", "ghp_second"}));
    docstore.setDocument("config/github_tokens", nlohmann::json::parse(R"({"tokens": ["ghp_plain"]})"));
    EXPECT_EQ(wait(service->getGithubTokens()), (std::vector<std::string>{"ghp_plain"}));
    docstore.setDocument("config/github_tokens", nlohmann::json::parse(R"({"other": ["x"]})"));
    EXPECT_TRUE(wait(service->getGithubTokens()).empty());
    // Every token used above starts with this prefix, so one search covers them all at all log
    // levels.
    EXPECT_FALSE(loggedAnywhere("ghp_"));
}

TEST_F(FirebaseRestServiceTest, GenericStratagemsUploadAndDocumentWritesNeedAnAdmin) {
    wait(service->signInWithEmailAndPassword(kEmail, kPassword));
    const std::vector<Json> stratagems{Json::parse(R"({"name":"Grenade","cp":1})")};
    // The upload and the document write are checked separately, each against its own list of
    // admins. At this point the user is on neither, and the first step fails.
    EXPECT_EQ(failureOf(service->updateGenericStratagemsConfig(stratagems, "10e")), "Failed to upload generic stratagems to R2");

    api.admins.insert(kUser);
    EXPECT_EQ(failureOf(service->updateGenericStratagemsConfig(stratagems, "10e")), "Failed to update config/generic_strats")
        << "the document store refuses a non-admin's configuration write";
    EXPECT_EQ(logged(LogLevel::error, "Error updating config/generic_strats: 403"), 1);

    docstore.admins.insert(kUser);
    wait(service->updateGenericStratagemsConfig(stratagems, "10e"));
    const auto document = docstore.document("config/generic_strats");
    ASSERT_TRUE(document) << "created after the PATCH answered 404";
    // The document store carries integers as text, so the number 1 is stored as the string "1".
    EXPECT_EQ((*document)["stratagems"]["arrayValue"]["values"][0]["mapValue"]["fields"]["cp"]["integerValue"], "1");
    EXPECT_EQ(docstore.server().requests().back().query, "documentId=generic_strats");

    // Taken after the 10th-edition write, so any further request to the document store would show.
    const std::size_t documentRequests = docstore.server().requests().size();
    wait(service->updateGenericStratagemsConfig(stratagems, "11e"));
    EXPECT_EQ(api.server().requests().back().query, "edition=11e");
    EXPECT_EQ(docstore.server().requests().size(), documentRequests) << "the 11th edition writes no document";
}

TEST_F(FirebaseRestServiceTest, ASignOutWhoseClearingFailsStillDropsTheSession) {
    // A store whose deletes of the tokens always fail.
    class StuckBackend : public MemorySecureStorageBackend {
    public:
        Future<void> remove(std::string key) override {
            if (key == "auth_token") return Future<void>::failed(std::make_exception_ptr(std::runtime_error("store locked")));
            return MemorySecureStorageBackend::remove(key);
        }
    };
    // The store gets the fake clock as well, so the pauses between its retries pass when the test
    // advances it.
    SecureStorageService stuck(std::make_shared<StuckBackend>(), &clock);
    wait(stuck.saveAuthToken(identity.mint(kUser, std::string(kEmail))));
    wait(stuck.mutateSyncData([](nlohmann::json& data) { data["lists"] = 1; }));
    FirebaseRestService signedIn({&stuck, &session, &clock, std::nullopt});
    // Built by hand around its own store instead of through makeService, so init must be called
    // here to load the stored token.
    wait(signedIn.init());
    ASSERT_TRUE(wait(signedIn.getIdToken()));

    const UtcTime start = clock.now();
    auto out = signedIn.signOut();
    // Small steps, because each pause starts when the one before it has ended; this keeps the
    // measured total close to the sum of the pauses. 2000 steps of 10 ms allow 20 seconds.
    for (int i = 0; i < 2000 && !out.isReady(); ++i) clock.advance(10ms);
    ASSERT_TRUE(out.isReady());
    ASSERT_TRUE(out.hasError());
    EXPECT_EQ(failureOf(out), "Failed to clear authentication data");
    // Each clearing attempt is itself retried by the store (0.5 s + 1 s); between the three
    // attempts the sign-out waits 0.5 s and 1 s more.
    EXPECT_GE(clock.now().millis() - start.millis(), 3 * 1500 + 1500);
    EXPECT_EQ(logged(LogLevel::warning, "Failed to clear auth data (attempt 3/3)"), 1);
    EXPECT_EQ(logged(LogLevel::info, "Sync data cleared successfully"), 1);
    // The failed removal does not stop the rest: the sync data is gone and the service has
    // forgotten the user.
    EXPECT_FALSE(wait(stuck.getSyncData()));
    EXPECT_FALSE(signedIn.lastKnownUser());
}

TEST_F(FirebaseRestServiceTest, NoTokenPasswordOrEmailInAnyLogLine) {
    std::set<std::string> secrets{kPassword, kEmail};
    const std::string token = wait(service->signInWithUsernameOrEmail(kEmail, kPassword));
    secrets.insert(token);
    secrets.insert(*stored("refresh_token"));
    // The refresh hands out a new ID token and may replace the refresh token, so both are
    // collected again; a set does not mind a duplicate.
    secrets.insert(*wait(service->refreshIdToken(true)));
    secrets.insert(*stored("refresh_token"));
    (void)wait(service->getCurrentUser());
    // Past the 30-second cache, so the user is resolved online again and that path logs once more.
    advance(31s);
    (void)wait(service->getCurrentUser());
    SharedArmyList list;
    list.name = "Shared";
    (void)wait(service->createSharedList(list));
    identity.failNext(Endpoint::signIn, 400, R"({"error":{"message":"INVALID_PASSWORD"}})");
    (void)failureOf(service->signInWithUsernameOrEmail(kEmail, kPassword));
    wait(service->signOut());
    // With no lines captured the loops below would pass without checking anything. The second loop
    // looks for "eyJ", which is how the base64 of a JWT header starting with {" begins, so it also
    // finds tokens the test has not collected.
    ASSERT_FALSE(lines.empty());
    for (const auto& [level, text] : lines)
        for (const std::string& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    // The anonymous token of the share never reached a line either.
    for (const auto& [level, text] : lines) EXPECT_EQ(text.find("eyJ"), std::string::npos) << text;
}

TEST_F(FirebaseRestServiceTest, TheControllersAccountSeamFollowsTheClient) {
    // Ownership moves to the shared pointer and the fixture's `service` is null from here on, so
    // the rest of the test goes through `shared`.
    auto shared = std::shared_ptr<FirebaseRestService>(std::move(service));
    FirebaseAccountSession account(shared);
    EXPECT_FALSE(account.currentUser());
    EXPECT_FALSE(wait(account.restoreSession()));
    EXPECT_FALSE(account.hasStoredToken());

    wait(shared->signInWithEmailAndPassword(kEmail, kPassword));
    // The seam is built before the sign-in and still sees it, because it asks the client instead
    // of keeping a copy.
    const auto user = wait(account.restoreSession());
    ASSERT_TRUE(user);
    EXPECT_TRUE(user->isReal());
    EXPECT_EQ(user->uid, kUser);
    ASSERT_TRUE(account.currentUser());
    EXPECT_EQ(account.currentUser()->uid, kUser);
    EXPECT_TRUE(account.hasStoredToken());

    test::MirrorStandIn::Share share;
    share.payload = R"({"name":"L","rosterData":"<roster name=\"L\"/>"})";
    api.setShare("s1", share);
    // Here a shared list is reduced to its roster text; the name and the other fields are not
    // passed on.
    EXPECT_EQ(wait(account.getSharedList("s1")), std::optional<std::string>(R"(<roster name="L"/>)"));
    EXPECT_FALSE(wait(account.getSharedList("none")));

    wait(shared->signOut());
    EXPECT_FALSE(account.currentUser());
    EXPECT_FALSE(account.hasStoredToken());
}

TEST(CloudEndpointsTest, EveryAddressIsASettingWithItsDefault) {
    const char* names[] = {"TALLYHORN_IDENTITY_BASE", "TALLYHORN_TOKEN_BASE", "TALLYHORN_DOCSTORE_BASE", "TALLYHORN_API_BASE",
                           "TALLYHORN_DEFAULT_PROJECT_ID", "FIREBASE_API_KEY", "FIREBASE_PROJECT_ID"};
    // Cleared first, so that settings in the environment of the test run cannot pass for the
    // defaults. They are cleared again at the end, since the environment is shared by the whole
    // process.
    for (const char* name : names) qunsetenv(name);
    const CloudEndpoints defaults = CloudEndpoints::fromEnvironment();
    EXPECT_EQ(defaults.identityBase, "https://identitytoolkit.googleapis.com");
    EXPECT_EQ(defaults.tokenBase, "https://securetoken.googleapis.com");
    EXPECT_EQ(defaults.docstoreBase, "https://firestore.googleapis.com");
    EXPECT_EQ(defaults.apiBase.rfind("https://", 0), 0u);
    EXPECT_FALSE(defaults.apiKey);
    EXPECT_FALSE(defaults.projectId);

    qputenv("TALLYHORN_IDENTITY_BASE", "http://127.0.0.1:1/");
    qputenv("TALLYHORN_DEFAULT_PROJECT_ID", "fallback-project");
    // Set but empty, which is different from unset: the value is kept as an empty string and does
    // not become "no value".
    qputenv("FIREBASE_PROJECT_ID", "");
    const CloudEndpoints moved = CloudEndpoints::fromEnvironment();
    EXPECT_EQ(moved.identityBase, "http://127.0.0.1:1") << "without its trailing slash";
    EXPECT_EQ(moved.defaultProjectId, "fallback-project");
    EXPECT_EQ(moved.projectId, std::optional<std::string>("")) << "an empty project id is taken as it is";

    std::vector<std::string> warnings;
    {
        ScopedLogSink sink([&](LogLevel level, std::string_view text) {
            if (level == LogLevel::warning) warnings.emplace_back(text);
        });
        // Back to unset, because the first warning is about a missing id. The API key has been
        // unset since the start of the test.
        qunsetenv("FIREBASE_PROJECT_ID");
        // Building the service is enough to log both warnings, in this order. The block ends the
        // sink straight after it.
        FirebaseRestService service;
    }
    EXPECT_EQ(warnings, (std::vector<std::string>{"FIREBASE_PROJECT_ID not found in .env file, using default project id",
                                                  "Firebase API key not found in .env file"}));
    for (const char* name : names) qunsetenv(name);
}


// Drops the result and keeps the completion or the failure, so calls with different result types
// fit the one function type in Case::start. A failure of the awaited call is rethrown here and
// ends up in the returned future.
template <class T>
Future<void> finishedCall(Future<T> call) {
    (void)co_await call;
}

// The service destroyed while its request is under way (as at the program's end): the aborted
// request finishes on a later turn and must not resume the service's own code, which reaches its
// freed fields (the refresh marks its failure, the lookup caches its answer); the caller hears
// OwnerGone and the service logs nothing more.
TEST_F(FirebaseRestServiceTest, ACallWhoseServiceIsDestroyedMidRequestIsGivenUp) {
    struct Case {
        const char* name;
        Endpoint endpoint;
        // Takes the service as an argument instead of capturing it, because a new one is made for
        // each case.
        std::function<Future<void>(FirebaseRestService&)> start;
    };
    const std::vector<Case> cases = {
        {"refresh", Endpoint::token, [](FirebaseRestService& s) { return finishedCall(s.refreshIdToken(true)); }},
        {"sign-in", Endpoint::signIn, [](FirebaseRestService& s) { return finishedCall(s.signInWithUsernameOrEmail(kEmail, kPassword)); }},
        {"lookup", Endpoint::lookup, [](FirebaseRestService& s) { return finishedCall(s.getCurrentUser()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeSession(1h);
        service = makeService();
        identity.holdNext(c.endpoint);
        // Taken before the call starts, so the wait below sees the request of this case and not
        // one left from an earlier case.
        const int asked = identity.count(c.endpoint);
        Future<void> call = c.start(*service);
        ASSERT_TRUE(pumpUntil([&] { return identity.count(c.endpoint) > asked; }));
        // Further turns give the call a chance to complete by mistake; the check after them makes
        // sure it is still waiting on the held answer.
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_FALSE(call.isReady());
        // Lines up to here belong to the living service; anything logged later is reported as a
        // failure below.
        const std::size_t before = lines.size();
        service.reset();
        // The caller is not told inside reset(): the aborted request ends on a later turn, so the
        // loop has to be pumped.
        ASSERT_TRUE(pumpUntil([&] { return call.isReady(); }));
        bool ownerGone = false;
        try {
            // result() rethrows the stored failure, which lets its type be told apart by the catch
            // clauses.
            call.result();
        } catch (const OwnerGone&) {
            ownerGone = true;
        } catch (...) {
        }
        EXPECT_TRUE(ownerGone);
        for (std::size_t i = before; i < lines.size(); ++i) ADD_FAILURE() << "logged after the service went: " << lines[i].second;
    }
}

}  // namespace
}  // namespace tallyhorn
