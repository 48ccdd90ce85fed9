// Defaults are never taken from what a link hides: a weapon list the data links hidden (and shows
// only for one kind of force, through the link's own modifiers) gives a new unit nothing, whether
// it is linked into an option group or linked below one of the group's weapons. Horus Heresy's
// "Weapons of Desperation" (default "Reclaimed autogun") is such a list.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../rules/rules_fixture.h"
#include "building_world.h"
#include "core/building/unit_builder.h"
#include "core/building/update_passes.h"
#include "core/util/log.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

bool treeHolds(const Selection& s, const std::string& name) {
    if (s.name == name) return true;
    for (const auto& c : s.children())
        if (treeHolds(*c, name)) return true;
    return false;
}

// A squad whose pistol group takes its bolt pistol by default and links the desperate weapons
// hidden, shown only while the roster holds the "Scavengers" selection ("T").
TEST(DefaultSelectionsHiddenLinks, NoDefaultComesFromAHiddenLink) {
    for (const bool belowTheWeapon : {false, true}) {
        for (const bool shown : {false, true}) {
            RulesWorld w;
            w.gameSystem->name = "Other Game";
            SelectionEntryGroup desperate = group("WD", "Weapons of Desperation");
            desperate.selectionEntries = SharedList<SelectionEntry>({entry("AG", "Autogun")});
            desperate.defaultSelectionEntryId = "AG";
            w.catalogue->sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>({desperate});
            w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({entry("BP", "Bolt pistol")});

            EntryLink hiddenList = link("lWD", "WD", "selectionEntryGroup");
            hiddenList.hidden = true;
            hiddenList.modifiers = SharedList<Modifier>(
                {modifier("set", "hidden", "false", {condition("selections", "roster", "T", "atLeast", 1, true)})});
            EntryLink pistol = link("lBP", "BP");
            SelectionEntryGroup pistols = group("P", "Pistol");
            pistols.defaultSelectionEntryId = "lBP";
            if (belowTheWeapon) {
                pistol.entryLinks = SharedList<EntryLink>({hiddenList});
                pistols.entryLinks = SharedList<EntryLink>({pistol});
            } else {
                pistols.entryLinks = SharedList<EntryLink>({pistol, hiddenList});
            }
            SelectionEntry squad = entry("U", "Squad", "unit");
            squad.selectionEntryGroups = SharedList<SelectionEntryGroup>({pistols});
            w.load();
            Force& force = w.addForce();
            if (shown) force.addSelection(sel("t", "::T")).name = "Scavengers";
            Selection& unit = addSelectionFromEntry(w.state, force, squad);
            const std::string where = std::string(belowTheWeapon ? "below the weapon" : "in the group") +
                                      (shown ? ", shown" : ", hidden");
            EXPECT_TRUE(treeHolds(unit, "Bolt pistol")) << where;
            EXPECT_EQ(treeHolds(unit, "Autogun"), shown) << where;
        }
    }
}

// No unit of a Legion's new list carries a Reclaimed autogun (every Centurion, Librarian, Assault
// Squad and Rhino did), while the weapons the data does give by default are still taken.
TEST(DefaultSelectionsRealData, NoLegionUnitOfANewListCarriesAReclaimedAutogun) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "horus-heresy-3rd-edition");
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    int units = 0, armed = 0;
    std::vector<std::string> carrying;
    for (const char* file : {"Blood Angels.cat", "Iron Warriors.cat"}) {
        auto catalogue = data.byFileName(file);
        ASSERT_TRUE(catalogue) << file;
        BuildingWorld world(data, catalogue);
        forEachFreshUnit(world, [&](const SelectionEntry& root, ArmyList&, Force&, Selection& unit) {
            ++units;
            if (treeHolds(unit, "Bolt pistol") || treeHolds(unit, "Bolter")) ++armed;
            std::function<void(const Selection&)> visit = [&](const Selection& s) {
                if (s.name.find("Reclaimed autogun") != std::string::npos) carrying.push_back(std::string(file) + " / " + root.name);
                for (const auto& c : s.children()) visit(*c);
            };
            visit(unit);
        });
    }
    EXPECT_GT(units, 300);
    EXPECT_GT(armed, 80);
    EXPECT_TRUE(carrying.empty()) << carrying.size() << " units; first: " << carrying.front();
}

}  // namespace
}  // namespace tallyhorn::test
