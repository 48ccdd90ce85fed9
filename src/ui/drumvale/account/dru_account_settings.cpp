/*
 * Sets the settings content's `drumvale` builder, which looks the account service up each time it
 * is called, so registering it later still counts; the widget it returns belongs to the given
 * parent.
 */
#include "ui/drumvale/account/dru_account_settings.h"

#include "app/drumvale/account/dru_account_service.h"
#include "app/base/service_registry.h"
#include "ui/drumvale/account/dru_account_section.h"
#include "ui/settings/settings_content.h"

namespace tallyhorn {

void registerDruAccountSettings() {
    SettingsContent::shared().drumvale = [](SettingsScreenState&, QWidget* parent) -> QWidget* {
        auto& registry = ServiceRegistry::shared();
        DruAccountService* service = registry.find<DruAccountService>();
        if (!service) return nullptr;
        return new DruAccountSection(*service, DruAccountSection::Services::registered(), DruAccountSection::Options{}, parent);
    };
}

}  // namespace tallyhorn
