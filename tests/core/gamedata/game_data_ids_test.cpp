/*
 * Pins down the text rules by which game data is identified: editions found from system ids,
 * profile keys, segments of "::" paths, the homebrew suffix and repository endpoints. The longer
 * rule sets are tables walked by one loop, which prints the input of a failing row. The tests
 * share no objects, but the endpoint test changes an environment variable of the whole process and
 * has to put it back.
 */
#include "core/gamedata/game_data_ids.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unordered_set>

#include "core/gamedata/profile.h"

namespace tallyhorn {
namespace {

// The id is cut at its first underscore and compared without regard to case, and the edition's id
// may stand anywhere in what is left. So "wh40k-10e-crusade_x" becomes "wh40k-10e-crusade", which
// still holds "wh40k-10e" and gives the tenth.
TEST(EditionTest, EditionForGameSystemIds) {
    struct Case {
        const char* id;
        Edition expected;
    };
    const Case cases[] = {
        {"wh40k-11e", Edition::eleventh()},
        {"wh40k-11e_main", Edition::eleventh()},
        {"WH40K-11E_beta", Edition::eleventh()},
        {"wh40k-10e", Edition::tenth()},
        {"WH40K-10E", Edition::tenth()},
        {"WH40K-10E_main", Edition::tenth()},
        {"wh40k-10e-crusade_x", Edition::tenth()},
        {"my-wh40k-10e-wh40k-11e", Edition::eleventh()},  // eleventh is tested first
        {"main_wh40k-11e", Edition::none()},               // only the base id counts
        {"", Edition::none()},
        {"horus-heresy", Edition::none()},
    };
    for (const Case& c : cases) {
        const Edition e = EditionUtils::editionFor(c.id);
        EXPECT_EQ(e, c.expected) << c.id;
        // Equality ignores the label and the short code, so these are compared on their own.
        EXPECT_EQ(e.label, c.expected.label) << c.id;
        EXPECT_EQ(e.shortCode, c.expected.shortCode) << c.id;
    }
    // The default is separate from the lookup: an unknown or empty id gives none() above, not the
    // tenth.
    EXPECT_EQ(EditionUtils::defaultEdition(), Edition::tenth());
    EXPECT_EQ(EditionUtils::defaultEdition().shortCode, "10e");
}

TEST(EditionTest, EqualityAndHashUseSystemIdAndNoneFlag) {
    EXPECT_EQ(Edition::none(), (Edition{"x", "y", "", true}));
    EXPECT_NE(Edition::tenth(), Edition::eleventh());
    // The none flag counts by itself: the same empty texts without it make another edition.
    EXPECT_NE(Edition::none(), (Edition{"", "", "", false}));
    EXPECT_TRUE(Edition::eleventh().isEleventh());
    EXPECT_FALSE(Edition::tenth().isEleventh());
    const std::unordered_set<Edition> set = {Edition::tenth(), Edition::eleventh(), Edition::none(), Edition::tenth()};
    // Four editions go in and the repeated tenth falls away, leaving three.
    EXPECT_EQ(set.size(), 3u);
    // Equal editions must hash alike, or an unordered set could keep both.
    EXPECT_EQ(std::hash<Edition>{}(Edition::none()), std::hash<Edition>{}(Edition{"x", "y", "", true}));
}

TEST(EditionTest, BaseIdOf) {
    EXPECT_EQ(EditionUtils::baseIdOf("WH40K-11E_main"), "wh40k-11e");
    EXPECT_EQ(EditionUtils::baseIdOf("a_b_c"), "a");
    EXPECT_EQ(EditionUtils::baseIdOf("Horus-Heresy"), "horus-heresy");
    // Nothing stands before a leading underscore, so the base id is empty.
    EXPECT_EQ(EditionUtils::baseIdOf("_main"), "");
    EXPECT_EQ(EditionUtils::baseIdOf(""), "");
    EXPECT_EQ(EditionUtils::baseIdOf("\xC3\x89PIC_x"), "\xC3\xA9pic");  // lower-cases beyond ASCII
}

// The key is the name, "::", then each characteristic as name:value, joined by "::". The separator
// after the name stays even when no characteristic follows.
TEST(ProfileKeyTest, NameThenCharacteristicsWithoutDescription) {
    Profile p;
    p.name = "Bolt rifle";
    EXPECT_EQ(profileKey(p), "Bolt rifle::");
    p.characteristics = {Characteristic("Range", "", "24\""), Characteristic("A", "", "2"),
                         Characteristic("Description", "", "Assault")};
    EXPECT_EQ(profileKey(p), "Bolt rifle::Range:24\"::A:2");
    // Description is skipped, so profiles that differ only in it share one key.
    p.characteristics = {Characteristic("Description", "", "only")};
    EXPECT_EQ(profileKey(p), "Bolt rifle::");
    p.characteristics = {Characteristic("description", "", "kept")};  // the test is exact
    EXPECT_EQ(profileKey(p), "Bolt rifle::description:kept");
}

// A segment is compared whole: "b" does not match "b2", and "a1::b2" spans two segments and
// matches neither. An empty path counts as one empty segment, and "a::" ends in an empty one.
TEST(PathSegmentTest, HasSegmentAndLastSegment) {
    struct Case {
        const char* path;
        const char* segment;
        bool has;
        bool last;
    };
    const Case cases[] = {
        {"a1::b2::c3", "a1", true, false},
        {"a1::b2::c3", "b2", true, false},
        {"a1::b2::c3", "c3", true, true},
        {"a1::b2::c3", "a1::b2", false, false},
        {"a1::b2::c3", "b", false, false},
        {"a1::b2::c3", "", false, false},
        {"", "", true, true},
        {"", "a", false, false},
        {"a1", "a1", true, true},
        {"a:::b", ":b", true, true},  // the first two colons separate
        {"a:::b", "b", false, false},
        {"a::", "", true, true},
        {"::a", "", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathHasSegment(c.path, c.segment), c.has) << c.path << " / " << c.segment;
        EXPECT_EQ(pathLastSegmentIs(c.path, c.segment), c.last) << c.path << " / " << c.segment;
    }
}

// The suffix includes its leading blank, has to end the name and is compared with case.
TEST(HomebrewNameTest, SuffixMarksHomebrewCatalogues) {
    EXPECT_TRUE(isHomebrewCatalogueName(" [Homebrew]"));
    EXPECT_TRUE(isHomebrewCatalogueName("Orks [Homebrew]"));
    EXPECT_FALSE(isHomebrewCatalogueName("Orks [homebrew]"));
    EXPECT_FALSE(isHomebrewCatalogueName("[Homebrew]"));
    EXPECT_FALSE(isHomebrewCatalogueName("Orks [Homebrew] "));
    EXPECT_FALSE(isHomebrewCatalogueName(""));
    // The catalogue's name decides and the list's name gets the mark.
    EXPECT_EQ(homebrewListDisplayName("My list", "Orks [Homebrew]"), "My list [HB]");
    EXPECT_EQ(homebrewListDisplayName("My list", "Orks"), "My list");
}

TEST(EndpointTest, UsesTheApiBaseAndTheRawRepositoryName) {
    const char* previous = std::getenv("TALLYHORN_API_BASE");
    // Copied before setenv, which may invalidate the text that getenv pointed to.
    const std::string saved = previous ? previous : "";
    // The base ends in a slash, yet the endpoints below hold only one slash before "api".
    setenv("TALLYHORN_API_BASE", "http://127.0.0.1:9/", 1);
    EXPECT_EQ(bsDataR2EndpointForRepo("wh40k-10e"), "http://127.0.0.1:9/api/gamesystem/wh40k-10e");
    EXPECT_EQ(bsDataR2EndpointForRepo("a b/c"), "http://127.0.0.1:9/api/gamesystem/a b/c");
    // A variable that was unset is removed again, since setting it to an empty text would leave it
    // present. Only the null test of the old pointer is used here.
    if (previous)
        setenv("TALLYHORN_API_BASE", saved.c_str(), 1);
    else
        unsetenv("TALLYHORN_API_BASE");
}

TEST(AssignAllTest, ReplacesContentsOfTheSameList) {
    std::vector<int> list = {1, 2, 3};
    const std::vector<int>* object = &list;
    assignAll(list, std::vector<int>{});
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(&list, object);
    assignAll(list, std::vector<int>{4, 5});
    EXPECT_EQ(list, (std::vector<int>{4, 5}));
    // Clearing the target before copying from the source would lose the elements here, as both are
    // one list.
    assignAll(list, list);  // assigning a list to itself keeps it
    EXPECT_EQ(list, (std::vector<int>{4, 5}));
    assignAll(list, {7});
    EXPECT_EQ(list, (std::vector<int>{7}));
}

}  // namespace
}  // namespace tallyhorn
