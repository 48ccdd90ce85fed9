#include "core/rules/unit_modifier_memo.h"

#include "core/roster/army_list.h"
#include "core/roster/force.h"

namespace tallyhorn {

void UnitModifierMemo::begin(const ArmyList& list, std::uint64_t dataGeneration) {
    // The forces by identity and by id: a condition on the forces of the list reads their ids.
    std::vector<std::pair<const Force*, std::string>> forces;
    forces.reserve(list.forces().size());
    for (const auto& f : list.forces()) forces.emplace_back(f.get(), f->id);
    if (&list != list_ || dataGeneration != dataGeneration_ || forces != forces_) units_.clear();
    list_ = &list;
    forces_ = std::move(forces);
    dataGeneration_ = dataGeneration;
    seen_.clear();
    skipped = 0;
    walked = 0;
}

const UnitModifierMemo::Unit* UnitModifierMemo::find(const Selection* unit) {
    seen_.insert(unit);
    auto it = units_.find(unit);
    return it == units_.end() ? nullptr : &it->second;
}

void UnitModifierMemo::store(const Selection* unit, Unit record) {
    seen_.insert(unit);
    units_[unit] = std::move(record);
}

void UnitModifierMemo::forget(const Selection* unit) {
    seen_.insert(unit);
    units_.erase(unit);
}

void UnitModifierMemo::finish() {
    std::erase_if(units_, [&](const auto& item) { return !seen_.count(item.first); });
    seen_.clear();
}

void UnitModifierMemo::clear() {
    units_.clear();
    seen_.clear();
    forces_.clear();
    list_ = nullptr;
}

}  // namespace tallyhorn
