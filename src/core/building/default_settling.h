#pragma once

#include "core/roster/selection.h"

namespace tallyhorn {

class RulesEngine;

// Mends what a unit's default build broke once the whole unit stands. The defaults are chosen
// option by option while the unit grows, so a limit that follows the unit's size (one special
// weapon per ten models) or an option that closes others (a weapon pair that replaces two
// weapons) is read before the rest is there. With the unit complete:
// - a model type taken more often than its own wargear allows (two gunners where the unit has
//   room for one gun) gives the copies its wargear cannot serve to its group's default model;
// - an optional choice that pushes other choices over their limits is taken back out.
// Only limits inside the unit are looked at; those of the force and the list are not the
// defaults' to meet.
void settleDefaultBuild(RulesEngine& engine, Selection& unit);

}  // namespace tallyhorn
