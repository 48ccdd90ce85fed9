#pragma once

#include "app/gamedata/data_update_gate.h"
#include "app/util/future.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace tallyhorn {

class RulesState;

// The loaded game data of the running application: which systems are installed and active, the
// loading of a system and a catalogue, and the rules engine's working state over what is loaded.
// The controller provides it; services that build lists on the loaded data are handed it.
class GameDataLoading {
public:
    // The installed game-system folders, as last listed.
    virtual QStringList installedSystemNames() const = 0;
    // The id of the active game system.
    virtual QString activeSystemId() const = 0;
    virtual Future<void> loadGameSystem(QString key, GateContext context = {}) = 0;
    virtual Future<void> loadCatalogue(QString key, QString catalogueName, GateContext context = {}) = 0;
    // Whether the last catalogue load failed: lists of that catalogue are not to be recomputed
    // (nor saved) against other data.
    virtual bool catalogueLoadFailed() const = 0;
    virtual RulesState& rulesState() = 0;

protected:
    ~GameDataLoading() = default;
};

}  // namespace tallyhorn
