/*
 * Breaks a calculated attack or ability down for display: how many attacks hit, wound and pierce,
 * and how much damage results. Each event turns its plan into per-attack chances, and those become
 * binomial counts that are convolved across the rolled events. Damage does not follow that path;
 * it is taken from the distributions computed beforehand. The functions at the end work on any
 * list of probabilities indexed by amount.
 */
#include "core/drumvale/combat/dru_breakdown.h"

#include <algorithm>
#include <cmath>

namespace tallyhorn {

namespace {

// Outcomes rarer than this are trimmed from the ends of the low to high range; mean and deviation
// still count them.
constexpr double visibleChance = 0.001;

// Damage has no single chance per attack, so callers handle that step before asking here.
double stepChance(const DruAttackChances& chances, DruCalcStep step) {
    switch (step) {
    case DruCalcStep::hits: return chances.hit;
    case DruCalcStep::wounds: return chances.wound;
    case DruCalcStep::pierced: return chances.pierce;
    case DruCalcStep::damage: break;
    }
    return 0.0;
}

// The binomial needs 0 to the power 0 to be 1 when p is 0 or 1.
double power(double base, int exponent) { return exponent == 0 ? 1.0 : std::pow(base, exponent); }

}  // namespace

// The chances are cumulative: the wound chance already includes having hit, and the pierce chance
// having wounded. Critical results are tracked apart because their bonus applies to the next roll
// only.
DruAttackChances druAttackChances(const DruAttackPlan& plan) {
    if (plan.fixed) return {1.0, 1.0, 1.0};
    double normalHit = 1.0;
    double criticalHit = 0.0;
    if (!plan.skipHitStage) {
        const auto roll = rollProbabilities(plan.hitMod, plan.hitCritThreshold.value_or(12));
        // A pass includes the criticals, so they are subtracted to keep the two parts from
        // overlapping.
        normalHit = roll.pass - roll.crit;
        criticalHit = roll.crit;
    }
    const int woundThreshold = plan.woundCritThreshold.value_or(12);
    const auto w1 = rollProbabilities(plan.woundBase, woundThreshold);
    const auto w2 = rollProbabilities(plan.woundBase + plan.woundCritBonus, woundThreshold);
    // Weighs the roll after a normal hit against the one with the critical bonus. With hits 0.5
    // normal and 0.1 critical, and normal wound chances 0.4 and 0.5, this gives 0.2 + 0.05 = 0.25.
    const double normalWound = (w1.pass - w1.crit) * normalHit + (w2.pass - w2.crit) * criticalHit;
    const double criticalWound = w1.crit * normalHit + w2.crit * criticalHit;
    const int armorThreshold = plan.armorCritThreshold.value_or(12);
    const double a1 = rollProbabilities(plan.armorBase, armorThreshold).pass;
    const double a2 = rollProbabilities(plan.armorBase + plan.armorCritBonus, armorThreshold).pass;
    return {normalHit + criticalHit, normalWound + criticalWound, a1 * normalWound + a2 * criticalWound};
}

DruEventBreakdown DruEventBreakdown::fromPlan(std::string name, const DruAttackPlan& plan,
                                              DruDamageDistribution distribution) {
    return DruEventBreakdown{std::move(name), plan.fixed, plan.fixed ? 0 : plan.attackCount, druAttackChances(plan),
                             std::move(distribution)};
}

std::vector<double> DruEventBreakdown::pmfOf(DruCalcStep step) const {
    if (step == DruCalcStep::damage) return distribution.pmf;
    // A fixed event rolls nothing, so its count is 0 with certainty.
    if (fixed) return {1.0};
    return druBinomialPmf(attacks, stepChance(chances, step));
}

// The pointers refer into events and become invalid when that vector reallocates or the breakdown
// goes away.
std::vector<const DruEventBreakdown*> DruCalcBreakdown::rolled() const {
    std::vector<const DruEventBreakdown*> list;
    for (const auto& event : events)
        if (!event.fixed) list.push_back(&event);
    return list;
}

std::vector<DruCalcStep> DruCalcBreakdown::steps() const {
    if (hasRolls()) return {DruCalcStep::hits, DruCalcStep::wounds, DruCalcStep::pierced, DruCalcStep::damage};
    return {DruCalcStep::damage};
}

int DruCalcBreakdown::attacks() const {
    int sum = 0;
    for (const auto* event : rolled()) sum += event->attacks;
    return sum;
}

std::vector<double> DruCalcBreakdown::pmfOf(DruCalcStep step) const {
    if (step == DruCalcStep::damage) return distribution.pmf;
    // A certain 0 is the neutral start of the convolution, and also the answer when no event
    // rolls.
    std::vector<double> total{1.0};
    for (const auto* event : rolled()) total = druConvolve(total, event->pmfOf(step));
    return total;
}

double DruCalcBreakdown::expected(DruCalcStep step) const {
    if (step == DruCalcStep::damage) return distribution.mean;
    double sum = 0.0;
    // Means add up without building the distribution: 2 attacks at 0.5 and 4 at 0.25 expect 2
    // successes.
    for (const auto* event : rolled()) sum += event->attacks * stepChance(event->chances, step);
    return sum;
}

DruCalcOutcome DruCalcOutcome::ofWeapon(DruCalcTarget target, const std::string& weaponName, const DruCalcResult& result) {
    DruCalcBreakdown breakdown;
    breakdown.events.push_back(DruEventBreakdown::fromPlan(weaponName, result.plan, result.distribution));
    breakdown.distribution = result.distribution;
    breakdown.health = result.health;
    return DruCalcOutcome{std::move(target), result.distribution, result, result.health, std::move(breakdown)};
}

DruCalcOutcome DruCalcOutcome::ofAbility(DruCalcTarget target, const std::string& displayName,
                                         const DruAbilityResult& result) {
    DruCalcBreakdown breakdown;
    for (const auto& event : result.events) {
        std::string name;
        // The plan, not the weapon, decides between melee and ranged in the label, since an event
        // may be made as the other kind.
        if (event.plan.fixed)
            name = "Fixed damage";
        else if (event.weaponName)
            name = *event.weaponName + ", " + (event.plan.isMelee ? "melee" : "ranged");
        else
            name = displayName;
        breakdown.events.push_back(DruEventBreakdown::fromPlan(std::move(name), event.plan, event.distribution));
    }
    breakdown.distribution = result.distribution;
    breakdown.health = result.health;
    return DruCalcOutcome{std::move(target), result.distribution, result.result, result.health, std::move(breakdown)};
}

std::vector<double> druBinomialPmf(int n, double p) {
    n = std::max(n, 0);
    std::vector<double> pmf(static_cast<std::size_t>(n) + 1, 0.0);
    double c = 1.0;
    for (int i = 0; i <= n; ++i) {
        pmf[static_cast<std::size_t>(i)] = c * power(p, i) * power(1.0 - p, n - i);
        // Steps from one binomial coefficient to the next without factorials; for n = 4 they run
        // 1, 4, 6, 4, 1.
        c = c * (n - i) / (i + 1);
    }
    return pmf;
}

DruPmfStats druPmfStats(const std::vector<double>& pmf) {
    const auto d = distributionFromPmf(pmf, 0);
    DruPmfStats stats;
    stats.mean = d.mean;
    stats.median = d.median;
    stats.mode = d.mode;
    double variance = 0.0;
    for (std::size_t i = 0; i < pmf.size(); ++i) variance += pmf[i] * (static_cast<double>(i) - d.mean) * (static_cast<double>(i) - d.mean);
    stats.stdDev = variance < 0.0 ? 0.0 : std::sqrt(variance);
    const int last = std::max(static_cast<int>(pmf.size()) - 1, 0);
    // An empty list keeps the default low and high of the stats.
    if (pmf.empty()) return stats;
    // Only the ends are trimmed, so a rare amount between likelier ones stays inside. For 0.0005,
    // 0.3, 0.6995, 0 the range is 1 to 2.
    int low = 0;
    while (low < last && pmf[static_cast<std::size_t>(low)] < visibleChance) ++low;
    int high = last;
    while (high > low && pmf[static_cast<std::size_t>(high)] < visibleChance) --high;
    stats.low = low;
    stats.high = high;
    return stats;
}

// A negative n counts from 0, and an n past the end gives 0. The cap absorbs rounding that would
// push the sum above 1.
double druChanceAtLeast(const std::vector<double>& pmf, int n) {
    double sum = 0.0;
    for (std::size_t i = static_cast<std::size_t>(std::max(n, 0)); i < pmf.size(); ++i) sum += pmf[i];
    return std::min(sum, 1.0);
}

}  // namespace tallyhorn
