#pragma once

#include <QtCore/QString>

#include <string>

namespace tallyhorn {

struct GameSystem;

// The points of a game system: the word after a value ("pts", "Cans") and the name its cost
// lines carry ("pts", " Cans"); "pts" for none.
QString pointsUnitOf(const GameSystem* system);
std::string pointsCostNameOf(const GameSystem* system);

}  // namespace tallyhorn
