/*
 * Finds the word for a game's points: the profile's own unit for the built-in games, otherwise
 * what the cost types of the installed game-system file give, with "pts" when no file can be found
 * or opened. The key goes through the index to a file path, and that file is read as a stream just
 * as far as its cost types. Results sit in one table for the whole process, keyed by path and
 * guarded by a mutex, and an entry counts only while the file's modification time is unchanged.
 */
#include "app/gamedata/installed_cost_unit.h"

#include "app/gamedata/installed_data_index.h"
#include "app/gamedata/system_dir_utils.h"
#include "core/gamedata/game_profiles.h"
#include "core/gamedata/game_system.h"
#include "core/rules/points_cost.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QXmlStreamReader>

namespace tallyhorn {
namespace {

struct CostUnitRead {
    QDateTime modified;
    std::string unit;
};

// Only the cost types, which come before the large lists of the file.
std::string readCostUnit(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "pts";
    QXmlStreamReader xml(&file);
    std::vector<CostType> types;
    while (!xml.atEnd()) {
        xml.readNext();
        // atEnd() also turns true on an XML error, so a broken file ends the loop with the types
        // collected so far.
        if (xml.isEndElement() && xml.name() == QLatin1String("costTypes")) break;
        if (!xml.isStartElement() || xml.name() != QLatin1String("costType")) continue;
        const auto attributes = xml.attributes();
        CostType type;
        type.id = attributes.value(QLatin1String("id")).toString().toStdString();
        type.name = attributes.value(QLatin1String("name")).toString().toStdString();
        type.hidden = attributes.value(QLatin1String("hidden")) == QLatin1String("true");
        types.push_back(std::move(type));
    }
    GameSystem system;
    system.costTypes = SharedList<CostType>(std::move(types));
    return std::string(PointsCost::unitOf(&system));
}

}  // namespace

// A given `installed` is wrapped in a shared_ptr that owns nothing, so it is not deleted here and
// must live until the call returns.
std::string InstalledCostUnit::of(const std::string& gameSystemId, const std::string& gameSystemName, InstalledDataIndex* installed) {
    const GameProfile profile = GameProfiles::forSystemId(gameSystemId);
    if (profile.isWh40k() || profile.isDrumvale() || gameSystemName.empty()) return std::string(profile.pointsUnit.empty() ? "pts" : profile.pointsUnit);
    QString systemDir = QString::fromStdString(gameSystemName);
    // "gaslands" becomes "gaslands_main"; a name that already holds "_" is passed on unchanged.
    if (!systemDir.contains(QLatin1Char('_'))) systemDir += QStringLiteral("_main");
    // A folder of several game systems: the one the key names.
    const std::shared_ptr<InstalledDataIndex> index =
        installed ? std::shared_ptr<InstalledDataIndex>(std::shared_ptr<InstalledDataIndex>{}, installed) : givenOrInstalledData();
    const auto resolved = index->resolve(systemDir);
    QString path = resolved ? resolved->gameSystemFile : QString();
    // resolve() names the file only where a folder holds several, so otherwise the first ".gst" by
    // name is taken.
    if (path.isEmpty()) {
        const QDir folder(systemDirPath(resolved ? resolved->folder : systemDir));
        const QStringList files = folder.entryList({QStringLiteral("*.gst")}, QDir::Files, QDir::Name);
        if (files.isEmpty()) return "pts";
        path = folder.filePath(files.front());
    }
    // Taken before the parse: a file replaced meanwhile is stored under its older time and read
    // again at the next call.
    const QDateTime modified = QFileInfo(path).lastModified();
    static QMutex guard;
    static QHash<QString, CostUnitRead> known;
    QMutexLocker lock(&guard);
    if (auto it = known.constFind(path); it != known.constEnd() && it->modified == modified) return it->unit;
    std::string unit = readCostUnit(path);
    known.insert(path, {modified, unit});
    return unit;
}

}  // namespace tallyhorn
