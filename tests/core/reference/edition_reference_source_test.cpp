/*
 * Checks how a game system id or an edition becomes a reference source, and how sources are then
 * offered and chosen. The id settles the kind and the cache key, and later results are compared
 * through that key: the list of game choices carries it, and the source picked for the tab is
 * recognised by it. The tests share no state, and most run a table of rows through one loop, so a
 * new rule usually means a new row. The display names of drumvale and the generic games are read
 * from GameProfiles, so renaming them there does not break the expectations.
 */
#include "core/reference/edition_reference_source.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

TEST(EditionReferenceSource, KindsKeysAndMessagesOfEverySource) {
    // A null message skips the text check in the loop, because that text contains a display name
    // and is compared by row position after it.
    struct Case {
        const char* what;
        EditionReferenceSource source;
        ReferenceKind kind;
        const char* key;
        bool available;
        const char* profileId;
        const char* message;
    };
    const std::string generic = std::string(GameProfiles::forSystemId("horus-heresy").displayName);
    const std::string dru = std::string(GameProfiles::drumvale().displayName);
    // Clearing the id leaves kind and profile as they were, but the key then ends at its colon and
    // the source stops being available.
    EditionReferenceSource druNoId = EditionReferenceSource::forSystemId("drumvale");
    druNoId.systemId = std::nullopt;
    // The edition kinds build their key from the profile id, so wh40k-11e_beta gives
    // vuvi40v:wh40k-11e just as the bare edition record does. The catalogue-derived kind keeps the
    // whole system id, branch included. A blank edition has nothing after the colon, yet falls
    // back to the 10th edition profile and counts as available.
    const std::vector<Case> cases = {
        {"10e installed", EditionReferenceSource::forSystemId("wh40k-10e_main"), ReferenceKind::thirtyNineK,
         "thirtyNineK:wh40k-10e", true, "wh40k-10e", "Reference data for 10th edition is coming soon."},
        {"11e installed branch", EditionReferenceSource::forSystemId("wh40k-11e_beta"), ReferenceKind::vuvi40v,
         "vuvi40v:wh40k-11e", true, "wh40k-11e", "Reference data for 11th edition is coming soon."},
        {"11e record alone", EditionReferenceSource::forEdition(Edition::eleventh()), ReferenceKind::vuvi40v,
         "vuvi40v:wh40k-11e", true, "wh40k-11e", "Reference data for 11th edition is coming soon."},
        {"blank record alone", EditionReferenceSource::forEdition(Edition::none()), ReferenceKind::thirtyNineK,
         "thirtyNineK:", true, "wh40k-10e", "Reference data for this edition is coming soon."},
        {"generic game", EditionReferenceSource::forSystemId("horus-heresy_main"), ReferenceKind::none, "none:", false,
         "horus-heresy", nullptr},
        {"catalogue-derived", EditionReferenceSource::forSystemId("drumvale_dev"), ReferenceKind::catalogueDerived,
         "catalogueDerived:drumvale_dev", true, "drumvale", nullptr},
        {"catalogue-derived without id", druNoId, ReferenceKind::catalogueDerived, "catalogueDerived:", false, "drumvale",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.source.kind(), c.kind);
        EXPECT_EQ(c.source.cacheKey(), c.key);
        EXPECT_EQ(c.source.isAvailable(), c.available);
        EXPECT_EQ(c.source.profile().id, c.profileId);
        if (c.message) {
            EXPECT_EQ(c.source.unavailableMessage(), c.message);
        }
    }
    // Rows 4 to 6 are addressed by position, so a row inserted before them shifts these checks.
    EXPECT_EQ(cases[4].source.unavailableMessage(), "No reference data is available for " + generic + ".");
    EXPECT_EQ(cases[5].source.unavailableMessage(), "Reference for " + dru + " is coming soon.");
    EXPECT_EQ(cases[6].source.unavailableMessage(), "Reference for " + dru + " is coming soon.");
}

// The terms take their wording from the profile they are built with, so the same call answers Army
// Rules for one game and Faction Ability for another.
TEST(EditionReferenceSource, TermsFollowTheGame) {
    const ReferenceTerms wh{GameProfiles::wh40k11e()};
    EXPECT_EQ(wh.rules(), "Core Rules");
    EXPECT_EQ(wh.factionRules(), "Army Rules");
    EXPECT_EQ(wh.subfactionRules(), "Detachment Rules");
    EXPECT_EQ(wh.upgrades(), "Enhancements");
    EXPECT_EQ(wh.subfactions(), "Detachments");
    EXPECT_EQ(wh.points(85), "85 pts");
    EXPECT_EQ(wh.searchHint(), "Search rules, units, stratagems...");
    const ReferenceTerms dru{GameProfiles::drumvale()};
    EXPECT_EQ(dru.rules(), "Rules");
    EXPECT_EQ(dru.factionRules(), "Faction Ability");
    EXPECT_EQ(dru.subfactionRules(), "Abilities");
    EXPECT_EQ(dru.searchHint(), "Search rules, units, upgrades...");
    EXPECT_TRUE(dru.hasSubfactions());
    EXPECT_FALSE(ReferenceTerms{GameProfiles::forSystemId("gaslands")}.hasSubfactions());
}

TEST(ReferenceGameChoices, OfferedOnlyForTwoGamesWith40kFirst) {
    const std::string dru = std::string(GameProfiles::drumvale().displayName);
    using C = ReferenceGameChoice;
    // The first member keeps the installed branch, while the key in the third has none for the two
    // editions.
    const C tenth{"wh40k-10e_main", "Warhammer 40,000 10th Edition", "thirtyNineK:wh40k-10e"};
    const C eleventh{"wh40k-11e_main", "Warhammer 40,000 11th Edition", "vuvi40v:wh40k-11e"};
    struct Case {
        std::vector<std::string> installed;
        std::vector<C> expected;
    };
    // An empty result means there is nothing to choose between. The two 40k editions count as one
    // game, as do two branches of drumvale, and horus-heresy does not count as a second game
    // because its source has no reference data. Once two games are present, the editions come
    // ahead of drumvale whatever the installed order, and both drumvale branches stay because
    // their keys differ.
    const std::vector<Case> cases = {
        {{"wh40k-10e_main", "wh40k-11e_main"}, {}},
        {{"drumvale_main", "wh40k-10e_main", "wh40k-11e_main"},
         {tenth, eleventh, {"drumvale_main", dru, "catalogueDerived:drumvale_main"}}},
        {{"wh40k-11e_main", "drumvale_main", "drumvale_dev"},
         {eleventh, {"drumvale_main", dru, "catalogueDerived:drumvale_main"},
          {"drumvale_dev", dru + " (dev)", "catalogueDerived:drumvale_dev"}}},
        {{"drumvale_main", "wh40k-11e_beta"},
         {{"wh40k-11e_beta", "Warhammer 40,000 11th Edition", "vuvi40v:wh40k-11e"},
          {"drumvale_main", dru, "catalogueDerived:drumvale_main"}}},
        // Two branches of one edition collapse; a later "main" takes the place of the first.
        {{"wh40k-11e_beta", "drumvale_main", "wh40k-11e_main"}, {eleventh, {"drumvale_main", dru, "catalogueDerived:drumvale_main"}}},
        {{"drumvale_main", "drumvale_dev"}, {}},
        {{"wh40k-10e_main", "horus-heresy_main"}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(referenceGameChoices(c.installed), c.expected) << c.installed.size();
}

TEST(ReferenceTabSource, PickFallbacksAndInstalledAlternatives) {
    const auto active10 = EditionReferenceSource::forSystemId("wh40k-10e");
    const auto activeGeneric = EditionReferenceSource::forSystemId("gaslands_main");
    struct Case {
        const char* what;
        ReferenceTabInputs in;
        const char* key;
    };
    // With no pick and the 11th edition active but not installed, wh40k-10e_main wins over
    // drumvale_main although it comes second in the list. In the last row the active id drumvale
    // matches the installed drumvale_main, so the preference for 40k does not apply and the key
    // names the installed branch.
    const std::vector<Case> cases = {
        {"installed pick", {"drumvale_main", active10, {"drumvale_main", "wh40k-10e_main"}}, "catalogueDerived:drumvale_main"},
        {"pick no longer installed", {"drumvale_main", active10, {"wh40k-10e_main"}}, "thirtyNineK:wh40k-10e"},
        {"empty list counts all installed", {"drumvale_dev", active10, {}}, "catalogueDerived:drumvale_dev"},
        {"active not installed, 40k preferred",
         {"", EditionReferenceSource::forSystemId("wh40k-11e_main"), {"drumvale_main", "wh40k-10e_main"}},
         "thirtyNineK:wh40k-10e"},
        {"generic active, only it installed", {"", activeGeneric, {"gaslands_main"}}, "none:"},
        {"controller unreachable", {"", activeGeneric, {"drumvale_main"}, false}, "none:"},
        {"active game installed under its data folder's name",
         {"", EditionReferenceSource::forSystemId("drumvale"), {"wh40k-11e_main", "drumvale_main"}},
         "catalogueDerived:drumvale_main"},
    };
    for (const auto& c : cases) EXPECT_EQ(chooseReferenceTabSource(c.in).cacheKey(), c.key) << c.what;
    // Row 4 is used again by position: the generic source is passed through, so the message names
    // that game.
    EXPECT_EQ(chooseReferenceTabSource(cases[4].in).unavailableMessage(),
              "No reference data is available for " + std::string(GameProfiles::forSystemId("gaslands").displayName) + ".");
}

}  // namespace
}  // namespace tallyhorn
