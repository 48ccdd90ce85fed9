/*
 * Reads one installed system's ability damage file and decodes it. All the work is done before the
 * function returns, so the future it hands back is already complete. An id that could point
 * outside its folder and an absent file give nothing quietly, while a failed read or parse is
 * logged first.
 */
#include "app/drumvale/combat/dru_ability_damage_loader.h"

#include "app/gamedata/system_dir_utils.h"
#include "core/util/log.h"

#include <QtCore/QFile>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {

Future<std::optional<DruAbilityDamageFile>> loadDruAbilityDamageFile(const std::string& gameSystemId) {
    using Result = std::optional<DruAbilityDamageFile>;
    // The id names a folder: one that could leave the installed data is no system of ours.
    if (gameSystemId.empty() || gameSystemId.find('/') != std::string::npos || gameSystemId.find('\\') != std::string::npos ||
        gameSystemId == "." || gameSystemId == "..")
        return Future<Result>::ready(std::nullopt);
    try {
        QFile file(systemDirPath(QString::fromStdString(gameSystemId)) + QStringLiteral("/meta/ability-damage.json"));
        if (!file.exists()) return Future<Result>::ready(std::nullopt);
        // The file was there a moment ago, so a failed open is a real read error: throwing takes
        // it to the handler below, which logs it.
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        const auto json = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
        return Future<Result>::ready(DruAbilityDamageFile::parse(json));
    } catch (const std::exception& e) {
        Log::warning(std::string("[DruCalculator] could not read meta/ability-damage.json: ") + e.what());
        return Future<Result>::ready(std::nullopt);
    }
}

}  // namespace tallyhorn
