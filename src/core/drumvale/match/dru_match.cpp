/*
 * Reads one match out of the server's JSON and derives scores, rounds, rating change and result
 * from it. The reading helpers accept missing and mistyped members and answer with none or empty
 * text, so the methods above them can chain lookups without checking each step. Parsing is the
 * gate: it demands an id, a "you" object and a player number of 0 or 1, and the methods rely on
 * that. After it the document is constant and each method looks its fields up afresh, so they can
 * be called in any order.
 */
#include "core/drumvale/match/dru_match.h"

#include "core/games/match_record.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

namespace tallyhorn {

namespace dru_read {
namespace {

std::string trimmed(const std::string& text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::optional<std::int64_t> roundedNumber(const DruJson& value) {
    if (value.is_number_integer()) {
        // A value above the signed maximum would wrap to a negative number in the conversion
        // below, so it is refused.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return value.get<std::int64_t>();
    }
    const double d = value.get<double>();
    // The bound lies just below 2 to the power of 63, about 9.223e18, so the rounded value fits
    // the result type. NaN and the infinities are refused as well.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(d));  // halves away from zero
}

// Takes an optional sign and then decimal or 0x digits, with blanks around them: " -0x1F " gives
// -31. The whole text must fit this form, so "12a" and "1.5" give none.
std::optional<std::int64_t> parseInteger(const std::string& raw) {
    std::string text = trimmed(raw);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::size_t at = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        at = 1;
    }
    int base = 10;
    // A bare "0x" is taken as a prefix with nothing after it and fails the next check. A leading
    // zero alone changes nothing: "010" is ten.
    if (text.size() > at + 1 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    if (at >= text.size()) return std::nullopt;
    // The digits are checked here because strtoull would skip blanks, accept a second sign and
    // stop quietly at the first wrong character.
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit) return std::nullopt;
    }
    // strtoull sets errno on overflow but does not clear it, so a value left by an earlier call
    // would refuse a good number.
    errno = 0;
    const unsigned long long magnitude = std::strtoull(text.c_str() + at, nullptr, base);
    if (errno == ERANGE) return std::nullopt;
    const auto limit = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    // The negative range reaches one further than the positive: 9223372036854775808 passes only
    // with a minus sign. That magnitude has no positive signed form to negate, so the next line
    // returns the minimum directly.
    if (magnitude > limit + (negative ? 1ULL : 0ULL)) return std::nullopt;
    if (negative) return magnitude == limit + 1ULL ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

std::optional<double> parseReal(const std::string& raw) {
    const std::string text = trimmed(raw);
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Anything left after the number refuses the text. strtod also reads "inf" and "nan", so the
    // result need not be finite; ratingChange tests for that.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// A value that is not an object has no members and gives a null pointer, where other lookups would
// need a check first. The pointer leads into the document and must not outlive it.
const DruJson* member(const DruJson& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Empty text counts as absent, so callers have one case to test. Where the difference matters,
// text() keeps the value as it is.
std::optional<std::string> string(const DruJson* value) {
    if (!value || !value->is_string()) return std::nullopt;
    const auto& text = value->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    return text;
}

std::string text(const DruJson* value) {
    if (!value || value->is_null()) return {};
    if (value->is_string()) return value->get<std::string>();
    // Other types are given as their JSON, so an id sent as the number 42 reads as "42".
    return value->dump();
}

// Numbers sent as text are read too: "12" gives 12. An absent or null value becomes empty text and
// so gives none, and true becomes the word "true", which is no number.
std::optional<std::int64_t> integer(const DruJson* value) {
    if (value && value->is_number()) return roundedNumber(*value);
    return parseInteger(text(value));
}

std::optional<double> real(const DruJson* value) {
    if (value && value->is_number()) return value->get<double>();
    return parseReal(text(value));
}

std::optional<DateTime> time(const DruJson* value) {
    if (!value || !value->is_string()) return std::nullopt;
    const std::optional<DateTime> parsed = DateTime::parseIso8601(value->get_ref<const std::string&>());
    if (!parsed) return std::nullopt;
    // All times come out in UTC, whatever offset the text carried, so they can be compared with
    // each other.
    return toUtc(*parsed);
}

}  // namespace dru_read

namespace {

using dru_read::member;

std::string numbered(const char* before, int n, const char* after) { return before + std::to_string(n) + after; }

std::int64_t orZero(const std::optional<std::int64_t>& value) { return value.value_or(0); }

// "playerNumber" of a list item, when the item is an object whose number reads as `n`.
bool isPlayersItem(const DruJson& item, int n) {
    if (!item.is_object()) return false;
    const std::optional<std::int64_t> number = dru_read::integer(member(item, "playerNumber"));
    return number && *number == n;
}

}  // namespace

DruMatchPlayer DruMatchPlayer::fromJson(const DruJson& value) {
    return {dru_read::text(member(value, "id")), dru_read::text(member(value, "username")),
            dru_read::text(member(value, "faction"))};
}

DruScore DruScore::fromJson(const DruJson& object) {
    DruScore score;
    score.territorial = orZero(dru_read::integer(member(object, "territorial")));
    score.secondCategory = orZero(dru_read::integer(member(object, kSecondCategoryKey)));
    score.achievements = orZero(dru_read::integer(member(object, "achievements")));
    // Unlike the categories, a missing total is not turned into zero, so a caller can tell an
    // unknown total from a real 0.
    score.total = dru_read::integer(member(object, "total"));
    return score;
}

DruRoundScore DruRoundScore::fromJson(const DruJson& object) {
    DruRoundScore score;
    score.round = orZero(dru_read::integer(member(object, "round")));
    score.territorial = orZero(dru_read::integer(member(object, "territorial")));
    score.secondCategory = orZero(dru_read::integer(member(object, kSecondCategoryKey)));
    score.achievements = orZero(dru_read::integer(member(object, "achievements")));
    return score;
}

std::optional<DruForceSnapshot> DruForceSnapshot::fromJson(const DruJson& value) {
    if (!value.is_object()) return std::nullopt;
    DruForceSnapshot force;
    force.name = dru_read::text(member(value, "name"));
    force.faction = dru_read::text(member(value, "faction"));
    force.subfaction = dru_read::string(member(value, "subfaction"));
    force.factionKey = dru_read::string(member(value, "factionKey"));
    force.subfactionKey = dru_read::string(member(value, "subfactionKey"));
    // A "units" value that is not a list reads as none.
    if (const DruJson* units = member(value, "units"); units && units->is_array()) {
        for (const DruJson& item : *units) {
            if (!item.is_object()) continue;
            // A unit without a key is still kept, with none in its place, so the number of units
            // stays right; sameForce refuses a snapshot that holds such a unit.
            force.units.push_back({dru_read::text(member(item, "unitName")), dru_read::string(member(item, "unitKey")),
                                   dru_read::string(member(item, "wargearSetId")), dru_read::string(member(item, "upgradeId"))});
        }
    }
    return force;
}

std::optional<DruMatch> DruMatch::tryParse(DruJson value) {
    if (!value.is_object()) return std::nullopt;
    // The id must be text and not empty, which is why id() needs no failure case.
    if (!dru_read::string(dru_read::member(value, "id"))) return std::nullopt;
    const DruJson* you = dru_read::member(value, "you");
    if (!you || !you->is_object()) return std::nullopt;
    const std::optional<std::int64_t> number = dru_read::integer(dru_read::member(*you, "player"));
    // With only 0 and 1 let through, the cast to int below loses nothing, and the number can be
    // used to build keys such as "player1".
    if (!number || (*number != 0 && *number != 1)) return std::nullopt;
    // The number was copied out before this point, because the "you" pointer leads into the value
    // that is moved from here.
    return DruMatch(std::make_shared<const DruJson>(std::move(value)), static_cast<int>(*number));
}

const DruJson* DruMatch::member(const std::string& key) const { return dru_read::member(*json_, key.c_str()); }

std::string DruMatch::id() const { return dru_read::text(member("id")); }

DruMatchPlayer DruMatch::player(int n) const {
    const DruJson* value = member(numbered("player", n, ""));
    // A missing player is read from a JSON null, which gives a player with empty texts rather than
    // a failure.
    return DruMatchPlayer::fromJson(value ? *value : DruJson());
}

std::optional<DruForceSnapshot> DruMatch::force(int n) const {
    const DruJson* value = member(numbered("player", n, "ForceSnapshot"));
    return value ? DruForceSnapshot::fromJson(*value) : std::nullopt;
}

std::optional<DruScore> DruMatch::finalScore(int n) const {
    const DruJson* scores = member("finalScores");
    if (!scores) return std::nullopt;
    // The scores come in two shapes. A list holds one object per player, found by its
    // "playerNumber", and gives the categories as well; the first match is taken.
    if (scores->is_array()) {
        for (const DruJson& item : *scores)
            if (isPlayersItem(item, n)) return DruScore::fromJson(item);
        return std::nullopt;
    }
    if (scores->is_object()) {
        // The other shape is an object keyed by player number, such as {"0": 85, "1": 70}, which
        // holds totals only. An unreadable total gives no score at all.
        const std::optional<std::int64_t> total = dru_read::integer(dru_read::member(*scores, std::to_string(n).c_str()));
        if (!total) return std::nullopt;
        DruScore score;
        score.total = total;
        return score;
    }
    return std::nullopt;
}

std::vector<DruRoundScore> DruMatch::rounds(int n) const {
    const DruJson* history = member("scoreHistory");
    const DruJson* taken = nullptr;
    if (history && history->is_array()) {
        for (const DruJson& item : *history)
            if (isPlayersItem(item, n)) taken = dru_read::member(item, "rounds");
    } else if (history && history->is_object()) {
        taken = dru_read::member(*history, std::to_string(n).c_str());
    }
    std::vector<DruRoundScore> out;
    if (taken && taken->is_array()) {
        for (const DruJson& item : *taken)
            if (item.is_object()) out.push_back(DruRoundScore::fromJson(item));
    }
    // Rounds are put in order whatever order they were sent in. A round without a readable number
    // counts as 0 and goes first; equal numbers keep their order.
    std::stable_sort(out.begin(), out.end(), [](const DruRoundScore& a, const DruRoundScore& b) { return a.round < b.round; });
    return out;
}

std::optional<double> DruMatch::ratingBefore(int n) const { return dru_read::real(member(numbered("p", n, "RatingBefore"))); }

std::optional<double> DruMatch::ratingAfter(int n) const { return dru_read::real(member(numbered("p", n, "RatingAfter"))); }

std::optional<std::int64_t> DruMatch::ratingChange() const {
    if (!isRanked() || ratingReverted()) return std::nullopt;
    const std::optional<double> before = ratingBefore(yourNumber_);
    const std::optional<double> after = ratingAfter(yourNumber_);
    if (!before || !after) return std::nullopt;
    const double change = *after - *before;
    if (!std::isfinite(change)) return std::nullopt;
    // The difference is rounded, not the two ratings: 1500.4 to 1512.6 is 12.2 and gives 12, while
    // rounding each first would give 13.
    return static_cast<std::int64_t>(std::llround(change));
}

DruMatchResult DruMatch::result() const {
    // This must come before the winner is looked at: a double disconnect without a winner would
    // otherwise count as a tie.
    if (forfeitReason() == std::optional<std::string>("double_disconnect")) return DruMatchResult::abandoned;
    const std::optional<std::string> winner = winnerId();
    if (!winner) return DruMatchResult::tie;
    // Any winner id that is not the user's own counts as a loss; it is not checked against the
    // other player's id.
    return *winner == player(yourNumber_).id ? DruMatchResult::win : DruMatchResult::loss;
}

bool DruMatch::byForfeit() const {
    if (!forfeitReason()) return false;
    // A reason alone is not enough: a double disconnect has one but ends as abandoned, and a tie
    // has no side that won by it.
    const DruMatchResult r = result();
    return r == DruMatchResult::win || r == DruMatchResult::loss;
}

std::optional<std::string> DruMatch::winnerId() const { return dru_read::string(member("winnerId")); }
std::optional<std::string> DruMatch::forfeitReason() const { return dru_read::string(member("forfeitReason")); }
std::optional<std::string> DruMatch::replayUrl() const { return dru_read::string(member("replayUrl")); }
std::optional<std::string> DruMatch::conflictType() const { return dru_read::string(member("conflictType")); }
std::optional<std::int64_t> DruMatch::roundsPlayed() const { return dru_read::integer(member("roundsPlayed")); }
std::optional<DateTime> DruMatch::completedAt() const { return dru_read::time(member("completedAt")); }
// The text as sent, which is there even when it cannot be parsed and completedAt gives none.
std::optional<std::string> DruMatch::completedAtText() const { return dru_read::string(member("completedAt")); }

bool DruMatch::isRanked() const {
    const DruJson* value = member("isRanked");
    // Only a JSON true counts; 1 or the text "true" reads as not ranked, and ratingChange then
    // gives none.
    return value && value->is_boolean() && value->get<bool>();
}

bool DruMatch::ratingReverted() const {
    const DruJson* value = member("ratingReverted");
    return value && value->is_boolean() && value->get<bool>();
}

}  // namespace tallyhorn
