#pragma once

#include <string>
#include <vector>

namespace tallyhorn {

class ArmyList;

// The names of the list's chosen detachments: with the detachment term of the list's game
// profile ("Detachment" for Warhammer 40,000), the non-empty names of the direct children of
// every top-level selection whose name contains the term, over all forces in order, without
// repeats. Empty when the profile has no such term. Only reads the list.
std::vector<std::string> selectedDetachmentNames(const ArmyList& list);

}  // namespace tallyhorn
