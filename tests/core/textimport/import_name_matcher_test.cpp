/*
 * Pins how names are normalised, how two names score against each other, and how the scores pick
 * candidates from a list. The table shows the scale that the later tests lean on: 100 for
 * identical text, 95 for equal normalised forms, 90 for a plural, then lower values for prefixes,
 * contained words and small misspellings, and 0 for no match. The tests then go through normalize,
 * bestMatch and allMatches. NormalizedNames is an optional store shared between calls, and results
 * must be the same with it as without it.
 */
#include "core/textimport/import_name_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {
namespace {

// The score is checked for a against b and for b against a, so a pair needs only one row, in
// either order.
struct ScoreCase {
    const char* a;
    const char* b;
    int score;
};

class NameScore : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(NameScore, ScoresBothWays) {
    const auto& c = GetParam();
    EXPECT_EQ(ImportNameMatcher::score(c.a, c.b), c.score) << c.a << " / " << c.b;
    EXPECT_EQ(ImportNameMatcher::score(c.b, c.a), c.score) << c.b << " / " << c.a;
    // The same scores with the normalised forms kept for the next comparison.
    NormalizedNames names;
    EXPECT_EQ(ImportNameMatcher::score(c.a, c.b, names), c.score) << c.a << " / " << c.b;
    // Uses the store that the call above has already worked with, so forms kept there are met
    // again with the two names in swapped roles.
    EXPECT_EQ(ImportNameMatcher::score(c.b, c.a, names), c.score) << c.b << " / " << c.a;
}

// Two swapped letters in the seven-letter "Captian" give 0, while two replaced letters in a
// 70-letter name still give 60, so how many edits are tolerated depends on length. Weapon sets
// match whatever their order, but a set that lacks one weapon gives 0. "Sand & Andes" guards the
// joining word: cutting every "and" out of "sandandandes" and "sandes" would leave "ses" for both
// and make them equal.
INSTANTIATE_TEST_SUITE_P(Table, NameScore,
                         ::testing::Values(ScoreCase{"", "", 100}, ScoreCase{"Bolter", "Bolter", 100},
                                           ScoreCase{"", "Bolter", 0}, ScoreCase{"!!!", "Bolter", 0},
                                           ScoreCase{"Chaos Space Marines", "chaos space marines", 95},
                                           ScoreCase{"Intercessor", "Intercessors", 90},
                                           ScoreCase{"Box", "Boxes", 90},
                                           ScoreCase{"Gladius", "Gladius Task Force", 75},
                                           ScoreCase{"Task", "Gladius Task Force", 65},
                                           ScoreCase{"Lieutenant", "Lieutenent", 61},
                                           ScoreCase{"Captian", "Captain", 0},
                                           ScoreCase{"Captain", "Captan", 60},
                                           ScoreCase{"Armour of Contempt", "Armor of contempt", 95},
                                           ScoreCase{"Captain with Jump Pack", "Captain w/ Jump Pack", 95},
                                           ScoreCase{"Nécrons", "Necrons", 95},
                                           ScoreCase{"T\xE2\x80\x99" "au Empire", "Tau Empire", 95},
                                           ScoreCase{"Salt & Pepper", "salt and pepper", 95},
                                           // One weapon set listed with "&" where the data writes ", " and " and ".
                                           ScoreCase{"bone cleaver & lash whip & rending claws", "Bone cleaver, lash whip and rending claws", 95},
                                           ScoreCase{"Lash whip & bone cleaver", "Bone cleaver and lash whip", 95},
                                           ScoreCase{"Bone cleaver & lash whip", "Bone cleaver, lash whip and rending claws", 0},
                                           ScoreCase{"Sand & Andes", "S, Andes", 0},
                                           // Names past the edit distance's short rows.
                                           ScoreCase{"Lord of the Long Name that Runs on and on Past Sixty-Four Letters of Every Sort, Mark One",
                                                     "Lord of the Long Name that Runs on and on Past Sixty-Four Letters of Every Sort, Mark Ore", 61},
                                           ScoreCase{"Lord of the Long Name that Runs on and on Past Sixty-Four Letters of Every Sort, Mark One",
                                                     "Lord of the Long Name that Runs on and on Past Sixty-Four Letters of Every Sort, Merk Ore", 60}));

TEST(ImportNameMatcher, NormalizeKeepsLettersAndDigitsOnly) {
    EXPECT_EQ(ImportNameMatcher::normalize("Captain with Jump Pack"), "captainwjumppack");
    EXPECT_EQ(ImportNameMatcher::normalize("Armour of Contempt"), "armorofcontempt");
    // Capitals and accents fold to plain lower-case letters, and the apostrophe goes without
    // leaving a gap.
    EXPECT_EQ(ImportNameMatcher::normalize("ÉLIMINEZ l’adversaire"), "eliminezladversaire");
    EXPECT_EQ(ImportNameMatcher::normalize("Ñandú 2x"), "nandu2x");
    // Greek letters are dropped, not transliterated, so a name made up of them has an empty normal
    // form.
    EXPECT_EQ(ImportNameMatcher::normalize("Λάμδα"), "");
}

// "ø" is how some players type a slashed zero: beside a digit it is the digit, as the data writes
// it; in a word it reads as "o".
TEST(ImportNameMatcher, ASlashedZeroBesideADigitIsTheDigit) {
    // A hex escape swallows every hex digit that follows it, so the literal is split before "9",
    // "1" or "d"; before "r" no split is needed.
    const std::pair<const char*, const char*> cases[] = {
        {"TL-4\xC3\xB8" "9", "tl409"}, {"\xC3\x98" "1", "01"}, {"Mk. 4\xC3\xB8", "mk40"},
        {"Sm\xC3\xB8rrebr\xC3\xB8" "d", "smorrebrod"}, {"\xC3\x98rn", "orn"},
    };
    for (const auto& [text, normal] : cases) EXPECT_EQ(ImportNameMatcher::normalize(text), normal) << text;
    // Both sides normalise to "tl409", which is worth 95 although the raw texts differ.
    EXPECT_GE(ImportNameMatcher::score("TL-4\xC3\xB8" "9", "TL-409"), 95);
}

// "with" becomes "w" only as a whole word: next to a letter, a digit or "_" it stays; accented
// letters, "&" and other signs end a word.
TEST(ImportNameMatcher, NormalizeShortensWithAsAWholeWordOnly) {
    // Whether "with" is a whole word depends on the text before folding: in "éwith" the accent
    // ends the word and gives "ew", while folding first would give "ewith" and keep it whole. "_"
    // is dropped from the result yet still blocks the shortening. "armour" has no such limit and
    // changes inside a longer word too.
    const std::pair<const char*, const char*> cases[] = {
        {"WITH", "w"},           {"Bolter (with bayonet)", "bolterwbayonet"}, {"with with", "ww"},
        {"withwith", "withwith"}, {"without", "without"},                     {"x_with", "xwith"},
        {"1with", "1with"},      {"with1", "with1"},                          {"\xC3\xA9with", "ew"},
        {"with\xC3\xA9", "we"},  {"with&with", "wandw"},                      {"armourwith", "armorwith"},
        {"with\xE2\x80\x99s", "ws"}, {"arm&our", "armandour"},                {"ARMOURARMOUR", "armorarmor"},
    };
    for (const auto& [text, normal] : cases) EXPECT_EQ(ImportNameMatcher::normalize(text), normal) << text;
}

// With the normalised forms kept in a NormalizedNames, every match comes out as without, and each
// name is normalised once for all the comparisons it takes part in.
TEST(ImportNameMatcher, KeptNormalFormsGiveTheSameMatches) {
    // "Bolt rifle" and "Bolt Rifle" share one normal form but not one score: the query "Bolt
    // rifle" gives 100 for the first and 95 for the second, so kept forms must not replace the
    // comparison of the raw texts.
    const std::vector<std::string> names = {"Bolt rifle", "Bolt Rifle", "Bolt pistol", "Bolts", "Gladius Task Force",
                                            "Gladius", "Task", "Gladiu", "", "!!!", "Captain w/ Jump Pack"};
    // The last query comes when the store is already filled by the earlier ones.
    const char* queries[] = {"Bolt", "bolt rifle", "Gladius", "Task", "", "Captain with Jump Pack", "Plasma", "Bolt rifle"};
    // The written return type keeps this a reference; a deduced one would copy each string.
    auto self = [](const std::string& x) -> const std::string& { return x; };
    NormalizedNames kept;
    for (const char* q : queries) {
        SCOPED_TRACE(q);
        // 60 lets misspellings in, 75 starts at prefixes, and 90 leaves plurals and better.
        for (int minScore : {60, 75, 90}) {
            const auto plain = ImportNameMatcher::bestMatch(q, names, self, minScore);
            const auto cached = ImportNameMatcher::bestMatch(q, names, self, kept, minScore);
            // Must stop the test here, since the checks below dereference both results once plain
            // has a value.
            ASSERT_EQ(plain.has_value(), cached.has_value());
            if (plain) {
                EXPECT_EQ(cached->candidate, plain->candidate);
                EXPECT_EQ(cached->score, plain->score);
                EXPECT_EQ(cached->ambiguous, plain->ambiguous);
            }
            const auto all = ImportNameMatcher::allMatches(q, names, self, minScore);
            const auto allCached = ImportNameMatcher::allMatches(q, names, self, kept, minScore);
            // Equal sizes are required before the loop indexes both lists with one counter.
            ASSERT_EQ(all.size(), allCached.size());
            for (std::size_t i = 0; i < all.size(); ++i) {
                EXPECT_EQ(allCached[i].candidate, all[i].candidate);
                EXPECT_EQ(allCached[i].score, all[i].score);
            }
        }
    }
    const std::string& first = kept.of("Bolt rifle");
    EXPECT_EQ(first, "boltrifle");
    // The key is put together at run time, so the lookup has to go by content; the same address
    // shows that no second entry was made.
    EXPECT_EQ(&kept.of(std::string("Bolt") + " rifle"), &first) << "normalised once, then looked up";
}

// A tie is ambiguous only between different normal forms. "Bolt rifle" and "Bolt Rifle" tie at 95
// with one form, so the match is clear; for "Bolt", the rifle and the pistol tie at 75 with two
// forms, so the first is returned and flagged.
TEST(ImportNameMatcher, BestMatchAmbiguityFollowsNormalisedKeys) {
    const std::vector<std::string> rifles = {"Bolt rifle", "Bolt Rifle"};
    auto self = [](const std::string& s) -> const std::string& { return s; };
    auto a = ImportNameMatcher::bestMatch("bolt rifle", rifles, self);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->score, 95);
    EXPECT_FALSE(a->ambiguous);
    const std::vector<std::string> bolts = {"Bolt rifle", "Bolt pistol"};
    auto b = ImportNameMatcher::bestMatch("Bolt", bolts, self);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->ambiguous);
    EXPECT_EQ(b->candidate, "Bolt rifle");
    EXPECT_FALSE(ImportNameMatcher::bestMatch("Plasma", bolts, self));
    // A later, better candidate clears the ambiguity.
    const std::vector<std::string> three = {"Bolt rifle", "Bolt pistol", "Bolts"};
    // "Bolts" is a plural worth 90 and beats the two candidates tied at 75, although it comes
    // last.
    auto c = ImportNameMatcher::bestMatch("Bolt", three, self);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->candidate, "Bolts");
    EXPECT_FALSE(c->ambiguous);
}

TEST(ImportNameMatcher, AllMatchesSortsByScoreThenPosition) {
    const std::vector<std::string> names = {"Gladius Task Force", "Gladius", "Task", "Gladiu"};
    // The projection returns by value here, so allMatches has to accept that as well as a
    // reference. "Task" falls below 60 and drops out, which leaves three of the four names.
    auto all = ImportNameMatcher::allMatches("Gladius", names, [](const std::string& s) { return s; }, 60);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].candidate, "Gladius");
    EXPECT_EQ(all[1].candidate, "Gladiu");  // "gladius" is "gladiu" and "s": a plural, 90
    EXPECT_EQ(all[2].candidate, "Gladius Task Force");
    EXPECT_EQ(all[2].score, 75);
}

}  // namespace
}  // namespace tallyhorn
