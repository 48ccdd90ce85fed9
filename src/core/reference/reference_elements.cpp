/*
 * Turns reference data into what the pages show: short choice and cost texts, display orders,
 * blocks of markup prose and groups of profiles. The functions keep no state between calls; lists
 * passed by value are filtered, extended or reordered and handed back. Markup goes line by line
 * through bulletText, which alone decides what a bullet is, so hasBullets and markupBlocksOf agree
 * on it. The profile groups differ from the other results in that they point into the caller's
 * JSON instead of owning their data.
 */
#include "core/reference/reference_elements.h"

#include "core/reference/datasheet_sections.h"
#include "core/util/text_utils.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace tallyhorn::referenceelements {
namespace {

std::string referenceElementsLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// White space as the bullet pattern's "\s" counts it.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Gives none for a null pointer and for a number stored as floating point, so 5 counts as an
// integer here and 5.0 does not.
std::optional<std::int64_t> referenceElementsIntegerOf(const ReferenceJson* value) {
    if (!value || !value->is_number_integer()) return std::nullopt;
    return value->get<std::int64_t>();
}

}  // namespace

// Equal bounds are tested before the zero minimum and the range, so 2 and 2 reads "Choose 2", not
// "Choose 2 to 2". Without a maximum, a minimum below 1 gives the empty text.
std::string howManyText(std::int64_t min, std::optional<std::int64_t> max) {
    if (!max) return min < 1 ? std::string() : "Choose at least " + std::to_string(min);
    if (*max == min) return min == 1 ? std::string("Choose one") : "Choose " + std::to_string(min);
    if (min == 0) return *max == 1 ? std::string("Up to one") : "Up to " + std::to_string(*max);
    return "Choose " + std::to_string(min) + " to " + std::to_string(*max);
}

std::optional<std::string> optionTag(const ReferenceJson& option, const ReferenceJson& group, const ReferenceTerms& terms) {
    // A cost of 0 has to fall through, as a free option can still be the group's default.
    if (auto points = referenceElementsIntegerOf(datasheet::member(&option, "points")); points && *points != 0) return "+" + terms.points(*points);
    const auto id = datasheet::textOf(datasheet::member(&option, "id"));
    const auto defaultId = datasheet::textOf(datasheet::member(&group, "defaultOptionId"));
    if (id && defaultId && *id == *defaultId) return std::string("Default");
    return std::nullopt;
}

int stratagemKeyPriority(std::string_view key) {
    const std::string k = referenceElementsLower(key);
    if (k == "eitherplayer") return 0;
    if (k == "yourturn") return 1;
    if (k == "opponentsturn") return 2;
    return 3;
}

std::vector<Stratagem> sortedStratagems(std::vector<Stratagem> stratagems) {
    std::stable_sort(stratagems.begin(), stratagems.end(), [](const Stratagem& a, const Stratagem& b) {
        const int pa = stratagemKeyPriority(a.key), pb = stratagemKeyPriority(b.key);
        // Names decide only within one priority, so a "yourTurn" stratagem named "Zeal" still
        // comes before an "opponentsTurn" one named "Ambush".
        if (pa != pb) return pa < pb;
        return referenceElementsLower(a.name) < referenceElementsLower(b.name);
    });
    return stratagems;
}

std::string secondaryEffectLabel(std::int64_t additionalCp) {
    if (additionalCp < 1) return "Secondary Effect: ";
    return "Secondary Effect (+" + std::to_string(additionalCp) + " CP): ";
}

std::vector<RuleSection> withCombat(std::vector<RuleSection> sections, bool atRoot, bool hasRollChart) {
    if (!atRoot || !hasRollChart) return sections;
    if (std::any_of(sections.begin(), sections.end(), [](const RuleSection& s) { return s.id == "combat"; })) return sections;
    // With no movement section p stays 0 and Combat goes first; with movement at index 2, p is 3.
    // The same number becomes the new section's third field, while the sections behind it keep
    // theirs.
    std::size_t p = 0;
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (sections[i].id == "movement") {
            p = i + 1;
            break;
        }
    sections.insert(sections.begin() + static_cast<std::ptrdiff_t>(p), RuleSection{"combat", "Combat", static_cast<std::int64_t>(p)});
    return sections;
}

std::optional<std::string> bulletText(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && isSpace(line[i])) ++i;
    if (i >= line.size() || line[i] != '*') return std::nullopt;
    ++i;
    // The star needs a blank after it, so "**bold**" and "*note" stay prose, while "* " is a
    // bullet with an empty text.
    if (i >= line.size() || !isSpace(line[i])) return std::nullopt;
    while (i < line.size() && isSpace(line[i])) ++i;
    return std::string(TextUtils::trim(line.substr(i)));
}

bool hasBullets(std::string_view text) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        // The last line has no line break behind it and is still tested before the loop gives up.
        if (bulletText(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start))) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

std::vector<MarkupBlock> markupBlocksOf(std::string_view text) {
    std::vector<MarkupBlock> blocks;
    std::vector<std::string_view> prose;
    auto closeProse = [&] {
        std::string joined;
        for (std::size_t i = 0; i < prose.size(); ++i) {
            if (i) joined += '\n';
            joined += prose[i];
        }
        // Cleared before the early returns below, or the lines of a blank run would turn up in the
        // next prose block.
        prose.clear();
        // Only line breaks are cut from the ends, so the indentation of the first prose line and
        // blank lines inside the run survive.
        const auto first = joined.find_first_not_of("\r\n");
        if (first == std::string::npos) return;
        joined = joined.substr(first, joined.find_last_not_of("\r\n") - first + 1);
        if (TextUtils::trim(joined).empty()) return;
        blocks.push_back({false, std::move(joined)});
    };
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (auto bullet = bulletText(line)) {
            // The prose gathered so far has to be stored before the bullet to keep the blocks in
            // text order.
            closeProse();
            blocks.push_back({true, std::move(*bullet)});
        } else {
            prose.push_back(line);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // Prose after the last bullet, or a text without bullets, is stored only here.
    closeProse();
    return blocks;
}

int markupGap(const MarkupBlock& before, const MarkupBlock& after) { return before.bullet && after.bullet ? 3 : 6; }

std::string attachGroupLead(std::string_view type) {
    return type == "support" ? "The bearer can be attached to:" : "The bearer can lead:";
}

std::vector<Unit> factionPageUnits(std::vector<Unit> units) {
    std::vector<Unit> out;
    std::unordered_set<std::string> seen;
    // The set copies the id before the unit is moved out. Dropping repeats before the sort lets
    // the input order decide which unit of an id stays.
    for (Unit& u : units)
        if (seen.insert(u.id).second) out.push_back(std::move(u));
    std::stable_sort(out.begin(), out.end(), [](const Unit& a, const Unit& b) { return a.name < b.name; });
    return out;
}

// The groups hold pointers into the array, so the caller must keep the JSON alive and unchanged
// while using them. The skipped profile is found by address: skip must point at the element in
// this same array, as an equal copy elsewhere would not be left out.
std::vector<ProfileGroup> profileGroups(const ReferenceJson* profiles, const ReferenceJson* skip) {
    std::vector<ProfileGroup> groups;
    if (!profiles || !profiles->is_array()) return groups;
    for (const ReferenceJson& p : *profiles) {
        if (!p.is_object() || &p == skip) continue;
        const std::string type = datasheet::textOf(datasheet::member(&p, "typeName")).value_or(std::string());
        auto it = std::find_if(groups.begin(), groups.end(), [&](const ProfileGroup& g) { return g.typeName == type; });
        if (it == groups.end()) {
            groups.push_back({type, {}});
            // push_back may move the vector's storage, which would leave the old iterator
            // dangling, so it is taken anew.
            it = groups.end() - 1;
        }
        it->profiles.push_back(&p);
    }
    return groups;
}

}  // namespace tallyhorn::referenceelements
