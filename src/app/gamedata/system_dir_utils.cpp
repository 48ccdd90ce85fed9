/*
 * Converts between the directory names of installed systems, their repository and branch parts,
 * the names shown to players and their paths on disk. A display name starts from the game's
 * built-in profile and is replaced by the installed file's own name only for games other than
 * Warhammer 40,000 and Drumvale. The paths are built from the application-data directory at each
 * call.
 */
#include "app/gamedata/system_dir_utils.h"

#include "app/gamedata/installed_data_index.h"
#include "app/util/app_data_directory.h"
#include "core/gamedata/game_profiles.h"
#include "core/util/log.h"

#include <QtCore/QStringList>

#include <fmt/format.h>

namespace tallyhorn {

std::string repoFromSystemDir(const std::string& systemDir) {
    const auto cut = systemDir.find('_');
    return cut == std::string::npos ? systemDir : systemDir.substr(0, cut);
}

QString repoFromSystemDir(const QString& systemDir) {
    const auto cut = systemDir.indexOf('_');
    return cut < 0 ? systemDir : systemDir.left(cut);
}

QString gameSystemDisplayName(const QString& systemDir, InstalledDataIndex* installed) {
    if (systemDir.isEmpty()) return {};
    const QStringList parts = systemDir.split('_');
    const QString id = parts.value(0).toLower();
    const QString branch = parts.size() >= 2 ? parts[1] : QString();
    Log::debug(fmt::format("Branch: {}", branch.toStdString()));
    QString name = id;
    if (!id.isEmpty()) {
        const GameProfile profile = GameProfiles::forSystemId(id.toStdString());
        name = QString::fromStdString(std::string(profile.displayName));
        // Other games are known by the name their installed game-system file gives them.
        // Without a data folder (a screen shown before any file is read) nothing is installed.
        if (!profile.isWh40k() && !profile.isDrumvale() && AppDataDirectory::shared().hasResolver()) {
            // A passed index is wrapped by the aliasing constructor with an empty owner, so the
            // pointer is used but never deleted here; the caller keeps ownership.
            const std::shared_ptr<InstalledDataIndex> index =
                installed ? std::shared_ptr<InstalledDataIndex>(std::shared_ptr<InstalledDataIndex>{}, installed) : givenOrInstalledData();
            // An empty name from the index leaves the profile's display name in place.
            if (const QString named = index->gameSystemName(systemDir); !named.isEmpty()) name = named;
        }
    }
    if (!branch.isEmpty() && branch != "main") return name + " (" + branch + ")";
    return name;
}

std::string systemDirWithBranch(std::string key) {
    // Each occurrence is replaced, and the search resumes 4 characters on, just behind the
    // inserted "main". So "wh40k-10e_Rustwagon" becomes "wh40k-10e_main", which already has its
    // underscore and gets no second suffix below.
    for (std::size_t at = key.find("Rustwagon"); at != std::string::npos; at = key.find("Rustwagon", at + 4))
        key.replace(at, 9, "main");
    if (key.find('_') == std::string::npos) key += "_main";
    return key;
}

QString systemDirName(const QString& repo, const QString& branch) { return repo + "_" + branch; }

QString bsDataPath() { return AppDataDirectory::shared().filePath(QStringLiteral("BSData")); }

QString systemDirPath(const QString& systemDir) { return bsDataPath() + "/" + systemDir; }

}  // namespace tallyhorn
