/*
 * Finds entries limited to one per roster or force and where the roster already uses them. Both
 * lookups first ask isOncePerForce and then walk every force, one testing the top-level selections
 * themselves, the other only what lies below them.
 */
#include "core/roster/entry_path.h"
#include "core/rules/force_unique_use.h"

#include "core/gamedata/selection_entry.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"

namespace tallyhorn {
namespace {

bool isOf(const Selection& s, const SelectionEntry& entry) {
    return EntryPath::lastOf(s.entryId) == entry.id;
}

// Searches depth first at any depth; `s` itself is not tested.
bool holds(const Selection& s, const SelectionEntry& entry) {
    for (const auto& c : s.children())
        if (isOf(*c, entry) || holds(*c, entry)) return true;
    return false;
}

}  // namespace

bool ForceUniqueUse::isOncePerForce(const SelectionEntry& entry) {
    // Only a maximum of exactly 1 counts, so a limit of 0 or 2 does not qualify.
    for (const auto& c : entry.constraints)
        if (c.type == "max" && c.value == 1 && c.field == "selections" && (c.scope == "roster" || c.scope == "force"))
            return true;
    return false;
}

bool ForceUniqueUse::alreadyInForce(const SelectionEntry& entry, const ArmyList& list) {
    if (!isOncePerForce(entry)) return false;
    for (const auto& force : list.forces())
        for (const auto& s : force->selections)
            if (isOf(*s, entry)) return true;
    return false;
}

std::optional<std::string> ForceUniqueUse::heldByOther(const SelectionEntry& entry, const ArmyList& list,
                                                       const Selection* editing) {
    if (!isOncePerForce(entry)) return std::nullopt;
    for (const auto& force : list.forces())
        for (const auto& s : force->selections) {
            // The id is compared too, so a separate object with the edited selection's id is also
            // passed over.
            if (editing && (s.get() == editing || s->id == editing->id)) continue;
            if (holds(*s, entry)) return s->name;
        }
    return std::nullopt;
}

}  // namespace tallyhorn
