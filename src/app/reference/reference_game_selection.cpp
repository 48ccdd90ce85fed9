/*
 * Forwards every call to one StoredPick bound to Prefs::referenceGamePick, so the whole program
 * shares a single pick and the class itself holds no data.
 */
#include "app/reference/reference_game_selection.h"

#include "app/settings/prefs.h"
#include "app/settings/stored_pick.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {

namespace {

// Built on first use and the same object from then on, so a store set earlier still applies to
// later picks.
StoredPick& state() {
    static StoredPick s(Prefs::referenceGamePick);
    return s;
}

}  // namespace

RxValueCell<QString>& ReferenceGameSelection::picked() { return state().picked(); }

void ReferenceGameSelection::pick(const QString& systemId) { state().pick(systemId); }

void ReferenceGameSelection::restore(const Json& stored) { state().restore(stored); }

std::vector<ReferenceGameChoice> ReferenceGameSelection::choices(const QStringList& installedIds) {
    std::vector<std::string> ids;
    for (const QString& id : installedIds) ids.push_back(id.toStdString());
    return referenceGameChoices(ids);
}

void ReferenceGameSelection::setPreferenceStore(PreferenceStore* store) { state().setPreferenceStore(store); }

void ReferenceGameSelection::reset() { state().reset(); }

}  // namespace tallyhorn
