/*
 * Announces a change to a selection's children two levels down, so a listener also hears of the
 * counts that move with them.
 */
#include "core/rules/unit_writes.h"

#include "core/roster/selection.h"

namespace tallyhorn {

void tellChildrenWrite(UnitWrites* writes, const Selection& parent) {
    if (!writes) return;
    writes->write(parent, UnitWrites::children);
    for (const auto& child : parent.children()) {
        writes->write(*child, UnitWrites::number | UnitWrites::children);
        for (const auto& held : child->children()) writes->write(*held, UnitWrites::number);
    }
}

}  // namespace tallyhorn
