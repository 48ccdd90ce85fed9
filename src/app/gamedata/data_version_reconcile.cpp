#include "app/gamedata/data_version_reconcile.h"

#include "app/util/app_data_directory.h"
#include "app/util/error_text.h"
#include "app/util/json.h"
#include "core/gamedata/game_profiles.h"
#include "core/util/log.h"

#include <QtCore/QFile>

namespace tallyhorn {
namespace {

bool tracksVersions(const ArmyList& list) { return GameProfiles::forSystemId(list.gameSystemId).tracksDataVersion; }

std::string replaceFirst(const std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    return at == std::string::npos ? text : text.substr(0, at) + to + text.substr(at + from.size());
}

}  // namespace

bool DataReconcileReport::edited() const {
    return !removed.empty() || !lost.empty() || !replaced.empty() || !gained.empty() || limitBefore != limitAfter;
}

std::vector<std::string> DataReconcileReport::lines() const {
    std::vector<std::string> out;
    for (const auto& name : removed) out.push_back("Removed " + name + ", which is no longer available.");
    for (const auto& text : replaced) out.push_back(text + ".");
    for (const auto& text : lost) out.push_back(replaceFirst(text, ": ", " lost ") + ".");
    for (const auto& text : gained) out.push_back(replaceFirst(text, ": ", " now has ") + ".");
    if (limitAfter && limitAfter != limitBefore) {
        std::string line = "Points limit is now " + std::to_string(*limitAfter);
        if (limitBefore) line += ", was " + std::to_string(*limitBefore);
        out.push_back(line + ".");
    }
    if (pointsBefore && pointsAfter && *pointsBefore != *pointsAfter)
        out.push_back("Points are now " + std::to_string(*pointsAfter) + ", were " + std::to_string(*pointsBefore) + ".");
    return out;
}

std::string DataReconcileReport::summary(std::size_t max) const {
    const auto all = lines();
    std::string text;
    const std::size_t shown = std::min(all.size(), max);
    for (std::size_t i = 0; i < shown; ++i) text += (i ? " " : "") + all[i];
    if (all.size() > max) {
        const std::size_t rest = all.size() - max;
        text += " And " + std::to_string(rest) + " more " + (rest == 1 ? "change" : "changes") + ".";
    }
    return text;
}

void DataVersionReconcile::stamp(ArmyList& list, const std::optional<std::string>& version) {
    if (!version || version->empty() || !tracksVersions(list)) return;
    for (const auto& force : list.forces()) force->catalogueRevision = *version;
}

bool DataVersionReconcile::isStale(const ArmyList& list, const std::optional<std::string>& version) {
    if (!version || version->empty() || list.isFrozen() || !tracksVersions(list)) return false;
    for (const auto& force : list.forces())
        if (force->catalogueRevision != *version) return true;
    return false;
}

std::map<std::string, std::string> DataVersionReconcile::loadAliasIds(const QString& systemDir) {
    std::map<std::string, std::string> aliases;
    const QString path = AppDataDirectory::shared().path() + "/BSData/" + systemDir + "/meta/ids.json";
    QFile file(path);
    if (!file.exists()) return aliases;
    try {
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        const Json json = Json::parse(file.readAll().toStdString());
        if (!json.is_object() || !json.contains("aliasIds") || !json["aliasIds"].is_object()) return aliases;
        for (const auto& [key, value] : json["aliasIds"].items())
            if (value.is_string()) aliases[key] = value.get<std::string>();
    } catch (...) {
        Log::warning("Could not read alias ids for \"" + systemDir.toStdString() + "\" (non-fatal): " + describeCurrentError());
        aliases.clear();
    }
    return aliases;
}

}  // namespace tallyhorn
