/*
 * Covers the finished-match record: how a result and tournament points follow from the totals, how
 * a record is written to and read from JSON, and how it is mirrored for an opponent or edited.
 * Records are mostly made with `fromGame` from small fixture games and a UTC completion time. The
 * game inside a record is the source of truth, and totals, result and points are worked out from
 * it. One test changes the process time zone and puts it back before it checks the outcome.
 */
#include "core/games/match_record.h"

#include "match_fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;
using test::gameWith;
using test::utc;

TEST(MatchRecordResult, MarginsGiveResultsUnderBothModesAndWtcPoints) {
    struct Case {
        int player, opponent;
        MatchResult wtcResult, normalResult;
        std::pair<int, int> wtc;
    };
    // Under WTC scoring a margin of up to 5 is a draw worth 10 each, and every further 5 points or
    // part of them moves one point across. So 75 to 70 is a draw there but a win in normal
    // scoring, 76 to 70 gives 11 and 9, and 70 to 81, a margin of 11, gives 8 and 12. The shift
    // stops at 20 to 0, reached at a margin of 51 to 55; 90 to 0 earns no more.
    const Case cases[] = {
        {70, 70, MatchResult::draw, MatchResult::draw, {10, 10}},
        {75, 70, MatchResult::draw, MatchResult::win, {10, 10}},
        {76, 70, MatchResult::win, MatchResult::win, {11, 9}},
        {80, 70, MatchResult::win, MatchResult::win, {11, 9}},
        {70, 81, MatchResult::loss, MatchResult::loss, {8, 12}},
        {85, 30, MatchResult::win, MatchResult::win, {20, 0}},
        {90, 0, MatchResult::win, MatchResult::win, {20, 0}},
        {0, 56, MatchResult::loss, MatchResult::loss, {0, 20}},
        {0, 0, MatchResult::draw, MatchResult::draw, {10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.player) + " vs " + std::to_string(c.opponent));
        const MatchRecord r = MatchRecord::fromGame(gameWith(c.player, c.opponent), utc(2025, 3, 1));
        EXPECT_EQ(r.resultFor(true), c.wtcResult);
        EXPECT_EQ(r.resultFor(false), c.normalResult);
        EXPECT_EQ(r.wtc(), c.wtc);
        // The two sides always share 20 points, whichever way the margin goes.
        EXPECT_EQ(r.wtc().first + r.wtc().second, 20);
        EXPECT_EQ(r.result(), c.normalResult) << "the game's own mode (normal scoring here)";
    }
}

TEST(MatchRecordResult, ConcessionDecidesTheResultButNotThePoints) {
    struct Case {
        std::int64_t concededBy;
        int player, opponent;
        MatchResult result;
        std::pair<int, int> wtc;
    };
    // concededBy holds the side that gave up, 0 for the player and 1 for the opponent. The points
    // still follow the totals: 40 to 70 is a margin of 30, which gives 5 and 15 even though the
    // player wins.
    const Case cases[] = {
        {1, 40, 70, MatchResult::win, {5, 15}},   // the opponent conceded although ahead
        {0, 70, 40, MatchResult::loss, {15, 5}},  // the player conceded although ahead
    };
    for (const auto& c : cases) {
        GameScoreState g = gameWith(c.player, c.opponent, true);
        g.concededBy = c.concededBy;
        const MatchRecord r = MatchRecord::fromGame(g, utc(2025, 3, 1));
        EXPECT_TRUE(r.isConceded());
        EXPECT_EQ(r.resultFor(true), c.result);
        // A concession overrides the margin under both scoring modes, so neither reading may
        // differ.
        EXPECT_EQ(r.resultFor(false), c.result);
        EXPECT_EQ(r.wtc(), c.wtc);
    }
}

TEST(MatchRecordResult, LabelsUseTheEnDashWithoutBlanks) {
    const MatchRecord zero = MatchRecord::fromGame(gameWith(0, 0), utc(2025, 1, 1));
    // The escape takes exactly four hex digits, so the last 0 in the literal is the opponent's
    // total and not part of the dash.
    EXPECT_EQ(zero.scoreLabel(), "0\u20130");
    const MatchRecord r = MatchRecord::fromGame(gameWith(72, 65, true), utc(2025, 1, 1));
    EXPECT_EQ(r.scoreLabel(), "72\u201365");
    // 72 to 65 is a margin of 7, which lies in the 6 to 10 band and so gives 11 and 9.
    EXPECT_EQ(r.wtcLabel(), "11\u20139");
    EXPECT_EQ(r.resultLabelFor(true), "Win");
    // This text carries the type name, unlike the plain "win" or "loss" that the JSON uses, so the
    // two forms cannot stand in for each other.
    EXPECT_EQ(textOf(MatchResult::loss), "MatchResult.loss");
}

TEST(MatchRecordJson, ReadingTakesTheFirstFiveKeysAndRecomputesTheRest) {
    // The milliseconds and microseconds are set so that the round trip shows all six digits of the
    // fraction surviving.
    const MatchRecord original = MatchRecord::fromGame(gameWith(60, 40), utc(2025, 5, 1, 10, 20, 30, 123, 456));
    Json j = original.toJson();
    // Contradicting derived keys: a reader never trusts them.
    j["result"] = "loss";
    j["playerTotal"] = 1;
    j["opponentTotal"] = 99;
    j["wtcPlayer"] = 0;
    j["wtcOpponent"] = 20;
    j["isPublic"] = true;
    j["listId"] = "elsewhere";
    const auto read = MatchRecord::tryDecode(j);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->result(), MatchResult::win);
    EXPECT_EQ(read->playerTotal(), 60);
    EXPECT_FALSE(read->game().isPublic) << "the flag inside the game counts";
    const Json again = read->toJson();
    EXPECT_EQ(again["result"], "win");
    EXPECT_EQ(again["playerTotal"], 60);
    EXPECT_EQ(again["opponentTotal"], 40);
    // 60 to 40 is a margin of 20, so 13 and 7 replace the 0 and 20 planted above.
    EXPECT_EQ(again["wtcPlayer"], 13);
    EXPECT_EQ(again["wtcOpponent"], 7);
    // The planted list id is gone because the value is taken from the game, whose own list id is
    // empty.
    EXPECT_EQ(again["listId"], "");
    EXPECT_EQ(again["completedAt"], "2025-05-01T10:20:30.123456Z");
    EXPECT_FALSE(again.contains("layout")) << "written only for a game with a layout";
    // The keys are collected in written order, which the ordered JSON type keeps, so moving a key
    // fails the test as surely as dropping one.
    std::vector<std::string> keys;
    for (auto it = again.begin(); it != again.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "completedAt", "updatedAt", "game", "result", "playerTotal",
                                              "opponentTotal", "wtcPlayer", "wtcOpponent", "isPublic", "listId"}));
    EXPECT_EQ(*read, original);
}

TEST(MatchRecordJson, DecodeEdges) {
    const Json game = gameWith(10, 5).toJson();
    struct Case {
        const char* what;
        Json json;
        bool decodes;
        // Rows that must not decode carry no check. They have to be skipped before the call, since
        // calling an empty std::function throws.
        std::function<void(const MatchRecord&)> check;
    };
    const std::vector<Case> cases = {
        {"no updatedAt reads the completion time", {{"id", "a"}, {"completedAt", "2025-02-03T04:05:06.000Z"}, {"game", game}}, true,
         [](const MatchRecord& r) { EXPECT_EQ(r.updatedAt(), r.completedAt()); }},
        {"unreadable completedAt is the epoch", {{"id", "a"}, {"completedAt", "soon"}, {"game", game}}, true,
         [](const MatchRecord& r) {
             // Zero microseconds in UTC. The missing update time then follows the completion time,
             // so both end up at the epoch.
             EXPECT_EQ(r.completedAt(), (DateTime{0, true}));
             EXPECT_EQ(r.updatedAt(), (DateTime{0, true}));
         }},
        {"absent id and name give empty texts", {{"game", game}}, true,
         [](const MatchRecord& r) {
             EXPECT_EQ(r.id(), "");
             EXPECT_EQ(r.name(), "");
         }},
        {"a zoned time is converted to UTC", {{"completedAt", "2025-02-03T04:05:06+02:00"}, {"game", game}}, true,
         [](const MatchRecord& r) { EXPECT_EQ(r.completedAt(), utc(2025, 2, 3, 2, 5, 6)); }},
        {"no game", {{"id", "a"}}, false, nullptr},
        {"game not an object", {{"id", "a"}, {"game", "{}"}}, false, nullptr},
        {"id a number", {{"id", 5}, {"game", game}}, false, nullptr},
        {"updatedAt a number", {{"updatedAt", 5}, {"game", game}}, false, nullptr},
        {"unreadable game", {{"game", {{"player", 3}}}}, false, nullptr},
        {"not an object", Json::array({1}), false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fromObject = MatchRecord::tryDecode(c.json);
        // The temporary text lives until the end of this statement, which is long enough for the
        // view because the record is decoded within it.
        const auto fromText = MatchRecord::tryDecode(std::string_view(c.json.dump()));
        // Both outcomes are asserted before either optional is dereferenced further down.
        ASSERT_EQ(fromObject.has_value(), c.decodes);
        ASSERT_EQ(fromText.has_value(), c.decodes);
        if (!c.decodes) continue;
        EXPECT_EQ(*fromObject, *fromText) << "text and object decode alike";
        c.check(*fromObject);
    }
    // Text that is not JSON at all gives an empty result instead of letting a parse exception
    // escape.
    EXPECT_FALSE(MatchRecord::tryDecode(std::string_view("{not json")));
}

TEST(MatchRecordJson, ALocalTimeWithoutZoneIsReadInTheLocalZone) {
    const Json game = gameWith(10, 5).toJson();
    // Copied into a string first, because the pointer from getenv may no longer hold the old value
    // once setenv has run.
    const std::string saved = getenv("TZ") ? getenv("TZ") : "";
    setenv("TZ", "America/New_York", 1);
    // The C library keeps its own copy of the zone rules, so a changed TZ has to be followed by
    // tzset, here and again after restoring.
    tzset();
    const auto r = MatchRecord::tryDecode(Json{{"completedAt", "2025-01-15T10:00:00"}, {"game", game}});
    if (saved.empty()) unsetenv("TZ");
    else setenv("TZ", saved.c_str(), 1);
    tzset();
    // Checked only after the zone is back, so a failure that leaves the test here cannot carry New
    // York time into later tests.
    ASSERT_TRUE(r);
    // New York is five hours behind UTC in January, so 10:00 there is 15:00 UTC.
    EXPECT_EQ(r->completedAt(), utc(2025, 1, 15, 15));
}

TEST(MatchRecordMirror, TheRecipientKeepsTheMatchFromTheOtherSeat) {
    GameScoreState g = gameWith(70, 50);
    g.player.label = "Alice";
    g.player.faction = "Orks";
    g.player.detachments = {"Waaagh", "Speed"};
    g.player.disposition = "Aggressive";
    g.opponent.label = "Bob";
    g.listId = "alice-list";
    g.isPublic = true;
    g.tags = {"league"};
    g.playerWentFirst = true;
    // The id and name given here belong to the record and differ from those in the game, which
    // still has the fixture's "m1" and "Game m1". The mirror has to carry over the record's id.
    const MatchRecord sent(utc(2025, 4, 1), g, "m9", "Alice vs Bob", utc(2025, 4, 2));
    const DateTime now = utc(2025, 4, 3);

    const MatchRecord named = MatchRecord::mirrorForRecipient(sent, "uid-a", "alice77", now);
    EXPECT_EQ(named.id(), "m9");
    // The recipient's own label comes first, then the sender's username, and the same name is put
    // on the game.
    EXPECT_EQ(named.name(), "Bob vs alice77");
    EXPECT_EQ(named.game().name, "Bob vs alice77");
    EXPECT_EQ(named.completedAt(), sent.completedAt());
    EXPECT_EQ(named.updatedAt(), now);
    EXPECT_EQ(named.game().player.label, "Bob");
    EXPECT_EQ(named.playerTotal(), 50);
    EXPECT_EQ(named.result(), MatchResult::loss);
    // Facts about the player turn round with the seats: the sender went first, so the recipient
    // did not.
    EXPECT_EQ(named.game().playerWentFirst, false);
    // The list id and the public flag belong to the sender's copy, so they are reset rather than
    // mirrored.
    EXPECT_EQ(named.game().listId, "");
    EXPECT_FALSE(named.game().isPublic);
    // Built from the sender's army, now the opponent: faction, detachments joined by "|", and
    // disposition, with "::" between the parts.
    EXPECT_EQ(named.game().opponentKey, "fac:Orks::Waaagh|Speed::Aggressive");
    EXPECT_EQ(named.game().tags, (std::vector<std::string>{"league", "alice77"}));
    EXPECT_EQ(named.game().opponentUserId, "uid-a");
    EXPECT_EQ(named.game().opponentUsername, "alice77");

    // Without a username the name falls back to the sender's label, and the tags stay as they
    // were.
    const MatchRecord anonymous = MatchRecord::mirrorForRecipient(sent, "", "", now);
    EXPECT_EQ(anonymous.name(), "Bob vs Alice") << "named after the sending player's label";
    EXPECT_EQ(anonymous.game().tags, (std::vector<std::string>{"league"})) << "no tag added";
    EXPECT_EQ(anonymous.game().opponentUserId, "");
}

TEST(MatchRecordEdit, EditedKeepsTheIdAndRenamesTheGame) {
    const MatchRecord r = MatchRecord::fromGame(gameWith(1, 2), utc(2025, 1, 1));
    GameScoreState changed = r.game();
    changed.notes = "close one";
    // The new name is written both to the record and to the game inside it, although the game
    // passed in still has the old one. The first time is the completion and the last the update.
    const MatchRecord e = r.edited(utc(2025, 1, 2), changed, "Renamed", utc(2025, 2, 1));
    EXPECT_EQ(e.id(), r.id());
    EXPECT_EQ(e.name(), "Renamed");
    EXPECT_EQ(e.game().name, "Renamed");
    EXPECT_EQ(e.game().notes, "close one");
    EXPECT_EQ(e.completedAt(), utc(2025, 1, 2));
    EXPECT_EQ(e.updatedAt(), utc(2025, 2, 1));
}

}  // namespace
}  // namespace tallyhorn
