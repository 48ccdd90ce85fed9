/*
 * Reads display facts out of a roster by walking its forces and the selection tree below a unit.
 * The two questions about profiles are answered by recursive helpers that fill a set or a map
 * keyed by profile name; the others look at direct children or forces alone. Entry ids are
 * compared by their last part, so druEntryLeaf is shared by the pick functions and the upgrade
 * search.
 */
#include "core/drumvale/roster/dru_roster_reading.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

namespace tallyhorn {
namespace {

// The casts to unsigned char are needed because std::isspace is undefined for negative char
// values, which bytes of UTF-8 text can be.
std::string trimmed(std::string_view text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(start, end - start));
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Collects the ids of groups with the given name at any nesting depth, searching inside a matching
// group too. The term must already be in lower case, since only the group's name is converted
// here.
void collectGroups(const SharedList<SelectionEntryGroup>& groups, const std::string& term, std::set<std::string>& out) {
    for (const SelectionEntryGroup& group : groups) {
        if (lower(trimmed(group.name)) == term) out.insert(group.id);
        collectGroups(group.selectionEntryGroups, term, out);
    }
}

void collectUpgradeProfiles(const Selection& parent, bool parentIsUpgrade, const std::set<std::string>& groups,
                            std::set<std::string>& names) {
    if (!parent.selections) return;
    for (const auto& child : *parent.selections) {
        // The flag passes down but not sideways: everything below an upgrade child counts as
        // upgrade, while its siblings are judged by their own group.
        const bool upgrade = parentIsUpgrade || groups.count(druEntryLeaf(child->entryGroupId)) > 0;
        if (upgrade && child->profiles)
            for (const Profile& p : *child->profiles) names.insert(p.name);
        collectUpgradeProfiles(*child, upgrade, groups, names);
    }
}

// A child's profiles are entered before those of its descendants, and emplace keeps an existing
// key. If the first child and a later one both carry "Parry", the map holds the first child's id.
void collectPicks(const Selection& parent, std::map<std::string, std::string>& out) {
    if (!parent.selections) return;
    for (const auto& child : *parent.selections) {
        const std::string key = druEntryLeaf(child->entryId);
        if (child->profiles)
            for (const Profile& p : *child->profiles) out.emplace(p.name, key);  // the first pick wins
        collectPicks(*child, out);
    }
}

}  // namespace

// The search runs from the end, so "a::b::c" gives "c", and "c" stays "c".
std::string druEntryLeaf(std::string_view entryId) {
    const std::size_t at = entryId.rfind("::");
    return std::string(at == std::string_view::npos ? entryId : entryId.substr(at + 2));
}

std::string druListFaction(const ArmyList& list) {
    for (const auto& force : list.forces())
        if (force && !force->catalogueName.empty()) return force->catalogueName;
    return list.catalogue;
}

std::vector<std::string> druChildNames(const Selection& selection) {
    std::vector<std::string> out;
    if (!selection.selections) return out;
    for (const auto& child : *selection.selections)
        if (std::string name = trimmed(child->name); !name.empty()) out.push_back(std::move(name));
    return out;
}

std::string druPicksLine(const Selection& unit) {
    std::string line;
    if (!unit.selections) return line;
    for (const auto& child : *unit.selections) {
        const std::string name = trimmed(child->name);
        if (name.empty()) continue;
        if (!line.empty()) line += " \u00B7 ";
        // In a unit of 5, a child numbered 5 shows as "Blade" and one numbered 2 as "2x Shield".
        if (child->number >= 2 && child->number != unit.number) line += std::to_string(child->number) + "x ";
        line += name;
    }
    return line;
}

// Children with blank names are kept here, so positions need not match those of druChildNames.
std::vector<std::string> druPickIds(const Selection& unit) {
    std::vector<std::string> out;
    if (unit.selections)
        for (const auto& child : *unit.selections) out.push_back(druEntryLeaf(child->entryId));
    return out;
}

// The unit is walked once, now, and the answers come from the names found then: later changes to
// the unit are not seen. Profiles are matched by name alone.
std::function<bool(const std::string&)> druFromUpgrade(const Selection& unit, const SelectionEntry* entry,
                                                       const GameProfile& profile) {
    std::set<std::string> groups;
    if (entry) collectGroups(entry->selectionEntryGroups, lower(std::string(profile.upgradeTerm)), groups);
    if (groups.empty()) return [](const std::string&) { return false; };
    // The returned function shares ownership of the set, so it and its copies stay valid after
    // this call ends and need neither the unit nor the entry.
    auto names = std::make_shared<std::set<std::string>>();
    collectUpgradeProfiles(unit, false, groups, *names);
    return [names](const std::string& name) { return names->count(name) > 0; };
}

std::map<std::string, std::string> druPickOfProfiles(const Selection& unit) {
    std::map<std::string, std::string> out;
    collectPicks(unit, out);
    return out;
}

}  // namespace tallyhorn
