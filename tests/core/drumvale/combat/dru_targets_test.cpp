// Example targets: one typical unit per category and the extra swarm and flyer.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/drumvale/combat/dru_targets.h"

namespace tallyhorn {
namespace {

using OJson = nlohmann::ordered_json;

DruPresetUnit unit(std::string name, std::string category, std::optional<int> points, DruStatLine stats = {},
                   std::vector<std::string> keywords = {}) {
    DruPresetUnit u;
    u.id = "id-" + name;
    u.name = std::move(name);
    u.category = std::move(category);
    u.points = points;
    u.stats = stats;
    u.keywords = std::move(keywords);
    return u;
}

std::vector<std::string> ids(const std::vector<DruCalcTarget>& targets) {
    std::vector<std::string> out;
    for (const auto& t : targets) out.push_back(t.id + "=" + t.name);
    return out;
}

TEST(DruExampleTargets, CategoriesByAveragePointsThenTheExtras) {
    const std::vector<DruPresetUnit> units = {
        unit("Pikes", "Infantry", 10), unit("Guards", "Infantry", 20), unit("Knight", "Elite", 40),
        unit("Runner", "Scout", std::nullopt), unit("Nobody", "  ", 1),
        unit("Rats", "Vermin", 200, {}, {"Swarm"}),
    };
    EXPECT_EQ(ids(druExampleTargets(units)),
              (std::vector<std::string>{"preset:scout=Runner", "preset:infantry=Guards", "preset:elite=Knight",
                                        "preset:vermin=Rats"}));
}

TEST(DruExampleTargets, NearestToTheMeanWithNameTies) {
    // Mean health 4: Ogre (7) and Imp (1) are 3 away, Brute (4) is on it.
    const std::vector<DruPresetUnit> units = {
        unit("Ogre", "Beasts", 5, DruStatLine{}.copyWith(0, 0, 0, 0, 7)),
        unit("Imp", "Beasts", 5, DruStatLine{}.copyWith(0, 0, 0, 0, 1)),
        unit("Brute", "Beasts", 5, DruStatLine{}.copyWith(0, 0, 0, 0, 4)),
    };
    EXPECT_EQ(ids(druExampleTargets(units)), std::vector<std::string>{"preset:beasts=Brute"});
    // Without the middle one the two at equal distance are ordered by name.
    EXPECT_EQ(ids(druExampleTargets({units[0], units[1]})), std::vector<std::string>{"preset:beasts=Imp"});

    // Aim plays no part.
    DruStatLine aiming = DruStatLine{}.copyWith(0, 0, 0, 0, 4);
    aiming.aim = 50;
    EXPECT_EQ(ids(druExampleTargets({units[0], units[1], unit("Archer", "Beasts", 5, aiming)})),
              std::vector<std::string>{"preset:beasts=Archer"});
}

TEST(DruExampleTargets, SwarmAndFlyingExamplesComeFromAllUnits) {
    const auto swarm = [](std::string name, std::string category, int health) {
        return unit(std::move(name), std::move(category), 10, DruStatLine{}.copyWith(0, 0, 0, 0, health), {" swarm"});
    };
    // Each category has a non-swarm unit nearer its own mean; the swarm example is the swarm
    // nearest the mean of all swarms (health 5).
    const std::vector<DruPresetUnit> units = {
        unit("Line", "Infantry", 10, DruStatLine{}.copyWith(0, 0, 0, 0, 3)),
        unit("Line 2", "Infantry", 10, DruStatLine{}.copyWith(0, 0, 0, 0, 3)),
        swarm("Rats", "Infantry", 9),
        swarm("Bats", "Elite", 5),
        unit("Wing", "Elite", 50, DruStatLine{}.copyWith(0, 0, 0, 0, 9), {"Flying"}),
        unit("Wing 2", "Elite", 50, DruStatLine{}.copyWith(0, 0, 0, 0, 8)),
        swarm("Mites", "Infantry", 1),
    };
    EXPECT_EQ(ids(druExampleTargets(units)),
              (std::vector<std::string>{"preset:infantry=Line", "preset:elite=Wing 2", "preset:swarm=Bats",
                                        "preset:flying=Wing"}));

    // A swarm chosen for its category means no extra swarm; no flyer, no flying example.
    EXPECT_EQ(ids(druExampleTargets({swarm("Rats", "Vermin", 2)})), std::vector<std::string>{"preset:vermin=Rats"});
    // Without categories the extras still come.
    EXPECT_EQ(ids(druExampleTargets({swarm("Rats", "", 2), unit("Hawk", "", 5, {}, {"FLYING"})})),
              (std::vector<std::string>{"preset:swarm=Rats", "preset:flying=Hawk"}));
}

TEST(DruExampleTargets, SlugsAndTargetFields) {
    DruPresetUnit heavy = unit("Cannon", "Heavy Support", 120);
    heavy.factionName = "Iron";
    DruPresetUnit odd = unit("Thing", "?!", 1);
    odd.id = "";
    const auto targets = druExampleTargets({heavy, odd});
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].id, "preset:");
    EXPECT_FALSE(targets[0].entryId);
    EXPECT_FALSE(targets[0].faction);
    EXPECT_EQ(targets[1].id, "preset:heavy-support");
    EXPECT_EQ(targets[1].kind, DruCalcTargetKind::preset);
    EXPECT_EQ(targets[1].entryId, "id-Cannon");
    EXPECT_EQ(targets[1].faction, "Iron");
    EXPECT_EQ(targets[1].category, "Heavy Support");
    EXPECT_EQ(targets[1].points, 120);
}

TEST(DruPresetUnitTest, FromReferenceRowAndDetails) {
    const OJson row = {{"points", 35.0}, {"factionName", "Wilds"}, {"category", "Beasts"}};
    const OJson details = {{"keywords", {"Swarm"}},
                           {"profiles", {{{"typeName", "Unit"}, {"characteristics", {{{"name", "Health"}, {"value", "3"}}}}}}}};
    const auto u = DruPresetUnit::fromReference("u1", "Rats", row, details);
    EXPECT_FALSE(u.points);  // 35.0 is not an integer
    EXPECT_EQ(u.factionName, "Wilds");
    EXPECT_EQ(u.category, "Beasts");
    EXPECT_EQ(u.stats.health, 3);
    EXPECT_TRUE(u.hasKeyword("swarm"));
    EXPECT_EQ(DruPresetUnit::fromReference("u2", "B", {{"points", 35}}, OJson::object()).points, 35);
    EXPECT_EQ(DruPresetUnit::fromReference("u3", "C", OJson::object(), OJson::object()).category, "");

    // A unit without points does not pull its group's average down to 0.
    const auto order = druExampleTargets({unit("A", "Alpha", 30), unit("B", "Alpha", std::nullopt), unit("C", "Beta", 20)});
    EXPECT_EQ(order[0].category, "Beta");
}

}  // namespace
}  // namespace tallyhorn
