#pragma once

#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/gamedata/catalogue.h"
#include "core/reference/reference_unit.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// Finds the reference datasheet of a roster unit and the reference detachment of a roster
// detachment name, always in the active game's reference (the Reference tab is made to follow
// the active game first). Keeps no state.
class ReferenceDataProvider;

class ReferenceService {
public:
    // Matches against `provider` (tests); by default the active game's provider, asked anew at
    // every lookup.
    explicit ReferenceService(std::shared_ptr<ReferenceDataProvider> provider = nullptr) : provider_(std::move(provider)) {}

    // The datasheet of the roster unit: by entry id in a catalogue-derived reference, else by
    // name in the catalogue's and libraries' factions, then in every other faction.
    Future<std::optional<Unit>> findMatchingUnit(std::string unitName, std::string catalogueName, std::string entryId,
                                                 std::vector<std::string> libraryNames);
    // Convenience for the controller's library cell.
    static std::vector<std::string> extractLibraryNames(const std::vector<Catalogue>* libraries);
    Future<std::optional<std::string>> findMatchingDetachmentName(std::string detachmentName);
    // The reference a lookup made now searches.
    std::shared_ptr<ReferenceDataProvider> activeProvider() const;

private:

    std::shared_ptr<ReferenceDataProvider> provider_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
