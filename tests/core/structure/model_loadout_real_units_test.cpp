// Per-model loadouts on real 10th-edition units (Imperium - Space Marines.cat):
// - Devastator Squad: its "Devastator Marine w/ Heavy Weapon" models (entry 624c-c49c-b0a5-9cd4,
//   up to 4) each choose one weapon from the "Weapon Option" group eaa2-c22a-e557-3a23 (Heavy
//   Bolter, Lascannon, Missile Launcher...). Built with its defaults the stack of 4 carries 4
//   missile launchers; here it is given 1 missile launcher, 2 lascannons and 1 heavy bolter, a
//   choice of which model carries what.
// - Intercessor Squad: every Intercessor carries the same weapons, so there is nothing to arrange.

#include <gtest/gtest.h>

#include "../building/building_world.h"
#include "core/building/update_passes.h"
#include "core/roster/army_list_parser.h"
#include "core/building/child_selection_builder.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/structure/model_loadout_arrangement.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

// Builds real squads, changes how many of each weapon a stack of models carries, and checks which
// model ends up with which weapon. A test adds a unit to a fresh list, edits the weapon counts and
// runs the update passes; ModelLoadoutArrangement then reorders the weapons and records the order
// in the stack's loadout string. Materialising the list turns that string into separate model
// selections for export. The tests keep one group weapon per model, and the points total has to
// survive both arranging and export.
constexpr const char* weaponGroup = "eaa2-c22a-e557-3a23";
constexpr const char* heavyBolter = "58c-876b-8430-a0e6";
constexpr const char* lascannon = "e0fb-ea05-d58d-1799";
constexpr const char* missileLauncher = "1c19-102c-9058-c35d";

// "Name xN [child xN, ...]" below the unit, ids left out so that copies compare equal.
std::string modelLoadoutRealUnitsDescribe(const Selection& s) {
    std::string out = s.name + " x" + std::to_string(s.number);
    if (!s.children().empty()) {
        out += " [";
        // Children are written in stored order, so the same weapons in another order give another
        // string.
        for (std::size_t i = 0; i < s.children().size(); ++i) out += (i ? ", " : "") + modelLoadoutRealUnitsDescribe(*s.children()[i]);
        out += "]";
    }
    return out;
}

// Searches direct children and returns the first match, or nullptr. The pointer is borrowed from
// the parent but can be written through, which the tests use to change weapon counts.
Selection* childNamed(const Selection& parent, std::string_view name) {
    for (const auto& c : parent.children())
        if (c->name == name) return c.get();
    return nullptr;
}

const Selection* unitNamed(const ArmyList& list, std::string_view name) {
    for (const auto& force : list.forces())
        for (const auto& s : force->selections)
            if (s->name == name) return s.get();
    return nullptr;
}

class ModelLoadoutRealUnits : public ::testing::Test {
protected:
    void SetUp() override {
        TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
        data_ = &realGameData(dir);
        world_ = std::make_unique<BuildingWorld>(*data_, data_->byFileName("Imperium - Space Marines.cat"));
    }

    // Puts the unit into a new list and stores that list in list_, because the returned reference
    // points into it. A further call replaces list_, so each test calls this once.
    Selection& addUnit(const std::string& name) {
        const SelectionEntry* entry = world_->rootEntry(name);
        EXPECT_NE(entry, nullptr) << name;
        auto [list, force] = world_->freshList();
        list_ = list;
        return addSelectionFromEntry(world_->state, *force, *entry);
    }

    // Adds `count` of the weapon linked as `weaponName` in the stack's "Weapon Option" group, the
    // way the unit editor adds an option.
    void addWeapon(Selection& stack, const std::string& weaponName, std::int64_t count) {
        auto& engine = world_->state.rules();
        const SelectionEntry& modelEntry = engine.index().getSharedEntryForSelection(stack);
        for (const auto& group : modelEntry.selectionEntryGroups) {
            if (group.id != weaponGroup) continue;
            for (const auto& link : group.entryLinks) {
                if (link.name != weaponName) continue;
                // std::get demands that the link leads to a plain entry; another kind of target
                // would throw here.
                auto target = engine.index().getSelectionEntryFromEntryLink(link);
                AddSelectionOptions add;
                add.entryLinkId = link.id;
                add.numberToAdd = count;
                // Ties the new weapon to the group. The weapon count after export relies on this,
                // as it looks for the id in entryGroupId.
                add.selectionEntryGroupId = group.id;
                addSelectionToSelection(world_->state, stack, std::get<SelectionEntry>(target), add);
                return;
            }
        }
        ADD_FAILURE() << "no " << weaponName << " in the weapon group";
    }

    const RealGameData* data_ = nullptr;
    std::unique_ptr<BuildingWorld> world_;
    // Installed when the fixture is constructed, before SetUp, so messages from building the world
    // go to this empty sink too.
    ScopedLogSink quiet_{[](LogLevel, std::string_view) {}, LogLevel::error};
    std::shared_ptr<ArmyList> list_;
};

TEST_F(ModelLoadoutRealUnits, DevastatorHeavyWeaponsSurviveArrangingTheFileAndTheExport) {
    Selection& unit = addUnit("Devastator Squad");
    Selection* stack = childNamed(unit, "Devastator Marine w/ Heavy Weapon");
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->number, 4);
    Selection* launchers = childNamed(*stack, "Missile Launcher");
    ASSERT_NE(launchers, nullptr);
    ASSERT_EQ(launchers->number, 4);
    EXPECT_FALSE(ModelLoadoutArrangement::hasChoices(*stack));  // 4 launchers: one each

    // Writing 1 over 4 frees three models; the 2 lascannons and 1 heavy bolter added next bring
    // the total back to 1 + 2 + 1 = 4, one per model.
    launchers->number = 1;
    addWeapon(*stack, "Lascannon", 2);
    addWeapon(*stack, "Heavy Bolter", 1);
    auto& engine = world_->state.rules();
    runUpdatePasses(engine, *list_, nullptr, {.recalculate = true});
    const std::int64_t points = list_->points;
    // The later comparisons of points would prove little if the total were 0.
    ASSERT_GT(points, 0);

    // Without an arrangement the rows follow from the counts in child order: launcher x1,
    // lascannon x2 and heavy bolter x1 unfold to four rows. The pool counts kinds of weapon, so it
    // has 3 entries, not 4.
    auto slots = ModelLoadoutArrangement::loadoutSlots(*stack);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].key, std::string("g:") + weaponGroup);
    EXPECT_EQ(slots[0].pool.size(), 3u);
    EXPECT_EQ(slots[0].rows, (LoadoutRows{{missileLauncher}, {lascannon}, {lascannon}, {heavyBolter}}));
    EXPECT_FALSE(ModelLoadoutArrangement::isArranged(*stack));

    // The player hands the heavy bolter to the first model.
    ModelLoadoutArrangement::swap(*stack, slots[0].key, 0, 3);
    // Rows 0 and 3 change places: launcher, lascannon, lascannon, bolter becomes bolter,
    // lascannon, lascannon, launcher. The string is the slot key, an equals sign and one weapon id
    // per model, in model order.
    const std::string text = std::string("g:") + weaponGroup + "=" + heavyBolter + "|" + lascannon + "|" + lascannon +
                             "|" + missileLauncher;
    EXPECT_EQ(stack->loadout, text);

    // The update passes keep the arrangement and the points.
    runUpdatePasses(engine, *list_);
    runUpdatePasses(engine, *list_, nullptr, {.recalculate = true});
    EXPECT_EQ(stack->loadout, text);
    EXPECT_EQ(list_->points, points);
    // The earlier slots hold the rows from before the swap, so they are read again.
    slots = ModelLoadoutArrangement::loadoutSlots(*stack);
    EXPECT_EQ(slots[0].cellLabel(0), "Heavy Bolter");
    EXPECT_EQ(slots[0].cellLabel(1), "Lascannon");
    EXPECT_EQ(slots[0].cellLabel(3), "Missile Launcher");

    // Through the roster file and back.
    const auto read = std::make_shared<ArmyList>(ArmyListParser::parseArmyList(ArmyListParser::generateXml(*list_)));
    const Selection* readUnit = unitNamed(*read, "Devastator Squad");
    ASSERT_NE(readUnit, nullptr);
    const Selection* readStack = childNamed(*readUnit, "Devastator Marine w/ Heavy Weapon");
    ASSERT_NE(readStack, nullptr);
    EXPECT_EQ(readStack->loadout, text);
    const auto readSlots = ModelLoadoutArrangement::loadoutSlots(*readStack);
    ASSERT_EQ(readSlots.size(), 1u);
    EXPECT_EQ(readSlots[0].rows, slots[0].rows);

    // Materialised for export, from the working list and from the list read back: one model
    // selection per loadout, each with exactly its weapons.
    const std::string expected =
        "Devastator Marine w/ Heavy Weapon x1 [Bolt pistol x1, Close combat weapon x1, Heavy Bolter x1], "
        "Devastator Marine w/ Heavy Weapon x2 [Bolt pistol x2, Close combat weapon x2, Lascannon x2], "
        "Devastator Marine w/ Heavy Weapon x1 [Missile Launcher x1, Bolt pistol x1, Close combat weapon x1]";
    const std::string before = ArmyListParser::generateXml(*list_);
    for (const auto& source : {list_, read}) {
        const auto exported = ModelLoadoutArrangement::materializeList(source);
        // A different pointer means that a new list was made; with nothing to split, the input
        // itself comes back, as the last test checks.
        ASSERT_NE(exported, source);
        ASSERT_NE(unitNamed(*exported, "Devastator Squad"), nullptr);
        const Selection& exportedUnit = *unitNamed(*exported, "Devastator Squad");
        // Equal loadouts are joined: the rows bolter, lascannon, lascannon, launcher give
        // selections of 1, 2 and 1 models. The launcher stands first in its selection because it
        // was a default child, while the other two weapons were added after the pistol and the
        // close combat weapon.
        std::string models;
        for (const auto& c : exportedUnit.children()) {
            if (c->name != "Devastator Marine w/ Heavy Weapon") continue;
            EXPECT_FALSE(c->loadout);
            models += (models.empty() ? "" : ", ") + modelLoadoutRealUnitsDescribe(*c);
        }
        EXPECT_EQ(models, expected);
        EXPECT_EQ(CostService::calculateTotalPoints(*exported, CostNames::of(world_->state.gameSystem())), points);
        // The exported file reads back with the same models and weapons.
        const auto again = ArmyListParser::parseArmyList(ArmyListParser::generateXml(*exported));
        ASSERT_NE(unitNamed(again, "Devastator Squad"), nullptr);
        EXPECT_EQ(modelLoadoutRealUnitsDescribe(*unitNamed(again, "Devastator Squad")), modelLoadoutRealUnitsDescribe(exportedUnit));
    }
    EXPECT_EQ(ArmyListParser::generateXml(*list_), before);  // the working list is untouched
}

// Runs concentrate, applyRows and spread on one stack, each starting from the rows the previous
// one left, then counts models and weapons after export.
TEST_F(ModelLoadoutRealUnits, ArrangementOperationsKeepEveryWeaponOfTheRealStack) {
    Selection& unit = addUnit("Devastator Squad");
    Selection* stack = childNamed(unit, "Devastator Marine w/ Heavy Weapon");
    ASSERT_NE(stack, nullptr);
    childNamed(*stack, "Missile Launcher")->number = 2;
    addWeapon(*stack, "Lascannon", 1);
    addWeapon(*stack, "Heavy Bolter", 1);
    runUpdatePasses(world_->state.rules(), *list_, nullptr, {.recalculate = true});
    const std::int64_t points = list_->points;

    ModelLoadoutArrangement::concentrate(*stack);
    // From launcher, launcher, lascannon, bolter the two single weapons move to the front in their
    // existing order and the pair of launchers goes last.
    EXPECT_EQ(stack->loadout, std::string("g:") + weaponGroup + "=" + lascannon + "|" + heavyBolter + "|" +
                                  missileLauncher + "|" + missileLauncher);
    using R = std::vector<LoadoutModelRow>;
    const std::string key = std::string("g:") + weaponGroup;
    // One row per model, each mapping the slot key to weapon ids. The rows use up exactly the 2
    // launchers, 1 bolter and 1 lascannon, so they are accepted. Bolter now precedes lascannon,
    // which shows again in the result of spread.
    ASSERT_TRUE(ModelLoadoutArrangement::applyRows(
        *stack, R{{{key, {missileLauncher}}}, {{key, {heavyBolter}}}, {{key, {missileLauncher}}}, {{key, {lascannon}}}}));
    ModelLoadoutArrangement::spread(*stack);  // one slot: the specials take the first models
    EXPECT_EQ(stack->loadout, key + "=" + heavyBolter + "|" + lascannon + "|" + missileLauncher + "|" + missileLauncher);
    // One lascannon and three empty rows leave the launchers and the bolter unassigned, so the
    // rows are refused.
    EXPECT_FALSE(ModelLoadoutArrangement::applyRows(*stack, R{{{key, {lascannon}}}, {}, {}, {}}));

    runUpdatePasses(world_->state.rules(), *list_);
    EXPECT_EQ(list_->points, points);
    const auto exported = ModelLoadoutArrangement::materializeList(list_);
    std::int64_t weapons = 0, models = 0;
    ASSERT_NE(unitNamed(*exported, "Devastator Squad"), nullptr);
    for (const auto& c : unitNamed(*exported, "Devastator Squad")->children()) {
        if (c->name != "Devastator Marine w/ Heavy Weapon") continue;
        models += c->number;
        // A weapon's number is the total for its whole selection: 2 models with a launcher each
        // hold Missile Launcher x2. It is therefore summed without multiplying by the model count.
        for (const auto& w : c->children())
            if (w->entryGroupId.find(weaponGroup) != std::string::npos) weapons += w->number;
    }
    EXPECT_EQ(models, 4);
    EXPECT_EQ(weapons, 4);
    EXPECT_EQ(CostService::calculateTotalPoints(*exported, CostNames::of(world_->state.gameSystem())), points);
}

// The squad is a stack, yet it offers no choice, so spread has to leave the loadout unset and
// materialising has to return the input list itself, compared here by pointer.
TEST_F(ModelLoadoutRealUnits, EvenlyArmedSquadsHaveNothingToArrange) {
    Selection& unit = addUnit("Intercessor Squad");
    Selection* intercessors = childNamed(unit, "Intercessor");
    ASSERT_NE(intercessors, nullptr);
    EXPECT_TRUE(ModelLoadoutArrangement::isStack(*intercessors));
    EXPECT_FALSE(ModelLoadoutArrangement::hasChoices(*intercessors));
    ModelLoadoutArrangement::spread(*intercessors);
    EXPECT_FALSE(intercessors->loadout);
    EXPECT_EQ(ModelLoadoutArrangement::materializeList(list_), list_);
}

}  // namespace
}  // namespace tallyhorn::test
