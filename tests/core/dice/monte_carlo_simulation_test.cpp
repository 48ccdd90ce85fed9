// The simulation driver: reroll weapon choice, statistics, seeded repeatability, failing
// batches, unusable input and cancellation, and the simulation's own dice rules.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "core/dice/dice_random.h"
#include "core/dice/mathhammer_config.h"
#include "core/dice/monte_carlo_simulation_service.h"
#include "core/gamedata/game_data_ids.h"
#include "core/util/log.h"
#include "dice_test_support.h"

namespace tallyhorn {
namespace {

using nlohmann::json;
using test::ranged;

// Builds an input with one copy of each weapon. The counts are filled before the profiles are
// moved away, as the loop still reads them. Two profiles with the same key share one count entry,
// which the statistics test relies on.
SimulationInput inputFor(std::vector<Profile> profiles, json target, json modifiers = json::object()) {
    SimulationInput input;
    for (const auto& p : profiles) input.profileCounts[profileKey(p)] = 1;
    input.weaponProfiles = std::move(profiles);
    input.target = std::move(target);
    input.modifiers = std::move(modifiers);
    return input;
}

// Gives each batch its own seed, counting up from the base. Neighbouring bases therefore overlap:
// 11 and 12 share all seeds but one at each end, only shifted by one batch.
SimulationOptions seeded(std::uint64_t base) {
    SimulationOptions o;
    for (int i = 0; i < MonteCarloSimulationService::kBatchCount; ++i) o.seeds.push_back(base + i);
    return o;
}

TEST(MonteCarloStatistics, StepStatisticsAndLookups) {
    // The median of an even count is the mean of the middle two, (0 + 1) / 2 = 0.5. The deviation
    // divides by the full count of 4, not by 3: 17 / 4 = 4.25, whose root is about 2.06.
    const auto s = MonteCarloSimulationService::calculateStepStats({0, 0, 1, 5});
    EXPECT_DOUBLE_EQ(s.at("mean"), 1.5);
    EXPECT_DOUBLE_EQ(s.at("median"), 0.5);
    EXPECT_DOUBLE_EQ(s.at("mode"), 0.0);
    EXPECT_NEAR(s.at("stdDev"), std::sqrt((2.25 * 2 + 0.25 + 12.25) / 4), 1e-12);  // about 2.06
    // 2 and 1 both occur twice. The mode is 2, which comes first in the list, and not the smaller
    // value.
    EXPECT_DOUBLE_EQ(MonteCarloSimulationService::calculateStepStats({2, 1, 1, 2}).at("mode"), 2.0);
    EXPECT_DOUBLE_EQ(MonteCarloSimulationService::calculateStepStats({1, 2, 3, 4}).at("median"), 2.5);
    const auto flat = MonteCarloSimulationService::calculateStepStats({3, 3, 3});
    // Comparing whole maps also shows that these four entries are the only ones.
    EXPECT_EQ(flat, (std::map<std::string, double>{{"mean", 3}, {"median", 3}, {"mode", 3}, {"stdDev", 0}}));
    // An empty list gives 0 and avoids dividing by a count of zero.
    EXPECT_EQ(MonteCarloSimulationService::calculateStepStats({}).at("mean"), 0);
    // Widely spread values take the sorting path and agree.
    const auto wide = MonteCarloSimulationService::calculateStepStats({1000000, -1000000, 7, 7});
    EXPECT_DOUBLE_EQ(wide.at("median"), 7);
    EXPECT_DOUBLE_EQ(wide.at("mode"), 7);

    // Kill probability by the target's model count; duplicate keys once in the maps.
    const Profile gun = ranged("Gun", "1", "3+", "4", "0", "1");
    SimulationInput input = inputFor({gun, gun}, test::target(5, 4, 1, 7));
    MonteCarloRunTable runs;
    // Each run holds one weapon result, matching this slot count, although the input lists two
    // profiles with one key.
    runs.weaponSlots = 1;
    for (int i = 0; i < 4; ++i) {
        MonteCarloRun run;
        // Only the first of four runs kills all five models, so the chance of destroying the unit
        // is 1/4. Runs with four kills do not count in part.
        run.totals.modelsKilled = i == 0 ? 5 : 4;
        run.totals.damage = 2.5;
        run.weaponResults = {WeaponRunResult{}};
        runs.append(run);
    }
    const MonteCarloResults r = MonteCarloSimulationService::calculateStatistics(runs, input);
    EXPECT_DOUBLE_EQ(r.killProbability, 0.25);
    // The key list keeps an entry for each profile, while the maps, being keyed, hold the pair
    // once.
    EXPECT_EQ(r.weaponKeys.size(), 2u);
    EXPECT_EQ(r.weaponDistributions.size(), 1u);
    EXPECT_EQ(r.getDistributionForStep("damage"), (std::vector<int>{3, 3, 3, 3}));  // halves away from zero
    // A step or weapon without data gives an empty result, so a caller need not check first.
    EXPECT_TRUE(r.getDistributionForStep("saves").empty());
    EXPECT_TRUE(r.getWeaponStatisticsForStep("nope", "hits").empty());
}

TEST(MonteCarloDriver, ChoosesTheRerollWeapon) {
    const Profile a = ranged("A", "2D6", "3+", "4", "0", "D3");
    const Profile b = ranged("B", "4", "3+", "4", "0", "0");
    SimulationInput input = inputFor({a, b}, test::target(5, 4, 1, 7), {{"singleRerollStage", 0}});
    // The score is copies x average attacks x average damage. Weapon B has damage 0, yet its score
    // uses 1, or it could never be told apart from a weapon with no attacks.
    input.profileCounts[profileKey(a)] = 3;  // 3 x 7 x 2 = 42 against 1 x 4 x 1
    MonteCarloSimulationService::prepareSingleUseDice(input);
    // Stage 0 means no single-use die, so the weapon key is null and the global counters are not
    // even created.
    EXPECT_TRUE(input.modifiers["rerollWeaponKey"].is_null());
    EXPECT_FALSE(input.modifiers.contains("_globalFlipHit"));

    input.modifiers = {{"rerollOneDamage", 1}};
    MonteCarloSimulationService::prepareSingleUseDice(input);
    // A single damage reroll alone is enough to need a weapon. The counters are then written as 0,
    // so they exist but grant nothing for hits and wounds.
    EXPECT_EQ(input.modifiers["rerollWeaponKey"], profileKey(a));
    for (const char* k : {"_globalSingleRerollHit", "_globalSingleRerollWound", "_globalFlipHit", "_globalFlipWound"})
        EXPECT_EQ(input.modifiers[k], 0) << k;

    input.modifiers = {{"singleRerollStage", 3}, {"singleRerollCount", 2}};
    input.profileCounts.erase(profileKey(a));  // a missing count is one copy: 14 against 4
    MonteCarloSimulationService::prepareSingleUseDice(input);
    EXPECT_EQ(input.modifiers["rerollWeaponKey"], profileKey(a));
    // Stage 3 covers both hits and wounds, and each gets the full count of 2.
    EXPECT_EQ(input.modifiers["_globalSingleRerollHit"], 2);
    EXPECT_EQ(input.modifiers["_globalSingleRerollWound"], 2);

    // Equal scores: the first profile.
    SimulationInput equal = inputFor({b, ranged("C", "4", "3+", "4", "0", "1")}, test::target(5, 4, 1, 7), {{"flipStage", 1}});
    MonteCarloSimulationService::prepareSingleUseDice(equal);
    // Both score 1 x 4 x 1 = 4, B again through its damage counted as 1.
    EXPECT_EQ(equal.modifiers["rerollWeaponKey"], profileKey(b));

    EXPECT_EQ(MonteCarloSimulationService::avgDiceNotation("D6"), 3.5);
    // Spaces and lower case are accepted: 2 x 2 + 1 = 5. Text without a number, such as "-" or an
    // empty string, averages 1.
    EXPECT_EQ(MonteCarloSimulationService::avgDiceNotation(" 2d3+1 "), 5);
    EXPECT_EQ(MonteCarloSimulationService::avgDiceNotation("-"), 1);
    EXPECT_EQ(MonteCarloSimulationService::avgDiceNotation(""), 1);
}

TEST(MonteCarloDriver, SeededRunsRepeatAndEmptyListsRunToo) {
    const Profile gun = ranged("Plasma", "2", "3+", "8", "-3", "2", "Rapid Fire 1");
    // Builds a new input and new options for each call, so the runs share no state and differ only
    // in seed and thread count.
    const auto run = [&](std::uint64_t seed, int threads) {
        SimulationOptions o = seeded(seed);
        o.threads = threads;
        return MonteCarloSimulationService::runSimulation(inputFor({gun}, test::target(10, 4, 2, 3)), o).get();
    };
    const MonteCarloResults a = run(11, 0), b = run(11, 1), c = run(12, 0);
    EXPECT_EQ(a.distributions, b.distributions);  // the same seeds give the same runs on any threads
    EXPECT_NE(a.distributions, c.distributions);
    EXPECT_EQ(a.runCount, 10000u);

    // An empty weapon list is valid input: the full number of runs takes place and each step
    // averages 0.
    const MonteCarloResults empty =
        MonteCarloSimulationService::runSimulation(inputFor({}, test::target(10, 4, 2, 3))).get();
    EXPECT_EQ(empty.runCount, 10000u);
    EXPECT_EQ(empty.getStatisticsForStep("damage").at("mean"), 0);
}

TEST(MonteCarloDriver, FailedBatchesAndUnusableInput) {
    // The batches below fail on purpose; this sink swallows what they log until the test ends.
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    const Profile gun = ranged("Gun", "2", "3+", "4", "0", "1");
    SimulationOptions oneFails = seeded(3);
    // Throwing from the hook stands in for a batch that fails before its first run.
    oneFails.beforeBatch = [](int batch) {
        if (batch == 4) throw std::runtime_error("worker lost");
    };
    const MonteCarloResults partial =
        MonteCarloSimulationService::runSimulation(inputFor({gun}, test::target(10, 4, 1, 3)), oneFails).get();
    // One batch lost out of 10000 runs leaves 9000, so a batch is 1000 runs and the others are
    // kept.
    EXPECT_EQ(partial.runCount, 9000u);
    // The lists hold completed runs only. Padding the lost batch with zeros would pull the
    // averages down.
    EXPECT_EQ(partial.getDistributionForStep("hits").size(), 9000u);

    SimulationOptions allFail;
    allFail.beforeBatch = [](int) { throw std::runtime_error("worker lost"); };
    // This call stands outside the try block: the failure must come out of the future, not out of
    // the call that starts the work.
    auto failed = MonteCarloSimulationService::runSimulation(inputFor({gun}, test::target(10, 4, 1, 3)), allFail);
    try {
        failed.get();
        ADD_FAILURE() << "every batch failed, yet results came back";
    } catch (const std::runtime_error& e) {
        // The message passes on the cause from the failed batches.
        EXPECT_NE(std::string(e.what()).find("worker lost"), std::string::npos);
    }

    // Removes one required field at a time; the error must name the field that is absent.
    for (const char* field : {"number", "toughness", "save", "wounds"}) {
        json target = test::target(10, 4, 1, 3);
        target.erase(field);
        // Atomic, since the hook may run on worker threads. It is captured by reference, so it has
        // to outlive the work that uses it.
        std::atomic<int> batches{0};
        SimulationOptions counting;
        counting.beforeBatch = [&](int) { ++batches; };
        auto future = MonteCarloSimulationService::runSimulation(inputFor({gun}, target), counting);
        try {
            future.get();
            ADD_FAILURE() << field;
        } catch (const DiceInputError& e) {
            EXPECT_NE(std::string(e.what()).find(field), std::string::npos) << e.what();
        }
        // The input is checked before any batch starts, so a bad target costs no simulation time.
        EXPECT_EQ(batches, 0) << field;
    }
    json halfNumber = test::target(10, 4, 1, 3);
    // Half a model is refused and not rounded, although the value is a number.
    halfNumber["number"] = 2.5;
    EXPECT_THROW(MonteCarloSimulationService::runSimulation(inputFor({gun}, halfNumber)).get(), DiceInputError);
}

TEST(MonteCarloDriver, StopTokenEndsASupersededRun) {
    std::stop_source stop;
    SimulationOptions o;
    o.stopToken = stop.get_token();
    // With one thread the batches cannot overlap, so the stop requested at batch 1 is in place
    // before later ones begin.
    o.threads = 1;
    o.beforeBatch = [&](int batch) {
        if (batch == 1) stop.request_stop();
    };
    std::vector<Profile> many(15, ranged("Gun", "10", "3+", "4", "0", "D6"));
    // Numbering the names tells the fifteen copies apart.
    for (int i = 0; i < 15; ++i) many[static_cast<std::size_t>(i)].name += std::to_string(i);
    auto future = MonteCarloSimulationService::runSimulation(inputFor(many, test::target(10, 4, 2, 3)), o);
    // Cancelling throws its own exception type and does not return the runs finished so far, so a
    // caller can tell it from both a result and a failure.
    EXPECT_THROW(future.get(), SimulationCancelled);
}

TEST(MonteCarloRules, ThresholdsSavesAndDamageTables) {
    const json plain = json::object();
    // Describes one copy of a weapon against a target, without rolling dice, so the thresholds can
    // be compared exactly.
    auto setup = [](const Profile& p, json target, json mods) {
        return MonteCarloSimulationService::describeWeapon(p, 1, target, mods);
    };
    struct {
        int save, invul, invulRanged;
        const char* ap;
        bool cover;
        int needed;
    } saves[] = {{3, 0, 0, "0", true, 3}, {3, 0, 0, "-1", true, 3}, {2, 0, 0, "0", true, 2}, {3, 4, 0, "-3", false, 4},
                 {3, 0, 5, "-4", false, 5}, {3, 4, 5, "-4", false, 4}, {6, 0, 0, "-2", false, 8}};
    // Cover cancels AP -1 on a 3+ save but does not improve 3+ or 2+ at AP 0. With AP -3 the
    // armour save would be 6+, so the invulnerable 4+ is used; where both invulnerable saves
    // exist, the lower one wins. A 6+ save at AP -2 stays at 8, a value no D6 can reach, and is
    // not cut to 6.
    for (const auto& s : saves) {
        json t = test::target(5, 4, 1, s.save, s.invul);
        t["invulRanged"] = s.invulRanged;
        EXPECT_EQ(setup(ranged("G", "1", "3+", "4", s.ap, "1"), t, {{"cover", s.cover}}).saveNeeded, s.needed)
            << s.save << "+ AP " << s.ap;
    }
    // Half Damage on one side or both, with +1; -1 on D6; Melta 2 on D3+3 in half range.
    const Profile three = ranged("G", "1", "3+", "4", "0", "3");
    json halfTarget = test::target(5, 4, 10, 3);
    // The value -2 means halving, not minus two: 3 becomes 1.5 and is rounded up to 2. A
    // subtraction would have left 1.
    halfTarget["damageModifier"] = -2;
    EXPECT_EQ(setup(three, halfTarget, plain).damage, (std::map<int, double>{{2, 1.0}}));
    // Both sides halve, so the damage is halved twice and ends at 1.
    EXPECT_EQ(setup(three, halfTarget, {{"damageModifier", -2}}).damage, (std::map<int, double>{{1, 1.0}}));
    // The +1 is added after halving: 2 + 1 = 3. Added before, it would give 4 / 2 = 2.
    EXPECT_EQ(setup(three, halfTarget, {{"damageModifier", 1}}).damage, (std::map<int, double>{{3, 1.0}}));
    const auto minusOne = setup(ranged("G", "1", "3+", "4", "0", "D6"), test::target(5, 4, 10, 3), {{"damageModifier", -1}}).damage;
    // Damage does not fall below 1, so rolls of 1 and 2 both end there and share the chance 2/6.
    // That leaves the five values 1 to 5.
    EXPECT_NEAR(minusOne.at(1), 2.0 / 6, 1e-12);
    EXPECT_EQ(minusOne.size(), 5u);
    const auto melta = setup(ranged("M", "1", "3+", "9", "-4", "D3+3", "Melta 2", "12\""), test::target(1, 9, 11, 3),
                             {{"withinRange", 6}}).damage;
    // D3+3 gives 4 to 6, and Melta 2 adds 2 because 6 is within half of the 12" range, so the
    // values run from 6 to 8.
    EXPECT_EQ(melta.begin()->first, 6);
    EXPECT_EQ(melta.rbegin()->first, 8);
    const auto twoD6 = setup(ranged("G", "1", "3+", "4", "0", "2D6"), test::target(5, 4, 10, 3), plain).damage;
    EXPECT_NEAR(twoD6.at(7), 6.0 / 36, 1e-12);  // the dice are summed, not one value over the range

    // Hit and wound rolls needed.
    EXPECT_EQ(setup(ranged("G", "1", "3+", "4", "0", "1"), test::target(5, 4, 1, 3), {{"indirectFire", 1}}).hitNeeded, 4);
    // Level 1 sets 4 as the lowest roll that can hit and adds no penalty: 3+ becomes 4+, but 5+
    // stays 5+. Level 2, next, needs a 6 even for a 2+ weapon.
    EXPECT_EQ(setup(ranged("G", "1", "5+", "4", "0", "1"), test::target(5, 4, 1, 3), {{"indirectFire", 1}}).hitNeeded, 5);
    EXPECT_EQ(setup(ranged("G", "1", "2+", "4", "0", "1"), test::target(5, 4, 1, 3), {{"indirectFire", 2}}).hitNeeded, 6);
    // Only the +1 counts, from 4+ to 3+. Standing still adds nothing for this weapon.
    EXPECT_EQ(setup(ranged("G", "1", "4+", "4", "0", "1"), test::target(5, 4, 1, 3), {{"hitModifier", 1}, {"stationary", true}})
                  .hitNeeded, 3);
    json t5 = test::target(5, 5, 1, 3);
    t5["woundModifier"] = -1;
    t5["woundModifierCondition"] = "s_gte_t";
    // Strength 5 against toughness 5 needs a 4+, and the target's -1 applies because strength is
    // at least equal, giving 5+.
    EXPECT_EQ(setup(ranged("G", "1", "3+", "5", "0", "1"), t5, plain).woundNeeded, 5);
    // Strength 4 against 5 needs a 5+. The target's condition now fails, while the +1 for lower
    // strength applies, giving 4+.
    EXPECT_EQ(setup(ranged("G", "1", "3+", "4", "0", "1"), t5, {{"woundModifier", 1}, {"woundModifierCondition", "s_lt_t"}})
                  .woundNeeded, 4);
    // Equal strength fails the "s_gt_t" condition, so the calculator's +1 is not used. Lance on
    // the charge brings its own +1, from 4+ to 3+.
    EXPECT_EQ(setup(ranged("G", "1", "3+", "4", "0", "1", "Lance"), test::target(5, 4, 1, 3),
                    {{"woundModifier", 1}, {"woundModifierCondition", "s_gt_t"}, {"charged", true}})
                  .woundNeeded, 3);
    // Either keyword in the slash list is enough, and case does not matter: "Monster" matches
    // "monster".
    EXPECT_EQ(setup(ranged("G", "1", "3+", "4", "0", "1", "Anti-Vehicle/Monster 2+"), test::target(5, 4, 1, 3, 0, {"monster"}), plain)
                  .woundCritical, 2);
    // Twin-linked does not replace the level already chosen in the calculator.
    EXPECT_EQ(setup(ranged("G", "1", "3+", "4", "0", "1", "Twin-linked"), test::target(5, 4, 1, 3), {{"woundRerollLevel", 4}})
                  .woundRerollLevel, 4);
    // Overwatch under these rules overrides the other settings: only a 6 hits, the critical value
    // of 5 is raised to 6, and the reroll level of 3 has no effect.
    const auto overwatch11 = setup(ranged("G", "1", "2+", "4", "0", "1"), test::target(5, 4, 1, 3),
                                   {{"overwatch", true}, {"11e_rules", true}, {"hitRerollLevel", 3}, {"criticalHitOn", 5}});
    EXPECT_EQ(overwatch11.hitNeeded, 6);
    EXPECT_EQ(overwatch11.hitCritical, 6);
    EXPECT_TRUE(overwatch11.hitRerollsBarred);

    // Feel No Pain: the better of the calculator's and the target's; Psychic only for psychic weapons.
    json fnp = test::target(5, 4, 1, 3);
    fnp["feelNoPain"] = 5;
    fnp["fnpPsychic"] = 4;
    // The target's 4+ is for psychic attacks only, so this weapon gets 5+, which beats the
    // calculator's 6+.
    EXPECT_EQ(setup(ranged("G", "1", "3+", "4", "0", "1"), fnp, {{"globalFeelNoPain", 6}}).feelNoPain, 5);
    EXPECT_EQ(setup(ranged("G", "1", "3+", "4", "0", "1", "Psychic"), fnp, plain).feelNoPain, 4);
}

TEST(MonteCarloRules, SustainedHitsDiceAndAllocation) {
    // Sustained Hits D3 adds a rolled D3 per critical hit: 2 on average.
    const Profile d3 = ranged("Storm", "60", "3+", "4", "0", "1", "Sustained Hits D3");
    const MonteCarloResults r =
        MonteCarloSimulationService::runSimulation(inputFor({d3}, test::target(20, 4, 1, 7)), seeded(900)).get();
    const auto hits = r.getStatisticsForStep("hits");
    // Each attack brings 4/6 normal hits and 1/6 x 2 = 2/6 extra ones, one hit in all, so 60
    // attacks average 60. The margin is four standard errors: 100 is the root of the 10000 runs.
    EXPECT_NEAR(hits.at("mean"), 60 * (4.0 / 6 + 2.0 / 6), 4 * hits.at("stdDev") / 100);

    // Two weapons that each deal 1 damage to 2-wound models: neither kills alone; the second
    // fires at the model the first hurt and kills it.
    DiceRandom random(5);
    // Torrent needs no hit roll, and AP -6 on a 7+ save leaves nothing to save with. Strength 8
    // against toughness 1 leaves the wound roll as the only one that can fail.
    const Profile sure = ranged("Sure", "1", "2+", "8", "-6", "1", "Torrent");
    SimulationInput pair = inputFor({sure, ranged("Sure2", "1", "2+", "8", "-6", "1", "Torrent, Devastating Wounds")},
                                    test::target(5, 1, 2, 7));
    pair.modifiers["criticalWoundOn"] = 2;
    MonteCarloSimulationService::prepareSingleUseDice(pair);
    const MonteCarloRun run = MonteCarloSimulationService::simulateSingleRun(random, pair);
    EXPECT_EQ(run.totals.damage, 2);
    EXPECT_EQ(run.totals.modelsKilled, 1);
    // The kill belongs to the weapon that takes the last wound, not to the one that started on the
    // model.
    EXPECT_EQ(run.weaponResults[0].modelsKilled, 0);
    EXPECT_EQ(run.weaponResults[1].modelsKilled, 1);

    // 12 damage into a single 10-wound model: 10 damage, 1 killed. Count 0: nothing at all.
    SimulationInput big = inputFor({ranged("Big", "1", "2+", "8", "-6", "12", "Torrent")}, test::target(1, 1, 10, 7));
    big.modifiers["criticalWoundOn"] = 2;
    const MonteCarloRun bigRun = MonteCarloSimulationService::simulateSingleRun(random, big);
    EXPECT_EQ(bigRun.totals.damage, 10);
    EXPECT_EQ(bigRun.totals.modelsKilled, 1);
    // The input has a single weapon, so the first entry is its count. A stored 0 is not the same
    // as a missing count, which means one copy.
    big.profileCounts.begin()->second = 0;
    const MonteCarloRun none = MonteCarloSimulationService::simulateSingleRun(random, big);
    EXPECT_EQ(none.totals.attacks + none.totals.hits + none.totals.damage, 0);
}

TEST(DiceRandom, DrawsAreUniformAndBounded) {
    DiceRandom random(42);
    // Seven slots let a face be its own index. Slot 0 must stay empty, which shows that no roll
    // gives 0.
    std::array<int, 7> faces{};
    for (int i = 0; i < 60000; ++i) ++faces[static_cast<std::size_t>(random.die())];
    EXPECT_EQ(faces[0], 0);
    // The expected spread for 60000 rolls is about 91 per face, so 400 is more than four
    // deviations.
    for (int f = 1; f <= 6; ++f) EXPECT_NEAR(faces[static_cast<std::size_t>(f)], 10000, 400) << f;
    for (int i = 0; i < 1000; ++i) {
        const double u = random.uniform();
        // The upper bound is excluded: a draw of exactly 1 would be out of range when scaled to an
        // index.
        ASSERT_TRUE(u >= 0 && u < 1);
        ASSERT_LT(random.below(3), 3u);
    }
}

}  // namespace
}  // namespace tallyhorn
