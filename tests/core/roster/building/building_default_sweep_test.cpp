// Default builds on real data: a unit built with its defaults holds every option its data
// requires, within the option's limits. A required option left out shows as "requires min of"
// on the fresh unit, one taken too often as "limited to max of".

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <set>

#include "building_world.h"
#include "core/rules/constraints_service.h"
#include "core/util/log.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

std::vector<std::string> childNames(const Selection& s) {
    std::vector<std::string> out;
    for (const auto& c : s.children()) out.push_back(c->name + " x" + std::to_string(c->number));
    return out;
}

std::vector<std::string> countViolations(RulesEngine& engine, ArmyList& list) {
    std::vector<std::string> out;
    for (const auto& v : engine.forceCountMemo.run([&] { return ConstraintsService().validateArmyList(list); }))
        if (v.message.find(": requires min of") != std::string::npos ||
            v.message.find(": requires max of") != std::string::npos)
            out.push_back(v.message);
    return out;
}

// The count violations inside a fresh list's one unit: those of the list without the unit (the
// force's own rules) and those of the unit's own limits in its force are other matters.
std::vector<std::string> unitViolations(BuildingWorld& world, ArmyList& list, Force& force, const Selection& unit) {
    RulesEngine& engine = world.state.rules();
    std::vector<std::string> out = countViolations(engine, list);
    auto taken = std::move(force.selections.back());
    force.selections.pop_back();
    engine.runUpdatePasses(list);
    for (const auto& m : countViolations(engine, list)) {
        auto it = std::find(out.begin(), out.end(), m);
        if (it != out.end()) out.erase(it);
    }
    force.selections.push_back(std::move(taken));
    engine.runUpdatePasses(list);
    // The Warlord is the list's to choose (the mandatory Warlord picks one), never a default.
    std::erase_if(out, [&](const std::string& m) {
        return m.starts_with(unit.name + " (in force):") || m.find("> Warlord:") != std::string::npos;
    });
    return out;
}

TEST(RosterBuildingDefaults, CadreFirebladeTakesBothOfItsRequiredWeapons) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    const RealGameData& data = realGameData(dir);
    auto tau = data.byFileName("T'au Empire.cat");
    ASSERT_TRUE(tau);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    BuildingWorld world(data, tau);
    const SelectionEntry* root = world.rootEntry("Cadre Fireblade");
    ASSERT_TRUE(root);
    auto [list, force] = world.freshList();
    Selection& unit = addSelectionFromEntry(*force, *root);
    world.state.rules().runUpdatePasses(*list);
    const auto names = childNames(unit);
    for (const char* weapon : {"Fireblade pulse rifle x1", "Close combat weapon x1"})
        EXPECT_NE(std::find(names.begin(), names.end(), weapon), names.end()) << weapon;
    EXPECT_EQ(unitViolations(world, *list, *force, unit), std::vector<std::string>{});
}

// Every unit of a few large catalogues, built with its defaults. Units whose data hides them
// are passed over, as a list never offers them.
TEST(RosterBuildingDefaults, DefaultBuildsOfLargeCataloguesKeepTheirOptionLimits) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    // Open faults of the default builder, found by this sweep and not mended yet: an option
    // taken though a modifier of the data lowers its maximum to 0, and a squad filled one model
    // past its group's maximum. Listed so that a new one fails and a mended one is noticed.
    const std::set<std::string> known = {
        "Imperium - Space Marines.cat / Tactical Squad: Tactical Squad > Tactical Marine Sergeant > Weapon 1: requires max of 0, but has 1",
        "Imperium - Space Marines.cat / Tactical Squad: Tactical Squad > Tactical Marine Sergeant > Weapon 2: requires max of 0, but has 1",
        "Imperium - Space Marines.cat / Company Heroes: Company Heroes: requires max of 0, but has 1",
        "Imperium - Space Marines.cat / Sanctifiers: Sanctifiers > Missionary w/ plasma gun > Holy fire: requires max of 0, but has 1",
        "Imperium - Astra Militarum.cat / Cadian Recon Squad: Cadian Recon Squad > 9 Recon Troopers: requires max of 8, but has 9",
        "Imperium - Astra Militarum.cat / Sanctifiers: Sanctifiers > Missionary w/ plasma gun > Holy fire: requires max of 0, but has 1",
    };
    int units = 0;
    std::set<std::string> found;
    for (const char* file : {"T'au Empire.cat", "Imperium - Space Marines.cat", "Imperium - Astra Militarum.cat"}) {
        auto catalogue = data.byFileName(file);
        ASSERT_TRUE(catalogue) << file;
        BuildingWorld world(data, catalogue);
        RulesEngine& engine = world.state.rules();
        for (const auto& root : world.state.sharedData().selectionEntriesFromLinks.toVector()) {
            if (root.type != "unit" && root.type != "model") continue;
            auto [list, force] = world.freshList();
            Selection& unit = addSelectionFromEntry(*force, root);
            engine.runUpdatePasses(*list);
            if (unit.hidden || engine.isEntryHidden(root, &unit)) continue;
            ++units;
            for (const auto& m : unitViolations(world, *list, *force, unit))
                found.insert(std::string(file) + " / " + root.name + ": " + m);
        }
    }
    std::vector<std::string> fresh, mended;
    std::set_difference(found.begin(), found.end(), known.begin(), known.end(), std::back_inserter(fresh));
    std::set_difference(known.begin(), known.end(), found.begin(), found.end(), std::back_inserter(mended));
    std::cout << "units built " << units << ", option limits broken " << found.size() << " (known " << known.size()
              << ")\n";
    for (const auto& f : fresh) std::cout << "  new: " << f << "\n";
    for (const auto& f : mended) std::cout << "  no longer broken: " << f << "\n";
    EXPECT_GT(units, 300);
    EXPECT_TRUE(fresh.empty()) << fresh.size() << " new; first: " << fresh.front();
    EXPECT_TRUE(mended.empty()) << "mended, take it off the known list: " << mended.front();
}

}  // namespace
}  // namespace tallyhorn::test
