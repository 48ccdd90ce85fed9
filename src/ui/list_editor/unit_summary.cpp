/*
 * Decides which units can be attached to others and in what role, and passes the summary lines on
 * to ListEditorModel. The attachment tests draw on three sources: attach associations in the game
 * data, the wording of profiles, and names of categories and rule links. The data is asked first
 * for roles and candidates, with the text as fallback, while canLead tries the text first. All of
 * it only reads the list, and the selections returned are pointers into it, so they hold only as
 * long as the list keeps those units.
 */
#include "ui/list_editor/unit_summary.h"

#include "app/shell/edit_pipeline.h"
#include "app/shell/list_document.h"
#include "core/edit/list_edit.h"
#include "core/rules/rules_state.h"
#include "core/roster/army_list.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_engine.h"
#include "core/structure/leader_association_service.h"
#include "core/structure/leader_rule_text.h"
#include "core/view/list_editor_model.h"
#include "ui/list_editor/editor_categories.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace tallyhorn {
namespace {

std::string lower(std::string text) {
    // The cast keeps bytes above 127 from reaching tolower as negative values, for which it is
    // undefined.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Makes the lookup the association service calls. An entry with an empty id means none was found
// and becomes null. The function holds `state` by reference, so it must not outlive it.
LeaderAssociationService::EntryResolver resolverOf(RulesState& state) {
    return [&state](const Selection& s) -> const SelectionEntry* {
        const SelectionEntry& entry = state.getSharedEntryForSelection(s);
        return entry.id.empty() ? nullptr : &entry;
    };
}

std::string primaryCategoryName(const Selection& unit) {
    if (unit.categories)
        for (const auto& c : *unit.categories)
            if (c.primary) return c.name;
    return "Uncategorized";
}

bool unitSummaryHasCategoryNamed(const Selection& unit, const std::string& name) {
    if (!unit.categories) return false;
    return std::any_of(unit.categories->begin(), unit.categories->end(), [&](const Category& c) { return c.name == name; });
}

}  // namespace

std::vector<UnitSummary::Line> UnitSummary::lines(Selection& unit, const ArmyList& list, const CostNames& names) {
    return ListEditorModel::summaryLines(unit, list, names);
}

bool UnitAttachment::hasSupportAbilityOrKeyword(const Selection& selection) {
    if (selection.profiles)
        for (const auto& p : *selection.profiles)
            if (lower(p.name) == "support") return true;
    if (selection.categories)
        for (const auto& c : *selection.categories)
            if (lower(c.name) == "support") return true;
    for (const auto& link : selection.infoLinks)
        if (link.type == "rule" && lower(link.name) == "support") return true;
    return false;
}

// Both phrases must stand in the same description, and its profile's type name must contain
// "abilities". The text is lowered first, so case does not matter.
bool UnitAttachment::hasBattleFormationAbility(const Selection& selection) {
    if (!selection.profiles) return false;
    for (const auto& profile : *selection.profiles) {
        if (lower(profile.typeName).find("abilities") == std::string::npos) continue;
        for (const auto& ch : profile.characteristics) {
            if (lower(ch.name) != "description") continue;
            const std::string value = lower(ch.value);
            if (value.find("declare battle formations") != std::string::npos && value.find("join") != std::string::npos)
                return true;
        }
    }
    return false;
}

// Goes from the unit's own text to its associations, stopping at the first hit. The profile name
// "Leader" must match in exact case, unlike "support".
bool UnitAttachment::canLead(RulesState& state, const Selection& unit) {
    if (unit.profiles)
        for (const auto& p : *unit.profiles)
            if (p.name == "Leader") return true;
    if (hasBattleFormationAbility(unit) || hasSupportAbilityOrKeyword(unit)) return true;
    const SelectionEntry& entry = state.getSharedEntryForSelection(unit);
    return !LeaderAssociationService::attachAssociations(unit, entry.id.empty() ? nullptr : &entry, resolverOf(state),
                                                         SharedAssociationSource::of(state))
                .empty();
}

// The link is stored on the attached unit, which holds the id of the one it joined, so finding
// them means going through the units of every force.
std::vector<const Selection*> UnitAttachment::attachedLeaders(const ArmyList& list, const std::string& unitId) {
    std::vector<const Selection*> out;
    for (const auto& force : list.forces())
        for (const auto& other : force->selections)
            if (other->attached && *other->attached == unitId) out.push_back(other.get());
    return out;
}

// An association group found on the entry settles the role alone: "Supporting" gives "Support",
// any other name "Leader". Without one, a "Leader" profile wins over a support keyword, so a unit
// with both is a "Leader", as is a unit with neither.
std::string UnitAttachment::roleOf(RulesState& state, const Selection& attached) {
    const SelectionEntry& entry = state.getSharedEntryForSelection(attached);
    if (!entry.id.empty())
        if (auto group = LeaderAssociationService::groupAssociationOf(entry))
            return group->name == "Supporting" ? "Support" : "Leader";
    if (attached.profiles)
        for (const auto& p : *attached.profiles)
            if (p.name == "Leader") return "Leader";
    return hasSupportAbilityOrKeyword(attached) ? "Support" : "Leader";
}

std::vector<const Selection*> UnitAttachment::candidates(EditPipeline& pipeline, const ArmyList& list, const Selection& unit,
                                                         bool* known) {
    const bool crusade = CostService::isCrusadeForce(list);
    RulesState& state = pipeline.documents().stateOf(list);
    const SelectionEntry& entry = state.getSharedEntryForSelection(unit);
    const auto associations =
        LeaderAssociationService::attachAssociations(unit, entry.id.empty() ? nullptr : &entry, resolverOf(state),
                                                     SharedAssociationSource::of(state));
    std::vector<const Selection*> all;
    for (const auto& force : list.forces())
        for (const auto& other : force->selections) all.push_back(other.get());
    std::vector<const Selection*> out;
    // Stays true when associations exist but accept no unit: an empty result is then a real
    // answer, not a lack of data.
    if (known) *known = true;
    // Without associations the Leader ability's list of units is what the rules allow.
    const auto named = associations.empty() ? LeaderRuleText::attachableUnitNames(unit) : std::nullopt;
    std::set<std::string> allowed;
    // Both sides go through LeaderRuleText::comparable, so that a name in the ability's text and a
    // unit's name are matched in the same form.
    if (named)
        for (const std::string& name : *named) allowed.insert(LeaderRuleText::comparable(name));
    if (!associations.empty()) {
        out = LeaderAssociationService::eligibleUnitsAny(associations, all, unit);
    } else {
        if (!named && known) *known = false;
        // Used with and without a list of names. With a list that is present but empty, `allowed`
        // holds nothing and no unit passes.
        for (const Selection* other : all)
            if (other != &unit && other->id != unit.id && other->type == "unit" && !unitSummaryHasCategoryNamed(*other, "Character") &&
                !unitSummaryHasCategoryNamed(*other, "Epic Hero") && (!named || allowed.count(LeaderRuleText::comparable(other->name))))
                out.push_back(other);
    }
    // In a crusade force, deployed units are offered only deployed ones, and undeployed units only
    // undeployed ones.
    if (crusade)
        out.erase(std::remove_if(out.begin(), out.end(), [&](const Selection* s) { return s->isDeployed() != unit.isDeployed(); }),
                  out.end());
    const auto display = EditorCategories::displayCategories(pipeline, list);
    // Index of the unit's primary category among those displayed, matched by name. A category not
    // displayed gives -1, which sorts ahead of the first one at 0.
    auto position = [&](const Selection* s) {
        const std::string name = primaryCategoryName(*s);
        for (std::size_t i = 0; i < display.size(); ++i)
            if (display[i].name == name) return static_cast<int>(i);
        return -1;
    };
    // Units equal in category and name keep the order they had in `out`.
    std::stable_sort(out.begin(), out.end(), [&](const Selection* a, const Selection* b) {
        const int pa = position(a), pb = position(b);
        if (pa != pb) return pa < pb;
        return a->name < b->name;
    });
    return out;
}

}  // namespace tallyhorn
