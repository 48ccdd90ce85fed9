#include "app/reference/reference_game_selection.h"

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"

namespace tallyhorn {

namespace {

struct SelectionState {
    RxValueCell<QString> picked;
    PreferenceStore* store = nullptr;
};

SelectionState& state() {
    static SelectionState s;
    return s;
}

}  // namespace

RxValueCell<QString>& ReferenceGameSelection::picked() { return state().picked; }

void ReferenceGameSelection::pick(const QString& systemId) {
    SelectionState& s = state();
    if (s.picked.value() == systemId) return;
    s.picked.set(systemId);
    PreferenceStore& store = s.store ? *s.store : PreferenceStore::to();
    store.set(Prefs::referenceGamePick, systemId).detach();
}

void ReferenceGameSelection::restore(const Json& stored) {
    if (!stored.is_string()) return;
    state().picked.set(QString::fromStdString(stored.get<std::string>()));
}

std::vector<ReferenceGameChoice> ReferenceGameSelection::choices(const QStringList& installedIds) {
    std::vector<std::string> ids;
    for (const QString& id : installedIds) ids.push_back(id.toStdString());
    return referenceGameChoices(ids);
}

void ReferenceGameSelection::setPreferenceStore(PreferenceStore* store) { state().store = store; }

void ReferenceGameSelection::reset() {
    state().picked.set(QString());
    state().store = nullptr;
}

}  // namespace tallyhorn
