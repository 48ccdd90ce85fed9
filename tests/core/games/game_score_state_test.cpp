/*
 * Pins how GameScoreState reads stored JSON, writes it back, swaps its two sides and cleans its
 * tags, and how game ids are formed. Many reading cases splice keys into a minimal game with
 * storedGame and pass it through decode, which dumps it to text first, so the text parser is
 * exercised along with the field rules. The writing and mirror tests start from a game built in
 * memory and compare whole values as well as single keys. Tests that expect exact generated ids
 * install a ScopedGameIdSource before anything asks for an id.
 */
#include "core/games/game_score_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/games/game_id.h"

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// A stored game with both sides, into which a case splices its own keys.
Json storedGame(const Json& top = Json::object(), const Json& side = Json::object()) {
    // An empty brace pair in the case tables makes a null Json, not an empty object, so a null
    // side is turned into an object here. A null top needs no such care, since iterating over it
    // yields nothing.
    Json player = side.is_object() ? side : Json::object();
    Json j = {{"player", player}, {"opponent", Json::object()}};
    // Keys of top are set last, so they replace a key of the same name, even "player".
    for (auto it = top.begin(); it != top.end(); ++it) j[it.key()] = it.value();
    return j;
}

std::optional<GameScoreState> decode(const Json& j) { return GameScoreState::tryDecode(j.dump()); }

TEST(GameScoreStateReading, StrictAndTruncatingNumbersAndExactTrueFlags) {
    struct Case {
        const char* what;
        Json top;
        Json side;
        bool decodes;
        // Runs only when the decode succeeds; cases that expect a failure pass nullptr.
        std::function<void(const GameScoreState&)> check;
    };
    // Two kinds of number are told apart. currentRound and a round's primary must be stored as
    // integers, so even 2.0 fails the whole decode, while bonusPoints, finalScoreOverride and
    // concededBy accept fractions and drop them toward zero. Flags differ too: bottomOfRound
    // refuses a value that is not a boolean, but inDeployment reads anything except true as false.
    const std::vector<Case> cases = {
        {"defaults without version, round and half", {}, {}, true,
         [](const GameScoreState& g) {
             EXPECT_EQ(g.schemaVersion, 3);
             EXPECT_EQ(g.currentRound, 1);
             EXPECT_FALSE(g.bottomOfRound);
         }},
        {"currentRound written 2.0 fails", {{"currentRound", 2.0}}, {}, false, nullptr},
        {"currentRound as text fails", {{"currentRound", "2"}}, {}, false, nullptr},
        {"bonusPoints 10.0 reads as 10", {}, {{"bonusPoints", 10.0}}, true,
         [](const GameScoreState& g) { EXPECT_EQ(g.player.bonusPoints, 10); }},
        {"finalScoreOverride 7.9 reads as 7", {}, {{"finalScoreOverride", 7.9}}, true,
         [](const GameScoreState& g) { EXPECT_EQ(g.player.finalScoreOverride, 7); }},
        {"negative fraction truncates toward zero", {{"concededBy", -0.5}}, {}, true,
         [](const GameScoreState& g) { EXPECT_EQ(g.concededBy, 0); }},
        {"fractions beyond any whole number stand at 2^53", {}, {{"finalScoreOverride", 5.5e38}, {"bonusPoints", -1e300}}, true,
         [](const GameScoreState& g) {
             // Both inputs lie far outside the 64-bit range, where a plain cast from double is
             // undefined. The expected limit is 9007199254740992, with the sign kept.
             EXPECT_EQ(g.player.finalScoreOverride, std::int64_t{1} << 53);
             EXPECT_EQ(g.player.bonusPoints, -(std::int64_t{1} << 53));
         }},
        {"inDeployment 'yes' reads as false", {{"inDeployment", "yes"}}, {}, true,
         [](const GameScoreState& g) { EXPECT_FALSE(g.inDeployment); }},
        {"inDeployment 1 reads as false", {{"inDeployment", 1}}, {}, true,
         [](const GameScoreState& g) { EXPECT_FALSE(g.inDeployment); }},
        {"approachPending true reads as true", {}, {{"approachPending", true}}, true,
         [](const GameScoreState& g) { EXPECT_TRUE(g.player.approachPending); }},
        {"bottomOfRound 'yes' fails", {{"bottomOfRound", "yes"}}, {}, false, nullptr},
        {"null counts as absent", {{"bottomOfRound", nullptr}, {"currentRound", nullptr}}, {}, true,
         [](const GameScoreState& g) { EXPECT_EQ(g.currentRound, 1); }},
        {"label absent reads as Player", {}, {}, true, [](const GameScoreState& g) { EXPECT_EQ(g.player.label, "Player"); }},
        {"status, approach and type fall back", {{"events", Json::array({{{"type", "kill"}, {"id", "e_1"}}})}},
         {{"approach", "Fixed"}, {"secondaries", Json::array({{{"status", "lost"}}})}}, true,
         [](const GameScoreState& g) {
             // An unknown name does not fail the decode but reads as a default. "Fixed" is among
             // the unknown ones.
             EXPECT_EQ(g.player.approach, SecondaryApproach::tactical);
             EXPECT_EQ(g.player.secondaries.at(0).status, SecondaryCardStatus::inHand);
             EXPECT_EQ(g.events.at(0).type, GameEventType::stratagem);
         }},
        {"a number among tags becomes its text", {{"tags", Json::array({3, " #x "})}}, {}, true,
         [](const GameScoreState& g) { EXPECT_EQ(g.tags, (std::vector<std::string>{"3", "x"})); }},
        {"an event that is not an object fails", {{"events", Json::array({1})}}, {}, false, nullptr},
        {"rounds that are not an array fail", {}, {{"rounds", Json::object()}}, false, nullptr},
        {"a round with a fractional primary fails", {}, {{"rounds", Json::array({{{"round", 1}, {"primary", 1.5}}})}}, false,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto g = decode(storedGame(c.top, c.side));
        // ASSERT leaves the test function, so the cases after a mismatch do not run. The trace
        // names the case that stopped it.
        ASSERT_EQ(g.has_value(), c.decodes);
        if (g && c.check) c.check(*g);
    }
}

TEST(GameScoreStateReading, RoundsAreRebuiltToFiveUnlessFiveAreStored) {
    // Each pair is a round number and its primary score. The differing primaries show which stored
    // row ended up in which place.
    auto rows = [](std::vector<std::pair<int, int>> numbersAndPrimary) {
        Json a = Json::array();
        for (auto [r, p] : numbersAndPrimary) a.push_back({{"round", r}, {"primary", p}, {"secondary", 0}});
        return a;
    };
    struct Case {
        const char* what;
        Json rounds;  // null: no key
        std::vector<std::pair<int, int>> expected;
    };
    // With any count other than five, the result is rounds 1 to 5 in order: gaps are filled with
    // 0, the later of two equal numbers wins (primary 9 beats 2), and round 6 is dropped. Exactly
    // five rows are taken as stored, even when their numbers repeat.
    const std::vector<Case> cases = {
        {"three rows 1, 2, 4", rows({{1, 1}, {2, 2}, {4, 4}}), {{1, 1}, {2, 2}, {3, 0}, {4, 4}, {5, 0}}},
        {"six rows with two of 2 and a 6", rows({{1, 1}, {2, 2}, {2, 9}, {3, 3}, {4, 4}, {6, 6}}),
         {{1, 1}, {2, 9}, {3, 3}, {4, 4}, {5, 0}}},
        {"five rows all numbered 1 are kept", rows({{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}}),
         {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}}},
        {"no rounds key", nullptr, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json side = Json::object();
        if (!c.rounds.is_null()) side["rounds"] = c.rounds;
        auto g = decode(storedGame({}, side));
        ASSERT_TRUE(g);
        // Has to stop the test on a wrong size, because the loop below indexes five rows.
        ASSERT_EQ(g->player.rounds.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(g->player.rounds[i].round, c.expected[i].first);
            EXPECT_EQ(g->player.rounds[i].primary, c.expected[i].second);
        }
    }
}

TEST(GameScoreStateReading, LegacyDetachmentAndRoundScores) {
    struct DetCase {
        Json value;
        std::vector<std::string> expected;
    };
    // A non-empty text becomes a list of one; an empty text or a number gives an empty list
    // without failing the decode.
    for (const DetCase& c : std::vector<DetCase>{{"Alpha Host", {"Alpha Host"}}, {"", {}}, {3, {}}}) {
        SCOPED_TRACE(c.value.dump());
        auto g = decode(storedGame({}, {{"detachment", c.value}}));
        ASSERT_TRUE(g);
        EXPECT_EQ(g->player.detachments, c.expected);
    }
    // The list form wins over the legacy key.
    auto both = decode(storedGame({}, {{"detachment", "Old"}, {"detachments", Json::array({"New"})}}));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->player.detachments, (std::vector<std::string>{"New"}));

    // Wraps the scores in a single secondary card on the player's side, so a case varies only
    // roundScores.
    auto card = [](Json scores) { return storedGame({}, {{"secondaries", Json::array({{{"missionId", "m1"}, {"roundScores", scores}}})}}); };
    // "x" is not a round number and null is no score, so both entries are skipped and only round 2
    // remains.
    auto g = decode(card({{"2", 3}, {"x", 5}, {"4", nullptr}}));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->player.secondaries[0].roundScores, (RoundScores{{2, 3}}));
    // A score stored as text is not skipped like those entries: it fails the whole game.
    EXPECT_FALSE(decode(card({{"2", "3"}})));
    auto notObject = decode(card(Json::array({1, 2})));
    ASSERT_TRUE(notObject);
    EXPECT_TRUE(notObject->player.secondaries[0].roundScores.empty());
    // The stored order, 3 before 1, is expected back unchanged, and 2.9 is cut to 2.
    auto ordered = decode(card({{"3", 1}, {"1", 2.9}}));
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->player.secondaries[0].roundScores, (RoundScores{{3, 1}, {1, 2}}));
}

TEST(GameScoreStateReading, TryDecodeOfEmptyAndMinimalTexts) {
    // Both sides must be present as objects. Text that is empty or not JSON gives an empty
    // optional too, so a caller needs just one check.
    for (const char* text : {"", "[]", "{}", "{\"player\":{}}", "not json", "{\"player\":[],\"opponent\":{}}"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(GameScoreState::tryDecode(text));
    }
    auto g = GameScoreState::tryDecode("{\"player\":{},\"opponent\":{}}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->matchId, "");
    EXPECT_EQ(g->name, "");
    EXPECT_EQ(g->player.label, "Player");
    EXPECT_EQ(g->opponent.label, "Player");
    EXPECT_EQ(g->player.rounds.size(), 5u);
    // Index 4 is the fifth round; its other fields are expected at their defaults.
    EXPECT_EQ(g->opponent.rounds[4], (BattleRoundRow{.round = 5}));
    EXPECT_EQ(g->currentRound, 1);
    EXPECT_EQ(g->schemaVersion, 3);
}

TEST(GameScoreStateReading, EventWithoutIdGetsANewOneAtEveryRead) {
    int n = 0;
    // The clock stands still, so only the counter tells the ids apart. The lambda holds n by
    // reference, so n must be declared first in order to outlive the source.
    ScopedGameIdSource ids({[] { return std::int64_t{1718000000123456}; }, [&n] { return static_cast<std::uint32_t>(++n); }});
    const std::string text = storedGame({{"events", Json::array({{{"name", "Kill"}}})}}).dump();
    auto a = GameScoreState::tryDecode(text);
    auto b = GameScoreState::tryDecode(text);
    ASSERT_TRUE(a && b);
    // The new id lives only in the decoded game. Reading the same text again draws the next
    // number, so the event's id is not stable until the game has been encoded and stored.
    EXPECT_EQ(a->events[0].id, "e_1718000000123456_1");
    EXPECT_EQ(b->events[0].id, "e_1718000000123456_2");
}

TEST(GameScoreStateWriting, WhatToJsonLeavesOut) {
    GameScoreState g = GameScoreState::initial({.matchId = "m", .player = PlayerScore::fresh({.label = "A"}),
                                                .opponent = PlayerScore::fresh({.label = "B"})});
    // Sets these two explicitly, to show that a false flag and an empty note are left out just
    // like values that were not set.
    g.player.approachPending = false;
    g.notes = "";
    const Json j = g.toJson();
    for (const char* key : {"isPublic", "inDeployment", "playerStartConfirmed", "opponentStartConfirmed", "tags", "notes", "events",
                            "playerWentFirst", "concededBy", "layoutBaseImage", "opponentUserId"})
        EXPECT_FALSE(j.contains(key)) << key;
    for (const char* key : {"approachPending", "bonusPoints", "endOfBattlePrimary", "detachments", "unitCounts", "finalScoreOverride"})
        EXPECT_FALSE(j["player"].contains(key)) << key;
    EXPECT_TRUE(j["visitedTurns"].is_array());
    EXPECT_TRUE(j["player"]["secondaries"].is_array());
    // Comparing the dumped text pins the key order and also rules out extra keys in an untouched
    // round.
    EXPECT_EQ(j["player"]["rounds"][0].dump(), R"({"round":1,"primary":0,"secondary":0})");
    // Keys come in the written order.
    std::vector<std::string> keys;
    // ordered_json iterates in insertion order. The default nlohmann::json sorts its keys, so with
    // it this comparison would say nothing about the order of writing.
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"matchId", "name", "listId", "opponentKey", "schemaVersion", "currentRound", "bottomOfRound",
                                              "visitedTurns", "wtcScoring", "isEvent", "player", "opponent"}));

    // An override of 0 is not the same as no override: the key was absent above, but 0 must be
    // written and must come back.
    g.player.finalScoreOverride = 0;
    auto back = GameScoreState::tryDecode(g.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->player.finalScoreOverride, 0);
    EXPECT_EQ(back->player.totalScore(), 0);
    GameScoreState expected = g;
    expected.notes.reset();  // empty notes are not written
    EXPECT_EQ(*back, expected);
}

TEST(GameScoreStateWriting, EncodeDecodeEncodeIsStable) {
    GameScoreState g = GameScoreState::initial({.matchId = "m_1_2", .name = "G", .listId = "l", .opponentKey = "fac:X::A|B::",
                                                .player = PlayerScore::fresh({.label = "Me", .faction = "F", .detachments = {"A"}}),
                                                .opponent = PlayerScore::fresh({.label = "You", .bonusPoints = 10}),
                                                .isPublic = true, .layoutBaseImage = "crucible", .tags = {"GT"}, .opponentUserId = "u1"});
    // False is a real answer here, distinct from unset, which the test above expects to be left
    // out. If false were dropped on writing, the comparison with g would fail.
    g.playerWentFirst = false;
    g.concededBy = 1;
    g.player.secondaries.push_back({.missionId = "s1", .name = "Cleanse", .roundDrawn = 2, .roundResolved = 3,
                                    .status = SecondaryCardStatus::scored, .scoredVp = 5, .roundScores = {{3, 5}}});
    g.events.push_back({.id = "e_1_1", .type = GameEventType::unitKilled, .round = 2, .isOpponent = true, .name = "Squad", .refId = "sel1"});
    const std::string text = g.encode();
    auto back = GameScoreState::tryDecode(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, g);
    // Equal values could still be written differently, so the text is compared as well.
    EXPECT_EQ(back->encode(), text);
}

TEST(GameScoreStateMirror, TwiceGivesTheGameBackWithoutTheOpponentsIdentity) {
    GameScoreState g = GameScoreState::initial({.matchId = "m", .player = PlayerScore::fresh({.label = "A"}),
                                                .opponent = PlayerScore::fresh({.label = "B"}), .opponentUserId = "u",
                                                .opponentUsername = "n"});
    g.playerWentFirst = true;
    g.playerStartConfirmed = true;
    // Neither 0 nor 1, to show how an odd value is treated: the first mirror turns 5 into 0 and
    // the second turns 0 into 1, so 5 itself does not return.
    g.concededBy = 5;
    g.events.push_back({.id = "e1", .isOpponent = false, .name = "x"});
    const GameScoreState once = g.mirrored();
    EXPECT_EQ(once.player.label, "B");
    EXPECT_EQ(once.playerWentFirst, false);
    EXPECT_FALSE(once.playerDeployedFirst);
    EXPECT_EQ(once.concededBy, 0);
    EXPECT_TRUE(once.opponentStartConfirmed);
    EXPECT_FALSE(once.playerStartConfirmed);
    // The event changes sides but keeps its id, so it can still be matched with the original.
    EXPECT_TRUE(once.events[0].isOpponent);
    EXPECT_EQ(once.events[0].id, "e1");
    const GameScoreState twice = once.mirrored();
    EXPECT_EQ(twice.concededBy, 1);
    // Mirroring twice restores everything but three fields: concededBy settles at 1, and the
    // opponent's user id and name are gone, because the first mirror already dropped them.
    GameScoreState expected = g;
    expected.concededBy = 1;
    expected.opponentUserId.reset();
    expected.opponentUsername.reset();
    EXPECT_EQ(twice, expected);
}

TEST(GameScoreStateTags, NormalisedInOrderOfFirstAppearance) {
    // Tags are compared without regard to case and the first spelling is kept, so "tourney" gives
    // way to "Tourney". Leading marks are removed, inner runs of spaces shrink to one, and tags
    // left empty disappear.
    EXPECT_EQ(GameScoreState::normalizeTags({" #Tourney ", "tourney", "##  GT   Final ", ""}),
              (std::vector<std::string>{"Tourney", "GT Final"}));
    // Marks separated by spaces are stripped too, and tabs and line breaks count as space. "b"
    // repeats "B", and a lone mark leaves nothing.
    EXPECT_EQ(GameScoreState::normalizeTags({"# # a", "\tB\n", "b", "#"}), (std::vector<std::string>{"a", "B"}));
}

TEST(GameIds, PrefixMicrosecondsAndRandom) {
    // The last part is above 2147483647, so it would come out negative if it were handled as a
    // signed 32-bit number.
    EXPECT_EQ(formatGameId("m", 1718000000123456, 3141592653u), "m_1718000000123456_3141592653");
    ScopedGameIdSource ids({[] { return std::int64_t{42}; }, [] { return std::uint32_t{4294967295u}; }});
    EXPECT_EQ(generateGameId("m"), "m_42_4294967295");
    // Events draw from the same source as games and differ only in the prefix.
    EXPECT_EQ(GameEvent::generateId(), "e_42_4294967295");
}

}  // namespace
}  // namespace tallyhorn
