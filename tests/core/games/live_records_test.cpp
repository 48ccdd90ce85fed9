/*
 * Pins down the texts a live game exchanges: join codes, links, turn records, deployment records
 * and the end acknowledgement. Most tests walk a table of raw inputs and compare the decoded
 * value, where an empty optional means the input was refused. The deployment and turn tests start
 * from a GameScoreState, build a record with `of`, and compare or apply it from either seat, with
 * a flag saying whether that seat is the host. The tests share no state, so they can run in any
 * order.
 */
#include "core/games/live_records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "core/games/game_score_state.h"

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

TEST(LiveJoinCode, NormalizesTypedCodesAndRefusesOthers) {
    struct Case {
        const char* typed;
        std::optional<std::string> expected;
    };
    // Blanks, dashes and non-ASCII bytes are dropped and letters upper-cased before exactly four
    // characters must remain. 0, 1, I, L and O refuse the whole code. The last literal is split in
    // two because "\x9FBCD" would be read as one long hex escape.
    const Case cases[] = {
        {"  ab-cd ", "ABCD"}, {"x7k9", "X7K9"}, {"Z-Z-Z-Z", "ZZZZ"}, {"AB0C", std::nullopt}, {"AB1C", std::nullopt},
        {"ABIC", std::nullopt}, {"ABLC", std::nullopt}, {"ABOC", std::nullopt}, {"ABC", std::nullopt},
        {"ABCDE", std::nullopt}, {"", std::nullopt}, {"A\xC3\x9F" "BCD", "ABCD"},
    };
    for (const Case& c : cases) EXPECT_EQ(LiveJoinCode::normalize(c.typed), c.expected) << c.typed;
}

TEST(LiveJoinCode, LinkEndsWithTheCodeUnchanged) {
    const std::string link = LiveJoinCode::link("ABCD");
    // The tail is 12 characters long: 8 for "/live?c=" and 4 for the code.
    EXPECT_EQ(link.substr(link.size() - 12), "/live?c=ABCD");
    EXPECT_EQ(link.rfind("https://", 0), 0u);
}

TEST(LiveLink, DecodeTable) {
    struct Case {
        const char* text;
        std::optional<LiveLink> expected;
    };
    // A missing or null "matchId" becomes an empty text, but a number there refuses the whole
    // link. "isHost" is more lenient: the text "true" just reads as false. An empty code is
    // refused like a missing one.
    const Case cases[] = {
        {R"({"code":"ABCD"})", LiveLink{"ABCD", "", false}},
        {R"({"code":"ABCD","matchId":"m_1","isHost":true})", LiveLink{"ABCD", "m_1", true}},
        {R"({"code":"ABCD","matchId":null,"isHost":"true"})", LiveLink{"ABCD", "", false}},
        {R"({"code":""})", std::nullopt},
        {R"({"code":"ABCD","matchId":5})", std::nullopt},
        {R"({"code":7})", std::nullopt},
        {R"(["ABCD"])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(LiveLink::tryDecode(c.text), c.expected) << c.text;
    EXPECT_EQ((LiveLink{"ABCD", "m_1", true}).encode(), R"({"code":"ABCD","matchId":"m_1","isHost":true})");
}

TEST(LiveTurn, ParseTable) {
    struct Case {
        const char* json;
        bool readable;
        bool hasDep;
    };
    // Types are strict here: 2.0 is refused as a round although it equals 2, since JSON parses it
    // as a floating-point number. Rounds 0 and 6 are out of range. A "dep" without "on" is dropped
    // while the turn around it stays readable.
    const Case cases[] = {
        {R"({"seq":3,"round":2,"bottom":true,"visited":["1-t","1-b","2-t"]})", true, false},
        {R"({"seq":3,"round":2,"bottom":true,"visited":[],"dep":{"d":true,"f":null,"on":false,"hr":true,"gr":false}})", true, true},
        {R"({"seq":3,"round":2,"bottom":true,"visited":[],"dep":{"d":true}})", true, false},
        {R"({"seq":3,"round":0,"bottom":true,"visited":[]})", false, false},
        {R"({"seq":3,"round":6,"bottom":true,"visited":[]})", false, false},
        {R"({"seq":3,"round":2,"bottom":"true","visited":[]})", false, false},
        {R"({"seq":3.5,"round":2,"bottom":true,"visited":[]})", false, false},
        {R"({"seq":3,"round":2.0,"bottom":true,"visited":[]})", false, false},
        {R"({"seq":3,"round":2,"bottom":true})", false, false},
        {R"([1])", false, false},
    };
    for (const Case& c : cases) {
        const auto turn = LiveTurn::tryParse(Json::parse(c.json));
        // A mismatch here ends the whole test, so the rows after it are not run. The check below
        // is skipped for unreadable rows, which have no turn to look into.
        ASSERT_EQ(turn.has_value(), c.readable) << c.json;
        if (turn) {
            EXPECT_EQ(turn->dep.has_value(), c.hasDep) << c.json;
        }
    }
    const auto turn = LiveTurn::tryParse(Json::parse(R"({"seq":1,"round":1,"bottom":false,"visited":["1-t",5]})"));
    ASSERT_TRUE(turn);
    // Entries of "visited" that are not texts are kept as their text form, so the number 5 becomes
    // "5" instead of refusing the turn.
    EXPECT_EQ(turn->visited, (std::vector<std::string>{"1-t", "5"}));
}

TEST(LiveTurn, JsonFormsKeepKeyOrderAndWriteDepOnlyWhenPresent) {
    LiveTurn turn{.seq = 4, .round = 2, .bottom = false, .visited = {"1-t"}};
    EXPECT_EQ(turn.toJson().dump(), R"({"seq":4,"round":2,"bottom":false,"visited":["1-t"]})");
    // A default deployment has no value for "d" and "f", yet both keys are written as null. Only
    // the "dep" object as a whole is ever left out.
    turn.dep = LiveDeployment{};
    EXPECT_EQ(turn.toJson().dump(),
              R"({"seq":4,"round":2,"bottom":false,"visited":["1-t"],"dep":{"d":null,"f":null,"on":false,"hr":false,"gr":false}})");
    EXPECT_EQ(LiveTurn::tryParse(turn.toJson()), turn);
}

TEST(LiveDeployment, LenientParse) {
    const auto dep = LiveDeployment::tryParse(Json::parse(R"({"on":false,"d":"yes","f":true,"hr":1})"));
    ASSERT_TRUE(dep);
    // The fields run d, f, on, hr, gr. "yes" is not a boolean, so d stays empty; the number 1
    // gives false for hr, and the absent gr is false too. Only "on" must be a real boolean.
    EXPECT_EQ(*dep, (LiveDeployment{std::nullopt, true, false, false, false}));
    EXPECT_FALSE(LiveDeployment::tryParse(Json::parse(R"({"on":"true"})")));
    EXPECT_FALSE(LiveDeployment::tryParse(Json::parse("null")));
}

// Leaves playerWentFirst unset on purpose, which is where the empty "f" in the expected records
// comes from.
GameScoreState deployingGame() {
    GameScoreState g = GameScoreState::initial({.matchId = "m_1", .name = "A vs B"});
    g.inDeployment = true;
    g.playerDeployedFirst = true;
    g.playerStartConfirmed = true;
    return g;
}

TEST(LiveDeployment, TurnsBetweenHostAndGuestPointsOfView) {
    const GameScoreState host = deployingGame();
    const LiveDeployment fromHost = LiveDeployment::of(host, true);
    // The record is written from the host's point of view: d is true because the host deployed
    // first, and hr carries the host's confirmation while gr carries the guest's.
    EXPECT_EQ(fromHost, (LiveDeployment{true, std::nullopt, true, true, false}));

    // The guest's copy is the mirror: the same record seen from the other seat.
    const GameScoreState guest = host.mirrored();
    EXPECT_EQ(LiveDeployment::of(guest, false), fromHost);
    EXPECT_TRUE(fromHost.matches(guest, false));

    GameScoreState blank = GameScoreState::initial({.matchId = "m_1"});
    const GameScoreState applied = fromHost.applyTo(blank, false);
    // Applied at the guest's seat, the values swap sides: d true means the opponent deployed
    // first, and hr lands in opponentStartConfirmed.
    EXPECT_EQ(applied.playerDeployedFirst, false);
    EXPECT_FALSE(applied.playerWentFirst.has_value());
    EXPECT_TRUE(applied.inDeployment);
    EXPECT_FALSE(applied.playerStartConfirmed);
    EXPECT_TRUE(applied.opponentStartConfirmed);

    // A null "d" leaves a chosen value in place, so the position no longer matches.
    LiveDeployment unset = fromHost;
    unset.d.reset();
    const GameScoreState kept = unset.applyTo(guest, false);
    EXPECT_EQ(kept.playerDeployedFirst, false);
    const LiveTurn turn{.round = 1, .dep = unset};
    EXPECT_FALSE(turn.pointsAt(kept, false));
}

TEST(LiveTurn, OfAndPointsAt) {
    GameScoreState g = deployingGame();
    g.currentRound = 2;
    g.bottomOfRound = true;
    g.visitedTurns = {"1-t", "1-b", "2-t", "2-b"};
    const LiveTurn turn = LiveTurn::of(g, true, 7);
    EXPECT_EQ(turn.seq, 7);
    EXPECT_EQ(turn.visited, g.visitedTurns);
    ASSERT_TRUE(turn.dep);
    EXPECT_TRUE(turn.pointsAt(g, true));
    // Each variation starts again from g, so one field at a time decides the outcome.
    GameScoreState moved = g;
    moved.bottomOfRound = false;
    EXPECT_FALSE(turn.pointsAt(moved, true));
    moved = g;
    moved.visitedTurns.push_back("3-t");
    EXPECT_TRUE(turn.pointsAt(moved, true)) << "visited keys are not compared";
    moved = g;
    // The record holds hr true for this host, so withdrawing the confirmation is enough to break
    // the match even though round and half agree.
    moved.playerStartConfirmed = false;
    EXPECT_FALSE(turn.pointsAt(moved, true));
}

}  // namespace
}  // namespace tallyhorn

namespace tallyhorn {
namespace {

// The blank after the colon makes the third text fail although it is equal JSON, so a sender has
// to write the message without blanks. Other keys may stand before or after it.
TEST(LiveEndAcknowledgement, OnlyTheCompactTextCounts) {
    EXPECT_TRUE(isLiveEndAcknowledgement(R"({"t":"end_ok"})"));
    EXPECT_TRUE(isLiveEndAcknowledgement(R"({"id":2,"t":"end_ok","x":null})"));
    EXPECT_FALSE(isLiveEndAcknowledgement(R"({"t": "end_ok"})"));
    EXPECT_FALSE(isLiveEndAcknowledgement(R"({"t":"end"})"));
}

}  // namespace
}  // namespace tallyhorn
