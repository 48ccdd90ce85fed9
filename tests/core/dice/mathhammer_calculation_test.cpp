/*
 * Checks the calculation behind the calculator screen against the engine it is built on. The
 * fixture puts one unit of five with a rifle and a sword into the attackers, and applyAttackers
 * carries that set over into the calculation's counts. The tests then change inputs, call
 * checkCache so that stale results are dropped, and read totals or breakdowns per target. The
 * sequence matters: a changed attacker set needs applyAttackers, and changed settings need
 * checkCache, before results are read.
 */
#include <gtest/gtest.h>

#include "core/dice/mathhammer_calculation.h"
#include "core/dice/mathhammer_engine.h"
#include "core/dice/mathhammer_targets.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "dice_test_support.h"

namespace tallyhorn {
namespace {

using test::melee;
using test::ranged;

MathhammerAttacker mathhammerCalculationAttacker(const std::string& id, std::vector<Profile> profiles, int count) {
    Selection s;
    s.id = id;
    s.name = "Unit " + id;
    InsertionOrderedMap<int> counts;
    // Each profile gets the same count under its profile key, the key by which counts are matched
    // to weapons.
    for (const Profile& p : profiles) counts.set(profileKey(p), count);
    return MathhammerAttacker(std::move(counts), s, std::move(profiles), CostNames{});
}

class MathhammerCalculationTest : public ::testing::Test {
protected:
    Profile rifle = ranged("Bolt rifle", "2", "3+", "4", "-1", "1", "Assault, Heavy");
    Profile sword = melee("Close combat weapon", "3", "3+", "4", "0", "1");
    MathhammerCalculation calc;

    void SetUp() override {
        // A fatal assertion is used because the tests mean nothing without this unit.
        ASSERT_TRUE(calc.attackers.add(mathhammerCalculationAttacker("u1", {rifle, sword}, 5)));
        calc.applyAttackers();
    }

    // The engine's own sum over the counted weapons, as the screen must show it.
    double engineDamage(const nlohmann::json& target, const std::vector<std::pair<Profile, int>>& weapons) {
        // The engine is built from the calculation's current config, so changes such as isRanged
        // reach the expected value too.
        const MathhammerEngine engine(calc.engineConfig());
        std::vector<WeaponBreakdown> b;
        std::vector<Profile> p;
        for (const auto& [profile, count] : weapons) {
            b.push_back(engine.calculateWeaponBreakdown(profile, TargetValues::fromJson(target), count));
            p.push_back(profile);
        }
        double sum = 0;
        // The two vectors must stay parallel, since the heuristic takes breakdowns and profiles as
        // separate lists.
        for (const WeaponBreakdown& w : engine.applySingleUseHeuristic(b, p, target["keywords"], target["wounds"], 0, 0))
            sum += w.damage;
        return sum;
    }
};

TEST_F(MathhammerCalculationTest, TotalsEqualTheEngineSumForEveryBuiltInTarget) {
    calc.checkCache();
    const auto targets = calc.targetDefinitions();
    ASSERT_EQ(targets.size(), 6u);
    for (const auto& t : targets) {
        // Only the rifle is expected while isRanged is on: five rifles with 2 attacks each give 10
        // shots, and the sword adds nothing.
        EXPECT_NEAR(calc.totalsFor(t).first, engineDamage(t, {{rifle, 5}}), 1e-12) << t["name"];
        EXPECT_EQ(calc.breakdownsFor(t).size(), 1u);
    }
    // Switching to melee has to replace the cached rifle results, so the same targets are asked
    // again after checkCache.
    calc.isRanged = false;
    calc.checkCache();
    for (const auto& t : targets) {
        EXPECT_NEAR(calc.totalsFor(t).first, engineDamage(t, {{sword, 5}}), 1e-12) << t["name"];
        EXPECT_EQ(calc.breakdownsFor(t).front().name, "Close combat weapon");
    }
}

TEST_F(MathhammerCalculationTest, AddedAttackerMergesCountsAndRecomputes) {
    calc.checkCache();
    const auto light = calc.targetDefinitions().front();
    const double one = calc.totalsFor(light).first;
    ASSERT_TRUE(calc.attackers.add(mathhammerCalculationAttacker("u2", {rifle}, 3)));
    calc.applyAttackers();
    calc.checkCache();
    // The shared rifle keeps one breakdown row whose count is 5 + 3 = 8, not two rows.
    EXPECT_EQ(*calc.profileCounts.find(profileKey(rifle)), 8);
    EXPECT_EQ(calc.breakdownsFor(light).front().count, 8);
    EXPECT_GT(calc.totalsFor(light).first, one);
}

TEST_F(MathhammerCalculationTest, CacheSurvivesAReorderAndEmptiesOnAChange) {
    calc.checkCache();
    const auto targets = calc.targetDefinitions();
    // Results are requested for each target first, so that there is something for the cache to
    // keep or lose.
    for (const auto& t : targets) calc.breakdownsFor(t);
    std::vector<std::string> ids;
    for (const auto& t : targets) ids.push_back(t["_orderId"]);
    calc.targetOrder = reorderedTargetIds(ids, 0, 3);
    // The skip covers the first check after the reorder; the second checkCache below then compares
    // for real.
    calc.skipNextSignatureCheck();
    calc.checkCache();
    EXPECT_TRUE(calc.cached("Light Infantry"));
    calc.checkCache();  // the order is no part of the signature either
    EXPECT_TRUE(calc.cached("Light Infantry"));
    // A setting that alters the numbers must empty the cache, or the screen would go on showing
    // results without the modifier.
    calc.settings.hitModifier = 1;
    calc.checkCache();
    EXPECT_FALSE(calc.cached("Light Infantry"));
}

TEST_F(MathhammerCalculationTest, ExcludedWeaponsAndKillsCap) {
    calc.excludedProfileKeys.insert(profileKey(rifle));
    calc.checkCache();
    for (const auto& t : calc.targetDefinitions()) EXPECT_TRUE(calc.breakdownsFor(t).empty());

    calc.excludedProfileKeys.clear();
    // One model with one wound makes the cap easy to reach: five rifles can score more than one
    // expected kill, yet only one model exists.
    calc.customTargets.push_back({{"id", "tiny"}, {"name", "Grots"}, {"number", 1}, {"toughness", 1}, {"wounds", 1},
                                  {"save", 7}, {"points", 10}});
    calc.checkCache();
    // The list is kept in a local because grots refers into it; the custom target comes after the
    // built-in ones.
    const auto targets = calc.targetDefinitions();
    const auto& grots = targets.back();
    ASSERT_EQ(grots["name"], "Grots");
    double raw = 0;
    for (const auto& b : calc.breakdownsFor(grots)) raw += b.modelsKilled;
    EXPECT_LE(calc.totalsFor(grots).second, 1.0);
    // The breakdowns keep their uncapped kills, and the cap applies to the sum, so totals may be
    // lower than the rows added up.
    EXPECT_DOUBLE_EQ(calc.totalsFor(grots).second, std::min(raw, 1.0));
}

// The modifiers' rolled Sustained Hits counts as that keyword on every weapon, in the expected
// hits and in the simulation's input: the stepper once stopped at a fixed 3, and a rolled value
// stored as a number would have read as 4 or 5 extra hits.
TEST_F(MathhammerCalculationTest, ARolledSustainedHitsOfTheModifiersActsAsTheKeywordOnEveryWeapon) {
    const struct {
        int setting;
        const char* keyword;
    } cases[] = {{kSustainedD3, "Sustained Hits D3"}, {kSustainedD6, "Sustained Hits D6"}};
    const auto targets = calc.targetDefinitions();
    ASSERT_FALSE(targets.empty());
    const nlohmann::json& target = targets.front();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        MathhammerCalculation byKeyword = calc;
        // The reference calculation gets the same rule as an added keyword on the rifle, so both
        // routes must give equal hits.
        byKeyword.addedKeywords[profileKey(rifle)] = {c.keyword};
        byKeyword.checkCache();
        calc.settings.sustainedHits = c.setting;
        calc.checkCache();
        ASSERT_EQ(calc.breakdownsFor(target).size(), 1u);
        EXPECT_DOUBLE_EQ(calc.breakdownsFor(target).front().hits, byKeyword.breakdownsFor(target).front().hits);
        EXPECT_GT(calc.breakdownsFor(target).front().hits, 0);
        const auto inputs = calc.monteCarloInputs();
        ASSERT_TRUE(inputs);
        EXPECT_EQ(inputs->modifiers.at("sustainedHits"), 0) << "the roll is the weapon's keyword, not a fixed count";
        for (const Profile& p : inputs->profiles) {
            std::string keywords;
            for (const auto& ch : p.characteristics)
                if (ch.name == "Keywords") keywords = ch.value;
            // The simulation reads the rule from the profile text, so the keyword has to be
            // written into the edited copies.
            EXPECT_NE(keywords.find(c.keyword), std::string::npos) << p.name << ": " << keywords;
        }
        EXPECT_EQ(activeModifierLabels(calc.settings, true, false), std::vector<std::string>{c.keyword});
    }
}

}  // namespace
}  // namespace tallyhorn
