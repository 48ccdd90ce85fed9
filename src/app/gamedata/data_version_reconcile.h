#pragma once

#include "core/building/data_version_repair.h"
#include "core/roster/army_list.h"

#include <QtCore/QString>

#include <map>
#include <optional>
#include <string>

namespace tallyhorn {

// The data-version stamp of saved lists as the app reaches it: the core's stamp, check and
// repair, and the alias ids an installed system ships.
class DataVersionReconcile {
public:
    static void stamp(ArmyList& list, const std::optional<std::string>& version) { stampDataVersion(list, version); }
    static bool isStale(const ArmyList& list, const std::optional<std::string>& version) {
        return isDataVersionStale(list, version);
    }
    // The alias ids ("meta/ids.json", member "aliasIds") of an installed system: old id to new.
    static std::map<std::string, std::string> loadAliasIds(const QString& systemDir);
    static DataReconcileReport repair(RulesHost& host, ArmyList& list, const std::map<std::string, std::string>& aliasIds,
                                      const std::optional<std::string>& version) {
        return repairDataVersion(host, list, aliasIds, version);
    }
};

}  // namespace tallyhorn
