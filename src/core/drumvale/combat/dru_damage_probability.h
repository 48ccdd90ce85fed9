#pragma once

#include "core/drumvale/combat/dru_attack_plan.h"

#include <array>
#include <string>
#include <vector>

namespace tallyhorn {

// Chances below this are left out of sums and statistics.
inline constexpr double druNegligibleChance = 1e-12;

// The four outcomes of one 2D6 roll.
enum class DruRollOutcome { criticalFail, fail, success, criticalSuccess };

struct DruRollProbabilities {
    double pass = 0.0;  // success or critical success
    double crit = 0.0;  // critical success
};

// The exact distribution of a total damage with the numbers the result views show.
struct DruDamageDistribution {
    std::vector<double> pmf;  // entry i: the chance that the total is exactly i
    double mean = 0.0;
    int min = 0;              // lowest total with a chance above 1e-12
    int max = 0;              // highest total with a chance above 1e-12
    int mode = 0;             // most likely total, the lowest of equals
    int median = 0;
    double destroy = 0.0;     // chance that the total reaches the defender's health
};

// One roll of the table: its modifier, the natural totals that pass and crit, and its odds.
struct DruStageOdds {
    std::string name;   // "Hit", "Wound" or "Armor"
    int mod = 0;
    int needs = 2;      // lowest natural total that passes
    int critOn = 2;     // natural total from which the roll is critical
    double pass = 1.0;
    double crit = 0.0;
    double reach = 1.0; // chance that an attack gets to make this roll
    bool skipped = false;
};

// Hit, Wound and Armor, in that order.
using DruStageBreakdown = std::array<DruStageOdds, 3>;

// The outcome of one natural total under a modifier and a crit-on value.
DruRollOutcome druRollOutcome(int naturalTotal, int modifier, int critThreshold);
// The chances of one roll with the modifier and crit-on value.
DruRollProbabilities rollProbabilities(int modifier, int critThreshold);
// The damage distribution of one attack of the plan.
std::vector<double> singleAttackPmf(const DruAttackPlan& plan);
// The distribution of the sum of two independent totals; entries below 1e-12 are skipped.
std::vector<double> druConvolve(const std::vector<double>& a, const std::vector<double>& b);
// The total damage of all attacks of the plan against a defender of that health.
DruDamageDistribution computeDamageDistribution(const DruAttackPlan& plan, int health);
// The statistics of any distribution against a defender of that health.
DruDamageDistribution distributionFromPmf(std::vector<double> pmf, int health);
// The per-roll table of the plan.
DruStageBreakdown deriveStageBreakdown(const DruAttackPlan& plan);

}  // namespace tallyhorn
