#pragma once

#include "core/roster/selection.h"

namespace tallyhorn {

class RulesEngine;

// Keeps model selections whose "selections" constraint the game data marks automatic at the
// nearest count their (modified) minimum and maximum allow, walking one unit's tree; also gives
// model selections that lost their group path that path back.
class AutomaticCountReconciler {
public:
    static void reconcile(RulesEngine& engine, Selection& unit);
};

// Brings a unit's or model's discrete size groups and automatic model counts to what its size now
// allows; other selections are left alone.
void repopulateSizeDefaults(RulesEngine& engine, Selection& selection, bool sizeSelectionChanged);

}  // namespace tallyhorn
