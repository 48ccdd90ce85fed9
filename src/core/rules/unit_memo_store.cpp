/*
 * Decides whether records from an earlier pass still apply, by comparing the list's address, the
 * data generation and each force's address and id, in order.
 */
#include "core/rules/unit_memo_store.h"

#include "core/roster/army_list.h"
#include "core/roster/force.h"

namespace tallyhorn {

bool UnitMemoOwner::renew(const ArmyList& list, std::uint64_t dataGeneration) {
    std::vector<std::pair<const Force*, std::string>> forces;
    forces.reserve(list.forces().size());
    for (const auto& f : list.forces()) forces.emplace_back(f.get(), f->id);
    // Must run before the members are overwritten; they are replaced even on a mismatch, so the
    // next pass is compared with this one.
    const bool same = &list == list_ && dataGeneration == dataGeneration_ && forces == forces_;
    list_ = &list;
    forces_ = std::move(forces);
    dataGeneration_ = dataGeneration;
    return same;
}

void UnitMemoOwner::clear() {
    // No list has a null address, so the next renew returns false.
    list_ = nullptr;
    forces_.clear();
    dataGeneration_ = 0;
}

}  // namespace tallyhorn
