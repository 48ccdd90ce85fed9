#pragma once

#include <QtCore/QMetaObject>
#include <QtCore/QString>

#include <functional>
#include <vector>

namespace tallyhorn {

class PreferenceStore;

// The settings that act on the running program whenever their value changes, whoever changed
// it (a screen, another service, a row pulled by preference sync): the colour theme, and the
// data-hotfix switch, which reloads the lists of patched game systems.
class PreferenceEffects {
public:
    // What the effects act on; the owners (palette, data-patch service) live in other layers.
    struct Targets {
        std::function<QString()> currentThemeName;
        std::function<void(const QString&)> applyTheme;
        // Starts the reload of patched lists without waiting, when the data-patch service is
        // registered.
        std::function<void()> refreshPatchedArmyLists;
    };

    PreferenceEffects() = default;
    ~PreferenceEffects() { dispose(); }
    PreferenceEffects(const PreferenceEffects&) = delete;
    PreferenceEffects& operator=(const PreferenceEffects&) = delete;

    // Connects the reactions to the store's observables, replacing an earlier installation.
    // Values present at installation trigger nothing.
    void install(PreferenceStore& store, Targets targets);
    void dispose();

private:
    std::vector<QMetaObject::Connection> connections_;
};

}  // namespace tallyhorn
