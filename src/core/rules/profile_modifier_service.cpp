/*
 * Rewrites the text of one characteristic when a modifier is applied to it. An operation tries the
 * value as narrower shapes first (a WS or BS score, a dice expression, a roll target) and falls
 * back to a plain number with an optional inch mark, so the order of those tests decides how a
 * text is read. The shape helpers return nothing when the text does not fit, which is the signal
 * to try the next one. Keyword lists take a separate path, in which appending and deleting share
 * the characteristic's suppressedDuplicateAppends counts. A deletion therefore depends on which
 * appends ran before it.
 */
#include "core/rules/profile_modifier_service.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include <fmt/format.h>

#include "core/rules/rules_numbers.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

using rules_numbers::parseWholeNumber;
using rules_numbers::trimAscii;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Items come out trimmed and empty ones are dropped, so "A, ,B" split on "," gives A and B. The
// separator must not be empty, because the search advances by its length.
std::vector<std::string> splitList(std::string_view text, std::string_view separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto pos = text.find(separator, start);
        auto item = trimAscii(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (!item.empty()) out.emplace_back(item);
        if (pos == std::string_view::npos) break;
        start = pos + separator.size();
    }
    return out;
}

std::string joinList(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

// Unlike splitList, this keeps empty parts and does not trim. extractNumericValue relies on that:
// "3+" must give two parts, "3" and "", to be read as 3 plus 0.
std::vector<std::string> profileModifierServiceSplitOn(std::string_view text, char c) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto pos = text.find(c, start);
        parts.emplace_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return parts;
}

// Cuts at the same first inch mark where extractSuffix starts, so a number worked out from this
// part can be put back in front of that suffix.
std::string withoutSuffix(std::string_view value) {
    auto pos = value.find('"');
    return std::string(pos == std::string_view::npos ? value : value.substr(0, pos));
}

// Zero gives an empty text, which makes a constant that cancels out vanish: "D6+1" lowered by 1
// becomes "D6", not "D6+0".
std::string signedTerm(std::int64_t constant) {
    if (constant > 0) return fmt::format("+{}", constant);
    if (constant < 0) return fmt::format("-{}", -constant);
    return {};
}

}  // namespace

std::optional<std::string> ProfileModifierService::shiftDiceExpression(std::string_view value, std::int64_t amount) {
    // Terms of digits and dice ("2D6") joined by "+" or "-"; at least one die.
    const std::string_view v = trimAscii(value);
    if (v.empty()) return std::nullopt;
    bool die = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == 'D' || c == 'd') {
            // A die needs its number of sides, so a lone "D" or "D+1" is turned down.
            if (i + 1 >= v.size() || !isDigit(v[i + 1])) return std::nullopt;
            die = true;
        } else if (c == '+' || c == '-') {
            // A sign has to stand between two terms. A leading, trailing or doubled sign means
            // that the text is not a dice expression.
            if (i == 0 || i + 1 >= v.size() || v[i - 1] == '+' || v[i - 1] == '-') return std::nullopt;
        } else if (!isDigit(c)) {
            return std::nullopt;
        }
    }
    // Without this test a plain "12" would pass as dice and come out as "12+1" instead of 13.
    if (!die) return std::nullopt;
    // A trailing constant term ("+1" in "D6+1") takes the change; otherwise it is appended.
    std::size_t end = v.size();
    std::size_t start = end;
    while (start > 0 && isDigit(v[start - 1])) --start;
    std::int64_t constant = 0;
    std::string_view base = v;
    // The trailing digits count as a constant only when a sign stands before them. In "2D6-1" they
    // are 1 after "-", so constant is -1 and base is "2D6"; raising by 3 gives "2D6+2". In "2D6"
    // the 6 follows the D, so base stays whole and raising by 3 gives "2D6+3".
    if (start < end && start > 0 && (v[start - 1] == '+' || v[start - 1] == '-')) {
        constant = parseWholeNumber(v.substr(start)).value_or(0);
        if (v[start - 1] == '-') constant = -constant;
        base = v.substr(0, start - 1);
    }
    return std::string(base) + signedTerm(constant + amount);
}

std::optional<std::string> ProfileModifierService::shiftRollTarget(std::string_view value, std::int64_t amount) {
    const std::string_view v = trimAscii(value);
    if (v.size() < 2 || v.back() != '+') return std::nullopt;
    const auto number = parseWholeNumber(v.substr(0, v.size() - 1));
    // The first character must be a digit, so a text that starts with a sign is not taken for a
    // roll target even if the rest reads as a number.
    if (!number || !isDigit(v.front())) return std::nullopt;
    // A roll of 1 always fails, so no target is better than 2+.
    return fmt::format("{}+", std::max<std::int64_t>(2, *number + amount));
}

bool ProfileModifierService::isWSOrBSCharacteristic(const Characteristic& c) { return c.name == "WS" || c.name == "BS"; }

bool ProfileModifierService::isKeywordsCharacteristic(const Characteristic& c) { return c.name == "Keywords"; }

std::int64_t ProfileModifierService::parseModifierValue(std::string_view value) {
    return parseWholeNumber(value).value_or(0);
}

std::string ProfileModifierService::normalizeKeywordList(std::string_view text) { return joinList(splitList(text, ",")); }

std::optional<std::string> ProfileModifierService::extractSuffix(std::string_view value) {
    auto pos = value.find('"');
    if (pos == std::string_view::npos) return std::nullopt;
    return std::string(value.substr(pos));
}

// Plus signs are dropped before parsing, so "3+" reads as 3. An unreadable score such as a dash
// counts as 6, the worst value applyWSBSModifier can produce.
std::int64_t ProfileModifierService::extractWSBSValue(std::string_view value) {
    std::string digits;
    for (char c : value)
        if (c != '+') digits.push_back(c);
    return parseWholeNumber(digits).value_or(6);
}

std::int64_t ProfileModifierService::extractNumericValue(std::string_view value) {
    if (value.empty()) return 0;
    const std::string rest = withoutSuffix(value);
    // This is the form applyAppendModifier leaves when "+1" is appended to "6": the text "6, +1"
    // splits into "6" and "+1", the second loses its sign, and the sum is 7.
    if (rest.find(", ") != std::string::npos) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (true) {
            auto pos = rest.find(", ", start);
            parts.push_back(rest.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
            if (pos == std::string::npos) break;
            start = pos + 2;
        }
        if (parts.size() == 2) {
            std::string second;
            for (char c : parts[1])
                if (c != '+') second.push_back(c);
            return parseWholeNumber(parts[0]).value_or(0) + parseWholeNumber(second).value_or(0);
        }
    }
    // "2+1" gives 2 plus 1. A part that does not parse adds 0, which is how the empty part after
    // the sign in "3+" is handled.
    if (rest.find('+') != std::string::npos) {
        auto parts = profileModifierServiceSplitOn(rest, '+');
        if (parts.size() == 2) return parseWholeNumber(parts[0]).value_or(0) + parseWholeNumber(parts[1]).value_or(0);
    }
    const auto whole = parseWholeNumber(rest);
    // Zero does not return here, because the check below has to tell a real "0" from text that
    // failed to parse; the caller gets 0 in both cases.
    if (whole && *whole != 0) return *whole;
    if (rest != "0" && !trimAscii(rest).empty())
        Log::warning(fmt::format("ProfileModifierService: Failed to parse \"{}\"", value));
    return 0;
}

std::string ProfileModifierService::applyWSBSModifier(const Characteristic&, std::string_view value, std::int64_t amount,
                                                      bool increase) {
    std::int64_t n = extractWSBSValue(value) + (increase ? amount : -amount);
    // The amount moves the printed number, so an increase of 1 turns "3+" into "4+". The clamp
    // runs after the addition: "5+" raised by 3 is 8, held to "6+".
    n = std::clamp<std::int64_t>(n, 2, 6);
    return fmt::format("{}+", n);
}

void ProfileModifierService::applySetModifier(Characteristic& c, const Modifier& m) {
    c.value = m.value;
    // For keywords the whole list was replaced, so its items are marked one by one rather than as
    // a single text.
    if (isKeywordsCharacteristic(c))
        for (const auto& item : splitList(m.value, ",")) c.markTokenModified(item);
}

void ProfileModifierService::applyReplaceModifier(Characteristic& c, const Modifier& m) {
    if (isKeywordsCharacteristic(c)) {
        applyKeywordReplaceModifier(c, m);
        return;
    }
    // With an argument, the replacement happens only when the entire value equals it; a missing or
    // empty argument overwrites whatever is there.
    if (m.arg && !m.arg->empty() && c.value != *m.arg) return;
    if (m.value.empty()) return;
    c.value = m.value;
    c.markTokenModified(m.value);
}

// Finds the search text as a substring and replaces the chosen occurrences. Position counts from
// 1, -1 means the last, and no position means all of them; other values outside the range change
// nothing. An empty replacement is a deletion.
void ProfileModifierService::applyKeywordReplaceModifier(Characteristic& c, const Modifier& m) {
    if (!m.arg || m.arg->empty()) return;
    const std::string& search = *m.arg;
    const std::string& replacement = m.value;
    std::vector<std::size_t> occurrences;
    for (std::size_t pos = c.value.find(search); pos != std::string::npos; pos = c.value.find(search, pos + search.size()))
        occurrences.push_back(pos);
    const auto count = static_cast<std::int64_t>(occurrences.size());

    if (replacement.empty()) {
        // applyAppendModifier stores its counts under trimmed items, so a search text with stray
        // spaces or commas, such as "Fly, ", has to be reduced to "Fly" to find its count.
        const std::string key = normalizeKeywordList(search);
        auto it = c.suppressedDuplicateAppends.find(key);
        if (it != c.suppressedDuplicateAppends.end() && it->second > 0) {
            if (!m.position) {
                c.suppressedDuplicateAppends.erase(it);
            } else if (*m.position == -1 || (*m.position > count && *m.position <= count + it->second)) {
                // A duplicate append was skipped earlier; deleting it uses that up instead.
                if (--it->second <= 0) c.suppressedDuplicateAppends.erase(it);
                return;
            }
        }
    }
    if (occurrences.empty()) return;
    std::vector<std::size_t> chosen;
    if (!m.position) {
        chosen = occurrences;
    } else if (*m.position == -1) {
        chosen.push_back(occurrences.back());
    } else if (*m.position >= 1 && *m.position <= count) {
        chosen.push_back(occurrences[static_cast<std::size_t>(*m.position - 1)]);
    } else {
        return;
    }
    std::string value = c.value;
    // Working from the back keeps the earlier offsets valid when the replacement has a different
    // length.
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) value.replace(*it, search.size(), replacement);
    // Deleting an item leaves its comma behind: "Fly, Infantry" without "Fly" is ", Infantry", and
    // normalizing drops the empty item.
    c.value = normalizeKeywordList(value);
    if (!replacement.empty()) c.markTokenModified(replacement);
}

void ProfileModifierService::applyIncrementModifier(Characteristic& c, const Modifier& m) {
    const std::int64_t n = parseModifierValue(m.value);
    if (isWSOrBSCharacteristic(c)) {
        c.value = applyWSBSModifier(c, c.value, n, true);
        return;
    }
    if (c.value.empty()) {
        Log::warning(fmt::format("ProfileModifierService: Current value is empty for {}, treating as 0", c.name));
        c.value = fmt::format("{}", n);
        return;
    }
    // Dice come before the plain number reading, which would collapse "D6+1" into a single number.
    // Roll targets come next, so that "3+" raised by 1 becomes "4+" and keeps its plus sign.
    if (auto dice = shiftDiceExpression(c.value, n)) {
        c.value = *dice;
        return;
    }
    if (auto target = shiftRollTarget(c.value, n)) {
        c.value = *target;
        return;
    }
    const std::string suffix = extractSuffix(c.value).value_or("");
    const std::int64_t reading = extractNumericValue(c.value);
    std::string unquoted;
    for (char ch : c.value)
        if (ch != '"') unquoted.push_back(ch);
    // A reading of 0 can mean a real zero or text that did not parse. This branch takes the clear
    // cases: a nonzero reading, exactly "0", or nothing besides inch marks. For example, 6" raised
    // by 2 reads 6 and is written back as 8".
    if (reading != 0 || c.value == "0" || trimAscii(unquoted).empty()) {
        c.value = fmt::format("{}{}", n + reading, suffix);
        return;
    }
    Log::warning(fmt::format("ProfileModifierService: Failed to parse \"{}\" for {}, attempting fallback", c.value,
                             c.name));
    std::int64_t added = 0;
    // A zero with an inch mark also ends up here; raised by 2 it becomes 2", since added stays 0.
    const auto fallback = parseWholeNumber(trimAscii(withoutSuffix(c.value)));
    if (fallback && *fallback != 0)
        added = *fallback;
    else
        Log::warning(fmt::format("ProfileModifierService: Fallback parse also failed for {}", c.name));
    c.value = fmt::format("{}{}", n + added, suffix);
}

void ProfileModifierService::applyDecrementModifier(Characteristic& c, const Modifier& m) {
    const std::int64_t n = parseModifierValue(m.value);
    if (isWSOrBSCharacteristic(c)) {
        c.value = applyWSBSModifier(c, c.value, n, false);
        return;
    }
    // Follows the same order as applyIncrementModifier with the amount negated: "D6+1" lowered by
    // 2 becomes "D6-1", and "3+" lowered by 2 stops at "2+".
    if (auto dice = shiftDiceExpression(c.value, -n)) {
        c.value = *dice;
        return;
    }
    if (auto target = shiftRollTarget(c.value, -n)) {
        c.value = *target;
        return;
    }
    const std::string suffix = extractSuffix(c.value).value_or("");
    c.value = fmt::format("{}{}", extractNumericValue(c.value) - n, suffix);
}

void ProfileModifierService::applyAppendModifier(Characteristic& c, const Modifier& m) {
    const std::string& addition = m.value;
    // Joined directly, "D6" becomes "D6+0", which still reads as dice. The list path below would
    // give "D6, +0".
    if (!c.value.empty() && c.value.front() == 'D' && addition == "+0") {
        c.value += addition;
        return;
    }
    if (c.value.empty()) {
        c.value = addition;
        return;
    }
    const auto existing = splitList(c.value, ", ");
    const auto items = splitList(addition, ", ");
    std::vector<std::string> added;
    for (const auto& item : items) {
        if (std::find(existing.begin(), existing.end(), item) != existing.end()) {
            // The skipped append is counted so that a later deletion of the same keyword can
            // cancel it instead of removing the one already there. Appending "Fly, Psyker" to
            // "Fly, Infantry" counts one for "Fly" and gives "Fly, Infantry, Psyker".
            ++c.suppressedDuplicateAppends[item];
            continue;
        }
        // A repeat inside the addition itself is dropped without being counted.
        if (std::find(added.begin(), added.end(), item) == added.end()) added.push_back(item);
    }
    if (added.empty()) return;
    c.value = c.value + ", " + joinList(added);
    for (const auto& item : added) c.markTokenModified(item);
}

}  // namespace tallyhorn
