/*
 * Turns an army list into plain text in one of several layouts. The export method works on a
 * prepared copy of the list, sorts its top-level selections into groups by primary category, takes
 * attached units out into groups of their own, and hands both to the body writer of the layout.
 * The writers append to one shared string and look things up through raw pointers into that copy,
 * so the copy has to outlive the groups. The "wtc" layout writes its body before its header,
 * because the header's enhancement summary is read back from the finished body text.
 */
#include "core/export/roster_text_exporter.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/export/generic_roster_text.h"
#include "core/gamedata/game_data_ids.h"
#include "core/gamedata/game_profiles.h"
#include "core/roster/army_list.h"
#include "core/roster/detachment_names.h"
#include "core/roster/roster_utils.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_host.h"
#include "core/rules/rules_numbers.h"
#include "core/structure/attachment_utils.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"

namespace tallyhorn {
namespace {

using Group = std::vector<const Selection*>;
using Groups = std::vector<Group>;
// Insertion-ordered: the order of first appearance is the written order.
using CategoryGroups = std::vector<std::pair<std::string, Group>>;
using Wargear = std::vector<std::pair<std::string, std::int64_t>>;

constexpr std::string_view kPlusLine = "+++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++";
// The positions are used as indices by wtcBody, which sorts units into sections 0 to 3, and
// wtcEnhancements compares body lines with the same texts. A reordering here has to be matched in
// wtcBody.
constexpr std::array<std::string_view, 4> kWtcSections{"CHARACTERS", "BATTLELINE", "DEDICATED TRANSPORTS",
                                                       "OTHER DATASHEETS"};

// Returns an owned copy, so the result stays valid after the text it was cut from is gone.
std::string trimmed(std::string_view text) { return std::string(TextUtils::trim(text)); }

// A "pts" cost whose text is a whole number above 0.
bool isPriced(const Selection& selection) {
    for (const auto& cost : selection.costs.value_or(std::vector<Cost>{})) {
        if (cost.name != "pts") continue;
        // Text that is not a whole number gives no value, and the loop goes on to the next "pts"
        // cost instead of stopping there.
        const auto value = rules_numbers::parseWholeNumber(cost.value);
        if (value && *value > 0) return true;
    }
    return false;
}

bool hasCategoryNamed(const Selection& selection, std::string_view name) {
    for (const auto& c : selection.categories.value_or(std::vector<Category>{}))
        if (c.name == name) return true;
    return false;
}

// Searches depth first, since the category may sit on a nested model and not on the unit itself.
bool hasWarlord(const Selection& selection) {
    if (hasCategoryNamed(selection, "Warlord")) return true;
    for (const auto& child : selection.children())
        if (hasWarlord(*child)) return true;
    return false;
}

// Counts the models below a selection but not the selection itself. Numbers are added as they
// stand and are not multiplied by a parent's number: model entries of 1 and 9 under one unit give
// 10.
std::int64_t descendantModels(const Selection& selection) {
    std::int64_t sum = 0;
    for (const auto& child : selection.children()) {
        if (child->type == "model") sum += child->number;
        sum += descendantModels(*child);
    }
    return sum;
}

// The pointer leads into the selection's own category, so it is valid only while that selection
// lives unchanged. Null means that no category is marked primary.
const std::string* primaryCategoryName(const Selection& selection) {
    if (!selection.categories) return nullptr;
    for (const auto& c : *selection.categories)
        if (c.primary) return &c.name;
    return nullptr;
}

// Finds the group of a name or appends an empty one. The reference points into the vector and the
// next new name may move the elements, so use it at once and do not keep it.
Group& groupFor(CategoryGroups& groups, const std::string& name) {
    for (auto& [n, g] : groups)
        if (n == name) return g;
    groups.emplace_back(name, Group{});
    return groups.back().second;
}

// Null means the category was never met. A group that was met can still be empty, once its
// attached units have been removed, so callers that write headings or blank lines test for both.
const Group* findGroup(const CategoryGroups& groups, std::string_view name) {
    for (const auto& [n, g] : groups)
        if (n == name) return &g;
    return nullptr;
}

// Equal texts share one entry that keeps its first position; only the count grows.
void addWargear(Wargear& map, const std::string& text, std::int64_t count) {
    for (auto& [t, c] : map)
        if (t == text) {
            c += count;
            return;
        }
    map.emplace_back(text, count);
}

// Entries of "Bolter" 5 and "Knife" 1 become "5x Bolter, Knife"; a count of 1 is left unwritten.
std::string joinWargear(const Wargear& entries) {
    std::string out;
    for (const auto& [text, count] : entries) {
        if (!out.empty()) out += ", ";
        if (count > 1) out += fmt::format("{}x ", count);
        out += text;
    }
    return out;
}

std::string joinNames(const std::vector<std::string>& names, std::string_view separator) {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += separator;
        out += n;
    }
    return out;
}

// Compares names byte by byte, so capitals come before small letters. The stable sort leaves units
// of the same name in roster order.
void sortByName(Group& group) {
    std::stable_sort(group.begin(), group.end(), [](const Selection* a, const Selection* b) { return a->name < b->name; });
}

bool isUnitOrModel(const Selection& s) { return s.type == "unit" || s.type == "model"; }

// Writes one bullet line per child and calls itself for the children below, two spaces deeper each
// time. The character flag is that of the unit at the top and is passed down unchanged, so
// enhancements at any depth are judged against that unit. Only "wtc" reorders the children;
// "detailed" keeps the roster's order.
void writeDetailedSelections(std::string& out, const SelectionList& children, int depth, bool character, bool wtc) {
    std::vector<const Selection*> ordered;
    for (const auto& c : children) ordered.push_back(c.get());
    if (wtc) {
        std::stable_sort(ordered.begin(), ordered.end(), [&](const Selection* a, const Selection* b) {
            const bool ea = RosterUtils::isEnhancementSelection(*a, character);
            const bool eb = RosterUtils::isEnhancementSelection(*b, character);
            // Puts enhancements after all other entries at the same level; names decide only
            // within each of the two parts.
            if (ea != eb) return !ea;
            return a->name < b->name;
        });
    }
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    for (const Selection* child : ordered) {
        // An unnamed entry is dropped together with everything below it.
        if (child->name.empty()) continue;
        out += indent;
        out += "• ";
        if (child->number >= 2) out += fmt::format("{}x ", child->number);
        // wtcEnhancements searches the finished body for "Enhancement: ", so the long label has to
        // stay the same in both places.
        if (RosterUtils::isEnhancementSelection(*child, character)) out += wtc ? "Enhancement: " : "E: ";
        out += child->name;
        out += '\n';
        if (!child->children().empty()) writeDetailedSelections(out, child->children(), depth + 1, character, wtc);
    }
}

// Heads each group with the names joined by " + " and the summed points, then lists each member
// with its own points and selections. Members of 80 and 100 points give a headline such as
// "Captain + Squad (180 pts)". Without groups not even the title is written.
void writeAttachedUnitsDetailed(std::string& out, const Groups& groups, std::string_view title, bool wtc,
                                const CostNames& costNames) {
    if (groups.empty()) return;
    out += "\n";
    out += title;
    out += ":\n";
    for (const auto& group : groups) {
        std::vector<std::string> names;
        for (const Selection* s : group) names.push_back(s->name);
        out += fmt::format("{} ({} pts)\n", joinNames(names, " + "), RosterTextExporter::attachedUnitsTotalPoints(group, costNames));
        for (const Selection* member : group) {
            // This line stands between the headline and the member's bullets. When wtcEnhancements
            // walks up from an enhancement it meets this line first and names the member, not the
            // whole group, as the owner.
            out += fmt::format("  {} ({} pts)\n", member->name, CostService::calculateSelectionPoints(*member, costNames));
            writeDetailedSelections(out, member->children(), 2, RosterUtils::isCharacterUnit(*member), wtc);
        }
        out += "\n";
    }
}

// Puts each group on one line with the points of its members added up. A model count goes before a
// member's text only in "simple" and only from 2 upwards.
void writeAttachedUnitsSimple(std::string& out, const Groups& groups, std::string_view layout, const CostNames& names) {
    const bool simple = layout == "simple";
    for (const auto& group : groups) {
        std::vector<std::string> parts;
        std::int64_t sum = 0;
        for (const Selection* member : group) {
            const auto record = RosterTextExporter::formatSimpleSelectionLine(*member, layout, names);
            sum += record.points;
            parts.push_back(simple && record.modelCount > 1 ? fmt::format("{} {}", record.modelCount, record.text)
                                                            : record.text);
        }
        out += fmt::format("{} ({} pts)\n", joinNames(parts, " + "), sum);
    }
    // One blank line parts all groups from the categories that follow in "short"; "simple" runs on
    // without it.
    if (!groups.empty() && layout == "short") out += "\n";
}

// Writes the attached groups first, then the categories in display order. Units whose lines would
// read the same are merged into one line with a count and summed points. A category that is not
// among the display categories is not written.
void writeSimpleBody(std::string& out, const CategoryGroups& groups, const Groups& attached,
                     const std::vector<std::string>& displayCategories, std::string_view layout, const CostNames& names) {
    const bool simple = layout == "simple";
    writeAttachedUnitsSimple(out, attached, layout, names);
    for (const auto& category : displayCategories) {
        const Group* found = findGroup(groups, category);
        if (!found) continue;
        // Works on a copy of the pointers, because the groups are const here and sorting must not
        // touch them.
        Group group = *found;
        sortByName(group);
        struct Combined {
            std::string key, text;
            std::int64_t count = 0, points = 0, modelCount = 0;
        };
        std::vector<Combined> combined;
        for (const Selection* s : group) {
            if (!isUnitOrModel(*s)) continue;
            const auto record = RosterTextExporter::formatSimpleSelectionLine(*s, layout, names);
            std::string key = record.text;
            // Adds the model count to the key, so squads of 5 and of 10 with the same text stay on
            // separate lines. The control character keeps the number from running into the text.
            if (simple && record.modelCount > 1) key += fmt::format("\x1f{}", record.modelCount);
            auto it = std::find_if(combined.begin(), combined.end(), [&](const Combined& c) { return c.key == key; });
            if (it == combined.end()) {
                combined.push_back({key, record.text, 1, record.points, record.modelCount});
            } else {
                it->count += 1;
                it->points += record.points;
                // Changes nothing visible: in "simple" any count above 1 is part of the key and
                // therefore equal, and in the other form it stays 0.
                it->modelCount = record.modelCount;
            }
        }
        for (const auto& c : combined) {
            std::string prefix;
            if (simple) {
                // Two squads of 5 models at 100 points each become "2x5 Squad (200 pts)", two
                // single models "2x Name", and one squad of 5 "5 Squad". The points are those of
                // all merged units together.
                if (c.count > 1 && c.modelCount > 1) prefix = fmt::format("{}x{} ", c.count, c.modelCount);
                else if (c.count > 1) prefix = fmt::format("{}x ", c.count);
                else if (c.modelCount > 1) prefix = fmt::format("{} ", c.modelCount);
            } else if (c.count > 1) {
                prefix = fmt::format("{}x ", c.count);
            }
            out += fmt::format("{}{} ({} pts)\n", prefix, c.text, c.points);
        }
        // The test is on the group, so a category emptied by the removal of attached units leaves
        // no stray blank line.
        if (!simple && !group.empty() && category != "Configuration") out += "\n";
    }
}

// The cost text is worked out against costList, which may be the list open in the editor and not
// the one being exported. In "wtc", ownerOfLine can read the name back only from a line that ends
// in the form "(N pts)".
std::string unitLine(const Selection& s, const ArmyList& costList, const CostNames& names) {
    return fmt::format("{} ({})\n", s.name, CostService::getSelectionCostText(s, costList, names));
}

// Writes the attached groups, then a headed block for each display category. Unlike
// writeSimpleBody it does not merge equal units, since each is followed by its own selections.
void writeDetailedBody(std::string& out, const CategoryGroups& groups, const Groups& attached,
                       const std::vector<std::string>& displayCategories, const ArmyList& costList,
                       const CostNames& names) {
    writeAttachedUnitsDetailed(out, attached, "Attached Units", false, names);
    for (const auto& category : displayCategories) {
        const Group* found = findGroup(groups, category);
        // Skipping empty groups here avoids a heading with nothing under it when all units of a
        // category were attached ones.
        if (!found || found->empty() || category == "Configuration") continue;
        Group group = *found;
        sortByName(group);
        out += fmt::format("\n{}:\n", category);
        for (const Selection* s : group) {
            if (!isUnitOrModel(*s)) continue;
            out += unitLine(*s, costList, names);
            writeDetailedSelections(out, s->children(), 1, RosterUtils::isCharacterUnit(*s), false);
            out += "\n";
        }
    }
}

// "• [Enhancement: ]Name" -> "Name".
std::string enhancementName(std::string_view line) {
    // The bullet takes more than one byte in UTF-8, so its length is measured and not assumed. The
    // line has to begin with it, which wtcEnhancements checks before the call.
    std::string_view rest = line.substr(std::string_view("•").size());
    rest = TextUtils::trim(rest);
    constexpr std::string_view mark = "Enhancement:";
    // Taking substr from position 0 cannot throw on a text shorter than the mark; the comparison
    // just fails.
    if (rest.substr(0, mark.size()) == mark) rest = TextUtils::trim(rest.substr(mark.size()));
    return trimmed(rest);
}

// The unit name of a line "Name (N pts)", or nothing.
std::optional<std::string> ownerOfLine(std::string_view line) {
    // Parses from the right end, so a name may hold brackets itself: "Squad (Elite) (90 pts)"
    // gives "Squad (Elite)". From the end come "pts)", optional blanks, the digits and the opening
    // bracket; whatever precedes that bracket is the name.
    constexpr std::string_view tail = "pts)";
    if (line.size() < tail.size() || line.substr(line.size() - tail.size()) != tail) return std::nullopt;
    std::size_t end = line.size() - tail.size();
    while (end > 0 && TextUtils::isWhitespace(static_cast<unsigned char>(line[end - 1]))) --end;
    std::size_t digits = end;
    while (digits > 0 && line[digits - 1] >= '0' && line[digits - 1] <= '9') --digits;
    // Fails when there are no digits or when nothing stands before them. The test for 0 has to
    // come before the look at digits - 1, which would otherwise run off the front of the line.
    if (digits == end || digits == 0 || line[digits - 1] != '(') return std::nullopt;
    const std::string name = trimmed(line.substr(0, digits - 1));
    if (name.empty()) return std::nullopt;
    return name;
}

// Collects the enhancements by reading the written body back, line by line. For each enhancement
// bullet it walks upwards to the nearest line with a name and points and takes that as the owner,
// so the result depends on the exact line shapes that wtcBody produces.
std::string wtcEnhancements(const std::string& body) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The bound includes the size itself, so text that ends in a line break yields one last empty
    // line; the break on npos then ends the loop.
    while (start <= body.size()) {
        const std::size_t end = body.find('\n', start);
        lines.push_back(body.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::vector<std::pair<std::string, int>> entries;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = trimmed(lines[i]);
        if (!line.starts_with("•") || line.find("Enhancement: ") == std::string::npos) continue;
        const std::string name = enhancementName(line);
        std::string owner = "Unknown";
        // Tests before it decrements, so j runs from i - 1 down to 0 and the unsigned index is
        // never used after wrapping.
        for (std::size_t j = i; j-- > 0;) {
            const std::string up = trimmed(lines[j]);
            // Other bullets are passed over, so an enhancement nested under a model still belongs
            // to the unit line above it.
            if (up.empty() || up.starts_with("•")) continue;
            bool heading = false;
            for (auto section : kWtcSections)
                if (up.starts_with(std::string(section) + ":")) heading = true;
            if (heading) continue;
            if (auto o = ownerOfLine(up)) {
                owner = *o;
                break;
            }
        }
        // The owner is part of the compared text. The same enhancement on two units of one name is
        // counted as "2x Relic (on Captain)", while on units of different names it makes two
        // entries.
        const std::string entry = name + " (on " + owner + ")";
        auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == entry; });
        if (it == entries.end()) entries.emplace_back(entry, 1);
        else ++it->second;
    }
    if (entries.empty()) return "None";
    std::string out;
    for (const auto& [entry, count] : entries) {
        if (!out.empty()) out += ", ";
        if (count > 1) out += fmt::format("{}x ", count);
        out += entry;
    }
    return out;
}

// Sorts units by fixed category names into the four sections and does not use the display
// categories. The bodies of attached units come first, followed by the sections that are not
// empty.
std::string wtcBody(const ArmyList& list, const Groups& attached, const std::set<std::string>& attachedIds,
                    const ArmyList& costList, const CostNames& names) {
    std::array<Group, 4> sections;
    for (const auto& force : list.forces()) {
        for (const auto& s : force->selections) {
            // Attached units are left out here by id, because in this layout generateTextExport
            // does not remove them from anything beforehand. An empty id set lets every unit
            // through.
            if (!isUnitOrModel(*s) || attachedIds.count(s->id)) continue;
            // Starts at "OTHER DATASHEETS", and the first test that matches wins: a unit that is
            // both "Character" and "Battleline" is listed under "CHARACTERS".
            std::size_t section = 3;
            if (hasCategoryNamed(*s, "Epic Hero") || hasCategoryNamed(*s, "Character")) section = 0;
            else if (hasCategoryNamed(*s, "Battleline")) section = 1;
            else if (hasCategoryNamed(*s, "Dedicated Transport")) section = 2;
            sections[section].push_back(s.get());
        }
    }
    std::string out;
    writeAttachedUnitsDetailed(out, attached, "ATTACHED UNITS", true, names);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].empty()) continue;
        sortByName(sections[i]);
        out += fmt::format("\n{}:\n", kWtcSections[i]);
        for (const Selection* s : sections[i]) {
            out += unitLine(*s, costList, names);
            writeDetailedSelections(out, s->children(), 1, RosterUtils::isCharacterUnit(*s), true);
            out += "\n";
        }
    }
    return out;
}

// Gathers the distinct names behind "Faction: " in the categories of the units. The main faction
// only affects the order: it comes first if a unit carries it, but is not added when none does.
std::string wtcFactionsUsed(const ArmyList& list, const std::string& mainFaction) {
    std::vector<std::string> factions;
    constexpr std::string_view prefix = "Faction: ";
    for (const auto& force : list.forces())
        for (const auto& s : force->selections) {
            if (!isUnitOrModel(*s)) continue;
            for (const auto& c : s->categories.value_or(std::vector<Category>{})) {
                if (!c.name.starts_with(prefix)) continue;
                const std::string name = trimmed(std::string_view(c.name).substr(prefix.size()));
                if (!name.empty() && std::find(factions.begin(), factions.end(), name) == factions.end())
                    factions.push_back(name);
            }
        }
    std::stable_sort(factions.begin(), factions.end(), [&](const std::string& a, const std::string& b) {
        // Names are unique by now, so at most one equals the main faction and the order stays
        // consistent; the rest are sorted by name.
        if ((a == mainFaction) != (b == mainFaction)) return a == mainFaction;
        return a < b;
    });
    return joinNames(factions, ", ");
}

// The chosen battle size ("Strike Force (2000 Point limit)"), so that an import of the text
// builds the list at the same size; empty when the list has none.
std::string chosenBattleSize(const ArmyList& list) {
    // Takes the first named child of a selection whose name contains "Battle Size". If such a
    // selection has no named child, the search goes on through the rest of the list.
    for (const auto& force : list.forces())
        for (const auto& s : force->selections)
            if (s->name.find("Battle Size") != std::string::npos)
                for (const auto& child : s->children())
                    if (!child->name.empty()) return child->name;
    return {};
}

}  // namespace

// Any of the providers may be empty; generateTextExport tests each one it calls itself and falls
// back to a default.
RosterTextExporter::RosterTextExporter(Providers providers) : providers_(std::move(providers)) {}

std::string RosterTextExporter::factionOf(std::string_view catalogueName) {
    // "Chaos - World Eaters" gives "World Eaters"; a name without a dash is returned whole,
    // trimmed.
    const std::size_t dash = catalogueName.rfind('-');
    return trimmed(dash == std::string_view::npos ? catalogueName : catalogueName.substr(dash + 1));
}

std::string RosterTextExporter::battleSize(const ArmyList& list) { return chosenBattleSize(list); }

bool RosterTextExporter::exportsAttachedUnitsBuiltIn(const ArmyList& list) {
    const Edition edition = EditionUtils::editionFor(list.gameSystemId);
    return !edition.isNone && edition.systemId == "wh40k-11e";
}

// Decides which selections may take part in attachment groups. Being undeployed counts only in a
// crusade force; in other lists such units stay in.
bool RosterTextExporter::includeSelectionForExport(const Selection& selection, bool includeUndeployed, bool crusade) {
    if (selection.name == "Show/Hide Options") return false;
    if (crusade && !includeUndeployed && !selection.isDeployed()) return false;
    return true;
}

std::int64_t RosterTextExporter::attachedUnitsTotalPoints(const std::vector<const Selection*>& group,
                                                          const CostNames& names) {
    std::int64_t sum = 0;
    for (const Selection* s : group) sum += CostService::calculateSelectionPoints(*s, names);
    return sum;
}

// Can be called without an exporter, so it has no rules state to ask and takes the cost names from
// the list itself. The points may therefore be named from another source than those in the body.
std::string RosterTextExporter::buildRosterHeaderTitle(const ArmyList& list, bool includeUndeployed) {
    std::string title = homebrewListDisplayName(list.name, list.catalogue);
    title += " - ";
    title += factionOf(list.catalogue);
    title += " - ";
    if (exportsAttachedUnitsBuiltIn(list) && list.disposition && !list.disposition->empty()) {
        title += *list.disposition;
        title += " - ";
    }
    title += joinNames(selectedDetachmentNames(list), ", ");
    const CostNames names = CostNames::ofList(list);
    // A crusade force counts only its deployed units unless undeployed ones are asked for, in line
    // with the units the export then groups by category.
    const std::int64_t points = CostService::isCrusadeForce(list) && !includeUndeployed
                                    ? CostService::calculateDeployedPoints(list, names)
                                    : CostService::calculateTotalPoints(list, names);
    title += fmt::format(" ({} Points)", points);
    return title;
}

// Walks the tree and lists direct children when isTopLevel is set, but deeper ones only if they
// have points of their own. "short" sets it and shows all direct wargear, while "simple" leaves it
// off and shows only what costs points. Equal texts from different branches are added together.
std::vector<std::pair<std::string, std::int64_t>> RosterTextExporter::collectWargear(const Selection& selection,
                                                                                      std::string_view layout,
                                                                                      bool isTopLevel) {
    Wargear map;
    const bool parentPriced = isPriced(selection);
    const bool parentCharacter = RosterUtils::isCharacterUnit(selection);
    for (const auto& child : selection.children()) {
        if (child->name.empty()) continue;
        const bool priced = isPriced(*child);
        // A model inside a unit without its own price is part of the unit's makeup, not wargear.
        // Only its name is held back; the entries below it are still searched.
        const bool hiddenModel = child->type == "model" && selection.type == "unit" && !parentPriced;
        if ((isTopLevel || priced) && !hiddenModel) {
            std::string text = child->name;
            // Whether an entry is marked rests on its having a price and a character as direct
            // parent, not on the enhancement test used by the detailed layouts.
            if (layout == "short" && priced && parentCharacter) text = "E: " + text;
            addWargear(map, text, child->number);
        }
        // Runs even if the child itself was not listed, so priced wargear of a hidden model is
        // found. Counts are taken over as they are, not multiplied by the child's number.
        for (const auto& [text, count] : collectWargear(*child, layout, false)) addWargear(map, text, count);
    }
    return map;
}

RosterTextExporter::LineRecord RosterTextExporter::formatSimpleSelectionLine(const Selection& selection,
                                                                            std::string_view layout,
                                                                            const CostNames& names) {
    LineRecord record;
    record.points = CostService::calculateSelectionPoints(selection, names);
    if (layout == "simple") {
        const std::string wargear = joinWargear(collectWargear(selection, "simple"));
        record.text = selection.name;
        if (!wargear.empty()) record.text += " with " + wargear;
        if (hasWarlord(selection)) record.text += " - Warlord";
        // The count is set only for units that are not characters. It stays 0 for single models,
        // characters and the "short" form, and the writers then put no model number before the
        // text.
        if (selection.type == "unit" && !hasCategoryNamed(selection, "Epic Hero") &&
            !hasCategoryNamed(selection, "Character"))
            record.modelCount = descendantModels(selection);
    } else {
        Wargear wargear = collectWargear(selection, "short", true);
        // Puts the smallest counts first, so special items precede the common ones: "Bolter" 5 and
        // "Sword" 1 become "Sword, 5x Bolter". Items with equal counts keep the order they were
        // met in.
        std::stable_sort(wargear.begin(), wargear.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        // A unit without wargear keeps its colon but not the blank the wargear would follow.
        const std::string joined = joinWargear(wargear);
        record.text = joined.empty() ? selection.name + ":" : selection.name + ": " + joined;
    }
    return record;
}

std::string RosterTextExporter::generateTextExport(const ArmyList& original, std::string_view layout,
                                                   const TextExportOptions& options) const {
    Log::debug(fmt::format("[ExportService] Starting text export generation with behavior: {}, includeUndeployed: {}",
                           layout, options.includeUndeployed));
    // The groups below hold pointers into this copy, and costList may refer to it as well, so it
    // has to live unchanged until the text is finished.
    const ArmyList list = providers_.exportPreparer ? providers_.exportPreparer(original) : original;
    const std::vector<std::string> displayCategories =
        providers_.categoriesProvider ? providers_.categoriesProvider(list) : std::vector<std::string>{};

    // Lists of other games leave here, so neither the layout nor the options affect their text.
    if (GameProfiles::forSystemId(list.gameSystemId).gameKey != "wh40k")
        return GenericRosterText::build(list, providers_.rulesStateOf ? providers_.rulesStateOf(original) : nullptr,
                                        displayCategories, providers_.optionGroupNames);

    const ArmyList* current = providers_.currentListProvider ? providers_.currentListProvider() : nullptr;
    // The open copy of the same list prices its units; another open list says nothing of this one.
    const ArmyList& costList = current && current->id == list.id ? *current : list;
    // The rules state is looked up with the caller's list, not with the prepared copy.
    RulesHost* state = providers_.rulesStateOf ? providers_.rulesStateOf(original) : nullptr;
    const CostNames names = CostNames::of(costList, state ? state->gameSystem() : nullptr);
    const bool crusade = CostService::isCrusadeForce(list);
    const bool wtc = layout == "wtc";
    std::string out;
    const std::string battleSize = chosenBattleSize(list);
    // The "wtc" header differs and needs the finished body, so it is written further down.
    if (!wtc) {
        out += buildRosterHeaderTitle(list, options.includeUndeployed);
        out += "\n";
        if (layout == "detailed" && !battleSize.empty()) out += "Battle Size: " + battleSize + "\n";
        out += "\n";
    }

    // Groups every top-level selection, including those that are neither unit nor model; the body
    // writers filter them out. Selections without a primary category appear only if
    // "Uncategorized" is one of the display categories.
    CategoryGroups groups;
    for (const auto& force : list.forces())
        for (const auto& s : force->selections) {
            if (crusade && !options.includeUndeployed && !s->isDeployed()) continue;
            const std::string* primary = primaryCategoryName(*s);
            groupFor(groups, primary ? *primary : std::string("Uncategorized")).push_back(s.get());
        }

    Groups attached;
    std::set<std::string> attachedIds;
    if (!options.ignoreAttachments && exportsAttachedUnitsBuiltIn(list)) {
        attached = AttachmentUtils::computeAttachmentGroups(list, [&](const Selection& s) {
            return includeSelectionForExport(s, options.includeUndeployed, crusade);
        });
        for (const auto& g : attached)
            for (const Selection* s : g) attachedIds.insert(s->id);
        // Removing attached units keeps them from being written a second time under their
        // category. The groups themselves stay, possibly empty. "wtc" does without this step, as
        // wtcBody reads the list directly and skips the ids.
        if (!attached.empty() && !wtc) {
            for (auto& [name, group] : groups)
                std::erase_if(group, [&](const Selection* s) { return attachedIds.count(s->id) > 0; });
        }
        if (!attached.empty())
            Log::debug(fmt::format("[ExportService] 11th edition: {} attached unit group(s), {} components removed "
                                   "from normal categories",
                                   attached.size(), attachedIds.size()));
    }

    if (layout == "detailed") {
        writeDetailedBody(out, groups, attached, displayCategories, costList, names);
    } else if (wtc) {
        const std::string mainFaction = list.catalogue.empty() ? std::string("Unknown") : factionOf(list.catalogue);
        // Has to come before the header lines, since wtcEnhancements below takes its summary from
        // this text.
        const std::string body = wtcBody(list, attached, attachedIds, costList, names);
        out += kPlusLine;
        out += '\n';
        const std::string player = providers_.playerNameProvider ? trimmed(providers_.playerNameProvider()) : "";
        const std::string team = providers_.teamNameProvider ? trimmed(providers_.teamNameProvider()) : "";
        if (!player.empty()) out += "Player Name: " + player + "\n";
        if (!team.empty()) out += "Team Name: " + team + "\n";
        out += "List Name: " + homebrewListDisplayName(list.name, list.catalogue) + "\n";
        out += "Factions Used: " + wtcFactionsUsed(list, mainFaction) + "\n";
        out += fmt::format("Army Points: {}\n", CostService::calculateTotalPoints(list, names));
        if (!battleSize.empty()) out += "Battle Size: " + battleSize + "\n";
        out += "Army Enhancements (list on which model): " + wtcEnhancements(body) + "\n";
        // The same two conditions as in buildRosterHeaderTitle, so a disposition left in a list of
        // another edition is not shown.
        if (exportsAttachedUnitsBuiltIn(list) && list.disposition && !list.disposition->empty())
            out += "Disposition: " + *list.disposition + "\n";
        out += "Detachment(s): " + joinNames(selectedDetachmentNames(list), ", ") + "\n";
        if (!options.skipWebLink && options.listLink && !options.listLink->empty())
            out += "Interactive List Link: " + *options.listLink + "\n";
        out += kPlusLine;
        out += '\n';
        out += body;
    } else {
        // Every layout name other than "detailed" and "wtc" ends up here, and any that is not
        // "simple" gets its lines in the "short" form.
        writeSimpleBody(out, groups, attached, displayCategories, layout, names);
    }

    // Notes and counters follow the body in all layouts that get this far, each under a heading
    // written only if there is something to list.
    if (list.notes && !list.notes->empty()) {
        out += "\nNotes:\n";
        for (const auto& [title, text] : *list.notes) out += "\n" + title + ":\n" + text + "\n";
    }
    if (list.counters && !list.counters->empty()) {
        out += "\nCounters:\n";
        for (const auto& [name, value] : *list.counters) out += fmt::format("{}: {}\n", name, value);
    }
    // The guard saves building the preview string when debug logging is off.
    if (Log::debugEnabled()) {
        Log::debug(fmt::format("[ExportService] Text export generation complete. Result length: {} characters", out.size()));
        Log::debug("[ExportService] Export result preview: " + (out.size() <= 500 ? out : out.substr(0, 500) + "..."));
    }
    return out;
}

}  // namespace tallyhorn
