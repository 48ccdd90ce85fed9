/*
 * Lays out an army list as data for printing: unit blocks with stat tables, weapon tables, texts
 * and keywords, plus list-wide summary tables. The steps depend on each other: buildBlocks()
 * sorts, groups and merges the selections and fills each block's summary; commonNames() reads
 * those summaries; buildUnitBlockContent() then uses both to fill title, tables and entries.
 * Blocks keep plain pointers to the list's selections, so the list must stay alive and unchanged
 * while they are in use.
 */
#include "core/export/pdf_layout.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "core/edit/list_edit.h"
#include "core/export/roster_text_exporter.h"
#include "core/roster/army_list.h"
#include "core/roster/roster_utils.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/structure/attachment_utils.h"
#include "core/structure/keyword_display.h"
#include "core/util/ascii_case.h"
#include "core/util/text_utils.h"

namespace tallyhorn {
namespace {

std::string primaryName(const Selection& s) {
    if (s.categories)
        for (const auto& c : *s.categories)
            if (c.primary) return c.name;
    return "Uncategorized";
}

std::string characteristic(const Profile& p, std::string_view name) {
    for (const auto& c : p.characteristics)
        if (c.name == name) return c.value;
    return {};
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The Warlord is marked by its category on the unit or on one of its upgrades.
bool holdsWarlordMark(const Selection& s) {
    if (s.categories)
        for (const auto& c : *s.categories)
            if (c.name == "Warlord") return true;
    for (const auto& child : s.children())
        if (holdsWarlordMark(*child)) return true;
    return false;
}

// "Attached to Boyz" for a unit printed apart from the unit it joins; "Attached to Boyz: Painboy,
// Zagstruk" for a block holding the unit and the units that joined it.
std::string attachedLine(const ArmyList& list, const std::vector<const Selection*>& selections) {
    std::vector<std::string> hosts, joined;
    for (const Selection* s : selections) {
        if (!s->attached || s->attached->empty()) continue;
        // A unit whose target cannot be found, or that points at itself, is left out of the line.
        // Hosts are listed by name once, so two units joined to one host give one name.
        const Selection* host = list_edit_lookup::topLevelUnit(list, *s->attached);
        if (!host || host == s) continue;
        const bool inBlock = std::find(selections.begin(), selections.end(), host) != selections.end();
        if (std::find(hosts.begin(), hosts.end(), host->name) == hosts.end()) hosts.push_back(host->name);
        if (inBlock) joined.push_back(s->name);
    }
    if (hosts.empty()) return {};
    std::string line = "Attached to " + join(hosts, ", ");
    if (!joined.empty()) line += ": " + join(joined, ", ");
    return line;
}

// Accepts the value a rule name can end in: a digit, D or X first, then only digits, those
// letters, +, - or a double quote. "5+", "D6+2" and "X" pass; "Devout" fails at its second letter
// and "+1" at its first character.
bool isValueSuffix(std::string_view rest) {
    if (rest.empty()) return false;
    const auto letter = [](char c) { return c == 'D' || c == 'd' || c == 'X' || c == 'x'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(rest[0]) && !letter(rest[0])) return false;
    return std::all_of(rest.begin() + 1, rest.end(),
                       [&](char c) { return digit(c) || letter(c) || c == '+' || c == '"' || c == '-'; });
}

}  // namespace

std::vector<const Selection*> PdfLayout::collectSortedSelections(const ArmyList& list,
                                                                 const std::vector<std::string>& displayCategories) {
    const bool crusade = CostService::isCrusadeForce(list);
    std::vector<const Selection*> out;
    for (const auto& force : list.forces())
        for (const auto& s : force->selections) {
            if (s->name == "Show/Hide Options") continue;
            if (crusade && !s->isDeployed()) continue;
            out.push_back(s.get());
        }
    // -1 sorts ahead of 0, so units in a category missing from the display order come first, not
    // last.
    const auto position = [&](const Selection* s) {
        const std::string name = primaryName(*s);
        const auto it = std::find(displayCategories.begin(), displayCategories.end(), name);
        return it == displayCategories.end() ? -1 : static_cast<int>(it - displayCategories.begin());
    };
    std::stable_sort(out.begin(), out.end(), [&](const Selection* a, const Selection* b) {
        const int pa = position(a), pb = position(b);
        if (pa != pb) return pa < pb;
        return a->name < b->name;
    });
    return out;
}

std::vector<PdfUnitBlock> PdfLayout::buildBlocks(const ArmyList& list, const std::vector<std::string>& displayCategories) {
    std::vector<const Selection*> selections = collectSortedSelections(list, displayCategories);
    std::erase_if(selections, [](const Selection* s) {
        if (!s->categories) return false;
        for (const auto& c : *s->categories)
            if (c.primary) return c.name == "Configuration";
        return false;
    });
    const bool crusade = CostService::isCrusadeForce(list);
    // Left empty when attached units are not exported together, and then each selection falls
    // through to a block of its own.
    std::vector<std::vector<const Selection*>> groups;
    if (RosterTextExporter::exportsAttachedUnitsBuiltIn(list))
        groups = AttachmentUtils::computeAttachmentGroups(
            list, [&](const Selection& s) { return RosterTextExporter::includeSelectionForExport(s, false, crusade); });

    std::vector<PdfUnitBlock> blocks;
    std::vector<bool> groupUsed(groups.size(), false);
    for (const Selection* s : selections) {
        // groups.size() stands for no group and also keeps the search going until a match is
        // found.
        std::size_t g = groups.size();
        for (std::size_t i = 0; i < groups.size() && g == groups.size(); ++i)
            if (std::find(groups[i].begin(), groups[i].end(), s) != groups[i].end()) g = i;
        PdfUnitBlock block;
        if (g < groups.size()) {
            // A group prints where its first member stands in the sorted order; its other members
            // are skipped here.
            if (groupUsed[g]) continue;
            groupUsed[g] = true;
            block.selections.push_back(groups[g].back());  // the host first
            // The rest follow in group order: {Painboy, Zagstruk, Boyz} becomes Boyz, Painboy,
            // Zagstruk.
            for (std::size_t i = 0; i + 1 < groups[g].size(); ++i) block.selections.push_back(groups[g][i]);
        } else {
            block.selections.push_back(s);
        }
        block.attachedTo = attachedLine(list, block.selections);
        blocks.push_back(std::move(block));
    }

    // Identical blocks print once with their number.
    std::vector<PdfUnitBlock> merged;
    std::map<std::string, std::size_t> bySignature;
    for (auto& block : blocks) {
        std::vector<std::string> signatures;
        for (const Selection* s : block.selections) signatures.push_back(army_summary::selectionContentSignature(*s));
        // Sorting makes blocks with the same members in a different order count as identical.
        std::sort(signatures.begin(), signatures.end());
        // Copies attached to different units print apart, each with its own line.
        const std::string signature = join(signatures, "||") + "|>" + block.attachedTo;
        // merged.size() is the index the block gets if its signature is new. For a known one
        // emplace() keeps the old index, so the first copy stays and its count goes up. Indexes
        // are stored because growing merged could invalidate pointers.
        auto [it, fresh] = bySignature.emplace(signature, merged.size());
        if (fresh) merged.push_back(std::move(block));
        else merged[it->second].count += 1;
    }
    // Done after merging, so the summary is built once per printed block instead of once per copy.
    for (auto& block : merged) block.summary = army_summary::buildUnitSummaryData(block.selections);
    return merged;
}

std::unordered_set<std::string> PdfLayout::commonNames(const std::vector<PdfUnitBlock>& blocks) {
    std::map<std::string, int> counts;
    for (const auto& block : blocks) {
        // The set makes a name count once per block, however many of its units or rules carry it.
        // Merged copies are one block and so count once as well.
        std::unordered_set<std::string> names;
        for (const auto& p : block.summary.otherProfiles) names.insert(p.name);
        for (const Selection* s : block.selections)
            for (const auto& r : s->rules) names.insert(r.name);
        names.erase("");
        for (const auto& n : names) ++counts[n];
    }
    std::unordered_set<std::string> out;
    // In 9 blocks a name still counts as rare; from 10 on its descriptions are dropped by
    // buildUnitBlockContent().
    for (const auto& [name, count] : counts)
        if (count >= 10) out.insert(name);
    return out;
}

bool PdfLayout::isCoreRule(std::string_view name, std::string_view id, const CoreRules& coreRules) {
    if (!id.empty() && coreRules.ids.count(std::string(id))) return true;
    if (coreRules.names.count(std::string(name))) return true;
    // Tries each blank as the border between rule name and value. With only "Feel No Pain" among
    // the core names, "Feel No Pain 5+" fails at the first two blanks and matches at the third,
    // where "5+" is left. "Stealth Field" does not match through "Stealth", since "Field" is no
    // value.
    for (std::size_t blank = name.find(' '); blank != std::string_view::npos; blank = name.find(' ', blank + 1)) {
        if (!coreRules.names.count(std::string(name.substr(0, blank)))) continue;
        if (isValueSuffix(TextUtils::trim(name.substr(blank + 1)))) return true;
    }
    return false;
}

// Expects a block from buildBlocks(), with its summary and count set. Table rows and entries are
// appended, so a second call on the same block would print them twice. An empty block or a null
// unit throws before the block is changed.
void PdfLayout::buildUnitBlockContent(PdfUnitBlock& block, const ArmyList& costList,
                                      const std::unordered_set<std::string>& commonNames, const CoreRules& coreRules) {
    if (block.selections.empty()) throw std::runtime_error("a unit block without units");
    std::int64_t models = 0;
    std::vector<std::string> names;
    for (const Selection* s : block.selections) {
        if (!s) throw std::runtime_error("a unit block with a missing unit");
        models += RosterUtils::getTotalModelCount(*s);
        names.push_back(holdsWarlordMark(*s) ? s->name + " (Warlord)" : s->name);
    }
    // The list is priced as its own cost lines name it: the layout has no game system at hand.
    const CostNames costNames = CostNames::ofList(costList);
    const std::int64_t total = RosterTextExporter::attachedUnitsTotalPoints(block.selections, costNames);
    std::string points;
    // total is the price of one copy: 100 with a count of 3 gives "100 pts (300 pts total)". A
    // lone unit uses the cost service's own text, and an empty text is left out of the info line.
    if (block.count >= 2) points = fmt::format("{} pts ({} pts total)", total, total * block.count);
    else if (block.selections.size() == 1) points = CostService::getSelectionCostText(*block.selections.front(), costList, costNames);
    else points = fmt::format("{} pts", total);
    block.title = join(names, " + ");
    if (block.count >= 2) block.title += fmt::format(" x{}", block.count);
    std::vector<std::string> info;
    if (models > 1) info.push_back(fmt::format("{} models", models));
    if (!points.empty()) info.push_back(points);
    block.info = join(info, "  ");

    const auto& summary = block.summary;
    if (!summary.statRows.empty()) {
        PdfTable& t = block.statTable;
        t.header = {"M", "T", "Sv", "InSv", "W", "Ld", "OC"};
        t.widths = {1.0, 1.0, 1.0, 1.2, 1.0, 1.0, 1.0};
        // Header and widths grow together, and each row adds its name under the same condition, so
        // the columns stay lined up.
        if (summary.multiRow) {
            t.header.insert(t.header.begin(), "Profile");
            t.widths.insert(t.widths.begin(), 3.0);
        }
        for (const auto& row : summary.statRows) {
            std::vector<std::string> cells;
            if (summary.multiRow) cells.push_back(row.name);
            cells.insert(cells.end(), row.values.begin(), row.values.end());
            t.rows.push_back(std::move(cells));
        }
    }
    if (!summary.weaponRows.empty()) {
        PdfTable& t = block.weaponTable;
        t.header = {"Weapon", "Range", "A", "BS/WS", "S", "AP", "D", "Keywords"};
        t.widths = {3.2, 1.1, 0.7, 1.1, 0.7, 0.8, 0.8, 3.2};
        t.smallColumns = {false, false, false, false, false, false, false, true};
        for (const auto& row : summary.weaponRows) {
            std::vector<std::string> cells{row.name};
            cells.insert(cells.end(), row.values.begin(), row.values.end());
            cells.push_back(row.keywords);
            t.rows.push_back(std::move(cells));
        }
    }

    // Leaves out the description only: the heading is still printed for core and common rules, so
    // the reader sees that the unit has them.
    const auto leftOut = [&](const std::string& name, std::string_view id) {
        return isCoreRule(name, id, coreRules) || commonNames.count(name) > 0;
    };
    for (const auto& profile : summary.otherProfiles) {
        std::vector<std::string> attributes;
        for (const auto& c : profile.characteristics) {
            // These two have places of their own in the entry, the sub-line and the description,
            // and would otherwise show up again in the heading.
            if (c.name == "Keywords" || c.name == "Description" || c.value.empty()) continue;
            attributes.push_back(c.name + " " + army_summary::cleanSummaryValue(c.value));
        }
        PdfTextEntry entry;
        entry.heading = profile.name + (attributes.empty() ? std::string() : ": " + join(attributes, ", "));
        entry.subLine = characteristic(profile, "Keywords");
        // An asterisk in the name keeps the text: "Invulnerable Save" prints as a heading alone,
        // "Invulnerable Save*" with its description unless the name is left out as core or common.
        const bool plainInvuln = profile.name.find("Invulnerable Save") != std::string::npos &&
                                 profile.name.find('*') == std::string::npos;
        if (!plainInvuln && !leftOut(profile.name, profile.id))
            entry.description = army_summary::cleanSummaryDescription(characteristic(profile, "Description"));
        block.entries.push_back(std::move(entry));
    }
    // Shared by the block's units, so a rule two of them carry prints once, under the first unit
    // that has it.
    std::unordered_set<std::string> taken;
    for (std::size_t i = 0; i < block.selections.size(); ++i) {
        const Selection& s = *block.selections[i];
        for (const auto& rule : s.rules) {
            if (rule.name.empty() || taken.count(rule.name) || RosterUtils::isAttachmentMarkerName(rule.name)) continue;
            taken.insert(rule.name);
            PdfTextEntry entry;
            entry.heading = rule.name;
            // The first unit's rules need no label. Another's get its name, as in "Fix (Painboy)",
            // unless the rule name already contains it in either letter case.
            if (i > 0 && lower(rule.name).find(lower(s.name)) == std::string::npos)
                entry.heading += " (" + s.name + ")";
            if (!leftOut(rule.name, rule.id)) entry.description = army_summary::cleanSummaryDescription(rule.description);
            block.entries.push_back(std::move(entry));
        }
    }

    const GroupedKeywords grouped = KeywordDisplay::group(block.selections);
    std::vector<std::string> lines;
    // Ungrouped keywords share the first line, and each labelled group gets a line of its own.
    if (!grouped.keywords.empty()) lines.push_back(join(grouped.keywords, ", "));
    for (const auto& g : grouped.groups) lines.push_back(g.label + ": " + join(g.keywords, ", "));
    block.keywords = join(lines, "\n");
}

std::vector<std::string> PdfLayout::headerLines(const ArmyList& list) {
    std::vector<std::string> out;
    if (const std::string size = RosterTextExporter::battleSize(list); !size.empty()) out.push_back("Battle Size: " + size);
    return out;
}

std::vector<PdfTable> PdfLayout::summaryTables(const ArmySummaryData& data) {
    std::vector<PdfTable> out;
    // A table without rows is not added. The given widths must already count the Keywords column,
    // which is added to the header here: ranged weapons pass 7 headers and 8 widths.
    const auto add = [&](std::string title, std::vector<std::string> header, std::vector<double> widths,
                         const std::vector<SummaryRowData>& rows, bool keywords) {
        if (rows.empty()) return;
        PdfTable t;
        t.title = std::move(title);
        t.header = std::move(header);
        t.widths = std::move(widths);
        if (keywords) {
            t.header.push_back("Keywords");
            t.smallColumns.assign(t.header.size(), false);
            t.smallColumns.back() = true;
        }
        for (const auto& row : rows) {
            std::vector<std::string> cells{row.name};
            cells.insert(cells.end(), row.values.begin(), row.values.end());
            if (keywords) cells.push_back(row.keywords);
            t.rows.push_back(std::move(cells));
        }
        out.push_back(std::move(t));
    };
    add("Units", {"Name", "M", "T", "Sv", "InSv", "W", "Ld", "OC"}, {3.0, 1.0, 1.0, 1.0, 1.2, 1.0, 1.0, 1.0}, data.unitRows, false);
    add("Ranged Weapons", {"Weapon", "Range", "A", "BS", "S", "AP", "D"}, {3.2, 1.1, 0.7, 0.7, 0.7, 0.8, 0.8, 3.2},
        data.rangedRows, true);
    add("Melee Weapons", {"Weapon", "A", "WS", "S", "AP", "D"}, {3.2, 0.7, 0.7, 0.7, 0.8, 0.8, 3.2}, data.meleeRows, true);
    return out;
}

}  // namespace tallyhorn
