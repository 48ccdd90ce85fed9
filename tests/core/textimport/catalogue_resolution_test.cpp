/*
 * Checks how names found in a list text are matched to an installed catalogue.
 * resolveCatalogueName() works on candidates that run from general to specific and falls back from
 * whole names to shared words; it returns nothing when no name fits, and marks a choice that
 * several catalogues could claim. resolveForceEntry() picks the force a new roster starts from,
 * and factionPartOf() cuts the group prefix from a catalogue name.
 */
#include "core/textimport/catalogue_resolution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gamedata/game_system.h"
#include "core/util/format_error.h"

namespace tallyhorn {
namespace {

using Lines = std::vector<std::string>;

// The list holds traps: a library beside its faction, a prefix shared by many names, a bracketed
// suffix, and "Space Marines" inside a longer name.
const Lines kCatalogues = {"Imperium - Space Marines", "Imperium - Space Wolves", "Imperium - Space Marines Library",
                           "Unaligned Forces", "Xenos - T'au Empire", "Xenos - Leagues of Votann",
                           "Chaos - World Eaters", "Chaos - Chaos Space Marines", "Homebrew Orks [Homebrew]",
                           "Imperium - Imperial Knights", "Imperium - Agents of the Imperium"};

TEST(CatalogueResolution, PicksByName) {
    struct Case {
        Lines candidates;
        const char* expected;  // nullptr: none
    };
    // "Imperium" and "Chaos" alone give none, since they are only the part before " - ". With
    // "Space Wolves" first and "Imperium" last, the last name decides nothing and the one before
    // it is used. Case, outer blanks, the kind of apostrophe and an extra word such as "Army" do
    // not hinder a match.
    const Case cases[] = {
        {{"Imperium", "Adeptus Astartes", "Space Wolves"}, "Imperium - Space Wolves"},
        // The last name decides, when it names a catalogue: the shared "Imperium - " alone does not.
        {{"Space Wolves", "Imperium"}, "Imperium - Space Wolves"},
        {{"Imperium", "Chevaliers Imp\u00e9riaux"}, nullptr},
        {{"Imperium"}, nullptr},
        {{"Chaos"}, nullptr},
        {{"Xenos - Leagues of Votann"}, "Xenos - Leagues of Votann"},
        {{"  LIGAS DE LOS VOTANN "}, "Xenos - Leagues of Votann"},
        {{"T’au Empire Army"}, "Xenos - T'au Empire"},
        {{"Chaos", "Khorne", "World Eaters"}, "Chaos - World Eaters"},
        {{"Homebrew Orks"}, "Homebrew Orks [Homebrew]"},
        // The official app's name for the faction the data calls Agents of the Imperium.
        {{"Imperium", "Imperial Agents"}, "Imperium - Agents of the Imperium"},
        {{"Library"}, nullptr},
        {{"Necrons"}, nullptr},
    };
    for (const auto& c : cases) {
        const auto choice = resolveCatalogueName(c.candidates, kCatalogues);
        if (!c.expected) {
            EXPECT_FALSE(choice) << c.candidates.back();
            continue;
        }
        ASSERT_TRUE(choice) << c.candidates.back();
        EXPECT_EQ(choice->name, c.expected) << c.candidates.back();
    }
}

TEST(CatalogueResolution, TokenPassPrefersCoverageThenPosition) {
    // In "the blood angels of old" the tokens of both "Blood Angels" and "Angels" occur, while
    // "dark" does not, so "Dark Angels" is not fully covered.
    const Lines catalogues = {"X - Blood Angels", "X - Angels", "X - Dark Angels"};
    // "Blood Angels" (2 tokens) beats "Angels" (1).
    EXPECT_EQ(resolveCatalogueName({"the blood angels of old"}, catalogues)->name, "X - Blood Angels");
    // Both names are covered by two tokens, so the one met first in the text wins: "delta gamma"
    // stands before "beta alpha", although Alpha Beta comes first in the list.
    const Lines equal = {"X - Alpha Beta", "X - Gamma Delta"};
    EXPECT_EQ(resolveCatalogueName({"delta gamma and beta alpha"}, equal)->name, "X - Gamma Delta");
}

TEST(CatalogueResolution, FlagsAmbiguousNameMatches) {
    // "Space" fits several catalogues. One is still returned, and it is up to the caller to look
    // at the flag.
    const auto choice = resolveCatalogueName({"Space"}, kCatalogues);
    ASSERT_TRUE(choice);
    EXPECT_TRUE(choice->ambiguous);
    EXPECT_FALSE(resolveCatalogueName({"Space Wolves"}, kCatalogues)->ambiguous);
}

TEST(CatalogueResolution, ForceEntryAndFactionPart) {
    // There is no entry to fall back on, so an empty list throws.
    EXPECT_THROW(resolveForceEntry({}), StateError);
    // "Army Roster" wins even from the last place. Without it "Crusade" is taken over "Boarding
    // Actions" before it, which is used only once it stands alone.
    std::vector<ForceEntry> forces(3);
    forces[0].name = "Boarding Actions";
    forces[1].name = "Crusade";
    forces[2].name = "Army Roster";
    EXPECT_EQ(resolveForceEntry(forces).name, "Army Roster");
    forces[2].name = "Other";
    EXPECT_EQ(resolveForceEntry(forces).name, "Crusade");
    forces.resize(1);
    EXPECT_EQ(resolveForceEntry(forces).name, "Boarding Actions");
    EXPECT_EQ(factionPartOf("Imperium - Space Marines"), "Space Marines");
    EXPECT_EQ(factionPartOf(" Orks "), "Orks");
}

}  // namespace
}  // namespace tallyhorn
