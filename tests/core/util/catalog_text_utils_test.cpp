/*
 * Runs two text clean-ups over tables of input and expected output: one replaces square glyphs and
 * ins tags, the other puts flattened bullets back on their own lines. A row reaches its test as
 * the fixture's parameter, so a new case needs only a new row. Rows that expect their input back
 * mark where a replacement must not happen.
 */
#include "core/util/catalog_text_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyhorn {
namespace {

struct Case {
    // Becomes the suffix of the test's name, so it must be unique within its suite and hold only
    // ASCII letters, digits or underscores.
    const char* name;
    std::string input;
    std::string expected;
};

class NormalizeGlyphsTest : public ::testing::TestWithParam<Case> {};

TEST_P(NormalizeGlyphsTest, ReplacesGlyphsAndInsTags) {
    EXPECT_EQ(CatalogTextUtils::normalizeGlyphs(GetParam().input), GetParam().expected);
}

// The selector U+FE0F has to go before tags are matched, or "<", selector, "ins>" would not become
// "**". A no-break space counts as blank inside a tag, but U+0085 does not. The last row ends
// after two bytes of a three-byte glyph, which must stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeGlyphsTest,
    ::testing::Values(
        Case{"empty", "", ""},
        Case{"plainAscii", "Roll a D6: on a 4+ it dies.", "Roll a D6: on a 4+ it dies."},
        Case{"otherE2GlyphsStay", "It\xE2\x80\x99s \xE2\x80\xA2 \xE2\x96\xA0", "It\xE2\x80\x99s \xE2\x80\xA2 \xE2\x96\xA0"},
        Case{"blackMediumSquareWithSelector", "\xE2\x97\xBC\xEF\xB8\x8F Aura", "\xE2\x96\xA0 Aura"},
        Case{"allBlackSquares", "\xE2\x96\xAA\xE2\x97\xBE\xE2\x97\xBC\xE2\xAC\x9B", "\xE2\x96\xA0\xE2\x96\xA0\xE2\x96\xA0\xE2\x96\xA0"},
        Case{"allWhiteSquares", "\xE2\x96\xAB\xE2\x97\xBD\xE2\x97\xBB\xE2\xAC\x9C", "\xE2\x97\xA6\xE2\x97\xA6\xE2\x97\xA6\xE2\x97\xA6"},
        Case{"selectorAlone", "\xE2\x9D\xA4\xEF\xB8\x8F", "\xE2\x9D\xA4"},
        Case{"insTagsLower", "<ins>Hit</ins> roll", "**Hit** roll"},
        Case{"insTagsCapitalsWithBlanks", "a < INS >b< / Ins >c", "a **b**c"},
        Case{"insTagsTabsAndNbsp", "<\t/\xC2\xA0ins\n>", "**"},
        Case{"selectorRemovalJoinsTag", "<\xEF\xB8\x8Fins>x", "**x"},
        Case{"notInsTags", "<insert> <in> <ins <b>x</b> a<b", "<insert> <in> <ins <b>x</b> a<b"},
        Case{"nextLineIsNotTagSpace", "<\xC2\x85ins>", "<\xC2\x85ins>"},
        Case{"truncatedGlyphAtEnd", "x\xE2\x97", "x\xE2\x97"}),
    [](const auto& info) { return std::string(info.param.name); });

class RestoreFlattenedBulletsTest : public ::testing::TestWithParam<Case> {};

TEST_P(RestoreFlattenedBulletsTest, PutsBulletsOnTheirOwnLines) {
    EXPECT_EQ(CatalogTextUtils::restoreFlattenedBullets(GetParam().input), GetParam().expected);
}

// A break needs a colon or full stop before " - " and a capital or marker after it. In "x. - - Y"
// the first hyphen is followed by another hyphen and the second has no stop before it, so neither
// breaks.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreFlattenedBulletsTest,
    ::testing::Values(
        Case{"empty", "", ""},
        Case{"colonAndFullStop", "Select one: - Lethal Hits. - Sustained Hits.",
             "Select one:\n- Lethal Hits.\n- Sustained Hits."},
        Case{"markerStarts", "a: - *b. - ^^c. - +1. - [x]", "a:\n- *b.\n- ^^c.\n- +1.\n- [x]"},
        Case{"lowerCaseStays", "one: - two", "one: - two"},
        Case{"afterCommaStays", "one, - Two", "one, - Two"},
        Case{"betweenWordsStays", "close - Combat", "close - Combat"},
        Case{"doubleHyphenStays", "x. - - Y", "x. - - Y"},
        Case{"atTextEnd", "end. - ", "end. - "},
        Case{"atTextStart", " - A", " - A"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallyhorn
