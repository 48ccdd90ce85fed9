/*
 * Checks the short record derived from a full army list: which values come from the list's own
 * fields, which from the forces and their selections, and what stays unset when the list has
 * nothing to give. The record is then turned into JSON, where key order, null for unset values and
 * the time format are fixed. Two small queries, for the frozen state and the name to show, run on
 * records filled by hand.
 */
#include "core/roster/army_list_metadata.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/roster/army_list.h"
#include "roster_test_lists.h"

namespace tallyhorn {
namespace {

using test::makeSelection;

TEST(ArmyListMetadata, FromAListWithDetachments) {
    ArmyList list("id", "List", "wh40k-10e");
    list.catalogue = "Imperium - Space Marines";
    list.points = 1990;
    list.disposition = "Vanguard";
    auto force = std::make_shared<Force>("f", "Army Roster", "c", "C", "1");
    auto& host = force->addSelection(makeSelection("d", "Detachment"));
    host.addChild(makeSelection("g", "Gladius Task Force"));
    // An empty name and a repeated one stand between the two real choices. Neither reaches the
    // joined text, so four children under two hosts give "Gladius Task Force, Ironstorm".
    host.addChild(makeSelection("e", ""));
    host.addChild(makeSelection("g2", "Gladius Task Force"));
    auto& second = force->addSelection(makeSelection("d2", "Second Detachment"));
    second.addChild(makeSelection("i", "Ironstorm"));
    list.addForce(force);

    auto m = ArmyListMetadata::fromArmyList(list);
    EXPECT_EQ(m.detachment, "Gladius Task Force");
    EXPECT_EQ(m.detachments, "Gladius Task Force, Ironstorm");
    EXPECT_EQ(m.forceName, "Army Roster");
    EXPECT_EQ(m.points, 1990);
    EXPECT_EQ(m.pointsLimit, std::nullopt);
    EXPECT_FALSE(m.lastModified);

    ArmyList bare("id", "List", "wh40k-10e");
    auto none = ArmyListMetadata::fromArmyList(bare);
    EXPECT_FALSE(none.forceName);
    EXPECT_FALSE(none.detachment);
    // A detachment selection without children gives no value at all, not an empty string.
    auto emptyHost = std::make_shared<Force>();
    emptyHost->addSelection(makeSelection("d", "Detachment"));
    bare.addForce(emptyHost);
    EXPECT_FALSE(ArmyListMetadata::fromArmyList(bare).detachment);
}

TEST(ArmyListMetadata, JsonHasEveryKeyInOrder) {
    ArmyListMetadata m;
    m.id = "id";
    m.points = 5;
    // The default nlohmann::json type sorts its keys, so the order below needs an
    // insertion-ordered one.
    auto json = m.toJson();
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "catalogue", "gameSystemName", "gameSystemId", "points",
                                              "detachment", "detachments", "disposition", "pointsLimit", "frozenAt",
                                              "forceName", "lastModified"}));
    EXPECT_TRUE(json["lastModified"].is_null());
    EXPECT_TRUE(json["points"].is_number_integer());

    using namespace std::chrono;
    // The 120 milliseconds must come out as three digits, ".120", before the Z.
    m.lastModified = system_clock::time_point(sys_days(year(2025) / 3 / 7).time_since_epoch() + hours(14) +
                                              minutes(5) + seconds(9) + milliseconds(120));
    m.pointsLimit = 2000;
    json = m.toJson();
    EXPECT_EQ(json["lastModified"], "2025-03-07T14:05:09.120Z");
    EXPECT_EQ(json["pointsLimit"], 2000);
}

TEST(ArmyListMetadata, FrozenAndDisplayName) {
    ArmyListMetadata m;
    m.name = "List";
    EXPECT_FALSE(m.isFrozen());
    // Empty text counts as not frozen, the same as an unset value.
    m.frozenAt = "";
    EXPECT_FALSE(m.isFrozen());
    m.frozenAt = "2025-01-01T00:00:00.000Z";
    EXPECT_TRUE(m.isFrozen());
    EXPECT_EQ(m.displayName(), "List");
    m.catalogue = "My Pack [Homebrew]";
    EXPECT_EQ(m.displayName(), "List [HB]");
}

}  // namespace
}  // namespace tallyhorn
