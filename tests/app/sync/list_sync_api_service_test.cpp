/*
 * Tests the sync API client at three depths: reading manifests and batch answers from JSON text,
 * real requests to a test server, and the destruction of a client while its answer is still
 * arriving. The reading tests need neither a server nor an event loop; the others prepare the
 * environment first, then build a client and drive its futures by processing Qt events. The
 * request test is one continuous story whose steps rest on the server state left by the earlier
 * ones: create, conflict, download, delete, refusal. The destruction test puts several API clients
 * through the same steps with one small helper.
 */
#include "app/sync/list_sync_api_service.h"

#include "app/games/live_game_api_service.h"
#include "app/games/match_history_api_service.h"
#include "app/sync/preference_api_service.h"
#include "core/util/log.h"
#include "support/servers/raw_http_stand_in.h"
#include "sync_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace tallyhorn {
namespace {

using test::waitFor;

// Two kinds of bad input are told apart. Odd version data is tolerated and reads as absent, for
// the whole field or for one id, while a wrong type in a list entry or among the deleted ids
// throws and so fails the whole manifest.
TEST(ListSyncApiServiceTest, ManifestReading) {
    const auto read = [](const char* text) { return SyncManifest::fromJson(Json::parse(text)); };
    EXPECT_FALSE(read(R"({"lists":{}})").listVersions) << "no listVersions: a legacy server";
    EXPECT_FALSE(read(R"({"listVersions":[1]})").listVersions);
    EXPECT_TRUE(read(R"({"listVersions":{}})").listVersions->empty()) << "an empty map: the versioned path";
    const auto m = read(R"({"lists":{"a":{"updatedAt":"2024-05-01T00:00:00Z","points":null}},
                            "listVersions":{"a":3.9,"b":"4"},"foldersVersion":"7","deletedListIds":["x"]})");
    // 3.9 is cut to 3, not rounded to 4; the version of b came as a string and is dropped without
    // harming the entry of a.
    EXPECT_EQ(m.listVersions->at("a"), 3);
    EXPECT_EQ(m.listVersions->count("b"), 0u);
    EXPECT_FALSE(m.foldersVersion);
    // The entry has no name, so this fallback fills in; its null points were accepted as well,
    // unlike the string "12" below.
    EXPECT_EQ(m.lists[0].second.name, "Unnamed List");
    EXPECT_THROW(read(R"({"lists":{"a":{"name":"x"}}})"), std::runtime_error) << "updatedAt is required";
    EXPECT_THROW(read(R"({"lists":{"a":{"updatedAt":"2024-05-01T00:00:00Z","points":"12"}}})"), std::runtime_error);
    EXPECT_THROW(read(R"({"deletedListIds":[1]})"), std::runtime_error);
}

// Versions are the server's numbers: one past any range is held at the limit, never converted
// out of range (which is undefined and came out as the lowest integer).
TEST(ListSyncApiServiceTest, VersionsOutOfRangeAreHeldAtTheLimit) {
    // 2^53 is 9007199254740992, the end of the range in which a double holds each integer exactly.
    // The input "exact" is one above it and is held at the limit, while 42 passes unchanged.
    constexpr std::int64_t limit = std::int64_t{1} << 53;
    const auto m = SyncManifest::fromJson(Json::parse(
        R"({"listVersions":{"big":1e300,"low":-1e300,"unsigned":18446744073709551615,"exact":9007199254740993,"plain":42},
            "foldersVersion":1e19})"));
    // The inputs reach the reader as different JSON number kinds: 1e300 is a floating-point value,
    // and 18446744073709551615 (2^64 - 1) fits an unsigned 64-bit integer but not a signed one.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"big", limit}, {"low", -limit}, {"unsigned", limit}, {"exact", limit}, {"plain", 42}};
    for (const auto& [id, expected] : cases) EXPECT_EQ(m.listVersions->at(id), expected) << id;
    EXPECT_EQ(m.foldersVersion, limit);
}

TEST(ListSyncApiServiceTest, BatchAnswers) {
    const auto results = ListSyncApiService::readOccBatchResults(Json::parse(R"({"results":[
        {"id":"a","updatedAt":"2024-05-01T00:00:00Z","listVersion":2},
        {"id":"b"},
        7,
        {"id":"c","updatedAt":"2024-05-01T00:00:00Z","conflict":true},
        {"id":"d","deleted":true}]})"));
    ASSERT_EQ(results.size(), 3u) << "an item without updatedAt and a non-object are skipped";
    // Skipped items leave no gap, so positions shift: of the five items, a is result 0, c is
    // result 1 and d is result 2.
    EXPECT_TRUE(results[0].asSuccess());
    EXPECT_TRUE(results[1].asConflict()) << "conflict wins over id and updatedAt";
    // The item c carries no listVersion; a conflict without one reads as 0.
    EXPECT_EQ(results[1].asConflict()->listVersion, 0);
    EXPECT_TRUE(results[2].asDeleted());
    EXPECT_TRUE(ListSyncApiService::readBatchResults(Json::parse("{}")).empty());
}

TEST(ListSyncApiServiceTest, AgainstTheStandIn) {
    test::FakeClock clock;
    test::MirrorStandIn stand;
    stand.installEnvironment();
    test::FixedToken token("u1");
    ListSyncApiService api(AuthenticatedApiService::Dependencies{&token, nullptr, &clock});
    std::vector<std::string> errors;
    ScopedLogSink sink([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::error) errors.emplace_back(text);
    });

    // The same payload is sent three times. Base 0 first creates version 1, then conflicts with
    // it, and after the delete is refused as deleted instead of creating the list anew. The space
    // in the id checks that upload, detail and delete still reach the same list.
    Json payload = {{"id", "l 1"}, {"name", "Alpha"}, {"rosterData", test::roster("l 1", "Alpha")}, {"baseVersion", 0}};
    const auto created = waitFor(api.upsertListWithOcc("l 1", payload));
    ASSERT_TRUE(created && created->asSuccess());
    EXPECT_EQ(created->asSuccess()->listVersion, 1);
    const auto stale = waitFor(api.upsertListWithOcc("l 1", payload));
    ASSERT_TRUE(stale && stale->asConflict()) << "base 0 against version 1";
    EXPECT_EQ(stale->asConflict()->listVersion, 1);

    const auto detail = waitFor(api.getListDetail("l 1"));
    ASSERT_TRUE(detail && detail->payloadUrl);
    // Cleared so that request 0 below is the payload download and not one of the earlier calls,
    // which carry a token.
    stand.server().clearRequests();
    EXPECT_EQ(waitFor(api.downloadRosterXml(*detail->payloadUrl)), payload["rosterData"].get<std::string>());
    EXPECT_EQ(stand.server().requests().at(0).header("authorization"), "") << "the payload goes without credentials";

    EXPECT_FALSE(waitFor(api.getListDetail("nope")));
    EXPECT_TRUE(errors.empty()) << "a 404 detail logs no error";
    EXPECT_TRUE(waitFor(api.deleteList("l 1")));
    const auto gone = waitFor(api.upsertListWithOcc("l 1", payload));
    ASSERT_TRUE(gone && gone->asDeleted());

    // No list x was created, so the outcome rests on the planted status alone; it also leaves no
    // deleted id in the manifest read next.
    stand.setFault("/api/sync/lists/x", 204);
    EXPECT_FALSE(waitFor(api.deleteList("x"))) << "204 is not 200";
    const auto manifest = waitFor(api.getManifest());
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->deletedListIds, (std::vector<std::string>{"l 1"}));

    // The client holds a pointer to the token source, so taking the token away shows in its next
    // call without building a new client.
    token.token.reset();
    EXPECT_FALSE(waitFor(api.getManifest()));
    EXPECT_EQ(errors.back(), "[ListSyncApi] getManifest: no auth token");
}

// A call of one of the API clients, started, and the means to destroy its client.
struct StartedCall {
    const char* name;
    // Typed void so that calls with different answer types fit in one table; a failure of the call
    // still comes through.
    Future<void> done;
    std::function<void()> dropClient;
};

// Drops the value of the call but lets its exception pass on, which is how OwnerGone reaches
// result() in the test below.
template <class T>
Future<void> settled(Future<T> call) {
    co_await call;
}

// The client stays in place once destroyed, so that code run on it afterwards fails at once.
template <class Client, class Call>
StartedCall startOn(const char* name, const AuthenticatedApiService::Dependencies& deps, Call call) {
    // The optional is shared with the returned closure, so resetting it runs the destructor of the
    // client but keeps the storage; resetting a plain shared_ptr would free the memory too.
    auto client = std::make_shared<std::optional<Client>>();
    client->emplace(deps);
    return {name, settled(call(**client)), [client] { client->reset(); }};
}

// A client destroyed while its request is under way: the aborted request must not resume the
// client's own code (its log tag, its fields); the caller hears OwnerGone and nothing is logged.
TEST(ListSyncApiServiceTest, ACallWhoseClientIsDestroyedMidRequestIsGivenUp) {
    // The header announces 100 body bytes but only 6 are sent, so a client that has read the
    // headers goes on waiting and is destroyed in the middle of the body.
    test::RawHttpStandIn server({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "{\"part", 0, true});
    qputenv("TALLYHORN_API_BASE", server.baseUrl().toUtf8());
    test::FixedToken token("u1");
    const AuthenticatedApiService::Dependencies deps{&token, nullptr, nullptr};
    const std::string payloadUrl = server.baseUrl().toStdString() + "/payload";
    // Kept as functions so that each call starts inside the loop, once its own log sink is in
    // place.
    const std::vector<std::function<StartedCall()>> calls = {
        [&] { return startOn<ListSyncApiService>("manifest", deps, [](auto& c) { return c.getManifest(); }); },
        [&] { return startOn<ListSyncApiService>("list detail", deps, [](auto& c) { return c.getListDetail("l1"); }); },
        [&] { return startOn<ListSyncApiService>("payload", deps, [&](auto& c) { return c.downloadRosterXml(payloadUrl); }); },
        [&] { return startOn<PreferenceApiService>("preferences", deps, [](auto& c) { return c.fetch(std::nullopt); }); },
        [&] { return startOn<MatchHistoryApiService>("match history", deps, [](auto& c) { return c.getAll(std::nullopt); }); },
        [&] { return startOn<MatchHistoryApiService>("invites", deps, [](auto& c) { return c.getInvites(); }); },
        [&] { return startOn<LiveGameApiService>("lobby", deps, [](auto& c) { return c.createLobby("m1"); }); },
    };
    for (const auto& start : calls) {
        std::vector<std::string> lines;
        // Listens from debug level up, so even a minor line written by resumed client code fails
        // the case.
        ScopedLogSink sink([&](LogLevel, std::string_view text) { lines.emplace_back(text); }, LogLevel::debug);
        StartedCall call = start();
        SCOPED_TRACE(call.name);
        // Let the request reach the stalled body.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A call that had already ended would make dropping its client prove nothing.
        ASSERT_FALSE(call.done.isReady());
        call.dropClient();
        // The wait is capped at 5 real seconds, so a call that does not end fails its case instead
        // of hanging the run.
        QElapsedTimer timer;
        timer.start();
        while (!call.done.isReady() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(call.done.isReady());
        bool ownerGone = false;
        try {
            // result() throws again what ended the call. Another exception type is swallowed, so
            // it shows as a failed expectation under the name of the case and the loop goes on.
            call.done.result();
        } catch (const OwnerGone&) {
            ownerGone = true;
        } catch (...) {
        }
        EXPECT_TRUE(ownerGone);
        // The message is built only when the expectation fails, which is when front() has a line
        // to give.
        EXPECT_TRUE(lines.empty()) << lines.front();
    }
    qunsetenv("TALLYHORN_API_BASE");
}

}  // namespace
}  // namespace tallyhorn
