/*
 * Stores the addresses of three builder functions in the shared settings content; a section's
 * widgets are made when its function is called.
 */
#include "ui/settings/data_and_overlay_settings.h"

#include "ui/settings/delete_lists_section.h"
#include "ui/settings/game_systems_section.h"
#include "ui/settings/settings_content.h"
#include "ui/settings/video_overlay_section.h"

namespace tallyhorn {

void registerDataAndOverlaySettings() {
    SettingsContent& content = SettingsContent::shared();
    content.gameSystems = &buildGameSystemsSettings;
    content.videoOverlay = &buildVideoOverlaySettings;
    content.deleteLists = &buildDeleteListsSettings;
}

}  // namespace tallyhorn
