/*
 * Moves settings between the preference store and the live state that follows them. Loading pushes
 * values outward: the game system into a cell owned elsewhere, the two game picks through their
 * own restore calls. The sort setters start their write and return without waiting for it, while
 * savePreference completes only once its write has.
 */
#include "app/shell/app_preferences.h"

#include "app/games/play_game_selection.h"
#include "app/reference/reference_game_selection.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "core/util/log.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tallyhorn {
namespace {

const std::vector<QString>& sortFields() {
    static const std::vector<QString> fields = {"name", "detachment", "faction", "force", "gameSystem", "lastModified", "points"};
    return fields;
}

}  // namespace

// The cell is kept as a reference, so a null pointer throws here, and the cell must outlive this
// object.
AppPreferences::AppPreferences(Dependencies deps)
    : store_(deps.store),
      activeGameSystemId_(deps.activeGameSystemId ? *deps.activeGameSystemId
                                                  : throw std::logic_error("AppPreferences needs the active game system's cell")) {}

PreferenceStore& AppPreferences::store() const { return store_ ? *store_ : PreferenceStore::to(); }

Future<void> AppPreferences::loadAllPreferences() {
    const QString id = store().get(Prefs::activeGameSystemId);
    // With no stored id the cell keeps the value it already has.
    if (!id.isEmpty()) activeGameSystemId_.set(id);
    if (const PrefEntry* pick = store().entry(Prefs::referenceGamePick.key)) ReferenceGameSelection::restore(pick->value);
    if (const PrefEntry* pick = store().entry(Prefs::playGamePick.key)) PlayGameSelection::restore(pick->value);
    co_return;
}

Future<void> AppPreferences::savePreference(std::string key, Json value) {
    Log::debug("Saving preference " + key);
    co_await store().setByKey(key, value);
}

// The match is exact and case-sensitive: "points" is stored, while "Points" leaves the earlier
// setting in place.
void AppPreferences::setAllListsSortBy(const QString& value) {
    const auto& fields = sortFields();
    if (std::find(fields.begin(), fields.end(), value) == fields.end()) {
        Log::warning("Invalid All Lists sort preference: " + value.toStdString());
        return;
    }
    Log::debug("Setting All Lists sort preference to: " + value.toStdString());
    store().set(Prefs::allListsSortBy, value).detach();
}

void AppPreferences::setAllListsSortAscending(bool value) { store().set(Prefs::allListsSortAscending, value).detach(); }

}  // namespace tallyhorn
