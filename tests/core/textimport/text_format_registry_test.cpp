#include "core/textimport/text_format_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyhorn {
namespace {

TEST(TextFormatRegistry, FormatsInOrder) {
    const auto& formats = textImportFormats();
    ASSERT_EQ(formats.size(), 4u);
    EXPECT_EQ(formats[0].id, "gw-11e");
    EXPECT_EQ(formats[1].id, "th-wtc");
    EXPECT_EQ(formats[2].id, "nr-tournament");
    EXPECT_EQ(formats[3].id, "th-detailed");
}

TEST(TextFormatRegistry, PicksTheFormatThatParses) {
    struct Case {
        std::string text;
        const char* id;  // nullptr: not read
    };
    const Case cases[] = {
        {"L (2000 Points)\nGladius (2 Detachment Points)\nCHARACTERS\nCaptain (80 Points)\n", "gw-11e"},
        {"+ FACTION KEYWORD: Imperium\n+ DETACHMENT: Gladius\n1x Captain (80 pts)\n", "nr-tournament"},
        {"++++++++++\nList Name: A\nDetachment(s): B\n++++++++++\nCaptain (80 pts)\n", "th-wtc"},
        {"L - SM - Gladius (80 Points)\nCHARACTERS:\nCaptain (80 pts)\n  • Warlord\n", "th-detailed"},
        // The official-app test accepts this text (a detachment line) but its parser reads no
        // unit in it; the tournament reader, tried next, takes it.
        {"Gladius (2 Detachment Points)\n+ FACTION KEYWORD: Imperium\n+ DETACHMENT: Gladius\n"
         "CHARACTERS\n1x Captain (80 pts): Bolt pistol\n",
         "nr-tournament"},
        {"just some words", nullptr},
    };
    for (const auto& c : cases) {
        const auto parsed = parseTextFormat(c.text);
        if (!c.id) {
            EXPECT_FALSE(parsed) << c.text;
            EXPECT_EQ(sniffTextFormat(c.text), nullptr);
            continue;
        }
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->second, c.id) << c.text;
    }
}

TEST(TextFormatRegistry, AFormatErrorFallsThroughToTheNextFormat) {
    const std::string text = "Gladius (2 Detachment Points)\n+ FACTION KEYWORD: Imperium\n+ DETACHMENT: Gladius\n"
                             "CHARACTERS\n1x Captain (80 pts): Bolt pistol\n";
    // Its unit line is the tournament text's own, so the official app's reader no longer takes
    // it first, whatever else the text looks like.
    ASSERT_NE(sniffTextFormat(text), nullptr);
    EXPECT_EQ(sniffTextFormat(text)->id, "nr-tournament");
    const auto parsed = parseTextFormat(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->second, "nr-tournament");
    EXPECT_EQ(parsed->first.units.at(0).name, "Captain");
}

TEST(TextFormatRegistry, NoBreakSpacesAreSeenAlikeBySniffAndParse) {
    // The only marker is written with no-break spaces; sniffing must not refuse what parses.
    const std::string text = "L (2000 Points)\nGladius (2\xC2\xA0" "Detachment\xE2\x80\xAFPoints)\nCHARACTERS\nCaptain (80 Points)\n";
    const auto parsed = parseTextFormat(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->second, "gw-11e");
    ASSERT_NE(sniffTextFormat(text), nullptr);
    EXPECT_EQ(sniffTextFormat(text)->id, "gw-11e");
    EXPECT_EQ(withPlainSpaces("a\xC2\xA0" "b\xE2\x80\xAF" "c"), "a b c");
}

}  // namespace
}  // namespace tallyhorn
