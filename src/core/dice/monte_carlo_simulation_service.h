#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dice/monte_carlo_models.h"
#include "core/gamedata/profile.h"

namespace tallyhorn {

class DiceRandom;

// The input of one simulation.
struct SimulationInput {
    std::vector<Profile> weaponProfiles;               // simulated in this order
    std::map<std::string, int> profileCounts;          // copies carried, by count key
    nlohmann::json target = nlohmann::json::object();  // the target record
    nlohmann::json modifiers = nlohmann::json::object();  // settings under their simulation-map keys
    // For a profile that is an edited copy: its profile key -> the unedited profile's key, under
    // which its count is stored.
    std::map<std::string, std::string> originalProfileKeys;
};

// How a simulation runs.
struct SimulationOptions {
    std::stop_token stopToken;                         // a superseded run ends early
    std::vector<std::uint64_t> seeds;                  // one per batch; empty: seeded from the system
    int threads = 0;                                   // 0: min(batches, hardware threads)
    // Called on the worker at the start of each batch with its index; an exception thrown here
    // fails that batch (lets tests exercise batch failures).
    std::function<void(int)> beforeBatch;
};

// The run was stopped through its stop token before it finished.
class SimulationCancelled : public std::runtime_error {
public:
    SimulationCancelled() : std::runtime_error("Simulation cancelled") {}
};

// What the simulation resolved for one weapon before any die is rolled.
struct SimulatedWeaponSetup {
    std::string key;                       // profileKey
    std::vector<std::string> keywords;     // resolved against the target
    int count = 1;
    bool torrent = false;
    int hitNeeded = 0;
    int hitCritical = 6;
    int hitRerollLevel = 0;
    bool hitRerollsBarred = false;
    int sustainedHits = 0;                 // fixed extra hits per critical hit
    std::string sustainedDice;             // or a rolled value per critical hit ("D3")
    bool lethalHits = false;
    int strength = 4;
    int woundNeeded = 0;
    int woundCritical = 6;
    int woundRerollLevel = 0;
    int saveNeeded = 0;                    // 7 or more: every save fails
    bool devastatingWounds = false;
    std::map<int, double> damage;          // value -> probability, after modifiers and Melta
    double averageDamage = 0;
    int feelNoPain = 0;                    // against failed saves
    int feelNoPainMortal = 0;              // against devastating wounds
    int singleRerollsHit = 0;
    int singleRerollsWound = 0;
    int flipsHit = 0;
    int flipsWound = 0;
    int damageRerolls = 0;
};

// The Monte Carlo simulation of the attack calculator: 10,000 runs in 10 batches of 1000 on
// worker threads. It keeps no state.
class MonteCarloSimulationService {
public:
    static constexpr int kTotalRuns = 10000;
    static constexpr int kRunsPerBatch = 1000;
    static constexpr int kBatchCount = (kTotalRuns + kRunsPerBatch - 1) / kRunsPerBatch;

    // Starts the simulation; the future completes with the results, or with the error that
    // stopped it: a DiceInputError for unusable input (before any batch runs), the error of the
    // batches when every batch failed, SimulationCancelled when stopped. A failed batch is logged
    // and the others make the results. Dropping the future waits for the workers to end.
    static std::future<MonteCarloResults> runSimulation(SimulationInput input, SimulationOptions options = {});

    // Chooses the reroll weapon and writes "rerollWeaponKey" (and, when a weapon is chosen, the
    // "_global..." single-use counts) into the input's modifiers.
    static void prepareSingleUseDice(SimulationInput& input);
    static std::optional<std::string> pickRerollWeaponKey(const std::vector<Profile>& profiles,
                                                          const std::map<std::string, int>& profileCounts,
                                                          const std::map<std::string, std::string>& originalProfileKeys,
                                                          const nlohmann::json& modifiers);
    static void resolveGlobalSingleUseCounts(const Profile& rerollWeapon, const nlohmann::json& target,
                                             nlohmann::json& modifiers);
    static double avgDiceNotation(std::string_view text);

    // What the simulation makes of one weapon against the target (after prepareSingleUseDice).
    static SimulatedWeaponSetup describeWeapon(const Profile& profile, int count, const nlohmann::json& target,
                                               const nlohmann::json& modifiers);
    // 1 (hit roll) or 2 (wound roll) for single-use dice that may go to either.
    static int resolveAutoStage(const Profile& profile, const std::vector<std::string>& keywords,
                                const nlohmann::json& target, const nlohmann::json& modifiers, bool isFlip);

    // One run with the given generator (after prepareSingleUseDice).
    static MonteCarloRun simulateSingleRun(DiceRandom& random, const SimulationInput& input);
    // `runs` runs on the calling thread, as one batch does.
    static MonteCarloRunTable runBatch(const SimulationInput& input, int runs, std::uint64_t seed);

    static MonteCarloResults calculateStatistics(const MonteCarloRunTable& runs, const SimulationInput& input);
    static std::map<std::string, double> calculateStepStats(const std::vector<int>& values);
};

}  // namespace tallyhorn
