/*
 * Builds the ordered category sections by one of two routes: a fixed table extended with allied
 * categories, or an order collected from forces and game data. displayCategoriesForGame picks the
 * route from the profile, and displayCategoriesForList then extends such a base with what a
 * roster's units still lack. Sections are appended as they are first met and sets drop the
 * repeats, so the order of the loops decides the order of the sections.
 */
#include "core/structure/display_categories.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/util/text_utils.h"

namespace tallyhorn {

namespace {

CategoryEntry visibleEntry(std::string id, std::string name) {
    CategoryEntry entry;
    entry.id = std::move(id);
    entry.name = std::move(name);
    entry.hidden = false;
    return entry;
}

}  // namespace

const std::vector<CategoryEntry>& systemCategoryEntries() {
    // Built on the first call and kept until the program ends, so callers may hold the reference;
    // the initialisation of a local static is thread-safe.
    static const std::vector<CategoryEntry> entries = [] {
        std::vector<CategoryEntry> out;
        out.reserve(kSystemCategories.size());
        for (const auto& c : kSystemCategories) out.push_back(visibleEntry(std::string(c.id), std::string(c.name)));
        return out;
    }();
    return entries;
}

std::vector<CategoryEntry> displayCategoriesFromData(const std::vector<ForceEntry>& forceEntries,
                                                     std::span<const CategoryEntry> categoryEntries,
                                                     const ForceList& forces,
                                                     const std::vector<SelectionEntry>& rootEntries) {
    // Points into categoryEntries, which must outlive the call only, since matches are copied into
    // the result. If an id occurs twice, the later entry wins.
    std::unordered_map<std::string, const CategoryEntry*> byId;
    for (const auto& entry : categoryEntries) byId[entry.id] = &entry;

    std::vector<CategoryEntry> result;
    std::unordered_set<std::string> taken;
    // The first call for an id fixes its position and, when the id is unknown, its name. A known
    // entry keeps its own name and hidden flag, so the result can contain hidden entries.
    auto add = [&](const std::string& id, const std::string& name) {
        if (id.empty() || !taken.insert(id).second) return;
        auto it = byId.find(id);
        result.push_back(it != byId.end() ? *it->second : visibleEntry(id, name));
    };

    for (const auto& force : forces) {
        if (!force) continue;
        if (!force->categories.empty()) {
            for (const auto& category : force->categories) add(category.entryId, category.name);
            continue;
        }
        // A saved list's forces come back without their categories (the file keeps none): a
        // force made from an entry of this game shows that entry's, in the order a new force of
        // it holds them, so that a list reopened shows its cards as it did when made.
        const std::string& entryId = force->entryId.empty() ? force->id : force->entryId;
        for (const auto& forceEntry : forceEntries)
            if (!entryId.empty() && forceEntry.id == entryId) {
                for (const auto& link : forceEntry.categoryLinks) add(link.targetId, link.name);
                break;
            }
    }
    // Tests the combined result, not each force: one force that yields a category is enough to
    // keep the other force entries' links out.
    if (result.empty())
        for (const auto& forceEntry : forceEntries)
            for (const auto& link : forceEntry.categoryLinks) add(link.targetId, link.name);
    for (const auto& entry : rootEntries)
        for (const auto& link : entry.categoryLinks)
            if (link.primary) add(link.targetId, link.name);
    return result;
}

std::vector<CategoryEntry> displayCategoriesFromShared(const std::vector<CategoryEntry>& sharedCategoryEntries) {
    std::unordered_set<std::string> taken;
    // Seeding with the fixed ids keeps an allied entry from repeating a section of the table.
    for (const auto& c : kSystemCategories) taken.emplace(c.id);
    std::vector<CategoryEntry> allies;
    for (const auto& entry : sharedCategoryEntries) {
        if (entry.hidden) continue;
        if (!TextUtils::trim(entry.name).starts_with("Allies:")) continue;
        // Comes after the hidden and name tests so that a rejected entry does not claim its id: a
        // hidden entry followed by a visible "Allies:" entry with the same id still yields the
        // visible one.
        if (!taken.insert(entry.id).second) continue;
        allies.push_back(entry);
    }
    if (allies.empty()) return systemCategoryEntries();
    std::vector<CategoryEntry> result = systemCategoryEntries();
    result.insert(result.end(), allies.begin(), allies.end());
    return result;
}

std::vector<CategoryEntry> displayCategoriesForGame(const GameProfile& profile,
                                                    const std::vector<ForceEntry>& forceEntries,
                                                    const ForceList& forces,
                                                    const std::vector<SelectionEntry>& rootEntries,
                                                    const std::vector<CategoryEntry>& sharedCategoryEntries) {
    if (profile.usesSharedCategories) return displayCategoriesFromShared(sharedCategoryEntries);
    return displayCategoriesFromData(forceEntries, sharedCategoryEntries, forces, rootEntries);
}

std::vector<CategoryEntry> displayCategoriesForList(const std::vector<CategoryEntry>& base, const ArmyList* list) {
    if (!list) return base;
    std::unordered_set<std::string> ids;
    std::unordered_set<std::string> names;
    for (const auto& entry : base) {
        ids.insert(entry.id);
        names.insert(entry.name);
    }
    std::vector<CategoryEntry> appended;
    for (const auto& force : list->forces()) {
        if (!force) continue;
        for (const auto& top : force->selections) {
            if (!top->categories) continue;
            for (const auto& category : *top->categories) {
                if (!category.primary || category.entryId.empty()) continue;
                // A match on either is enough: with "Character" in the base, a unit's primary
                // category of that exact name but another id adds no second heading. Appended
                // categories join both sets, so later units are held to the same test.
                if (ids.count(category.entryId) || names.count(category.name)) continue;
                ids.insert(category.entryId);
                names.insert(category.name);
                appended.push_back(visibleEntry(category.entryId, category.name));
            }
        }
    }
    if (appended.empty()) return base;
    std::vector<CategoryEntry> result = base;
    result.insert(result.end(), appended.begin(), appended.end());
    return result;
}

}  // namespace tallyhorn
