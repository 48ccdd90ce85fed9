/*
 * Runs sanitizeText over a table of inputs and compares whole results, so the order of its steps
 * is pinned as well as their effect. Quotes go before the script prefix, that prefix before the
 * data prefix, and the trim comes before the cut. The limit counts UTF-16 code units although the
 * strings hold UTF-8, which the second test checks with a letter outside ASCII.
 */
#include "core/util/text_sanitization_utils.h"

#include <gtest/gtest.h>

#include "core/util/utf16.h"

namespace tallyhorn {
namespace {

struct Case {
    std::string input;
    // In UTF-16 code units, not bytes.
    std::size_t max;
    bool allowNewlines;
    bool trim;
    std::string expected;
};

TEST(SanitizeTextTest, AppliesTheStepsInOrder) {
    // Some literals are split after a hex escape because the escape would take a following b, c or
    // d as another digit. In a<x<y>b>c the first < pairs with the nearest >, so <x<y> goes and the
    // later > stays.
    const Case cases[] = {
        {"Captain", 50, false, true, "Captain"},
        {"  Captain  ", 50, false, true, "Captain"},
        {"  Captain  ", 50, false, false, "  Captain  "},
        {"<b>Captain</b>", 50, false, true, "Captain"},
        {"a<b", 50, false, true, "a<b"},                         // no later ">"
        {"a<x<y>b>c", 50, false, true, "ab>c"},
        {"it's \"my\" {list}; [x] \\", 50, false, true, "its my list x"},
        {"JaVaScRiPt:alert(1)", 50, false, true, "alert(1)"},
        {"DATA:text", 50, false, true, "text"},
        {"jav'ascript:x", 50, false, true, "x"},                 // the quote goes first
        {"javajavascript:script:x", 50, false, true, "javascript:x"},  // one pass only
        {"dajavascript:ta:x", 50, false, true, "x"},             // "data:" is removed after
        {"line\nbreak", 50, false, true, "linebreak"},
        {"line\nbreak", 50, true, true, "line\nbreak"},
        {"tab\there\r\n", 50, true, true, "tabhere"},
        {"a\x7F" "b\xC2\x85" "c\xC2\x9F" "d", 50, false, true, "abcd"},
        {"z\xE2\x80\x8Bw\xE2\x80\x8C\xE2\x80\x8D\xEF\xBB\xBF" "s", 50, false, true, "zws"},
        {"abcdefgh", 5, false, true, "abcde"},
        {"   abcdefgh", 5, false, true, "abcde"},                // trimmed before the cut
        {"ab\xF0\x9F\x92\x80", 3, false, true, "ab"},            // a pair is never cut in half
        {"bad\xFF" "x", 50, false, true, "bad\xEF\xBF\xBDx"},     // malformed bytes become U+FFFD
        {"", 10, false, true, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextSanitizationUtils::sanitizeText(c.input, c.max, c.allowNewlines, c.trim), c.expected)
            << c.input;
    }
}

TEST(SanitizeTextTest, KeepsExactlyTheLimitInCodeUnits) {
    // The accented letter takes two bytes but one unit, so the ten units kept are eleven bytes.
    const std::string name = "  \xC3\x89" "lite Intercessor Squad Sergeant  ";
    const std::string out = TextSanitizationUtils::sanitizeText(name, 10);
    EXPECT_EQ(utf16::length(out), 10u);
    EXPECT_EQ(out, "\xC3\x89lite Inte");
}

}  // namespace
}  // namespace tallyhorn
