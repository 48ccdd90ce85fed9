// The roster file other builders read: what they total (selection costs in all, the roster's
// lines per cost type), the names they look the game data up by, and the format's own names.
#include "core/export/roster_file_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <map>
#include <string>

#include "core/export/roster_costs.h"
#include "core/export/roster_json.h"
#include "core/roster/army_list.h"
#include "core/util/utf16.h"

namespace tallyhorn {
namespace {

std::unique_ptr<Selection> costed(std::string id, std::string name, std::int64_t number, std::string type,
                                  std::vector<Cost> costs) {
    auto s = std::make_unique<Selection>(std::move(id), std::move(name), "e-" + name, number);
    s->type = std::move(type);
    s->costs = std::move(costs);
    return s;
}

// A unit whose points sit on its models (ten at 9), an upgrade, a unit of three at 60, and a
// detachment that costs a point of another cost type: 280 points and 1 DP.
ArmyList smallList() {
    ArmyList list("list-1", "Kroot Wave", "wh40k-11e");
    list.gameSystemName = "wh40k-11e_main";
    list.gameSystemRevision = "7";
    list.battleScribeVersion = "2.03";
    list.points = 280;
    list.costLimits = {CostLimit{"pts-t", "pts", "2000"}};
    Force& force = list.addForce(std::make_shared<Force>("fe-army", "Army Roster", "cat-tau", "T'au Empire", "12"));
    force.categories.push_back(Category{false, "cat-hq", "fc-1", "HQ"});
    auto detachment = costed("s0", "Detachment", 1, "", {Cost{"DP", "dp-t", "1"}});
    auto team = costed("s1", "Strike Team", 1, "unit", {Cost{"pts", "pts-t", "0"}});
    team->addChild(costed("s2", "Fire Warrior", 10, "model", {Cost{"pts", "pts-t", "9"}, Cost{"DP", "dp-t", "0"}}));
    team->addChild(costed("s3", "Guardian Drone", 1, "upgrade", {Cost{"pts", "pts-t", "10"}}));
    team->notes = "Objective holders";
    auto broadsides = costed("s4", "Broadside", 3, "model", {Cost{"pts", "pts-t", "60"}});
    broadsides->categories = std::vector<Category>{Category{true, "cat-vh", "c-1", "Vehicle"}};
    force.addSelection(std::move(detachment));
    force.addSelection(std::move(team));
    force.addSelection(std::move(broadsides));
    return list;
}

// Sums the "pts" lines of a selection element and its whole subtree, as readers do.
double subtreePoints(const pugi::xml_node& selection) {
    double sum = 0;
    for (auto c : selection.child("costs").children("cost"))
        if (std::string_view(c.attribute("name").value()) == "pts") sum += c.attribute("value").as_double();
    for (auto child : selection.child("selections").children("selection")) sum += subtreePoints(child);
    return sum;
}

TEST(RosterFileWriter, ReadersTotalTheListsPointsAndEveryUnitsPoints) {
    const std::string xml = RosterFileWriter::generateXml(smallList(), {"sys-352e", "Warhammer 40,000", ""});
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size()));
    const auto roster = doc.child("roster");
    ASSERT_TRUE(roster);
    std::map<std::string, std::string> totals;
    for (auto c : roster.child("costs").children("cost"))
        totals[c.attribute("typeId").value()] = std::string(c.attribute("name").value()) + "=" + c.attribute("value").value();
    EXPECT_EQ(totals, (std::map<std::string, std::string>{{"pts-t", "pts=280"}, {"dp-t", "DP=1"}}));

    const auto force = roster.child("forces").child("force");
    double all = 0;
    std::vector<std::pair<std::string, double>> units;
    for (auto s : force.child("selections").children("selection")) {
        units.emplace_back(s.attribute("name").value(), subtreePoints(s));
        all += units.back().second;
    }
    EXPECT_EQ(units, (std::vector<std::pair<std::string, double>>{{"Detachment", 0}, {"Strike Team", 100}, {"Broadside", 180}}));
    EXPECT_EQ(all, 280);
    const auto warriors = force.find_node([](const pugi::xml_node& n) {
        return std::string_view(n.attribute("name").value()) == "Fire Warrior";
    });
    EXPECT_STREQ(warriors.attribute("number").value(), "10");
    EXPECT_STREQ(warriors.child("costs").first_child().attribute("value").value(), "90");
}

TEST(RosterFileWriter, NamesWhatOtherBuildersLookUp) {
    const std::string xml = RosterFileWriter::generateXml(smallList(), {"sys-352e", "Warhammer 40,000", ""});
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size()));
    const auto roster = doc.child("roster");
    EXPECT_STREQ(roster.attribute("xmlns").value(), "http://www.battlescribe.net/schema/rosterSchema");
    EXPECT_STREQ(roster.attribute("gameSystemId").value(), "sys-352e");
    EXPECT_STREQ(roster.attribute("gameSystemName").value(), "Warhammer 40,000");
    EXPECT_STREQ(roster.attribute("gameSystemRevision").value(), "7");
    // The saved file's own attributes are not the format's.
    EXPECT_FALSE(roster.attribute("points"));
    EXPECT_FALSE(roster.attribute("catalogue"));
    const auto limit = roster.child("costLimits").child("costLimit");
    EXPECT_STREQ(limit.attribute("typeId").value(), "pts-t");
    EXPECT_STREQ(limit.attribute("value").value(), "2000");
    const auto force = roster.child("forces").child("force");
    EXPECT_STREQ(force.attribute("entryId").value(), "fe-army");
    EXPECT_STREQ(force.attribute("catalogueId").value(), "cat-tau");
    EXPECT_STREQ(force.attribute("catalogueRevision").value(), "12");
    EXPECT_STREQ(force.child("categories").child("category").attribute("entryId").value(), "cat-hq");
    const auto first = force.child("selections").child("selection");
    EXPECT_STREQ(first.attribute("type").value(), "upgrade");  // a selection of no kind
    EXPECT_FALSE(first.attribute("entryGroupId"));
    const auto team = first.next_sibling("selection");
    EXPECT_STREQ(team.child("customNotes").text().get(), "Objective holders");

    // Without the game-system file the list's own values stand; a revision that is not a whole
    // number is left out.
    ArmyList list = smallList();
    list.forces().front()->catalogueRevision = "1.10";
    const std::string bare = RosterFileWriter::generateXml(list);
    pugi::xml_document doc2;
    ASSERT_TRUE(doc2.load_buffer(bare.data(), bare.size()));
    EXPECT_STREQ(doc2.child("roster").attribute("gameSystemId").value(), "wh40k-11e");
    EXPECT_FALSE(doc2.child("roster").child("forces").child("force").attribute("catalogueRevision"));
}

TEST(RosterFileWriter, TextThatIsNotUtf8IsWrittenReplaced) {
    ArmyList list = smallList();
    list.name = "Wave \xFF";
    const std::string xml = RosterFileWriter::generateXml(list);
    EXPECT_EQ(utf16::toValidUtf8(xml), xml);
    const std::string json = RosterJson::build(list).dump();
    EXPECT_NE(json.find("Wave \xEF\xBF\xBD"), std::string::npos);
}

TEST(RosterCosts, PointsLineComesFirstAndIsThereWithoutPoints) {
    ArmyList list("id", "L", "s");
    list.points = 0;
    Force& force = list.addForce(std::make_shared<Force>("f", "F", "", "", ""));
    force.addSelection(costed("a", "A", 2, "unit", {Cost{"CP", "cp-t", "1.5"}, Cost{"pts", "", "4"}}));
    const auto totals = RosterCosts::rosterTotals(list);
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_EQ(totals[0], (Cost{"pts", "", "0"}));
    EXPECT_EQ(totals[1], (Cost{"CP", "cp-t", "3"}));
    EXPECT_EQ(RosterCosts::ofSelection(*force.selections.front()),
              (std::vector<Cost>{Cost{"CP", "cp-t", "3"}, Cost{"pts", "", "8"}}));
}

// A list read from another builder's file keeps the force entry that file named and the roster
// lines it stated for cost types no selection carries; the points line is the list's own.
TEST(RosterFileWriter, KeepsAReadFilesForceEntryAndStatedCosts) {
    ArmyList list = smallList();
    list.forces().front()->entryId = "fe-theirs";
    list.statedCosts = std::vector<Cost>{Cost{"pts", "pts-t", "1995"}, Cost{"Crusade Points", "crusade-t", "3"},
                                         Cost{"DP", "dp-t", "9"}};
    const std::string xml = RosterFileWriter::generateXml(list);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size()));
    const auto roster = doc.child("roster");
    EXPECT_STREQ(roster.child("forces").child("force").attribute("entryId").value(), "fe-theirs");
    EXPECT_STREQ(roster.child("forces").child("force").attribute("id").value(), "fe-army");
    std::map<std::string, std::string> lines;
    for (auto c : roster.child("costs").children("cost")) lines[c.attribute("name").value()] = c.attribute("value").value();
    EXPECT_EQ(lines, (std::map<std::string, std::string>{{"pts", "280"}, {"DP", "1"}, {"Crusade Points", "3"}}));
    EXPECT_EQ(nlohmann::json::parse(RosterJson::build(list).dump())["roster"]["forces"][0]["entryId"], "fe-theirs");
    // A list made here names its force by the entry it was made from.
    EXPECT_NE(RosterFileWriter::generateXml(smallList()).find("entryId=\"fe-army\""), std::string::npos);
}

// Gaslands prices in Cans: its lists carry no points line, in the file or in the JSON.
TEST(RosterCosts, NoPointsLineWhereEveryCostIsOfAnotherType) {
    ArmyList list("id", "Convoy", "gaslands");
    list.costLimits = {CostLimit{"cans-t", "Cans", "50"}};
    Force& force = list.addForce(std::make_shared<Force>("f", "F", "", "", ""));
    force.addSelection(costed("a", "Buggy", 1, "unit", {Cost{"Cans", "cans-t", "6"}}));
    EXPECT_EQ(RosterCosts::rosterTotals(list), (std::vector<Cost>{Cost{"Cans", "cans-t", "6"}}));
    EXPECT_EQ(RosterFileWriter::generateXml(list).find("name=\"pts\""), std::string::npos);
    EXPECT_EQ(RosterJson::build(list).dump().find("\"pts\""), std::string::npos);
}

}  // namespace
}  // namespace tallyhorn
