// The Drumvale calculator's exact engine: the distribution of the largest plan (12 attacks with
// high damage and critical bonuses), one weapon calculation, and a screen of targets with the
// breakdown by step that the result views draw.

#include <benchmark/benchmark.h>

#include "core/drumvale/combat/dru_breakdown.h"
#include "core/drumvale/combat/dru_calculator.h"

namespace tallyhorn {
namespace {

DruAttackPlan largePlan() {
    DruAttackPlan plan;
    plan.attackCount = 12;
    plan.hitMod = 1;
    plan.woundBase = 0;
    plan.armorBase = -1;
    plan.armorCritBonus = 2;
    plan.damageBase = 10;
    plan.damageCritBonus = 3;
    plan.hitCritThreshold = 10;
    return plan;
}

void BM_DruLargePlanDistribution(benchmark::State& state) {
    const DruAttackPlan plan = largePlan();
    for (auto _ : state) {
        auto distribution = computeDamageDistribution(plan, 40);
        benchmark::DoNotOptimize(distribution);
    }
}
BENCHMARK(BM_DruLargePlanDistribution);

DruCalcInput input(int targetIndex) {
    DruCalcInput in;
    in.attackerStats = DruStatLine{3, 2, 0, 0, 0, 6};
    in.weapon = DruCalcWeapon::fromCharacteristics(
        "Cleaver", {{"Range", "Melee"}, {"Attacks", "8"}, {"Strength", "5"}, {"Piercing", "2"}, {"Damage", "3"},
                    {"Keywords", "Rending, Offensive"}},
        "Melee Weapons");
    in.defenderStats = DruStatLine{}.copyWith(targetIndex % 4, targetIndex % 3, 2 + targetIndex % 4, targetIndex % 5, 3 + targetIndex);
    if (targetIndex % 4 == 3) in.defenderKeywords = {"Swarm"};
    in.modifiers.attacks = 2;
    in.modifiers.woundCritOn = 10;
    return in;
}

// What one rebuild of the calculator does for twelve targets.
void BM_DruTargetScreen(benchmark::State& state) {
    std::vector<DruCalcInput> inputs;
    for (int i = 0; i < 12; ++i) inputs.push_back(input(i));
    DruCalcTarget target;
    target.id = "custom:t";
    for (auto _ : state) {
        for (const auto& in : inputs) {
            const auto outcome = DruCalcOutcome::ofWeapon(target, in.weapon.name, computeDruCalc(in));
            for (auto step : outcome.breakdown.steps()) {
                auto stats = druPmfStats(outcome.breakdown.pmfOf(step));
                benchmark::DoNotOptimize(stats);
            }
        }
    }
}
BENCHMARK(BM_DruTargetScreen);

}  // namespace
}  // namespace tallyhorn
