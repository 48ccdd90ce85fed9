/*
 * Keeps a selection's categories in step with the category links of its entry and with the
 * categories modifiers can give. One path only adds and renames, one first drops what neither
 * source gives, and one runs after a modifier pass and takes out what that pass no longer
 * asserted. When the primary category is lost, the last two set the primary flags again from the
 * links.
 */
#include "core/rules/category_reconcile_service.h"

#include <unordered_map>

#include "core/gamedata/selection_entry.h"
#include "core/roster/selection.h"

namespace tallyhorn {

// Categories without a link stay, and the primary flag of one already held is not touched. An
// entry without links leaves an absent category list absent.
void CategoryReconcileService::reconcileCategories(Selection& selection, const SelectionEntry& entry) {
    if (entry.categoryLinks.empty()) return;
    if (!selection.categories) selection.categories.emplace();
    auto& categories = *selection.categories;
    for (const auto& link : entry.categoryLinks) {
        Category* existing = nullptr;
        for (auto& c : categories)
            if (c.entryId == link.targetId) {
                existing = &c;
                break;
            }
        if (!existing) {
            categories.push_back(Category::fromCategoryLink(link));
        } else if (existing->name != link.name) {
            existing->name = link.name;
        }
    }
}

void CategoryReconcileService::dropUngivenCategories(Selection& selection, const SelectionEntry& entry,
                                                     const IdSet& modifierIds) {
    if (selection.categories) {
        std::unordered_map<std::string, bool> linkPrimary;
        // If two links name the same target, the later one's primary flag wins.
        for (const auto& link : entry.categoryLinks) linkPrimary[link.targetId] = link.primary;
        bool lostPrimary = false;
        std::erase_if(*selection.categories, [&](const Category& c) {
            const bool given = linkPrimary.count(c.entryId) || modifierIds.count(c.entryId);
            if (!given && c.primary) lostPrimary = true;
            return !given;
        });
        // Flags are rewritten only when a dropped category was primary; otherwise a primary flag
        // set by a modifier survives. This runs before missing link categories are added below.
        if (lostPrimary)
            for (auto& c : *selection.categories) {
                auto it = linkPrimary.find(c.entryId);
                c.primary = it != linkPrimary.end() && it->second;
            }
    }
    reconcileCategories(selection, entry);
}

bool CategoryReconcileService::pruneStaleModifierCategories(Selection& selection, const SelectionEntry& entry,
                                                            const std::set<std::string>& asserted,
                                                            const IdSet& modifierIds) {
    if (!selection.categories || selection.categories->empty()) return false;
    auto& categories = *selection.categories;
    std::unordered_map<std::string, bool> linkPrimary;
    for (const auto& link : entry.categoryLinks) linkPrimary[link.targetId] = link.primary;
    auto unasserted = [&](const Category& c) { return modifierIds.count(c.entryId) && !asserted.count(c.entryId); };
    bool lostPrimary = false;
    // Must run before the erase, while the lost primary can still be seen. A category the entry
    // links as non-primary also counts when it was primary only through a modifier.
    for (const auto& c : categories) {
        if (!c.primary || !unasserted(c)) continue;
        auto it = linkPrimary.find(c.entryId);
        if (it == linkPrimary.end() || !it->second) lostPrimary = true;
    }
    const std::size_t before = categories.size();
    // A category the entry links itself stays even when no modifier asserted it.
    std::erase_if(categories, [&](const Category& c) { return unasserted(c) && !linkPrimary.count(c.entryId); });
    bool linksHavePrimary = false;
    for (const auto& [id, primary] : linkPrimary)
        if (primary) linksHavePrimary = true;
    // With links A (primary) and B, and B made primary by a modifier that no longer applies, B
    // stays but A becomes primary again. If no link is primary, the remaining flags are left
    // alone.
    if (lostPrimary && linksHavePrimary) {
        for (auto& c : categories) {
            auto it = linkPrimary.find(c.entryId);
            c.primary = it != linkPrimary.end() && it->second;
        }
    }
    return lostPrimary || categories.size() != before;
}

}  // namespace tallyhorn
