/*
 * Holds one process-wide choice of game in a single StoredPick tied to the playGamePick
 * preference, and passes it with the installed ids, turned from Qt strings into standard ones, to
 * the rules that list and choose games.
 */
#include "app/games/play_game_selection.h"

#include "app/settings/prefs.h"
#include "app/settings/stored_pick.h"
#include "core/games/game_tracking_rules.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

StoredPick& state() {
    static StoredPick s(Prefs::playGamePick);
    return s;
}

std::vector<std::string> ids(const QStringList& installed) {
    std::vector<std::string> out;
    for (const QString& id : installed) out.push_back(id.toStdString());
    return out;
}

}  // namespace

RxValueCell<QString>& PlayGameSelection::picked() { return state().picked(); }

void PlayGameSelection::pick(const QString& gameKey) { state().pick(gameKey); }

void PlayGameSelection::restore(const Json& stored) { state().restore(stored); }

std::vector<GameProfile> PlayGameSelection::games(const QStringList& installedIds) { return playGames(ids(installedIds)); }

// The pick is read afresh at each call and handed on unchecked, so before any pick currentPlayGame
// gets an empty string as its last argument.
GameProfile PlayGameSelection::current(const QStringList& installedIds, const QString& activeId) {
    return currentPlayGame(ids(installedIds), activeId.toStdString(), state().picked().value().toStdString());
}

void PlayGameSelection::setPreferenceStore(PreferenceStore* store) { state().setPreferenceStore(store); }

void PlayGameSelection::reset() { state().reset(); }

}  // namespace tallyhorn
