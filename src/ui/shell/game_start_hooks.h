#pragma once

namespace tallyhorn {

class LiveGameService;

// Hands the game start flow and the set-opponent dialog to the list view, and the live-game
// service's pending join code and the join flow to the tab shell's link hand-off.
void installGameStartHooks(LiveGameService* live);

}  // namespace tallyhorn
