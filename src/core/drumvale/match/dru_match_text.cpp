/*
 * Builds the short strings shown for a match, and the colour of its result. A missing optional
 * value or score gives an empty string, which lets a caller test the text itself to decide whether
 * to show it. Times are converted from UTC to local just before their fields are read, so the day
 * shown can differ from the UTC day.
 */
#include "core/drumvale/match/dru_match_text.h"

#include "core/games/match_record.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

namespace tallyhorn {
namespace {

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string twoDigits(int value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

}  // namespace

// Takes a fraction, not a percentage: 2 wins in 3 games arrive as 0.667, become 66.7 and round to
// "67%".
std::string DruMatchText::percent(std::optional<double> rate) {
    if (!rate) return {};
    return std::to_string(std::llround(*rate * 100.0)) + "%";
}

// Collects characters into a word and flushes it at each '-' or '_'. Only a first letter from a to
// z is raised, so digits, capitals and non-ASCII bytes pass through unchanged.
std::string DruMatchText::keyName(const std::string& key) {
    std::string out;
    std::string part;
    auto flush = [&] {
        // Skipping an empty word keeps leading, trailing or doubled separators from adding spaces:
        // "a--b" gives "A B".
        if (part.empty()) return;
        if (part[0] >= 'a' && part[0] <= 'z') part[0] = static_cast<char>(part[0] - 'a' + 'A');
        if (!out.empty()) out += ' ';
        out += part;
        part.clear();
    };
    for (const char c : key) {
        if (c == '-' || c == '_')
            flush();
        else
            part += c;
    }
    // The last word has no separator after it, so it is flushed here.
    flush();
    return out;
}

std::string DruMatchText::unit(const DruSnapshotUnit& unit) {
    if (!unit.wargearSetId && !unit.upgradeId) return unit.unitName;
    std::string extras;
    // Walks pointers to the two optionals, so neither is copied and the wargear set comes before
    // the upgrade. The comma is added only when both are present.
    for (const auto* key : {&unit.wargearSetId, &unit.upgradeId}) {
        if (!*key) continue;
        if (!extras.empty()) extras += ", ";
        extras += keyName(**key);
    }
    return unit.unitName + " (" + extras + ")";
}

std::string DruMatchText::date(const std::optional<DateTime>& time) {
    if (!time) return {};
    const DateTime::Fields f = toLocal(*time).fields();
    // Months count from 1 and the array from 0, so March, month 3, reads index 2.
    return std::to_string(f.day) + " " + kMonths[static_cast<std::size_t>(f.month - 1)] + " " + std::to_string(f.year);
}

std::string DruMatchText::dateTime(const std::optional<DateTime>& time) {
    if (!time) return {};
    const DateTime::Fields f = toLocal(*time).fields();
    return date(time) + ", " + twoDigits(f.hour) + ":" + twoDigits(f.minute);
}

std::string DruMatchText::score(const DruMatch& match) {
    const std::optional<DruScore> yours = match.yourScore();
    const std::optional<DruScore> theirs = match.opponentScore();
    if (!yours || !theirs) return {};
    return std::to_string(yours->points()) + " - " + std::to_string(theirs->points());
}

std::string DruMatchText::ratingChange(const DruMatch& match) {
    const std::optional<std::int64_t> change = match.ratingChange();
    if (!change) return {};
    // The escape takes exactly four hex digits, so the final 0 is the digit shown after the
    // plus-minus sign.
    if (*change == 0) return "\u00B10";
    // to_string writes the minus itself, so only a gain needs a sign added: 15 gives "+15" and -12
    // stays "-12".
    return (*change > 0 ? "+" : "") + std::to_string(*change);
}

std::string DruMatchText::result(const DruMatch& match) {
    switch (match.result()) {
        case DruMatchResult::win: return "WIN";
        case DruMatchResult::loss: return "LOSS";
        case DruMatchResult::tie: return "TIE";
        case DruMatchResult::abandoned: return "ABANDONED";
    }
    return {};
}

std::string DruMatchText::ending(const DruMatch& match) {
    const std::optional<std::string> reason = match.forfeitReason();
    if (!reason) return {};
    // Reason -> (sentence when the user won, sentence otherwise).
    static const std::map<std::string, std::pair<const char*, const char*>> sentences = {
        {"manual_forfeit", {"Your opponent forfeited the match.", "You forfeited the match."}},
        {"timeout", {"Your opponent disconnected and timed out.", "You disconnected and timed out."}},
        {"disconnect_limit", {"Your opponent disconnected too many times.", "You disconnected too many times."}},
        {"forfeit_loading", {"Your opponent did not finish loading.", "You did not finish loading."}},
        {"double_disconnect", {"Both players disconnected.", "Both players disconnected."}},
        {"inactive", {"The match was ended for inactivity.", "The match was ended for inactivity."}},
        {"server_restart", {"The server restarted. No rating change.", "The server restarted. No rating change."}},
    };
    const auto it = sentences.find(*reason);
    // A reason without an entry still gets a general sentence, so a new server key never reaches
    // the screen raw.
    if (it == sentences.end()) return "The match ended by forfeit.";
    return match.result() == DruMatchResult::win ? it->second.first : it->second.second;
}

std::uint32_t DruResultColor::of(DruMatchResult result) {
    switch (result) {
        case DruMatchResult::win: return 0xFF74D99Au;
        case DruMatchResult::loss: return 0xFFFF9C88u;
        case DruMatchResult::tie:
        case DruMatchResult::abandoned: return 0xFFA9C8D1u;
    }
    // Reached only by a value outside the enumeration; it gets the same colour as a tie.
    return 0xFFA9C8D1u;
}

}  // namespace tallyhorn
