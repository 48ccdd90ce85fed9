// Rolled keyword values, modified and re-rolled attack dice, and several weapons fired in order
// at one unit: both engines against an exhaustive enumeration of the dice.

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

// Builds a table of small attacks, each written twice: as weapon profiles and settings for the
// engines, and as plain dice rules for the enumerator. The main test enumerates each case, then
// holds the analytic figures to rounding error and the simulated means to sampling error, per
// weapon and for the whole unit. Weapons keep their firing order in the parallel vectors, because
// each one meets the unit as the earlier ones left it. The two forms of a case are kept in step by
// hand, so a change to one needs the same change in the other. The later tests cover very large
// attacks and figures worked out by hand.
struct FiredWeapon {
    Profile profile;
    // Goes to the engines but not to the enumerator, so the dice must already include it: two
    // rifles with 2 attacks each are written as 4 attacks.
    int count = 1;
    EnumeratedAttack dice;                 // the same weapon written as dice rules
};

// One row of the table. The label appears in every failure message of the row, so it should be
// enough to find it.
struct SequenceCase {
    const char* label;
    std::vector<FiredWeapon> weapons;           // fired in this order
    // Its wounds and model count must agree with woundsPerModel and models in the dice, since the
    // enumerator does not see this record.
    nlohmann::json target;
    // Changes the default configuration before the engines run; it may be empty, and the test
    // checks for that.
    std::function<void(MathhammerConfig&)> settings;
};

// BS 3+, wounding on 4+, a 4+ save after AP, 1 damage; the unit is set per case.
EnumeratedAttack sequenceDice(int attacks, int woundsPerModel, int models, const std::function<void(EnumeratedAttack&)>& edit = nullptr) {
    // The 4+ to wound comes from strength 4 against toughness 4, and the 4+ save from a 3+ save
    // worsened by AP -1. Fields not named here keep their defaults, such as 1 damage and criticals
    // on 6.
    EnumeratedAttack a{.attacks = attacks, .hitNeeded = 3, .woundNeeded = 4, .saveNeeded = 4,
                       .woundsPerModel = woundsPerModel, .models = models};
    // Runs last, so a case can override any of the values above.
    if (edit) edit(a);
    return a;
}

// Takes the target by value, so the shared targets below stay unchanged when one case adds a key.
nlohmann::json keyed(nlohmann::json target, const char* key, int value) {
    target[key] = value;
    return target;
}

std::vector<SequenceCase> sequenceCases() {
    using C = MathhammerConfig;
    using E = EnumeratedAttack;
    // Arguments run models, toughness, wounds, save: twenty models of 1 wound, where each unsaved
    // wound removes one model.
    const auto horde = test::target(20, 4, 1, 3);
    // Four models of 3 wounds, for cases where damage is wasted on a dying model or a wounded
    // model carries over.
    const auto threeW = test::target(4, 4, 3, 3);
    // One model with 20 wounds, so the melta cases that use it lose nothing to overkill: two
    // attacks of D6 + D3 do at most 18.
    const auto big = test::target(1, 4, 20, 3);
    std::vector<SequenceCase> cases;
    // Wraps a single weapon as a case. The count reaches the engines alone, so the dice passed
    // beside it must already stand for all copies.
    auto one = [&](const char* label, Profile p, EnumeratedAttack a, nlohmann::json t,
                   std::function<void(C&)> settings = nullptr, int count = 1) {
        cases.push_back({label, {{std::move(p), count, a}}, std::move(t), std::move(settings)});
    };

    // Sustained Hits with a rolled value: one roll of the die per critical hit.
    one("sustained hits D6", ranged("G", "4", "3+", "4", "-1", "1", "Sustained Hits D6"),
        sequenceDice(4, 1, 20, [](E& a) { a.sustainedSides = 6; }), horde);
    // The critical hit wounds without a roll, while the extra hits from the die still have to roll
    // to wound.
    one("sustained hits D6 with lethal hits", ranged("G", "3", "3+", "4", "-1", "1", "Sustained Hits D6, Lethal Hits"),
        sequenceDice(3, 1, 20, [](E& a) { a.sustainedSides = 6; a.lethal = true; }), horde);
    // Criticals on 5 double their chance to 2 in 6. With a D3 averaging 2, each attack gives 4/6 +
    // 2/6 * 2 = 8/6 hits, so three attacks average 4.
    one("sustained hits D3, criticals on 5", ranged("G", "3", "3+", "4", "-1", "1", "Sustained Hits D3"),
        sequenceDice(3, 1, 20, [](E& a) { a.sustainedSides = 3; a.hitCritical = 5; }), horde, [](C& c) { c.criticalHitOn = 5; });
    // The weapon's D6 averages 3.5, more than the setting's fixed 2, so the die is what counts.
    one("sustained hits D6 above the setting's 2", ranged("G", "3", "3+", "4", "-1", "1", "Sustained Hits D6"),
        sequenceDice(3, 1, 20, [](E& a) { a.sustainedSides = 6; }), horde, [](C& c) { c.sustainedHits = 2; });
    // A D3 averages 2, level with the setting, and here the dice are written with the fixed 2 in
    // place of the die.
    one("sustained hits D3 level with the setting's 2", ranged("G", "3", "3+", "4", "-1", "1", "Sustained Hits D3"),
        sequenceDice(3, 1, 20, [](E& a) { a.sustained = 2; }), horde, [](C& c) { c.sustainedHits = 2; });
    // Two unsaved wounds of 2 damage kill one 3-wound model and do 3 damage, not 4, because the
    // excess does not pass to the next model.
    one("sustained hits D6, D2 into 3-wound models", ranged("G", "3", "3+", "4", "-1", "2", "Sustained Hits D6"),
        sequenceDice(3, 3, 4, [](E& a) { a.sustainedSides = 6; a.damageFixed = 2; }), threeW);

    // Melta with a rolled value: its die with every damage roll.
    one("melta D3 on D6 damage, two attacks", ranged("Melta", "2", "3+", "9", "-4", "D6", "Melta D3", "12\""),
        sequenceDice(2, 20, 1, [](E& a) {
            // Strength 9 is at least double toughness 4, hence wounding on 2+. AP -4 turns the 3+
            // save into 7, which means no save.
            a.woundNeeded = 2; a.saveNeeded = 7; a.damageDice = 1; a.damageSides = 6; a.meltaDice = 1; a.meltaSides = 3;
        }), big, [](C& c) { c.withinRange = 6; });
    // The bonus die is larger than the damage die here. The total runs from 2 to 9, so only a
    // double 1 leaves a fresh 3-wound model alive.
    one("melta D6 on D3 into 3-wound models", ranged("Melta", "3", "3+", "9", "-4", "D3", "Melta D6", "12\""),
        sequenceDice(3, 3, 4, [](E& a) {
            a.woundNeeded = 2; a.saveNeeded = 7; a.damageDice = 1; a.damageSides = 3; a.meltaDice = 1; a.meltaSides = 6;
        }), threeW, [](C& c) { c.withinRange = 6; });
    one("melta D3 after half damage", ranged("Melta", "2", "3+", "9", "-4", "D6", "Melta D3", "12\""),
        sequenceDice(2, 20, 1, [](E& a) {
            // The rolled damage is halved before the bonus is added: a 6 with a bonus of 2 does 3
            // + 2 = 5, while halving the sum would give 4. In the target record, a damageModifier
            // of -2 stands for this halving and not for minus 2 damage.
            a.woundNeeded = 2; a.saveNeeded = 7; a.damageDice = 1; a.damageSides = 6; a.halvings = 1; a.meltaDice = 1;
            a.meltaSides = 3;
        }), keyed(big, "damageModifier", -2), [](C& c) { c.withinRange = 6; });
    // With 6 wounds, any roll below the mean is also below the wounds, so the second condition of
    // the re-roll holds whenever the first does.
    one("melta D3 with the damage re-roll into 6-wound models", ranged("Melta", "2", "3+", "9", "-4", "D3", "Melta D3", "12\""),
        sequenceDice(2, 6, 2, [](E& a) {
            a.woundNeeded = 2; a.saveNeeded = 7; a.damageDice = 1; a.damageSides = 3; a.meltaDice = 1; a.meltaSides = 3;
            a.damageReroll = true;
        }), test::target(2, 4, 6, 3), [](C& c) { c.withinRange = 6; c.damageReroll = true; });
    // 7 inches is just past half of the weapon's 12, so the dice carry no bonus die. The setting
    // of 6 in the other melta cases is the last distance that does.
    one("melta D3 outside half range", ranged("Melta", "2", "3+", "9", "-4", "D6", "Melta D3", "12\""),
        sequenceDice(2, 20, 1, [](E& a) { a.woundNeeded = 2; a.saveNeeded = 7; a.damageDice = 1; a.damageSides = 6; }), big,
        [](C& c) { c.withinRange = 7; });
    one("melta D3 into feel no pain", ranged("Melta", "2", "3+", "9", "-4", "2", "Melta D3", "12\""),
        sequenceDice(2, 20, 1, [](E& a) {
            // The damage is a fixed 2 plus the bonus die, so 3 to 5 points per unsaved wound, each
            // of which may be ignored on a 5+.
            a.woundNeeded = 2; a.saveNeeded = 7; a.damageFixed = 2; a.meltaDice = 1; a.meltaSides = 3; a.feelNoPain = 5;
        }), keyed(big, "feelNoPain", 5), [](C& c) { c.withinRange = 6; });

    // A modifier to a rolled number of attacks acts on each roll, at least 0.
    one("D6 attacks, minus 2", ranged("G", "D6", "3+", "4", "-1", "1"),
        sequenceDice(0, 1, 20, [](E& a) { a.copies = 1; a.baseDice = 1; a.baseSides = 6; a.attacksModifier = -2; }), horde,
        [](C& c) { c.attacksModifier = -2; });
    // Blast adds one attack per five models, so 2 here. Those sit outside the modified roll: a D3
    // showing 1 drops to 0, yet 2 attacks remain.
    one("D3 attacks, minus 1, blast into ten", ranged("G", "D3", "3+", "4", "-1", "1", "Blast"),
        sequenceDice(2, 1, 10, [](E& a) { a.copies = 1; a.baseDice = 1; a.baseSides = 3; a.attacksModifier = -1; }),
        test::target(10, 4, 1, 3), [](C& c) { c.attacksModifier = -1; });
    // Each copy is modified and floored by itself. Rolls of 1 and 6 give 0 + 3 = 3 attacks, where
    // taking 6 from the sum of 7 would give 1.
    one("two D6-attack weapons, minus 3", ranged("G", "D6", "3+", "4", "-1", "1"),
        sequenceDice(0, 1, 20, [](E& a) { a.copies = 2; a.baseDice = 1; a.baseSides = 6; a.attacksModifier = -3; }), horde,
        [](C& c) { c.attacksModifier = -3; }, 2);
    // The floor applies after the fixed part is added: totals of 2, 3 and 4 become 0, 1 and 2, a
    // mean of 1.
    one("D3+1 attacks, minus 2", ranged("G", "D3+1", "3+", "4", "-1", "1"),
        sequenceDice(0, 1, 20, [](E& a) { a.copies = 1; a.baseDice = 1; a.baseSides = 3; a.baseFixed = 1; a.attacksModifier = -2; }),
        horde, [](C& c) { c.attacksModifier = -2; });
    // A bonus never meets the floor, so the mean simply rises from 3.5 to 4.5.
    one("D6 attacks, plus 1", ranged("G", "D6", "3+", "4", "-1", "1"),
        sequenceDice(0, 1, 20, [](E& a) { a.copies = 1; a.baseDice = 1; a.baseSides = 6; a.attacksModifier = 1; }), horde,
        [](C& c) { c.attacksModifier = 1; });
    // The modifier leaves Extra Attacks alone, so the die is written as plain attackDice and not
    // as a modified copy.
    one("extra attacks keep D3 under a minus 2 (10th edition)", melee("Haft", "D3", "3+", "4", "-1", "1", "Extra Attacks"),
        sequenceDice(0, 1, 20, [](E& a) { a.attackDice = 1; a.attackSides = 3; }), horde,
        [](C& c) { c.isRanged = false; c.attacksModifier = -2; });

    // The attack re-roll: an attack die showing half its sides or less is rolled once more.
    one("D6 attacks re-rolled", ranged("G", "D6", "3+", "4", "-1", "1"),
        sequenceDice(0, 1, 20, [](E& a) { a.attackDice = 1; a.attackSides = 6; a.attackReroll = true; }), horde,
        [](C& c) { c.attackReroll = true; });
    // Each die is judged by itself. Half of 3 is 1.5, so only a 1 is rolled again: (2 + 2 + 3) / 3
    // = 7/3 per die and 14/3 for both.
    one("2D3 attacks re-rolled", ranged("G", "2D3", "3+", "4", "-1", "1"),
        sequenceDice(0, 1, 20, [](E& a) { a.attackDice = 2; a.attackSides = 3; a.attackReroll = true; }), horde,
        [](C& c) { c.attackReroll = true; });
    // 12 inches is half of 24, so the extra D3 applies. The one fixed attack is not re-rolled,
    // which gives a mean of 1 + 7/3.
    one("rapid fire D3 re-rolled in half range", ranged("G", "1", "3+", "4", "-1", "1", "Rapid Fire D3", "24\""),
        sequenceDice(1, 1, 20, [](E& a) { a.attackDice = 1; a.attackSides = 3; a.attackReroll = true; }), horde,
        [](C& c) { c.attackReroll = true; c.withinRange = 12; });
    // The re-roll looks at the face of the die before the modifier: a 4 is kept and gives 2
    // attacks, while a 3 is rolled again.
    one("D6 attacks re-rolled, minus 2", ranged("G", "D6", "3+", "4", "-1", "1"),
        sequenceDice(0, 1, 20, [](E& a) {
            a.copies = 1; a.baseDice = 1; a.baseSides = 6; a.attacksModifier = -2; a.attackReroll = true;
        }), horde, [](C& c) { c.attackReroll = true; c.attacksModifier = -2; });
    // Only the attack die gets the re-roll. The Sustained Hits die keeps its mean of 2, so an
    // attack averages 4/6 + 1/6 * 2 = 1 hit and the hits equal the attacks, 7/3.
    one("re-rolled attacks leave sustained hits D3 alone", ranged("G", "D3", "3+", "4", "-1", "1", "Sustained Hits D3"),
        sequenceDice(0, 1, 20, [](E& a) { a.attackDice = 1; a.attackSides = 3; a.attackReroll = true; a.sustainedSides = 3; }),
        horde, [](C& c) { c.attackReroll = true; });
    one("re-rolled attacks leave melta D3 alone", ranged("Melta", "D3", "3+", "9", "-4", "D3", "Melta D3", "12\""),
        sequenceDice(0, 20, 1, [](E& a) {
            // The re-roll flag covers the attack die, while the damage and bonus dice are rolled
            // once each.
            a.attackDice = 1; a.attackSides = 3; a.attackReroll = true; a.woundNeeded = 2; a.saveNeeded = 7;
            a.damageDice = 1; a.damageSides = 3; a.meltaDice = 1; a.meltaSides = 3;
        }), big, [](C& c) { c.attackReroll = true; c.withinRange = 6; });

    // Several weapons at one unit, each on what the ones before it left.
    const auto twoW = test::target(5, 4, 2, 3);
    const auto squad = test::target(3, 4, 2, 3);
    // One unsaved wound from each weapon kills a model, and the kill belongs to B. Computed on a
    // fresh unit, neither weapon would kill anything.
    cases.push_back({"two weapons of 1 damage into 2-wound models",
                     {{ranged("A", "2", "3+", "4", "-1", "1"), 1, sequenceDice(2, 2, 5)},
                      {ranged("B", "2", "3+", "4", "-1", "1"), 1, sequenceDice(2, 2, 5)}},
                     twoW, nullptr});
    // If the rifles leave a model with 1 wound, a melta roll of 5 does just that 1 damage, so the
    // melta's mean depends on what was fired before it.
    cases.push_back({"bolt rifles then a melta into three 2-wound models",
                     {{ranged("Bolt rifle", "2", "3+", "4", "-1", "1"), 2, sequenceDice(4, 2, 3)},
                      {ranged("Melta", "1", "3+", "9", "-4", "D6", "Melta D3", "12\""), 1,
                       sequenceDice(1, 2, 3, [](E& a) {
                           a.woundNeeded = 2; a.saveNeeded = 7; a.damageDice = 1; a.damageSides = 6; a.meltaDice = 1;
                           a.meltaSides = 3;
                       })}},
                     squad, [](C& c) { c.withinRange = 6; }});
    // The first weapon can leave the front model with 1, 2 or 3 wounds, and 2 damage does
    // different work on each.
    cases.push_back({"D3 then 2 damage into 3-wound models",
                     {{ranged("A", "2", "3+", "4", "-1", "D3"), 1, sequenceDice(2, 3, 4, [](E& a) { a.damageDice = 1; a.damageSides = 3; })},
                      {ranged("B", "2", "3+", "4", "-1", "2"), 1, sequenceDice(2, 3, 4, [](E& a) { a.damageFixed = 2; })}},
                     threeW, nullptr});
    // Feel No Pain belongs to the target, so both weapons' dice must state it. The first also sets
    // it for mortal damage, which its devastating wounds need.
    cases.push_back({"devastating then plain into feel no pain",
                     {{ranged("A", "2", "3+", "4", "-1", "2", "Devastating Wounds"), 1,
                       sequenceDice(2, 3, 4, [](E& a) { a.devastating = true; a.damageFixed = 2; a.feelNoPain = 5; a.feelNoPainMortal = 5; })},
                      {ranged("B", "2", "3+", "4", "-1", "1"), 1, sequenceDice(2, 3, 4, [](E& a) { a.feelNoPain = 5; })}},
                     keyed(threeW, "feelNoPain", 5), nullptr});
    // The unit has 6 wounds in all, and two damage rolls of 3 or more already destroy it. The
    // second weapon then has to add nothing.
    cases.push_back({"the first weapon can leave nothing for the second",
                     {{ranged("A", "3", "2+", "8", "-4", "D6"), 1,
                       sequenceDice(3, 3, 2, [](E& a) {
                           a.hitNeeded = 2; a.woundNeeded = 2; a.saveNeeded = 7; a.damageDice = 1; a.damageSides = 6;
                       })},
                      {ranged("B", "2", "3+", "4", "-1", "2"), 1, sequenceDice(2, 3, 2, [](E& a) { a.damageFixed = 2; })}},
                     test::target(2, 4, 3, 3), nullptr});
    // One critical hit can bring up to 6 extra hits, so the melta may meet many different states
    // of the unit.
    cases.push_back({"sustained D6 then melta D3",
                     {{ranged("A", "2", "3+", "4", "-1", "1", "Sustained Hits D6"), 1,
                       sequenceDice(2, 3, 4, [](E& a) { a.sustainedSides = 6; })},
                      {ranged("Melta", "1", "3+", "9", "-4", "1", "Melta D3", "12\""), 1,
                       sequenceDice(1, 3, 4, [](E& a) { a.woundNeeded = 2; a.saveNeeded = 7; a.meltaDice = 1; a.meltaSides = 3; })}},
                     threeW, [](C& c) { c.withinRange = 6; }});
    // The modifier comes from the settings and so reaches every weapon, the one with a fixed 2
    // attacks included: it is written as a copy with baseFixed 2 and makes 1 attack. A D3 minus 1
    // gives 0, 1 or 2.
    cases.push_back({"three weapons with a minus 1 to random attacks",
                     {{ranged("A", "D3", "3+", "4", "-1", "1"), 1,
                       sequenceDice(0, 2, 3, [](E& a) { a.copies = 1; a.baseDice = 1; a.baseSides = 3; a.attacksModifier = -1; })},
                      {ranged("B", "2", "3+", "4", "-1", "2"), 1,
                       sequenceDice(0, 2, 3, [](E& a) { a.copies = 1; a.baseFixed = 2; a.attacksModifier = -1; a.damageFixed = 2; })},
                      {ranged("C", "D3", "3+", "4", "-1", "D3"), 1,
                       sequenceDice(0, 2, 3, [](E& a) {
                           a.copies = 1; a.baseDice = 1; a.baseSides = 3; a.attacksModifier = -1; a.damageDice = 1; a.damageSides = 3;
                       })}},
                     squad, [](C& c) { c.attacksModifier = -1; }});
    // The settings must say melee for the whole case, because one configuration serves all its
    // weapons. Twin-linked is written as a wound re-roll on the second weapon's dice alone.
    cases.push_back({"melee: lethal hits then twin-linked",
                     {{melee("A", "2", "3+", "4", "-1", "1", "Lethal Hits"), 1, sequenceDice(2, 2, 3, [](E& a) { a.lethal = true; })},
                      {melee("B", "2", "3+", "4", "-1", "2", "Twin-linked"), 1,
                       sequenceDice(2, 2, 3, [](E& a) { a.woundReroll = 3; a.damageFixed = 2; })}},
                     squad, [](C& c) { c.isRanged = false; }});
    return cases;
}

std::vector<std::uint64_t> sequenceSeeds(std::uint64_t base) {
    std::vector<std::uint64_t> out;
    // One seed per batch. The multiplier spaces the bases apart, so base 11 starts at 87109 and
    // base 12 at 95028, and cases do not share seeds while there are fewer batches than that gap.
    for (int i = 0; i < MonteCarloSimulationService::kBatchCount; ++i) out.push_back(base * 7919 + i);
    return out;
}

// |simulated mean - expected| within 4 standard errors of the runs.
void expectNearSampled(const std::map<std::string, double>& stats, std::size_t runs, double expected,
                          const std::string& label) {
    // With a deviation of 1.5 over 10000 runs the limit is 4 * 1.5 / 100 = 0.06. The 1e-9 keeps a
    // step with no spread from demanding bit-for-bit equality.
    const double tolerance = 4 * stats.at("stdDev") / std::sqrt(static_cast<double>(runs)) + 1e-9;
    EXPECT_NEAR(stats.at("mean"), expected, tolerance) << label;
}

TEST(DiceSequenceAgreement, RolledValuesModifiedAttacksAndWeaponsInOrderMatchTheDice) {
    const auto cases = sequenceCases();
    // Guards against a table that was cut down by accident, which would leave the loop with little
    // to check.
    ASSERT_GE(cases.size(), 30u);
    std::uint64_t seed = 11;
    for (const auto& c : cases) {
        MathhammerConfig config;
        // Calling an empty std::function throws, and several cases pass none.
        if (c.settings) c.settings(config);
        std::vector<EnumeratedAttack> attacks;
        std::vector<Profile> profiles;
        std::vector<int> counts;
        for (const FiredWeapon& w : c.weapons) {
            attacks.push_back(w.dice);
            profiles.push_back(w.profile);
            counts.push_back(w.count);
        }
        // Takes no counts, unlike the analytic call below, because the dice already include every
        // copy.
        const std::vector<test::EnumeratedMeans> exact = test::enumerateSequence(attacks);
        const TargetValues target = TargetValues::fromJson(c.target);
        const std::vector<WeaponBreakdown> analytic = MathhammerEngine(config).calculateUnitBreakdowns(profiles, counts, target);
        ASSERT_EQ(analytic.size(), exact.size()) << c.label;
        double exactDamage = 0, exactKills = 0;
        for (std::size_t i = 0; i < exact.size(); ++i) {
            const std::string label = std::string(c.label) + " / " + profiles[i].name;
            const test::EnumeratedMeans& e = exact[i];
            const WeaponBreakdown& b = analytic[i];
            // Checked first, because means from an enumeration that missed or repeated outcomes
            // would be worthless as a reference.
            ASSERT_NEAR(e.totalProbability, 1.0, 1e-12) << label;
            // An estimate could still land close to the right figure, so the flag is tested apart
            // from the numbers.
            EXPECT_FALSE(b.estimated) << label;
            EXPECT_NEAR(b.attacks, e.attacks, 1e-9) << label;
            EXPECT_NEAR(b.hits, e.hits, 1e-9) << label;
            EXPECT_NEAR(b.wounds, e.wounds, 1e-9) << label;
            // The enumerator counts devastating wounds among the failed saves, so the engine's
            // combined figure is the one to compare.
            EXPECT_NEAR(b.totalWoundsToDamage(), e.failedSaves, 1e-9) << label;
            EXPECT_NEAR(b.devastatingWounds, e.devastating, 1e-9) << label;
            EXPECT_NEAR(b.damage, e.damage, 1e-9) << label;
            EXPECT_NEAR(b.modelsKilled, e.modelsKilled, 1e-9) << label;
            // Adding is right because each weapon's damage is what it takes off after the earlier
            // ones, not what it would do alone.
            exactDamage += e.damage;
            exactKills += e.modelsKilled;
        }
        const auto [damage, kills] = breakdownTotals(analytic, c.target);
        EXPECT_NEAR(damage, exactDamage, 1e-9) << c.label;
        EXPECT_NEAR(kills, exactKills, 1e-9) << c.label;
        // However many weapons fire, their sum cannot exceed the wounds the unit started with.
        EXPECT_LE(damage, target.number * target.wounds + 1e-9) << c.label;

        SimulationInput input;
        input.weaponProfiles = profiles;
        // Counts are stored by profile key, so two weapons in one case need different keys or the
        // later count would replace the earlier one. That is why otherwise equal weapons are named
        // A and B.
        for (std::size_t i = 0; i < profiles.size(); ++i) input.profileCounts[profileKey(profiles[i])] = counts[i];
        input.target = c.target;
        input.modifiers = simulationModifiers(config, 0);
        SimulationOptions options;
        options.seeds = sequenceSeeds(seed++);
        // Input and options are moved from here, so the checks below use profiles and exact
        // instead.
        const MonteCarloResults r = MonteCarloSimulationService::runSimulation(std::move(input), std::move(options)).get();
        ASSERT_EQ(r.runCount, 10000u);
        expectNearSampled(r.getStatisticsForStep("damage"), r.runCount, exactDamage, std::string(c.label) + " damage");
        expectNearSampled(r.getStatisticsForStep("modelsKilled"), r.runCount, exactKills, std::string(c.label) + " kills");
        // The totals could agree while damage is credited to the wrong weapon, so each weapon's
        // steps are also compared by its own key.
        for (std::size_t i = 0; i < exact.size(); ++i) {
            const std::string key = profileKey(profiles[i]);
            const std::string label = std::string(c.label) + " / " + profiles[i].name + " ";
            const std::pair<const char*, double> steps[] = {
                {"attacks", exact[i].attacks}, {"hits", exact[i].hits}, {"wounds", exact[i].wounds},
                {"failedSaves", exact[i].failedSaves}, {"damage", exact[i].damage}, {"modelsKilled", exact[i].modelsKilled}};
            for (const auto& [step, expected] : steps)
                expectNearSampled(r.getWeaponStatisticsForStep(key, step), r.runCount, expected, label + step);
        }
    }
}

// The largest attacks a game fields are followed exactly (the simulation agrees); beyond any
// game the figure is marked as an estimate.
TEST(DiceSequenceAgreement, LargeAttacksStayExactAndBeyondThemTheFigureSaysEstimate) {
    MathhammerConfig plain;
    const auto horde = test::target(30, 4, 3, 4);
    // Chosen to spread widely: forty copies make up to 240 attacks, and each can become 1 + 6 = 7
    // hits, so up to 1680 hits still have to be followed exactly.
    const Profile storm = ranged("Storm", "D6", "3+", "5", "-1", "2", "Sustained Hits D6, Devastating Wounds");
    const Profile bolt = ranged("Bolt", "2", "3+", "4", "0", "1");
    const auto b = MathhammerEngine(plain).calculateUnitBreakdowns({storm, bolt}, {40, 100}, TargetValues::fromJson(horde));
    ASSERT_EQ(b.size(), 2u);
    EXPECT_FALSE(b[0].estimated);
    EXPECT_FALSE(b[1].estimated);
    const auto [damage, kills] = breakdownTotals(b, horde);
    // Thirty models of 3 wounds hold 90 in all.
    EXPECT_LE(damage, 90 + 1e-9);

    SimulationInput input;
    input.weaponProfiles = {storm, bolt};
    input.profileCounts[profileKey(storm)] = 40;
    input.profileCounts[profileKey(bolt)] = 100;
    input.target = horde;
    input.modifiers = simulationModifiers(plain, 0);
    SimulationOptions options;
    // No enumeration is made at this size, so the simulation is the independent check on the
    // analytic figures.
    options.seeds = sequenceSeeds(17);
    const MonteCarloResults r = MonteCarloSimulationService::runSimulation(std::move(input), std::move(options)).get();
    expectNearSampled(r.getStatisticsForStep("damage"), r.runCount, damage, "large damage");
    expectNearSampled(r.getStatisticsForStep("modelsKilled"), r.runCount, kills, "large kills");
    expectNearSampled(r.getWeaponStatisticsForStep(profileKey(storm), "hits"), r.runCount, b[0].hits, "large hits");

    // 2000 copies of 10 attacks make 20000 attacks, and up to 140000 hits with the D6. The test
    // asks only that the result is flagged, not that it has a certain value.
    const auto beyond = MathhammerEngine(plain).calculateWeaponBreakdown(ranged("Swarm", "10", "3+", "4", "0", "1", "Sustained Hits D6"),
                                                                        TargetValues::fromJson(horde), 2000);
    EXPECT_TRUE(beyond.estimated);
}

// The issue's own figures, as the dice give them.
TEST(DiceSequenceAgreement, FiguresThatWereOffNowFollowTheDice) {
    MathhammerConfig plain;
    const auto horde = TargetValues::fromJson(test::target(20, 4, 1, 3));
    // Six attacks at BS 3+ with Sustained Hits D6: 4 hits and 1 critical × 3.5 extra.
    EXPECT_NEAR(MathhammerEngine(plain).calculateWeaponBreakdown(ranged("G", "6", "3+", "4", "0", "1", "Sustained Hits D6"), horde, 1).hits,
                7.5, 1e-12);
    MathhammerConfig minus2;
    minus2.attacksModifier = -2;
    // The faces give 0, 0, 1, 2, 3 and 4 attacks, which sum to 10. Taking 2 from the mean instead
    // would give 1.5 and miss the floor at 0.
    EXPECT_NEAR(MathhammerEngine(minus2).getWeaponAttacks(ranged("G", "D6", "3+", "4", "0", "1")), 10.0 / 6, 1e-12);
    MathhammerConfig reroll;
    reroll.attackReroll = true;
    const Profile d6 = ranged("D6 shots", "D6", "3+", "4", "0", "1");
    // Faces 1 to 3 are rolled again and average 3.5, while 4 to 6 stay and average 5: 0.5 * 3.5 +
    // 0.5 * 5 = 4.25.
    EXPECT_NEAR(MathhammerEngine(reroll).calculateWeaponBreakdown(d6, horde, 1).attacks, 4.25, 1e-12);
    SimulationInput input;
    input.weaponProfiles = {d6};
    input.profileCounts[profileKey(d6)] = 1;
    input.target = test::target(20, 4, 1, 3);
    // Built from the re-roll configuration, not the plain one, so the simulated mean must reach
    // the same 4.25.
    input.modifiers = simulationModifiers(reroll, 0);
    SimulationOptions options;
    options.seeds = sequenceSeeds(3);
    const MonteCarloResults r = MonteCarloSimulationService::runSimulation(std::move(input), std::move(options)).get();
    expectNearSampled(r.getStatisticsForStep("attacks"), r.runCount, 4.25, "attack re-roll");

    // Three 2-wound models take at most 6 damage and lose at most 3 models, whatever fires.
    const auto squad = test::target(3, 4, 2, 3);
    const Profile heavy = ranged("Heavy", "6", "2+", "8", "-4", "3");
    // The same profile is fired twice on purpose. The results stay in firing order, so b[1] is the
    // second group.
    const auto b = MathhammerEngine(plain).calculateUnitBreakdowns({heavy, heavy}, {2, 2}, TargetValues::fromJson(squad));
    const auto [damage, kills] = breakdownTotals(b, squad);
    EXPECT_LE(damage, 6 + 1e-9);
    EXPECT_LE(kills, 3 + 1e-9);
    // Not exactly 0: each of the first twelve attacks kills a model with chance 5/6 * 5/6 = 25/36,
    // and fewer than three succeed about once in 4000 times. The wounds left over average roughly
    // 0.0005, which is within the tolerance.
    EXPECT_NEAR(b[1].damage, 0, 1e-3) << "the first weapon all but destroys the unit";
}

}  // namespace
}  // namespace tallyhorn
