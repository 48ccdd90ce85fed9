#pragma once

#include "app/base/rx_value_cell.h"
#include "app/util/json.h"
#include "core/gamedata/game_profiles.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace tallyhorn {

class PreferenceStore;

// Which game the Play tab shows (a game key: "wh40k" or "drumvale"; "" until one is picked).
// Stored as the device preference "playGamePick".
class PlayGameSelection {
public:
    static RxValueCell<QString>& picked();
    // Makes the key the picked game and stores it; the same key again writes nothing.
    static void pick(const QString& gameKey);
    // Takes the stored value when it is a text; writes nothing.
    static void restore(const Json& stored);
    // The games offered and the one shown for the installed ids (see playGames, currentPlayGame).
    static std::vector<GameProfile> games(const QStringList& installedIds);
    static GameProfile current(const QStringList& installedIds, const QString& activeId);

    static void setPreferenceStore(PreferenceStore* store);
    static void reset();
};

}  // namespace tallyhorn
