/*
 * Carries the profiles and rules of a catalogue through a write and a read of the roster format,
 * then compares the result with what went in. The catalogue XML is parsed into Profile and Rule
 * objects, these are hung on selections of one force, and ArmyListParser writes the list and reads
 * it back. Comparison goes by position, so the order in which selections are added is part of the
 * test. A second write of the list that was read must equal the first, which also covers fields
 * that are not compared one by one.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "core/gamedata/xml_reading.h"
#include "core/roster/army_list_parser.h"
#include "support/test_data.h"

namespace tallyhorn {
namespace {

// Every profile and rule of a real catalogue, put into a roster: their texts (bullets, glyphs,
// quotes, line breaks, markup) must come back from the file exactly as they went in.
TEST(RosterRealData, ProfilesAndRulesOfACatalogueSurviveTheRosterFile) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    const auto text = test::readFile(dir / "Imperium - Space Marines.cat");
    pugi::xml_document doc;
    xml::parseDocument(doc, text, "catalogue");

    ArmyList list("real", "Real data", "wh40k-10e");
    list.catalogue = "Imperium - Space Marines";
    // Kept in a shared pointer because the comparisons below still read the original selections
    // after the list has been given the force.
    auto force = std::make_shared<Force>("f", "Army Roster", "cat", "Imperium - Space Marines", "1");
    std::size_t profiles = 0, rules = 0;
    // One holder per profile makes the index of a selection the index of its profile, and the
    // comparison loop relies on that.
    for (auto node : doc.select_nodes("//profile")) {
        auto s = std::make_unique<Selection>("p" + std::to_string(profiles), "Holder", "entry", 1);
        s->profiles = std::vector<Profile>{Profile::fromXml(node.node())};
        force->addSelection(std::move(s));
        ++profiles;
    }
    std::vector<Rule> ruleList;
    for (auto node : doc.select_nodes("//rule")) {
        ruleList.push_back(Rule::fromXml(node.node()));
        ++rules;
    }
    // Added after the profile holders so that back() finds the rules on both sides, and so that
    // indexes 0 to profiles - 1 stay free for profiles.
    auto holder = std::make_unique<Selection>("rules", "Rules", "entry", 1);
    holder->rules = SharedList<Rule>(std::move(ruleList));
    force->addSelection(std::move(holder));
    list.addForce(force);
    // Without these floors a query that matched nothing would leave the loops below with nothing
    // to compare, and the test would pass.
    ASSERT_GT(profiles, 500u);
    ASSERT_GT(rules, 10u);

    auto first = ArmyListParser::generateXml(list);
    auto read = ArmyListParser::parseArmyList(first);
    // The extra one is the holder of the rules. Sizes are asserted before indexing, here and
    // below, because a shorter result would be read past its end.
    ASSERT_EQ(read.forces()[0]->selections.size(), profiles + 1);
    for (std::size_t i = 0; i < profiles; ++i) {
        const auto& before = (*force->selections[i]->profiles)[0];
        const auto& after = (*read.forces()[0]->selections[i]->profiles)[0];
        ASSERT_EQ(after.characteristics.size(), before.characteristics.size()) << before.name;
        for (std::size_t c = 0; c < before.characteristics.size(); ++c)
            ASSERT_EQ(after.characteristics[c].value, before.characteristics[c].value) << before.name;
    }
    const auto& rulesBefore = force->selections.back()->rules;
    const auto& rulesAfter = read.forces()[0]->selections.back()->rules;
    ASSERT_EQ(rulesAfter.size(), rulesBefore.size());
    for (std::size_t i = 0; i < rulesBefore.size(); ++i)
        ASSERT_EQ(rulesAfter[i].description, rulesBefore[i].description) << rulesBefore[i].name;
    // Compared as a flag: a failure message with both documents would be megabytes long.
    EXPECT_TRUE(ArmyListParser::generateXml(read) == first);
}

}  // namespace
}  // namespace tallyhorn
