// Default builds on real data: a unit built with its defaults holds every option its data
// requires, within the option's limits. A required option left out shows as "requires min of"
// on the fresh unit, one taken too often as "limited to max of".

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <iterator>
#include <set>

#include "building_world.h"
#include "core/building/update_passes.h"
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
    runUpdatePasses(engine, list);
    for (const auto& m : countViolations(engine, list)) {
        auto it = std::find(out.begin(), out.end(), m);
        if (it != out.end()) out.erase(it);
    }
    force.selections.push_back(std::move(taken));
    runUpdatePasses(engine, list);
    // The Warlord is the list's to choose (the mandatory Warlord picks one), never a default. A
    // unit's own limit across the list (Company Heroes only beside a Captain or a Lieutenant) and
    // the limits of its categories (daemons allied to Chaos Space Marines only beside a matching
    // mark) are the list's rules, not option limits.
    std::set<std::string> listLimits;
    for (const auto& c : unit.constraints)
        if (c.scope == "roster") listLimits.insert(unit.name + ": requires " + c.type + " of ");
    std::set<std::string> categoryNames;
    std::function<void(const Selection&)> collect = [&](const Selection& s) {
        for (const auto& c : s.categories.value_or(std::vector<Category>{})) categoryNames.insert(c.name);
        for (const auto& child : s.children()) collect(*child);
    };
    collect(unit);
    auto limitedName = [](const std::string& m) {
        const auto end = m.find(": requires ");
        const auto start = m.rfind(" > ", end);
        return start == std::string::npos || end == std::string::npos ? std::string() : m.substr(start + 3, end - start - 3);
    };
    std::erase_if(out, [&](const std::string& m) {
        return m.starts_with(unit.name + " (in force):") || m.find("> Warlord:") != std::string::npos ||
               std::any_of(listLimits.begin(), listLimits.end(), [&](const std::string& p) { return m.starts_with(p); }) ||
               categoryNames.count(limitedName(m));
    });
    return out;
}

// The broken limits found are exactly the known ones: a new one fails, and so does a mended one
// still on the list.
void expectOnlyKnownBreaks(const std::set<std::string>& found, const std::set<std::string>& known) {
    std::vector<std::string> fresh, mended;
    std::set_difference(found.begin(), found.end(), known.begin(), known.end(), std::back_inserter(fresh));
    std::set_difference(known.begin(), known.end(), found.begin(), found.end(), std::back_inserter(mended));
    for (const auto& f : fresh) std::cout << "  new: " << f << "\n";
    for (const auto& f : mended) std::cout << "  no longer broken: " << f << "\n";
    EXPECT_TRUE(fresh.empty()) << fresh.size() << " new; first: " << fresh.front();
    EXPECT_TRUE(mended.empty()) << "mended, take it off the known list: " << mended.front();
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
    runUpdatePasses(world.state.rules(), *list);
    const auto names = childNames(unit);
    for (const char* weapon : {"Fireblade pulse rifle x1", "Close combat weapon x1"})
        EXPECT_NE(std::find(names.begin(), names.end(), weapon), names.end()) << weapon;
    EXPECT_EQ(unitViolations(world, *list, *force, unit), std::vector<std::string>{});
}

// Every unit of six large catalogues, built with its defaults. Units whose data hides them
// are passed over, as a list never offers them.
TEST(RosterBuildingDefaults, DefaultBuildsOfLargeCataloguesKeepTheirOptionLimits) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    // Default builds that still break a limit of their options, each judged the data's own
    // (none at present). Listed so that a new one fails and a mended one is noticed.
    const std::set<std::string> known = {};
    int units = 0;
    std::set<std::string> found;
    for (const char* file : {"T'au Empire.cat", "Imperium - Space Marines.cat", "Imperium - Astra Militarum.cat",
                             "Imperium - Adepta Sororitas.cat", "Chaos - Chaos Space Marines.cat", "Aeldari - Craftworlds.cat"}) {
        auto catalogue = data.byFileName(file);
        ASSERT_TRUE(catalogue) << file;
        BuildingWorld world(data, catalogue);
        forEachFreshUnit(world, [&](const SelectionEntry& root, ArmyList& list, Force& force, Selection& unit) {
            ++units;
            for (const auto& m : unitViolations(world, list, force, unit))
                found.insert(std::string(file) + " / " + root.name + ": " + m);
        });
    }
    std::cout << "units built " << units << ", option limits broken " << found.size() << " (known " << known.size()
              << ")\n";
    EXPECT_GT(units, 550);
    expectOnlyKnownBreaks(found, known);
}

// Every unit of every faction catalogue of both editions, built with its defaults: none starts
// with an option limit broken inside it, which its own defaults would have met. The default
// builds that still do are listed, so that a new one fails and a mended one is noticed: most are
// limits that follow the unit's size (one special weapon per ten models) or models whose number
// is raised after their wargear was chosen.
const std::set<std::string> kKnownBrokenDefaults = {
    "Aeldari - Drukhari.cat / Wracks: Wracks > Wrack with Ossefactor > Ossefactor: requires min of 2, but has 1",
    "Aeldari - Drukhari.cat / Wracks: Wracks > Wrack with Stinger Pistol > Stinger pistol: requires min of 2, but has 0",
    "Genestealer Cults.cat / Acolyte Hybrids with Hand Flamers: Acolyte Hybrids with Hand Flamers > Acolyte Hybrid w/ Demolition Charge, and Cult Claws and Knife > Demolition charge: requires min of 3, but has 0",
    "Imperium - Blood Angels.cat / Death Company Marines with Bolt Rifles: Death Company Marines with Bolt Rifles > Death Company Marine w/ alternate weapons > Replace Close Combat Weapon: requires max of 1, but has 2",
    "Imperium - Blood Angels.cat / Death Company Marines with Bolt Rifles: Death Company Marines with Bolt Rifles > Death Company Marine w/ alternate weapons > Replace Bolt Rifle: requires max of 1, but has 2",
    "Imperium - Space Wolves.cat / Venerable Dreadnought: Venerable Dreadnought > Replace assault cannon: requires max of 0, but has 1",
    "Imperium - Space Wolves.cat / Venerable Dreadnought: Venerable Dreadnought > Dreadnought Combat Weapon: requires max of 0, but has 1",
    "Tyranids.cat / Termagants: Termagants > Termagant w/ Strangleweb > Strangleweb: requires min of 2, but has 0",
    "Imperium - Black Templars.json / Sword Brethren Squad: Sword Brethren Squad > Sword Brother > Pistol Option: requires min of 4, but has 0",
    "Imperium - Black Templars.json / Repulsor: Repulsor > Hull Weapon: requires min of 1, but has 0",
    "Imperium - Black Templars.json / Terminator Squad: Terminator Squad > Terminator Sergeant > Weapon Option: requires min of 1, but has 0",
    "Imperium - Black Templars.json / Sternguard Veteran Squad: Sternguard Veteran Squad > Sternguard Veteran Sergeant > Weapon Option: requires min of 1, but has 0",
    "Imperium - Black Templars.json / Sternguard Veteran Squad: Sternguard Veteran Squad > Sternguard Veteran w/ Special Weapon > Weapon Option: requires min of 1, but has 0",
    "Genestealer Cults.json / Acolyte Hybrids with Hand Flamers: Acolyte Hybrids with Hand Flamers > Acolyte Hybrid w/ Demolition Charge, and Cult Claws and Knife > Demolition charge: requires min of 3, but has 0",
    "Imperium - Blood Angels.json / Death Company Marines with Jump Packs: Death Company Marines with Jump Packs > Death Company Marine w/ alternate weapons > Pistol Weapon: requires min of 5, but has 0",
    "Imperium - Blood Angels.json / Death Company Marines with Jump Packs: Death Company Marines with Jump Packs > Death Company Marine w/ alternate weapons > Melee Weapon: requires min of 5, but has 0",
    "Imperium - Blood Angels.json / Death Company Captain with Jump Pack: Death Company Captain with Jump Pack > Melee: requires min of 1, but has 0",
    "Imperium - Blood Angels.json / Death Company Marines with Bolt Rifles: Death Company Marines with Bolt Rifles > Death Company Marine w/ alternate weapons > Replace Close Combat Weapon: requires max of 1, but has 2",
    "Imperium - Blood Angels.json / Death Company Marines with Bolt Rifles: Death Company Marines with Bolt Rifles > Death Company Marine w/ alternate weapons > Replace Bolt Rifle: requires max of 1, but has 2",
    "Imperium - Blood Angels.json / Death Company Marines: Death Company Marines > Death Company Marine w/ alternate weapons > Replace Chainsword: requires min of 1, but has 0",
    "Imperium - Blood Angels.json / Death Company Dreadnought: Death Company Dreadnought > Ranged Weapon Option: requires min of 1, but has 0",
    "Imperium - Space Wolves.json / Blood Claws: Blood Claws > Blood Claw Pack Leader > Replace bolt pistol: requires min of 1, but has 0",
    "Imperium - Space Wolves.json / Blood Claws: Blood Claws > Blood Claw Pack Leader > Replace Astartes chainsword: requires min of 1, but has 0",
    "Imperium - Space Wolves.json / Venerable Dreadnought: Venerable Dreadnought > Replace assault cannon: requires max of 0, but has 1",
    "Tyranids.json / Termagants: Termagants > Termagant w/ Strangleweb > Strangleweb: requires min of 2, but has 0",
    "Imperium - Deathwatch.json / Fortis Kill Team: Fortis Kill Team > Kill Team Sergeant > Replace CCW: requires min of 1, but has 0",
};

class RosterBuildingEveryDefault : public ::testing::TestWithParam<std::string> {};

TEST_P(RosterBuildingEveryDefault, FreshUnitsStartWithinTheirOptionLimits) {
    auto dir = gameDataDir(GetParam());
    if (!dir) TALLYHORN_SKIP_WITHOUT_DATA() << "game data '" << GetParam() << "' not found";
    const RealGameData& data = realGameData(*dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    int units = 0;
    std::set<std::string> found;
    for (const auto& [id, catalogue] : data.byId) {
        if (catalogue->library) continue;
        BuildingWorld world(data, catalogue);
        forEachFreshUnit(world, [&](const SelectionEntry& root, ArmyList& list, Force& force, Selection& unit) {
            ++units;
            for (const auto& m : unitViolations(world, list, force, unit))
                found.insert(data.fileOfId.at(id) + " / " + root.name + ": " + m);
        });
    }
    const std::string ending = GetParam() == "wh40k-10e" ? ".cat / " : ".json / ";
    std::set<std::string> known;
    for (const auto& k : kKnownBrokenDefaults)
        if (k.find(ending) != std::string::npos) known.insert(k);
    std::cout << "[" << GetParam() << "] units built " << units << ", starting with a broken option limit "
              << found.size() << " (known " << known.size() << ")\n";
    EXPECT_GT(units, 500);
    expectOnlyKnownBreaks(found, known);
}

INSTANTIATE_TEST_SUITE_P(RosterBuildingRealData, RosterBuildingEveryDefault, ::testing::Values("wh40k-10e", "wh40k-11e"),
                         [](const auto& info) { return info.param == "wh40k-10e" ? std::string("Tenth") : std::string("Eleventh"); });

}  // namespace
}  // namespace tallyhorn::test
