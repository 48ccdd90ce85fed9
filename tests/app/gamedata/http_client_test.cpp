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

}  // namespace
}  // namespace tallyhorn
