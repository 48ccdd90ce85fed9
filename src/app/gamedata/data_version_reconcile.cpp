/*
 * Reads the old-to-new id map of an installed system from its JSON file, giving an empty map where
 * the file is missing or cannot be used.
 */
#include "app/gamedata/data_version_reconcile.h"

#include "app/util/app_data_directory.h"
#include "app/util/error_text.h"
#include "app/util/json.h"
#include "core/util/log.h"

#include <QtCore/QFile>

#include <nlohmann/json.hpp>

namespace tallyhorn {

std::map<std::string, std::string> DataVersionReconcile::loadAliasIds(const QString& systemDir) {
    std::map<std::string, std::string> aliases;
    const QString path = AppDataDirectory::shared().path() + "/BSData/" + systemDir + "/meta/ids.json";
    QFile file(path);
    // A system without the file is an ordinary case and returns quietly; a file that exists but
    // fails to open or parse is logged.
    if (!file.exists()) return aliases;
    try {
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        const Json json = Json::parse(file.readAll().toStdString());
        if (!json.is_object() || !json.contains("aliasIds") || !json["aliasIds"].is_object()) return aliases;
        for (const auto& [key, value] : json["aliasIds"].items())
            if (value.is_string()) aliases[key] = value.get<std::string>();
    } catch (...) {
        Log::warning("Could not read alias ids for \"" + systemDir.toStdString() + "\" (non-fatal): " + describeCurrentError());
        // Drops entries copied before the failure, so a failed read never leaves a half-filled
        // map.
        aliases.clear();
    }
    return aliases;
}

}  // namespace tallyhorn
