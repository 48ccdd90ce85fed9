#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

class ArmyList;
class RulesHost;

// What re-fitting a saved list to newer mirror data changed, in sentences for the user.
struct DataReconcileReport {
    std::vector<std::string> removed;   // unit names
    std::vector<std::string> lost;      // "<unit>: <option>"
    std::vector<std::string> replaced;  // finished phrases
    std::vector<std::string> gained;    // "<unit>: <option>"
    std::optional<std::int64_t> limitBefore;
    std::optional<std::int64_t> limitAfter;
    std::optional<std::int64_t> pointsBefore;
    std::optional<std::int64_t> pointsAfter;
    bool versionChanged = false;

    bool edited() const;
    std::vector<std::string> lines() const;
    std::string summary(std::size_t max = 3) const;
};

// The data-version stamp of lists of version-tracking game systems: each force remembers the
// mirror data version it was last fitted to.

// Writes the version into every force (nothing for an empty version or an untracked system).
void stampDataVersion(ArmyList& list, const std::optional<std::string>& version);
// Whether a force carries another version (never for frozen lists or untracked systems).
bool isDataVersionStale(const ArmyList& list, const std::optional<std::string>& version);
// Re-fits every force stamped with another version to the data loaded in the given host:
// selections are re-matched to the current entries (following the alias ids, old id to new),
// units and options that are gone are replaced or removed, option groups that became required
// get their defaults, the points limit is re-synced and the forces re-stamped. Changes the list
// in place; an empty report when the list is not stale.
DataReconcileReport repairDataVersion(RulesHost& host, ArmyList& list, const std::map<std::string, std::string>& aliasIds,
                                      const std::optional<std::string>& version);

}  // namespace tallyhorn
