#pragma once

// Option sets of the rules engine's public calls; kept apart so that light headers can name them.

namespace tallyhorn {

// How an update pass runs (see runUpdatePasses in core/building/update_passes.h).
struct UpdatePassOptions {
    bool skipPopulate = false;    // the shared tables are known to be current: skip bringing them up to date
    bool reassessHidden = false;  // prune selections that have become hidden
    bool recalculate = false;     // rebuild from the catalogue first (the data may have changed since saving)
};

// How conditions and modifiers count selections (see ConditionEvaluator::evaluateCondition).
struct ConditionOptions {
    bool countLastIdSectionOnly = false;  // match a child id against the last path segment only
    bool isGroupConstraint = false;       // the rule belongs to a group's constraint, not an entry's
    bool modelsOnly = false;              // count models rather than selections
};

// How SelectionCounter::countMatchingSelections walks a list.
struct SelectionCountOptions {
    bool countLastIdSectionOnly = false;  // match a child id against the last path segment only
    bool includeChildSelections = true;   // look into the children of selections that do not match, all the way down
    bool includeOneChildLevel = false;    // without includeChildSelections, still look one level below the list
};

// How SelectionCounter::countMatchingSelectionsInScope counts within a scope.
struct ScopeCountOptions {
    bool includeChildSelections = false;  // look into the children of selections that do not match
    bool countLastIdSectionOnly = false;  // match a child id against the last path segment only
    bool isGroupConstraint = false;       // the rule belongs to a group's constraint, not an entry's
};

// How SelectionCounter::countModels counts the models of a selection.
struct ModelCountOptions {
    bool includeChildSelections = false;  // count models below the selection's own children too
};

// What SharedEntryIndex::getSelectionEntryFromEntryLink may resolve a link to.
struct LinkLookupOptions {
    bool allowGroups = false;  // fall back to a shared group when no entry has the link's target id
    bool groupOnly = false;    // look among the shared groups alone, never for an entry
};

}  // namespace tallyhorn
