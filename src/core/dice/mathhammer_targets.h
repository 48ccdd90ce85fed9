#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tallyhorn {

struct WeaponBreakdown;

// What a target's -1 to hit (or -1 AP) option sets.
struct HitModifierOption {
    int modifier = 0;
    std::string type = "all";              // "all", "melee" or "ranged"
};
// What a target's -1 to wound option sets.
struct WoundModifierOption {
    int modifier = 0;
    std::string type = "all";
    std::string condition = "always";      // "always", "s_gt_t" or "s_gte_t"
};
HitModifierOption parseHitModifierOption(std::string_view option);
WoundModifierOption parseWoundModifierOption(std::string_view option);

// The calculator's six built-in targets in their fixed order, each carrying its "_orderId".
std::vector<nlohmann::json> builtInMathhammerTargets(bool is11eRules);

// The order id of a custom target: "custom_" and its id.
std::string customOrderId(std::string_view customId);

// The inputs of the target list: the custom targets as stored (in position order), the hidden
// built-in names and the player's order (none while nothing is stored).
struct TargetListInputs {
    const std::vector<nlohmann::json>* customTargets = nullptr;
    const std::set<std::string>* hiddenTargets = nullptr;
    const std::optional<std::vector<std::string>>* targetOrder = nullptr;
    bool is11eRules = false;
};
// The ordered, visible target records. A custom target's field of the wrong kind takes its
// default, so one bad member cannot stop the list.
std::vector<nlohmann::json> buildTargetDefinitions(const TargetListInputs& inputs);

// A new id: "<ms>_<random>", or "<ms>_<position>_<random>" for one given by a load or a save.
std::string makeCustomTargetId(long long nowMs, int random, std::optional<int> position = std::nullopt);

// The stored members of the collection read back as the screen's custom targets.
struct LoadedCustomTargets {
    std::vector<nlohmann::json> targets;   // in position order, without "position"
    bool migrated = false;                 // ids were given or "invulCondition" was dropped
};
// `newId` gives the id of a target at a position that has none.
LoadedCustomTargets loadCustomTargets(const std::vector<std::pair<std::string, nlohmann::json>>& members,
                                      const std::function<std::string(int position)>& newId);

// The members that store `targets`: id -> copy with "position". Targets without an id get one
// from `newId` (in `targets` too).
std::vector<std::pair<std::string, nlohmann::json>> customTargetMembers(
    std::vector<nlohmann::json>& targets, const std::function<std::string(int position)>& newId);

// The order ids after moving the entry at `oldIndex` to the slot `newIndex`, which counts slots
// before the entry is taken out (moving the first of three to the end is 0 -> 3).
std::vector<std::string> reorderedTargetIds(std::vector<std::string> ids, int oldIndex, int newIndex);

// The shown name of the custom target at `position`: its "name", else "Custom Target <n>".
std::string customTargetName(const nlohmann::json& target, int position);

// The Feel No Pain in force from the calculator-wide setting and the target's own (the lower
// positive roll).
int effectiveFeelNoPain(int globalFeelNoPain, int targetFeelNoPain);

// Points of the target's models killed per point of the attackers; none when the attackers'
// points, the target's points or its model count is below 1. Kills are capped at the model
// count: a unit cannot lose more models than it has.
std::optional<double> pointsKilledPerPoint(double modelsKilled, const nlohmann::json& target, int attackerPoints);
// Expected kills as shown: at most the target's model count.
double cappedKills(double modelsKilled, const nlohmann::json& target);
// The expected damage and models killed of all the weapons against the target, as the results
// show them: the weapons fire in order at the same unit, so the figures add up; at most what the
// unit has.
std::pair<double, double> breakdownTotals(const std::vector<WeaponBreakdown>& breakdowns, const nlohmann::json& target);

// An integer field of a record, or `fallback` when absent or not a whole number.
int targetInt(const nlohmann::json& record, const char* key, int fallback);

}  // namespace tallyhorn
