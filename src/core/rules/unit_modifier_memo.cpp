/*
 * Carries one record per unit from one modifier pass to the next through a UnitMemoStore. A pass
 * calls begin, then find, store or forget for its units, then finish, which drops units that none
 * of those calls named.
 */
#include "core/rules/unit_modifier_memo.h"

namespace tallyhorn {

void UnitModifierMemo::begin(const ArmyList& list, std::uint64_t dataGeneration) {
    units_.begin(list, dataGeneration);
    skipped = 0;
    walked = 0;
}

const UnitModifierMemo::Unit* UnitModifierMemo::find(const Selection* unit) { return units_.find(unit); }

void UnitModifierMemo::store(const Selection* unit, Unit record) { units_.store(unit, std::move(record)); }

void UnitModifierMemo::forget(const Selection* unit) { units_.forget(unit); }

void UnitModifierMemo::finish() { units_.finish(); }

void UnitModifierMemo::clear() { units_.clear(); }

}  // namespace tallyhorn
