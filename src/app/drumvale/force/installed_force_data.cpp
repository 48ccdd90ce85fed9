/*
 * Finds an installed system's directory under "BSData" and reads its key tables, and turns an army
 * list into that directory's name. Nothing is kept between calls.
 */
#include "app/drumvale/force/installed_force_data.h"

#include "app/gamedata/bsdata_r2_service.h"
#include "app/util/app_data_directory.h"
#include "core/roster/army_list.h"
#include "core/util/log.h"

#include <filesystem>

namespace tallyhorn {

std::optional<DruForceKeys> InstalledDruForceData::keys(const QString& systemDir) {
    std::filesystem::path root;
    try {
        // The UTF-16 string keeps characters outside ASCII intact on Windows, where a narrow
        // string would be read in the active code page.
        root = std::filesystem::path(AppDataDirectory::shared().filePath(QStringLiteral("BSData")).toStdU16String());
    } catch (const std::exception& e) {
        Log::warning("Could not read force keys for \"" + systemDir.toStdString() + "\": " + e.what());
        return std::nullopt;
    }
    return DruForceKeys::load(root, systemDir.toStdString());
}

std::optional<std::string> InstalledDruForceData::dataVersion(const QString& systemDir) {
    return BsdataR2Service::localVersion(systemDir);
}

QString InstalledDruForceData::systemDirOf(const ArmyList& list) {
    return QString::fromStdString(list.gameSystemName.empty() ? list.gameSystemId : list.gameSystemName);
}

}  // namespace tallyhorn
