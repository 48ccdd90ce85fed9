/*
 * Decides which roster units a leader or supporting unit may be attached to, and counts the
 * attachments a unit already has. attachAssociations gathers the rules from the unit's entry and
 * its chosen upgrades; eligibleUnitsAny then puts the candidates through isEligibleTarget, which
 * evaluates conditions against either the target or the leader. Both the conditions and
 * attachmentLinkCount match ids through selectionMatches, so they agree on what counts as a match.
 * Selections are only read, and nothing is kept between calls.
 */
#include "core/structure/leader_association_service.h"

#include <algorithm>

#include "core/gamedata/game_data_ids.h"
#include "core/gamedata/modifier.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/army_list.h"
#include "core/roster/selection.h"
#include "core/rules/attached_buff_service.h"

namespace tallyhorn {
namespace {

// One hit among entry path, group path and categories is enough. The paths are tested by segment,
// while a category must equal the id as a whole.
bool selectionMatches(const Selection& selection, std::string_view id) {
    if (pathHasSegment(selection.entryId, id)) return true;
    if (!selection.entryGroupId.empty() && pathHasSegment(selection.entryGroupId, id)) return true;
    if (selection.categories) {
        for (const auto& category : *selection.categories)
            if (category.entryId == id) return true;
    }
    return false;
}

bool isAnything(std::string_view childId) { return childId.empty() || childId == "any"; }

// Adds up the numbers of matching selections in the tree, or at its top alone with rootOnly. An
// empty id or "any" asks just whether the selection is present: five models still give 1, and
// children are not looked at. For other ids, a match of number 0 with matching children of 3 and 1
// gives 1 + 3 + 1 = 5.
std::int64_t treeMatchCount(const Selection& selection, std::string_view childId, bool rootOnly = false) {
    if (isAnything(childId)) return selection.number > 0 ? 1 : 0;
    std::int64_t count = 0;
    // A matching selection always counts once, even when its number is 0.
    if (selectionMatches(selection, childId)) count += selection.number > 0 ? selection.number : 1;
    if (!rootOnly) {
        for (const auto& child : selection.children()) count += treeMatchCount(*child, childId);
    }
    return count;
}

// The subject is the leader when queryFromSelf is set, else the target. The instance tests look at
// a target's top selection only, but search a leader's whole tree, so an upgrade deep inside the
// leader can satisfy them. The numeric tests search the whole tree for both.
bool evalCondition(const Condition& condition, const Selection& target, const Selection& leader) {
    const Selection& subject = condition.queryFromSelf ? leader : target;
    const std::string& type = condition.type;
    if (type == "instanceOf") return treeMatchCount(subject, condition.childId, !condition.queryFromSelf) > 0;
    if (type == "notInstanceOf") return treeMatchCount(subject, condition.childId, !condition.queryFromSelf) < 1;
    const std::int64_t count = treeMatchCount(subject, condition.childId);
    const std::int64_t value = condition.value;
    if (type == "atLeast") return count >= value;
    if (type == "atMost") return count <= value;
    if (type == "lessThan") return count < value;
    if (type == "greaterThan" || type == "moreThan") return count > value;
    if (type == "equalTo") return count == value;
    if (type == "notEqualTo") return count != value;
    // An unknown condition type counts as not met, so an association that carries one directly
    // accepts no target.
    return false;
}

// A group with neither conditions nor nested groups holds. The test for that must come first,
// because any_of over nothing would give false. Each type other than "and" is treated as "or".
bool evalGroup(const ConditionGroup& group, const Selection& target, const Selection& leader) {
    std::vector<bool> results;
    for (const auto& condition : group.conditions) results.push_back(evalCondition(condition, target, leader));
    for (const auto& nested : group.conditionGroups) results.push_back(evalGroup(nested, target, leader));
    if (results.empty()) return true;
    if (group.type == "and") return std::all_of(results.begin(), results.end(), [](bool r) { return r; });
    return std::any_of(results.begin(), results.end(), [](bool r) { return r; });
}

void appendGroupAssociations(const SelectionEntry* entry, const SharedAssociationSource& source,
                             std::vector<Association>& out) {
    if (!entry) return;
    // The associations are copied, so the result does not depend on how long the entry or the
    // source lives.
    for (const Association* association : entryGroupAssociations(*entry, source)) out.push_back(*association);
}

void collectChildAssociations(const Selection& selection, const LeaderAssociationService::EntryResolver& resolve,
                              const SharedAssociationSource& source, std::vector<Association>& out) {
    for (const auto& child : selection.children()) {
        // The resolver may be an empty function, and calling that would throw; without one the
        // children add nothing.
        if (child->number > 0 && resolve) appendGroupAssociations(resolve(*child), source, out);
        collectChildAssociations(*child, resolve, source, out);
    }
}

}  // namespace

std::int64_t LeaderAssociationService::attachmentLinkCount(const ArmyList& list, const Selection& selection,
                                                           const std::string& childId) {
    const auto partners = AttachedBuffService::attachmentPartners(list, selection);
    // For "any" the partners are counted as they are, without looking at their numbers or ids.
    if (isAnything(childId)) return static_cast<std::int64_t>(partners.size());
    return std::count_if(partners.begin(), partners.end(),
                         [&](const Selection* partner) { return selectionMatches(*partner, childId); });
}

std::string LeaderAssociationService::roleLabel(const Association& association) {
    if (!association.label.empty()) return association.label;
    // The name must be exactly "Supporting"; every other unlabelled association reads as "Leader".
    return association.name == "Supporting" ? "Support" : "Leader";
}

std::vector<Association> LeaderAssociationService::attachAssociations(const Selection& selection,
                                                                      const SelectionEntry* entry,
                                                                      const EntryResolver& resolve,
                                                                      const SharedAssociationSource& source) {
    std::vector<Association> result;
    appendGroupAssociations(entry, source, result);
    collectChildAssociations(selection, resolve, source, result);
    return result;
}

// Looks only at associations stored on the entry itself. Unlike attachAssociations it takes no
// source, so it neither follows unresolved links nor considers chosen upgrades.
std::optional<Association> LeaderAssociationService::groupAssociationOf(const SelectionEntry& entry) {
    for (const auto& association : entry.associations)
        if (association.action == "group") return association;
    return std::nullopt;
}

std::vector<const Selection*> LeaderAssociationService::eligibleUnitsAny(
    const std::vector<Association>& associations, const std::vector<const Selection*>& candidates,
    const Selection& leader) {
    std::vector<const Selection*> eligible;
    for (const Selection* candidate : candidates) {
        if (!candidate) continue;
        // The associations are alternatives: one that accepts the candidate suffices, and a
        // candidate accepted by several is still listed once. With no associations nothing is
        // eligible.
        const bool any = std::any_of(associations.begin(), associations.end(), [&](const Association& a) {
            return isEligibleTarget(a, *candidate, leader);
        });
        if (any) eligible.push_back(candidate);
    }
    return eligible;
}

// All conditions and all groups must hold, so an association with neither accepts every target
// that passes the first two checks. Those rule out the leader itself, compared by id, targets of
// number 0 or less, and non-units when the association asks for a "unit".
bool LeaderAssociationService::isEligibleTarget(const Association& association, const Selection& target,
                                                const Selection& leader) {
    if (target.id == leader.id || target.number <= 0) return false;
    if (association.childId == "unit" && target.type != "unit") return false;
    for (const auto& condition : association.conditions)
        if (!evalCondition(condition, target, leader)) return false;
    for (const auto& group : association.conditionGroups)
        if (!evalGroup(group, target, leader)) return false;
    return true;
}

}  // namespace tallyhorn
