/*
 * These tests check how two players' copies of one game are brought together. A side or a whole
 * game is written as JSON from the sender's seat, and the receiver turns it round: the sender's
 * player becomes the receiver's opponent, and the answers on who went first or conceded are
 * swapped. Side and turn merges return a new game and leave the one passed in unchanged, so
 * results are compared with the original. Unreadable input raises FormatError instead of giving a
 * partly merged game.
 */
#include "core/games/live_game_merge.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/games/live_records.h"
#include "core/util/format_error.h"

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// The id doubles as the name, and round and half fix the turn by which merged events are sorted.
GameEvent event(const std::string& id, std::int64_t round, bool bottom, bool isOpponent) {
    return GameEvent{.id = id, .type = GameEventType::stratagem, .round = round, .bottomOfRound = bottom,
                     .isOpponent = isOpponent, .name = id, .cpCost = 1};
}

// The first turn is already marked as visited, so a remote turn listing "1-t" must not earn a
// point for it again.
GameScoreState game() {
    GameScoreState g = GameScoreState::initial({.matchId = "m_1",
                                                .name = "Me vs You",
                                                .player = PlayerScore::fresh({.label = "Me", .faction = "Orks"}),
                                                .opponent = PlayerScore::fresh({.label = "You", .faction = "Necrons"})});
    g.visitedTurns = {"1-t"};
    return g;
}

// A star marks the opponent's events, so one comparison checks both order and owner.
std::vector<std::string> ids(const GameScoreState& g) {
    std::vector<std::string> out;
    for (const auto& e : g.events) out.push_back(e.id + (e.isOpponent ? "*" : ""));
    return out;
}

TEST(LiveGameMerge, SidesCarryOnlyTheirEventsAsTheSendersOwn) {
    GameScoreState g = game();
    // A side without events still carries an empty array, not a missing field.
    EXPECT_EQ(LiveGameMerge::sideOf(g)["events"], Json::array());
    g.events = {event("a", 1, false, false), event("b", 1, false, true)};
    // The opponent's event "b" is written with isOpponent false, because in a side record the
    // events belong to the side described. The receiver sets the flag afresh.
    const Json theirs = LiveGameMerge::theirSideOf(g);
    ASSERT_EQ(theirs["events"].size(), 1u);
    EXPECT_EQ(theirs["events"][0]["id"], "b");
    EXPECT_EQ(theirs["events"][0]["isOpponent"], false);
    EXPECT_EQ(theirs["player"]["label"], "You");
    EXPECT_EQ(LiveGameMerge::sideOf(g)["events"][0]["id"], "a");
}

TEST(LiveGameMerge, SideStampTable) {
    // Only a positive whole number counts as a stamp; negative, fractional, text or missing values
    // give 0. An unsigned number beyond the signed range is held at INT64_MAX, where a plain
    // conversion would make it negative.
    const std::pair<const char*, std::int64_t> cases[] = {
        {R"({"at":1700000000123})", 1700000000123}, {R"({"at":0})", 0},       {R"({"at":-5})", 0},
        {R"({"at":12.5})", 0},                      {R"({"at":"12"})", 0},    {R"({})", 0},
        {R"({"at":18446744073709551615})", INT64_MAX},
    };
    for (const auto& [json, at] : cases) EXPECT_EQ(LiveGameMerge::sideAt(Json::parse(json)), at) << json;
}

TEST(LiveGameMerge, RemoteSideEventsInTurnOrderOwnFirstWithinATurn) {
    GameScoreState g = game();
    // The peer's stored events are replaced as a whole, so "oldPeer" disappears. The rest sort by
    // round, then top before bottom; in the top of round 2 both sides have an event, and the own
    // one comes first.
    g.events = {event("own1b", 1, true, false), event("own2t", 2, false, false), event("oldPeer", 1, false, true)};
    GameScoreState peer = game();
    peer.player.label = "Peer";
    peer.events = {event("p2t", 2, false, false), event("p1t", 1, false, false), event("p2b", 2, true, false)};
    const GameScoreState merged = LiveGameMerge::applyRemoteSide(g, LiveGameMerge::sideOf(peer));
    EXPECT_EQ(ids(merged), (std::vector<std::string>{"p1t*", "own1b", "own2t", "p2t*", "p2b*"}));
    EXPECT_EQ(merged.opponent.label, "Peer");
    EXPECT_EQ(merged.player, g.player);

    // A side without "events" takes all the peer's events away.
    const GameScoreState cleared = LiveGameMerge::applyRemoteSide(g, Json{{"player", peer.player.toJson()}});
    EXPECT_EQ(ids(cleared), (std::vector<std::string>{"own1b", "own2t"}));
}

TEST(LiveGameMerge, OwnSideFromThePeerReplacesOwnScoreAndEvents) {
    GameScoreState g = game();
    g.events = {event("own", 1, false, false), event("peer", 1, false, true)};
    // Stands for the peer's copy of this player's side after an edit. The merge takes the score
    // and own events from it, so "own" gives way to "proxy", while the opponent's event stays from
    // the local game.
    GameScoreState edited = g;
    edited.player.rounds[0].primary = 9;
    edited.events = {event("proxy", 1, false, false)};
    const GameScoreState merged = LiveGameMerge::applyOwnSide(g, LiveGameMerge::sideOf(edited));
    EXPECT_EQ(merged.player.rounds[0].primary, 9);
    EXPECT_EQ(ids(merged), (std::vector<std::string>{"proxy", "peer*"}));
}

TEST(LiveGameMerge, UnreadableSidesAreRefused) {
    const GameScoreState g = game();
    // In turn: no player, a player that is not an object, a label that is not text, events that
    // are not a list, and an event that is not an object. Missing events are not among them, since
    // that is a valid side with none.
    const char* bad[] = {
        R"({"events":[]})",
        R"({"player":[1]})",
        R"({"player":{"label":5}})",
        R"({"player":{"label":"x"},"events":{"a":1}})",
        R"({"player":{"label":"x"},"events":[3]})",
    };
    for (const char* json : bad) {
        EXPECT_THROW(LiveGameMerge::applyRemoteSide(g, Json::parse(json)), FormatError) << json;
        EXPECT_THROW(LiveGameMerge::applyOwnSide(g, Json::parse(json)), FormatError) << json;
    }
}

TEST(LiveGameMerge, RemoteTurnGrantsEachVisitedTurnsCommandPointOnce) {
    GameScoreState g = game();
    // Matches the stored "1-t": one visited turn, one point. The new "1-b" raises it to 2, and
    // "x-t" names no round, so it is neither paid nor stored.
    g.player.rounds[0].cpAuto = 1;
    const LiveTurn turn{.seq = 2, .round = 1, .bottom = true, .visited = {"1-t", "1-b", "x-t"}};
    const GameScoreState once = LiveGameMerge::applyRemoteTurn(g, turn, false);
    EXPECT_EQ(once.player.rounds[0].cpAuto, 2);
    EXPECT_EQ(once.visitedTurns, (std::vector<std::string>{"1-t", "1-b"}));
    EXPECT_TRUE(once.bottomOfRound);
    EXPECT_EQ(once.opponent, g.opponent);
    // Applying the same turn again must change nothing at all, because its keys are now stored; a
    // repeated message therefore can't add points.
    const GameScoreState twice = LiveGameMerge::applyRemoteTurn(once, turn, false);
    EXPECT_EQ(twice, once);

    // The deployment comes across turned to the guest's point of view.
    LiveTurn withDep = turn;
    withDep.dep = LiveDeployment{.d = true, .f = false, .on = true};
    const GameScoreState guest = LiveGameMerge::applyRemoteTurn(g, withDep, false);
    EXPECT_EQ(guest.playerDeployedFirst, false);
    EXPECT_EQ(guest.playerWentFirst, true);
    EXPECT_TRUE(withDep.pointsAt(guest, false));
}

TEST(LiveGameMerge, FinalStateTakesThePeersSideAndTurnsTheConcession) {
    GameScoreState local = game();
    // An outdated local value, set so that the last row proves the peer's state decides: with no
    // concession there, the local one is cleared.
    local.concededBy = 1;
    GameScoreState peer = game().mirrored();  // the peer's seat: the peer is its player
    peer.player.rounds[1].primary = 12;
    // The peer's opponent is this player, so the override lands on the local player's own side.
    peer.opponent.finalScoreOverride = 55;
    struct Case {
        std::optional<std::int64_t> peerConcession;
        std::optional<std::int64_t> expected;
    };
    // The value names a seat, 0 or 1, as seen by the sender, so it flips on arrival: the peer's 0
    // becomes 1 here and its 1 becomes 0.
    for (const Case c : {Case{0, 1}, Case{1, 0}, Case{std::nullopt, std::nullopt}}) {
        peer.concededBy = c.peerConcession;
        const GameScoreState merged = LiveGameMerge::applyFinal(local, peer.toJson());
        EXPECT_EQ(merged.concededBy, c.expected);
        EXPECT_EQ(merged.opponent.rounds[1].primary, 12);
        EXPECT_EQ(merged.player.finalScoreOverride, 55);
    }
    // Must follow the loop, whose rows expect 55. An override missing from the peer's state
    // doesn't erase the local one, so 40 remains.
    peer.opponent.finalScoreOverride.reset();
    local.player.finalScoreOverride = 40;
    EXPECT_EQ(LiveGameMerge::applyFinal(local, peer.toJson()).player.finalScoreOverride, 40);
    EXPECT_THROW(LiveGameMerge::applyFinal(local, Json::array()), FormatError);
}

TEST(LiveGameMerge, SeatListNamesTheGameAfterTheOpponent) {
    GameScoreState g = game();
    // An absent faction keeps the one the player already has, and an absent disposition stays
    // unset. The game name joins the list's name with the opponent's label while no username is
    // known.
    GameScoreState seated = LiveGameMerge::seatList(g, {"Waaagh"}, std::nullopt, std::nullopt, "Boyz", "L1", {{"Boyz", 2}});
    EXPECT_EQ(seated.name, "Boyz vs You");
    EXPECT_EQ(seated.listId, "L1");
    EXPECT_EQ(seated.player.faction, "Orks");
    EXPECT_EQ(seated.player.detachments, (std::vector<std::string>{"Waaagh"}));
    EXPECT_FALSE(seated.player.disposition);
    // A username takes precedence over the label in the game name, and a faction passed in
    // replaces the old one.
    g.opponentUsername = "dana";
    seated = LiveGameMerge::seatList(g, {}, "Hold", "Blood Axes", "Boyz", "L1", {});
    EXPECT_EQ(seated.name, "Boyz vs dana");
    EXPECT_EQ(seated.player.faction, "Blood Axes");
    EXPECT_EQ(seated.player.disposition, "Hold");
}

TEST(LiveGameMerge, GuestGameIsTheMirroredSeedWithPersonalFieldsReplaced) {
    GameScoreState host = game();
    // The host's private fields are filled in so that any of them carried over to the guest would
    // show: list, tags, notes and the public flag must not come along.
    host.listId = "hostList";
    host.tags = {"league"};
    host.notes = "secret";
    host.isPublic = true;
    host.playerWentFirst = true;
    host.events = {event("h", 1, false, false)};
    const GameScoreState guest = LiveGameMerge::guestGameFromSeed(host.toJson(), std::string("uid-h"), std::string("hana"));
    EXPECT_EQ(guest.matchId, "m_1");
    EXPECT_EQ(guest.player.label, "You");
    EXPECT_EQ(guest.opponent.label, "Me");
    EXPECT_EQ(guest.playerWentFirst, false);
    EXPECT_EQ(ids(guest), (std::vector<std::string>{"h*"}));
    EXPECT_EQ(guest.name, "You vs hana");
    EXPECT_EQ(guest.listId, "");
    // The key is expected to fit the opponent after mirroring, which is the host's side; a key
    // kept from the seed would describe the guest's own faction.
    EXPECT_EQ(guest.opponentKey, guest.opponent.factionKey());
    // The host's "league" tag is gone, and the host's username takes its place as the only tag.
    EXPECT_EQ(guest.tags, (std::vector<std::string>{"hana"}));
    EXPECT_FALSE(guest.notes);
    EXPECT_FALSE(guest.isPublic);
    EXPECT_EQ(guest.opponentUserId, "uid-h");
    EXPECT_EQ(guest.opponentUsername, "hana");

    // Without a username the game name falls back to the host's label, and there is nothing to tag
    // the game with.
    const GameScoreState anonymous = LiveGameMerge::guestGameFromSeed(host.toJson(), std::nullopt, std::nullopt);
    EXPECT_EQ(anonymous.name, "You vs Me");
    EXPECT_TRUE(anonymous.tags.empty());
    EXPECT_THROW(LiveGameMerge::guestGameFromSeed(Json("x"), std::nullopt, std::nullopt), FormatError);
}

}  // namespace
}  // namespace tallyhorn
