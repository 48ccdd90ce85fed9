#pragma once

#include "core/drumvale/force/force_keys.h"

#include <QtCore/QString>

#include <optional>
#include <string>

namespace tallyhorn {

class ArmyList;

// What force codes need of an installed Drumvale system: its key tables and data version, read
// afresh from its directory under "BSData" on every call.
struct InstalledDruForceData {
    static std::optional<DruForceKeys> keys(const QString& systemDir);
    // The trimmed ".r2version" of the directory, or nothing.
    static std::optional<std::string> dataVersion(const QString& systemDir);
    // A list's system directory: its game-system name, else its game-system id.
    static QString systemDirOf(const ArmyList& list);
};

}  // namespace tallyhorn
