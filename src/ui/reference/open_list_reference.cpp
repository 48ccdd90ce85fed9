#include "ui/reference/open_list_reference.h"

#include "app/reference/catalogue_reference_provider.h"
#include "app/shell/app_controller.h"
#include "app/util/qt_text.h"
#include "core/roster/army_list.h"
#include "core/roster/installed_system_key.h"

namespace tallyhorn {

std::shared_ptr<CatalogueReferenceProvider> openListReference(const AppController* controller, const ArmyList& list) {
    const std::string& key = installedSystemKey(list);
    auto provider = CatalogueReferenceProvider::forSystem(key);
    if (controller && !list.catalogue.empty() && controller->holdsCatalogue(toQString(key), toQString(list.catalogue)))
        provider->adopt(controller->gameSystemCell.value(), list.catalogue, controller->catalogueCell.value(), controller->librariesCell.value());
    return provider;
}

}  // namespace tallyhorn
