#include "core/edit/option_count_edit.h"

#include "core/edit/option_count_rules.h"
#include "core/roster/army_list.h"

#include <algorithm>

namespace tallyhorn {

using namespace list_edit_lookup;

OptionCountEdit::OptionCountEdit(RulesHost& host, Kind kind, Target target, SelectionEntry entry)
    : host_(host), kind_(kind), target_(std::move(target)), entry_(std::move(entry)) {}

OptionCountEdit& OptionCountEdit::inGroup(std::string groupPath) {
    groupPath_ = std::move(groupPath);
    return *this;
}

OptionCountEdit& OptionCountEdit::ticked(bool ticked, std::optional<std::string> entryLinkId) {
    ticked_ = ticked;
    entryLinkId_ = std::move(entryLinkId);
    return *this;
}

EditChange OptionCountEdit::apply(ArmyList& list) {
    EditChange change;
    passes_ = {};
    Selection* unit = topLevelUnit(list, target_.unitId);
    Selection* parent = unit ? findBelow(*unit, target_.parentId) : nullptr;
    if (!parent) return change;
    Selection* existing = target_.existingId.empty() ? nullptr : findBelow(*parent, target_.existingId);
    if (!target_.existingId.empty() && !existing) return change;  // the chosen selection is gone

    std::vector<const Selection*> held;
    for (const auto& c : parent->children()) held.push_back(c.get());
    bool sizeChanged = false;
    UnitOptionEdits rules(host_, *unit, [&](Selection&, bool size) { sizeChanged = size; });
    switch (kind_) {
        case Kind::plus: rules.handleAdd(entry_, *parent, existing, groupPath_); break;
        case Kind::minus: rules.handleRemove(entry_, *parent, existing); break;
        case Kind::tick: rules.handleSingleSelection(entry_, *parent, ticked_, entryLinkId_, existing); break;
        case Kind::groupChoice: rules.swapGroupChoice(entry_, *parent, ticked_, groupPath_, entryLinkId_, existing); break;
    }
    if (!rules.lastChanged()) return change;
    // Only what the unit holds changed: the rows that name it (its leader's, its host's) show its
    // name alone, so they stay as they are.
    change.addUnit(unit->id);
    // The selection whose children changed, the child counted again and those added; a child
    // taken out is named by its parent.
    std::vector<std::string> named{parent->id};
    for (const auto& c : parent->children())
        if (c->id == target_.existingId || std::find(held.begin(), held.end(), c.get()) == held.end()) named.push_back(c->id);
    change.addSelections(unit->id, named);
    passes_.reassessHidden = true;
    passes_.rebuildUnitId = unit->id;
    passes_.sizeChanged = sizeChanged;
    // Case-sensitive on purpose: "Detachment Choice" counts, "detachment" does not.
    if (parent->name.find("Detachment") != std::string::npos) {
        passes_.recalculate = true;
        passes_.syncDisposition = true;
    }
    return change;
}

}  // namespace tallyhorn
