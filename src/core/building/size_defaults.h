#pragma once

#include "core/roster/selection.h"

namespace tallyhorn {

// Keeps model selections whose "selections" constraint the game data marks automatic at the
// nearest count their (modified) minimum and maximum allow, walking one unit's tree; also gives
// model selections that lost their group path that path back.
class AutomaticCountReconciler {
public:
    static void reconcile(Selection& unit);
};

}  // namespace tallyhorn
