/*
 * Checks how unit names from a roster are brought to a common form and matched to reference units.
 * The name helpers come first: they even out case, punctuation and spelling, cut off a faction or
 * Legends tag and take faction names out of catalogue titles. The two matchers are then run over
 * small unit lists, one for equal names and one for the closest name. Both read the Legends tag in
 * the roster name to choose between units that would otherwise fit equally well.
 */
#include "core/reference/reference_matching.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using namespace reference_matching;

// The name doubles as the id, so two units of the same name differ only in the isLegends value of
// their row.
Unit unit(const std::string& name, bool legends = false) {
    return Unit{name, name, std::make_shared<const ReferenceJson>(ReferenceJson{{"isLegends", legends}})};
}

TEST(ReferenceMatching, NamesFactionsAndLibraries) {
    // Apostrophes vanish, while hyphen, underscore and full stop turn into blanks, and runs of
    // blanks shrink to one.
    EXPECT_EQ(normalizeName("Armoured  Sentinels' Honour-Guard_Vapour.Centre"), "armored sentinels honor guard vapor center");
    EXPECT_EQ(normalizeName("Sabre \u2018Colour\u2019 Defence"), "saber color defense");
    EXPECT_EQ(stripFactionFromUnitName("Space Marines - Intercessors", "Space Marines"), "Intercessors");
    EXPECT_EQ(stripFactionFromUnitName("Intercessors - space marines", "Space Marines"), "Intercessors");
    // A name without the faction comes back untouched, outer blanks included.
    EXPECT_EQ(stripFactionFromUnitName(" Intercessors ", "Orks"), " Intercessors ");
    EXPECT_EQ(withoutLegendsTag("Land Raider   [Legends]"), "Land Raider");
    EXPECT_TRUE(wantsLegends("Land Raider [LEGENDS]"));
    EXPECT_FALSE(wantsLegends("Land Raider"));

    using V = std::vector<std::string>;
    // The most specific part, after the dash, comes first.
    EXPECT_EQ(extractCatalogFactions("Imperium - Space Marines"), (V{"Space Marines", "Imperium"}));
    EXPECT_EQ(extractCatalogFactions("Library"), V{});
    // An empty title still yields one empty entry, whereas libraryFactions below adds nothing for
    // it.
    EXPECT_EQ(extractCatalogFactions(""), V{""});
    EXPECT_EQ(extractCatalogFactions("Library - Titans"), V{"Titans"});
    EXPECT_EQ(libraryFactions({"Imperium - Agents of the Imperium Library", "Library", "Aeldari Library", ""}),
              (V{"Agents of the Imperium", "Imperium", "Aeldari"}));
}

TEST(ReferenceMatching, ExactAndPartialMatchesHonourTheLegendsWish) {
    const std::vector<Unit> units = {unit("Land Raider"), unit("Land Raider", true), unit("Terminator Squad"),
                                     unit("Old Terminator Squad", true), unit("Terminator Squads", false)};
    struct Case {
        const char* roster;
        bool exact;
        std::optional<std::string> name;
        bool legends;
    };
    const std::vector<Case> cases = {
        {"Land Raider [Legends]", true, "Land Raider", true},
        {"Land Raider", true, "Land Raider", false},
        {"Space Marines - Land-Raider", true, "Land Raider", false},
        {"Rhino", true, std::nullopt, false},
        // Equal distance: the tagged name takes the later Legends unit, the plain one keeps the first.
        {"Terminator Squadx", false, "Terminator Squad", false},
        {"Terminator", false, "Terminator Squad", false},
        {"", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto found = c.exact ? exactMatch(units, c.roster, "Space Marines") : partialMatch(units, c.roster, "Space Marines");
        // Ends the test on a mismatch, so the name is read only where a match was both expected
        // and found.
        ASSERT_EQ(found.has_value(), c.name.has_value()) << c.roster;
        if (!found) continue;
        EXPECT_EQ(found->name, *c.name) << c.roster;
        EXPECT_EQ(found->isLegends(), c.legends) << c.roster;
    }
    // "Squad A" is one character away from both names, so only the Legends tag decides between
    // them.
    const std::vector<Unit> tie = {unit("Squad A1"), unit("Squad A2", true)};
    EXPECT_TRUE(partialMatch(tie, "Squad A [Legends]", "X")->isLegends());
    EXPECT_FALSE(partialMatch(tie, "Squad A", "X")->isLegends());
}

}  // namespace
}  // namespace tallyhorn
