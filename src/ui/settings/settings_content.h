#pragma once

#include <QtCore/QString>

#include <functional>

class QWidget;

namespace tallyhorn {

class SettingsScreenState;

// Builds the content of one section of the settings screen (the views under its title), parented
// to `parent`; null when the section shows nothing now.
using SettingsContentFactory = std::function<QWidget*(SettingsScreenState& state, QWidget* parent)>;

// The content builders of the settings screen's sections, each set at start-up by the code that
// owns the section; the screen wraps each in its titled section and applies the rules of when it
// shows. A section whose builder is unset is left out.
struct SettingsContent {
    SettingsContentFactory account;            // "Account" (cached, starts expanded)
    SettingsContentFactory playerInformation;  // "Player Information" (cached)
    SettingsContentFactory listSync;           // "List Sync" (built again when the state changes)
    SettingsContentFactory drumvale;           // "Drumvale"
    SettingsContentFactory appearance;         // "Appearance"
    SettingsContentFactory listBuilding;       // "List Building"
    SettingsContentFactory gameSystems;        // "Game Systems"
    SettingsContentFactory homebrew;           // "Homebrew Data"
    SettingsContentFactory gameTracking;       // "Game Tracking"
    SettingsContentFactory hobby;              // "Hobby Tracking" (built again when the state changes)
    SettingsContentFactory videoOverlay;       // "Video Overlay"
    SettingsContentFactory deleteLists;        // "Delete Lists"
    SettingsContentFactory adminTools;         // "Admin Tools" (only for the administrator account)

    static SettingsContent& shared();
};

}  // namespace tallyhorn
