#pragma once

#include "app/util/future.h"
#include "core/gamedata/catalogue.h"
#include "core/homebrew/overlay/homebrew_overlay.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>
#include <string>

namespace tallyhorn {

// What catalogue loading asks of the homebrew pack store: compiled homebrew catalogues beside the
// installed data and their overlays. These defaults know of none; the pack store answers them.
class HomebrewCatalogues {
public:
    virtual ~HomebrewCatalogues() = default;

    // True when one of the path's components is "homebrew".
    static bool isHomebrewPath(const QString& path);

    // The system's compiled homebrew catalogue whose name without extension is `name`.
    virtual Future<std::optional<QString>> findCompiledByName(const QString& systemDir, const QString& name) {
        (void)systemDir, (void)name;
        return Future<std::optional<QString>>::ready(std::nullopt);
    }
    // The system's compiled homebrew catalogue whose compiled catalogue id is `targetId`.
    virtual Future<std::optional<QString>> findCompiledByTargetId(const QString& systemDir, const std::string& targetId) {
        (void)systemDir, (void)targetId;
        return Future<std::optional<QString>>::ready(std::nullopt);
    }
    // The names without extension of the system's compiled homebrew catalogues.
    virtual Future<QStringList> compiledCatalogueNames(const QString& systemDir) {
        (void)systemDir;
        return Future<QStringList>::ready({});
    }
    // The overlay of the pack beside a compiled catalogue file; nothing when it cannot be read.
    virtual Future<std::shared_ptr<HomebrewOverlay>> overlayFor(const QString& file, const Catalogue& catalogue) {
        (void)file, (void)catalogue;
        return Future<std::shared_ptr<HomebrewOverlay>>::ready(nullptr);
    }
    // Drops the compile contexts that hold copies of installed data.
    virtual void invalidateCompileCache() {}
};

}  // namespace tallyhorn
