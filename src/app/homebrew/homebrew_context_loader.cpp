/*
 * Converts the Qt names to standard strings, adds the game-data root and passes them to the core
 * loader; the resulting context is shared and read-only.
 */
#include "app/homebrew/homebrew_context_loader.h"

#include "app/gamedata/system_dir_utils.h"

#include <filesystem>

namespace tallyhorn {

Future<std::shared_ptr<const HomebrewCompileContext>> HomebrewContextLoader::load(const QString& systemDir,
                                                                                 const QString& baseCatalogueName) {
    const std::filesystem::path bsData(bsDataPath().toStdString());
    co_return HomebrewCompileContext::load(bsData, systemDir.toStdString(), baseCatalogueName.toStdString());
}

}  // namespace tallyhorn
