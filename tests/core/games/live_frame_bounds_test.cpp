#include "core/games/live_frame_bounds.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/games/live_game_merge.h"
#include "core/games/live_records.h"

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

Json turnWithKeys(std::size_t keys) {
    Json visited = Json::array();
    for (std::size_t i = 0; i < keys; ++i) visited.push_back(std::to_string(i % 5 + 1) + (i % 2 ? "-b" : "-t") + std::to_string(i));
    return Json{{"seq", 2}, {"round", 1}, {"bottom", false}, {"visited", visited}};
}

Json sideWithEvents(std::size_t events, std::size_t nameBytes = 4) {
    Json list = Json::array();
    for (std::size_t i = 0; i < events; ++i)
        list.push_back(Json{{"id", "e" + std::to_string(i)}, {"type", "stratagem"}, {"round", 1}, {"name", std::string(nameBytes, 'n')}});
    return Json{{"player", Json{{"label", "P"}}}, {"events", list}, {"at", 5}};
}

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
    EXPECT_TRUE(LiveTurn::tryParse(turnWithKeys(LiveFrameBounds::maxVisitedTurns)));
    EXPECT_FALSE(LiveTurn::tryParse(turnWithKeys(LiveFrameBounds::maxVisitedTurns + 1)));
}

// A game stored before turns were bounded may hold many keys; a turn still merges by the same
// rule: a round's automatic command points never pass the keys of that round.
TEST(LiveFrameBounds, MergeKeepsItsRuleOverAGameWithManyStoredKeys) {
    GameScoreState g = GameScoreState::initial({.matchId = "m_1",
                                                .player = PlayerScore::fresh({.label = "Me"}),
                                                .opponent = PlayerScore::fresh({.label = "You"})});
    g.visitedTurns = {"1-t", "01-b", "1"};
    for (int i = 0; i < 5000; ++i) g.visitedTurns.push_back("3-x" + std::to_string(i));
    const LiveTurn turn{.seq = 2, .round = 2, .bottom = false, .visited = {"1-b", "2-t", "1-b", "z-t", "3-y"}};
    const GameScoreState merged = LiveGameMerge::applyRemoteTurn(g, turn, true);
    EXPECT_EQ(merged.player.roundFor(1).cpAuto, 1);
    EXPECT_EQ(merged.player.roundFor(2).cpAuto, 1);
    EXPECT_EQ(merged.player.roundFor(3).cpAuto, 1);
    ASSERT_EQ(merged.visitedTurns.size(), g.visitedTurns.size() + 3);
    EXPECT_EQ(merged.visitedTurns[g.visitedTurns.size()], "1-b");
    EXPECT_EQ(merged.visitedTurns.back(), "3-y");
}

}  // namespace
}  // namespace tallyhorn
