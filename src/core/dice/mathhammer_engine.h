#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/dice/mathhammer_config.h"
#include "core/dice/mathhammer_results.h"

namespace tallyhorn {

struct Profile;
class DiceRandom;

// The analytic attack calculation: exact expectations of attacks, hits, wounds, failed saves,
// damage and models killed for one weapon profile against one target. It holds its config and
// nothing else; every operation is a function of the config and its arguments.
class MathhammerEngine {
public:
    explicit MathhammerEngine(MathhammerConfig config);
    const MathhammerConfig& config() const { return config_; }

    // --- Weapon characteristics and keywords
    // The characteristic's text, an edit of it taking its place; "-" when there is none.
    std::string getCharacteristicValue(const Profile& profile, std::string_view name) const;
    // The profile's keywords plus the keywords the user added.
    std::vector<std::string> getWeaponKeywords(const Profile& profile) const;
    static bool hasKeyword(const std::vector<std::string>& keywords, std::string_view keyword);
    // The indirect-fire mode in force: the setting under the 11th-edition rules, else 0.
    int effectiveIndirect() const;
    bool weaponFiresUnderIndirect(const Profile& profile) const;
    bool is11eRules() const { return config_.is11eRules; }
    // The expected value of a characteristic that may be random ("D6", "2D3+1", "3").
    double parseDiceNotation(std::string_view text) const;
    static int parseWeaponSkill(std::string_view text);
    int getWeaponSkill(const Profile& profile) const;
    int getWeaponStrength(const Profile& profile) const;
    int getWeaponAP(const Profile& profile) const;
    int weaponRange(const Profile& profile) const;
    bool isWithinHalfRange(const Profile& profile) const;
    double getMeltaBonus(const Profile& profile) const;
    double getWeaponAttacks(const Profile& profile) const;
    double getWeaponAttacksWithKeywords(const Profile& profile, int targetModels,
                                        const std::vector<std::string>& keywords) const;
    int getSustainedHitsLevel(const std::vector<std::string>& keywords) const;
    bool hasLethalHits(const std::vector<std::string>& keywords) const;
    bool hasDevastatingWounds(const std::vector<std::string>& keywords) const;
    int calculateKeywordHitModifier(const std::vector<std::string>& keywords) const;
    static bool isVariableDamage(std::string_view text);
    // The chances of each whole value of a characteristic that may be random, with the mean that
    // parseDiceNotation gives (a fractional number is shared between its two whole neighbours).
    std::map<int, double> valueDistribution(std::string_view text) const;
    // The chances of each total count of attacks of `weaponCount` weapons against the target;
    // its mean is `expectedAttacks`, the figure the breakdown shows.
    std::map<int, double> attackCountDistribution(const Profile& profile, int targetModels,
                                                  const std::vector<std::string>& keywords, int weaponCount,
                                                  double expectedAttacks) const;
    // The chances of each number of extra hits that one critical hit brings (Sustained Hits).
    std::map<int, double> sustainedExtraHits(const std::vector<std::string>& keywords) const;
    double sustainedHitsMean(const std::vector<std::string>& keywords) const;
    // The chances of each Melta bonus added to one damage roll (0 outside half range).
    std::map<int, double> meltaValues(const Profile& profile) const;

    // --- Hits, wounds and saves
    HitResult calculateHitResults(const Profile& profile, int weaponSkill, const std::vector<std::string>& keywords,
                                  bool isRanged, int targetHitModifier, double attacks,
                                  std::string_view targetHitModifierType = "all") const;
    WoundResult calculateWoundResults(const Profile& profile, int toughness, const std::vector<std::string>& keywords,
                                      const std::vector<std::string>& targetKeywords, bool isRanged, double hitsToWound,
                                      double automaticWounds, int targetWoundModifier,
                                      std::string_view targetWoundCondition = "always",
                                      std::string_view targetWoundModifierType = "all") const;
    // The probability that one wound is saved.
    double calculateSaveProbability(const Profile& profile, int save, int invul, const std::vector<std::string>& keywords,
                                    bool isRanged, int targetApModifier, std::string_view targetApModifierType = "all") const;

    // --- Damage
    static DamageDistribution parseDamageDistribution(std::string_view text);
    DamageDistribution applyAllDamageModifiersToDistribution(std::string_view text, const Profile& profile,
                                                             int targetDamageModifier) const;
    // Expected damage and models killed of x wounds that get through (a mean, not the dice); picks
    // the method by the shape of the problem. The breakdown uses the dice themselves. Damage is at most models × wounds, models killed at most models.
    DamageResult calculateAccurateDamage(std::string_view damageText, int woundsPerModel, int models, int feelNoPain,
                                         int targetDamageModifier, double woundsThrough, const Profile& profile) const;
    DamageResult calculateFixedDamage(int damage, int woundsPerModel, int feelNoPain, double woundsThrough) const;
    DamageResult calculateVariableDamageSimple(const std::map<int, double>& probabilities, int woundsPerModel,
                                               int feelNoPain, double woundsThrough) const;
    DamageResult calculateVariableDamageComplex(const std::map<int, double>& probabilities, int woundsPerModel,
                                                int models, int feelNoPain, double woundsThrough) const;
    // Mean damage of one roll against models of W wounds, with the damage re-roll setting.
    double calculateAverageDamageWithRerolls(const std::map<int, double>& probabilities, int woundsPerModel) const;
    DamageResult calculateFractionalWoundDamage(const std::map<int, double>& probabilities, int woundsPerModel,
                                                int feelNoPain, double woundsThrough) const;
    // The exact expectation of rolling the whole wounds one by one against a unit (the current
    // model's remaining wounds and the kills as states), then the fractional wound.
    DamageResult expectedSequentialDamage(const std::map<int, double>& probabilities, int woundsPerModel, int models,
                                          int feelNoPain, double woundsThrough) const;
    // Sampling counterparts of the sequential expectation, over an injected generator: the mean
    // of 5,000 runs (10,000 when models × wounds through reach 50).
    DamageResult simulateVariableDamageWithDistribution(const std::map<int, double>& probabilities, int woundsPerModel,
                                                        int models, int feelNoPain, double woundsThrough,
                                                        DiceRandom& random) const;
    // One run: damage and models killed (at most `models`).
    DamageResult simulateSingleScenarioWithModelsKilled(const std::map<int, double>& probabilities, int woundsPerModel,
                                                        int models, int feelNoPain, double woundsThrough,
                                                        DiceRandom& random) const;
    int rollDamage(const std::map<int, double>& probabilities, int woundsPerModel, DiceRandom& random) const;
    int rollDamageWithReroll(const std::map<int, double>& probabilities, int woundsPerModel, bool alreadyRerolled,
                             DiceRandom& random) const;
    static int applyFeelNoPainToDamage(int damage, int feelNoPain, DiceRandom& random);
    static double calculateModelsKilledFromFixedDamage(int woundsPerModel, double woundsThrough, double damagePerWound);
    static double calculateFeelNoPainProbability(int feelNoPain);

    // --- Weapon breakdown and single-use dice
    // The target's values as the screen completes them (Feel No Pain already merged with the
    // calculator-wide one).
    WeaponBreakdown calculateWeaponBreakdown(const Profile& profile, const TargetValues& target, int weaponCount) const;
    // The weapons of one attacker fired in order at the same unit: each weapon's damage and kills
    // are what it adds to the unit left by the weapons before it, so they add up to the unit's loss.
    std::vector<WeaponBreakdown> calculateUnitBreakdowns(const std::vector<Profile>& profiles,
                                                         const std::vector<int>& counts,
                                                         const TargetValues& target) const;
    // Spends the unit's single re-rolls, flips to 6 and damage re-rolls where they gain most.
    std::vector<WeaponBreakdown> applySingleUseHeuristic(const std::vector<WeaponBreakdown>& breakdowns,
                                                         const std::vector<Profile>& profiles,
                                                         const std::vector<std::string>& targetKeywords,
                                                         int targetWoundsPerModel, int targetDamageModifier,
                                                         int targetFeelNoPain) const;
    // 1 (hit roll) or 2 (wound roll) for a use that may go to either.
    int resolveAutoStage(const WeaponBreakdown& breakdown, const std::vector<std::string>& keywords, bool isFlip) const;

private:
    std::map<int, double> rolledValues(std::string_view text, bool reroll) const;
    // One weapon on `unit` (the unit's state as left by earlier weapons, updated; none: fresh).
    WeaponBreakdown breakdownOn(const Profile& profile, const TargetValues& target, int weaponCount,
                                std::vector<double>* unit) const;
    bool defensiveModifierApplies(int value, std::string_view type) const;
    std::vector<std::string> resolvedKeywords(const Profile& profile, const std::vector<std::string>& targetKeywords) const;

    MathhammerConfig config_;
};

}  // namespace tallyhorn
