/*
 * Works out the exact chances of an attack plan's damage by following probabilities through the
 * rolls, without random sampling. One attack passes through Hit, Wound and Armor, with normal and
 * critical outcomes kept apart because a critical raises the next step. That gives a list in which
 * index i holds the chance of i damage. The list is convolved once per attack, and the total is
 * summed up as mean, median, mode, range and chance to destroy. The roll table is derived
 * separately from the same plan.
 */
#include "core/drumvale/combat/dru_damage_probability.h"

#include <algorithm>
#include <cstdlib>

namespace tallyhorn {

namespace {

constexpr int defaultCrit = 12;
// Slightly under one half, so that a running sum which should be exactly 0.5 still counts when
// rounding leaves it a hair short.
constexpr double medianReach = 0.499999999999;

// The chance of a total on two six-sided dice: 6/36 for 7, falling by 1/36 per step to 1/36 for 2
// and 12.
double naturalChance(int total) { return (6 - std::abs(total - 7)) / 36.0; }

// The chances of a normal and of a critical outcome of the next roll, given the chances of a
// normal and a critical outcome of the roll before; a critical one rolls with `critBonus` more.
struct Split {
    // The two chances add up to that of having passed so far; what is missing from 1 has already
    // failed.
    double normal = 0.0;
    double critical = 0.0;
};

// Example with modifier 0, bonus 1, threshold 12 and 20/36 normal, 1/36 critical before: the plain
// roll passes at 21/36 with 1/36 critical, the boosted one at 26/36 with 3/36. Normal becomes
// (20*20 + 23*1)/1296 = 423/1296 and critical (1*20 + 3*1)/1296 = 23/1296.
Split nextRoll(const Split& before, int modifier, int critBonus, int threshold) {
    const auto plain = rollProbabilities(modifier, threshold);
    const auto boosted = rollProbabilities(modifier + critBonus, threshold);
    return Split{(plain.pass - plain.crit) * before.normal + (boosted.pass - boosted.crit) * before.critical,
                 plain.crit * before.normal + boosted.crit * before.critical};
}

Split hitSplit(const DruAttackPlan& plan) {
    // With the Hit roll skipped, an attack always arrives as a normal hit, so the critical bonus
    // to the Wound roll never applies.
    if (plan.skipHitStage) return Split{1.0, 0.0};
    const auto hit = rollProbabilities(plan.hitMod, plan.hitCritThreshold.value_or(defaultCrit));
    return Split{hit.pass - hit.crit, hit.crit};
}

DruStageOdds stage(std::string name, int modifier, int threshold, double reach, bool skipped) {
    DruStageOdds odds;
    odds.name = std::move(name);
    odds.mod = modifier;
    odds.reach = reach;
    odds.skipped = skipped;
    // A skipped stage keeps the default chances of DruStageOdds, since no roll is made.
    if (skipped) return odds;
    const auto roll = rollProbabilities(modifier, threshold);
    odds.pass = roll.pass;
    odds.crit = roll.crit;
    // The floor of 3 is there because a natural 2 fails at any modifier: +1 needs 6, while +5
    // needs 3 and not 2.
    odds.needs = std::clamp(std::max(3, 7 - modifier), 2, 12);
    odds.critOn = std::clamp(threshold - modifier, 2, 12);
    return odds;
}

}  // namespace

// The order of the tests matters. Natural 2 and 12 are settled before the modifier counts, and a
// total of 2 or less fails before the threshold is looked at. The threshold is met by the natural
// roll or by the total: at threshold 10, a natural 10 with -2 is critical although it totals 8.
DruRollOutcome druRollOutcome(int s, int modifier, int critThreshold) {
    if (s == 2) return DruRollOutcome::criticalFail;
    if (s == 12) return DruRollOutcome::criticalSuccess;
    const int t = s + modifier;
    if (t <= 2) return DruRollOutcome::criticalFail;
    if (s >= critThreshold || t >= critThreshold) return DruRollOutcome::criticalSuccess;
    if (t >= 7) return DruRollOutcome::success;
    return DruRollOutcome::fail;
}

// Adds up the eleven possible totals. A critical success counts in pass as well as in crit, so
// callers subtract crit to get the normal successes.
DruRollProbabilities rollProbabilities(int modifier, int critThreshold) {
    DruRollProbabilities odds;
    for (int s = 2; s <= 12; ++s) {
        const auto outcome = druRollOutcome(s, modifier, critThreshold);
        if (outcome == DruRollOutcome::success || outcome == DruRollOutcome::criticalSuccess)
            odds.pass += naturalChance(s);
        if (outcome == DruRollOutcome::criticalSuccess) odds.crit += naturalChance(s);
    }
    return odds;
}

std::vector<double> singleAttackPmf(const DruAttackPlan& plan) {
    // Fixed damage needs no roll, so the whole chance sits on one amount, with a negative amount
    // taken as 0.
    if (plan.fixed) {
        const int amount = std::max(0, plan.damageBase);
        std::vector<double> pmf(static_cast<std::size_t>(amount) + 1, 0.0);
        pmf[static_cast<std::size_t>(amount)] = 1.0;
        return pmf;
    }
    const Split hits = hitSplit(plan);
    const Split wounds = nextRoll(hits, plan.woundBase, plan.woundCritBonus, plan.woundCritThreshold.value_or(defaultCrit));
    const Split pierces = nextRoll(wounds, plan.armorBase, plan.armorCritBonus, plan.armorCritThreshold.value_or(defaultCrit));
    const double none = 1.0 - (pierces.normal + pierces.critical);

    const int normalAt = plan.damageBase;
    const int criticalAt = plan.damageBase + plan.damageCritBonus;
    // Sized to reach the larger of the two damages: base 3 with a critical bonus of 1 gives five
    // entries, with chances at 0, 3 and 4. The chances are added, not assigned, because both
    // outcomes share an entry when the bonus is 0.
    std::vector<double> pmf(static_cast<std::size_t>(std::max({0, normalAt, criticalAt})) + 1, 0.0);
    if (none > druNegligibleChance) pmf[0] += none;
    if (normalAt >= 0 && pierces.normal > druNegligibleChance) pmf[static_cast<std::size_t>(normalAt)] += pierces.normal;
    if (criticalAt >= 0 && pierces.critical > druNegligibleChance)
        pmf[static_cast<std::size_t>(criticalAt)] += pierces.critical;
    return pmf;
}

// The distribution of the sum of two independent values. Lists for up to 3 and up to 4 damage have
// 4 and 5 entries and give 8, for 0 to 7. Skipping tiny chances saves work but can leave the total
// slightly under 1.
std::vector<double> druConvolve(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.empty() || b.empty()) return {};
    std::vector<double> out(a.size() + b.size() - 1, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] < druNegligibleChance) continue;
        for (std::size_t j = 0; j < b.size(); ++j) {
            if (b[j] < druNegligibleChance) continue;
            out[i + j] += a[i] * b[j];
        }
    }
    return out;
}

DruDamageDistribution computeDamageDistribution(const DruAttackPlan& plan, int health) {
    const auto one = singleAttackPmf(plan);
    // Certain 0 damage is the neutral start of the convolution; with no attacks it is also the
    // result.
    std::vector<double> total{1.0};
    for (int i = 0; i < plan.attackCount; ++i) total = druConvolve(total, one);
    return distributionFromPmf(std::move(total), health);
}

DruDamageDistribution distributionFromPmf(std::vector<double> pmf, int health) {
    DruDamageDistribution d;
    const int n = static_cast<int>(pmf.size());
    double best = -1.0;
    // Starts at the highest index so that the loop can lower it to the first amount with a
    // noticeable chance.
    d.min = std::max(n - 1, 0);
    for (int i = 0; i < n; ++i) {
        const double p = pmf[static_cast<std::size_t>(i)];
        // The strict comparison gives a tie to the lowest amount.
        if (p > best) {
            best = p;
            d.mode = i;
        }
        if (p > druNegligibleChance) {
            d.mean += i * p;
            d.max = std::max(d.max, i);
            d.min = std::min(d.min, i);
        }
    }
    // If no entry above 0 counted, min may still hold its starting value, so it is brought back to
    // 0.
    if (d.max == 0) d.min = 0;
    double running = 0.0;
    for (int i = 0; i < n; ++i) {
        running += pmf[static_cast<std::size_t>(i)];
        if (running >= medianReach) {
            d.median = i;
            break;
        }
    }
    if (health <= 0) {
        d.destroy = 1.0;
    } else {
        // Damage equal to health already destroys, so the sum starts at health itself; damage
        // beyond it counts too.
        for (int i = health; i < n; ++i) d.destroy += pmf[static_cast<std::size_t>(i)];
    }
    d.pmf = std::move(pmf);
    return d;
}

// The fourth argument is the chance of getting as far as that roll: 1 for Hit, the Hit pass chance
// for Wound, and the product of both for Armor.
DruStageBreakdown deriveStageBreakdown(const DruAttackPlan& plan) {
    auto hit = stage("Hit", plan.hitMod, plan.hitCritThreshold.value_or(defaultCrit), 1.0,
                     plan.skipHitStage || plan.fixed);
    auto wound = stage("Wound", plan.woundBase, plan.woundCritThreshold.value_or(defaultCrit), hit.pass, plan.fixed);
    auto armor = stage("Armor", plan.armorBase, plan.armorCritThreshold.value_or(defaultCrit), hit.pass * wound.pass,
                       plan.fixed);
    return {std::move(hit), std::move(wound), std::move(armor)};
}

}  // namespace tallyhorn
