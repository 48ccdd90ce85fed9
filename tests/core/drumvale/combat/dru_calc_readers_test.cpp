// Reading the attacking roster unit and a defender from the reference's unit details.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/drumvale/combat/dru_calc_readers.h"
#include "core/gamedata/profile.h"
#include "core/roster/selection.h"

namespace tallyhorn {
namespace {

using OJson = nlohmann::ordered_json;

// Checks how an attacker is read from a tree of Selection nodes and a defender from a unit's JSON
// details. Small builders make profiles, weapons and nodes, and squad() joins them into one tree
// where weapons, abilities and stat profiles repeat. The attacker tests pin down the order of the
// results and which duplicate is kept. The defender tests mix wrongly typed entries into the JSON
// and expect them to be passed over while the readable ones still count.
Profile profile(std::string name, std::string typeName, std::vector<std::pair<std::string, std::string>> values) {
    Profile p;
    p.name = std::move(name);
    p.typeName = std::move(typeName);
    for (auto& [n, v] : values) p.characteristics.emplace_back(n, "", v);
    return p;
}

Profile meleeWeapon(std::string name, std::string keywords = "") {
    return profile(std::move(name), "Melee Weapons", {{"Range", "Melee"}, {"Attacks", "3"}, {"Keywords", keywords}});
}

// The name is the same for each pistol, so in the squad two pistols can differ by range alone.
Profile pistol(std::string range) {
    return profile("Pistol", "Ranged Weapons", {{"Range", std::move(range)}, {"Attacks", "1"}});
}

// The name is copied, not moved, because it is used twice in one argument list: the order of
// evaluation is not fixed, and a move could empty it before the id is built.
std::unique_ptr<Selection> selection(std::string name, std::string entryId, std::vector<Profile> profiles) {
    auto s = std::make_unique<Selection>("id-" + name, name, std::move(entryId), 1);
    s->profiles = std::move(profiles);
    return s;
}

Category category(std::string name, bool primary) {
    Category c;
    c.name = std::move(name);
    c.primary = primary;
    return c;
}

// A squad: the unit with its stat profile and an ability, two models that carry the same blade
// and pistols of two ranges, and an upgrade that grants an ability.
std::unique_ptr<Selection> squad() {
    auto unit = selection("Wardens", "cat::unit-wardens",
                          {profile("Wardens", "Unit", {{"Martial", "3"}, {"Aim", "2"}, {"Dodge", "1"}, {"Durability", "4"},
                                                       {"Armor", "2"}, {"Health", "6"}}),
                           profile("Shield Wall", "Abilities", {})});
    // The primary category does not come back as a keyword: of these three, the attacker keeps
    // Swarm and Brave, in this order.
    unit->categories = std::vector<Category>{category("Infantry", true), category("Swarm", false), category("Brave", false)};
    auto first = selection("Warden", "cat::unit-wardens::model-a", {meleeWeapon("Blade"), pistol("6")});
    first->categories = std::vector<Category>{category("Hidden", false)};  // not the unit's keyword
    unit->addChild(std::move(first));
    unit->addChild(selection("Warden", "cat::unit-wardens::model-b", {meleeWeapon("Blade"), pistol("12"), pistol("6")}));
    // The entry id is a path joined by "::", and its last segment is what Rally must map to.
    // Shield Wall repeats the unit's own ability, so it must be listed once and without an
    // upgrade. The second Unit profile would give Martial 9 if a later one could override the
    // first.
    auto upgrade = selection("Banner", "cat::unit-wardens::link-7::upgrade-banner",
                             {profile("Rally", "Abilities", {}), profile("Shield Wall", "Abilities", {}),
                              profile("Banner", "Unit", {{"Martial", "9"}})});
    unit->addChild(std::move(upgrade));
    return unit;
}

TEST(DruCalcAttackerTest, ReadsAUnitTreeDepthFirst) {
    // The tree is destroyed at the end of this statement, so the attacker must own everything that
    // is checked below.
    const auto attacker = DruCalcAttacker::fromSelection(*squad());
    EXPECT_EQ(attacker.name, "Wardens");
    EXPECT_EQ(attacker.stats, (DruStatLine{3, 2, 1, 4, 2, 6}));  // the first stat profile wins
    EXPECT_EQ(attacker.keywords, (std::vector<std::string>{"Swarm", "Brave"}));

    std::vector<std::string> weapons;
    for (const auto& w : attacker.weapons) weapons.push_back(w.name + "/" + w.range);
    // Name and range together tell weapons apart. The tree holds two Blades and three Pistols, and
    // the second "Pistol/6" and second Blade are dropped, which leaves three in order of first
    // sight.
    EXPECT_EQ(weapons, (std::vector<std::string>{"Blade/Melee", "Pistol/6", "Pistol/12"}));
    EXPECT_EQ(attacker.weaponsOf(true).size(), 1u);
    EXPECT_EQ(attacker.weaponsOf(false).size(), 2u);

    EXPECT_EQ(attacker.abilities, (std::vector<std::string>{"Shield Wall", "Rally"}));
    // The unit's own ability has no upgrade; the granted one maps to the path's last segment.
    EXPECT_EQ(attacker.abilityUpgrades, (std::map<std::string, std::string>{{"Rally", "upgrade-banner"}}));
}

TEST(DruCalcAttackerTest, WithoutAStatProfileTheDefaultLineStands) {
    auto unit = selection("Loose", "e", {});
    unit->addChild(selection("Model", "e::m", {meleeWeapon("Claw")}));
    const auto attacker = DruCalcAttacker::fromSelection(*unit);
    EXPECT_EQ(attacker.stats, DruStatLine{});
    ASSERT_EQ(attacker.weapons.size(), 1u);
    EXPECT_TRUE(attacker.keywords.empty());

    Selection bare;
    EXPECT_TRUE(DruCalcAttacker::fromSelection(bare).weapons.empty());
}

TEST(DruCalcAttackerTest, LaterCharacteristicOfTheSameNameWins) {
    const auto values = druCharacteristics(profile("P", "Unit", {{"Martial", "1"}, {"Martial", "4"}}));
    EXPECT_EQ(values.at("Martial"), "4");
}

OJson characteristics(std::initializer_list<std::pair<const char*, OJson>> values) {
    // Starting from an explicit array keeps an empty list an array; a default JSON value would be
    // null.
    OJson list = OJson::array();
    for (const auto& [name, value] : values) list.push_back({{"name", name}, {"value", value}});
    return list;
}

TEST(DruCalcDefenderTest, StatsKeywordsAndDefaultOptionWeapons) {
    // Armor "3+" must be read as 3, and the second Unit profile must not replace the first. Only
    // the option whose id equals defaultOptionId adds keywords, so o1 is ignored, and a null
    // default must not match an option with a null id. The o2 weapon has the type "Weapons" and
    // counts as melee through its Range.
    OJson details = {
        {"name", "Brute"},
        {"keywords", {"Beast", 7}},
        {"profiles",
         {"junk",
          {{"typeName", "Melee Weapons"}, {"name", "Fist"}, {"characteristics", characteristics({{"Keywords", "Heavy, Offensive"}})}},
          {{"typeName", "Unit"}, {"name", "Brute"}, {"characteristics", characteristics({{"Martial", 2}, {"Armor", "3+"}, {"Health", 5}})}},
          {{"typeName", "Unit"}, {"characteristics", characteristics({{"Martial", 9}})}},
          {{"typeName", "Ranged Weapons"}, {"name", "Spit"}, {"characteristics", characteristics({{"Keywords", "Acid"}})}}}},
        {"optionGroups",
         {{{"defaultOptionId", "o2"},
           {"options",
            {{{"id", "o1"}, {"profiles", {{{"typeName", "Melee Weapons"}, {"characteristics", characteristics({{"Keywords", "Ignored"}})}}}}},
             {{"id", "o2"}, {"profiles", {{{"typeName", "Weapons"}, {"characteristics", characteristics({{"Range", "melee"}, {"Keywords", "offensive, Rending"}})}}}}}}}},
          {{"defaultOptionId", nullptr}, {"options", {{{"id", nullptr}, {"profiles", {{{"typeName", "Melee Weapons"}, {"characteristics", characteristics({{"Keywords", "Null"}})}}}}}}}}}},
    };
    const auto defender = DruCalcDefender::fromUnitDetails(details);
    EXPECT_EQ(defender.name, "Brute");
    EXPECT_EQ(defender.stats, (DruStatLine{2, 0, 0, 0, 3, 5}));
    EXPECT_EQ(defender.keywords, (std::vector<std::string>{"Beast", "7"}));
    // Keywords are split at commas and trimmed but keep their case, so "Offensive" and "offensive"
    // both stay. "Acid" is missing because it belongs to a ranged weapon.
    EXPECT_EQ(defender.meleeWeaponKeywords, (std::vector<std::string>{"Heavy", "Offensive", "offensive", "Rending"}));
}

TEST(DruCalcDefenderTest, MalformedDetailsGiveTheDefaultLine) {
    // In turn: no keys at all, values of the wrong type under the known keys, an array in place of
    // the object, and characteristics given as a number.
    for (const OJson& details : {OJson::object(), OJson{{"profiles", "none"}, {"keywords", "x"}, {"optionGroups", 3}},
                                 OJson::array(), OJson{{"profiles", {{{"typeName", "Unit"}, {"characteristics", 5}}}}}}) {
        const auto defender = DruCalcDefender::fromUnitDetails(details);
        EXPECT_EQ(defender.stats, DruStatLine{}) << details.dump();
        EXPECT_TRUE(defender.meleeWeaponKeywords.empty());
        EXPECT_TRUE(defender.keywords.empty());
        EXPECT_EQ(defender.name, "");
    }
}

}  // namespace
}  // namespace tallyhorn
