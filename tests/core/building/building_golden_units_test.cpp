// Golden units: real units built with their default loadouts, checked by hand against the data
// files (the entry, its groups' minimums and defaultSelectionEntryId, the models' "parent"
// minimums and the points on the root link).
//
// 10th edition, Imperium - Space Marines.cat:
// - Captain (character): the "Wargear" group ccdb-b984-df14-9b54 has min 1 / max 1 and
//   defaultSelectionEntryId c6aa-b3a5-4ff3-e0d3 "Bolt Pistol, Master-crafted Bolter, Melee
//   Weapon", whose own children are the bolt pistol, the master-crafted bolter and (its group's
//   default) the master-crafted power weapon; 80 points.
// - Intercessor Squad (size 5 or 10): the "Intercessors" group e371-90b3-5640-949 holds the
//   Sergeant (min 1, max 1 per parent) and Intercessor (min 4, max 9); each model takes its
//   bolt rifle, bolt pistol and close combat weapon; 80 points for 5 models.
// - Predator Destructor (vehicle with weapon options): predator autocannon and armoured tracks
//   are taken; the free options of its wargear group (2 heavy bolters, storm bolter,
//   hunter-killer missile) are taken as free optional wargear up to the group's maximum; 140.
// 11th edition, Necrons.json:
// - Necron Warriors: 10 Warriors w/ gauss reaper (the model group's minimum; the entry itself has only
//   a "max" of 20 per parent), each with its gauss
//   reaper and close combat weapon; 80 points.
// - Doomsday Ark: doomsday cannon, 2 gauss flayer arrays (a "min" 2 per parent), armoured bulk; 200.
// - Overlord (character with a default wargear group): staff of light (from the nested weapon
//   group's default) and resurrection orb; 90 points.

#include <gtest/gtest.h>

#include "building_world.h"
#include "core/building/update_passes.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/util/log.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

// "Name xN (child, child)" of the tree below the unit, children in roster order.
std::string loadout(const Selection& s) {
    std::string out = s.name + (s.number != 1 ? " x" + std::to_string(s.number) : "");
    if (!s.children().empty()) {
        out += " (";
        bool first = true;
        for (const auto& c : s.children()) {
            out += (first ? "" : ", ") + loadout(*c);
            first = false;
        }
        out += ")";
    }
    return out;
}

struct GoldenUnit {
    const char* repository;
    const char* file;
    const char* unit;
    std::int64_t points;
    const char* loadout;
};

class RosterBuildingGoldenUnits : public ::testing::TestWithParam<GoldenUnit> {};

TEST_P(RosterBuildingGoldenUnits, DefaultLoadoutAndPoints) {
    const GoldenUnit& g = GetParam();
    TALLYHORN_REQUIRE_GAME_DATA(dir, g.repository);
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    BuildingWorld world(data, data.byFileName(g.file));
    const SelectionEntry* entry = world.rootEntry(g.unit);
    ASSERT_NE(entry, nullptr) << g.unit;
    auto [list, force] = world.freshList();
    Selection& unit = addSelectionFromEntry(world.state, *force, *entry);
    EXPECT_EQ(unit.entryId, entry->entryLinkid + "::" + entry->id);
    EXPECT_EQ(loadout(unit), g.loadout);
    runUpdatePasses(world.state.rules(), *list);
    EXPECT_EQ(CostService::calculateSelectionPoints(unit, CostNames::of(world.state.gameSystem())), g.points);
}

INSTANTIATE_TEST_SUITE_P(
    RosterBuilding, RosterBuildingGoldenUnits,
    ::testing::Values(
        GoldenUnit{"wh40k-10e", "Imperium - Space Marines.cat", "Captain", 80,
                   "Captain (Bolt Pistol, Master-crafted Bolter, Melee Weapon (Master-crafted power weapon, Bolt "
                   "pistol, Master-crafted bolter))"},
        GoldenUnit{"wh40k-10e", "Imperium - Space Marines.cat", "Intercessor Squad", 80,
                   "Intercessor Squad (Intercessor Sergeant (Bolt Rifle, Close combat weapon, Bolt pistol), "
                   "Intercessor x4 (Close combat weapon x4, Bolt pistol x4, Bolt Rifle x4))"},
        GoldenUnit{"wh40k-10e", "Imperium - Space Marines.cat", "Predator Destructor", 140,
                   "Predator Destructor (Predator Autocannon, Armoured Tracks, 2 Heavy Bolters (Heavy Bolter x2), "
                   "Storm bolter, Hunter-killer missile)"},
        GoldenUnit{"wh40k-11e", "Necrons.json", "Necron Warriors", 80,
                   "Necron Warriors (Warrior w/ gauss reaper x10 (Gauss reaper x10, Close combat weapon x10))"},
        GoldenUnit{"wh40k-11e", "Necrons.json", "Doomsday Ark", 200,
                   "Doomsday Ark (Doomsday cannon, Gauss flayer array x2, Armoured bulk)"},
        GoldenUnit{"wh40k-11e", "Necrons.json", "Overlord", 90, "Overlord (Staff of light, Resurrection orb)"}),
    [](const auto& info) {
        std::string n = info.param.unit;
        std::string out;
        for (char ch : n)
            if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
        return out + "_" + (std::string(info.param.repository) == "wh40k-10e" ? "10e" : "11e");
    });

}  // namespace
}  // namespace tallyhorn::test
