#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dice/mathhammer_attackers.h"
#include "core/dice/mathhammer_results.h"
#include "core/dice/mathhammer_settings.h"
#include "core/dice/mathhammer_weapons.h"

namespace tallyhorn {

// What the simulation view is handed: one edited copy of each counted weapon, in counted order.
struct MonteCarloInputs {
    std::vector<Profile> profiles;                          // edits and added keywords applied
    std::vector<std::string> sourceKeys;                    // each copy's unedited profile key
    std::map<std::string, std::string> originalProfileKeys; // copy's key -> unedited key
    nlohmann::ordered_json modifiers;                       // the 30-key simulation map
};

// Every input of the calculator screen that decides its results, and the per-target results
// cached under the inputs signature. The screen changes the fields and asks for results; the
// first request after a change of any signature input empties the cache.
class MathhammerEngine;

class MathhammerCalculation {
public:
    MathhammerAttackers attackers;
    std::vector<Profile> weaponProfiles;           // merged, one per profile key
    InsertionOrderedMap<int> profileCounts;        // merged
    bool isRanged = true;
    bool is11eRules = false;
    MathhammerSettings settings;
    std::vector<nlohmann::json> customTargets;     // as stored, in position order
    std::vector<std::string> hiddenTargets;        // built-in names, in the order they were hidden
    std::optional<std::vector<std::string>> targetOrder;
    std::set<std::string> excludedProfileKeys;
    std::vector<std::pair<int, int>> selectedVariantIndex;   // group index -> variant, insertion order
    std::map<std::string, std::string> modifiedCharacteristics;
    std::map<std::string, std::vector<std::string>> addedKeywords;

    // Takes the attacker set's merged profiles and counts; every group shows its first variant.
    void applyAttackers();
    // The weapon table's grouping of the current view (unchanged when the view has no weapons).
    const WeaponGrouping& grouping();
    // The ordered visible targets.
    std::vector<nlohmann::json> targetDefinitions() const;
    MathhammerConfig engineConfig() const;
    // The added keywords with those the modifiers give every weapon (a rolled Sustained Hits).
    std::map<std::string, std::vector<std::string>> keywordsWithGiven() const;
    // The breakdowns of one target, computed once per state of the inputs.
    const std::vector<WeaponBreakdown>& breakdownsFor(const nlohmann::json& target);
    // Expected damage and kills of a target (kills at most its model count).
    std::pair<double, double> totalsFor(const nlohmann::json& target);
    // The next results request keeps the cache (a reorder changes no result).
    void skipNextSignatureCheck() { skipNextCheck_ = true; }
    // Drops one target's cached results (a deleted custom target).
    void forget(const std::string& orderId) { cache_.erase(orderId); }
    bool cached(const std::string& orderId) const { return cache_.count(orderId) > 0; }
    // Starts the build's cache check; the results section calls it once per build.
    void checkCache();
    // The simulation's inputs; none when no weapon of the type is outside the exclusions.
    std::optional<MonteCarloInputs> monteCarloInputs() const;
    // The custom targets that are not hidden, and whether anything is hidden.
    bool hasHiddenTargets() const;
    int selectedVariant(int group) const;
    void selectVariant(int group, int variant);

private:
    std::vector<WeaponBreakdown> calculate(const nlohmann::json& target) const;
    std::vector<Profile> countedProfiles(const MathhammerEngine& engine) const;

    std::optional<WeaponGrouping> grouping_;
    bool groupingRanged_ = true;
    std::unordered_map<std::string, std::vector<WeaponBreakdown>> cache_;
    std::optional<std::string> signature_;
    bool skipNextCheck_ = false;
};

}  // namespace tallyhorn
