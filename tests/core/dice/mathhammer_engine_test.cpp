// The analytic engine: characteristic readers, hit/wound/save expectations, damage paths and the
// single-use heuristic, with the worked numbers of the rules.

#include <gtest/gtest.h>

#include <cmath>

#include "core/dice/dice_random.h"
#include "core/dice/mathhammer_engine.h"
#include "core/gamedata/game_data_ids.h"
#include "dice_test_support.h"

namespace tallyhorn {
namespace {

using test::melee;
using test::ranged;

// The parameter is a plain function pointer, so the lambdas passed here cannot capture; tests that
// need a varying value build the config themselves. Null leaves the default config.
MathhammerEngine engineWith(void (*edit)(MathhammerConfig&) = nullptr) {
    MathhammerConfig c;
    if (edit) edit(c);
    return MathhammerEngine(c);
}

TEST(MathhammerEngineReaders, ReadCharacteristicsWithTheirFallbacks) {
    const auto engine = engineWith();
    // A profile with no characteristics still gets usable numbers: one attack, Strength 4, AP 0
    // and a skill of 3+.
    Profile bare = test::weapon("Bare", {});
    EXPECT_EQ(engine.getWeaponAttacks(bare), 1);
    EXPECT_EQ(engine.getWeaponStrength(bare), 4);
    EXPECT_EQ(engine.getWeaponAP(bare), 0);
    EXPECT_EQ(engine.getCharacteristicValue(bare, "D"), "-");
    EXPECT_EQ(engine.getWeaponSkill(bare), 3);

    // Relative strengths build on a base of 4, so "+2" gives 6 and "*2" gives 8. An unreadable
    // bonus or a fractional factor falls back to 4. The config's modifier comes afterwards, with a
    // floor of 1: 3 - 5 gives 1, not -2.
    struct {
        const char* s;
        int strengthModifier;
        int expected;
    } strengths[] = {{"+2", 0, 6}, {"*2", 0, 8}, {"User", 0, 4}, {"+x", 0, 4}, {"*1.5", 0, 4}, {"3", -5, 1}, {"9", 1, 10}};
    for (const auto& s : strengths) {
        MathhammerConfig c;
        c.strengthModifier = s.strengthModifier;
        EXPECT_EQ(MathhammerEngine(c).getWeaponStrength(ranged("W", "1", "3+", s.s, "0", "1")), s.expected) << s.s;
    }
}

TEST(MathhammerEngineReaders, DiceNotationAndAttackModifiers) {
    const auto plain = engineWith();
    // A die is rolled again when it shows less than its mean. For D6 the faces 1 to 3 become 3.5,
    // so (3 * 3.5 + 4 + 5 + 6) / 6 = 4.25. For D3 only the 1 is re-rolled, giving (2 + 2 + 3) / 3.
    const auto rerolled = engineWith([](MathhammerConfig& c) { c.attackReroll = true; });
    struct {
        const char* text;
        double plain, rerolled;
    } cases[] = {{"D6", 3.5, 4.25}, {"D3", 2, 7.0 / 3}, {"2D3+1", 5, 2 * 7.0 / 3 + 1}, {"-", 1, 1}, {"d6", 1, 1},
                 {"", 1, 1}, {"4", 4, 4}, {"1.5", 1.5, 1.5}};
    // Text that is neither dice notation nor a number counts as 1, including the lower-case "d6";
    // fractions such as 1.5 are read as they are.
    for (const auto& c : cases) {
        EXPECT_NEAR(plain.parseDiceNotation(c.text), c.plain, 1e-12) << c.text;
        EXPECT_NEAR(rerolled.parseDiceNotation(c.text), c.rerolled, 1e-12) << c.text;
    }
    const auto minus5 = engineWith([](MathhammerConfig& c) { c.attacksModifier = -5; });
    // The modifier acts on each roll, at least 0: only a 6 leaves an attack.
    EXPECT_NEAR(minus5.getWeaponAttacks(melee("Claws", "D6", "3+", "4", "0", "1")), 1.0 / 6, 1e-12);
    // A fixed number of attacks has the same floor: 3 - 5 gives no attacks.
    EXPECT_EQ(minus5.getWeaponAttacks(melee("Claws", "3", "3+", "4", "0", "1")), 0);
    // Extra Attacks shields the weapon from the modifier, so the D6 keeps its mean of 3.5.
    EXPECT_EQ(minus5.getWeaponAttacks(melee("Claws", "D6", "3+", "4", "0", "1", "Extra Attacks")), 3.5);

    const auto sixInches = engineWith([](MathhammerConfig& c) { c.withinRange = 6; });
    const Profile bolter = ranged("Bolter", "1", "3+", "4", "0", "1", "Rapid Fire 2", "12\"");
    // Half of 12 inches is 6, so a distance of 6 is still inside and Rapid Fire adds 2 to the
    // single attack.
    EXPECT_EQ(sixInches.getWeaponAttacksWithKeywords(bolter, 1, sixInches.getWeaponKeywords(bolter)), 3);
    // Without a distance in the config the weapon does not count as within half range, and the
    // bonus stays away.
    EXPECT_EQ(plain.getWeaponAttacksWithKeywords(bolter, 1, plain.getWeaponKeywords(bolter)), 1);
    const Profile blast = ranged("Frag", "D6", "3+", "4", "0", "1", "Blast");
    // Blast adds one attack per five full models: 11 models give 3.5 + 2, and 4 models give
    // nothing extra.
    EXPECT_EQ(plain.getWeaponAttacksWithKeywords(blast, 11, {"Blast"}), 5.5);
    EXPECT_EQ(plain.getWeaponAttacksWithKeywords(blast, 4, {"Blast"}), 3.5);

    MathhammerConfig half;
    EXPECT_FALSE(MathhammerEngine(half).isWithinHalfRange(bolter));
    // The limit is inclusive and an odd range is not cut short in a way that matters here: 9 is
    // within half of 18, 10 is not, and 6 is within half of 13.
    for (auto [within, range, expected] : {std::tuple{9, "18\"", true}, {10, "18\"", false}, {6, "13\"", true}}) {
        half.withinRange = within;
        EXPECT_EQ(MathhammerEngine(half).isWithinHalfRange(ranged("W", "1", "3+", "4", "0", "1", "-", range)), expected);
    }
}

TEST(MathhammerEngineReaders, KeywordsEditsAndEleventhEditionSkill) {
    const Profile gun = ranged("Gun", "2", "3+", "4", "0", "1", "Twin-linked, Assault");
    MathhammerConfig c;
    c.addedKeywords[profileKey(gun)] = {"twin linked", "Lethal Hits"};
    // The copy gets Strength 5, and with it a different profile key, while the edit is stored
    // under the first gun's key.
    Profile other = gun;
    other.characteristics[3].value = "5";
    c.modifiedCharacteristics[profileKey(gun) + "::S"] = "7";
    const MathhammerEngine engine(c);
    // The added "twin linked" repeats a printed keyword and is dropped; printed keywords come
    // first and keep their spelling.
    EXPECT_EQ(engine.getWeaponKeywords(gun), (std::vector<std::string>{"Twin-linked", "Assault", "Lethal Hits"}));
    EXPECT_EQ(engine.getWeaponStrength(gun), 7);
    EXPECT_EQ(engine.getWeaponStrength(other), 5);  // an edit of one key leaves another profile alone

    MathhammerConfig e11;
    e11.is11eRules = true;
    e11.cover = true;
    // Under the new rules cover worsens the shooter's skill from 3+ to 4+, unless the weapon
    // ignores cover.
    EXPECT_EQ(MathhammerEngine(e11).getWeaponSkill(ranged("G", "1", "3+", "4", "0", "1")), 4);
    EXPECT_EQ(MathhammerEngine(e11).getWeaponSkill(ranged("G", "1", "3+", "4", "0", "1", "Ignores Cover")), 3);
    e11.skillModifier = -1;
    // Cover is still on and the skill is worsened by 1 as well, yet a Psychic weapon keeps its 3+
    // through both.
    EXPECT_EQ(MathhammerEngine(e11).getWeaponSkill(ranged("G", "1", "3+", "4", "0", "1", "Psychic")), 3);
    e11.isRanged = false;
    // The modifier is reset so that cover is the only thing left to act, and it does nothing to a
    // melee weapon.
    e11.skillModifier = 0;
    EXPECT_EQ(MathhammerEngine(e11).getWeaponSkill(melee("S", "1", "3+", "4", "0", "1")), 3);
    MathhammerConfig better;
    better.skillModifier = 1;
    // A positive modifier improves the skill, but 2+ is the best it can reach.
    EXPECT_EQ(MathhammerEngine(better).getWeaponSkill(ranged("G", "1", "2+", "4", "0", "1")), 2);

    const auto sustained = engineWith([](MathhammerConfig& c) { c.sustainedHits = 1; });
    // A rolled value counts as a whole average: 2 for D3, and 4 for D6, where 3.5 is rounded up.
    EXPECT_EQ(sustained.getSustainedHitsLevel({"Sustained Hits D3"}), 2);
    EXPECT_EQ(sustained.getSustainedHitsLevel({"Sustained Hits D6"}), 4);
    EXPECT_EQ(sustained.getSustainedHitsLevel({"Sustained Hits"}), 1);
}

TEST(MathhammerEngineHits, FishForCriticalsAndModifierClamps) {
    const Profile gun = ranged("Gun", "6", "3+", "4", "0", "1");
    // Level 4 re-rolls each roll that is not a critical, even one that hits. Of 6 attacks, 5 are
    // rolled again on average, and half of those land on 3 to 5, which gives the 2.5 normal hits.
    const auto fish = engineWith([](MathhammerConfig& c) { c.hitRerollLevel = 4; });
    const HitResult r = fish.calculateHitResults(gun, 3, {}, true, 0, 6);
    EXPECT_NEAR(r.criticalHits, 6 * (1.0 / 6 + 5.0 / 6 / 6), 1e-12);  // about 1.83
    EXPECT_NEAR(r.normalHits, 2.5, 1e-12);

    // The bonus of 2 and the 1 from a stationary Heavy weapon add up to 3, but the sum is limited
    // to 1, so a 4+ becomes 3+ and 6 attacks give 4 hits.
    const auto stacked = engineWith([](MathhammerConfig& c) {
        c.hitModifier = 2;
        c.stationary = true;
    });
    EXPECT_NEAR(stacked.calculateHitResults(gun, 4, {"Heavy"}, true, 0, 6).totalHits, 4, 1e-12);  // 3+ at best
    const auto plain = engineWith();
    // The target's -1 applies to melee only, so this ranged attack still hits on 3+; with the
    // penalty it would score 3 hits.
    EXPECT_NEAR(plain.calculateHitResults(gun, 3, {}, true, -1, 6, "melee").totalHits, 4, 1e-12);

    const auto overwatch = engineWith([](MathhammerConfig& c) {
        c.overwatch = true;
        c.criticalHitOn = 5;
        c.hitRerollLevel = 3;
    });
    // Overwatch hits on a 6 alone, whatever the skill of 2+ or the critical threshold of 5 says.
    // Each attack gets 1/6 plus a re-roll of the 5/6 that miss, about 1.83 hits from 6 attacks.
    const HitResult ow = overwatch.calculateHitResults(gun, 2, {}, true, 0, 6);
    EXPECT_NEAR(ow.criticalHits, 6 * (1.0 / 6) * (1 + 5.0 / 6), 1e-12);  // 10th edition keeps the re-rolls
    const auto overwatch11 = engineWith([](MathhammerConfig& c) {
        c.overwatch = true;
        c.hitRerollLevel = 3;
        c.is11eRules = true;
    });
    // Under the new rules the re-rolls are ignored in overwatch, so 6 attacks give exactly one
    // hit.
    EXPECT_NEAR(overwatch11.calculateHitResults(gun, 2, {}, true, 0, 6).totalHits, 1, 1e-12);

    const auto sustained = engineWith();
    // Torrent hits without rolling. With no hit roll there can be no critical, so Sustained Hits
    // and Lethal Hits have nothing to trigger on.
    const HitResult torrent = sustained.calculateHitResults(gun, 3, {"Torrent", "Sustained Hits 2", "Lethal Hits"}, true, 0, 5);
    EXPECT_EQ(torrent.totalHits, 5);
    EXPECT_EQ(torrent.criticalHits, 0);
    EXPECT_EQ(torrent.sustainedBonus, 0);
}

TEST(MathhammerEngineWounds, RollNeededAntiAndTwinLinked) {
    const auto engine = engineWith();
    // The needed roll depends on the ratio: 2+ at double the Toughness, 3+ above it, 4+ when
    // equal, 5+ below it and 6+ at half or less. 5 against 9 is a 5+ because 10 exceeds 9, while 4
    // against 9 is a 6+ because 8 does not.
    struct {
        int s, t, needed;
    } rolls[] = {{8, 4, 2}, {5, 9, 5}, {4, 9, 6}, {4, 4, 4}, {5, 4, 3}};
    for (const auto& r : rolls) {
        const Profile p = ranged("W", "1", "3+", std::to_string(r.s), "0", "1");
        // Six hits make each face of the die worth one wound, so a needed roll of n gives 7 - n
        // wounds.
        EXPECT_NEAR(engine.calculateWoundResults(p, r.t, {}, {}, true, 6, 0, 0).totalWounds, 7 - r.needed, 1e-12)
            << r.s << " vs " << r.t;
    }
    const Profile s4 = ranged("W", "1", "3+", "4", "0", "1");
    WoundResult anti = engine.calculateWoundResults(s4, 4, {"Anti-Infantry 4+"}, {"Infantry"}, true, 6, 0, 0);
    // A matching Anti keyword makes 4, 5 and 6 critical; against a Vehicle only the 6 is.
    EXPECT_NEAR(anti.criticalWounds, 3, 1e-12);
    EXPECT_NEAR(engine.calculateWoundResults(s4, 4, {"Anti-Infantry 4+"}, {"Vehicle"}, true, 6, 0, 0).criticalWounds, 1, 1e-12);
    const auto crit3 = engineWith([](MathhammerConfig& c) { c.criticalWoundOn = 3; });
    // The lower of the two thresholds counts, and a critical always wounds: a 3 succeeds here
    // although equal Strength and Toughness need a 4.
    EXPECT_NEAR(crit3.calculateWoundResults(s4, 4, {"Anti-Infantry 4+"}, {"Infantry"}, true, 6, 0, 0).criticalWounds, 4, 1e-12);
    // Twin-linked re-rolls every failure; a target's -1 only against Strength above Toughness.
    EXPECT_NEAR(engine.calculateWoundResults(s4, 4, {"Twin-linked"}, {}, true, 6, 0, 0).totalWounds, 6 * 0.75, 1e-12);
    EXPECT_NEAR(engine.calculateWoundResults(s4, 4, {}, {}, true, 6, 0, -1, "s_gt_t").totalWounds, 3, 1e-12);
    const Profile s5 = ranged("W", "1", "3+", "5", "0", "1");
    // Strength 5 against 4 wounds on 3+, and the penalty makes that 4+: 3 wounds of 6. The line
    // above also expects 3, but because the penalty does not apply at equal values.
    EXPECT_NEAR(engine.calculateWoundResults(s5, 4, {}, {}, true, 6, 0, -1, "s_gt_t").totalWounds, 3, 1e-12);
    // The 2 automatic wounds come on top of the six rolled hits, 3 + 2 = 5, and are not taken from
    // them.
    EXPECT_NEAR(engine.calculateWoundResults(s4, 4, {}, {}, true, 6, 2, 0).totalWounds, 5, 1e-12);
}

TEST(MathhammerEngineSaves, ApCoverAndInvulnerableSaves) {
    // The expected value is the chance to save, not to fail. AP pushes the needed roll up, so a 5+
    // against AP -3 would need an 8 and never succeeds; an invulnerable 5+ ignores AP and still
    // saves 2 in 6.
    struct {
        int save, invul;
        const char* ap;
        bool cover;
        int apModifier, targetAp;
        double saved;
    } cases[] = {
        {3, 0, "0", true, 0, 0, 4.0 / 6},   // a 3+ save stays 3+ in cover
        {4, 0, "0", true, 0, 0, 4.0 / 6},   // 4+ becomes 3+
        {2, 0, "-1", true, 0, 0, 5.0 / 6},  // 2+ against AP -1 in cover is 2+ again
        {3, 0, "-2", false, 0, 0, 2.0 / 6},
        {5, 0, "-3", false, 0, 0, 0.0},
        {5, 5, "-3", false, 0, 0, 2.0 / 6},
        {3, 0, "-1", false, 1, -1, 3.0 / 6},  // +1 AP and the target's -1 cancel out
        {3, 0, "0", false, 0, -1, 4.0 / 6},   // AP never becomes positive
    };
    for (const auto& c : cases) {
        MathhammerConfig config;
        config.cover = c.cover;
        // The two AP modifiers come in by different ways: the attacker's through the config, the
        // target's as an argument of the call.
        config.apModifier = c.apModifier;
        const MathhammerEngine engine(config);
        const Profile p = ranged("W", "1", "3+", "4", c.ap, "1");
        EXPECT_NEAR(engine.calculateSaveProbability(p, c.save, c.invul, {}, true, c.targetAp), c.saved, 1e-12)
            << c.save << "+ AP " << c.ap;
    }
}

TEST(MathhammerEngineDamage, DistributionsModifiersAndMelta) {
    const Profile plain = ranged("W", "1", "3+", "4", "0", "D6");
    auto values = [](const DamageDistribution& d) { return d.probabilities; };
    // A target modifier of -2 halves and rounds up, so D6 falls into the pairs 1, 2 and 3. The
    // config's modifier is applied before the halving: a 5 less 2 is 3, which halves to 2, whereas
    // halving first would leave 1. Damage never drops below 1, so 1 - 1 stays 1.
    struct {
        int configDamage, targetDamage;
        const char* text;
        std::map<int, double> expected;
    } cases[] = {
        {0, -2, "D6", {{1, 1.0 / 3}, {2, 1.0 / 3}, {3, 1.0 / 3}}},
        {-2, -2, "D6", {{1, 2.0 / 3}, {2, 1.0 / 3}}},
        {-1, 0, "1", {{1, 1.0}}},
        {-1, 0, "D3", {{1, 2.0 / 3}, {2, 1.0 / 3}}},
        {0, 0, "2D3", {{2, 1.0 / 9}, {3, 2.0 / 9}, {4, 3.0 / 9}, {5, 2.0 / 9}, {6, 1.0 / 9}}},
    };
    for (const auto& c : cases) {
        MathhammerConfig config;
        config.damageModifier = c.configDamage;
        const auto got = values(MathhammerEngine(config).applyAllDamageModifiersToDistribution(c.text, plain, c.targetDamage));
        // The number of values is checked first, because the loop below looks only at the expected
        // ones and would miss a surplus value.
        ASSERT_EQ(got.size(), c.expected.size()) << c.text;
        for (const auto& [v, p] : c.expected) EXPECT_NEAR(got.at(v), p, 1e-12) << c.text << " value " << v;
    }
    // Several dice: the exact sum (2D6 gives 7 with 6/36), eleven values adding up to 1.
    const DamageDistribution twoD6 = MathhammerEngine::parseDamageDistribution("2D6");
    EXPECT_EQ(twoD6.probabilities.size(), 11u);
    EXPECT_NEAR(twoD6.probabilities.at(7), 6.0 / 36, 1e-12);
    EXPECT_NEAR(twoD6.mean(), 7, 1e-12);
    // "-" gives an empty distribution here, so callers have to deal with the missing damage
    // themselves.
    EXPECT_TRUE(MathhammerEngine::parseDamageDistribution("-").probabilities.empty());

    MathhammerConfig halfRange;
    // Six inches is half of the Melta weapons' 12, so the bonus is active in both calls below.
    halfRange.withinRange = 6;
    const MathhammerEngine melta(halfRange);
    const auto d3 = melta.applyAllDamageModifiersToDistribution("D6", ranged("M", "1", "3+", "9", "-4", "D6", "Melta D3", "12\""), 0);
    // The Melta die is rolled with every damage roll: D6 + D3 and D6 + D6.
    EXPECT_EQ(d3.min, 2);
    EXPECT_EQ(d3.max, 9);
    EXPECT_NEAR(d3.mean(), 5.5, 1e-12);
    const auto d6 = melta.applyAllDamageModifiersToDistribution("D6", ranged("M", "1", "3+", "9", "-4", "D6", "Melta D6", "12\""), 0);
    EXPECT_EQ(d6.min, 2);
    EXPECT_EQ(d6.max, 12);
    EXPECT_NEAR(d6.probabilities.at(7), 6.0 / 36, 1e-12);
}

TEST(MathhammerEngineDamage, PathsModelsKilledAndCaps) {
    const Profile p = ranged("W", "1", "3+", "4", "0", "1");
    const auto engine = engineWith();
    // Damage beyond a model's wounds is lost: 3 damage into 2 wounds gives 8 from four wounds,
    // with 4 kills. With 2 damage into 3 wounds, two are needed per model and the third leaves 2/3
    // of a kill. Five models of 2 wounds cap the result at 10 damage. A 5+ roll lets 2/3 of the D6
    // damage through, and "-" counts as 1 damage.
    struct {
        const char* d;
        int w, n, fnp;
        double x, damage, killed;
    } cases[] = {
        {"3", 2, 10, 0, 4, 8, 4},
        {"2", 3, 10, 0, 3, 6, 1 + 2.0 / 3},
        {"1", 2, 10, 0, 3, 3, 1.5},
        {"3", 2, 5, 0, 20, 10, 5},                // capped at the unit
        {"D6", 10, 1, 5, 2, 2 * 2.0 / 3 * 3.5, 2 * 2.0 / 3 * 3.5 / 10},
        {"-", 3, 10, 0, 2, 2, 2.0 / 3},
        {"1", 2, 10, 2, 6, 1, 0.5},               // below half a point per wound: proportional
    };
    for (const auto& c : cases) {
        const DamageResult r = engine.calculateAccurateDamage(c.d, c.w, c.n, c.fnp, 0, c.x, p);
        EXPECT_NEAR(r.damage, c.damage, 1e-9) << c.d << " x" << c.x;
        EXPECT_NEAR(r.modelsKilled, c.killed, 1e-9) << c.d << " x" << c.x;
    }
    // Re-rolled damage counts as the capped mean: D6 against 3 wounds re-rolls 1 and 2 into 2.5.
    const auto reroll = engineWith([](MathhammerConfig& c) { c.damageReroll = true; });
    const auto dist = MathhammerEngine::parseDamageDistribution("D6").probabilities;
    EXPECT_NEAR(reroll.calculateAverageDamageWithRerolls(dist, 3), (2.5 + 2.5 + 3 + 3 + 3 + 3) / 6, 1e-12);
}

TEST(MathhammerEngineDamage, SequentialExpectationIsExactAndMatchesItsSampling) {
    const auto engine = engineWith([](MathhammerConfig& c) { c.damageReroll = true; });
    const auto d3 = MathhammerEngine::parseDamageDistribution("D3").probabilities;
    // One D3 wound into 2-wound models: 1 deals 1 (half a model), 2 or 3 kill one.
    const DamageResult one = engineWith().expectedSequentialDamage(d3, 2, 10, 0, 1);
    EXPECT_NEAR(one.damage, 1.0 / 3 + 4.0 / 3, 1e-12);
    EXPECT_NEAR(one.modelsKilled, 1.0 / 3 * 0.5 + 2.0 / 3, 1e-12);

    struct {
        // The cases mix fractional wound numbers, a unit of only two models and damage-ignoring
        // rolls, since expected wounds are rarely whole.
        int w, n, fnp;
        double x;
    } cases[] = {{2, 10, 0, 3}, {2, 10, 5, 5.5}, {3, 2, 6, 4}, {4, 3, 0, 2.25}};
    // The fixed seed makes the sampled side repeatable, so the tolerance below does not fail now
    // and then by chance.
    DiceRandom random(7);
    for (const auto& c : cases) {
        const DamageResult exact = engine.calculateVariableDamageComplex(d3, c.w, c.n, c.fnp, c.x);
        DamageResult mean;
        const int batches = 20;
        // Averaging the batches narrows the random error of the samples before they are compared.
        for (int b = 0; b < batches; ++b) {
            const DamageResult s = engine.simulateVariableDamageWithDistribution(d3, c.w, c.n, c.fnp, c.x, random);
            mean.damage += s.damage / batches;
            mean.modelsKilled += s.modelsKilled / batches;
        }
        // The margin is 2% of the exact value, plus a small fixed part that keeps it usable when
        // that value is close to 0.
        EXPECT_NEAR(mean.damage, exact.damage, 0.02 * exact.damage + 0.01) << "x " << c.x;
        EXPECT_NEAR(mean.modelsKilled, exact.modelsKilled, 0.02 * exact.modelsKilled + 0.01) << "x " << c.x;
        // Deterministic: the same question gives the same answer.
        EXPECT_EQ(engine.calculateVariableDamageComplex(d3, c.w, c.n, c.fnp, c.x).damage, exact.damage);
    }
}

TEST(MathhammerEngineBreakdown, TenBoltShotsAndTargetRules) {
    const auto engine = engineWith();
    TargetValues t = TargetValues::fromJson(test::target(20, 4, 1, 3));
    // Each stage feeds the next: 5 weapons with 2 attacks give 10, 2/3 hit, half of those wound,
    // and a 3+ save worsened to 4+ by AP -1 fails half the time, leaving 5/3. With one wound per
    // model, damage and kills are equal.
    const WeaponBreakdown b = engine.calculateWeaponBreakdown(ranged("Bolt", "2", "3+", "4", "-1", "1"), t, 5);
    EXPECT_NEAR(b.attacks, 10, 1e-12);
    EXPECT_NEAR(b.hits, 20.0 / 3, 1e-12);
    EXPECT_NEAR(b.wounds, 10.0 / 3, 1e-12);
    EXPECT_NEAR(b.failedSaves, 5.0 / 3, 1e-12);
    EXPECT_NEAR(b.damage, 5.0 / 3, 1e-12);
    EXPECT_NEAR(b.modelsKilled, 5.0 / 3, 1e-12);

    // Invulnerable saves by attack type.
    TargetValues invul = TargetValues::fromJson(test::target(5, 4, 2, 2));
    invul.invul = 4;
    // The ranged value replaces the general one for shooting only. AP -6 rules out the 2+ armour
    // save, so 2 wounds meet a 3+ and fail 2/6 of the time, while the axe below meets the general
    // 4+ and fails 3/6.
    invul.invulRanged = 3;
    const Profile ap6 = ranged("Las", "6", "3+", "4", "-6", "1");
    EXPECT_NEAR(engine.calculateWeaponBreakdown(ap6, invul, 1).failedSaves, 6 * 4.0 / 6 * 0.5 * 2.0 / 6, 1e-12);
    MathhammerConfig meleeConfig;
    meleeConfig.isRanged = false;
    EXPECT_NEAR(MathhammerEngine(meleeConfig).calculateWeaponBreakdown(melee("Axe", "6", "3+", "4", "-6", "1"), invul, 1).failedSaves,
                6 * 4.0 / 6 * 0.5 * 3.0 / 6, 1e-12);

    // Lethal and Devastating: automatic wounds are saved, only critical wound rolls skip saves.
    const WeaponBreakdown both = engine.calculateWeaponBreakdown(
        ranged("Both", "6", "3+", "4", "0", "1", "Lethal Hits, Devastating Wounds"), TargetValues::fromJson(test::target(20, 4, 1, 3)), 1);
    // Six attacks give one critical hit, which wounds without a roll, and 3 normal hits. Those
    // roll 3/6 = 0.5 critical wounds, which skip the save, and one ordinary wound on a 4 or 5. The
    // ordinary and the automatic wound then face the 3+ save together, and 2/6 of them fail.
    EXPECT_NEAR(both.devastatingWounds, 3 * 1.0 / 6, 1e-12);
    EXPECT_NEAR(both.failedSaves, (1 + 3 * 2.0 / 6) * 2.0 / 6, 1e-12);

    // No attacks: nothing at all, whatever the damage.
    const auto none = engineWith([](MathhammerConfig& c) { c.attacksModifier = -5; });
    const WeaponBreakdown zero = none.calculateWeaponBreakdown(ranged("Z", "2", "3+", "4", "0", "D6"), t, 3);
    // The exact comparison with 0 also fails on a NaN, which a division by the missing attacks
    // would produce.
    EXPECT_EQ(zero.attacks + zero.hits + zero.wounds + zero.failedSaves + zero.damage + zero.modelsKilled, 0);
}

TEST(MathhammerEngineBreakdown, PsychicAndMortalFeelNoPain) {
    // A save of 7 can never succeed, and 20 wounds are more than six 1-damage attacks can remove,
    // so neither saves nor the unit's size hide the effect of the rolls.
    TargetValues t = TargetValues::fromJson(test::target(1, 4, 20, 7));
    t.feelNoPain = 6;
    t.fnpMortal = 5;
    t.fnpPsychic = 4;
    const auto engine = engineWith();
    auto fnpSeen = [&](const std::string& keywords) {
        const WeaponBreakdown b = engine.calculateWeaponBreakdown(ranged("P", "6", "2+", "8", "0", "1", keywords), t, 1);
        // Each weapon does 1 damage, so damage divided by wounds is the share that gets through
        // the roll.
        return std::pair{b.devastatingWounds > 0 ? b.devastatingDamage / b.devastatingWounds : 0.0,
                         (b.damage - b.devastatingDamage) / b.failedSaves};
    };
    // The psychic 4+ applies to both kinds of damage, beating the mortal 5+ and the general 6+, so
    // half gets through.
    const auto [psyDev, psyNormal] = fnpSeen("Psychic, Devastating Wounds");
    EXPECT_NEAR(psyDev, 3.0 / 6, 1e-12);
    EXPECT_NEAR(psyNormal, 3.0 / 6, 1e-12);
    // Without Psychic the two kinds part: devastating damage meets the 5+ and lets 4/6 through,
    // ordinary damage meets the 6+ and lets 5/6 through.
    const auto [dev, normal] = fnpSeen("Devastating Wounds");
    EXPECT_NEAR(dev, 4.0 / 6, 1e-12);
    EXPECT_NEAR(normal, 5.0 / 6, 1e-12);
}

TEST(MathhammerEngineHeuristic, SingleHitRerollExampleAndGuards) {
    // The record is filled in by hand for 10 shots: 2/3 hit, half of those wound and 2/3 fail the
    // save. These rates are what an additional roll has to pass through.
    WeaponBreakdown b{"Gun", 1, 10, 20.0 / 3, 10.0 / 3, 20.0 / 9, 0, 0, 20.0 / 9, 20.0 / 9, {}};
    const Profile gun = ranged("Gun", "10", "3+", "4", "0", "1");
    MathhammerConfig c;
    c.singleRerollStage = 1;
    const auto out = MathhammerEngine(c).applySingleUseHeuristic({b}, {gun}, {}, 1, 0, 0);
    // One re-rolled miss is worth 2/3 of a hit, which becomes 1/3 of a wound and 2/9 of a failed
    // save. At 1 damage the gain in damage is 2/9 too.
    EXPECT_NEAR(out[0].hits - b.hits, 2.0 / 3, 1e-12);
    EXPECT_NEAR(out[0].wounds - b.wounds, 1.0 / 3, 1e-12);
    EXPECT_NEAR(out[0].failedSaves - b.failedSaves, 2.0 / 9, 1e-12);
    EXPECT_NEAR(out[0].damage - b.damage, 2.0 / 9, 1e-12);
    // Kills grow by the same factor as damage.
    EXPECT_NEAR(out[0].modelsKilled / b.modelsKilled, out[0].damage / b.damage, 1e-12);

    // Nothing to spend: unchanged. Two weapons: only the one with more damage (first on a tie).
    EXPECT_EQ(MathhammerEngine(MathhammerConfig{}).applySingleUseHeuristic({b}, {gun}, {}, 1, 0, 0)[0].damage, b.damage);
    const auto two = MathhammerEngine(c).applySingleUseHeuristic({b, b}, {gun, gun}, {}, 1, 0, 0);
    EXPECT_GT(two[0].damage, b.damage);
    EXPECT_EQ(two[1].damage, b.damage);

    // Full hit re-rolls or Twin-linked leave nothing for a single re-roll.
    MathhammerConfig full = c;
    // Level 3 re-rolls each miss already, so the single use has no miss left to improve.
    full.hitRerollLevel = 3;
    EXPECT_EQ(MathhammerEngine(full).applySingleUseHeuristic({b}, {gun}, {}, 1, 0, 0)[0].damage, b.damage);
    MathhammerConfig wound;
    // Stage 2 aims the single re-roll at the wound roll, where Twin-linked has re-rolled the
    // failures already.
    wound.singleRerollStage = 2;
    const Profile twin = ranged("Gun", "10", "3+", "4", "0", "1", "Twin-linked");
    EXPECT_EQ(MathhammerEngine(wound).applySingleUseHeuristic({b}, {twin}, {}, 1, 0, 0)[0].damage, b.damage);

    // "Hit or Wound" uses of a Torrent weapon go to the wound roll.
    EXPECT_EQ(MathhammerEngine(c).resolveAutoStage(b, {"Torrent"}, false), 2);
    // A result of 1 means the hit roll and 2 the wound roll. Without keywords the last argument
    // switches the choice from 1 to 2, but Lethal Hits brings it back to the hit roll.
    EXPECT_EQ(MathhammerEngine(c).resolveAutoStage(b, {"Lethal Hits"}, true), 1);
    EXPECT_EQ(MathhammerEngine(c).resolveAutoStage(b, {}, false), 1);  // hit rate 2/3 above wound rate 1/2
    EXPECT_EQ(MathhammerEngine(c).resolveAutoStage(b, {}, true), 2);
}

TEST(MathhammerEngineHeuristic, DamageRerollGain) {
    // One variable-damage wound, one damage re-roll against 6-wound models: the 1, 2 and 3 of D6
    // are worth the mean 3.5 again.
    WeaponBreakdown b{"Las", 1, 1, 1, 1, 1, 0, 0, 3.5, 3.5 / 6, {}};
    MathhammerConfig c;
    c.rerollOneDamage = 1;
    const auto out = MathhammerEngine(c).applySingleUseHeuristic({b}, {ranged("Las", "1", "3+", "9", "-3", "D6")}, {}, 6, 0, 0);
    // A 1 gains 2.5, a 2 gains 1.5 and a 3 gains 0.5, while 4 to 6 lie above the mean and are
    // kept. Averaged over six faces that is 0.75 more damage.
    EXPECT_NEAR(out[0].damage - b.damage, (2.5 + 1.5 + 0.5) / 6, 1e-12);
}

}  // namespace
}  // namespace tallyhorn
