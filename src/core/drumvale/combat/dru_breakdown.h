#pragma once

#include "core/drumvale/combat/dru_ability_damage.h"
#include "core/drumvale/combat/dru_calculator.h"

#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// The steps of an attack that the result views count.
enum class DruCalcStep { hits, wounds, pierced, damage };

// The chance per attack that it hits, that it hits and wounds, and that it also pierces.
struct DruAttackChances {
    double hit = 0.0;
    double wound = 0.0;
    double pierce = 0.0;
};

DruAttackChances druAttackChances(const DruAttackPlan& plan);

// One event of the attack: a weapon, or one event of an ability.
struct DruEventBreakdown {
    std::string name;
    bool fixed = false;
    int attacks = 0;  // 0 for a fixed event
    DruAttackChances chances;
    DruDamageDistribution distribution;

    static DruEventBreakdown fromPlan(std::string name, const DruAttackPlan& plan, DruDamageDistribution distribution);
    // The distribution of this event's count of a step.
    std::vector<double> pmfOf(DruCalcStep step) const;
};

struct DruCalcBreakdown {
    std::vector<DruEventBreakdown> events;
    DruDamageDistribution distribution;  // all events together
    int health = 1;

    std::vector<const DruEventBreakdown*> rolled() const;
    bool hasRolls() const { return !rolled().empty(); }
    // Hits, wounds, pierced and damage when something is rolled, else damage alone.
    std::vector<DruCalcStep> steps() const;
    int attacks() const;
    std::vector<double> pmfOf(DruCalcStep step) const;
    double expected(DruCalcStep step) const;
};

// The result for one target.
struct DruCalcOutcome {
    DruCalcTarget target;
    DruDamageDistribution distribution;
    std::optional<DruCalcResult> result;  // absent for an ability without attack events
    int health = 1;
    DruCalcBreakdown breakdown;

    // A weapon's outcome.
    static DruCalcOutcome ofWeapon(DruCalcTarget target, const std::string& weaponName, const DruCalcResult& result);
    // An ability's outcome; `displayName` names its rolled events that use no weapon.
    static DruCalcOutcome ofAbility(DruCalcTarget target, const std::string& displayName, const DruAbilityResult& result);
};

struct DruPmfStats {
    double mean = 0.0;
    int median = 0;
    int mode = 0;
    double stdDev = 0.0;
    int low = 0;   // lowest count whose chance is at least 0.001
    int high = 0;  // highest such count
};

// The binomial distribution of n trials with chance p each.
std::vector<double> druBinomialPmf(int n, double p);
DruPmfStats druPmfStats(const std::vector<double>& pmf);
// The chance of a value of at least n, at most 1.
double druChanceAtLeast(const std::vector<double>& pmf, int n);

}  // namespace tallyhorn
