// ASCII letter case: the one compare that the data's keywords, ids and names go through.

#include <gtest/gtest.h>

#include "core/util/ascii_case.h"

namespace tallyhorn {
namespace {

TEST(AsciiCase, EqualsAndContainsIgnoreOnlyAsciiLetterCase) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Warlord", "warlord", true},   {"WARLORD", "wArLoRd", true}, {"warlord", "warlords", false},
        {"", "", true},                 {"a1-_", "A1-_", true},        {"[", "{", false},  // 0x5B and 0x7B are not letters
        {"\xC3\x84", "\xC3\xA4", false},  // "Ä" and "ä": other letters are compared as written
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(equalsIgnoringAsciiCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
    EXPECT_TRUE(containsIgnoringAsciiCase("Space WH40K-10E_main", "wh40k-10e"));
    EXPECT_TRUE(containsIgnoringAsciiCase("abc", ""));
    EXPECT_FALSE(containsIgnoringAsciiCase("wh40k-1", "wh40k-10e"));
    EXPECT_EQ(toLowerAscii("Detachment Points \xC3\x84"), "detachment points \xC3\x84");
}

}  // namespace
}  // namespace tallyhorn
