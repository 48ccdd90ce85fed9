/*
 * Turns selection trees into the rows of the army and unit summaries. walk flattens a tree into
 * statistic, weapon and other profiles, noting the carrier's number and a source name, and the
 * builders format their cells through charValue. The army summary merges equal rows with
 * dedupSummaryRows, which tells rows of one name apart by source; the unit summary merges through
 * BySignature and writes totals into the names. Collected profiles are mostly pointers into the
 * selections, which must stay alive and unchanged while a builder runs.
 */
#include "core/export/army_summary.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <unordered_map>

#include "core/roster/lower_case.h"
#include "core/roster/roster_utils.h"
#include "core/roster/selection.h"
#include "core/util/text_utils.h"

namespace tallyhorn::army_summary {
namespace {

constexpr std::string_view kSquare = "\xE2\x96\xA0";   // "■"
constexpr std::string_view kArrow = "\xE2\x9E\xA4";    // "➤"

// Searching resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would be found at every position and
// the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

// Drops each pair of markers around the shortest text within one line, scanning as a
// non-greedy pattern would.
std::string dropMarkers(const std::string& text, std::string_view marker) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, marker.size(), marker) == 0) {
            const std::size_t start = i + marker.size();
            const std::size_t close = text.find(marker, start);
            const std::size_t newline = text.find('\n', start);
            // A pair counts only if it closes before the next line break: "**a** b" gives "a b",
            // while a marker whose partner is on the next line, or absent, is copied out as
            // ordinary text.
            if (close != std::string::npos && (newline == std::string::npos || newline > close)) {
                out.append(text, start, close - start);
                i = close + marker.size();
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

std::string trimmed(std::string_view text) { return std::string(TextUtils::trim(text)); }

// A substring test, so type names such as "Ranged Weapons" and "Melee Weapons" both qualify.
bool isWeapon(const Profile& p) { return lowerCased(p.typeName).find("weapon") != std::string::npos; }

std::string rowName(std::string name) {
    replaceAll(name, kArrow, ">");
    return name;
}

std::string dashIfEmpty(std::string value) { return value.empty() ? std::string("-") : value; }

// The raw "Keywords" text of a weapon, "-" as none.
std::string keywordsOf(const Profile& p) {
    // The first characteristic named "keywords" decides, even when it is blank. Unlike charValue,
    // no "*" is added for a modified value.
    for (const auto& c : p.characteristics) {
        if (lowerCased(c.name) != "keywords") continue;
        std::string value = cleanSummaryValue(c.value);
        return value == "-" ? std::string() : value;
    }
    return {};
}

// charValue may have appended "*", so one trailing star is removed first: "Melee*" counts as
// melee. An empty range does not, which sends the weapon to the ranged rows.
bool isMeleeRange(const std::string& range) {
    std::string r = range;
    if (!r.empty() && r.back() == '*') r.pop_back();
    return lowerCased(trimmed(r)) == "melee";
}

// The order must match the columns M, T, Sv, InSv, W, Ld, OC. Only an empty InSv falls back to the
// save named by the other profiles; an InSv of "-" stands as it is.
std::vector<std::string> statValues(const Profile& unit, const std::vector<Profile>& others) {
    std::vector<std::string> values;
    for (const char* name : {"M", "T", "Sv"}) values.push_back(dashIfEmpty(charValue(unit, name)));
    std::string invuln = charValue(unit, "InSv");
    values.push_back(invuln.empty() ? summaryInvulnValue(others) : invuln);
    for (const char* name : {"W", "Ld", "OC"}) values.push_back(dashIfEmpty(charValue(unit, name)));
    return values;
}

// A profile together with its carrier. The pointer does not own the profile, and number is the
// direct carrier's own number, not multiplied by those of its parents.
struct Carried {
    const Profile* profile;
    std::string source;
    std::int64_t number;
};

// What walk finds in one tree. units and unitCarried list the same profiles in the same order;
// others holds copies, as summaryInvulnValue takes whole profiles.
struct Collected {
    std::vector<const Profile*> units;
    std::vector<Carried> weapons;   // unit profiles of the per-unit summary use this too
    std::vector<Carried> unitCarried;
    std::vector<Profile> others;
};

void walk(const Selection& s, const std::string& source, Collected& into) {
    // A model's name replaces the source for itself and everything below it: a weapon under model
    // "Sergeant" in unit "Squad" is sourced to "Sergeant", one directly under the unit to "Squad".
    const std::string here = lowerCased(s.type) == "model" ? s.name : source;
    if (s.profiles) {
        for (const auto& p : *s.profiles) {
            if (p.typeName == "Unit") {
                into.units.push_back(&p);
                into.unitCarried.push_back({&p, here, s.number});
            } else if (isWeapon(p)) {
                into.weapons.push_back({&p, here, s.number});
            } else {
                into.others.push_back(p);
            }
        }
    }
    for (const auto& child : s.children()) walk(*child, here, into);
}

bool byName(const SummaryRowData& a, const SummaryRowData& b) { return a.name < b.name; }

// Rows collected by signature, the first of each kept, the carriers' numbers summed.
struct BySignature {
    std::vector<SummaryRowData> rows;
    std::vector<std::int64_t> numbers;
    std::unordered_map<std::string, std::size_t> index;

    // rows and numbers grow together and share the positions stored in index. Carriers of 1 and 4
    // with equal signatures leave one row with the number 5; the row's own count is not read.
    void add(SummaryRowData row, std::int64_t number) {
        const std::string sig = row.signature();
        auto it = index.find(sig);
        if (it != index.end()) {
            numbers[it->second] += number;
            return;
        }
        index.emplace(sig, rows.size());
        rows.push_back(std::move(row));
        numbers.push_back(number);
    }
};

// Lower comes first: invulnerable saves, then ordinary rules, then Leader, then Damaged. Only the
// start of the name is tested, so a unit name appended in brackets does not change the rank.
int otherPriority(const std::string& name) {
    if (name.starts_with("Invulnerable Save")) return 1;
    if (name.starts_with("Leader")) return 3;
    if (name.starts_with("Damaged")) return 4;
    return 2;
}

bool hasDigitPlus(const std::string& name) {
    for (std::size_t i = 0; i + 1 < name.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(name[i])) && name[i + 1] == '+') return true;
    return false;
}

}  // namespace

std::string cleanSummaryValue(std::string_view text) {
    std::string out(text);
    replaceAll(out, kSquare, "-");
    // The inner call runs first, so nested markers both go: "**^^X^^**" becomes "^^X^^" and then
    // "X".
    return dropMarkers(dropMarkers(out, "**"), "^^");
}

std::string cleanSummaryDescription(std::string_view text) {
    std::string out(text);
    // Done before the markers are dropped, so a pair around a square ends up on two lines and
    // keeps its markers.
    replaceAll(out, kSquare, "\n-");
    return dropMarkers(dropMarkers(out, "**"), "^^");
}

std::string charValue(const Profile& profile, std::string_view name) {
    const std::string wanted = lowerCased(name);
    for (const auto& c : profile.characteristics) {
        if (lowerCased(c.name) != wanted) continue;
        std::string value = cleanSummaryValue(c.value);
        // A modified "3+" reads "3+*". A modified empty value stays empty, so dashIfEmpty can
        // still turn it into "-".
        if (c.isModified && !trimmed(value).empty()) value += "*";
        return value;
    }
    return {};
}

std::string summaryInvulnValue(const std::vector<Profile>& otherProfiles) {
    for (const auto& p : otherProfiles) {
        if (!p.name.starts_with("Invulnerable Save")) continue;
        for (std::size_t i = 0; i + 1 < p.name.size(); ++i) {
            if (std::isdigit(static_cast<unsigned char>(p.name[i])) && p.name[i + 1] == '+') {
                // Braces make a text of two characters; parentheses would be read as a repeat
                // count. "Invulnerable Save (4+*)" yields "4+" here and "4+*" after the star
                // check, which looks at the whole name.
                std::string out{p.name[i], '+'};
                if (p.name.find('*') != std::string::npos) out += "*";
                return out;
            }
        }
    }
    return "-";
}

// Works in two passes: equal signatures are merged into the first such row while counts are summed
// per source, then names still shared by several kept rows are told apart. The sums serve only to
// choose the source; they are not written to the result.
std::vector<SummaryRowData> dedupSummaryRows(const std::vector<SummaryRowData>& rows) {
    std::vector<SummaryRowData> kept;
    std::unordered_map<std::string, std::size_t> keptIndex;
    // Per kept row: summed count per source, in order of first meeting.
    std::vector<std::vector<std::pair<std::string, std::int64_t>>> sources;
    for (const auto& row : rows) {
        const std::string sig = row.signature();
        auto it = keptIndex.find(sig);
        std::size_t at;
        if (it == keptIndex.end()) {
            at = kept.size();
            keptIndex.emplace(sig, at);
            kept.push_back(row);
            sources.emplace_back();
        } else {
            at = it->second;
        }
        auto& list = sources[at];
        auto found = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == row.source; });
        if (found == list.end()) list.emplace_back(row.source, row.count);
        else found->second += row.count;
    }
    // Counted after merging, so a name reaches 2 only when its rows differ in values or keywords.
    std::unordered_map<std::string, int> nameCount;
    for (const auto& row : kept) ++nameCount[row.name];
    std::vector<SummaryRowData> out;
    out.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const SummaryRowData& row = kept[i];
        if (nameCount[row.name] < 2) {
            out.push_back(row);
            continue;
        }
        const std::pair<std::string, std::int64_t>* best = nullptr;
        for (const auto& e : sources[i])
            if (!best || e.second > best->second) best = &e;
        // A missing source, or one equal to the row's name, would add nothing in brackets.
        if (!best || best->first.empty() || best->first == row.name) {
            out.push_back(row);
            continue;
        }
        // A "Knife" row met once from "Sergeant" and nine times from "Trooper" becomes "Knife
        // (Trooper)" with a count of 1.
        out.push_back({row.name + " (" + best->first + ")", best->first, 1, row.values, row.keywords});
    }
    return out;
}

ArmySummaryData buildArmySummaryData(const std::vector<const Selection*>& units) {
    ArmySummaryData data;
    for (const Selection* u : units) {
        if (!u) continue;
        // Collected afresh for each unit, so the invulnerable save fallback cannot pick up another
        // unit's profile.
        Collected c;
        walk(*u, u->name, c);
        // Each statistic row counts 1 for its unit, so the main source is the unit name met most
        // often, whatever the model numbers.
        for (const Profile* p : c.units) data.unitRows.push_back({rowName(p->name), u->name, 1, statValues(*p, c.others), {}});
        for (const auto& w : c.weapons) {
            const Profile& p = *w.profile;
            const std::string range = charValue(p, "Range");
            SummaryRowData row{rowName(p.name), w.source, w.number, {}, keywordsOf(p)};
            if (isMeleeRange(range)) {
                for (const char* name : {"A", "WS", "S", "AP", "D"}) row.values.push_back(dashIfEmpty(charValue(p, name)));
                data.meleeRows.push_back(std::move(row));
            } else {
                row.values.push_back(range);
                for (const char* name : {"A", "BS", "S", "AP", "D"}) row.values.push_back(dashIfEmpty(charValue(p, name)));
                data.rangedRows.push_back(std::move(row));
            }
        }
    }
    // Merging comes before sorting because it can lengthen names, and the weapon tables are
    // ordered by the final ones. Unit rows are not sorted and keep the order of the list.
    data.unitRows = dedupSummaryRows(data.unitRows);
    data.rangedRows = dedupSummaryRows(data.rangedRows);
    data.meleeRows = dedupSummaryRows(data.meleeRows);
    std::stable_sort(data.rangedRows.begin(), data.rangedRows.end(), byName);
    std::stable_sort(data.meleeRows.begin(), data.meleeRows.end(), byName);
    return data;
}

UnitSummaryData buildUnitSummaryData(const std::vector<const Selection*>& block) {
    UnitSummaryData data;
    BySignature stats;
    BySignature weapons;
    // Names of the other profiles already taken, shared by the whole block, so a rule carried by
    // several of its units appears once.
    std::vector<std::string> recorded;
    for (std::size_t i = 0; i < block.size(); ++i) {
        const Selection* s = block[i];
        if (!s) continue;
        Collected c;
        walk(*s, s->name, c);
        for (const auto& u : c.unitCarried)
            stats.add({rowName(u.profile->name), s->name, 1, statValues(*u.profile, c.others), {}}, u.number);
        for (const auto& w : c.weapons) {
            const Profile& p = *w.profile;
            // One column serves both kinds of weapon: BS if it has a value, otherwise WS.
            std::string skill = charValue(p, "BS");
            if (skill.empty()) skill = charValue(p, "WS");
            // Range must stay the first value, as the split into ranged and melee below reads it
            // from there.
            SummaryRowData row{rowName(p.name), s->name, 1,
                               {dashIfEmpty(charValue(p, "Range")), dashIfEmpty(charValue(p, "A")), skill,
                                dashIfEmpty(charValue(p, "S")), dashIfEmpty(charValue(p, "AP")), dashIfEmpty(charValue(p, "D"))},
                               keywordsOf(p)};
            weapons.add(std::move(row), w.number);
        }
        std::vector<Profile> unitProfiles;
        for (const Profile* p : c.units) unitProfiles.push_back(*p);
        const bool unconditional = RosterUtils::unitProfilesCarryUnconditionalInvuln(unitProfiles);
        for (const auto& p : c.others) {
            if (RosterUtils::isAttachmentMarkerName(p.name)) continue;
            // "Invulnerable Save (4+)" is left out, while "Invulnerable Save (4+*)" is kept unless
            // the unit profiles carry an unconditional save, in which case both go.
            if (p.name.starts_with("Invulnerable Save") &&
                (unconditional || (p.name.find('*') == std::string::npos && hasDigitPlus(p.name))))
                continue;
            // Compared by the name before any suffix, so the first unit of the block to carry a
            // rule supplies its text.
            if (std::find(recorded.begin(), recorded.end(), p.name) != recorded.end()) continue;
            recorded.push_back(p.name);
            Profile kept = p;
            // From the second unit on, the rule says whose it is: "Leader" on "Captain" becomes
            // "Leader (Captain)". A profile named like its unit needs no suffix.
            if (i > 0 && p.name != s->name) kept.name = p.name + " (" + s->name + ")";
            data.otherProfiles.push_back(std::move(kept));
        }
    }
    for (std::size_t i = 0; i < stats.rows.size(); ++i) {
        SummaryRowData row = stats.rows[i];
        const std::int64_t n = stats.numbers[i];
        // The total also goes into count, which multiRow reads next: a single row "Trooper (x5)"
        // is enough to ask for the name column.
        if (n > 1) row = {row.name + " (x" + std::to_string(n) + ")", row.source, n, row.values, {}};
        data.statRows.push_back(std::move(row));
    }
    data.multiRow = data.statRows.size() >= 2 ||
                    std::any_of(data.statRows.begin(), data.statRows.end(), [](const SummaryRowData& r) { return r.count > 1; });
    std::vector<SummaryRowData> ranged;
    std::vector<SummaryRowData> melee;
    for (std::size_t i = 0; i < weapons.rows.size(); ++i) {
        SummaryRowData row = weapons.rows[i];
        const std::int64_t n = weapons.numbers[i];
        // Here the total goes into the name alone and count stays 1. The sort below therefore
        // compares names with their "(xN)" part.
        if (n > 1) row = {row.name + " (x" + std::to_string(n) + ")", row.source, 1, row.values, row.keywords};
        (!row.values.empty() && isMeleeRange(row.values.front()) ? melee : ranged).push_back(std::move(row));
    }
    std::stable_sort(ranged.begin(), ranged.end(), byName);
    std::stable_sort(melee.begin(), melee.end(), byName);
    data.weaponRows = std::move(ranged);
    // Ranged weapons come first and melee after them, each part sorted by itself.
    data.weaponRows.insert(data.weaponRows.end(), melee.begin(), melee.end());
    std::stable_sort(data.otherProfiles.begin(), data.otherProfiles.end(), [](const Profile& a, const Profile& b) {
        const int pa = otherPriority(a.name);
        const int pb = otherPriority(b.name);
        return pa != pb ? pa < pb : a.name < b.name;
    });
    return data;
}

// Builds the text from the leaves up, so two selections match only if their whole subtrees do.
// Entry "a", number 2, type "model", cost "pts" of "10" and one child "b" give
// "a|2|model|pts:10[b|1|upgrade|[]]".
std::string selectionContentSignature(const Selection& selection) {
    std::vector<std::string> costs;
    if (selection.costs)
        for (const auto& c : *selection.costs) costs.push_back(c.typeId + ":" + c.value);
    std::sort(costs.begin(), costs.end());
    std::vector<std::string> children;
    for (const auto& child : selection.children()) children.push_back(selectionContentSignature(*child));
    // Costs and child signatures are sorted before joining; otherwise the same options chosen in
    // another order would give a different text.
    std::sort(children.begin(), children.end());
    std::string sig = selection.entryId + "|" + std::to_string(selection.number) + "|" + selection.type + "|";
    for (std::size_t i = 0; i < costs.size(); ++i) sig += (i ? ";" : "") + costs[i];
    sig += "[";
    for (std::size_t i = 0; i < children.size(); ++i) sig += (i ? "," : "") + children[i];
    return sig + "]";
}

}  // namespace tallyhorn::army_summary

namespace tallyhorn {

// source and count are left out, which lets equal rows from different units merge. "Knife" with
// values "2" and "3+" and no keywords gives "Knife::2::3+::".
std::string SummaryRowData::signature() const {
    std::string sig = name + "::";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) sig += "::";
        sig += values[i];
    }
    return sig + "::" + keywords;
}

}  // namespace tallyhorn
