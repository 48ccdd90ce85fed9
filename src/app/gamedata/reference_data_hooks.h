#pragma once

#include "app/util/future.h"

#include <optional>
#include <string>

namespace tallyhorn {

// What game-data installation asks of the reference-data services (the Warhammer 40,000
// reference of each edition and the reference built from installed catalogues). Until those
// services exist the defaults do nothing.
class ReferenceDataHooks {
public:
    virtual ~ReferenceDataHooks() = default;

    // Fetches the 10th-edition reference data again and rewrites its cache file.
    virtual Future<void> refresh10thEditionReference() { return Future<void>::ready(); }
    // Refreshes the 10th-edition reference when its published version changed; true when it did.
    virtual Future<bool> check10thEditionRemoteVersion() { return Future<bool>::ready(false); }
    // The same for the 11th-edition reference dump.
    virtual Future<bool> check11thEditionRemoteVersion() { return Future<bool>::ready(false); }
    // Drops the reference built from a system's installed catalogues (every system's without one).
    virtual void invalidateCatalogueReference(const std::optional<std::string>& systemDir) { (void)systemDir; }
};

}  // namespace tallyhorn
