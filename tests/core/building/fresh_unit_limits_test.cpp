// A new unit starts within the limits its own defaults touch, on small hand-made data: a limit the
// data writes as an error per so many models ("Max 1 special weapon per 5 models"), limits that
// each link to one weapon keeps for itself (shared="false": a front and a rear mount), and a
// group minimum its modifiers raise per model that the group's default is taken up to. Each
// build is checked by the list's own validation.

#include <gtest/gtest.h>

#include <algorithm>

#include "../rules/rules_fixture.h"
#include "core/building/unit_builder.h"
#include "core/building/update_passes.h"
#include "core/rules/constraints_service.h"

namespace tallyhorn::test {
namespace {

Constraint freshLimit(std::string type, std::int64_t value, std::string id, bool shared = true) {
    return Constraint(std::move(type), value, "selections", "parent", shared, std::move(id));
}

std::int64_t freshHeld(const Selection& s, const std::string& name) {
    std::int64_t n = s.name == name ? s.number : 0;
    for (const auto& c : s.children()) n += freshHeld(*c, name);
    return n;
}

struct FreshWorld : RulesWorld {
    Force* force = nullptr;
    explicit FreshWorld(const char* system) {
        gameSystem->name = system;
        list->gameSystemId = "gs";
        force = &addForce();
    }
    // The unit indexed with the shared entries given, built with its defaults.
    Selection& build(const SelectionEntry& unit, std::vector<SelectionEntry> shared = {}) {
        shared.insert(shared.begin(), unit);
        catalogue->sharedSelectionEntries = SharedList<SelectionEntry>(std::move(shared));
        load();
        Selection& built = addSelectionFromEntry(state, *force, unit);
        runUpdatePasses(engine(), *list);
        return built;
    }
    std::vector<std::string> violations() {
        std::vector<std::string> out;
        for (const auto& v : ConstraintsService(state).validateArmyList(*list))
            if (v.message.find("Warlord") == std::string::npos) out.push_back(v.message);
        return out;
    }
};

// "Max {n} ... per 5 models": an error while more than n of `counted` are taken in a unit of
// fewer than ten models.
Modifier perFiveModels(const std::string& counted, std::int64_t n) {
    ConditionGroup g;
    g.type = "and";
    g.conditions = SharedList<Condition>({condition("selections", "U", counted, "greaterThan", n, true),
                                          condition("selections", "U", "model", "lessThan", 10, true)});
    Modifier m = modifier("add", "error", "Max " + std::to_string(n) + " special weapons per 5 models");
    m.conditionGroups = SharedList<ConditionGroup>({g});
    return m;
}

enum class Counted { specialGroup, carriedWeapon, token };

struct PerModelCase {
    const char* name;
    Counted counted;
    std::int64_t allowed;  // per five models
};

// Five models: a sergeant and four of a squad group (default trooper) that also holds a nested
// group of up to two specialists, each carrying a blaster. The error stands on the nested group
// and counts the group itself (Corsair Voidreavers) or the blaster its models carry (Red
// Corsairs Raiders); or it stands on a free token of the unit, up to two, counting the token
// itself (Incubi). The defaults took the nested group or the token up to its maximum.
TEST(FreshUnitLimits, DefaultsStayWithinAnErrorPerSoManyModels) {
    const PerModelCase cases[] = {
        {"the nested group counted", Counted::specialGroup, 1},
        {"the weapon its models carry counted", Counted::carriedWeapon, 1},
        {"a token counting itself", Counted::token, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshWorld w("Warhammer 40,000 10th Edition");
        SelectionEntry blaster = entry("BL", "Blaster");
        blaster.constraints = SharedList<Constraint>({freshLimit("min", 1, "blmin"), freshLimit("max", 1, "blmax")});
        SelectionEntry specialist = entry("SP", "Specialist", "model");
        specialist.constraints = SharedList<Constraint>({freshLimit("max", 2, "spmax")});
        specialist.selectionEntries = SharedList<SelectionEntry>({blaster});
        SelectionEntryGroup special = group("SG", "Special weapons");
        special.constraints = SharedList<Constraint>({freshLimit("max", 2, "sgmax")});
        special.selectionEntries = SharedList<SelectionEntry>({specialist});
        SelectionEntry trooper = entry("TR", "Trooper", "model");
        trooper.constraints = SharedList<Constraint>({freshLimit("max", 9, "trmax")});
        SelectionEntry sergeant = entry("SE", "Sergeant", "model");
        sergeant.constraints = SharedList<Constraint>({freshLimit("min", 1, "semin"), freshLimit("max", 1, "semax")});
        SelectionEntry token = entry("TK", "Shrine Token");
        token.constraints = SharedList<Constraint>({freshLimit("max", 2, "tkmax")});
        std::string counted = "Specialist";
        if (c.counted == Counted::specialGroup) special.modifiers = SharedList<Modifier>({perFiveModels("SG", c.allowed)});
        if (c.counted == Counted::carriedWeapon) special.modifiers = SharedList<Modifier>({perFiveModels("BL", c.allowed)});
        if (c.counted == Counted::token) {
            token.modifiers = SharedList<Modifier>({perFiveModels("TK", c.allowed)});
            counted = "Shrine Token";
        }
        SelectionEntryGroup squad = group("SQ", "4-9 Troopers");
        squad.constraints = SharedList<Constraint>({freshLimit("min", 4, "sqmin"), freshLimit("max", 9, "sqmax")});
        squad.selectionEntries = SharedList<SelectionEntry>({trooper});
        squad.selectionEntryGroups = SharedList<SelectionEntryGroup>({special});
        squad.defaultSelectionEntryId = "TR";
        SelectionEntry unit = entry("U", "Raiders", "unit");
        unit.selectionEntries = SharedList<SelectionEntry>({sergeant, token});
        unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({squad});
        Selection& built = w.build(unit);
        EXPECT_EQ(freshHeld(built, "Sergeant") + freshHeld(built, "Trooper") + freshHeld(built, "Specialist"), 5);
        EXPECT_LE(freshHeld(built, counted), c.allowed);
        EXPECT_EQ(w.violations(), std::vector<std::string>{});
    }
}

// A walker with one bolt cannon in two mounts: the front link takes two, the rear one, each link
// with limits of its own (shared="false"), the same entry behind both. Directly on the model
// (Ordinatus Ulator) or in one weapons group (Warbringer Nemesis Titan), each mount keeps its own
// choice and each limit counts only its own.
TEST(FreshUnitLimits, EachLinkToOneWeaponKeepsItsOwnLimits) {
    for (const bool inGroup : {false, true}) {
        SCOPED_TRACE(inGroup ? "in a weapons group" : "on the model");
        FreshWorld w("Other Game");
        EntryLink front = link("lF", "BC");
        front.constraints = SharedList<Constraint>({freshLimit("min", 2, "fmin", false), freshLimit("max", 2, "fmax", false)});
        EntryLink rear = link("lR", "BC");
        rear.constraints = SharedList<Constraint>({freshLimit("min", 1, "rmin", false), freshLimit("max", 1, "rmax", false)});
        SelectionEntry walker = entry("W", "Walker", "model");
        walker.constraints = SharedList<Constraint>({freshLimit("min", 1, "wmin"), freshLimit("max", 1, "wmax")});
        if (inGroup) {
            SelectionEntryGroup weapons = group("G", "Carapace weapons");
            weapons.entryLinks = SharedList<EntryLink>({front, rear});
            walker.selectionEntryGroups = SharedList<SelectionEntryGroup>({weapons});
        } else {
            walker.entryLinks = SharedList<EntryLink>({front, rear});
        }
        SelectionEntry unit = entry("U", "Walker", "unit");
        unit.selectionEntries = SharedList<SelectionEntry>({walker});
        Selection& built = w.build(unit, {entry("BC", "Bolt cannon")});
        ASSERT_EQ(built.children().size(), 1u);
        std::vector<std::string> cannons;  // "link: number", one a selection
        for (const auto& s : built.children().front()->children()) {
            if (s->name != "Bolt cannon") continue;
            const bool viaFront = s->entryId.find("::lF::") != std::string::npos;
            const bool viaRear = s->entryId.find("::lR::") != std::string::npos;
            cannons.push_back(std::string(viaFront ? "front" : viaRear ? "rear" : "no link") + ": " + std::to_string(s->number));
        }
        std::sort(cannons.begin(), cannons.end());
        EXPECT_EQ(cannons, (std::vector<std::string>{"front: 2", "rear: 1"}));
        EXPECT_EQ(w.violations(), std::vector<std::string>{});
    }
}

// Five terminators, and a group that must hold one volkite cavitor per model: its limits are 0 as
// written and rise by one per model of the unit; its default is the cavitor (Contekar
// Terminator Squad). The default is taken up to the raised minimum, not once.
TEST(FreshUnitLimits, AGroupDefaultIsTakenUpToTheMinimumItsModifiersRaise) {
    FreshWorld w("Other Game");
    SelectionEntry terminator = entry("T", "Terminator", "model");
    terminator.constraints = SharedList<Constraint>({freshLimit("min", 5, "tmin"), freshLimit("max", 5, "tmax")});
    SelectionEntryGroup cavitors = group("G", "Any model may replace its volkite cavitor for:");
    cavitors.selectionEntries = SharedList<SelectionEntry>({entry("V", "Volkite cavitor"), entry("F", "Heavy flamer")});
    cavitors.defaultSelectionEntryId = "V";
    cavitors.constraints = SharedList<Constraint>({freshLimit("min", 0, "gmin"), freshLimit("max", 0, "gmax")});
    Repeat perModel;
    perModel.value = 1;
    perModel.field = "selections";
    perModel.scope = "U";
    perModel.childId = "model";
    Modifier raiseMin = modifier("increment", "gmin", "1");
    raiseMin.repeats = SharedList<Repeat>({perModel});
    Modifier raiseMax = modifier("increment", "gmax", "1");
    raiseMax.repeats = SharedList<Repeat>({perModel});
    cavitors.modifiers = SharedList<Modifier>({raiseMin, raiseMax});
    SelectionEntry unit = entry("U", "Terminator Squad", "unit");
    unit.selectionEntries = SharedList<SelectionEntry>({terminator});
    unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({cavitors});
    Selection& built = w.build(unit);
    EXPECT_EQ(freshHeld(built, "Terminator"), 5);
    EXPECT_EQ(freshHeld(built, "Volkite cavitor"), 5);
    EXPECT_EQ(w.violations(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tallyhorn::test
