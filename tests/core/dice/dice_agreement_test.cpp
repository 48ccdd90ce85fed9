// The two engines against an exhaustive enumeration of every dice outcome, and against each
// other where they do the same maths; the divergences that the rules keep are asserted as such.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/dice/mathhammer_engine.h"
#include "core/dice/monte_carlo_simulation_service.h"
#include "core/gamedata/game_data_ids.h"
#include "dice_enumerator.h"
#include "dice_test_support.h"

namespace tallyhorn {
namespace {

using test::EnumeratedAttack;
using test::melee;
using test::ranged;

// Consecutive seeds, one for each simulation batch: base 1 gives 1000, 1001 and so on.
// Neighbouring bases stay apart as long as kBatchCount is at most 1000. Fixed seeds keep a
// sampling check from drawing fresh dice on each test run.
std::vector<std::uint64_t> seeds(std::uint64_t base) {
    std::vector<std::uint64_t> out;
    for (int i = 0; i < MonteCarloSimulationService::kBatchCount; ++i) out.push_back(base * 1000 + i);
    return out;
}

// Runs one profile through the simulation with the same config the analytic engine gets, turned
// into its modifiers by simulationModifiers. get() blocks until the result is there, so callers
// can treat this as a plain function.
MonteCarloResults simulate(const Profile& profile, int count, const nlohmann::json& target, const MathhammerConfig& config,
                           std::uint64_t seed, int globalFnp = 0) {
    SimulationInput input;
    input.weaponProfiles = {profile};
    // The profile is listed once and its number of weapons goes under its key; the key has to come
    // from the same profile for the two to match.
    input.profileCounts[profileKey(profile)] = count;
    input.target = target;
    input.modifiers = simulationModifiers(config, globalFnp);
    SimulationOptions options;
    options.seeds = seeds(seed);
    return MonteCarloSimulationService::runSimulation(std::move(input), std::move(options)).get();
}

// |simulated mean - expected| within 4 standard errors of the runs.
void expectWithinSampling(const MonteCarloResults& r, const char* step, double expected, const std::string& label) {
    const auto stats = r.getStatisticsForStep(step);
    // With 10000 runs and a standard deviation of 1 the tolerance is 0.04. The added 1e-9 matters
    // for steps without spread, such as three fixed attacks: their deviation is 0, and rounding
    // alone could then fail the comparison.
    const double tolerance = 4 * stats.at("stdDev") / std::sqrt(static_cast<double>(r.runCount)) + 1e-9;
    EXPECT_NEAR(stats.at("mean"), expected, tolerance) << label << " " << step;
}

// One attack described twice. Profile, target, settings and count feed both engines, while dice is
// written by hand for the enumerator. Nothing derives one from the other, so an edit to either
// side needs the matching edit on the other.
struct AgreementCase {
    const char* label;
    Profile profile;
    nlohmann::json target;
    // May be null when the default config is enough; the test checks this before calling it.
    std::function<void(MathhammerConfig&)> settings;
    EnumeratedAttack dice;                 // the same attack written as dice rules
    // The enumerator is not given this number, so dice must hold the attacks of all the weapons
    // together. It stands last so that most cases can leave it out.
    int count = 1;                         // weapons of the profile
};

// Three BS 3+ attacks wounding on 4+ into a 4+ save (3+ against AP -1), 1 damage, 20 one-wound
// models: each case changes what it is about.
EnumeratedAttack baseDice() {
    // Worked through: 3 attacks give 3 x 2/3 = 2 hits, 1 wound and 0.5 failed saves. Changing a
    // value here changes each case that does not override it.
    return {.attacks = 3, .hitNeeded = 3, .woundNeeded = 4, .saveNeeded = 4, .woundsPerModel = 1, .models = 20};
}

// Edits a fresh copy of the baseline, so a case names just its differences and no case can affect
// another.
template <class Edit>
EnumeratedAttack diceWith(Edit edit) {
    EnumeratedAttack a = baseDice();
    edit(a);
    return a;
}

// Takes the target by value: the shared infantry target stays as it was, and calls can be nested
// to set two keys.
nlohmann::json withKey(nlohmann::json target, const char* key, int value) {
    target[key] = value;
    return target;
}

// The order of the list matters a little: the test hands out simulation seeds by position, so a
// case inserted in the middle gives the later ones different dice.
std::vector<AgreementCase> agreementCases() {
    using C = MathhammerConfig;
    using E = EnumeratedAttack;
    std::vector<AgreementCase> cases;
    // Models, toughness, wounds per model and save, as the dice sides of the cases show; a fifth
    // number is the invulnerable save.
    const auto infantry = test::target(20, 4, 1, 3);
    const Profile bolt = ranged("Bolt", "3", "3+", "4", "-1", "1");
    // On a 3+ to hit with criticals on 6, levels 0 to 4 give 2/3, 7/9, 8/9, 8/9 and 13/18. Levels
    // 2 and 3 coincide there because the failures are just 1 and 2; the 4+ to wound tells them
    // apart, with 2/3 against 3/4. Level 4 also gives up ordinary successes to look for criticals,
    // hence its lower rate.
    for (int level = 0; level <= 4; ++level) {
        // The settings lambda is stored and called after this loop has ended, so it must capture
        // level by value. The dice edit runs at once.
        cases.push_back({"hit re-roll level", bolt, infantry, [level](C& c) { c.hitRerollLevel = level; },
                         diceWith([level](E& a) { a.hitReroll = level; })});
        cases.push_back({"wound re-roll level", bolt, infantry, [level](C& c) { c.woundRerollLevel = level; },
                         diceWith([level](E& a) { a.woundReroll = level; })});
    }
    // Re-rolling ones makes normal and critical hits 7/18 each per attack. A critical counts as
    // two hits, so three attacks give 3 x 21/18 = 3.5. Lethal wounds automatically with the
    // critical itself, but its sustained extra hit still rolls to wound: 3 x (7/18 + 14/18 x 1/2)
    // = 2.333 wounds.
    cases.push_back({"criticals on 5, lethal, sustained", ranged("G", "3", "3+", "4", "-1", "1", "Sustained Hits 1"),
                     infantry, [](C& c) { c.criticalHitOn = 5; c.lethalHits = true; c.hitRerollLevel = 1; },
                     diceWith([](E& a) { a.hitCritical = 5; a.lethal = true; a.sustained = 1; a.hitReroll = 1; })});
    // With criticals from 4, each successful wound is critical and skips the save, so the 4+ save
    // plays no part. Level 4 then re-rolls exactly the failures: 2 hits x 3/4 = 1.5 devastating
    // wounds.
    cases.push_back({"anti and devastating", ranged("G", "3", "3+", "4", "-1", "1", "Anti-Infantry 4+, Devastating Wounds"),
                     infantry, [](C& c) { c.woundRerollLevel = 4; },
                     diceWith([](E& a) { a.woundCritical = 4; a.devastating = true; a.woundReroll = 4; })});
    // Torrent rolls no hit dice, so there is no critical hit to set off Sustained Hits 2, and the
    // dice side leaves it out on purpose. Twin-linked becomes wound re-roll level 3.
    cases.push_back({"torrent, twin-linked", ranged("Flamer", "3", "N/A", "4", "-1", "1", "Torrent, Twin-linked, Sustained Hits 2"),
                     infantry, nullptr, diceWith([](E& a) { a.torrent = true; a.woundReroll = 3; })});
    const auto fnp5 = withKey(test::target(20, 4, 1, 4), "feelNoPain", 5);
    // At AP 0, cover improves the 4+ save to 3+, so 1/3 of the wounds fail to be saved. Feel No
    // Pain 5+ lets 2/3 of the damage through: 1 wound x 1/3 x 2/3 = 0.222 damage.
    cases.push_back({"cover and feel no pain", ranged("G", "3", "3+", "4", "0", "1"), fnp5, [](C& c) { c.cover = true; },
                     diceWith([](E& a) { a.saveNeeded = 3; a.feelNoPain = 5; })});
    // Cover is still switched on in the config; the keyword has to cancel it, so the dice keep the
    // baseline 4+ save.
    cases.push_back({"ignores cover", ranged("G", "3", "3+", "4", "0", "1", "Ignores Cover"), fnp5,
                     [](C& c) { c.cover = true; }, diceWith([](E& a) { a.feelNoPain = 5; })});
    // Standing still turns 3+ into 2+ to hit, and AP -4 turns the 3+ save into 7, which no die
    // reaches. Three attacks deal at most 18 damage, less than the 20 wounds, so no point is cut
    // off and the damage mean tests the dice alone.
    cases.push_back({"D6 with feel no pain into one big model, heavy", ranged("G", "3", "3+", "8", "-4", "D6", "Heavy"),
                     withKey(test::target(1, 4, 20, 3), "feelNoPain", 5), [](C& c) { c.stationary = true; },
                     diceWith([](E& a) {
                         a.hitNeeded = 2; a.woundNeeded = 2; a.saveNeeded = 7; a.damageDice = 1; a.damageSides = 6;
                         a.feelNoPain = 5; a.woundsPerModel = 20; a.models = 1;
                     })});
    // Half of 12 inches is 6, so a distance of 6 still earns the Melta bonus. At most 3 x (6 + 2)
    // = 24 damage fits into 30 wounds; the mean is 3 x 25/36 x 6 = 12.5.
    cases.push_back({"2D3 with Melta 2 in half range", ranged("G", "3", "2+", "8", "-4", "2D3", "Melta 2", "12\""),
                     test::target(1, 4, 30, 3), [](C& c) { c.withinRange = 6; },
                     diceWith([](E& a) {
                         a.hitNeeded = 2; a.woundNeeded = 2; a.saveNeeded = 7; a.damageDice = 2; a.damageSides = 3;
                         a.meltaBonus = 2; a.woundsPerModel = 30; a.models = 1;
                     })});
    // A damage modifier of -2 selects halving here, not a subtraction of 2. Halves round up, so a
    // D6 becomes 1, 1, 2, 2, 3, 3.
    cases.push_back({"half damage D6 into 3-wound models", ranged("G", "3", "3+", "4", "-1", "D6"),
                     withKey(test::target(5, 4, 3, 3), "feelNoPain", 6),
                     [](C& c) { c.damageModifier = -2; c.hitRerollLevel = 2; },
                     diceWith([](E& a) {
                         a.damageDice = 1; a.damageSides = 6; a.halvings = 1; a.woundsPerModel = 3; a.models = 5;
                         a.feelNoPain = 6; a.hitReroll = 2;
                     })});
    // Damage lost on a model already hurt: D2 into 3-wound models.
    cases.push_back({"D2 into 3-wound models", ranged("G", "4", "3+", "5", "-1", "2"), test::target(5, 4, 3, 3), nullptr,
                     diceWith([](E& a) { a.attacks = 4; a.woundNeeded = 3; a.damageFixed = 2; a.woundsPerModel = 3; a.models = 5; })});
    // A roll of 3 loses a point even on a fresh model, and a 2 loses one on a model already hurt.
    // Ten models outlast four attacks, so the size of the unit has no influence.
    cases.push_back({"D3 into 2-wound models", ranged("G", "4", "3+", "4", "-1", "D3"), test::target(10, 4, 2, 3), nullptr,
                     diceWith([](E& a) { a.attacks = 4; a.damageDice = 1; a.damageSides = 3; a.woundsPerModel = 2; a.models = 10; })});
    // Two models hold 6 wounds, which four D6 hits can easily exceed. Damage has to stop at 6 and
    // kills at 2.
    cases.push_back({"the unit's size as the limit", ranged("G", "4", "2+", "8", "-3", "D6"), test::target(2, 4, 3, 3), nullptr,
                     diceWith([](E& a) {
                         a.attacks = 4; a.hitNeeded = 2; a.woundNeeded = 2; a.saveNeeded = 6; a.damageDice = 1;
                         a.damageSides = 6; a.woundsPerModel = 3; a.models = 2;
                     })});
    // The shape of the sum matters, not just its mean of 7: 26 of the 36 rolls reach 6 and kill a
    // fresh model, and anything above 6 is lost.
    cases.push_back({"2D6 into 6-wound models", ranged("G", "2", "3+", "9", "-2", "2D6"), test::target(3, 9, 6, 3), nullptr,
                     diceWith([](E& a) {
                         a.attacks = 2; a.woundNeeded = 4; a.saveNeeded = 5; a.damageDice = 2; a.damageSides = 6;
                         a.woundsPerModel = 6; a.models = 3;
                     })});
    // A critical hit is a success: never re-rolled below level 4.
    cases.push_back({"critical 5 below a 6+ to hit, re-roll failures", ranged("G", "3", "6+", "4", "-1", "1"), infantry,
                     [](C& c) { c.criticalHitOn = 5; c.hitRerollLevel = 3; },
                     diceWith([](E& a) { a.hitNeeded = 6; a.hitCritical = 5; a.hitReroll = 3; })});
    // Faces 2 to 6 are all criticals, so level 2 re-rolls just the 1. The hit rate is 5/6 + 1/6 x
    // 5/6 = 35/36; re-rolling the 2 as well would give 34/36.
    cases.push_back({"critical 2 below a 4+ to hit, re-roll ones and twos", ranged("G", "3", "4+", "4", "-1", "1"), infantry,
                     [](C& c) { c.criticalHitOn = 2; c.hitRerollLevel = 2; },
                     diceWith([](E& a) { a.hitNeeded = 4; a.hitCritical = 2; a.hitReroll = 2; })});
    // Strength 3 needs 6+ against toughness 7, but a 4 or 5 already wounds as a critical.
    // Twin-linked must therefore leave those faces alone and re-roll 1 to 3, for a rate of 3/4.
    cases.push_back({"anti 4+ below a 6+ to wound, twin-linked", ranged("G", "3", "3+", "3", "-1", "1", "Anti-Infantry 4+, Twin-linked"),
                     test::target(20, 7, 1, 3), nullptr,
                     diceWith([](E& a) { a.woundNeeded = 6; a.woundCritical = 4; a.woundReroll = 3; })});
    // A lethal hit makes an ordinary wound that can still be saved, while a critical wound roll
    // skips the save. The two kinds of damage meet different Feel No Pain rolls: 6+ after a failed
    // save, 5+ for devastating wounds.
    cases.push_back({"lethal and devastating with mortal feel no pain", ranged("G", "3", "3+", "4", "-1", "2", "Lethal Hits, Devastating Wounds"),
                     withKey(withKey(test::target(6, 4, 2, 3), "feelNoPain", 6), "fnpMortal", 5), nullptr,
                     diceWith([](E& a) {
                         a.lethal = true; a.devastating = true; a.damageFixed = 2; a.feelNoPain = 6; a.feelNoPainMortal = 5;
                         a.woundsPerModel = 2; a.models = 6;
                     })});
    // Each critical hit rolls its own D3, with a mean of 2: 3 x (2/3 + 1/6 x 2) = 3 hits.
    cases.push_back({"sustained hits D3", ranged("G", "3", "3+", "4", "-1", "1", "Sustained Hits D3"), infantry, nullptr,
                     diceWith([](E& a) { a.sustainedSides = 3; })});
    cases.push_back({"rapid fire D3 in half range", ranged("G", "1", "3+", "4", "-1", "1", "Rapid Fire D3", "24\""), infantry,
                     [](C& c) { c.withinRange = 12; }, diceWith([](E& a) { a.attacks = 1; a.attackDice = 1; a.attackSides = 3; })});
    // Ten models add 2 to the D3, one for each five, so the mean is 4 attacks.
    cases.push_back({"blast D3 into ten models", ranged("G", "D3", "3+", "4", "-1", "1", "Blast"), test::target(10, 4, 1, 3),
                     nullptr, diceWith([](E& a) { a.attacks = 2; a.attackDice = 1; a.attackSides = 3; a.models = 10; })});
    // Two points and then one more destroy a model, the fourth point being lost. Six failed saves,
    // the most a D6 of shots can give, just remove all three models.
    cases.push_back({"D6 shots, D2 into 3-wound models", ranged("G", "D6", "4+", "4", "0", "2"), test::target(3, 4, 3, 4), nullptr,
                     diceWith([](E& a) {
                         a.attacks = 0; a.attackDice = 1; a.attackSides = 6; a.hitNeeded = 4; a.damageFixed = 2;
                         a.woundsPerModel = 3; a.models = 3;
                     })});
    // The trailing 2 is the weapon count; the dice side has it multiplied in as 4 attacks.
    cases.push_back({"two weapons of two attacks", ranged("G", "2", "3+", "4", "-1", "2"), test::target(5, 4, 3, 3), nullptr,
                     diceWith([](E& a) { a.attacks = 4; a.damageFixed = 2; a.woundsPerModel = 3; a.models = 5; }), 2});
    cases.push_back({"lance on the charge", melee("Lance", "3", "3+", "4", "-1", "2", "Lance"), test::target(5, 4, 2, 3),
                     [](C& c) { c.isRanged = false; c.charged = true; },
                     diceWith([](E& a) { a.woundNeeded = 3; a.damageFixed = 2; a.woundsPerModel = 2; a.models = 5; })});
    cases.push_back({"psychic feel no pain", ranged("Smite", "3", "3+", "4", "-1", "D3", "Psychic"),
                     withKey(test::target(5, 4, 3, 3), "fnpPsychic", 4), nullptr,
                     diceWith([](E& a) {
                         a.damageDice = 1; a.damageSides = 3; a.feelNoPain = 4; a.woundsPerModel = 3; a.models = 5;
                     })});
    // The config asks for re-rolled ones, yet the dice set no re-roll: under these rules indirect
    // fire drops it, and the roll needed goes from 3+ to 4+. That leaves 1.5 hits.
    cases.push_back({"indirect fire, 11th edition", ranged("Mortar", "3", "3+", "4", "-1", "1", "Indirect Fire"), infantry,
                     [](C& c) { c.is11eRules = true; c.indirectFire = 1; c.hitRerollLevel = 1; },
                     diceWith([](E& a) { a.hitNeeded = 4; })});
    // The modifier of 1 must not reach this weapon: 2 attacks, not 3.
    cases.push_back({"extra attacks ignore the modifier", melee("Haft", "2", "3+", "4", "-1", "1", "Extra Attacks"), infantry,
                     [](C& c) { c.isRanged = false; c.attacksModifier = 1; }, diceWith([](E& a) { a.attacks = 2; })});
    cases.push_back({"cleave, 11th edition", melee("Axe", "2", "3+", "4", "-1", "1", "Cleave 1"), test::target(10, 4, 1, 3),
                     [](C& c) { c.isRanged = false; c.is11eRules = true; },
                     diceWith([](E& a) { a.attacks = 4; a.models = 10; })});
    // The reduced damage cannot fall below 1, so a D3 becomes 1, 1, 2 with a mean of 4/3 instead
    // of 1.
    cases.push_back({"minus one damage on D3", ranged("G", "3", "3+", "4", "-1", "D3"), withKey(test::target(5, 4, 3, 3), "damageModifier", -1),
                     nullptr, diceWith([](E& a) {
                         a.damageDice = 1; a.damageSides = 3; a.damageAdded = -1; a.woundsPerModel = 3; a.models = 5;
                     })});
    // Only a 1 or 2 is rolled again: a 3 is below the mean of 3.5 but already kills a fresh model.
    // The results 1 and 2 end at 1/18 each, and 3 to 6 at 2/9 each.
    cases.push_back({"damage re-roll, D6 into 3-wound models", ranged("G", "3", "3+", "4", "-1", "D6"), test::target(4, 4, 3, 3),
                     [](C& c) { c.damageReroll = true; },
                     diceWith([](E& a) {
                         a.damageDice = 1; a.damageSides = 6; a.damageReroll = true; a.woundsPerModel = 3; a.models = 4;
                     })});
    // Hits need a 6 and ones are rolled again, for a rate of 1/6 + 1/36 = 7/36. Contrast the
    // indirect fire case, where the same setting is dropped.
    cases.push_back({"overwatch keeps its re-rolls (10th edition)", bolt, infantry,
                     [](C& c) { c.overwatch = true; c.hitRerollLevel = 1; },
                     diceWith([](E& a) { a.hitNeeded = 6; a.hitReroll = 1; })});
    // AP -3 would push the 3+ save to 6+, so the unmodified 4+ invulnerable save is the one used.
    cases.push_back({"invulnerable save against AP -3, D3", ranged("G", "3", "3+", "4", "-3", "D3"), test::target(4, 4, 3, 3, 4),
                     nullptr, diceWith([](E& a) {
                         a.damageDice = 1; a.damageSides = 3; a.saveNeeded = 4; a.woundsPerModel = 3; a.models = 4;
                     })});
    // The target states just one Feel No Pain, which here covers devastating wounds as well. The
    // enumerator keeps the two apart, so the dice must set both to 5.
    cases.push_back({"fish for criticals with devastating D2 and feel no pain", ranged("G", "3", "3+", "4", "-1", "2", "Devastating Wounds"),
                     withKey(test::target(4, 4, 3, 3), "feelNoPain", 5), [](C& c) { c.hitRerollLevel = 4; c.lethalHits = true; },
                     diceWith([](E& a) {
                         a.hitReroll = 4; a.lethal = true; a.devastating = true; a.damageFixed = 2; a.feelNoPain = 5;
                         a.feelNoPainMortal = 5; a.woundsPerModel = 3; a.models = 4;
                     })});
    return cases;
}

TEST(DiceAgreement, EngineAndSimulationMatchEveryDiceOutcome) {
    std::uint64_t seed = 1;
    const auto cases = agreementCases();
    // Keeps a shortened or empty list from passing simply because the loop has little to check.
    ASSERT_GE(cases.size(), 30u);
    for (const auto& c : cases) {
        MathhammerConfig config;
        // Calling an empty std::function throws, and cases without settings pass nullptr.
        if (c.settings) c.settings(config);
        const test::EnumeratedMeans exact = test::enumerateAttack(c.dice);
        // The reference is checked before it is used: a branch dropped or counted twice in the
        // enumeration would move the sum of its probabilities away from 1.
        ASSERT_NEAR(exact.totalProbability, 1.0, 1e-12) << c.label;

        const WeaponBreakdown b =
            MathhammerEngine(config).calculateWeaponBreakdown(c.profile, TargetValues::fromJson(c.target), c.count);
        EXPECT_NEAR(b.attacks, exact.attacks, 1e-9) << c.label;
        EXPECT_NEAR(b.hits, exact.hits, 1e-9) << c.label;
        EXPECT_NEAR(b.wounds, exact.wounds, 1e-9) << c.label;
        // The enumerator counts devastating wounds among the failed saves, so the matching value
        // is the total of wounds that go on to damage, not the saves alone.
        EXPECT_NEAR(b.totalWoundsToDamage(), exact.failedSaves, 1e-9) << c.label;
        EXPECT_NEAR(b.devastatingWounds, exact.devastating, 1e-9) << c.label;
        EXPECT_NEAR(b.damage, exact.damage, 1e-9) << c.label;
        EXPECT_NEAR(b.modelsKilled, exact.modelsKilled, 1e-9) << c.label;

        // Each case takes the next seed base, so no two cases share a random sequence by having
        // the same number.
        const MonteCarloResults r = simulate(c.profile, c.count, c.target, config, seed++);
        // The sampling tolerance grows as the runs get fewer, so a lower run count would quietly
        // weaken the checks below.
        ASSERT_EQ(r.runCount, 10000u);
        expectWithinSampling(r, "attacks", exact.attacks, c.label);
        expectWithinSampling(r, "hits", exact.hits, c.label);
        expectWithinSampling(r, "wounds", exact.wounds, c.label);
        expectWithinSampling(r, "failedSaves", exact.failedSaves, c.label);
        expectWithinSampling(r, "damage", exact.damage, c.label);
        expectWithinSampling(r, "modelsKilled", exact.modelsKilled, c.label);
    }
}

// The results' total: the weapons fire in order at the same unit, as in the simulation's runs.
TEST(DiceAgreement, SeveralWeaponsKillTogetherAsInTheSimulation) {
    const Profile rifle = ranged("Bolt rifle", "2", "3+", "4", "-1", "1");
    const Profile pistol = ranged("Bolt pistol", "1", "3+", "6", "0", "1");
    const Profile melta = ranged("Melta", "1", "3+", "9", "-4", "D6");
    const auto marines = test::target(5, 4, 2, 3);
    const MathhammerConfig config;
    const MathhammerEngine engine(config);
    // Counts pair with profiles by position. The simulation input further down must list the same
    // weapons in the same order, since each weapon meets the unit as the earlier ones left it.
    const std::vector<WeaponBreakdown> breakdowns =
        engine.calculateUnitBreakdowns({rifle, pistol, melta}, {4, 1, 2}, TargetValues::fromJson(marines));
    // Kills have to come from the sequence as a whole: a point from the rifle and one from the
    // pistol destroy a two-wound model that neither would destroy alone.
    const auto [damage, kills] = breakdownTotals(breakdowns, marines);

    SimulationInput input;
    input.weaponProfiles = {rifle, pistol, melta};
    input.profileCounts[profileKey(rifle)] = 4;
    input.profileCounts[profileKey(pistol)] = 1;
    input.profileCounts[profileKey(melta)] = 2;
    input.target = marines;
    input.modifiers = simulationModifiers(config, 0);
    SimulationOptions options;
    options.seeds = seeds(91);
    const MonteCarloResults r = MonteCarloSimulationService::runSimulation(std::move(input), std::move(options)).get();
    expectWithinSampling(r, "damage", damage, "three weapons");
    expectWithinSampling(r, "modelsKilled", kills, "three weapons");
    // Each weapon alone on a fresh unit kills fewer: the sum of their own kills is not the unit's loss.
    double alone = 0;
    alone += engine.calculateWeaponBreakdown(rifle, TargetValues::fromJson(marines), 4).modelsKilled;
    alone += engine.calculateWeaponBreakdown(pistol, TargetValues::fromJson(marines), 1).modelsKilled;
    alone += engine.calculateWeaponBreakdown(melta, TargetValues::fromJson(marines), 2).modelsKilled;
    // The margin of 0.1 demands a real difference, so rounding cannot satisfy the comparison.
    EXPECT_LT(alone, kills - 0.1);
}

// The textbook chain in round numbers: 10 shots x 2/3 = 6.667 hits, half of them wound, and half
// of those get past a 4+ save. The analytic breakdown then serves as the expected value for the
// simulation, without the enumerator.
TEST(DiceAgreement, TenShotsIntoMarinesStepByStep) {
    const Profile bolt = ranged("Bolt", "1", "3+", "4", "-1", "1");
    const auto t = test::target(20, 4, 1, 3);
    const WeaponBreakdown b = MathhammerEngine(MathhammerConfig{}).calculateWeaponBreakdown(bolt, TargetValues::fromJson(t), 10);
    // The literals carry three decimals, so the tolerance is half a unit of the last one.
    EXPECT_NEAR(b.hits, 6.667, 5e-4);
    EXPECT_NEAR(b.wounds, 3.333, 5e-4);
    EXPECT_NEAR(b.failedSaves, 1.667, 5e-4);
    const MonteCarloResults r = simulate(bolt, 10, t, MathhammerConfig{}, 77);
    expectWithinSampling(r, "attacks", b.attacks, "bolt");
    expectWithinSampling(r, "hits", b.hits, "bolt");
    expectWithinSampling(r, "wounds", b.wounds, "bolt");
    expectWithinSampling(r, "failedSaves", b.totalWoundsToDamage(), "bolt");
    expectWithinSampling(r, "damage", b.damage, "bolt");
    expectWithinSampling(r, "modelsKilled", b.modelsKilled, "bolt");
}

// Melta D6 and re-rolled attacks assert agreement; strength and the automatic stage assert
// different answers. Bringing the engines into line on either of those two has to come with a
// change here.
TEST(DiceAgreement, DivergencesTheRulesKeep) {
    const auto vehicle = test::target(1, 4, 40, 7, 0, {"Vehicle"});
    // Melta D6: both engines add the die to every damage roll (1 + D6).
    MathhammerConfig close;
    // Half of the 12 inch range is 6, so a distance of 3 earns the Melta bonus.
    close.withinRange = 3;
    const Profile melta = ranged("Melta", "10", "2+", "12", "-4", "1", "Melta D6", "12\"");
    // Reads the damage distribution the simulation would sample from, without running it, which
    // allows a tolerance of 1e-12 instead of a statistical one.
    const auto setup = MonteCarloSimulationService::describeWeapon(melta, 1, vehicle, simulationModifiers(close, 0));
    const std::map<int, double> oneD6Plus1{{2, 1.0 / 6}, {3, 1.0 / 6}, {4, 1.0 / 6}, {5, 1.0 / 6}, {6, 1.0 / 6}, {7, 1.0 / 6}};
    // The size check rules out extra values; the loop then looks up each expected one, and at()
    // throws if it is absent.
    ASSERT_EQ(setup.damage.size(), 6u);
    for (const auto& [v, p] : oneD6Plus1) EXPECT_NEAR(setup.damage.at(v), p, 1e-12) << v;
    const auto analytic = MathhammerEngine(close).applyAllDamageModifiersToDistribution("1", melta, 0).probabilities;
    ASSERT_EQ(analytic.size(), 6u);
    for (const auto& [v, p] : oneD6Plus1) EXPECT_NEAR(analytic.at(v), p, 1e-12) << v;

    // Strength "+2": 6 for the analytic engine, 2 for the simulation.
    const Profile plus = ranged("Fist", "1", "3+", "+2", "0", "1");
    EXPECT_EQ(MathhammerEngine(MathhammerConfig{}).getWeaponStrength(plus), 6);
    EXPECT_EQ(MonteCarloSimulationService::describeWeapon(plus, 1, vehicle, simulationModifiers({}, 0)).strength, 2);

    // Re-rolled random attacks: both engines honour the setting.
    MathhammerConfig reroll;
    reroll.attackReroll = true;
    const Profile d6 = ranged("D6 shots", "D6", "3+", "4", "0", "1");
    // A die showing 1 to 3 is rolled again: (4 + 5 + 6) / 6 + 1/2 x 3.5 = 4.25 attacks, against
    // 3.5 for a plain D6.
    EXPECT_NEAR(MathhammerEngine(reroll).calculateWeaponBreakdown(d6, TargetValues::fromJson(vehicle), 1).attacks, 4.25, 1e-12);
    const MonteCarloResults sim = simulate(d6, 1, vehicle, reroll, 5);
    expectWithinSampling(sim, "attacks", 4.25, "attack re-roll");

    // "Hit or Wound" single re-rolls: the analytic engine compares success rates, the simulation
    // the rolls needed. Hit and wound both on 4+ with re-rolled ones to hit: the hit rate is
    // higher, so the analytic engine re-rolls hits; equal rolls send the simulation's to wounds.
    MathhammerConfig either;
    either.singleRerollStage = 4;
    // Re-rolled ones lift the hit rate from 1/2 to 7/12 while the wound rate stays at 1/2, yet
    // both rolls still need a 4. That is what separates the two ways of comparing.
    either.hitRerollLevel = 1;
    const Profile gun = ranged("Gun", "10", "4+", "4", "0", "1");
    const auto t4 = test::target(10, 4, 1, 7);
    // The breakdown has to be computed first, because the analytic choice of stage takes it as
    // input; the simulation's version works from the profile and target.
    const WeaponBreakdown gunB = MathhammerEngine(either).calculateWeaponBreakdown(gun, TargetValues::fromJson(t4), 1);
    // A result of 1 means the hit roll and 2 the wound roll.
    EXPECT_EQ(MathhammerEngine(either).resolveAutoStage(gunB, {}, false), 1);
    EXPECT_EQ(MonteCarloSimulationService::resolveAutoStage(gun, {}, t4, simulationModifiers(either, 0), false), 2);
}

}  // namespace
}  // namespace tallyhorn
