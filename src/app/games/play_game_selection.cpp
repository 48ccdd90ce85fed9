#include "app/games/play_game_selection.h"

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "core/games/game_tracking_rules.h"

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

std::vector<std::string> ids(const QStringList& installed) {
    std::vector<std::string> out;
    for (const QString& id : installed) out.push_back(id.toStdString());
    return out;
}

}  // namespace

RxValueCell<QString>& PlayGameSelection::picked() { return state().picked; }

void PlayGameSelection::pick(const QString& gameKey) {
    SelectionState& s = state();
    if (s.picked.value() == gameKey) return;
    s.picked.set(gameKey);
    PreferenceStore& store = s.store ? *s.store : PreferenceStore::to();
    store.set(Prefs::playGamePick, gameKey).detach();
}

void PlayGameSelection::restore(const Json& stored) {
    if (!stored.is_string()) return;
    state().picked.set(QString::fromStdString(stored.get<std::string>()));
}

std::vector<GameProfile> PlayGameSelection::games(const QStringList& installedIds) { return playGames(ids(installedIds)); }

GameProfile PlayGameSelection::current(const QStringList& installedIds, const QString& activeId) {
    return currentPlayGame(ids(installedIds), activeId.toStdString(), state().picked.value().toStdString());
}

void PlayGameSelection::setPreferenceStore(PreferenceStore* store) { state().store = store; }

void PlayGameSelection::reset() {
    state().picked.set(QString());
    state().store = nullptr;
}

}  // namespace tallyhorn
