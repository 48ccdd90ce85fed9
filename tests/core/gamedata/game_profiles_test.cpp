/*
 * Checks how a game system id, a game key or a base id leads to a profile describing what the app
 * offers for that game. Ids and keys that match a built-in profile give that one; others give a
 * generic profile whose display name is made from the id. The tests then compare the built-in
 * profiles field by field and check that profiles can be copied, compared, hashed and printed.
 * Generic profiles are made from the text passed in, so their lifetime has a test of its own.
 */
#include "core/gamedata/game_profiles.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tallyhorn {
namespace {

// The id is cut at the first underscore and lower-cased before it is matched, and an empty id
// gives the default profile. The 40k ids also match with more text behind them, as
// "wh40k-10e-crusade" does, while "drumvale-extra" is not drumvale and gets a generic profile
// under its own id.
TEST(GameProfilesTest, LookupBySystemId) {
    struct Case {
        const char* id;
        const char* expectedId;
    };
    const Case cases[] = {
        {"", "wh40k-10e"},
        {"wh40k-10e", "wh40k-10e"},
        {"wh40k-11e", "wh40k-11e"},
        {"wh40k-11e_main", "wh40k-11e"},
        {"WH40K-11E_main", "wh40k-11e"},
        {"wh40k-10e-crusade_beta", "wh40k-10e"},
        {"sys-352e-adc2-7639-d610_main", "wh40k-11e"},
        {"sys-352e-adc2-7639-d6a9", "wh40k-10e"},
        {"SYS-352E-ADC2-7639-D6A9", "wh40k-10e"},
        {"drumvale", "drumvale"},
        {"drumvale_main", "drumvale"},
        {"DrumVale_x", "drumvale"},
        {"drumvale-extra", "drumvale-extra"},
        {"my_game", "my"},
        {"Horus-Heresy_main", "horus-heresy"},
    };
    for (const Case& c : cases) EXPECT_EQ(GameProfiles::forSystemId(c.id).id, c.expectedId) << c.id;
}

// The display name splits the id at hyphens and blanks, drops empty pieces, capitalises the first
// letter of each piece and joins them with single blanks: "-a--b-" leaves "a" and "b", so "A B".
// An id without any piece, such as "---", is shown as it stands. Capitals go beyond ASCII, and one
// letter may become two: the sharp s turns into "SS".
TEST(GameProfilesTest, GenericProfiles) {
    struct Case {
        const char* baseId;
        const char* displayName;
    };
    const Case cases[] = {
        {"horus-heresy", "Horus Heresy"},
        {"my  game-2e", "My Game 2e"},
        {"drumvale-extra", "Drumvale Extra"},
        {"---", "---"},
        {"", ""},
        {"-a--b-", "A B"},
        {"\xC3\xA9pic-war", "\xC3\x89pic War"},
        {"\xC3\x9F" "x", "SSx"},
    };
    for (const Case& c : cases) {
        const GameProfile p = GameProfiles::generic(c.baseId);
        // Only the display name is reshaped; the id and the game key keep the given text.
        EXPECT_EQ(p.id, c.baseId);
        EXPECT_EQ(p.gameKey, c.baseId);
        EXPECT_EQ(p.displayName, c.displayName) << c.baseId;
    }

    // The lookup cuts "my_game" to "my" before the generic profile is built, so key and name both
    // come from the short form.
    const GameProfile g = GameProfiles::forSystemId("my_game");
    EXPECT_EQ(g.gameKey, "my");
    EXPECT_EQ(g.displayName, "My");
    EXPECT_EQ(g.shortName, "");
    EXPECT_TRUE(g.edition.isNone);
    EXPECT_EQ(g.subfactionTerm, "");
    EXPECT_EQ(g.subfactionHostName, "");
    EXPECT_EQ(g.upgradeTerm, "");
    EXPECT_EQ(g.factionTerm, "Catalogue");
    EXPECT_EQ(g.pointsUnit, "pts");
    EXPECT_EQ(g.pointsLimitSource, PointsLimitSource::none);
    EXPECT_EQ(g.referenceKind, ReferenceKind::none);
    EXPECT_EQ(g.damageCalcKind, DamageCalcKind::none);
    EXPECT_EQ(g.playKind, PlayKind::none);
    // Joined by "or", so one flag switched on is enough to fail the check.
    EXPECT_FALSE(g.hasHobbyTracking || g.hasIntegrations || g.supportsHomebrew || g.requiresWarlord ||
                 g.requiresDisposition || g.usesSharedCategories || g.canShare || g.tracksDataVersion);
    // Freezing is the one flag checked here that a generic profile has on.
    EXPECT_TRUE(g.canFreeze);
    EXPECT_FALSE(g.isWh40k());
    EXPECT_FALSE(g.isDrumvale());
}

// The copy has to stay readable after the profile it came from and the id text passed in are both
// gone.
TEST(GameProfilesTest, GenericTextsOutliveTheOriginal) {
    GameProfile copy;
    {
        // The id is a temporary that ends with this statement. It is too long for the inline
        // buffer of the common std::string implementations, so its characters lie on the heap and
        // a view into them would dangle.
        const GameProfile original = GameProfiles::forSystemId(std::string("a-rather-long-game-system-name_main"));
        copy = original;
    }
    EXPECT_EQ(copy.id, "a-rather-long-game-system-name");
    EXPECT_EQ(copy.displayName, "A Rather Long Game System Name");
}

// Fields the two 40k editions share are checked in one loop, and those that tell them apart after
// it. Drumvale differs in most respects and is checked on its own.
TEST(GameProfilesTest, BuiltInProfilesFieldByField) {
    const GameProfile& t = GameProfiles::wh40k10e();
    const GameProfile& e = GameProfiles::wh40k11e();
    const GameProfile& d = GameProfiles::drumvale();

    EXPECT_EQ(t.displayName, "Warhammer 40,000 10th Edition");
    EXPECT_EQ(e.displayName, "Warhammer 40,000 11th Edition");
    EXPECT_EQ(d.displayName, "Drumvale");
    EXPECT_EQ(t.shortName, "10e");
    EXPECT_EQ(e.shortName, "11e");
    EXPECT_EQ(d.shortName, "Dru");
    EXPECT_EQ(t.edition, Edition::tenth());
    EXPECT_EQ(e.edition, Edition::eleventh());
    // A built-in profile need not have an edition: this one carries none(), as generic profiles
    // do.
    EXPECT_EQ(d.edition, Edition::none());
    // Both editions share one game key, so a key alone cannot tell them apart; the lookup by key
    // settles on the tenth.
    EXPECT_EQ(t.gameKey, "wh40k");
    EXPECT_EQ(e.gameKey, "wh40k");
    EXPECT_EQ(d.gameKey, "drumvale");
    for (const GameProfile* p : {&t, &e}) {
        EXPECT_EQ(p->subfactionTerm, "Detachment");
        EXPECT_EQ(p->subfactionHostName, "Detachment");
        EXPECT_EQ(p->upgradeTerm, "Enhancement");
        EXPECT_EQ(p->factionTerm, "Catalogue");
        EXPECT_EQ(p->pointsLimitSource, PointsLimitSource::battleSizeName);
        EXPECT_EQ(p->damageCalcKind, DamageCalcKind::mathhammer40k);
        EXPECT_TRUE(p->hasHobbyTracking && p->hasIntegrations && p->requiresWarlord && p->usesSharedCategories &&
                    p->canShare && p->canFreeze);
        EXPECT_FALSE(p->tracksDataVersion);
        EXPECT_TRUE(p->isWh40k());
    }
    // From here to the disposition checks the two editions differ: the eleventh alone has a play
    // kind, homebrew support and a required disposition.
    EXPECT_EQ(t.referenceKind, ReferenceKind::thirtyNineK);
    EXPECT_EQ(e.referenceKind, ReferenceKind::vuvi40v);
    EXPECT_EQ(t.playKind, PlayKind::none);
    EXPECT_EQ(e.playKind, PlayKind::tracker11e);
    EXPECT_FALSE(t.supportsHomebrew);
    EXPECT_TRUE(e.supportsHomebrew);
    EXPECT_FALSE(t.requiresDisposition);
    EXPECT_TRUE(e.requiresDisposition);

    EXPECT_EQ(d.subfactionTerm, "Subfaction");
    EXPECT_EQ(d.subfactionHostName, "Force Options");
    EXPECT_EQ(d.upgradeTerm, "Upgrade");
    EXPECT_EQ(d.factionTerm, "Faction");
    EXPECT_EQ(d.pointsUnit, "pts");
    EXPECT_EQ(d.pointsLimitSource, PointsLimitSource::gameData);
    EXPECT_EQ(d.referenceKind, ReferenceKind::catalogueDerived);
    EXPECT_EQ(d.damageCalcKind, DamageCalcKind::druCalculator);
    EXPECT_EQ(d.playKind, PlayKind::druMatchHistory);
    // Freezing is off here, though it is on for the 40k and the generic profiles.
    EXPECT_FALSE(d.hasHobbyTracking || d.hasIntegrations || d.supportsHomebrew || d.requiresWarlord ||
                 d.requiresDisposition || d.usesSharedCategories || d.canFreeze);
    // Of the profiles checked in these tests, this is the one that tracks its data version.
    EXPECT_TRUE(d.canShare && d.tracksDataVersion);
    EXPECT_TRUE(d.isDrumvale());
    EXPECT_FALSE(d.isWh40k());
    // Compares addresses: the default is the tenth edition's own object, not an equal copy.
    EXPECT_EQ(&GameProfiles::defaultProfile(), &t);
}

// An empty key gives the default, and an unknown one a generic profile named after it, as the
// lookup by system id does.
TEST(GameProfilesTest, LookupByGameKey) {
    EXPECT_EQ(GameProfiles::forGameKey("").id, "wh40k-10e");
    EXPECT_EQ(GameProfiles::forGameKey("wh40k").id, "wh40k-10e");
    EXPECT_EQ(GameProfiles::forGameKey("drumvale").id, "drumvale");
    EXPECT_EQ(GameProfiles::forGameKey("gaslands").id, "gaslands");
}

// Either argument is enough: a known id with any name, or a matching name with any id. The id is
// compared without regard to case but uncut, so "_main" spoils it here although forSystemId
// accepts it. "wh40k-10e" is not accepted as an id either.
TEST(GameProfilesTest, Wh40kGameSystemTest) {
    EXPECT_TRUE(GameProfiles::isWh40kGameSystem("SYS-352E-ADC2-7639-D6A9", "anything"));
    EXPECT_TRUE(GameProfiles::isWh40kGameSystem("sys-352e-adc2-7639-d610", ""));
    EXPECT_FALSE(GameProfiles::isWh40kGameSystem("sys-352e-adc2-7639-d610_main", "x"));  // the whole id
    EXPECT_FALSE(GameProfiles::isWh40kGameSystem("wh40k-10e", "Tenth"));
    EXPECT_TRUE(GameProfiles::isWh40kGameSystem("x", "Warhammer 40,000 10th Edition"));
    EXPECT_FALSE(GameProfiles::isWh40kGameSystem("x", "warhammer 40,000"));
}

// The two equal profiles are built separately, one from the base id and one from an id with a
// suffix, so equality cannot rest on being the same object.
TEST(GameProfilesTest, EqualityHashAndText) {
    const GameProfile a = GameProfiles::generic("gaslands");
    const GameProfile b = GameProfiles::forSystemId("gaslands_main");
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<GameProfile>{}(a), std::hash<GameProfile>{}(b));
    EXPECT_NE(GameProfiles::generic("wh40k-1Xe"), GameProfiles::wh40k10e());
    EXPECT_NE(GameProfiles::wh40k10e(), GameProfiles::wh40k11e());
    EXPECT_EQ(GameProfiles::forSystemId("wh40k-10e_main"), GameProfiles::wh40k10e());
    const std::unordered_set<GameProfile> set = {a, b, GameProfiles::wh40k10e(), GameProfiles::drumvale()};
    // Four profiles go in; the two gaslands ones count as one, leaving three.
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(GameProfiles::drumvale().toString(), "GameProfile(drumvale)");
    EXPECT_EQ(a.toString(), "GameProfile(gaslands)");
}

// Each text is the type's name, a dot and the enumerator, spelled as in the code, so a renamed
// enumerator needs its text changed too.
TEST(GameProfilesTest, EnumerationTexts) {
    EXPECT_EQ(toString(ReferenceKind::vuvi40v), "ReferenceKind.vuvi40v");
    EXPECT_EQ(toString(ReferenceKind::thirtyNineK), "ReferenceKind.thirtyNineK");
    EXPECT_EQ(toString(PointsLimitSource::battleSizeName), "PointsLimitSource.battleSizeName");
    EXPECT_EQ(toString(DamageCalcKind::druCalculator), "DamageCalcKind.druCalculator");
    EXPECT_EQ(toString(PlayKind::tracker11e), "PlayKind.tracker11e");
}

}  // namespace
}  // namespace tallyhorn
