// The record-text passes that skip texts they would not change give exactly what the full passes
// give, on texts with and without something to replace.

#include "core/gamedata/record_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace tallyhorn
