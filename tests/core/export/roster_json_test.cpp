// The JSON form of a roster: key order, the optional keys, number forms, group paths and the
// search for the points cost type.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/export/roster_json.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/army_list.h"

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// Json is ordered_json, which iterates in insertion order, so the keys come back as build wrote
// them. The default nlohmann::json sorts its keys, and the order checks below would then prove
// nothing.
std::vector<std::string> keysOf(const Json& j) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Text that reads as a number from end to end keeps its kind but not its spelling: "2.0" stays a
// float, while "1.10" comes out as 1.1.
TEST(RosterJson, NumberForms) {
    EXPECT_TRUE(RosterJson::parseNumeric("10").is_number_integer());
    EXPECT_EQ(RosterJson::parseNumeric("10"), 10);
    EXPECT_TRUE(RosterJson::parseNumeric("2.0").is_number_float());
    EXPECT_EQ(RosterJson::parseNumeric("2.0").dump(), "2.0");
    EXPECT_EQ(RosterJson::parseNumeric("1.10").dump(), "1.1");
    // The numeric start of "1.5a" must not be taken for the value: one leftover character keeps
    // the whole text a string.
    EXPECT_EQ(RosterJson::parseNumeric("1.5a"), "1.5a");
    EXPECT_EQ(RosterJson::parseNumeric(""), "");
}

TEST(RosterJson, KeyOrderAndOptionalKeys) {
    ArmyList list("id-1", "My List", "wh40k-11e_main");
    list.gameSystemName = "Warhammer 40,000";
    list.gameSystemRevision = "3";
    list.battleScribeVersion = "2.03";
    list.points = 95;
    Force& force = list.addForce(std::make_shared<Force>("f1", "Army Roster", "cat-1", "Orks", "1.10"));
    // Built in another order than written: the document has its own order.
    auto unit = std::make_unique<Selection>("s1", "Boyz", "e1::e2", 1);
    // Neither line yields the points type id: "PTS" differs in case, and the "pts" line has an
    // empty id. The search has to go on into the child, where "pts-type" stands.
    unit->costs = std::vector<Cost>{Cost{"PTS", "wrong", "1"}, Cost{"pts", "", "2"}};
    auto child = std::make_unique<Selection>("s2", "Nob", "e3", 2);
    // The name map passed to build knows g2 alone, so the unknown part drops out of the path and
    // "group" becomes "Weapons".
    child->entryGroupId = "unknown::g2";
    child->costs = std::vector<Cost>{Cost{"pts", "pts-type", "7.5"}};
    Profile profile;
    profile.id = "p";
    profile.name = "Nob";
    child->profiles = std::vector<Profile>{profile};
    child->type = "model";
    unit->addChild(std::move(child));
    auto other = std::make_unique<Selection>("s3", "Stray", "e4", 1);
    // No part of this path is in the map. "from" still becomes "group", since the path itself is
    // there, but the "group" key is left out.
    other->entryGroupId = "a::b";
    force.addSelection(std::move(unit));
    force.addSelection(std::move(other));

    // The points line must show list.points, 95, and not the sum of the selections, which is 1 x 2
    // + 2 x 7.5 = 17.
    const Json doc = RosterJson::build(list, {{"g2", "Weapons"}});
    EXPECT_EQ(keysOf(doc), (std::vector<std::string>{"roster", "id", "name", "battleScribeVersion", "generatedBy",
                                                      "gameSystemId", "gameSystemName", "gameSystemRevision", "xmlns"}));
    EXPECT_EQ(doc["battleScribeVersion"].dump(), "2.03");
    EXPECT_EQ(doc["gameSystemRevision"].dump(), "3");
    EXPECT_EQ(doc["generatedBy"], "Tally Horn");
    EXPECT_EQ(doc["gameSystemId"], "wh40k-11e_main");
    EXPECT_EQ(keysOf(doc["roster"]), (std::vector<std::string>{"name", "costs", "forces"}));  // no limits
    // The list's points first, then the total of every other cost type.
    EXPECT_EQ(doc["roster"]["costs"].dump(),
              R"([{"name":"pts","typeId":"pts-type","value":95},{"name":"PTS","typeId":"wrong","value":1}])");
    const Json& f = doc["roster"]["forces"][0];
    EXPECT_EQ(keysOf(f), (std::vector<std::string>{"id", "name", "entryId", "selections", "catalogueId", "catalogueName",
                                                   "catalogueRevision"}));
    // The force was given no entry id of its own, so its id stands in for it.
    EXPECT_EQ(f["entryId"], "f1");
    EXPECT_EQ(f["catalogueRevision"].dump(), "1.1");
    const Json& boyz = f["selections"][0];
    EXPECT_EQ(keysOf(boyz), (std::vector<std::string>{"id", "name", "entryId", "number", "from", "selections", "costs", "hidden"}));
    EXPECT_EQ(boyz["from"], "entry");
    const Json& nob = boyz["selections"][0];
    EXPECT_EQ(keysOf(nob), (std::vector<std::string>{"id", "name", "entryId", "number", "entryGroupId", "from", "group",
                                                     "type", "profiles", "costs", "hidden"}));
    EXPECT_EQ(nob["group"], "Weapons");
    // What the two of them cost, as readers of roster files sum it.
    EXPECT_EQ(nob["costs"][0]["value"].dump(), "15");
    EXPECT_EQ(nob["profiles"][0]["characteristics"], Json::array());
    const Json& stray = f["selections"][1];
    EXPECT_EQ(stray["from"], "group");
    EXPECT_FALSE(stray.contains("group"));

    list.costLimits = {CostLimit{"lim-id", "pts", "2000"}};
    // Emptied strings must drop their keys rather than write "" as a revision or version.
    list.battleScribeVersion.clear();
    list.gameSystemRevision.clear();
    const Json limited = RosterJson::build(list);
    EXPECT_EQ(limited["roster"]["costLimits"].dump(), R"([{"name":"pts","typeId":"lim-id","value":2000}])");
    EXPECT_FALSE(limited.contains("battleScribeVersion"));
    EXPECT_FALSE(limited.contains("gameSystemRevision"));
}

TEST(RosterJson, CostTypeNeedsAnExactPointsNameAndAnId) {
    ArmyList list("id", "L", "s");
    Force& force = list.addForce(std::make_shared<Force>("f", "F", "", "", ""));
    auto s = std::make_unique<Selection>("s", "A", "e", 1);
    // Three near misses: a trailing blank, a capital letter, and the exact name without an id. The
    // points line is still written, with an empty typeId.
    s->costs = std::vector<Cost>{Cost{"pts ", "t1", "1"}, Cost{"Pts", "t2", "1"}, Cost{"pts", "", "1"}};
    force.addSelection(std::move(s));
    EXPECT_EQ(RosterJson::findCostTypeId(list), std::nullopt);
    EXPECT_EQ(RosterJson::build(list)["roster"]["costs"][0]["typeId"], "");
}

TEST(RosterJson, GroupNamesNestedAndLaterWins) {
    SelectionEntryGroup inner;
    inner.id = "in";
    inner.name = "Inner";
    SelectionEntryGroup outer;
    outer.id = "out";
    outer.name = "Outer";
    outer.selectionEntryGroups = SharedList<SelectionEntryGroup>(std::vector<SelectionEntryGroup>{inner});
    SelectionEntryGroup again = inner;
    again.name = "Inner again";
    SelectionEntryGroup unnamed;
    unnamed.id = "x";
    // Groups are taken in order, each with its nested ones: "in" is first "Inner", through outer,
    // and then overwritten by the later group of the same id. A group without a name gets no
    // entry.
    const auto names = RosterJson::groupNameMap({outer, again, unnamed});
    EXPECT_EQ(names.at("in"), "Inner again");
    EXPECT_EQ(names.count("x"), 0u);
    // The empty part between the doubled separators is skipped. A path with no known part gives
    // nullopt, not an empty text, so the caller can leave the key out.
    EXPECT_EQ(RosterJson::groupNamePath("out::::in", names), "Outer::Inner again");
    EXPECT_EQ(RosterJson::groupNamePath("x::y", names), std::nullopt);
}

}  // namespace
}  // namespace tallyhorn
