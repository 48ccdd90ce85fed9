#pragma once

#include "app/games/live_game_service.h"
#include "app/util/future.h"

class QWidget;

namespace tallyhorn {

// The "Game ended" dialog shown when the peer ends a live game: who ended it, both merged final
// scores, and "Keep playing" (false) or "Save and end" (true). Modal; a click outside does not
// close it, and closing it any other way answers false.
Future<bool> showLiveGameEndDialog(LiveEndPrompt prompt, QWidget* parent = nullptr);

}  // namespace tallyhorn
