/*
 * Checks how parseRichText turns markup into styled spans, how cleanTextForDisplay drops or
 * replaces characters, and what trim counts as white space. Span lists are compared whole and in
 * order, so a missing, extra or merged span fails its row. The parser is also called from eight
 * threads at once and on very long input, where shared state or deep recursion would show.
 */
#include "core/util/text_utils.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tallyhorn {
namespace {

using Spans = std::vector<StyledSpan>;
constexpr SpanStyle P = SpanStyle::plain;
constexpr SpanStyle B = SpanStyle::bold;
constexpr SpanStyle I = SpanStyle::italic;
constexpr SpanStyle U = SpanStyle::upper;

std::string describe(const Spans& spans) {
    std::string out;
    // The style appears as its enum number, which is enough to tell spans apart in a failure
    // message.
    for (const auto& s : spans) out += "[" + std::to_string(static_cast<int>(s.style)) + ":" + s.text + "]";
    return out;
}

TEST(ParseRichTextTest, SplitsMarkupIntoSpans) {
    struct Case {
        std::string input;
        Spans expected;
    };
    // Caps markup changes the text itself, and inside bold the span keeps the bold style, so
    // **^^Both^^** gives BOTH in bold. The bracket form is bold too but leaves the case alone. A
    // roll such as 4+: gets a span of two line breaks before it, even at the start of the text. A
    // marker without a partner stays plain text.
    const Case cases[] = {
        {"", {}},
        {"plain text", {{"plain text", P}}},
        {"**Bold** then plain", {{"Bold", B}, {" then plain", P}}},
        {"a ^^caps^^ b", {{"a ", P}, {"CAPS", U}, {" b", P}}},
        {"**^^Both^^** x", {{"BOTH", B}, {" x", P}}},
        {"^^**Both**^^", {{"BOTH", B}}},
        {"[^^Keyword^^] hit", {{"Keyword", B}, {" hit", P}}},
        {"Roll 4+: wound", {{"Roll ", P}, {"\n\n", P}, {"4+:", B}, {" wound", P}}},
        {"12+:x", {{"\n\n", P}, {"12+:", B}, {"x", P}}},
        {"un_der_score", {{"un", P}, {"der", I}, {"score", P}}},
        {"**", {{"**", P}}},
        {"^^open", {{"^^open", P}}},
        {"****", {{"****", P}}},  // the inner part needs a character
        {"x]]y", {{"x]y", P}}},
        {"[^^A]]^^]", {{"[", P}, {"A]", U}, {"]", P}}},  // "]]" collapses first: no bracket form, a caps form
        {"**a**b**c**", {{"a", B}, {"b", P}, {"c", B}}},
        {"^^\xC3\xA9t\xC3\xA9 stra\xC3\x9F" "e^^", {{"\xC3\x89T\xC3\x89 STRASSE", U}}},
    };
    for (const Case& c : cases) {
        const Spans actual = TextUtils::parseRichText(c.input);
        EXPECT_EQ(actual, c.expected) << c.input << " gave " << describe(actual);
    }
}

TEST(ParseRichTextTest, IsSafeFromManyThreads) {
    std::vector<std::thread> threads;
    // One int for each thread, sized before the threads start, so they write to separate elements
    // without a lock and the vector never moves.
    std::vector<int> ok(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&ok, t] {
            for (int i = 0; i < 500; ++i) {
                // The eight spans are A, a blank, b, a blank, two line breaks, 3+:, a blank and C.
                const Spans s = TextUtils::parseRichText("**A** _b_ 3+: ^^c^^");
                if (s.size() == 8 && s[0].text == "A" && s[7].text == "C") ++ok[t];
            }
        });
    }
    // The counts may be read only after their threads have ended.
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(ok[t], 500);
}

TEST(CleanTextForDisplayTest, KeepsOnlyShowableCharacters) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // A square becomes a line break, and so does an â between blanks, which takes both blanks with
    // it. Other characters outside the ranges vanish without a replacement, as do malformed bytes.
    // The trim comes last, or the blank after a dropped bullet would remain.
    const Case cases[] = {
        {"", ""},
        {"  Range 24\" \t", "Range 24\""},
        {"18\xC2\xB0 angle", "18 angle"},                               // degree sign
        {"\xE2\x80\xA2 point", "point"},                                 // bullet, then trimmed
        {"Roar \xF0\x9F\x92\x80!", "Roar !"},                           // emoji go whole
        {"Caf\xC3\xA9 \xC5\x81\xC3\xB3" "d\xC5\xBA", "Caf\xC3\xA9 \xC5\x81\xC3\xB3" "d\xC5\xBA"},  // U+00C0..U+024F stay
        {"a\xE2\x80\x94" "b \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x88\x92" "1", "a\xE2\x80\x94" "b \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x88\x92" "1"},
        {"a\xE2\x96\xA0" "b", "a\nb"},
        {"a \xC3\xA2 b", "a\nb"},
        {"\xC3\xA2 alone", "\xC3\xA2 alone"},                            // no blank before it
        {"\xC2\xA0x\xC2\xA0", "x"},                                       // NBSP is outside the ranges
        {"bad\xFF" "byte", "badbyte"},
    };
    for (const Case& c : cases) EXPECT_EQ(TextUtils::cleanTextForDisplay(c.input), c.expected) << c.input;
}

TEST(TextTrimTest, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(TextUtils::trim(""), "");
    EXPECT_EQ(TextUtils::trim(" \t\n "), "");
    EXPECT_EQ(TextUtils::trim("\xE3\x80\x80" "a b\xC2\xA0\xE2\x80\xAF"), "a b");
    EXPECT_EQ(TextUtils::trim("\xEF\xBB\xBFx\xC2\x85"), "x");
    EXPECT_EQ(TextUtils::trim("x\xE2\x80\x8B"), "x\xE2\x80\x8B");  // zero-width space is not white space
    // The stray byte ends the text, so the blank before it is not at the edge and stays as well.
    EXPECT_EQ(TextUtils::trim("x \x80"), "x \x80");                 // a stray byte is kept
}

}  // namespace
}  // namespace tallyhorn

namespace tallyhorn {
namespace {

TEST(ParseRichTextTest, HandlesLongTextsWithOpenMarkers) {
    // Unclosed forms make the matcher scan to the end from every marker.
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "**^^_[^^ 1a";
    text += "**closed**";
    const auto spans = TextUtils::parseRichText(text);
    // Calling back() on an empty vector is undefined, so an empty result has to stop the test
    // here.
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans.back().text, "closed");
    EXPECT_EQ(spans.back().style, SpanStyle::bold);

    // A matcher that recursed for each character could run out of stack on an inner part this
    // long.
    const std::string longInner = "**" + std::string(2'000'000, 'a') + "**";
    const auto one = TextUtils::parseRichText(longInner);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].text.size(), 2'000'000u);
}

}  // namespace
}  // namespace tallyhorn
