// The HTTP client's close: requests in flight fail, and what waits on them goes on only after the
// close has returned, so a retry never runs on a client half-way through closing.
#include "app/gamedata/http_client.h"

#include "app/gamedata/game_data_test_support.h"
#include "support/servers/raw_http_stand_in.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyhorn {
namespace {

struct Outcome {
    bool failed = false;
    bool closingWhenResumed = false;
    std::string retryError;  // what a retry on the same client was told
};

// A caller with retry logic: on failure it notes whether the close was still under way and
// tries once more on the same client.
Future<void> requestWithRetry(HttpClient& client, QUrl url, const bool& closing, Outcome& outcome) {
    try {
        (void)co_await client.get(url);
    } catch (const std::exception&) {
        outcome.failed = true;
        outcome.closingWhenResumed = closing;
    }
    if (!outcome.failed) co_return;
    try {
        (void)co_await client.get(url);
    } catch (const std::exception& e) {
        outcome.retryError = e.what();
    }
}

TEST(HttpClientTest, CloseFailsRequestsInFlightAndTheirCallersGoOnAfterItReturned) {
    test::RawHttpStandIn server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", "ok", 60'000});
    HttpClient client;
    const QUrl url(server.baseUrl() + "/slow");
    bool closing = false;
    std::vector<Outcome> outcomes(2);
    std::vector<Future<void>> calls;
    for (auto& outcome : outcomes) calls.push_back(requestWithRetry(client, url, closing, outcome));
    QElapsedTimer waited;
    waited.start();
    while (server.requests() < 2 && waited.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(server.requests(), 2);

    closing = true;
    client.close();
    closing = false;
    for (const auto& outcome : outcomes) EXPECT_FALSE(outcome.failed) << "a caller ran inside close()";

    for (auto& call : calls) test::awaitFuture(call, std::chrono::seconds(10));
    for (const auto& outcome : outcomes) {
        EXPECT_TRUE(outcome.failed);
        EXPECT_FALSE(outcome.closingWhenResumed);
        EXPECT_NE(outcome.retryError.find("HTTP client is closed"), std::string::npos) << outcome.retryError;
    }
    EXPECT_EQ(server.requests(), 2);
}

// Every way of asking goes through the same limits: a host that sends its head and stalls, or
// sends more than the caller can take, ends the request with a clear error.
TEST(HttpClientTest, EveryKindOfRequestEndsOnItsLimits) {
    using Script = test::RawHttpStandIn::Script;
    const Script stalls{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "abc", 0, true};
    const Script tooLong{"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n", QByteArray(5000, 'x'), 0, false};
    const Script tooLongUnannounced{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", QByteArray(5000, 'x'), 0, false};
    enum class Call { get, send, post };
    struct Case {
        const char* what;
        Script script;
        Call call;
        const char* error;
    };
    const Case cases[] = {
        {"get, stalled after the head", stalls, Call::get, "no data for 300 ms"},
        {"send, stalled after the head", stalls, Call::send, "no data for 300 ms"},
        {"post, stalled after the head", stalls, Call::post, "no data for 300 ms"},
        {"get, announced body past the cap", tooLong, Call::get, "Response larger than 1000 bytes"},
        {"send, announced body past the cap", tooLong, Call::send, "Response larger than 1000 bytes"},
        {"send, unannounced body past the cap", tooLongUnannounced, Call::send, "Response larger than 1000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::RawHttpStandIn server(c.script);
        HttpClient::Options options;
        options.idleTimeout = std::chrono::milliseconds(300);
        options.maxBodyBytes = 1000;
        HttpClient client(options);
        const QUrl url(server.baseUrl() + "/file");
        Future<HttpResponse> answer = Future<HttpResponse>::ready();
        if (c.call == Call::get) {
            answer = client.get(url);
        } else if (c.call == Call::post) {
            answer = client.post(url, "{}");
        } else {
            HttpClient::Request request;
            request.url = url;
            request.followRedirects = true;
            answer = client.send(std::move(request));
        }
        const std::string error = test::errorText(answer, std::chrono::seconds(10));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_NE(error.find(url.toString().toStdString()), std::string::npos) << error;
    }
}

// A request that sets nothing still runs under the defaults: no exchange is left unbounded.
TEST(HttpClientTest, UnsetLimitsComeFromTheOptionsThenTheDefaults) {
    HttpClient::Options options;
    options.idleTimeout = std::chrono::seconds(7);
    HttpClient client(options);
    HttpClient::Request plain;
    const HttpClient::Limits limits = client.limitsFor(plain);
    const HttpClient::Limits defaults = HttpClient::defaultLimits();
    EXPECT_EQ(limits.idle, std::chrono::milliseconds(7000));
    EXPECT_EQ(limits.connect, defaults.connect);
    EXPECT_EQ(limits.total, defaults.total);
    EXPECT_EQ(limits.maxBodyBytes, defaults.maxBodyBytes);
    ASSERT_TRUE(defaults.connect && defaults.idle && defaults.total && defaults.maxBodyBytes);
    HttpClient::Request own;
    own.headTimeout = std::chrono::seconds(2);
    own.idleTimeout = std::chrono::seconds(3);
    own.maxBodyBytes = 10;
    const HttpClient::Limits mine = client.limitsFor(own);
    EXPECT_EQ(mine.connect, std::chrono::milliseconds(2000));
    EXPECT_EQ(mine.idle, std::chrono::milliseconds(3000));
    EXPECT_EQ(mine.maxBodyBytes, 10);
}

}  // namespace
}  // namespace tallyhorn
