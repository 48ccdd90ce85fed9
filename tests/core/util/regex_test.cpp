#include "core/util/regex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tallyhorn {
namespace {

struct SearchCase {
    const char* pattern;
    unsigned flags;
    const char* text;
    bool found;
};

class RegexSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(RegexSearch, FindsAsListTextsExpect) {
    const auto& c = GetParam();
    EXPECT_EQ(Regex(c.pattern, c.flags).search(c.text), c.found) << c.pattern << " in " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegexSearch,
    ::testing::Values(
        // "\s" is the list-text white-space set: no-break, narrow no-break, ideographic, BOM...
        SearchCase{R"(^a\sb$)", Regex::none, "a\xC2\xA0" "b", true},
        SearchCase{R"(^a\sb$)", Regex::none, "a\xE2\x80\xAF" "b", true},
        SearchCase{R"(^a\sb$)", Regex::none, "a\xE3\x80\x80" "b", true},
        SearchCase{R"(^a\sb$)", Regex::none, "a\xEF\xBB\xBF" "b", true},
        SearchCase{R"(^a\sb$)", Regex::none, "a\tb", true},
        // ... but not the next-line control U+0085.
        SearchCase{R"(^a\sb$)", Regex::none, "a\xC2\x85" "b", false},
        // Inside brackets too.
        SearchCase{R"(^a[\s,]b$)", Regex::none, "a\xC2\xA0" "b", true},
        SearchCase{R"(^a[\s,]b$)", Regex::none, "a,b", true},
        // "\S" is the complement: a no-break space is no "\S".
        SearchCase{R"(^\S$)", Regex::none, "\xC2\xA0", false},
        SearchCase{R"(^\S$)", Regex::none, "\xC3\xA9", true},
        // "$" only at the very end, not before a final line feed.
        SearchCase{R"(pts$)", Regex::none, "80 pts\n", false},
        SearchCase{R"(pts$)", Regex::dollarBeforeFinalNewline, "80 pts\n", true},
        // Caseless folds accented letters.
        SearchCase{"^Unité Attachée$", Regex::caseless, "UNITÉ ATTACHÉE", true},
        SearchCase{"^incursión", Regex::caseless, "INCURSIÓN (1000 puntos)", true},
        SearchCase{"^incursión", Regex::none, "INCURSIÓN", false},
        // "\d", "\w" and "\b" stay ASCII.
        SearchCase{R"(^\d$)", Regex::none, "\xD9\xA3", false},
        SearchCase{R"(\bwith\b)", Regex::none, "withé", true},
        // Malformed UTF-8 does not stop the search elsewhere in the text.
        SearchCase{"Points", Regex::none, "\xFF\xFE 80 Points", true},
        // Unicode classes: "\s" takes every Unicode space, U+0085 included.
        SearchCase{R"((^|\s)non-)", Regex::caseless | Regex::unicodeClasses, "x\xC2\x85NON-y", true}));

TEST(Regex, GroupsReportOffsetsAndUnsetGroups) {
    const Regex r(R"(^(?:([A-Za-z]+?)(\d+):\s*)?(\d+)x\s+(.+)$)");
    const auto with = r.find("Char1: 1x Captain");
    ASSERT_TRUE(with);
    EXPECT_EQ((*with)[1], "Char");
    EXPECT_EQ((*with)[2], "1");
    EXPECT_EQ((*with)[4], "Captain");
    const auto without = r.find("5x Intercessors");
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->has(1));
    EXPECT_TRUE(without->has(3));
    EXPECT_EQ((*without)[1], "");
    EXPECT_EQ(without->groupCount(), 4u);
}

TEST(Regex, SplitReplaceAndEscape) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Regex("(?=\xE2\x80\xA2)").split("a \xE2\x80\xA2 b \xE2\x80\xA2 c"),
              (V{"a ", "\xE2\x80\xA2 b ", "\xE2\x80\xA2 c"}));
    EXPECT_EQ(Regex("(?=x)").split("xax"), (V{"xa", "x"}));
    EXPECT_EQ(Regex(R"(,\s*|\s+and\s+)").split("a, b and c"), (V{"a", "b", "c"}));
    EXPECT_EQ(Regex(",").split(",a,"), (V{"", "a", ""}));
    EXPECT_EQ(Regex(R"(\s+)").replaceAll("a \xC2\xA0 b  c", " "), "a b c");
    EXPECT_EQ(Regex("^x").replaceFirst("xxa", ""), "xa");
    const std::string special = R"(a.b*c(d)[e]+?^$|\{}/-)";
    EXPECT_TRUE(Regex("^" + Regex::escape(special) + "$").search(special));
    EXPECT_FALSE(Regex("^" + Regex::escape("a.b") + "$").search("axb"));
}

TEST(Regex, RefusesWhatItCannotSpell) {
    EXPECT_THROW(Regex("(unclosed"), std::invalid_argument);
    EXPECT_THROW(Regex(R"([\S])"), std::invalid_argument);
    // "]" first in brackets is a member, so the class stays open up to the second "]".
    EXPECT_TRUE(Regex(R"(^[]\s]+$)").search("] ]"));
}

}  // namespace
}  // namespace tallyhorn
