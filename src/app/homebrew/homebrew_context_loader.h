#pragma once

#include "app/util/future.h"
#include "core/homebrew/compile/homebrew_compile_context.h"

#include <QtCore/QString>

#include <memory>

namespace tallyhorn {

// Loads the compile context of an installed game system and base catalogue from the installed
// JSON game data under the application-data directory, through the process-wide cache.
class HomebrewContextLoader {
public:
    // The context of `baseCatalogueName` (a file name without ".json") in the installed system
    // directory `systemDir` ("wh40k-11e_main"). Fails with the context's own errors; a failure
    // is not cached.
    static Future<std::shared_ptr<const HomebrewCompileContext>> load(const QString& systemDir,
                                                                     const QString& baseCatalogueName);
};

}  // namespace tallyhorn
