#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/gamedata/selection_entry.h"
#include "core/roster/selection.h"
#include "core/rules/profile_modifier_service.h"

namespace tallyhorn {

class ConditionEvaluator;
class SharedEntryIndex;

// Takes roster selections back to what their catalogue entries define before the modifiers are
// applied again, and keeps the categories that modifiers give in step with what the last pass
// asserted.
class CatalogueReset {
public:
    // Selections that a reset folds into a sibling are retired into the profile state, which
    // keeps them until the update is over.
    CatalogueReset(SharedEntryIndex& index, ConditionEvaluator& conditions, ProfileModifierState& profileState)
        : index_(index), conditions_(conditions), profileState_(profileState) {}
    CatalogueReset(const CatalogueReset&) = delete;
    CatalogueReset& operator=(const CatalogueReset&) = delete;

    // Returns the selection's tree to what its catalogue entries define (categories reconciled,
    // visible profiles, costs, merged duplicate children). Leaves `hidden` alone. With
    // `exactCategories` categories that neither the entry nor any modifier gives are dropped.
    void resetSelectionToCatalogState(Selection& selection, bool exactCategories = false);
    // Records that a category modifier applied to the selection during a pruning pass.
    void recordAssertedCategory(const Selection& selection, const std::string& categoryId);
    // Removes the modifier-given categories of the tree that no modifier asserted in the last
    // pass (see CategoryReconcileService); the modifier pass itself runs before this.
    void pruneStaleCategoriesInTree(Selection& selection, const std::map<std::string, std::set<std::string>>& asserted);
    // Runs a modifier pass with a new, empty map of asserted categories installed, puts the
    // previous map back afterwards (also when the pass throws) and returns what the pass asserted.
    std::map<std::string, std::set<std::string>> collectAssertedCategories(const std::function<void()>& pass);

    // Categories asserted by category modifiers during one pruning pass; absent otherwise.
    std::optional<std::map<std::string, std::set<std::string>>> assertedCategories;

private:
    const SelectionEntry* resetEntryFor(const Selection& selection, std::optional<SelectionEntry>& holder);
    const SelectionEntry* withNestedLinkCategories(const Selection& selection, const SelectionEntry& entry,
                                                   std::optional<SelectionEntry>& holder);

    SharedEntryIndex& index_;
    ConditionEvaluator& conditions_;
    ProfileModifierState& profileState_;
};

}  // namespace tallyhorn
