#pragma once

#include <memory>

namespace tallyhorn {

class AppController;
class ArmyList;
class CatalogueReferenceProvider;

// The reference made from the installed catalogues of a list's game system, handed the game
// system, catalogue and libraries the controller holds for that list when it holds them: a
// datasheet of one of the list's units then reads no catalogue file (a tap must not load game
// data on the event loop).
std::shared_ptr<CatalogueReferenceProvider> openListReference(const AppController* controller, const ArmyList& list);

}  // namespace tallyhorn
