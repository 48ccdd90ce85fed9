// The attack calculator's engines: the Monte Carlo simulation of a typical and a heavy attack,
// and the analytic recompute of a screen of targets.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "core/dice/mathhammer_engine.h"
#include "core/dice/mathhammer_targets.h"
#include "core/dice/monte_carlo_simulation_service.h"
#include "core/gamedata/game_data_ids.h"

namespace tallyhorn {
namespace {

// Builds a profile from plain strings, so dice such as "D6+1" pass through unparsed and reading
// them is left to the engines. Skill is one parameter for both weapon kinds; the range decides
// which characteristic it becomes.
Profile weapon(const std::string& name, const std::string& range, const std::string& a, const std::string& skill,
               const std::string& s, const std::string& ap, const std::string& d, const std::string& keywords) {
    Profile p;
    p.name = name;
    // The match is exact: "Melee" gives a melee type with the skill stored under WS, while any
    // other text, such as 24", gives a ranged type with BS.
    const bool melee = range == "Melee";
    p.typeName = melee ? "Melee Weapons" : "Ranged Weapons";
    p.characteristics = {{"Range", "", range}, {"A", "", a},   {melee ? "WS" : "BS", "", skill}, {"S", "", s},
                         {"AP", "", ap},       {"D", "", d},   {"Keywords", "", keywords}};
    return p;
}

// The inner braces around "Infantry" make a one-element JSON array, so keywords stays a list even
// with a single entry.
nlohmann::json eliteInfantry() {
    return {{"name", "Elite Infantry"}, {"number", 10}, {"toughness", 4}, {"wounds", 2}, {"save", 3},
            {"invul", 0}, {"feelNoPain", 0}, {"damageModifier", 0}, {"keywords", {"Infantry"}}};
}

// A 10-model squad: nine bolt rifles, a plasma gun in rapid-fire range and a power fist
// (about 25 attacks).
SimulationInput typicalAttack() {
    SimulationInput input;
    input.weaponProfiles = {weapon("Bolt Rifle", "24\"", "2", "3+", "4", "-1", "1", "Assault, Heavy"),
                            weapon("Plasma gun - standard", "24\"", "1", "3+", "7", "-2", "1", "Rapid Fire 1"),
                            weapon("Power fist", "Melee", "5", "2+", "8", "-2", "2", "-")};
    // Matched to weaponProfiles by position, so both lists must keep the same length and order.
    // The attacks are 9 x 2 + 1 x 1 + 1 x 5 = 24, and Rapid Fire 1 adds the 25th.
    const int counts[] = {9, 1, 1};
    for (std::size_t i = 0; i < input.weaponProfiles.size(); ++i)
        input.profileCounts[profileKey(input.weaponProfiles[i])] = counts[i];
    input.target = eliteInfantry();
    input.modifiers = {{"isRanged", true}, {"withinRange", 10}};
    return input;
}

// Five attackers with fifteen profiles, about 100 attacks, D6 damage into Feel No Pain.
SimulationInput heavyAttack() {
    SimulationInput input;
    for (int unit = 0; unit < 5; ++unit) {
        // The unit number keeps the names distinct. Without it the five copies of each weapon
        // would be identical profiles and would share one entry in profileCounts.
        const std::string u = std::to_string(unit);
        input.weaponProfiles.push_back(weapon("Heavy bolter " + u, "36\"", "3", "3+", "5", "-1", "2", "Sustained Hits 1"));
        input.weaponProfiles.push_back(weapon("Lascannon " + u, "48\"", "2", "3+", "12", "-3", "D6+1", "Heavy"));
        input.weaponProfiles.push_back(weapon("Multi-melta " + u, "18\"", "4", "4+", "9", "-4", "D6", "Melta 2, Devastating Wounds"));
    }
    // Each unit pushes three profiles, so i % 3 == 0 picks its heavy bolters. One unit then makes
    // 4 x 3 + 2 x 2 + 2 x 4 = 24 attacks, or 120 for all five before any keyword adds more.
    for (std::size_t i = 0; i < input.weaponProfiles.size(); ++i)
        input.profileCounts[profileKey(input.weaponProfiles[i])] = i % 3 == 0 ? 4 : 2;
    input.target = {{"name", "Heavy Infantry"}, {"number", 5}, {"toughness", 5}, {"wounds", 3}, {"save", 2},
                    {"invul", 4}, {"feelNoPain", 5}, {"fnpMortal", 4}, {"damageModifier", 0}, {"keywords", {"Infantry"}}};
    // BM_AnalyticRecompute16x15 sets the same distance and reroll values on its MathhammerConfig;
    // change both together to keep the two engines' workloads alike.
    input.modifiers = {{"isRanged", true}, {"withinRange", 9}, {"hitRerollLevel", 1}, {"singleRerollStage", 4},
                       {"rerollOneDamage", 1}, {"damageReroll", true}};
    return input;
}

void BM_MonteCarloTypicalOneThread(benchmark::State& state) {
    const SimulationInput input = typicalAttack();
    // Declared outside the loop so that seeds run on from one iteration to the next: the first
    // takes 1 to kBatchCount, the second starts at kBatchCount + 1. The rolls vary between
    // iterations, yet the sequence is the same on every run.
    std::uint64_t seed = 1;
    for (auto _ : state) {
        SimulationOptions options;
        options.threads = 1;
        for (int i = 0; i < MonteCarloSimulationService::kBatchCount; ++i) options.seeds.push_back(seed++);
        benchmark::DoNotOptimize(MonteCarloSimulationService::runSimulation(input, options).get());
    }
}
// Wall time is measured because the default, the CPU time of the benchmark's own thread, would
// miss work done on other threads.
BENCHMARK(BM_MonteCarloTypicalOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// Passes no options, so the service's defaults decide the threads. Read it against
// BM_MonteCarloHeavyOneThread, which runs the same input with threads set to 1.
void BM_MonteCarloHeavyWorkers(benchmark::State& state) {
    const SimulationInput input = heavyAttack();
    for (auto _ : state) benchmark::DoNotOptimize(MonteCarloSimulationService::runSimulation(input).get());
}
BENCHMARK(BM_MonteCarloHeavyWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonteCarloHeavyOneThread(benchmark::State& state) {
    const SimulationInput input = heavyAttack();
    for (auto _ : state) {
        SimulationOptions options;
        options.threads = 1;
        benchmark::DoNotOptimize(MonteCarloSimulationService::runSimulation(input, options).get());
    }
}
BENCHMARK(BM_MonteCarloHeavyOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every breakdown of a calculator screen: 15 profiles fired in order at each of 16 targets, with
// the single-use heuristic and the totals per target.
void BM_AnalyticRecompute16x15(benchmark::State& state) {
    // Only the weapon profiles are used from here; the counts, targets and modifiers are set
    // separately below.
    const SimulationInput heavy = heavyAttack();
    std::vector<TargetValues> targets;
    // Runs parallel to targets: entry i is the JSON that targets[i] was parsed from, kept because
    // breakdownTotals takes the record itself.
    std::vector<nlohmann::json> records;
    // The columns are number, toughness, wounds, save and invul.
    const int shapes[][5] = {{20, 3, 1, 5, 0}, {10, 4, 2, 3, 0}, {5, 5, 3, 2, 4}, {1, 9, 11, 3, 0},
                             {1, 12, 18, 2, 0}, {1, 11, 28, 3, 5}, {10, 5, 2, 4, 5}, {3, 6, 4, 3, 4}};
    for (int i = 0; i < 16; ++i) {
        // Each row serves twice, the second time with Feel No Pain 5. T0 and T8 are both twenty
        // toughness 3 models, and since 8 is even they also share a keyword, so only name and
        // feelNoPain differ.
        const auto& s = shapes[i % 8];
        nlohmann::json t = {{"name", "T" + std::to_string(i)}, {"number", s[0]}, {"toughness", s[1]}, {"wounds", s[2]},
                            {"save", s[3]}, {"invul", s[4]}, {"feelNoPain", i >= 8 ? 5 : 0}, {"damageModifier", 0},
                            {"keywords", {i % 2 ? "Vehicle" : "Infantry"}}};
        targets.push_back(TargetValues::fromJson(t));
        records.push_back(t);
    }
    const std::vector<int> counts(heavy.weaponProfiles.size(), 2);
    MathhammerConfig config;
    config.withinRange = 9;
    config.hitRerollLevel = 1;
    config.singleRerollStage = 4;
    config.rerollOneDamage = 1;
    config.damageReroll = true;
    for (auto _ : state) {
        // Built inside the timed loop, so each iteration pays for construction and starts with a
        // new engine that its 16 targets share. One iteration covers 16 x 15 = 240 profile and
        // target pairs.
        const MathhammerEngine engine(config);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const TargetValues& t = targets[i];
            const std::vector<WeaponBreakdown> breakdowns = engine.calculateUnitBreakdowns(heavy.weaponProfiles, counts, t);
            // Needs the finished breakdowns of the whole unit, and the totals are then taken from
            // its result, not from the first breakdowns.
            const auto raised = engine.applySingleUseHeuristic(breakdowns, heavy.weaponProfiles, t.keywords, t.wounds,
                                                               t.damageModifier, t.feelNoPain);
            benchmark::DoNotOptimize(breakdownTotals(raised, records[i]));
        }
    }
}
BENCHMARK(BM_AnalyticRecompute16x15)->Unit(benchmark::kMillisecond);

// One analytic calculation (one profile against one target), the unit of the screen's work, in
// five shapes: nine bolt rifles into elite infantry; multi-meltas with Devastating Wounds into
// Feel No Pain; a horde's sustained hits into a horde; D6+1 lascannons into a 28-wound knight;
// the largest attack of all.
void BM_AnalyticOneCalculation(benchmark::State& state) {
    struct Shape {
        Profile profile;
        int count;
        nlohmann::json target;
    };
    // The position in this array is the benchmark's argument, so reordering the shapes changes
    // what each reported number means.
    const Shape shapes[] = {
        {weapon("Bolt Rifle", "24\"", "2", "3+", "4", "-1", "1", "Assault, Heavy"), 9, eliteInfantry()},
        {weapon("Multi-melta", "18\"", "2", "4+", "9", "-4", "D6", "Melta 2, Devastating Wounds"), 4,
         {{"name", "Heavy Infantry"}, {"number", 5}, {"toughness", 5}, {"wounds", 3}, {"save", 2}, {"invul", 4},
          {"feelNoPain", 5}, {"fnpMortal", 4}, {"damageModifier", 0}, {"keywords", {"Infantry"}}}},
        {weapon("Choppa", "Melee", "3", "3+", "4", "-1", "1", "Sustained Hits 1"), 20,
         {{"name", "Horde"}, {"number", 20}, {"toughness", 3}, {"wounds", 1}, {"save", 5}, {"invul", 0},
          {"feelNoPain", 6}, {"damageModifier", 0}, {"keywords", {"Infantry"}}}},
        {weapon("Lascannon", "48\"", "1", "3+", "12", "-3", "D6+1", "Heavy"), 4,
         {{"name", "Knight"}, {"number", 1}, {"toughness", 11}, {"wounds", 28}, {"save", 3}, {"invul", 5},
          {"feelNoPain", 0}, {"damageModifier", 0}, {"keywords", {"Vehicle"}}}},
        // A large attack of rolled values: twenty D6-shot weapons with Sustained Hits D6 and
        // Devastating Wounds into thirty 3-wound models behind Feel No Pain.
        {weapon("Storm", "24\"", "D6", "3+", "5", "-1", "2", "Sustained Hits D6, Devastating Wounds"), 20,
         {{"name", "Horde"}, {"number", 30}, {"toughness", 4}, {"wounds", 3}, {"save", 4}, {"invul", 0},
          {"feelNoPain", 6}, {"damageModifier", 0}, {"keywords", {"Infantry"}}}},
    };
    const Shape& shape = shapes[state.range(0)];
    const TargetValues target = TargetValues::fromJson(shape.target);
    MathhammerConfig config;
    config.withinRange = 9;
    // Follows the type name that weapon() derived from the range; of the five shapes only the
    // Choppa, index 2, yields false.
    config.isRanged = shape.profile.typeName != "Melee Weapons";
    // Built once before timing, unlike in the recompute benchmark, so the loop measures the
    // calculation without construction or target parsing.
    const MathhammerEngine engine(config);
    for (auto _ : state) benchmark::DoNotOptimize(engine.calculateWeaponBreakdown(shape.profile, target, shape.count));
}
// DenseRange includes both ends, giving indexes 0 to 4. The upper bound must stay one below the
// number of shapes, as the index is used unchecked.
BENCHMARK(BM_AnalyticOneCalculation)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tallyhorn
