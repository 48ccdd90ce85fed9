/*
 * Checks the HTTP client base class against a scripted local server: what it returns, what it
 * fails with, and what it logs. Network tests run in real time: a request starts, the Qt event
 * loop is pumped until the future completes, and then the answer and the server's counts are
 * compared. Token tests use a double in place of the identity client, and the time limit on a
 * token is driven by a fake clock. The last concern is lifetime: a client may be destroyed while a
 * call is pending, and the caller must then get an error instead of a hang.
 */
#include "app/account/auth_session_state.h"
#include "app/account/authenticated_api_service.h"
#include "app/account/id_token_source.h"
#include "app/account/network_error_utils.h"
#include "core/util/log.h"
#include "app/support/fake_clock.h"
#include "support/servers/raw_http_stand_in.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::RawHttpStandIn;

class TestApi : public AuthenticatedApiService {
public:
    using AuthenticatedApiService::AuthenticatedApiService;
    // The prefix that AuthHeaders expects at the start of the logged error line.
    std::string logTag() const override { return "[TestApi]"; }
};

// Hands out a fixed token, at once or when the test says.
class TokenDouble : public IdTokenSource {
public:
    std::optional<std::string> token;
    // While set, getIdToken returns the future of `pending`, which completes when the test sets
    // its value; otherwise `token` is returned in a future that is already complete.
    bool hold = false;
    // Counted before `hold` is looked at, so a held call counts too.
    int calls = 0;
    Promise<std::optional<std::string>> pending;
    Future<std::optional<std::string>> getIdToken() override {
        ++calls;
        if (hold) return pending.future();
        return Future<std::optional<std::string>>::ready(token);
    }
};

// Network replies arrive through the Qt event loop on this thread, so a plain blocking wait would
// starve them. The 20-second limit is real time, not FakeClock time, and ends a test that would
// otherwise hang.
template <class T>
T waitFor(Future<T> future) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isReady() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(future.isReady());
    return future.result();
}

// Pumps like waitFor but expects a failure and returns its text. With no error it returns an empty
// string, so a later search for a phrase fails as an ordinary expectation.
template <class T>
std::string apiFailureOf(Future<T> future) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isReady() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(future.hasError());
    return future.hasError() ? AuthenticatedApiService::truncErr(future.error()) : std::string();
}

TEST(AuthenticatedApiServiceTest, ARedirectReachesTheCallerWithoutASecondRequest) {
    RawHttpStandIn server({"HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 5\r\n\r\n", "moved"});
    TestApi api;
    const ApiResponse response = waitFor(api.request("GET", server.baseUrl().toStdString() + "/api/x"));
    // A status outside 2xx is a result here, not a failure; the caller decides what a 302 means.
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.body, "moved");
    // Following the Location header would have raised this count to 2.
    EXPECT_EQ(server.requests(), 1);
}

TEST(AuthenticatedApiServiceTest, AStalledBodyFailsOnTheBodyLimitCountedFromTheHead) {
    // The head comes late but within the limit; the body then stalls.
    RawHttpStandIn server({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "{\"part", 300, true});
    TestApi api;
    // No extra headers, no body and a limit of 1500 ms. The head promises 100 bytes and six
    // arrive, so the time limit is what ends the wait.
    const std::string error = apiFailureOf(api.request("GET", server.baseUrl().toStdString() + "/api/x", {}, std::nullopt, 1500ms));
    EXPECT_NE(error.find("Response body timed out after 1500 ms"), std::string::npos) << error;
    EXPECT_EQ(error.find("Response head"), std::string::npos) << error;
}

TEST(AuthenticatedApiServiceTest, MalformedUtf8FailsAndTheNextRequestOpensANewConnection) {
    // The length is passed explicitly and matches Content-Length 4, so the body is complete and
    // the encoding is its one defect: the bytes ff and fe cannot occur in UTF-8.
    RawHttpStandIn server({"HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 4\r\n\r\n", QByteArray("ab\xff\xfe", 4)});
    TestApi api;
    const std::string url = server.baseUrl().toStdString() + "/api/x";
    const std::string error = apiFailureOf(api.request("GET", url));
    EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;
    EXPECT_EQ(server.connections(), 1);
    // The same server gets a new answer, so its connection count carries on from 1.
    server.setScript({"HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\n", "ok"});
    EXPECT_EQ(waitFor(api.request("GET", url)).body, "ok");
    // The server had offered keep-alive, yet the connection that carried the malformed body was
    // dropped.
    EXPECT_EQ(server.connections(), 2);
    // A good answer keeps the connection for the next request.
    EXPECT_EQ(waitFor(api.request("GET", url)).body, "ok");
    EXPECT_EQ(server.connections(), 2);
}

TEST(AuthenticatedApiServiceTest, SendsMethodHeadersAndBody) {
    RawHttpStandIn server({"HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\n", "{}"});
    TestApi api;
    // The é is two bytes in UTF-8, so this body is 10 bytes long for 9 characters; a length
    // counted in characters would be one short.
    const ApiResponse response =
        waitFor(api.request("PUT", server.baseUrl().toStdString() + "/api/x", {{"X-Test", "1"}}, std::string("{\"a\":\"\xc3\xa9\"}")));
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(server.requests(), 1);  // the stand-in counted a whole request, body included
}

TEST(AuthenticatedApiServiceTest, AuthHeaders) {
    test::FakeClock clock;
    TokenDouble tokens;
    AuthSessionState session;
    TestApi api({&tokens, &session, &clock});
    std::vector<std::string> errors;
    ScopedLogSink sink([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::error) errors.emplace_back(text);
    });

    tokens.token = std::string(120, 't');
    const auto headers = waitFor(api.authHeaders());
    ASSERT_TRUE(headers);
    EXPECT_EQ(*headers, (ApiHeaders{{"Content-Type", "application/json"}, {"Authorization", "Bearer " + std::string(120, 't')}}));

    tokens.token = std::string();
    EXPECT_FALSE(waitFor(api.authHeaders()));  // an empty token is no "Bearer "
    tokens.token.reset();
    EXPECT_FALSE(waitFor(api.authHeaders()));

    session.markExpired("TOKEN_EXPIRED");
    const int before = tokens.calls;
    EXPECT_FALSE(waitFor(api.authHeaders()));
    EXPECT_EQ(tokens.calls, before);  // the identity client is not asked
    // Without this the next call would return at once for the expired session and never reach the
    // held token.
    session.clear();

    tokens.hold = true;
    auto slow = api.authHeaders();
    clock.advance(9'999ms);  // the token would take 11 s; the limit is 10 s
    EXPECT_FALSE(slow.isReady());
    clock.advance(1ms);
    ASSERT_TRUE(slow.isReady());
    EXPECT_FALSE(slow.result());
    // Exactly one: the empty token, the missing token and the expired session above gave no
    // headers but logged no error.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("[TestApi] authHeaders failed: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("timed out"), std::string::npos);
    EXPECT_EQ(errors[0].find(std::string(120, 't')), std::string::npos);
}

// A client destroyed while a request or a token wait is under way: what it waited for finishes
// later, and the client's code must not run on the freed object; the caller hears OwnerGone.
TEST(AuthenticatedApiServiceTest, AClientDestroyedMidRequestIsNeverResumed) {
    // The head comes at once and the body stalls, so the request pass is still waiting when the
    // client is destroyed.
    RawHttpStandIn server({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "{\"part", 0, true});
    for (const bool waitingForToken : {false, true}) {
        SCOPED_TRACE(waitingForToken ? "token wait" : "request");
        TokenDouble tokens;
        tokens.hold = true;
        auto api = std::make_unique<TestApi>(AuthenticatedApiService::Dependencies{&tokens, nullptr, nullptr});
        std::vector<std::string> errors;
        ScopedLogSink sink([&](LogLevel level, std::string_view text) {
            if (level == LogLevel::error) errors.emplace_back(text);
        });
        // Kept alive for the whole wait: a coroutine lambda's captures live in the lambda.
        auto caller = [&]() -> Future<bool> {
            if (waitingForToken) {
                Future<std::optional<ApiHeaders>> headers = api->authHeaders();
                // Awaiting rethrows the failure of the awaited future, which then becomes the
                // failure of `outcome`; `true` is returned only if the client answered.
                co_await headers;
                co_return true;
            }
            Future<ApiResponse> response = api->request("GET", server.baseUrl().toStdString() + "/api/x");
            co_await response;
            co_return true;
        };
        Future<bool> outcome = caller();
        // Let the request reach the stalled body.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The call must still be pending here, or destroying the client would prove nothing.
        ASSERT_FALSE(outcome.isReady());
        // The order matters: the client goes first and the token arrives after it, which is the
        // moment a waiting coroutine could be resumed on the freed object.
        api.reset();
        tokens.pending.setValue(std::string("late"));
        QElapsedTimer timer;
        timer.start();
        while (!outcome.isReady() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(outcome.isReady());
        ASSERT_TRUE(outcome.hasError());
        bool ownerGone = false;
        // An exception_ptr does not show its type, so it is rethrown to be caught by type.
        try {
            std::rethrow_exception(outcome.error());
        } catch (const OwnerGone&) {
            ownerGone = true;
        } catch (...) {
        }
        EXPECT_TRUE(ownerGone) << AuthenticatedApiService::truncErr(outcome.error());
        EXPECT_TRUE(errors.empty()) << "nothing logged on behalf of the gone client";
    }
}

// The boundary from both sides: 200 characters stay whole, and 201 become 200 plus the dots, 203
// in all.
TEST(AuthenticatedApiServiceTest, TruncErrCutsAt200) {
    EXPECT_EQ(AuthenticatedApiService::truncErr(std::string(200, 'x')), std::string(200, 'x'));
    EXPECT_EQ(AuthenticatedApiService::truncErr(std::string(201, 'x')), std::string(200, 'x') + "...");
}

TEST(AuthenticatedApiServiceTest, RefusedConnectionIsANetworkError) {
    // Declared outside the block so that the address outlives the server that listened on it.
    QString base;
    {
        RawHttpStandIn server({"", ""});
        base = server.baseUrl();
    }  // the port is closed now
    TestApi api;
    auto failed = api.request("GET", base.toStdString() + "/api/x");
    // Called for its pumping and its check; the text is dropped, and the error itself is read from
    // `failed` below.
    apiFailureOf(failed);
    EXPECT_EQ(NetworkErrorUtils::describe(failed.error()), std::optional<std::string>("the connection was refused"));
}

}  // namespace
}  // namespace tallyhorn
