#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// The six steps of an attack, in order: "attacks", "hits", "wounds", "failedSaves", "damage",
// "modelsKilled".
inline constexpr std::array<const char*, 6> kSimulationSteps = {"attacks", "hits", "wounds",
                                                                 "failedSaves", "damage", "modelsKilled"};

// What one weapon (or all weapons together) did in one simulated run.
struct WeaponRunResult {
    int attacks = 0;
    int hits = 0;                          // all hits, Sustained Hits' extra hits included
    int wounds = 0;                        // all wounds, Lethal Hits' automatic wounds included
    int failedSaves = 0;                   // failed saving throws plus devastating wounds
    double damage = 0;                     // whole-valued
    // Of a weapon: the models it destroyed, firing at the unit the weapons before it left.
    int modelsKilled = 0;

    // The value of a step (index into kSimulationSteps); damage rounded half away from zero.
    int step(std::size_t index) const;
};

// The outcome of one run: the totals of all weapons and each weapon's own result.
struct MonteCarloRun {
    WeaponRunResult totals;                // modelsKilled: by the run's total damage
    std::vector<WeaponRunResult> weaponResults;  // by weapon slot (distinct profile keys, first-seen order)
};

// Many runs in flat arrays: totals by run and weapon results by run and slot.
struct MonteCarloRunTable {
    std::size_t weaponSlots = 0;
    std::vector<WeaponRunResult> totals;
    std::vector<WeaponRunResult> weapons;  // run-major: weapons[run * weaponSlots + slot]

    std::size_t runCount() const { return totals.size(); }
    MonteCarloRun run(std::size_t index) const;
    void append(const MonteCarloRun& run);
    void append(const MonteCarloRunTable& other);
};

// Mean, median, mode and population standard deviation of one list of values.
struct StepStatistics {
    double mean = 0;
    double median = 0;
    double mode = 0;
    double stdDev = 0;

    // {"mean", "median", "mode", "stdDev"}.
    std::map<std::string, double> asMap() const;
    static StepStatistics of(const std::vector<int>& values);
};

// The merged outcome of a simulation.
struct MonteCarloResults {
    std::map<std::string, std::vector<int>> distributions;          // step -> value of each run
    std::map<std::string, StepStatistics> statistics;               // step -> statistics
    std::map<std::string, std::map<std::string, std::vector<int>>> weaponDistributions;  // key -> step -> values
    std::map<std::string, std::map<std::string, StepStatistics>> weaponStatistics;
    std::vector<std::string> weaponKeys;                            // in the input's profile order
    std::map<std::string, std::string> weaponNames;                 // key -> profile name
    double killProbability = 0;                                     // share of runs that destroyed the unit
    std::size_t runCount = 0;

    // Empty when the results hold no such step (or weapon key).
    const std::vector<int>& getDistributionForStep(std::string_view step) const;
    std::map<std::string, double> getStatisticsForStep(std::string_view step) const;
    const std::vector<int>& getWeaponDistributionForStep(std::string_view weaponKey, std::string_view step) const;
    std::map<std::string, double> getWeaponStatisticsForStep(std::string_view weaponKey, std::string_view step) const;
};

}  // namespace tallyhorn
