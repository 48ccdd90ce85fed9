/*
 * Works out the category sections in two stages: forGame picks a base order, from the fixed list
 * or from roster and game data, and forList extends it with what the roster's units still need. An
 * id already in the order is not added again, so the first source to name a category fixes its
 * place. Inputs are left unchanged and results are returned as copies, apart from the shared fixed
 * list.
 */
#include "app/shell/display_categories.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace tallyhorn {
namespace {

CategoryEntry category(const char* id, const char* name) {
    CategoryEntry entry;
    entry.id = id;
    entry.name = name;
    return entry;
}

// Text of only blanks returns early, because substr would throw on a start of npos. For " ab "
// first is 1 and last is 2, giving a length of 2.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

const std::vector<CategoryEntry>& DisplayCategories::systemCategories() {
    // "Vehicle" has the data's short id form on purpose.
    static const std::vector<CategoryEntry> list = {
        category("4ac9-fd30-1e3d-b249", "Configuration"),  category("ac7e-be7b-eb02-4752", "Order of Battle"),
        category("4f3a-f0f7-6647-348d", "Epic Hero"),      category("9cfd-1c32-585f-7d5c", "Character"),
        category("e338-111e-d0c6-b687", "Battleline"),     category("cf47-a0d7-7207-29dc", "Infantry"),
        category("ba07-411c-2832-1f79", "Dedicated Transport"), category("14a0-40c9-2748-ae6e", "Mounted"),
        category("4c3e-9310-a516-3590", "Beast"),          category("b00b-5bae-444f-964e", "Swarm"),
        category("2471-e2e0-3f55-d6cb", "Drone"),          category("9693-cf84-fe69-37a9", "Monster"),
        category("dbd4-63-af05-998", "Vehicle"),           category("19d7-9c74-2140-5851", "Fortification"),
        category("887b-ab87-92a2-20f5", "Allied Units")};
    return list;
}

std::vector<CategoryEntry> DisplayCategories::fromData(const std::vector<ForceEntry>& forceEntries,
                                                       const std::vector<CategoryEntry>& categoryEntries,
                                                       const ForceList& forces,
                                                       const std::vector<SelectionEntry>& rootEntries) {
    // Points into categoryEntries, which must stay unchanged during the call. For a duplicate id
    // the later entry wins.
    std::map<std::string, const CategoryEntry*> index;
    for (const auto& entry : categoryEntries) index[entry.id] = &entry;
    std::vector<CategoryEntry> out;
    std::set<std::string> taken;
    auto add = [&](const std::string& id, const std::string& name) {
        // The insert both tests and records the id, so later sources cannot move or repeat a
        // category.
        if (id.empty() || !taken.insert(id).second) return;
        const auto it = index.find(id);
        if (it != index.end()) {
            out.push_back(*it->second);
        } else {
            // An id the game data does not define still gets a section, carrying just the id and
            // the name its source gave.
            CategoryEntry entry;
            entry.id = id;
            entry.name = name;
            out.push_back(entry);
        }
    };
    for (const auto& force : forces)
        for (const auto& c : force->categories) add(c.entryId, c.name);
    // The force entries' links are a fallback, read only when the roster's forces yielded no
    // category at all.
    if (out.empty())
        for (const auto& forceEntry : forceEntries)
            for (const auto& link : forceEntry.categoryLinks) add(link.targetId, link.name);
    // Runs whichever source came first, and adds only what is new: after A and B from the forces,
    // primary links to B and C give A, B, C.
    for (const auto& root : rootEntries)
        for (const auto& link : root.categoryLinks)
            if (link.primary) add(link.targetId, link.name);
    return out;
}

std::vector<CategoryEntry> DisplayCategories::fromShared(const std::vector<CategoryEntry>& sharedCategoryEntries) {
    const auto& system = systemCategories();
    std::set<std::string> ids;
    for (const auto& c : system) ids.insert(c.id);
    std::vector<CategoryEntry> allies;
    for (const auto& entry : sharedCategoryEntries) {
        if (entry.hidden) continue;
        // Searching backwards from position 0 can match only at the start, so this is a
        // case-sensitive prefix test. Trimming serves the test alone; the entry keeps its name as
        // it is.
        if (trimmed(entry.name).rfind("Allies:", 0) != 0) continue;
        // Comes after the other filters, so a hidden entry does not block a visible one with the
        // same id.
        if (!ids.insert(entry.id).second) continue;
        allies.push_back(entry);
    }
    if (allies.empty()) return system;
    std::vector<CategoryEntry> out = system;
    out.insert(out.end(), allies.begin(), allies.end());
    return out;
}

std::vector<CategoryEntry> DisplayCategories::forGame(const GameProfile& profile, const std::vector<ForceEntry>& forceEntries,
                                                      const ForceList& forces, const std::vector<SelectionEntry>& rootEntries,
                                                      const std::vector<CategoryEntry>& categoryEntries) {
    if (profile.usesSharedCategories) return fromShared(categoryEntries);
    return fromData(forceEntries, categoryEntries, forces, rootEntries);
}

std::vector<CategoryEntry> DisplayCategories::forList(const std::vector<CategoryEntry>& base, const ArmyList* list) {
    if (!list) return base;
    // A match on either id or name counts as present. A unit whose primary category is named
    // "Vehicle" under another id than the base list's therefore gets no second "Vehicle" section.
    std::set<std::string> ids, names;
    for (const auto& c : base) {
        ids.insert(c.id);
        names.insert(c.name);
    }
    std::vector<CategoryEntry> appended;
    for (const auto& force : list->forces())
        for (const auto& unit : force->selections) {
            if (!unit->categories) continue;
            for (const auto& c : *unit->categories) {
                if (!c.primary || c.entryId.empty() || ids.count(c.entryId) || names.count(c.name)) continue;
                // Recorded at once, so further units with this category add nothing and new
                // sections keep the order in which units first need them.
                ids.insert(c.entryId);
                names.insert(c.name);
                CategoryEntry entry;
                entry.id = c.entryId;
                entry.name = c.name;
                appended.push_back(entry);
            }
        }
    if (appended.empty()) return base;
    std::vector<CategoryEntry> out = base;
    out.insert(out.end(), appended.begin(), appended.end());
    return out;
}

}  // namespace tallyhorn
