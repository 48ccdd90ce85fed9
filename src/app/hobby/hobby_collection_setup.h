#pragma once

namespace tallyhorn {

class ArmyList;
class HobbyCollectionService;

// Registers the hobby collection client and then the hobby collection (started at once: load,
// then its sync schedule), each only when missing, so a second network start-up is harmless.
// Also lets the allocation cache empty itself at the end of each turn of the event loop.
HobbyCollectionService& registerHobbyCollection();

// Fills the points-per-model estimates the collection lacks from the units of the list, quietly.
void backfillHobbyPointsFromList(const ArmyList& list, HobbyCollectionService& store);

// Whether point estimates are shown: the "showHobbyPoints" setting of a registered controller.
bool hobbyPointsEnabled();

}  // namespace tallyhorn
