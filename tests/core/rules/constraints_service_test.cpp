// A group's limit in the unit counts what was chosen from the group, wherever in the unit: an
// exchange that up to two models of a squad may make ("1-5 may exchange Chainsword for:", at
// most one per five models) is broken by the third choice, never by the nine models that hold it.

#include <gtest/gtest.h>

#include <string>

#include "../building/building_world.h"
#include "core/rules/constraints_service.h"
#include "core/util/log.h"
#include "rules_fixture.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

std::vector<std::string> messagesOf(const std::vector<ConstraintViolation>& violations) {
    std::vector<std::string> out;
    for (const auto& v : violations) out.push_back(v.message);
    return out;
}

TEST(ConstraintsServiceUnitScope, AGroupsLimitInTheUnitCountsTheGroupsChoices) {
    struct Case {
        std::int64_t chosen;
        std::vector<std::string> expected;
    } cases[] = {
        {0, {}},
        {2, {}},
        {3, {"Squad > Legionary: at most 2 Exchange allowed, but 3 chosen."}},
    };
    for (const auto& c : cases) {
        RulesWorld w;
        w.list->gameSystemId = "generic";
        SelectionEntryGroup exchange = group("X", "Exchange");
        exchange.selectionEntries = SharedList<SelectionEntry>({entry("A", "Axe")});
        Constraint perFive("max", 2, "selections", "unit", true, "per-five");
        perFive.includeChildSelections = true;
        exchange.constraints = SharedList<Constraint>({perFive});
        SelectionEntry model = entry("M", "Legionary", "model");
        model.selectionEntryGroups = SharedList<SelectionEntryGroup>({exchange});
        SelectionEntry squad = entry("U", "Squad", "unit");
        squad.selectionEntries = SharedList<SelectionEntry>({model});
        w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({squad});
        w.load();
        Force& force = w.addForce();
        auto unit = sel("u", "U", 1, "unit");
        unit->name = "Squad";
        auto& models = addChild(*unit, sel("m", "U::M", 9, "model"));
        models.name = "Legionary";
        if (c.chosen > 0) {
            auto& axe = addChild(models, sel("a", "U::M::A", c.chosen));
            axe.name = "Axe";
            axe.entryGroupId = "X";
        }
        force.addSelection(std::move(unit));
        EXPECT_EQ(messagesOf(ConstraintsService(w.state).validateArmyList(*w.list)), c.expected) << c.chosen << " chosen";
    }
}

// Every unit of a Legion's catalogue, built with its defaults, keeps the limits of its exchange
// groups (135 of them started broken, each count the number of models holding the group). The one
// left is the defaults' own: the Sanctifiers' required melee weapon is taken from the default of the
// exchange group's nested weapon list, for each of the four models.
TEST(ConstraintsServiceRealData, FreshLegionUnitsKeepTheirExchangeGroupsLimits) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "horus-heresy-3rd-edition");
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    auto catalogue = data.byFileName("Alpha Legion.cat");
    ASSERT_TRUE(catalogue);
    BuildingWorld world(data, catalogue);
    int units = 0;
    std::vector<std::string> broken;
    forEachFreshUnit(world, [&](const SelectionEntry&, ArmyList&, Force&, Selection& unit) {
        ++units;
        for (const auto& v : world.state.rules().modifierPass().lastViolations.value_or(std::vector<ConstraintViolation>{}))
            if (v.message.starts_with(unit.name + " > ") && v.message.find(" allowed, but ") != std::string::npos)
                broken.push_back(v.message);
    });
    EXPECT_GT(units, 150);
    EXPECT_EQ(broken, std::vector<std::string>{
                          "Sanctifier Squad > Sanctifier: only one 1-5 may exchange chainsword for: allowed, but 4 chosen."});
}

}  // namespace
}  // namespace tallyhorn::test
