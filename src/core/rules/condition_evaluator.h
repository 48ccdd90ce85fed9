#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/gamedata/selection_entry.h"
#include "core/roster/selection.h"
#include "core/rules/hidden_memo.h"
#include "core/rules/rule_subject.h"
#include "core/rules/rules_engine_options.h"
#include "core/rules/rules_host.h"
#include "core/rules/sourced_modifier.h"

namespace tallyhorn {

class SelectionCounter;
class SharedEntryIndex;

// The judge of the data's conditions over the roster under edit: conditions and condition groups,
// whether a modifier holds and how often its repeats fire, and whether a catalogue object is
// hidden. It counts through the counter and looks entries up in the index it is given.
class ConditionEvaluator {
public:
    ConditionEvaluator(RulesHost& host, SharedEntryIndex& index, SelectionCounter& counts)
        : host_(host), index_(index), counts_(counts) {}
    ConditionEvaluator(const ConditionEvaluator&) = delete;
    ConditionEvaluator& operator=(const ConditionEvaluator&) = delete;

    // ---- Conditions --------------------------------------------------------------------------

    bool evaluateConditionGroup(const ConditionGroup& group, const RuleSubject& subject,
                                const Selection& topLevelSelection, const ConditionOptions& options = {});
    bool evaluateCondition(const Condition& condition, const RuleSubject& subject,
                           const Selection& topLevelSelection, const ConditionOptions& options = {});
    bool evaluateSelectionsCondition(const Condition& condition, const RuleSubject& subject,
                                     const Selection& topLevelSelection, const ConditionOptions& options);
    bool evaluateForcesCondition(const Condition& condition) const;
    bool evaluateInstanceCondition(const Condition& condition, const RuleSubject& subject,
                                   const Selection& topLevelSelection);

    // ---- Modifier evaluation -----------------------------------------------------------------

    // Whether the modifier's conditions and condition groups hold.
    bool evaluateModifier(const Modifier& modifier, const RuleSubject& subject, const Selection& topLevelSelection,
                          const ConditionOptions& options = {});
    // How many times the modifier's repeats fire (0 without repeats).
    std::int64_t evaluateRepeat(const Modifier& modifier, const RuleSubject& subject, const Selection& anchor,
                                bool isGroupConstraint = false, const Selection* topLevelSelection = nullptr);
    // Whether the catalogue object is hidden under its hide modifiers for the top-level
    // selection (absent: an empty placeholder selection).
    bool isEntryHidden(const SelectionEntry& item, const Selection* topLevelSelection = nullptr,
                       bool ignoreVisibilityToggles = false);
    bool isEntryHidden(const SelectionEntryGroup& item, const Selection* topLevelSelection = nullptr,
                       bool ignoreVisibilityToggles = false);
    bool isEntryHidden(const CategoryEntry& item, const Selection* topLevelSelection = nullptr,
                       bool ignoreVisibilityToggles = false);
    bool isEntryHidden(const Profile& item, const Selection* topLevelSelection = nullptr,
                       bool ignoreVisibilityToggles = false);
    bool isEntryHidden(const Rule& item, const Selection* topLevelSelection = nullptr,
                       bool ignoreVisibilityToggles = false);
    bool isEntryHidden(const InfoLink& item, const Selection* topLevelSelection = nullptr,
                       bool ignoreVisibilityToggles = false);
    bool isEntryHidden(const InfoGroup& item, const Selection* topLevelSelection = nullptr,
                       bool ignoreVisibilityToggles = false);
    // Whether a condition of the modifier tests an entry that a "Show/Hide Options" entry offers.
    bool modifierGatedOnVisibilityToggle(const Modifier& modifier);
    // The modifiers of the unit's chosen options that change the unit's own constraints.
    std::vector<Modifier> collectUnitConstraintModifiers(const Selection& selection, std::string_view excludedEntryId);
    // The same for every chosen option, each with the id of the entry that holds it, in the same
    // order: leaving out one entry's is then a filter, not another walk of the unit.
    std::vector<SourcedModifier> collectUnitConstraintModifiersBySource(const Selection& selection);
    bool isConstraintTargetingModifier(std::string_view type, std::string_view field) const;

private:
    bool isHiddenByModifiers(bool hidden, const std::string& name, std::span<const Modifier> modifiers,
                             const RuleSubject& subject, const Selection* topLevelSelection,
                             bool ignoreVisibilityToggles);

    template <typename Item>
    bool isEntryOrGroupHidden(const Item& item, bool group, const Selection* topLevelSelection,
                              bool ignoreVisibilityToggles);

    RulesHost& host_;
    SharedEntryIndex& index_;
    SelectionCounter& counts_;
    HiddenMemo hiddenMemo_;
};

}  // namespace tallyhorn
