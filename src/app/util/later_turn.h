#pragma once

#include "app/util/future.h"

namespace tallyhorn {

// Finishes on a later turn of the event loop, after the input and paints already waiting (at once
// when there is no event loop): a coroutine that awaits it between long steps lets the window
// answer and draw in between instead of holding the loop for all of them in one turn.
Future<void> laterTurn();

}  // namespace tallyhorn
