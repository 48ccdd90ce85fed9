// A unit's default build mended once the whole unit stands, on small hand-made data: a model
// type taken more often than the unit has room for its wargear, and an optional choice that
// closes others. Each build is then checked by the list's own validation.

#include "core/building/update_passes.h"
#include <gtest/gtest.h>

#include "../rules/rules_fixture.h"
#include "core/building/unit_builder.h"
#include "core/rules/constraints_service.h"

namespace tallyhorn::test {
namespace {

Constraint settlingLimit(std::string type, std::int64_t value, std::string id, std::string scope = "parent") {
    return Constraint(std::move(type), value, "selections", std::move(scope), false, std::move(id));
}

std::vector<std::string> settlingNames(const Selection& s) {
    std::vector<std::string> out;
    for (const auto& c : s.children()) {
        std::string line = c->name + " x" + std::to_string(c->number);
        for (const auto& g : c->children()) line += " [" + g->name + " x" + std::to_string(g->number) + "]";
        out.push_back(line);
    }
    return out;
}

struct SettlingWorld : RulesWorld {
    Force* force = nullptr;
    SettlingWorld() {
        gameSystem->name = "Warhammer 40,000 10th Edition";
        force = &addForce();
    }
    std::vector<std::string> violations() {
        std::vector<std::string> out;
        for (const auto& v : ConstraintsService(state).validateArmyList(*list))
            if (v.message.find("Warlord") == std::string::npos) out.push_back(v.message);
        return out;
    }
};

// Ten gaunts, of which up to two may be gunners, each carrying a web gun; the unit has room for
// one web gun per ten models. The gunners are chosen while the unit holds seven gaunts, when
// there is room for none, so two gunners came without a gun. Settled, one gunner keeps his gun
// and the other copy joins the default gaunts.
TEST(RosterBuildingSettling, AModelTypeKeepsOnlyTheCopiesItsWargearHasRoomFor) {
    SettlingWorld w;
    SelectionEntry webGun = entry("WG", "Web gun");
    webGun.constraints = SharedList<Constraint>({settlingLimit("min", 1, "wgmin"), settlingLimit("max", 1, "wgmax"),
                                                 settlingLimit("max", 0, "wgunit", "unit")});
    Modifier perTen = modifier("increment", "wgunit", "1");
    Repeat everyTen;
    everyTen.value = 10;
    everyTen.field = "selections";
    everyTen.scope = "U";
    everyTen.childId = "model";
    perTen.repeats = SharedList<Repeat>({everyTen});
    webGun.modifiers = SharedList<Modifier>({perTen});
    SelectionEntry gunner = entry("GU", "Gunner", "model");
    gunner.constraints = SharedList<Constraint>({settlingLimit("max", 2, "gumax")});
    gunner.selectionEntries = SharedList<SelectionEntry>({webGun});
    SelectionEntry claws = entry("CL", "Claws");
    claws.constraints = SharedList<Constraint>({settlingLimit("min", 1, "clmin"), settlingLimit("max", 1, "clmax")});
    SelectionEntry gaunt = entry("GA", "Gaunt", "model");
    gaunt.constraints = SharedList<Constraint>({settlingLimit("min", 7, "gamin"), settlingLimit("max", 10, "gamax")});
    gaunt.selectionEntries = SharedList<SelectionEntry>({claws});
    SelectionEntryGroup brood = group("B", "10 Gaunts");
    brood.constraints = SharedList<Constraint>({settlingLimit("min", 10, "bmin"), settlingLimit("max", 10, "bmax")});
    brood.selectionEntries = SharedList<SelectionEntry>({gaunt, gunner});
    brood.defaultSelectionEntryId = "GA";
    SelectionEntry unit = entry("U", "Gaunts", "unit");
    unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({brood});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({unit});
    w.load();

    Selection& built = addSelectionFromEntry(w.state, *w.force, unit);
    runUpdatePasses(w.engine(), *w.list);
    EXPECT_EQ(settlingNames(built), (std::vector<std::string>{"Gaunt x9 [Claws x9]", "Gunner x1 [Web gun x1]"}));
    EXPECT_EQ(w.violations(), std::vector<std::string>{});
}

// A walker's wargear: its cannon (the default of a group that allows none once the axe and
// shield are taken) and a free axe and shield. Both were taken; settled, the optional axe and
// shield goes and the cannon stays.
TEST(RosterBuildingSettling, AnOptionalChoiceThatClosesOthersIsTakenBackOut) {
    SettlingWorld w;
    SelectionEntry axe = entry("AX", "Axe and shield");
    axe.constraints = SharedList<Constraint>({settlingLimit("max", 1, "axmax")});
    SelectionEntry cannon = entry("CA", "Cannon");
    SelectionEntryGroup replace = group("R", "Replace cannon");
    replace.constraints = SharedList<Constraint>({settlingLimit("max", 1, "rmax")});
    replace.modifiers =
        SharedList<Modifier>({modifier("set", "rmax", "0", {condition("selections", "W", "AX", "atLeast", 1, true)})});
    replace.selectionEntries = SharedList<SelectionEntry>({cannon});
    replace.defaultSelectionEntryId = "CA";
    SelectionEntryGroup wargear = group("G", "Wargear");
    wargear.selectionEntries = SharedList<SelectionEntry>({axe});
    wargear.selectionEntryGroups = SharedList<SelectionEntryGroup>({replace});
    SelectionEntry walker = entry("W", "Walker", "model");
    walker.selectionEntryGroups = SharedList<SelectionEntryGroup>({wargear});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({walker});
    w.load();

    Selection& built = addSelectionFromEntry(w.state, *w.force, walker);
    runUpdatePasses(w.engine(), *w.list);
    EXPECT_EQ(settlingNames(built), (std::vector<std::string>{"Cannon x1"}));
    EXPECT_EQ(w.violations(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tallyhorn::test
