/*
 * Checks the helpers that measure and cut UTF-8 text in UTF-16 code units, and the decoding and
 * encoding of single code points. decodeAt gives a value with the number of bytes it took, and
 * malformed input gives U+FFFD instead of a failure.
 */
#include "core/util/utf16.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

TEST(Utf16Test, LengthCountsCodeUnits) {
    EXPECT_EQ(utf16::length(""), 0u);
    EXPECT_EQ(utf16::length("abc"), 3u);
    EXPECT_EQ(utf16::length("\xC3\xA9t\xC3\xA9"), 3u);        // été
    EXPECT_EQ(utf16::length("\xE2\x96\xA0"), 1u);             // U+25A0
    EXPECT_EQ(utf16::length("\xF0\x9F\x92\x80!"), 3u);        // U+1F480 is a surrogate pair
    EXPECT_EQ(utf16::length("a\xFF" "b"), 3u);                // a malformed byte counts once
    EXPECT_EQ(utf16::length("\xE2\x96"), 2u);                 // a cut sequence: two bad bytes
}

TEST(Utf16Test, TruncateNeverSplitsACodePoint) {
    struct Case {
        std::string input;
        // In code units. The cut falls back to the last whole code point that fits: a letter and a
        // pair make three units, so a limit of 2 keeps the letter alone and the result is one unit
        // short.
        std::size_t max;
        std::string expected;
    };
    const Case cases[] = {
        {"abcdef", 3, "abc"},
        {"abc", 10, "abc"},
        {"abc", 0, ""},
        {"\xC3\xA9\xC3\xA9", 1, "\xC3\xA9"},
        {"a\xF0\x9F\x92\x80" "b", 2, "a"},     // the pair does not fit in one unit
        {"a\xF0\x9F\x92\x80" "b", 3, "a\xF0\x9F\x92\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf16::truncate(c.input, c.max), c.expected) << c.input << " " << c.max;
}

TEST(Utf16Test, DecodeRejectsMalformedSequences) {
    EXPECT_EQ(utf16::decodeAt("\xC0\x80", 0).value, 0xFFFDu);      // overlong
    EXPECT_EQ(utf16::decodeAt("\xED\xA0\x80", 0).value, 0xFFFDu);  // surrogate
    // These bytes would give U+110000, one past the last code point, U+10FFFF.
    EXPECT_EQ(utf16::decodeAt("\xF4\x90\x80\x80", 0).value, 0xFFFDu);
    const auto ok = utf16::decodeAt("\xF0\x9F\x92\x80", 0);
    EXPECT_EQ(ok.value, 0x1F480u);
    EXPECT_EQ(ok.bytes, 4u);
    std::string out;
    utf16::appendUtf8(out, 0x1F480);
    // Each call adds to the end, so the string holds four bytes and then two.
    utf16::appendUtf8(out, 0xE9);
    EXPECT_EQ(out, "\xF0\x9F\x92\x80\xC3\xA9");
}

}  // namespace
}  // namespace tallyhorn
