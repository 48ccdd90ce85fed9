/*
 * Forwards the lookups to the static operations of the pack store and the cache reset to the
 * compile context, keeping no state of its own. Arguments arrive by reference, but the store's
 * functions take them by value, so their coroutines work on copies and do not depend on how long
 * the caller's strings or catalogue live.
 */
#include "app/homebrew/homebrew_pack_catalogues.h"

#include "app/homebrew/homebrew_pack_store.h"
#include "core/homebrew/compile/homebrew_compile_context.h"

namespace tallyhorn {

Future<std::optional<QString>> HomebrewPackCatalogues::findCompiledByName(const QString& systemDir, const QString& name) {
    return HomebrewPackStore::findCompiledByName(systemDir, name);
}

Future<std::optional<QString>> HomebrewPackCatalogues::findCompiledByTargetId(const QString& systemDir,
                                                                            const std::string& targetId) {
    return HomebrewPackStore::findCompiledByTargetId(systemDir, targetId);
}

Future<QStringList> HomebrewPackCatalogues::compiledCatalogueNames(const QString& systemDir) {
    return HomebrewPackStore::compiledCatalogueNames(systemDir);
}

Future<std::shared_ptr<HomebrewOverlay>> HomebrewPackCatalogues::overlayFor(const QString& file,
                                                                          const Catalogue& catalogue) {
    return HomebrewPackStore::overlayFor(file, catalogue);
}

void HomebrewPackCatalogues::invalidateCompileCache() { HomebrewCompileContext::invalidateCache(); }

}  // namespace tallyhorn
