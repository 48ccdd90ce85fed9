#pragma once

#include "app/util/future.h"

class QWidget;

namespace tallyhorn {

// The match history's game button. While a game is tracked it shows the tracking page of the
// Play tab; otherwise the user picks one of their 11th-edition lists, the list is checked and
// loaded, the opponent is confirmed, the list is shown in the list-building tab and the
// tracker's game start runs for it. Returns at once; `context` is the history screen, and the
// last step runs only while it still exists.
void startGameFromMatchHistory(QWidget* context);

// The same, finishing when the whole start has run (or stopped).
Future<void> runGameStartFromMatchHistory(QWidget* context);

}  // namespace tallyhorn
