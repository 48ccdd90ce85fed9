#include "core/textimport/import_name_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyhorn {
namespace {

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
}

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
                                           ScoreCase{"Salt & Pepper", "salt and pepper", 95}));

TEST(ImportNameMatcher, NormalizeKeepsLettersAndDigitsOnly) {
    EXPECT_EQ(ImportNameMatcher::normalize("Captain with Jump Pack"), "captainwjumppack");
    EXPECT_EQ(ImportNameMatcher::normalize("Armour of Contempt"), "armorofcontempt");
    EXPECT_EQ(ImportNameMatcher::normalize("ÉLIMINEZ l’adversaire"), "eliminezladversaire");
    EXPECT_EQ(ImportNameMatcher::normalize("Ñandú 2x"), "nandu2x");
    EXPECT_EQ(ImportNameMatcher::normalize("Λάμδα"), "");
}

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
    auto c = ImportNameMatcher::bestMatch("Bolt", three, self);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->candidate, "Bolts");
    EXPECT_FALSE(c->ambiguous);
}

TEST(ImportNameMatcher, AllMatchesSortsByScoreThenPosition) {
    const std::vector<std::string> names = {"Gladius Task Force", "Gladius", "Task", "Gladiu"};
    auto all = ImportNameMatcher::allMatches("Gladius", names, [](const std::string& s) { return s; }, 60);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].candidate, "Gladius");
    EXPECT_EQ(all[1].candidate, "Gladiu");  // "gladius" is "gladiu" and "s": a plural, 90
    EXPECT_EQ(all[2].candidate, "Gladius Task Force");
    EXPECT_EQ(all[2].score, 75);
}

}  // namespace
}  // namespace tallyhorn
