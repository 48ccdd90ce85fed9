#pragma once

#include <memory>

namespace tallyhorn {

class ArmyList;
class CatalogueReferenceProvider;
class GameDataService;

// The reference made from the installed catalogues of a list's game system, handed the game
// system, catalogue and libraries the game data holds for that list when it holds them: a
// datasheet of one of the list's units then reads no catalogue file (a tap must not load game
// data on the event loop).
std::shared_ptr<CatalogueReferenceProvider> openListReference(const GameDataService* gameData, const ArmyList& list);

}  // namespace tallyhorn
