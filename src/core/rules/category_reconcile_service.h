#pragma once

#include <set>
#include <string>
#include <unordered_set>

#include "core/util/id_set.h"

namespace tallyhorn {

struct Selection;
struct SelectionEntry;

// Keeps a selection's categories in step with its catalogue entry and with the categories that
// modifiers currently give it.
class CategoryReconcileService {
public:
    // Adds the categories of the entry's links that the selection lacks and refreshes the names
    // of those it has; never removes one and never changes a primary flag.
    static void reconcileCategories(Selection& selection, const SelectionEntry& entry);
    // For the recalculation after a data change, when a file may carry categories that the
    // entry no longer gives: drops every category that neither the entry's links nor some
    // modifier of the data give (the pruning after the modifier pass settles the latter), then
    // reconciles as above. When a dropped category was primary, the links' primary flags apply.
    static void dropUngivenCategories(Selection& selection, const SelectionEntry& entry,
                                      const IdSet& modifierIds);
    // Removes the modifier-given categories that no modifier asserted (unless the entry's own
    // links name them) and, when a primary one went that way, restores the primary flags of the
    // entry's links. True when the categories changed.
    static bool pruneStaleModifierCategories(Selection& selection, const SelectionEntry& entry,
                                             const std::set<std::string>& asserted,
                                             const IdSet& modifierIds);
};

}  // namespace tallyhorn
