/*
 * Converts the link, deployment and turn records of a live game to and from JSON, and translates
 * between each device's own view of the game and the host's view used on the wire. A sender builds
 * a turn from its game state, which also builds the nested deployment record, and serialises it. A
 * receiver parses that JSON, can compare the result with its own game, and can write the
 * deployment part back into a game state. Parsing failures come back as an empty optional, and
 * game states are passed by const reference, so changes appear only in returned copies.
 */
#include "core/games/live_records.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/games/game_score_state.h"
#include "core/games/live_frame_bounds.h"

namespace tallyhorn {

using Json = nlohmann::ordered_json;

namespace {

// A missing key, null, 1 or "true" all count as false; only the JSON literal true passes.
bool liveRecordsExactTrue(const Json& j, std::string_view key) {
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

// Absent, null and wrongly typed values all become unset, so the null written by nullableBool
// reads back as unset.
std::optional<bool> optBool(const Json& j, std::string_view key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

Json nullableBool(const std::optional<bool>& value) { return value ? Json(*value) : Json(nullptr); }

std::optional<bool> negatedOnGuest(const std::optional<bool>& value, bool isHost) {
    if (!value) return std::nullopt;
    return isHost ? *value : !*value;
}

// A JSON integer (no fraction, no exponent) that fits.
std::optional<std::int64_t> liveRecordsStrictInt(const Json& v) {
    // The unsigned case must come first: is_number_integer is also true for unsigned values, and
    // reading one above INT64_MAX as signed would wrap to a negative number. The parser stores
    // non-negative integers as unsigned, so the signed branch serves negative ones. 3.0 is a float
    // and is refused.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

}  // namespace

std::string_view nameOf(LiveConnection value) {
    switch (value) {
    case LiveConnection::online: return "online";
    case LiveConnection::connecting: return "connecting";
    case LiveConnection::offline: return "offline";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "offline";
}

std::string_view nameOf(LiveJoinResult value) {
    switch (value) {
    case LiveJoinResult::joined: return "joined";
    case LiveJoinResult::invalidCode: return "invalidCode";
    case LiveJoinResult::busy: return "busy";
    case LiveJoinResult::notFound: return "notFound";
    case LiveJoinResult::unavailable: return "unavailable";
    case LiveJoinResult::expired: return "expired";
    case LiveJoinResult::failed: return "failed";
    }
    return "failed";
}

// --- LiveLink ---

Json LiveLink::toJson() const {
    Json j = Json::object();
    j["code"] = code;
    j["matchId"] = matchId;
    j["isHost"] = isHost;
    return j;
}

// Keys keep their insertion order in ordered_json, so equal links encode to identical text. The
// strings must be valid UTF-8, as dump throws otherwise.
std::string LiveLink::encode() const { return toJson().dump(); }

std::optional<LiveLink> LiveLink::tryDecode(std::string_view text) {
    // With exceptions turned off, malformed text yields a discarded value, which the next line
    // turns into an empty result.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto code = j.find("code");
    if (code == j.end() || !code->is_string() || code->get_ref<const std::string&>().empty()) return std::nullopt;
    LiveLink link;
    link.code = code->get<std::string>();
    // A missing or null matchId leaves the field empty, but any other non-string type rejects the
    // whole link.
    if (auto match = j.find("matchId"); match != j.end() && !match->is_null()) {
        if (!match->is_string()) return std::nullopt;
        link.matchId = match->get<std::string>();
    }
    link.isHost = liveRecordsExactTrue(j, "isHost");
    return link;
}

// --- LiveDeployment ---

Json LiveDeployment::toJson() const {
    Json j = Json::object();
    j["d"] = nullableBool(d);
    j["f"] = nullableBool(f);
    j["on"] = on;
    j["hr"] = hr;
    j["gr"] = gr;
    return j;
}

// Only "on" is mandatory. Bad d or f values become unset, and bad hr or gr values become false,
// without rejecting the record.
std::optional<LiveDeployment> LiveDeployment::tryParse(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto on = value.find("on");
    if (on == value.end() || !on->is_boolean()) return std::nullopt;
    LiveDeployment dep;
    dep.d = optBool(value, "d");
    dep.f = optBool(value, "f");
    dep.on = on->get<bool>();
    dep.hr = liveRecordsExactTrue(value, "hr");
    dep.gr = liveRecordsExactTrue(value, "gr");
    return dep;
}

LiveDeployment LiveDeployment::of(const GameScoreState& game, bool isHost) {
    LiveDeployment dep;
    dep.d = negatedOnGuest(game.playerDeployedFirst, isHost);
    dep.f = negatedOnGuest(game.playerWentFirst, isHost);
    dep.on = game.inDeployment;
    // Confirmations swap seats rather than negate: on a guest, the opponent is the host, so hr
    // comes from the opponent's flag.
    dep.hr = isHost ? game.playerStartConfirmed : game.opponentStartConfirmed;
    dep.gr = isHost ? game.opponentStartConfirmed : game.playerStartConfirmed;
    return dep;
}

GameScoreState LiveDeployment::applyTo(const GameScoreState& game, bool isHost) const {
    GameScoreState out = game;
    if (d) out.playerDeployedFirst = negatedOnGuest(d, isHost);
    if (f) out.playerWentFirst = negatedOnGuest(f, isHost);
    out.inDeployment = on;
    out.playerStartConfirmed = isHost ? hr : gr;
    out.opponentStartConfirmed = isHost ? gr : hr;
    return out;
}

// Compares in the host's view, field by field. An unset d or f equals only an unset value in the
// game, whereas applyTo treats it as "leave alone".
bool LiveDeployment::matches(const GameScoreState& game, bool isHost) const { return of(game, isHost) == *this; }

// --- LiveTurn ---

Json LiveTurn::toJson() const {
    Json j = Json::object();
    j["seq"] = seq;
    j["round"] = round;
    j["bottom"] = bottom;
    j["visited"] = Json::array();
    for (const auto& key : visited) j["visited"].push_back(key);
    // Without a deployment record the key is left out entirely, not written as null.
    if (dep) j["dep"] = dep->toJson();
    return j;
}

std::optional<LiveTurn> LiveTurn::tryParse(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto seq = value.find("seq");
    auto round = value.find("round");
    auto bottom = value.find("bottom");
    auto visited = value.find("visited");
    if (seq == value.end() || round == value.end() || bottom == value.end() || visited == value.end()) return std::nullopt;
    const auto seqValue = liveRecordsStrictInt(*seq);
    const auto roundValue = liveRecordsStrictInt(*round);
    if (!seqValue || !roundValue || !bottom->is_boolean() || !visited->is_array()) return std::nullopt;
    // Out-of-range rounds are refused, not clamped: 0 and 6 both reject the turn.
    if (*roundValue < 1 || *roundValue > 5) return std::nullopt;
    // More keys than a game has turns is not a position of a real game.
    if (visited->size() > LiveFrameBounds::maxVisitedTurns) return std::nullopt;
    LiveTurn turn;
    turn.seq = *seqValue;
    turn.round = *roundValue;
    turn.bottom = bottom->get<bool>();
    // Non-string entries are kept as their JSON text, so 7 becomes "7" and the number of keys is
    // preserved.
    for (const auto& entry : *visited) turn.visited.push_back(entry.is_string() ? entry.get<std::string>() : entry.dump());
    // An unreadable "dep" leaves the field unset but keeps the turn; pointsAt then compares round
    // and half only.
    if (auto dep = value.find("dep"); dep != value.end()) turn.dep = LiveDeployment::tryParse(*dep);
    return turn;
}

LiveTurn LiveTurn::of(const GameScoreState& game, bool isHost, std::int64_t seq) {
    LiveTurn turn;
    turn.seq = seq;
    turn.round = game.currentRound;
    turn.bottom = game.bottomOfRound;
    turn.visited = game.visitedTurns;
    turn.dep = LiveDeployment::of(game, isHost);
    return turn;
}

// The sequence number is not compared either, so a turn with a newer seq can still point at the
// game's present position.
bool LiveTurn::pointsAt(const GameScoreState& game, bool isHost) const {
    return game.currentRound == round && game.bottomOfRound == bottom && (!dep || dep->matches(game, isHost));
}

// --- LiveJoinCode ---

std::optional<std::string> LiveJoinCode::normalize(std::string_view text) {
    std::string out;
    for (char c : text) {
        // The loop variable is a copy, so upper-casing leaves the input untouched. Separators and
        // non-ASCII bytes are dropped: "ab-2c" gives "AB2C".
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out.push_back(c);
    }
    // Length is checked before the alphabet, and letters or digits outside it are refused rather
    // than dropped: "ab1c" fails because 1 is not in the alphabet, and "ab1cd" fails for having
    // five characters.
    if (out.size() != 4) return std::nullopt;
    for (char c : out)
        if (alphabet.find(c) == std::string_view::npos) return std::nullopt;
    return out;
}

std::string LiveJoinCode::link(std::string_view code) {
    const char* env = std::getenv("TALLYHORN_WEB_BASE");
    // An empty variable counts as unset. One trailing slash is removed below so that the path does
    // not start with two. The code is appended without URL escaping, so pass a normalised one.
    std::string base = (env && *env) ? std::string(env) : std::string("https://tallyhorn.app");
    if (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/live?c=" + std::string(code);
}

// A plain text search without parsing, so spacing matters: a frame with a blank after the colon is
// not recognised.
bool isLiveEndAcknowledgement(std::string_view frame) { return frame.find(R"("t":"end_ok")") != std::string_view::npos; }

}  // namespace tallyhorn
