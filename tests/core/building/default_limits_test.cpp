// A new unit starts within the limits its own choices set, on the Warhammer 40,000 path of the
// default filling (Kill Team's data takes it too): groups nested in a group take no more free
// wargear than the group around them allows (a Librarian's psychic powers: three of ten, not all),
// an option the data requires is taken even when it has a price (an Eliminator's camo cloak), and
// a choice that makes an option of another group required gets it (a galvanic rifle its gun butt,
// a storm bolter the melee weapon beside it), though that group was filled before the choice.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "../rules/rules_fixture.h"
#include "default_checks.h"
#include "core/building/unit_builder.h"
#include "core/building/update_passes.h"
#include "core/rules/constraints_service.h"

namespace tallyhorn::test::default_limits {
namespace {

std::int64_t childrenOf(const Selection& s) {
    std::int64_t n = 0;
    for (const auto& c : s.children()) n += c->number + childrenOf(*c);
    return n;
}

// A shared weapon entry at a price in points.
SelectionEntry weapon(const char* points, std::string id, std::string name) {
    SelectionEntry e = entry(std::move(id), std::move(name));
    e.costs = SharedList<Cost>({pts(points)});
    return e;
}

// The unit as the Add-units list offers it: a root link of the catalogue to the shared entry.
const SelectionEntry& offered(RulesWorld& w, SelectionEntry unit) {
    SharedList<SelectionEntry> shared = w.catalogue->sharedSelectionEntries;
    std::vector<SelectionEntry> all(shared.begin(), shared.end());
    all.push_back(unit);
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>(all);
    w.catalogue->entryLinks = SharedList<EntryLink>({link("root", unit.id)});
    w.load();
    for (const auto& e : w.state.sharedData().selectionEntriesFromLinks)
        if (e.id == unit.id) return e;
    throw std::runtime_error("not offered: " + unit.name);
}

// A world whose game system takes the Warhammer 40,000 default heuristics.
void useHeuristics(RulesWorld& w) {
    w.gameSystem->name = "Warhammer 40,000: Kill Team";
    w.list->gameSystemId = "gs";
}

// A psyker links its shared list of powers with at most `allowed` of them; the list holds two
// disciplines of free powers, four and three, each power at most one.
TEST(DefaultLimits, NestedGroupsTakeNoMoreThanTheGroupAroundThemAllows) {
    for (const std::int64_t allowed : {1, 3}) {
        SCOPED_TRACE(allowed);
        RulesWorld w;
        useHeuristics(w);
        std::vector<SelectionEntryGroup> shared;
        SelectionEntryGroup powers = group("PP", "Psychic powers");
        std::vector<EntryLink> disciplines;
        for (const auto& [id, count] : std::vector<std::pair<std::string, int>>{{"D1", 4}, {"D2", 3}}) {
            SelectionEntryGroup discipline = group(id, "Discipline " + id);
            std::vector<SelectionEntry> entries;
            for (int i = 0; i < count; ++i) {
                SelectionEntry power = entry(id + "p" + std::to_string(i), id + " power " + std::to_string(i));
                power.constraints = SharedList<Constraint>({limit("max", 1, id + "max" + std::to_string(i))});
                power.costs = SharedList<Cost>({pts("0")});
                entries.push_back(power);
            }
            discipline.selectionEntries = SharedList<SelectionEntry>(entries);
            shared.push_back(discipline);
            disciplines.push_back(link("l" + id, id, "selectionEntryGroup"));
        }
        powers.entryLinks = SharedList<EntryLink>(disciplines);
        shared.push_back(powers);
        w.catalogue->sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>(shared);
        EntryLink toPowers = link("lPP", "PP", "selectionEntryGroup");
        toPowers.constraints = SharedList<Constraint>({limit("max", allowed, "ppMax")});
        SelectionEntry librarian = entry("L", "Librarian", "model");
        librarian.entryLinks = SharedList<EntryLink>({toPowers});
        w.load();
        Force& force = w.addForce();
        Selection& unit = addSelectionFromEntry(w.state, force, librarian);
        runUpdatePasses(w.engine(), *w.list);
        EXPECT_EQ(childrenOf(unit), allowed);
        EXPECT_EQ(messagesOf(w), std::vector<std::string>{});
    }
}

// A sniper links a bolt pistol (free) and a camo cloak (1 point); the cloak's link requires it or not.
TEST(DefaultLimits, AnOptionTheDataRequiresIsTakenWhateverItCosts) {
    for (const bool required : {true, false}) {
        SCOPED_TRACE(required);
        RulesWorld w;
        useHeuristics(w);
        SelectionEntry cloak = entry("C", "Camo cloak");
        cloak.costs = SharedList<Cost>({pts("1")});
        SelectionEntry pistol = entry("B", "Bolt pistol");
        pistol.costs = SharedList<Cost>({pts("0")});
        w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({cloak, pistol});
        EntryLink toCloak = link("lC", "C");
        toCloak.constraints = SharedList<Constraint>(
            required ? std::vector<Constraint>{limit("max", 1, "cMax"), limit("min", 1, "cMin")} : std::vector<Constraint>{limit("max", 1, "cMax")});
        EntryLink toPistol = link("lB", "B");
        toPistol.constraints = SharedList<Constraint>({limit("max", 1, "bMax"), limit("min", 1, "bMin")});
        SelectionEntry sniper = entry("E", "Eliminator", "model");
        sniper.entryLinks = SharedList<EntryLink>({toPistol, toCloak});
        w.load();
        Force& force = w.addForce();
        Selection& unit = addSelectionFromEntry(w.state, force, sniper);
        runUpdatePasses(w.engine(), *w.list);
        EXPECT_EQ(heldOf(unit, "Bolt pistol"), 1);
        EXPECT_EQ(heldOf(unit, "Camo cloak"), required ? 1 : 0);
        EXPECT_EQ(messagesOf(w), std::vector<std::string>{});
    }
}

// A ranger's ranged weapon (one of, a rifle first) is chosen after its melee weapon (one of): the
// rifle makes the gun butt of the melee weapons required, a modifier setting its minimum.
TEST(DefaultLimits, AChoiceThatRequiresAnOptionOfAnotherGroupGetsIt) {
    RulesWorld w;
    useHeuristics(w);
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>(
        {weapon("0", "R", "Galvanic rifle"), weapon("0", "AP", "Arc pistol"), weapon("0", "G", "Gun butt"), weapon("0", "PW", "Power weapon")});
    SelectionEntryGroup ranged = group("RG", "Ranged weapon");
    ranged.constraints = SharedList<Constraint>({limit("min", 1, "rgMin"), limit("max", 1, "rgMax")});
    EntryLink toRifle = link("lR", "R");
    toRifle.constraints = SharedList<Constraint>({limit("max", 1, "rMax")});
    ranged.entryLinks = SharedList<EntryLink>({toRifle, link("lAP", "AP")});
    SelectionEntryGroup melee = group("MG", "Melee weapon");
    melee.constraints = SharedList<Constraint>({limit("min", 1, "mgMin"), limit("max", 1, "mgMax")});
    EntryLink toButt = link("lG", "G");
    toButt.constraints = SharedList<Constraint>({limit("min", 0, "gMin")});
    toButt.modifiers = SharedList<Modifier>({modifier("set", "gMin", "1", {condition("selections", "parent", "R", "equalTo", 1, true)})});
    melee.entryLinks = SharedList<EntryLink>({toButt, link("lPW", "PW")});
    SelectionEntry ranger = entry("A", "Skitarii Ranger Alpha", "model");
    ranger.selectionEntryGroups = SharedList<SelectionEntryGroup>({ranged, melee});  // the last is filled first
    const SelectionEntry& root = offered(w, ranger);
    Force& force = w.addForce();
    Selection& unit = addSelectionFromEntry(w.state, force, root);
    runUpdatePasses(w.engine(), *w.list);
    EXPECT_EQ(heldOf(unit, "Galvanic rifle"), 1);
    EXPECT_EQ(heldOf(unit, "Gun butt"), 1);
    EXPECT_EQ(heldOf(unit, "Power weapon"), 0);
    EXPECT_EQ(messagesOf(w), std::vector<std::string>{});
}

// A gunner links its melee weapons (needed only beside a storm bolter: the link's modifiers set
// the group's minimum and maximum to 0 without one) before its ranged weapons (storm bolter by
// default): the storm bolter taken, the melee group gets its default.
TEST(DefaultLimits, AGroupAChoiceMakesRequiredGetsItsDefault) {
    RulesWorld w;
    useHeuristics(w);
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>(
        {weapon("0", "SB", "Storm bolter"), weapon("5", "PC", "Psycannon"), weapon("0", "SW", "Nemesis force sword"), weapon("0", "H", "Nemesis halberd")});
    SelectionEntryGroup melee = group("MG", "Melee Weapon");
    melee.constraints = SharedList<Constraint>({limit("min", 1, "mgMin"), limit("max", 1, "mgMax")});
    melee.entryLinks = SharedList<EntryLink>({link("lH", "H"), link("lSW", "SW")});
    melee.defaultSelectionEntryId = "lSW";
    SelectionEntryGroup ranged = group("RG", "Ranged weapon");
    ranged.constraints = SharedList<Constraint>({limit("min", 1, "rgMin"), limit("max", 1, "rgMax")});
    ranged.entryLinks = SharedList<EntryLink>({link("lSB", "SB"), link("lPC", "PC")});
    ranged.defaultSelectionEntryId = "lSB";
    w.catalogue->sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>({melee, ranged});
    EntryLink toMelee = link("lMG", "MG", "selectionEntryGroup");
    const Condition noBolter = condition("selections", "parent", "SB", "equalTo", 0, true);
    toMelee.modifiers = SharedList<Modifier>({modifier("set", "mgMin", "0", {noBolter}), modifier("set", "mgMax", "0", {noBolter})});
    SelectionEntry gunner = entry("GG", "Grey Knight Gunner", "model");
    gunner.entryLinks = SharedList<EntryLink>({toMelee, link("lRG", "RG", "selectionEntryGroup")});
    const SelectionEntry& root = offered(w, gunner);
    Force& force = w.addForce();
    Selection& unit = addSelectionFromEntry(w.state, force, root);
    runUpdatePasses(w.engine(), *w.list);
    EXPECT_EQ(heldOf(unit, "Storm bolter"), 1);
    EXPECT_EQ(heldOf(unit, "Nemesis force sword"), 1);
    EXPECT_EQ(messagesOf(w), std::vector<std::string>{});
}

}  // namespace
}  // namespace tallyhorn::test::default_limits
