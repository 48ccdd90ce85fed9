// The lines under a unit's name in the list editor: what each model carries is read off the row
// (a Sergeant's plasma pistol, a Marine's flamer), free or not; a model's bare name-sake option
// stands for its contents, and bookkeeping upgrades without a profile stay out.
#include "ui/list_editor/unit_summary.h"

#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

Selection& add(Selection& parent, const std::string& name, const std::string& type, std::int64_t number = 1,
               const char* profileType = nullptr, const char* pts = nullptr) {
    auto child = std::make_unique<Selection>("id-" + name, name, "e-" + name, number);
    child->type = type;
    if (profileType) {
        Profile p;
        p.name = name;
        p.typeName = profileType;
        child->profiles = std::vector<Profile>{p};
    }
    if (pts) child->costs = std::vector<Cost>{Cost{"pts", "pts-id", pts}};
    return parent.addChild(std::move(child));
}

TEST(UnitSummary, EachModelsWargearIsListedUnderIt) {
    ArmyList list("l", "List", "wh40k-10e");
    auto force = std::make_shared<Force>("f", "Army", "c", "Cat", "1");
    Selection& unit = force->addSelection(std::make_unique<Selection>("u", "Tactical Squad", "squad", 1));
    unit.type = "unit";
    Selection& sergeant = add(unit, "Sergeant", "model");
    add(sergeant, "Plasma pistol", "upgrade", 1, "Ranged Weapons");
    add(sergeant, "Chainsword", "upgrade", 1, "Melee Weapons");
    Selection& marines = add(unit, "Marine", "model", 4);
    add(marines, "Boltgun", "upgrade", 3, "Ranged Weapons");
    add(marines, "Flamer", "upgrade", 1, "Ranged Weapons");
    add(marines, "Weapon choice marker", "upgrade");  // no profile: bookkeeping, not wargear
    add(unit, "Heavy weapon", "upgrade", 1, "Ranged Weapons", "10");
    list.addForce(force);

    std::vector<std::string> texts;
    for (const UnitSummary::Line& line : UnitSummary::lines(unit, list, CostNames::ofList(list))) texts.push_back((line.nested ? "  " : "") + line.text);
    const std::vector<std::string> expected = {"\u2022 4x Marine",          "  \u2022 3x Boltgun",      "  \u2022 Flamer",
                                               "\u2022 Sergeant",           "  \u2022 Chainsword",      "  \u2022 Plasma pistol",
                                               "\u2022 Heavy weapon"};
    EXPECT_EQ(texts, expected);
}

}  // namespace
}  // namespace tallyhorn
