/*
 * Corrects points data in a parsed game system or catalogue by walking its tree of entries, groups
 * and links and applying the patch items indexed under each node's id. Visitors work on copies,
 * and a list is replaced only when something below it changed, so the boolean a visit returns
 * decides how far up the tree lists are rebuilt. An entry gets its added taxes first, then
 * applyAt() handles costs, cost modifiers and tax thresholds, then its children are visited. The
 * steps share the counters applied_ and expired_, and applied_ also tells applyAt() whether its
 * node changed.
 */
#include "app/gamedata/data_patch_applier.h"

#include <optional>

namespace tallyhorn {
namespace {

// Visits every item of a list; the list is rebuilt only when an item changed, so unpatched
// subtrees keep sharing their lists with the parsed data.
template <class T, class Visit>
bool rewriteList(SharedList<T>& list, Visit&& visit) {
    if (list.empty()) return false;
    std::optional<std::vector<T>> copy;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The visitor gets a copy, which is dropped when it returns false. The first true copies
        // the whole list, and later changes go into that same copy by index, which holds because
        // items are neither added nor removed here.
        T item = list[i];
        if (visit(item)) {
            if (!copy) copy = list.toVector();
            (*copy)[i] = std::move(item);
        }
    }
    if (!copy) return false;
    list = SharedList<T>(std::move(*copy));
    return true;
}

bool groupsReference(const SharedList<ConditionGroup>& groups, const std::string& childId) {
    for (const auto& group : groups) {
        for (const auto& c : group.conditions)
            if (c.childId == childId) return true;
        for (const auto& local : group.localConditionGroups)
            for (const auto& c : local.conditions)
                if (c.childId == childId) return true;
        if (groupsReference(group.conditionGroups, childId)) return true;
    }
    return false;
}

// Takes the same path through the groups as groupsReference(). isDuplicateTaxModifier() depends on
// both walks, so a level added to one belongs in the other too.
bool groupsHaveBefore(const SharedList<ConditionGroup>& groups) {
    for (const auto& group : groups) {
        for (const auto& c : group.conditions)
            if (c.type == "before") return true;
        for (const auto& local : group.localConditionGroups)
            for (const auto& c : local.conditions)
                if (c.type == "before") return true;
        if (groupsHaveBefore(group.conditionGroups)) return true;
    }
    return false;
}

}  // namespace

// The patchable parts of one node: working copies of its cost and modifier lists, written back
// when something changed.
struct DataPatchApplier::Node {
    // The id is a copy, but the pointers below lead into the item being visited, so a Node must
    // not outlive that visit.
    std::string id;
    SharedList<Cost>* costs = nullptr;           // null for groups
    std::optional<Cost>* singleCost = nullptr;   // links only
    // All three visit methods set these two; applyAt() follows them without a null check.
    SharedList<Modifier>* modifiers = nullptr;
    SharedList<ModifierGroup>* modifierGroups = nullptr;
    // False for groups, where an item that creates a cost is skipped without being counted.
    bool canAddCosts = false;
};

DataPatchApplier::DataPatchApplier(const std::vector<DataPatch>& patches) {
    // Items are gathered per entry id across patches and run in patch order, a later cost item
    // seeing the value an earlier one left. For example, 100 to 90 followed by 90 to 85 ends at
    // 85.
    for (const auto& patch : patches) {
        for (const auto& item : patch.costs) costIndex_[item.entryId].push_back(item);
        for (const auto& item : patch.costModifiers) costModifierIndex_[item.entryId].push_back(item);
        for (const auto& item : patch.stepperThresholds) thresholdIndex_[item.entryId].push_back(item);
        for (const auto& item : patch.addStepperTaxes) taxIndex_[item.entryId].push_back(item);
    }
}

bool DataPatchApplier::isEmpty() const {
    return costIndex_.empty() && costModifierIndex_.empty() && thresholdIndex_.empty() && taxIndex_.empty();
}

void DataPatchApplier::applyToGameSystem(GameSystem& gameSystem) {
    // The results are not needed here: rewriteList() has already stored a changed list in the game
    // system.
    rewriteList(gameSystem.sharedSelectionEntries, [this](SelectionEntry& e) { return visitEntry(e); });
    rewriteList(gameSystem.sharedSelectionEntryGroups, [this](SelectionEntryGroup& g) { return visitGroup(g); });
}

void DataPatchApplier::applyToCatalogue(Catalogue& catalogue) {
    rewriteList(catalogue.sharedSelectionEntries, [this](SelectionEntry& e) { return visitEntry(e); });
    rewriteList(catalogue.sharedSelectionEntryGroups, [this](SelectionEntryGroup& g) { return visitGroup(g); });
    rewriteList(catalogue.entryLinks, [this](EntryLink& l) { return visitLink(l); });
}

bool DataPatchApplier::visitEntry(SelectionEntry& entry) {
    // Taxes come before applyAt() because that copies the modifier list: a tax added here is then
    // visible to a threshold item for the same entry.
    bool changed = addStepperTaxes(entry);
    Node node{entry.id, &entry.costs, nullptr, &entry.modifiers, &entry.modifierGroups, true};
    changed |= applyAt(node);
    // The |= does not short-circuit, so each child list is visited even when an earlier step
    // changed something; || would skip the rest.
    changed |= rewriteList(entry.selectionEntries, [this](SelectionEntry& e) { return visitEntry(e); });
    changed |= rewriteList(entry.selectionEntryGroups, [this](SelectionEntryGroup& g) { return visitGroup(g); });
    changed |= rewriteList(entry.entryLinks, [this](EntryLink& l) { return visitLink(l); });
    return changed;
}

bool DataPatchApplier::visitGroup(SelectionEntryGroup& group) {
    // With no costs here, cost items find no candidate, and a modifier item matches by its raw
    // field only, as there is no cost to turn a name into a type id.
    Node node{group.id, nullptr, nullptr, &group.modifiers, &group.modifierGroups, false};
    bool changed = applyAt(node);
    changed |= rewriteList(group.selectionEntries, [this](SelectionEntry& e) { return visitEntry(e); });
    changed |= rewriteList(group.selectionEntryGroups, [this](SelectionEntryGroup& g) { return visitGroup(g); });
    changed |= rewriteList(group.entryLinks, [this](EntryLink& l) { return visitLink(l); });
    return changed;
}

bool DataPatchApplier::visitLink(EntryLink& link) {
    Node node{link.id, &link.costs, &link.cost, &link.modifiers, &link.modifierGroups, true};
    bool changed = applyAt(node);
    changed |= rewriteList(link.entryLinks, [this](EntryLink& l) { return visitLink(l); });
    changed |= rewriteList(link.selectionEntryGroups, [this](SelectionEntryGroup& g) { return visitGroup(g); });
    changed |= rewriteList(link.selectionEntries, [this](SelectionEntry& e) { return visitEntry(e); });
    return changed;
}

bool DataPatchApplier::applyAt(Node& node) {
    if (node.id.empty()) return false;
    const auto costItems = costIndex_.find(node.id);
    const auto modifierItems = costModifierIndex_.find(node.id);
    const auto thresholdItems = thresholdIndex_.find(node.id);
    if (costItems == costIndex_.end() && modifierItems == costModifierIndex_.end() &&
        thresholdItems == thresholdIndex_.end())
        return false;

    // applied_ runs over the whole file, so only the difference tells whether this node changed.
    const int appliedBefore = applied_;
    // Candidate costs: the node's list, then its single cost of the older one-cost form.
    std::vector<Cost> costs = node.costs ? node.costs->toVector() : std::vector<Cost>{};
    std::optional<Cost> single = node.singleCost ? *node.singleCost : std::nullopt;
    // These pointers lead into costs and single, so neither may be resized while they are in use.
    // New costs wait in a separate list for that reason.
    std::vector<Cost*> candidates;
    for (auto& c : costs) candidates.push_back(&c);
    if (single) candidates.push_back(&*single);
    std::vector<Cost> added;
    bool costsChanged = false;

    // Compares as text, not as numbers. With expected 100 and new 90, a value of 100 becomes 90
    // and counts as applied, 90 counts as nothing, and 95 stays and counts as expired, as would
    // 100.0.
    auto examine = [this](std::string& value, const std::string& expected, const std::string& newValue) {
        if (value == expected) {
            value = newValue;
            ++applied_;
            return true;
        }
        if (value != newValue) ++expired_;
        return false;
    };

    if (costItems != costIndex_.end()) {
        for (const CostPatchItem& item : costItems->second) {
            // A create item never overwrites. With new value 5, a matching cost of 5 counts
            // nothing, one of 7 counts as expired, once per item however many costs differ, and
            // only a node without a match gets the cost.
            if (item.create) {
                bool any = false, differs = false;
                for (Cost* c : candidates) {
                    if ((item.costTypeId && c->typeId == *item.costTypeId) || c->name == item.costName) {
                        any = true;
                        if (c->value != item.newValue) differs = true;
                    }
                }
                if (!any) {
                    if (!node.canAddCosts) continue;
                    added.push_back(Cost{item.costName, item.costTypeId.value_or(""), item.newValue});
                    ++applied_;
                } else if (differs) {
                    ++expired_;
                }
                continue;
            }
            for (Cost* c : candidates)
                if (c->name == item.costName || c->typeId == item.costName)
                    costsChanged |= examine(c->value, item.expectedOldValue, item.newValue);
        }
    }

    bool modifiersChanged = false;
    std::vector<Modifier> modifiers;
    std::vector<ModifierGroup> groups;
    std::vector<std::vector<Modifier>> groupModifiers;
    if (modifierItems != costModifierIndex_.end() || thresholdItems != thresholdIndex_.end()) {
        modifiers = node.modifiers->toVector();
        groups = node.modifierGroups->toVector();
        // groupModifiers[i] belongs to groups[i]; the write-back below relies on the shared index.
        // Both vectors are complete before pointers into them are taken.
        for (const auto& g : groups) groupModifiers.push_back(g.modifiers.toVector());
        std::vector<Modifier*> candidateModifiers;
        for (auto& m : modifiers) candidateModifiers.push_back(&m);
        for (auto& list : groupModifiers)
            for (auto& m : list) candidateModifiers.push_back(&m);

        if (modifierItems != costModifierIndex_.end()) {
            for (const CostModifierPatchItem& item : modifierItems->second) {
                // A modifier may name a cost by type id while the item uses the cost's name, so
                // the name is looked up among the node's costs. With field pts and a cost named
                // pts of type abc, modifiers on pts or abc match.
                std::vector<std::string> fields{item.field};
                for (Cost* c : candidates)
                    if (c->name == item.field) fields.push_back(c->typeId);
                std::int64_t counter = 0;
                for (Modifier* m : candidateModifiers) {
                    if (m->type != item.modifierType) continue;
                    if (std::find(fields.begin(), fields.end(), m->field) == fields.end()) continue;
                    if (item.conditionChildId && !modifierReferencesChildId(*m, *item.conditionChildId)) continue;
                    // The counter runs over the modifiers that pass the filters above, the node's
                    // own first and then those in groups, whatever their value. Occurrence 1 is
                    // therefore the second match, and patching the first does not shift it. An
                    // occurrence past the last match changes and counts nothing.
                    if (!item.occurrence || *item.occurrence == counter)
                        modifiersChanged |= examine(m->value, item.expectedOldValue, item.newValue);
                    ++counter;
                }
            }
        }
        if (thresholdItems != thresholdIndex_.end()) {
            // Limited to duplicate taxes on this node, because an atLeast group in another
            // modifier may hold the same number for a different purpose.
            for (const StepperThresholdPatchItem& item : thresholdItems->second)
                for (Modifier* m : candidateModifiers)
                    if (isDuplicateTaxModifier(*m, node.id))
                        modifiersChanged |= patchThresholdInGroups(m->conditionGroups, item);
        }
    }

    if (costsChanged || !added.empty()) {
        if (node.costs) {
            std::vector<Cost> all = costs;
            all.insert(all.end(), added.begin(), added.end());
            *node.costs = SharedList<Cost>(std::move(all));
        }
        if (node.singleCost) *node.singleCost = single;
    }
    // The vectors behind candidateModifiers are moved away here, so those pointers must not be
    // used from this point on.
    if (modifiersChanged) {
        *node.modifiers = SharedList<Modifier>(std::move(modifiers));
        for (std::size_t i = 0; i < groups.size(); ++i) groups[i].modifiers = SharedList<Modifier>(std::move(groupModifiers[i]));
        *node.modifierGroups = SharedList<ModifierGroup>(std::move(groups));
    }
    // An item that only expired leaves the node as it was, so the parent's list is not rebuilt for
    // it.
    return applied_ != appliedBefore;
}

bool DataPatchApplier::patchThresholdInGroups(SharedList<ConditionGroup>& groups, const StepperThresholdPatchItem& item) {
    return rewriteList(groups, [this, &item](ConditionGroup& group) {
        bool changed = rewriteList(group.localConditionGroups, [this, &item](LocalConditionGroup& local) {
            if (local.type != "atLeast") return false;
            // Patch values are text, so the threshold is compared in plain decimal form: 2 matches
            // an expected "2" but not "02".
            const std::string value = std::to_string(local.value);
            if (value == item.expectedOldValue) {
                // std::stoll throws on text that does not start with a number, so newValue must
                // already be known to hold an integer.
                local.value = std::stoll(item.newValue);
                ++applied_;
                return true;
            }
            if (value != item.newValue) ++expired_;
            return false;
        });
        changed |= patchThresholdInGroups(group.conditionGroups, item);
        return changed;
    });
}

bool DataPatchApplier::addStepperTaxes(SelectionEntry& entry) {
    const auto items = taxIndex_.find(entry.id);
    if (items == taxIndex_.end()) return false;
    auto isTax = [&](const Modifier& m) { return isDuplicateTaxModifier(m, entry.id); };
    bool present = std::any_of(entry.modifiers.begin(), entry.modifiers.end(), isTax);
    for (const auto& group : entry.modifierGroups)
        present = present || std::any_of(group.modifiers.begin(), group.modifiers.end(), isTax);
    // An entry that already has a duplicate tax, its own or one from an earlier run, gets none of
    // the items, and all of them count as expired.
    if (present) {
        expired_ += static_cast<int>(items->second.size());
        return false;
    }
    std::vector<Modifier> modifiers = entry.modifiers.toVector();
    // Presence was tested once before the loop, so several items can each add a tax, for instance
    // one per cost type.
    for (const StepperTaxPatchItem& item : items->second) {
        // A field that names one of the entry's costs is replaced by that cost's type id;
        // otherwise it is used as it stands, as when it already is a type id.
        std::string field = item.field;
        for (const auto& cost : entry.costs)
            if (cost.name == item.field) field = cost.typeId;
        modifiers.push_back(buildStepperTaxModifier(item.amount, field, entry.id, item.threshold));
        ++applied_;
    }
    entry.modifiers = SharedList<Modifier>(std::move(modifiers));
    return true;
}

bool DataPatchApplier::modifierReferencesChildId(const Modifier& modifier, const std::string& childId) {
    for (const auto& c : modifier.conditions)
        if (c.childId == childId) return true;
    if (groupsReference(modifier.conditionGroups, childId)) return true;
    for (const auto& r : modifier.repeats)
        if (r.childId == childId) return true;
    return false;
}

// The two tests are separate: the "before" condition and the one naming the entry may be different
// conditions in different groups. The modifier's type and field are not looked at, so a tax on any
// cost counts.
bool DataPatchApplier::isDuplicateTaxModifier(const Modifier& modifier, const std::string& entryId) {
    if (!modifierReferencesChildId(modifier, entryId)) return false;
    for (const auto& c : modifier.conditions)
        if (c.type == "before") return true;
    return groupsHaveBefore(modifier.conditionGroups);
}

// The result must keep passing isDuplicateTaxModifier() for the same entry: addStepperTaxes()
// relies on that test to avoid a second tax, and threshold items find the modifier through it.
Modifier DataPatchApplier::buildStepperTaxModifier(const std::string& amount, const std::string& field,
                                                   const std::string& entryId, std::int64_t threshold) {
    Condition first;
    first.type = "before";
    first.childId = "any";
    first.field = "selections";
    first.scope = "self";
    first.value = 1;
    // The copy carries over field, scope and value; only the type and the child id differ.
    Condition second = first;
    second.type = "instanceOf";
    second.childId = entryId;

    LocalConditionGroup local;
    // patchThresholdInGroups() looks for this type, so another one would put the threshold out of
    // reach of later threshold items.
    local.type = "atLeast";
    local.value = threshold;
    local.scope = "parent";
    local.field = "selections";
    local.repeats = 1;
    local.includeChildSelections = true;
    local.conditions = SharedList<Condition>({first, second});

    ConditionGroup group;
    group.type = "and";
    group.localConditionGroups = SharedList<LocalConditionGroup>({local});

    Modifier modifier;
    modifier.type = "increment";
    modifier.value = amount;
    modifier.field = field;
    modifier.conditionGroups = SharedList<ConditionGroup>({group});
    return modifier;
}

}  // namespace tallyhorn
