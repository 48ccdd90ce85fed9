#pragma once

#include <QtCore/QString>

#include <string>

namespace tallyhorn {

class InstalledDataIndex;

// The repository part of a system directory name: the text before the first "_", or the whole
// name ("wh40k-11e_main" gives "wh40k-11e").
std::string repoFromSystemDir(const std::string& systemDir);
QString repoFromSystemDir(const QString& systemDir);

// The name a player knows a game system by: the game's display name, with the branch in
// brackets unless it is "main" ("wh40k-10e_beta" gives "Warhammer 40,000 10th Edition (beta)");
// for a game without a profile of its own, the name its installed game-system file gives it.
// `installed` is what the installed files hold; without one, the registered installed game
// systems' is asked.
QString gameSystemDisplayName(const QString& systemDir, InstalledDataIndex* installed = nullptr);

// The system directory of a list's game-system key: the "Rustwagon" branch reads as "main", and a
// key without a branch is the main branch's ("wh40k-10e" gives "wh40k-10e_main").
std::string systemDirWithBranch(std::string key);

// "<repo>_<branch>", the name of a system directory.
QString systemDirName(const QString& repo, const QString& branch);

// The folder of installed systems ("BSData" in the application-data directory) and one system's
// folder in it.
QString bsDataPath();
QString systemDirPath(const QString& systemDir);

}  // namespace tallyhorn
