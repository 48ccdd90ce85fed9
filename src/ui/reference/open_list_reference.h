#pragma once

#include "app/util/future.h"

#include <QtCore/QVariant>

#include <memory>
#include <optional>
#include <string>

namespace tallyhorn {

class ArmyList;
class CatalogueReferenceProvider;
class GameDataService;
class ReferenceService;

// The reference made from the installed catalogues of a list's game system, handed the game
// system, catalogue and libraries the game data holds for that list when it holds them: a
// datasheet of one of the list's units then reads no catalogue file (a tap must not load game
// data on the event loop).
std::shared_ptr<CatalogueReferenceProvider> openListReference(const GameDataService* gameData, const ArmyList& list);

// The argument of the datasheet route ("/reference-unit") for a unit of the list, by its catalogue
// entry's name and id: from the list's own catalogue where the game's reference is made from its
// catalogues; else from the edition's reference, unless that is not on this device and the lookup
// would only try to read it again; else from the catalogues installed for the list, with a note
// on the page that says why they stand in. None when nothing knows the unit. The list's tile and
// its row in the editor open the same page for a unit.
Future<std::optional<QVariant>> listUnitReferenceArgument(GameDataService* gameData, const ArmyList& list, std::string name,
                                                         std::string entryId, std::shared_ptr<ReferenceService> service);

}  // namespace tallyhorn
