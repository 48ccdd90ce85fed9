/*
 * Ties two store observables to actions the caller supplies: the theme cell applies its new name,
 * the hotfix cell asks for a list refresh, and the connections are kept so they can be cut.
 */
#include "app/settings/preference_effects.h"

#include "app/settings/preference_store.h"

namespace tallyhorn {

void PreferenceEffects::install(PreferenceStore& store, Targets targets) {
    dispose();
    auto& theme = store.stringRx(Prefs::theme);
    connections_.push_back(QObject::connect(&theme, &RxValueCellBase::changed, &theme, [&theme, targets] {
        const QString name = theme.value();
        // A theme already in effect is not applied a second time.
        if (targets.currentThemeName && targets.currentThemeName() == name) return;
        if (targets.applyTheme) targets.applyTheme(name);
    }));
    auto& hotfixes = store.boolRx(Prefs::enableDataHotfixes);
    connections_.push_back(QObject::connect(&hotfixes, &RxValueCellBase::changed, &hotfixes, [targets] {
        if (targets.refreshPatchedArmyLists) targets.refreshPatchedArmyLists();
    }));
}

void PreferenceEffects::dispose() {
    for (const auto& connection : connections_) QObject::disconnect(connection);
    connections_.clear();
}

}  // namespace tallyhorn
