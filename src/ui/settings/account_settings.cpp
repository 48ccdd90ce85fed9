/*
 * Puts two builder lambdas into the shared settings content. No widget is made here: each lambda
 * builds its section when it is called with a state and a parent.
 */
#include "ui/settings/account_settings.h"

#include "ui/settings/account_section.h"
#include "ui/settings/list_sync_section.h"
#include "ui/settings/settings_content.h"

namespace tallyhorn {

void registerAccountSettings() {
    SettingsContent& content = SettingsContent::shared();
    // A lambda rather than the function's address, because makeAccountContent has a third,
    // defaulted parameter that a call through a pointer would not fill in.
    content.account = [](SettingsScreenState& state, QWidget* parent) { return makeAccountContent(state, parent); };
    content.listSync = [](SettingsScreenState& state, QWidget* parent) { return makeListSyncContent(state, parent); };
}

}  // namespace tallyhorn
