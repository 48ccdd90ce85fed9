#include "app/games/tournament_api_service.h"

#include "core/util/log.h"
#include "match_history_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::waitFor;

TEST(TournamentSubmissionReading, KeysAndTheirFallbacks) {
    // Number fields also accept digits in a string, so "3" reads 3. Text that is no number, such
    // as "many", leaves the field unset like a missing key instead of failing the whole
    // submission.
    const TournamentSubmission s = TournamentSubmission::fromJson(
        {{"resultRank", "3"}, {"resultWins", "many"}, {"resultLosses", 2}, {"points", "1995"}, {"isLocked", true}, {"catalogue", "Orks"}});
    EXPECT_EQ(s.id, 0) << "no id reads 0";
    EXPECT_EQ(s.resultRank, 3);
    EXPECT_FALSE(s.resultWins);
    EXPECT_EQ(s.resultLosses, 2);
    EXPECT_FALSE(s.resultDraws);
    EXPECT_EQ(s.points, 1995);
    EXPECT_TRUE(s.isLocked);
    EXPECT_EQ(s.catalogue, QString("Orks"));
    EXPECT_EQ(s.shareId, QString());
    // Text and boolean fields are strict where numbers are lenient: a value of the wrong type
    // throws, and so does an array in place of the object.
    for (const Json& bad : {Json{{"listName", 5}}, Json{{"isLocked", "yes"}}, Json::array()})
        EXPECT_ANY_THROW(TournamentSubmission::fromJson(bad)) << bad.dump();
    const Json written = s.toJson();
    // Six keys went in and 19 come out, because unset fields are written as null instead of being
    // left out. Reading those nulls back has to give an equal submission.
    EXPECT_EQ(written.size(), 19u);
    EXPECT_TRUE(written["lockedAt"].is_null());
    EXPECT_EQ(written.begin().key(), "id");
    EXPECT_EQ(TournamentSubmission::fromJson(written), s);
}

class TournamentApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        stand.installEnvironment();
        // With this flag off the service sends no request at all, so the request counts below
        // depend on it.
        service.platformVisible.set(true);
    }
    int fetches() { return test::countRequests(stand, "GET", "/api/tournaments/my-submissions"); }
    bool logged(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    auto& account() { return stand.matches().account("uA"); }

    test::FakeClock clock;
    test::MirrorStandIn stand;
    test::FixedToken token{"uA"};
    // The service holds pointers to the token and the clock, so both are declared above it and
    // outlive it.
    TournamentApiService service{TournamentApiService::Dependencies{&token, nullptr, &clock}};
    std::vector<std::string> lines;
    // Declared after lines, so it is destroyed first and the callback cannot append to a vector
    // that is gone.
    ScopedLogSink sink{[this](LogLevel, std::string_view text) { lines.emplace_back(text); }, LogLevel::debug};
};

TEST_F(TournamentApiTest, QuickCallsShareOneRequestAndFetchesKeepAFiveSecondGap) {
    account().submissions = nlohmann::json::array({{{"id", 7}, {"listName", "Raid"}, {"sourceListId", "l1"}}});
    // Both calls are made before anything is awaited, so the second finds the first still under
    // way and joins it.
    auto first = service.fetchMySubmissions();
    auto second = service.fetchMySubmissions();
    waitFor(first);
    EXPECT_TRUE(second.isReady()) << "both return when the one request ends";
    EXPECT_EQ(fetches(), 1);
    ASSERT_EQ(service.submissions.value().size(), 1u);
    EXPECT_EQ(service.submissions.value()[0].sourceListId, QString("l1"));
    EXPECT_TRUE(logged("[Pennonfell] Loaded 1 submission(s)"));

    // The skipped call at 3 s does not restart the gap. At 6 s only 3 s have passed since that
    // call, yet a request goes out, because the gap runs from the last real fetch.
    clock.advance(3s);
    waitFor(service.fetchMySubmissions());
    EXPECT_EQ(fetches(), 1) << "3 s after: nothing";
    clock.advance(3s);
    waitFor(service.fetchMySubmissions());
    EXPECT_EQ(fetches(), 2) << "6 s after: a request";
}

TEST_F(TournamentApiTest, FailuresKeepTheListAndStartTheGapToo) {
    account().submissions = nlohmann::json::array({{{"id", 1}}});
    waitFor(service.fetchMySubmissions());
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        std::string logged;
    };
    // The message comes from the body's error text if there is one, else from the HTTP status. The
    // last case is a 200 whose submission has a number as its list name, so it fails in reading.
    const Case cases[] = {
        {"404 with an error text", 404, R"({"error":"no such user"})",
         "Failed to fetch tournament submissions: TournamentApiException(404): no such user"},
        {"500 not JSON", 500, "<html>oops", "Failed to fetch tournament submissions: TournamentApiException(500): HTTP 500"},
        {"malformed body", 200, R"({"submissions":[{"listName":3}]})", "Failed to fetch tournament submissions: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        // Steps over the gap left by the previous fetch, so that this round's request is really
        // sent.
        clock.advance(6s);
        stand.matches().submissionsStatus = c.status;
        stand.matches().submissionsBody = c.body;
        const int before = fetches();
        waitFor(service.fetchMySubmissions());
        EXPECT_EQ(fetches(), before + 1);
        EXPECT_TRUE(logged(c.logged));
        EXPECT_EQ(service.submissions.value().size(), 1u) << "the previous list stays";
        clock.advance(3s);
        waitFor(service.fetchMySubmissions());
        EXPECT_EQ(fetches(), before + 1) << "a failed fetch also waits";
    }
}

TEST_F(TournamentApiTest, DeletionNoticesAndTheFlag) {
    waitFor(service.notifyListDeleted("list a/b"));
    ASSERT_EQ(account().deletionNotices.size(), 1u);
    EXPECT_EQ(account().deletionNotices[0], "list a/b");

    service.platformVisible.set(false);
    const std::size_t sent = stand.server().requests().size();
    waitFor(service.fetchMySubmissions());
    waitFor(service.notifyListDeleted("x"));
    EXPECT_EQ(stand.server().requests().size(), sent) << "flag off: nothing sent";

    service.platformVisible.set(true);
    token.token.reset();
    waitFor(service.fetchMySubmissions());
    EXPECT_TRUE(logged("[Pennonfell] fetchMySubmissions: no auth token, skipping"));
    EXPECT_EQ(stand.server().requests().size(), sent);
}

}  // namespace
}  // namespace tallyhorn
