/*
 * Fills the content slots of the shared settings registry with functions that build the sections.
 * Nothing is built here: a section comes into being when its function is called with a parent, so
 * this has to run before the sections are asked for. Calling it again just replaces the functions.
 */
#include "ui/settings/general_settings.h"

#include "ui/settings/admin_tools_section.h"
#include "ui/settings/player_information_section.h"
#include "ui/settings/preference_sections.h"
#include "ui/settings/settings_content.h"

namespace tallyhorn {

void registerGeneralSettings() {
    SettingsContent& content = SettingsContent::shared();
    content.playerInformation = [](SettingsScreenState& state, QWidget* parent) -> QWidget* {
        // The parent passed in owns the new section, as usual for Qt widgets.
        return new PlayerInformationSection(state, parent);
    };
    content.listBuilding = [](SettingsScreenState&, QWidget* parent) { return PreferenceSections::listBuilding(parent); };
    content.homebrew = [](SettingsScreenState&, QWidget* parent) { return PreferenceSections::homebrew(parent); };
    content.gameTracking = [](SettingsScreenState&, QWidget* parent) { return PreferenceSections::gameTracking(parent); };
    content.hobby = [](SettingsScreenState&, QWidget* parent) { return PreferenceSections::hobby(parent); };
    content.adminTools = [](SettingsScreenState& state, QWidget* parent) { return AdminToolsSection::build(state, parent); };
}

}  // namespace tallyhorn
