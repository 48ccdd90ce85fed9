#pragma once

#include <string>
#include <vector>

#include "core/view/list_editor_model.h"

namespace tallyhorn {

class EditPipeline;
class ArmyList;
class RulesState;
struct CostNames;
struct Selection;

// The lines under a unit's name in the list editor: what it contains (children that cost
// points, the wargear each model carries, counts, enhancements) and its attachments.
class UnitSummary {
public:
    // "• 5x Intercessor", "• Attached to: Squad"; nested lines are indented under a model.
    using Line = ListEditorModel::SummaryLine;

    // Empty when the unit has no child selections (its attachments are then not listed either).
    // Building the lines sorts the unit's children for display, as the exports do.
    static std::vector<Line> lines(Selection& unit, const ArmyList& list, const CostNames& names);
};

// Who may lead whom: the tests behind the unit menu's attach item and the attach dialog.
class UnitAttachment {
public:
    // A profile, category or rule link named "support" (any case).
    static bool hasSupportAbilityOrKeyword(const Selection& selection);
    // An abilities profile whose description declares battle formations and joining.
    static bool hasBattleFormationAbility(const Selection& selection);
    // A "Leader" profile, the battle-formation text, the support test, or an attach association.
    static bool canLead(RulesState& state, const Selection& unit);

    // The units the unit may join, read in the list's rules state, sorted by display category, then name: those its attach
    // associations accept, else those its Leader ability lists, else (`known` set false) every
    // unit that is no Character, since nothing in the data says which.
    static std::vector<const Selection*> candidates(EditPipeline& pipeline, const ArmyList& list, const Selection& unit,
                                                    bool* known = nullptr);
    // The top-level selections attached to the unit id, in list order.
    static std::vector<const Selection*> attachedLeaders(const ArmyList& list, const std::string& unitId);
    // "Leader" or "Support" for a unit attached to another.
    static std::string roleOf(RulesState& state, const Selection& attached);
};

}  // namespace tallyhorn
