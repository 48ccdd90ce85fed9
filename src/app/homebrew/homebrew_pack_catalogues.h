#pragma once

#include "app/gamedata/homebrew_catalogues.h"

namespace tallyhorn {

// The catalogue loader's view of the homebrew pack store: compiled pack catalogues are found
// beside the installed ones, and a compiled catalogue's libraries get its pack's overlay.
class HomebrewPackCatalogues : public HomebrewCatalogues {
public:
    Future<std::optional<QString>> findCompiledByName(const QString& systemDir, const QString& name) override;
    Future<std::optional<QString>> findCompiledByTargetId(const QString& systemDir, const std::string& targetId) override;
    Future<QStringList> compiledCatalogueNames(const QString& systemDir) override;
    Future<std::shared_ptr<HomebrewOverlay>> overlayFor(const QString& file, const Catalogue& catalogue) override;
    void invalidateCompileCache() override;
};

}  // namespace tallyhorn
