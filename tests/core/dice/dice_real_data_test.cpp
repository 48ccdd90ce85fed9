// The dice engines on the real 10th-edition weapon profiles of the community data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include <pugixml.hpp>

#include "core/dice/mathhammer_engine.h"
#include "core/dice/monte_carlo_simulation_service.h"
#include "core/gamedata/game_data_ids.h"
#include "core/util/log.h"
#include "dice_test_support.h"
#include "support/test_data.h"

namespace tallyhorn {
namespace {

namespace fs = std::filesystem;

// Every distinct weapon profile (by profile key) of the catalogues whose file name passes.
std::vector<Profile> weaponProfiles(const fs::path& dir, const std::string& onlyFile = "") {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".cat" && (onlyFile.empty() || e.path().filename() == onlyFile)) files.push_back(e.path());
    // Directory iteration has no fixed order. Sorting makes it repeatable which of two profiles
    // with the same key is kept, and in what order they are returned.
    std::sort(files.begin(), files.end());
    std::vector<Profile> out;
    std::set<std::string> seen;
    for (const auto& file : files) {
        pugi::xml_document doc;
        // A catalogue that cannot be parsed is skipped without a message, so the callers' size
        // checks are what catch a large loss of data.
        if (!doc.load_file(file.c_str(), pugi::parse_default | pugi::parse_ws_pcdata)) continue;
        // Finds profile elements at any depth, with or without a namespace prefix.
        for (const auto& node : doc.select_nodes("//*[local-name()='profile']")) {
            const std::string type = node.node().attribute("typeName").value();
            if (type != "Ranged Weapons" && type != "Melee Weapons") continue;
            Profile p = Profile::fromXml(node.node());
            // The insert reports true for the first profile with a key, so later duplicates are
            // dropped. The key is taken before the profile is moved from.
            if (seen.insert(profileKey(p)).second) out.push_back(std::move(p));
        }
    }
    return out;
}

// Returns a reference into the caller's vector, so that vector must outlive it. The first match
// wins, and a missing name throws, which fails the test at once.
const Profile& named(const std::vector<Profile>& profiles, const std::string& name) {
    for (const auto& p : profiles)
        if (p.name == name) return p;
    throw std::runtime_error("no profile " + name);
}

bool isMelee(const Profile& p) { return p.typeName == "Melee Weapons"; }

void diceRealDataExpectWithinSampling(const MonteCarloResults& r, const char* step, double expected, const std::string& label) {
    const auto stats = r.getStatisticsForStep(step);
    // Allows four standard errors of the mean: with a deviation of 2 over 10000 runs that is 4 * 2
    // / 100 = 0.08. The extra 1e-9 covers steps without any spread, such as a fixed number of
    // attacks, where the deviation is 0.
    EXPECT_NEAR(stats.at("mean"), expected, 4 * stats.at("stdDev") / std::sqrt(static_cast<double>(r.runCount)) + 1e-9)
        << label << " " << step;
}

TEST(DiceRealData, EveryWeaponProfileIntoEveryBuiltInTarget) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    const auto profiles = weaponProfiles(dir);
    // Without this check the loops below would pass on an empty or mostly unread data set.
    ASSERT_GT(profiles.size(), 1000u);
    std::size_t sustainedDice = 0;
    for (bool is11e : {false, true}) {
        for (const auto& targetRecord : test::builtInTargets(is11e)) {
            const TargetValues target = TargetValues::fromJson(targetRecord);
            for (bool melee : {false, true}) {
                MathhammerConfig config;
                config.isRanged = !melee;
                config.is11eRules = is11e;
                config.withinRange = 6;
                config.singleRerollStage = 4;
                config.rerollOneDamage = 1;
                const MathhammerEngine engine(config);
                std::vector<WeaponBreakdown> breakdowns;
                std::vector<Profile> used;
                for (const auto& p : profiles) {
                    // The configuration is set for one kind of weapon, so profiles of the other
                    // kind wait for the other pass of the loop.
                    if (isMelee(p) != melee) continue;
                    const WeaponBreakdown b = engine.calculateWeaponBreakdown(p, target, 3);
                    // The finite check is needed beside the sign check, because infinity would
                    // pass v >= 0.
                    for (double v : {b.attacks, b.hits, b.wounds, b.failedSaves, b.devastatingWounds, b.damage, b.modelsKilled})
                        ASSERT_TRUE(std::isfinite(v) && v >= 0) << p.name << " into " << target.name;
                    // Damage lost on a dying model or an emptied unit must not count, so ten
                    // models of 2 wounds allow at most 20. The small slack is for rounding in the
                    // sums.
                    ASSERT_LE(b.damage, target.number * target.wounds + 1e-9) << p.name;
                    ASSERT_LE(b.modelsKilled, target.number + 1e-9) << p.name;
                    // Both vectors grow together, so index i means the same weapon in each when
                    // they go to the single-use step below.
                    breakdowns.push_back(b);
                    used.push_back(p);
                }
                for (const auto& b : engine.applySingleUseHeuristic(breakdowns, used, target.keywords, target.wounds,
                                                                    target.damageModifier, target.feelNoPain))
                    ASSERT_TRUE(std::isfinite(b.damage) && std::isfinite(b.modelsKilled)) << b.name;
            }
        }
    }
    // Shows that the data held rolled Sustained Hits values at all, so the pass above really
    // covered them.
    for (const auto& p : profiles)
        for (const auto& c : p.characteristics)
            if (c.name == "Keywords" && c.value.find("Sustained Hits D") != std::string::npos) ++sustainedDice;
    EXPECT_GT(sustainedDice, 0u);
}

TEST(DiceRealData, SimulationRunsOneProfilePerKeywordSet) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    // Messages that reach this sink are dropped, which keeps hundreds of simulated profiles from
    // filling the test output.
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    std::map<std::string, Profile> byKeywords;
    // emplace keeps the first profile for a keyword text. The prefix keeps melee and ranged
    // weapons with the same text apart, and the sorted map gives each entry the same seed on every
    // run over the same data.
    for (const auto& p : weaponProfiles(dir))
        for (const auto& c : p.characteristics)
            if (c.name == "Keywords") byKeywords.emplace(std::string(isMelee(p) ? "melee:" : "ranged:") + c.value, p);
    ASSERT_GT(byKeywords.size(), 100u);
    std::uint64_t seed = 1;
    for (const auto& [keywords, p] : byKeywords) {
        SimulationInput input;
        input.weaponProfiles = {p};
        input.profileCounts[profileKey(p)] = 2;
        input.target = test::builtInTarget("Elite Infantry");
        input.modifiers = {{"isRanged", !isMelee(p)}, {"withinRange", 6}, {"singleRerollStage", 4}};
        const MonteCarloRunTable runs = MonteCarloSimulationService::runBatch(
            [&] {
                // This step works on the input in place, so it has to come before the copy that
                // the lambda returns to runBatch.
                MonteCarloSimulationService::prepareSingleUseDice(input);
                return input;
            }(),
            200, seed++);
        ASSERT_EQ(runs.runCount(), 200u) << keywords;
        for (const auto& t : runs.totals) {
            // These limits hold for each single run and not for a mean, so one run that overkills
            // the unit is enough to fail.
            ASSERT_LE(t.damage, 20) << keywords;
            ASSERT_LE(t.modelsKilled, 10) << keywords;
            ASSERT_GE(t.attacks, 0) << keywords;
        }
    }
}

TEST(DiceRealData, AnalyticAndSimulatedMeansAgreeOnSpaceMarineWeapons) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    const auto profiles = weaponProfiles(dir, "Imperium - Space Marines.cat");
    // The names must equal the catalogue's exactly, leading arrow included, because the lookup
    // compares whole strings.
    struct {
        const char* weapon;
        int count;
        const char* target;
        int withinRange;
    } cases[] = {
        {"Bolt Rifle", 10, "Light Infantry", 0},
        {"Bolt Rifle", 10, "Elite Infantry", 0},
        {"➤ Plasma gun - supercharge", 1, "Elite Infantry", 0},
        {"Meltagun", 1, "Light Vehicle", 6},
        {"Lascannon", 2, "Heavy Infantry", 0},
        {"Lascannon", 4, "Heavy Vehicle", 0},
        {"Storm bolter", 5, "Heavy Infantry", 12},
    };
    std::uint64_t seed = 100;
    for (const auto& c : cases) {
        const Profile& p = named(profiles, c.weapon);
        MathhammerConfig config;
        config.withinRange = c.withinRange;
        const nlohmann::json target = test::builtInTarget(c.target);
        const WeaponBreakdown b = MathhammerEngine(config).calculateWeaponBreakdown(p, TargetValues::fromJson(target), c.count);
        SimulationInput input;
        input.weaponProfiles = {p};
        input.profileCounts[profileKey(p)] = c.count;
        input.target = target;
        // Derives the simulation's settings from the same configuration the analytic engine used,
        // so both play by the same rules.
        input.modifiers = simulationModifiers(config, 0);
        SimulationOptions options;
        // Cases get separate seed blocks: the first uses 10000 to 10009, the next 10100 to 10109.
        for (int i = 0; i < 10; ++i) options.seeds.push_back(seed * 100 + i);
        ++seed;
        const MonteCarloResults r = MonteCarloSimulationService::runSimulation(input, options).get();
        const std::string label = std::string(c.weapon) + " into " + c.target;
        diceRealDataExpectWithinSampling(r, "attacks", b.attacks, label);
        diceRealDataExpectWithinSampling(r, "hits", b.hits, label);
        diceRealDataExpectWithinSampling(r, "wounds", b.wounds, label);
        // The simulated step includes devastating wounds, so it is compared with the combined
        // figure and not with failedSaves alone.
        diceRealDataExpectWithinSampling(r, "failedSaves", b.totalWoundsToDamage(), label);
        diceRealDataExpectWithinSampling(r, "damage", b.damage, label);
        diceRealDataExpectWithinSampling(r, "modelsKilled", b.modelsKilled, label);
    }
}

}  // namespace
}  // namespace tallyhorn
