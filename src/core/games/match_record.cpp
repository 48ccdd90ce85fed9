/*
 * Turns a finished game into a history record, reads and writes it as JSON, and derives its
 * result, WTC points and labels. Every way of making a record ends in the one constructor, which
 * brings both stamps to UTC. Reading is strict in fromJson, which throws, and lenient in
 * tryDecode, which wraps it and returns nothing. Result and labels all flow from the two totals,
 * except that a concession overrides the score.
 */
#include "core/games/match_record.h"

#include "core/util/format_error.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::int64_t microsPerSecond = 1'000'000;

// Division that rounds down rather than toward zero. For -1 and 1000000 the plain quotient is 0,
// and the correction makes it -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A text key: absent gives "", another type is a format error.
std::string textKey(const Json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end()) return {};
    if (!it->is_string()) throw FormatError(std::string("match record: \"") + key + "\" is not a text");
    return it->get<std::string>();
}

// An absent key gives nothing, which lets fromJson choose a different fallback for each stamp.
std::optional<DateTime> timeKey(const Json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    if (!it->is_string()) throw FormatError(std::string("match record: \"") + key + "\" is not a text");
    return DateTime::parseIso8601(it->get<std::string>());
}

}  // namespace

std::string_view nameOf(MatchResult value) {
    switch (value) {
        case MatchResult::win: return "win";
        case MatchResult::loss: return "loss";
        case MatchResult::draw: return "draw";
    }
    return "draw";
}

std::string textOf(MatchResult value) { return "MatchResult." + std::string(nameOf(value)); }

DateTime toUtc(const DateTime& time) {
    if (time.isUtc) return time;
    const std::int64_t seconds = floorDiv(time.micros, microsPerSecond);
    // Because the seconds were rounded down, the fraction is 0 to 999999 even before 1970: -1
    // microsecond becomes second -1 plus 999999.
    const std::int64_t fraction = time.micros - seconds * microsPerSecond;
    const DateTime::Fields f = DateTime{seconds * microsPerSecond, false}.fields();
    std::tm local{};
    // std::tm counts years from 1900 and months from 0.
    local.tm_year = f.year - 1900;
    local.tm_mon = f.month - 1;
    local.tm_mday = f.day;
    local.tm_hour = f.hour;
    local.tm_min = f.minute;
    local.tm_sec = f.second;
    local.tm_isdst = -1;  // let the zone rules decide
    // mktime reads the fields in the process's time zone and knows whole seconds only, so the
    // fraction is added back afterwards.
    const std::time_t utc = std::mktime(&local);
    return DateTime{static_cast<std::int64_t>(utc) * microsPerSecond + fraction, true};
}

DateTime toLocal(const DateTime& time) {
    if (!time.isUtc) return time;
    const std::int64_t seconds = floorDiv(time.micros, microsPerSecond);
    const std::int64_t fraction = time.micros - seconds * microsPerSecond;
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    DateTime out = DateTime::fromLocalFields(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                             local.tm_min, local.tm_sec);
    out.micros += fraction;
    return out;
}

// updatedAt_ may copy completedAt_, which works because the class declares completedAt_ first and
// members are initialised in declaration order.
MatchRecord::MatchRecord(DateTime completedAt, GameScoreState game, std::string id, std::string name,
                         std::optional<DateTime> updatedAt)
    : id_(std::move(id)),
      name_(std::move(name)),
      game_(std::move(game)),
      completedAt_(toUtc(completedAt)),
      updatedAt_(updatedAt ? toUtc(*updatedAt) : completedAt_) {}

MatchRecord MatchRecord::fromGame(const GameScoreState& game, const DateTime& completedAt) {
    return MatchRecord(completedAt, game, game.matchId, game.name);
}

// The derived keys that toJson writes, such as "result" and the totals, are not read here; they
// are computed again from the game. A record without "completedAt" is dated to the epoch, and one
// without "updatedAt" takes its completion time.
MatchRecord MatchRecord::fromJson(const Json& json) {
    if (!json.is_object()) throw FormatError("match record: not an object");
    const auto game = json.find("game");
    if (game == json.end() || !game->is_object()) throw FormatError("match record: no \"game\" object");
    std::string id = textKey(json, "id");
    std::string name = textKey(json, "name");
    const DateTime completed = timeKey(json, "completedAt").value_or(DateTime{0, true});
    const std::optional<DateTime> updated = timeKey(json, "updatedAt");
    return MatchRecord(completed, GameScoreState::fromJson(*game), std::move(id), std::move(name), updated);
}

std::optional<MatchRecord> MatchRecord::tryDecode(std::string_view text) {
    // With exceptions switched off, malformed text yields a discarded value instead of a throw.
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return tryDecode(value);
}

std::optional<MatchRecord> MatchRecord::tryDecode(const Json& value) {
    // A JSON string is taken as the text of a record and parsed again, so a record that was
    // encoded twice is still read.
    if (value.is_string()) return tryDecode(std::string_view(value.get_ref<const std::string&>()));
    if (!value.is_object()) return std::nullopt;
    try {
        return fromJson(value);
    } catch (const std::exception&) {
        // Any reader failure (format, type or range) skips the record.
        return std::nullopt;
    }
}

Json MatchRecord::toJson() const {
    Json j;
    j["id"] = id_;
    j["name"] = name_;
    j["completedAt"] = completedAt_.toIso8601();
    j["updatedAt"] = updatedAt_.toIso8601();
    j["game"] = game_.toJson();
    j["result"] = std::string(nameOf(result()));
    j["playerTotal"] = playerTotal();
    j["opponentTotal"] = opponentTotal();
    const auto [wp, wo] = wtc();
    j["wtcPlayer"] = wp;
    j["wtcOpponent"] = wo;
    j["isPublic"] = game_.isPublic;
    j["listId"] = game_.listId;
    // The key is left out when the game has no layout image, rather than written as null.
    if (game_.layoutBaseImage) j["layout"] = *game_.layoutBaseImage;
    return j;
}

MatchRecord MatchRecord::edited(const DateTime& completedAt, const GameScoreState& game, const std::string& name,
                                const DateTime& updatedAt) const {
    // The name is kept both in the game and beside it, so both copies are changed together; the id
    // stays.
    GameScoreState renamed = game;
    renamed.name = name;
    return MatchRecord(completedAt, std::move(renamed), id_, name, updatedAt);
}

// The id and completion time are kept, while the update stamp becomes nowUtc. The sender's list id
// and public flag are not carried over, since they belong to the sender's copy.
MatchRecord MatchRecord::mirrorForRecipient(const MatchRecord& record, const std::string& senderUserId,
                                            const std::string& senderUsername, const DateTime& nowUtc) {
    const GameScoreState& g = record.game();
    std::vector<std::string> tags = g.tags;
    if (!senderUsername.empty()) tags.push_back(senderUsername);
    // Built from the sender's view before mirroring: the sender's opponent is the recipient and
    // comes first. Opponent label "Red" and sender name "Blue" give "Red vs Blue".
    const std::string name = g.opponent.label + " vs " + (senderUsername.empty() ? g.player.label : senderUsername);
    GameScoreState m = g.mirrored();
    m.name = name;
    m.listId = "";
    m.opponentKey = g.player.factionKey();
    m.tags = GameScoreState::normalizeTags(tags);
    m.isPublic = false;
    m.opponentUserId = senderUserId;
    m.opponentUsername = senderUsername;
    return MatchRecord(record.completedAt(), std::move(m), record.id(), name, toUtc(nowUtc));
}

std::pair<int, int> MatchRecord::wtc() const {
    const std::int64_t p = playerTotal();
    const std::int64_t o = opponentTotal();
    const std::int64_t diff = std::llabs(p - o);
    int d = 0;
    // Each started step of 5 points beyond the first 5 moves one WTC point. For 78 to 60 the gap
    // is 18, 13 / 5 rounds up to 3, and the result is 13 to 7. A gap of 51 already reaches 10,
    // where the clamp holds it.
    if (diff > 5) d = static_cast<int>(std::clamp(std::ceil(static_cast<double>(diff - 5) / 5.0), 0.0, 10.0));
    if (p == o) return {10, 10};
    return p > o ? std::pair{10 + d, 10 - d} : std::pair{10 - d, 10 + d};
}

MatchResult MatchRecord::resultFor(bool wtcScoring) const {
    // A concession settles the result whatever the score; side 0 is the player.
    if (game_.concededBy) return *game_.concededBy == 0 ? MatchResult::loss : MatchResult::win;
    const std::int64_t diff = playerTotal() - opponentTotal();
    // Under WTC scoring a gap of up to 5 is a draw, the same range in which wtc() gives 10 to 10.
    const std::int64_t band = wtcScoring ? 5 : 0;
    if (diff > band) return MatchResult::win;
    if (diff < -band) return MatchResult::loss;
    return MatchResult::draw;
}

std::string MatchRecord::resultLabelFor(bool wtcScoring) const {
    switch (resultFor(wtcScoring)) {
        case MatchResult::win: return "Win";
        case MatchResult::loss: return "Loss";
        case MatchResult::draw: return "Draw";
    }
    return "Draw";
}

std::string MatchRecord::scoreLabel() const {
    return std::to_string(playerTotal()) + "\u2013" + std::to_string(opponentTotal());
}

std::string MatchRecord::wtcLabel() const {
    const auto [p, o] = wtc();
    return std::to_string(p) + "\u2013" + std::to_string(o);
}

}  // namespace tallyhorn
