/*
 * Holds the one process-wide state object, built on first use.
 */
#include "app/gamedata/installed_systems_state.h"

namespace tallyhorn {

InstalledSystemsState& InstalledSystemsState::shared() {
    static InstalledSystemsState state;
    return state;
}

}  // namespace tallyhorn
