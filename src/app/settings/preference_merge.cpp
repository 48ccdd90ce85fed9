/*
 * Chooses between a local entry and a server row by the dirty flag and the change stamp.
 */
#include "app/settings/preference_merge.h"

namespace tallyhorn {

ServerRowAction resolveServerRow(const PrefEntry* local, const PrefEntry* sent) {
    if (!local || !local->dirty) return ServerRowAction::adopt;
    if (sent && local->updatedAt == sent->updatedAt) return ServerRowAction::adopt;
    return ServerRowAction::keepLocal;
}

}  // namespace tallyhorn
