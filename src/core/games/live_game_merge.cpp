/*
 * Cuts a game into side records and builds a new game from the records, turns, final states and
 * seeds that a peer sends. A side travels from its owner's seat, with isOpponent cleared in its
 * events, and the receiver sets the flag again for its own seat. Merges work on a copy and return
 * it, so an exception leaves the caller's game as it was. Event lists are joined and then sorted
 * by inTurnOrder, so a side can be replaced without losing the other side's log.
 */
#include "core/games/live_game_merge.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/games/live_records.h"
#include "core/games/score_edit_mutations.h"
#include "core/util/format_error.h"
#include "core/util/log.h"

namespace tallyhorn {

using Json = nlohmann::ordered_json;

namespace {

Json eventsWhere(const GameScoreState& game, bool isOpponent) {
    Json out = Json::array();
    for (const GameEvent& e : game.events) {
        if (e.isOpponent != isOpponent) continue;
        GameEvent copy = e;
        copy.isOpponent = false;
        out.push_back(copy.toJson());
    }
    return out;
}

PlayerScore playerOf(const Json& record) {
    if (!record.is_object()) throw FormatError("live side: not an object");
    auto player = record.find("player");
    if (player == record.end() || !player->is_object()) throw FormatError("live side: \"player\" is not an object");
    return PlayerScore::fromJson(*player);
}

// A missing or null list reads as no events, so the merge then removes that side's earlier events;
// any other type that is not a list throws. The flag in the record is overwritten, because only
// the receiver knows which seat the events belong to.
std::vector<GameEvent> eventsOf(const Json& record, bool isOpponent) {
    std::vector<GameEvent> out;
    auto events = record.find("events");
    if (events == record.end() || events->is_null()) return out;
    if (!events->is_array()) throw FormatError("live side: \"events\" is not a list");
    for (const Json& entry : *events) {
        if (!entry.is_object()) throw FormatError("live side: an event is not an object");
        GameEvent e = GameEvent::fromJson(entry);
        e.isOpponent = isOpponent;
        out.push_back(std::move(e));
    }
    return out;
}

// Gives each half its own rank: the second half of round 2 is 5, the first half of round 3 is 6.
std::int64_t turnOrder(const GameEvent& e) { return e.round * 2 + (e.bottomOfRound ? 1 : 0); }

// The number before the first "-", or the whole key when there is no dash: "3-t" gives 3. An empty
// or partly numeric head gives none. The text after the dash is not looked at here; isGameTurnKey
// compares the full spelling.
std::optional<std::int64_t> roundOfKey(const std::string& key) {
    const std::size_t dash = key.find('-');
    const std::string head = key.substr(0, dash);
    std::int64_t value = 0;
    const char* end = head.data() + head.size();
    auto [ptr, ec] = std::from_chars(head.data(), end, value);
    if (head.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// A turn key of a real game: round 1 to 5, then "-t" or "-b".
bool isGameTurnKey(const std::string& key, std::int64_t round) {
    return round >= 1 && round <= 5 &&
           (key == GameScoreState::turnKey(round, false) || key == GameScoreState::turnKey(round, true));
}

}  // namespace

Json LiveGameMerge::sideOf(const GameScoreState& game) {
    Json side = Json::object();
    side["player"] = game.player.toJson();
    side["events"] = eventsWhere(game, false);
    return side;
}

// The counterpart of applyOwnSide: the peer's side as edited on this device, in the form its owner
// can read back as its own.
Json LiveGameMerge::theirSideOf(const GameScoreState& game) {
    Json side = Json::object();
    side["player"] = game.opponent.toJson();
    side["events"] = eventsWhere(game, true);
    return side;
}

std::int64_t LiveGameMerge::sideAt(const Json& record) {
    if (!record.is_object()) return 0;
    auto at = record.find("at");
    if (at == record.end()) return 0;
    // Tested first because the library also counts unsigned numbers as integers. A value above
    // INT64_MAX is held at that maximum instead of turning negative in the conversion.
    if (at->is_number_unsigned()) {
        const auto u = at->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    if (!at->is_number_integer()) return 0;
    return std::max<std::int64_t>(0, at->get<std::int64_t>());
}

std::vector<GameEvent> LiveGameMerge::inTurnOrder(std::vector<GameEvent> events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const GameEvent& a, const GameEvent& b) { return turnOrder(a) < turnOrder(b); });
    return events;
}

// Both parts are read before the copy is built, so an unreadable record throws with nothing
// merged. Only events flagged as the opponent's are dropped; the local ones go in first and
// therefore precede the peer's within the same turn.
GameScoreState LiveGameMerge::applyRemoteSide(const GameScoreState& game, const Json& record) {
    PlayerScore opponent = playerOf(record);
    std::vector<GameEvent> theirs = eventsOf(record, true);
    std::vector<GameEvent> events;
    for (const GameEvent& e : game.events)
        if (!e.isOpponent) events.push_back(e);
    events.insert(events.end(), theirs.begin(), theirs.end());
    GameScoreState out = game;
    out.opponent = std::move(opponent);
    out.events = inTurnOrder(std::move(events));
    return out;
}

GameScoreState LiveGameMerge::applyOwnSide(const GameScoreState& game, const Json& record) {
    PlayerScore player = playerOf(record);
    std::vector<GameEvent> events = eventsOf(record, false);
    // The peer's events are appended after the local ones, the same order within a turn that
    // applyRemoteSide produces.
    for (const GameEvent& e : game.events)
        if (e.isOpponent) events.push_back(e);
    GameScoreState out = game;
    out.player = std::move(player);
    out.events = inTurnOrder(std::move(events));
    return out;
}

// Adds the peer's unseen turn keys to the visited list and raises cpAuto of the local player's row
// for each, then takes over the peer's current turn. Keys already seen are skipped, so receiving
// the same turn again grants nothing.
GameScoreState LiveGameMerge::applyRemoteTurn(const GameScoreState& game, const LiveTurn& turn, bool isHost) {
    std::vector<std::string> visited = game.visitedTurns;
    // Membership and the keys per round prefix are kept as we go, so the merge stays linear in
    // the keys of both sides.
    std::unordered_set<std::string> seen(visited.begin(), visited.end());
    std::unordered_map<std::string, std::int64_t> perRound;
    for (const std::string& key : visited)
        if (const std::size_t dash = key.find('-'); dash != std::string::npos) ++perRound[key.substr(0, dash)];
    PlayerScore player = game.player;
    std::size_t refused = 0;
    for (const std::string& key : turn.visited) {
        if (seen.count(key)) continue;
        const std::optional<std::int64_t> round = roundOfKey(key);
        // A key without a readable round is skipped silently; one that is readable but outside the
        // game is counted for the warning below.
        if (!round) continue;
        // Only the turns a game has (so at most rounds x halves keys): each key grants a command
        // point and stays in the stored game, so a peer's made-up keys would add points and
        // bytes without end.
        if (!isGameTurnKey(key, *round)) {
            ++refused;
            continue;
        }
        visited.push_back(key);
        seen.insert(key);
        if (const std::size_t dash = key.find('-'); dash != std::string::npos) ++perRound[key.substr(0, dash)];
        // The keys of the copy that begin with the round number and "-".
        const std::int64_t n = perRound[std::to_string(*round)];
        player = ScoreEditMutations::withRound(player, *round, [n](BattleRoundRow r) {
            // cpAuto grows only while it is below the number of visited halves. With "1-t" visited
            // and cpAuto 1, a new "1-b" makes n 2 and cpAuto 2; had cpAuto already been 2, it
            // would stay.
            if (r.cpAuto < n) r.cpAuto += 1;
            return r;
        });
    }
    if (refused)
        Log::warning("Live game: refused " + std::to_string(refused) + " visited turn key(s) of the peer that no game has");
    GameScoreState out = game;
    out.currentRound = turn.round;
    out.bottomOfRound = turn.bottom;
    out.visitedTurns = std::move(visited);
    out.player = std::move(player);
    // Applied last, to the copy that already holds the new turn, visited keys and points.
    if (turn.dep) out = turn.dep->applyTo(out, isHost);
    return out;
}

// Goes through applyRemoteSide, so the peer's player becomes the opponent here. Apart from that
// side, the concession and the override, everything stays as held locally, including the turn,
// tags and notes.
GameScoreState LiveGameMerge::applyFinal(const GameScoreState& game, const Json& finalGame) {
    if (!finalGame.is_object()) throw FormatError("live end: the final state is not an object");
    const GameScoreState peer = GameScoreState::fromJson(finalGame);
    GameScoreState out = applyRemoteSide(game, sideOf(peer));
    // The peer's state decides the concession: none there clears one held here. The seats are
    // swapped, so the peer's 0 (its own user) becomes 1 here.
    if (!peer.concededBy)
        out.concededBy.reset();
    else
        out.concededBy = *peer.concededBy == 0 ? 1 : 0;
    // The peer's opponent is the local player. An override is only taken over when set; without
    // one, the local override stays.
    if (peer.opponent.finalScoreOverride) out.player.finalScoreOverride = peer.opponent.finalScoreOverride;
    return out;
}

GameScoreState LiveGameMerge::seatList(const GameScoreState& game, const std::vector<std::string>& detachments,
                                       const std::optional<std::string>& disposition, const std::optional<std::string>& faction,
                                       const std::string& label, const std::string& listId,
                                       const std::vector<UnitCount>& unitCounts) {
    // An empty username counts as none, so the name falls back to the opponent's label.
    const std::string opponentName =
        game.opponentUsername && !game.opponentUsername->empty() ? *game.opponentUsername : game.opponent.label;
    GameScoreState out = game;
    out.listId = listId;
    out.name = label + " vs " + opponentName;
    out.player.label = label;
    // Without a faction the seat keeps the one it has, whereas the disposition below is
    // overwritten even by none.
    if (faction) out.player.faction = faction;
    out.player.detachments = detachments;
    out.player.disposition = disposition;
    out.player.unitCounts = unitCounts;
    return out;
}

GameScoreState LiveGameMerge::guestGameFromSeed(const Json& seed, const std::optional<std::string>& peerUserId,
                                                const std::optional<std::string>& peerUsername) {
    if (!seed.is_object()) throw FormatError("live start: the seed is not an object");
    // The seed is written from the host's seat; mirroring comes first so that the lines below find
    // the guest in player and the host in opponent.
    GameScoreState out = GameScoreState::fromJson(seed).mirrored();
    const bool named = peerUsername && !peerUsername->empty();
    out.name = out.player.label + " vs " + (named ? *peerUsername : out.opponent.label);
    // The list id, notes, tags and public flag of the seed belong to the host's copy. They are
    // cleared or replaced here, and seatList later fills in the guest's own list id.
    out.listId.clear();
    out.opponentKey = out.opponent.factionKey();
    out.tags = GameScoreState::normalizeTags(named ? std::vector<std::string>{*peerUsername} : std::vector<std::string>{});
    out.notes.reset();
    out.isPublic = false;
    // Without a value from the peer, whatever the mirrored seed holds is kept.
    if (peerUserId) out.opponentUserId = peerUserId;
    if (peerUsername) out.opponentUsername = peerUsername;
    return out;
}

}  // namespace tallyhorn
