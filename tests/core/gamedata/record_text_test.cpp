// The record-text passes that skip texts they would not change give exactly what the full passes
// give, on texts with and without something to replace.

#include "core/gamedata/record_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gamedata/catalogue_parser.h"

namespace tallyhorn {
namespace {

TEST(GameDataRecordText, SkippingPassesEqualTheFullPasses) {
    const std::vector<std::string> texts = {
        "",
        "plain text well past the short-string length of the library",
        "Square \xE2\x97\xBE and bullet \xE2\x96\xAB and selector \xEF\xB8\x8F gone",
        "other three-byte text \xE2\x80\x94 stays \xEF\xBC\x81",
        "an <ins>inserted</ins> word, < not a tag, < / INS >",
        "Abilities: - Deadly Demise. - [Hazardous] and a-b - c",
        "ends with - ",
        "caf\xC3\xA9 - Caf\xC3\xA9",
    };
    for (const auto& text : texts) {
        EXPECT_EQ(recordtext::normalizedGlyphs(text), CatalogTextUtils::normalizeGlyphs(text)) << text;
        EXPECT_EQ(recordtext::restoredBullets(text), CatalogTextUtils::restoreFlattenedBullets(text)) << text;
    }
}

// The passes look for what they could change a block of bytes at a time: a bullet or glyph must be
// found wherever it lies, across a block's edge and in the short tail after the last block, and
// the texts a load builds in place (characteristic values) must come out as the full passes give.
TEST(GameDataRecordText, MarksAreFoundAtEveryPlaceOfAText) {
    const std::vector<std::string> marks = {
        ". - Bullet",       // a bullet the pass turns onto its own line
        ": - [x]",          //
        "\xE2\x97\xBE",     // a glyph replaced
        "\xEF\xB8\x8F",     // a selector removed
        "<ins>new</ins>",   // an ins tag taken out
    };
    const auto fullPasses = [](const std::string& text) {
        return CatalogTextUtils::normalizeGlyphs(CatalogTextUtils::restoreFlattenedBullets(text));
    };
    int checked = 0;
    for (const auto& mark : marks) {
        for (std::size_t length = 0; length <= 40; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                const std::string text = std::string(at, 'a') + mark + std::string(length - at, 'b');
                ASSERT_NE(fullPasses(text), text) << "the mark must be one the passes change: " << mark;
                std::string inPlace = text;
                recordtext::restoreBulletsAndGlyphs(inPlace);
                ASSERT_EQ(inPlace, fullPasses(text)) << "at " << at << " of " << text;
                ASSERT_EQ(recordtext::restoredBullets(text), CatalogTextUtils::restoreFlattenedBullets(text)) << text;
                ASSERT_EQ(recordtext::normalizedGlyphs(text), CatalogTextUtils::normalizeGlyphs(text)) << text;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 4000);
    // A bullet and a glyph together, in either order and block.
    for (std::size_t gap = 0; gap <= 40; ++gap) {
        for (const bool glyphFirst : {false, true}) {
            const std::string a = glyphFirst ? "\xE2\x97\xBE" : ". - Bullet";
            const std::string b = glyphFirst ? ". - Bullet" : "\xE2\x97\xBE";
            const std::string text = "x" + a + std::string(gap, ' ') + b + "y";
            std::string inPlace = text;
            recordtext::restoreBulletsAndGlyphs(inPlace);
            EXPECT_EQ(inPlace, fullPasses(text)) << text;
        }
    }
}

// Through the load road: an entry's characteristic values (both passes) and a shared profile's
// (glyphs only) with the marks at every place of texts up to two blocks long.
TEST(GameDataRecordText, LoadedCharacteristicsTakeThePassesWhereverTheMarkLies) {
    const auto escaped = [](const std::string& text) {
        std::string out;
        for (char c : text) out += c == '<' ? std::string("&lt;") : std::string(1, c);
        return out;
    };
    std::vector<std::string> texts;
    for (const std::string mark : {". - Bullet", "\xE2\x97\xBE", "<ins>new</ins>"})
        for (std::size_t at = 0; at <= 36; ++at) texts.push_back(std::string(at, 'a') + mark + std::string(36 - at, 'b'));
    std::string characteristics;
    for (const auto& t : texts) characteristics += "<characteristic name=\"c\">" + escaped(t) + "</characteristic>";
    const Catalogue c = CatalogueParser::parseCatalogue(
        "<catalogue id=\"c\"><sharedSelectionEntries><selectionEntry id=\"e\"><profiles><profile id=\"p\">"
        "<characteristics>" + characteristics + "</characteristics></profile></profiles></selectionEntry>"
        "</sharedSelectionEntries><sharedProfiles><profile id=\"s\"><characteristics>" + characteristics +
        "</characteristics></profile></sharedProfiles></catalogue>");
    const auto& entryValues = c.sharedSelectionEntries[0].profiles[0].characteristics;
    const auto& sharedValues = c.sharedProfiles[0].characteristics;
    ASSERT_EQ(entryValues.size(), texts.size());
    ASSERT_EQ(sharedValues.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(entryValues[i].value,
                  CatalogTextUtils::normalizeGlyphs(CatalogTextUtils::restoreFlattenedBullets(texts[i])))
            << texts[i];
        EXPECT_EQ(sharedValues[i].value, CatalogTextUtils::normalizeGlyphs(texts[i])) << texts[i];
    }
}

}  // namespace
}  // namespace tallyhorn
