/*
 * Limits on what a peer may send in a live game are checked at three successive points.
 * LiveFrameBounds::refusal judges a raw JSON frame, LiveTurn::tryParse judges a turn record, and
 * LiveGameMerge::applyRemoteTurn decides which turn keys enter the stored game. The last two tests
 * build LiveTurn values directly and so skip the first two points, which means the merge has to
 * keep the game bounded by itself.
 */
#include "core/games/live_frame_bounds.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/games/live_game_merge.h"
#include "core/games/live_records.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// The running index at the end makes each key distinct ("1-t0", "2-b1", "3-t2"), so the number
// asked for is also the number left if duplicates were dropped.
Json turnWithKeys(std::size_t keys) {
    Json visited = Json::array();
    for (std::size_t i = 0; i < keys; ++i) visited.push_back(std::to_string(i % 5 + 1) + (i % 2 ? "-b" : "-t") + std::to_string(i));
    return Json{{"seq", 2}, {"round", 1}, {"bottom", false}, {"visited", visited}};
}

// The number of events and the length of their names vary separately, so a row can pass one limit
// while breaking the other.
Json sideWithEvents(std::size_t events, std::size_t nameBytes = 4) {
    Json list = Json::array();
    for (std::size_t i = 0; i < events; ++i)
        list.push_back(Json{{"id", "e" + std::to_string(i)}, {"type", "stratagem"}, {"round", 1}, {"name", std::string(nameBytes, 'n')}});
    return Json{{"player", Json{{"label", "P"}}}, {"events", list}, {"at", 5}};
}

// Starts from an empty list and wraps it once per step, so depth 40 gives 41 levels. Json::array
// is spelled out because braces around a single json value may copy it instead of wrapping it,
// depending on the compiler.
Json nestedLists(std::size_t depth) {
    Json value = Json::array();
    for (std::size_t i = 0; i < depth; ++i) value = Json::array({value});
    return value;
}

TEST(LiveFrameBounds, FramesOfARealGameFitAndOversizedOnesAreRefused) {
    struct Case {
        const char* what;
        Json message;
        bool refused;
    };
    // Five rounds of two halves make 10 turn keys, so 11 is the first count refused, in a sync as
    // well as in a turn. The list payload under "z" has a far larger limit than ordinary text; the
    // same frame is refused when a neighbouring field goes one byte past the text limit.
    const Case cases[] = {
        {"a full game's turn", Json{{"t", "turn"}, {"turn", turnWithKeys(10)}}, false},
        {"a turn with one key too many", Json{{"t", "turn"}, {"turn", turnWithKeys(11)}}, true},
        {"a turn of 64k keys", Json{{"t", "turn"}, {"turn", turnWithKeys(65536)}}, true},
        {"a sync carrying an oversized turn", Json{{"t", "sync"}, {"turn", turnWithKeys(11)}}, true},
        {"a side of a long game", Json{{"t", "side"}, {"side", sideWithEvents(400)}}, false},
        {"a side with too many events", Json{{"t", "side"}, {"side", sideWithEvents(LiveFrameBounds::maxListEntries + 1)}}, true},
        {"an event name too long", Json{{"t", "pside"}, {"side", sideWithEvents(1, LiveFrameBounds::maxTextBytes + 1)}}, true},
        {"a list at its payload cap", Json{{"t", "list"}, {"list", Json{{"z", std::string(204'800, 'A')}}}}, false},
        {"a list with a long text beside the payload", Json{{"t", "list"}, {"list", Json{{"z", "A"}, {"x", std::string(LiveFrameBounds::maxTextBytes + 1, 'x')}}}}, true},
        {"a lobby step nested too deeply", Json{{"t", "lobby"}, {"data", Json{{"k", "setup"}, {"step", nestedLists(40)}}}}, true},
        {"a lobby setup", Json{{"t", "lobby"}, {"data", Json{{"k", "setup"}, {"step", "confirm"}, {"layout", "A"}}}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(LiveFrameBounds::refusal(c.message).has_value(), c.refused) << c.what;
}

TEST(LiveFrameBounds, TurnReaderRefusesMoreKeysThanAGameHasTurns) {
    // These keys carry a running number and name no real turn, yet the full count is accepted: the
    // reader bounds how many there are and leaves their meaning to the merge.
    EXPECT_TRUE(LiveTurn::tryParse(turnWithKeys(LiveFrameBounds::maxVisitedTurns)));
    EXPECT_FALSE(LiveTurn::tryParse(turnWithKeys(LiveFrameBounds::maxVisitedTurns + 1)));
}

// A game stored before turns were bounded may hold many keys; a turn still merges by the same
// rule: a round's automatic command points never pass the keys of that round, and only keys of
// the turns a game has are taken.
TEST(LiveFrameBounds, MergeKeepsItsRuleOverAGameWithManyStoredKeys) {
    GameScoreState g = GameScoreState::initial({.matchId = "m_1",
                                                .player = PlayerScore::fresh({.label = "Me"}),
                                                .opponent = PlayerScore::fresh({.label = "You"})});
    // Oddly spelled and surplus keys from storage must survive the merge; the filter applies to
    // the keys that arrive.
    g.visitedTurns = {"1-t", "01-b", "1"};
    for (int i = 0; i < 5000; ++i) g.visitedTurns.push_back("3-x" + std::to_string(i));
    const LiveTurn turn{.seq = 2, .round = 2, .bottom = false, .visited = {"1-b", "2-t", "1-b", "z-t", "3-y"}};
    const GameScoreState merged = LiveGameMerge::applyRemoteTurn(g, turn, true);
    // "1-b" arrives twice but counts once, and "2-t" brings round 2 its point. "z-t" and "3-y"
    // name no turn of a game, so round 3 gets nothing despite its thousands of stored keys.
    EXPECT_EQ(merged.player.roundFor(1).cpAuto, 1);
    EXPECT_EQ(merged.player.roundFor(2).cpAuto, 1);
    EXPECT_EQ(merged.player.roundFor(3).cpAuto, 0);
    // The two accepted keys are appended behind the 5003 stored ones in the order they arrived,
    // hence the index just past the old end.
    ASSERT_EQ(merged.visitedTurns.size(), g.visitedTurns.size() + 2);
    EXPECT_EQ(merged.visitedTurns[g.visitedTurns.size()], "1-b");
    EXPECT_EQ(merged.visitedTurns.back(), "2-t");
}

// A peer flooding made-up turn keys, ten a frame (the most one frame may carry), short ones and
// long ones: the guest's points and its stored game stay those of a real game, told in one line
// per frame.
TEST(LiveFrameBounds, AFloodOfMadeUpTurnKeysLeavesTheGameBounded) {
    GameScoreState g = GameScoreState::initial({.matchId = "m_1",
                                                .player = PlayerScore::fresh({.label = "Me"}),
                                                .opponent = PlayerScore::fresh({.label = "You"})});
    g.visitedTurns = {"1-t"};
    const std::size_t before = g.toJson().dump().size();
    // Must be declared before the sink, whose callback writes into it: locals are destroyed in
    // reverse order, so the sink goes first.
    std::vector<std::string> lines;
    ScopedLogSink sink([&](LogLevel, std::string_view line) { lines.emplace_back(line); }, LogLevel::warning);
    constexpr int frames = 300;
    // Each result feeds the next frame, so a single made-up key let through per frame would pile
    // up over the run and show in the size checks.
    for (int f = 0; f < frames; ++f) {
        LiveTurn turn{.seq = f, .round = 1 + f % 5, .bottom = f % 2 == 1};
        // The number f * 10 + k doesn't repeat across frames, so dropping duplicates can't be what
        // keeps the game small.
        for (int k = 0; k < 10; ++k)
            turn.visited.push_back(f % 2 ? std::to_string(1 + k % 5) + "-" + std::string(4000, 'x') + std::to_string(f * 10 + k)
                                         : "1-" + std::to_string(f * 10 + k));
        // The last frame carries real turns only: the nine still missing and "1-t", which is
        // already held. It shows that the flood before it did not use up the room for them.
        if (f == frames - 1) turn.visited = {"1-b", "2-t", "2-b", "3-t", "3-b", "4-t", "4-b", "5-t", "5-b", "1-t"};
        g = LiveGameMerge::applyRemoteTurn(g, turn, false);
    }
    EXPECT_EQ(g.visitedTurns.size(), LiveFrameBounds::maxVisitedTurns);
    std::int64_t points = 0;
    for (std::int64_t round = 1; round <= 5; ++round) {
        EXPECT_LE(g.player.roundFor(round).cpAuto, 2) << "round " << round;
        points += g.player.roundFor(round).cpAuto;
    }
    EXPECT_EQ(points, 9);  // one for each of the nine turns entered through the peer
    // Nine short keys and a few changed digits fit in 200 bytes, while one long key would add over
    // 4000.
    EXPECT_LT(g.toJson().dump().size(), before + 200);
    // One warning for each frame with made-up keys; the final frame has nothing to drop and stays
    // silent.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(frames - 1));
}

}  // namespace
}  // namespace tallyhorn
