#include "app/games/match_history_api_service.h"

#include "core/games/match_fixtures.h"
#include "match_history_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using test::gameWith;
using test::waitFor;
using Json = nlohmann::ordered_json;

// Built once and shared, so tests can compare whole records for equality. The upload test relies
// on its id "s1" and its completion time of noon UTC on 1 June 2025.
const MatchRecord& sample() {
    static const MatchRecord r = MatchRecord::fromGame(gameWith(50, 20, false, "s1"), test::utc(2025, 6, 1));
    return r;
}

TEST(MatchHistoryApiReading, RecordsAnswers) {
    struct Case {
        const char* what;
        Json answer;
        std::size_t matches;
        bool delta;
        bool throws;
    };
    // Faults are graded by where they sit: a bad element inside "matches" is dropped and the rest
    // is kept, while a wrong type for "deletedIds", "serverTime" or the answer itself throws. A
    // "delta" of the wrong type does not throw but reads as false.
    const std::vector<Case> cases = {
        {"payload as object and as text alike",
         {{"matches", Json::array({{{"payload", sample().toJson()}}, {{"payload", sample().toJson().dump()}}})}}, 2, false, false},
        {"bad elements are skipped", {{"matches", Json::array({1, {{"payload", {{"id", "x"}}}}, {{"other", 1}}})}}, 0, false, false},
        {"delta only as the literal true", {{"delta", "true"}}, 0, false, false},
        {"delta true", {{"delta", true}, {"serverTime", "c1"}}, 0, true, false},
        {"deletedIds not a list", {{"deletedIds", "a"}}, 0, false, true},
        {"serverTime not a text", {{"serverTime", 5}}, 0, false, true},
        {"not an object", Json::array(), 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A throwing row has no result to compare, so its match count and delta flag are unused.
        if (c.throws) {
            EXPECT_ANY_THROW(MatchHistoryApiService::readAll(c.answer));
            continue;
        }
        const RemoteMatchHistory r = MatchHistoryApiService::readAll(c.answer);
        EXPECT_EQ(r.matches.size(), c.matches);
        EXPECT_EQ(r.delta, c.delta);
        // Only the first row expects two matches: the same record once as an object and once as
        // dumped text, which must read as equal.
        if (c.matches == 2) {
            EXPECT_EQ(r.matches[0], r.matches[1]);
        }
    }
}

TEST(MatchHistoryApiReading, InvitationsAndSummaries) {
    // Of the five elements, only "a" and "b" survive: an empty matchId, an absent one and a bare
    // string are each dropped without failing the answer.
    const auto invites = MatchHistoryApiService::readInvites(
        {{"invites", Json::array({{{"matchId", "a"}, {"completedAt", "2025-01-02T03:04:05Z"}, {"payload", "text"}},
                                  {{"matchId", ""}},
                                  {{"fromUsername", "no id"}},
                                  "not an object",
                                  {{"matchId", "b"}, {"fromUserId", "u2"}}})}});
    ASSERT_EQ(invites.size(), 2u);
    EXPECT_EQ(invites[0].name, "");
    EXPECT_EQ(invites[0].completedAt, test::utc(2025, 1, 2, 3, 4, 5));
    EXPECT_TRUE(invites[0].payload.is_object() && invites[0].payload.empty()) << "a payload that is not an object is {}";
    EXPECT_FALSE(invites[0].record());
    EXPECT_EQ(invites[1].fromUserId, "u2");
    EXPECT_ANY_THROW(MatchHistoryApiService::readInvites({{"invites", Json::array({{{"matchId", "a"}, {"fromUsername", 5}}})}}))
        << "a text key of another type fails the whole answer";

    // Counts are read leniently: "3" and 3 both give 3, while 3.5 and "x" give 0. A repeated
    // listId replaces the earlier row instead of adding to it, so l2 ends as {0, 2, 0}, not {1, 2,
    // 0}.
    const auto summary = MatchHistoryApiService::readSummary(
        {{"lists", Json::array({{{"listId", "l1"}, {"wins", "3"}, {"losses", 3}, {"draws", 3.5}},
                                {{"listId", ""}, {"wins", 9}},
                                {{"wins", 9}},
                                {{"listId", "l2"}, {"wins", 1}},
                                {{"listId", "l2"}, {"wins", "x"}, {"losses", 2}}})}});
    EXPECT_EQ(summary, (std::map<std::string, MatchSummary>{{"l1", {3, 3, 0}}, {"l2", {0, 2, 0}}}));

    // Counts past any real record are held at 2^53 rather than wrapped round.
    constexpr std::int64_t limit = std::int64_t{1} << 53;
    // The three values cover an unsigned number above the signed 64-bit range, a count given as
    // text, and a negative one, which is held at -2^53.
    const auto huge = MatchHistoryApiService::readSummary(Json::parse(
        R"({"lists": [{"listId": "l", "wins": 18446744073709551615, "losses": "9223372036854775807", "draws": -9223372036854775807}]})"));
    EXPECT_EQ(huge, (std::map<std::string, MatchSummary>{{"l", {limit, limit, -limit}}}));
}

TEST(MatchHistoryApiReading, TheUploadBody) {
    const Json body = MatchHistoryApiService::insertBody(sample());
    std::vector<std::string> keys;
    // Json is the ordered variant here, so this comparison fixes the order of the keys as well as
    // their names.
    for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "completedAt", "updatedAt", "payload"}));
    EXPECT_EQ(body["completedAt"], "2025-06-01T12:00:00.000Z");
    EXPECT_EQ(body["payload"], sample().toJson());
}

class MatchHistoryApiTest : public ::testing::Test {
protected:
    void SetUp() override { stand.installEnvironment(); }
    void TearDown() override { api.onClose(); }
    // Needs at least one request to have been sent, and must be read before the next call adds
    // another.
    const test::StandInRequest& last() { return stand.server().requests().back(); }

    test::FakeClock clock;
    test::MirrorStandIn stand;
    test::FixedToken token{"uA"};
    // Declared last because it is given pointers to the token and clock: members are destroyed in
    // reverse order, so the service goes first.
    MatchHistoryApiService api{AuthenticatedApiService::Dependencies{&token, nullptr, &clock}};
};

TEST_F(MatchHistoryApiTest, RequestsAgainstTheStandIn) {
    ASSERT_TRUE(waitFor(api.insert(sample())));
    EXPECT_EQ(last().path, "/api/match-history/s1");

    const auto full = waitFor(api.getAll(std::nullopt));
    EXPECT_TRUE(last().query.isEmpty()) << "no cursor, no query string";
    ASSERT_TRUE(full && full->serverTime);
    EXPECT_FALSE(full->delta);
    ASSERT_EQ(full->matches.size(), 1u);
    EXPECT_EQ(full->matches[0], sample());

    const auto delta = waitFor(api.getAll(std::string("a b&c")));
    EXPECT_EQ(last().query, "since=a%20b%26c") << "the cursor goes URI-encoded as the one parameter";
    ASSERT_TRUE(delta);
    EXPECT_TRUE(waitFor(api.deleteRemote("s1")));
    // This cursor was issued before the deletion, so the delta must name s1 as deleted and carry
    // no matches.
    const auto after = waitFor(api.getAll(full->serverTime));
    ASSERT_TRUE(after && after->delta);
    EXPECT_TRUE(after->matches.empty());
    EXPECT_EQ(after->deletedIds, (std::vector<std::string>{"s1"}));

    stand.matches().insertStatus = 201;
    EXPECT_FALSE(waitFor(api.insert(sample()))) << "only 200 counts";
}

TEST_F(MatchHistoryApiTest, InvitationAnswersAndThePublicSummary) {
    stand.matches().account("uA").invites = nlohmann::json::array({{{"matchId", "i1"}, {"payload", nlohmann::json::parse(sample().toJson().dump())}}});
    const auto invites = waitFor(api.getInvites());
    ASSERT_TRUE(invites && invites->size() == 1u);
    const InviteResponse withCopy = waitFor(api.respondInvite("i1", true));
    EXPECT_TRUE(withCopy.ok);
    EXPECT_EQ(withCopy.record, sample());
    EXPECT_EQ(last().body, QByteArray(R"({"action":"accept"})"));

    stand.matches().acceptWithoutPayload = true;
    const InviteResponse bare = waitFor(api.respondInvite("i2", true));
    EXPECT_TRUE(bare.ok) << "an empty 200 body still confirms";
    EXPECT_FALSE(bare.record);

    GameScoreState publicGame = gameWith(50, 20, false, "p1");
    publicGame.listId = "list-1";
    publicGame.isPublic = true;
    stand.matches().putMatch("uZ", MatchRecord::fromGame(publicGame, test::utc(2025, 1, 1)).toJson());
    // From here on the user is signed out: the public summary must still work, while the account
    // calls below must fail.
    token.token.reset();
    const auto summary = waitFor(api.getPublicSummary("uZ"));
    EXPECT_TRUE(last().header("authorization").empty()) << "sent without authorization";
    ASSERT_TRUE(summary);
    EXPECT_EQ(*summary, (std::map<std::string, MatchSummary>{{"list-1", {1, 0, 0}}}));
    // Counted after the last call that reaches the server, so any request from the four refused
    // calls would change the total.
    const std::size_t sent = stand.server().requests().size();
    EXPECT_FALSE(waitFor(api.getPublicSummary("")));
    EXPECT_FALSE(waitFor(api.getAll(std::nullopt))) << "signed out";
    EXPECT_FALSE(waitFor(api.insert(sample())));
    EXPECT_FALSE(waitFor(api.respondInvite("i1", false)).ok);
    EXPECT_EQ(stand.server().requests().size(), sent) << "nothing sent";
}

}  // namespace
}  // namespace tallyhorn
