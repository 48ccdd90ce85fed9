#pragma once

#include <QtCore/QString>

#include <string>

namespace tallyhorn {

// The points of the game system loaded now: the word after a value ("pts", "Cans") and the name
// its cost lines carry ("pts", " Cans"); "pts" when none is loaded.
QString loadedPointsUnit();
std::string loadedPointsCostName();

}  // namespace tallyhorn
