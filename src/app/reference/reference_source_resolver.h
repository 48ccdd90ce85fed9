#pragma once

#include "app/reference/reference_data_provider.h"
#include "core/reference/edition_reference_source.h"

#include <memory>

namespace tallyhorn {

// Which reference source serves the active game and the Reference tab, and the provider object
// of a source. Sources are values made on demand: ask again at every load.
class ReferenceSourceResolver {
public:
    // The source of the loaded game data's active game-system id; the 10th edition without it.
    static EditionReferenceSource forActiveEdition();
    // The Reference tab's pick when it is installed, else the active game's source, else an
    // installed game with a reference (Warhammer 40,000 first).
    static EditionReferenceSource forReferenceTab();
    // The provider of a source: the shared 10th- and 11th-edition providers, the
    // catalogue-derived provider of the system id, else the empty provider.
    static std::shared_ptr<ReferenceDataProvider> providerOf(const EditionReferenceSource& source);
    // Whether the source's data comes from a server and no copy of it is on this device.
    static bool remoteDataMissing(const EditionReferenceSource& source);
    // Downloads the source's data from its server (a first copy or a newer one); true when new
    // data was stored. Never fails; false for sources without a server.
    static Future<bool> fetchRemote(const EditionReferenceSource& source);
    // Read through to the provider each time.
    static bool hasCoreRules(const EditionReferenceSource& source) { return providerOf(source)->hasCoreRules(); }
};

}  // namespace tallyhorn
