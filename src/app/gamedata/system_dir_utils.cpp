#include "app/gamedata/system_dir_utils.h"

#include "app/util/app_data_directory.h"

namespace tallyhorn {

std::string repoFromSystemDir(const std::string& systemDir) {
    const auto cut = systemDir.find('_');
    return cut == std::string::npos ? systemDir : systemDir.substr(0, cut);
}

QString repoFromSystemDir(const QString& systemDir) {
    const auto cut = systemDir.indexOf('_');
    return cut < 0 ? systemDir : systemDir.left(cut);
}

QString systemDirName(const QString& repo, const QString& branch) { return repo + "_" + branch; }

QString bsDataPath() { return AppDataDirectory::shared().filePath(QStringLiteral("BSData")); }

QString systemDirPath(const QString& systemDir) { return bsDataPath() + "/" + systemDir; }

}  // namespace tallyhorn
