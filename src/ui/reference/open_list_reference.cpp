#include "ui/reference/open_list_reference.h"

#include "app/reference/catalogue_reference_provider.h"
#include "app/shell/game_data_service.h"
#include "app/util/qt_text.h"
#include "core/roster/army_list.h"
#include "core/roster/installed_system_key.h"

namespace tallyhorn {

std::shared_ptr<CatalogueReferenceProvider> openListReference(const GameDataService* gameData, const ArmyList& list) {
    const std::string& key = installedSystemKey(list);
    auto provider = CatalogueReferenceProvider::forSystem(key);
    // A faction taken before is not taken again (asking the game data whether it holds the
    // catalogue costs more than the rest of a tile's click for its unit).
    if (gameData && !list.catalogue.empty() && !provider->hasFaction(list.catalogue) &&
        gameData->holdsCatalogue(toQString(key), toQString(list.catalogue)))
        provider->adopt(gameData->gameSystemCell.value(), list.catalogue, gameData->catalogueCell.value(), gameData->librariesCell.value());
    return provider;
}

}  // namespace tallyhorn
