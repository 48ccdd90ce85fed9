/*
 * Fixes three text functions by pairs of input and output: one turns markup into plain or
 * bold-marked text, one folds spellings of a detachment name into one key, and one builds the
 * display name of a weapon profile. None of them needs tables or a query object. Profile names are
 * free of markup as well, as the bold tags around "Melta" show.
 */
#include "core/reference/reference_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

struct CleanCase {
    const char* name;
    std::string input;
    bool keepBold;
    std::string expected;
};

TEST(CleanReferenceText, EachStepOfTheCleaning) {
    // A doubled backslash in these literals is one real backslash, so "a\\nb" holds a backslash
    // and an n as two characters, while "\n" is a true line feed. The steps act on each other's
    // results: "&amp;lt;" first becomes "&lt;" and then "<".
    const std::vector<CleanCase> cases = {
        {"empty", "", false, ""},
        {"escaped line feed", "a\\nb", false, "a\nb"},
        {"escaped crlf", "a\\r\\nb", false, "a\nb"},
        {"slash n", "a/nb", false, "a\nb"},
        {"escaped tab", "a\\tb", false, "a b"},
        {"space entity", "a&#x20;b", false, "a b"},
        {"bold tags dropped", "<b>Hit</b> roll", false, "Hit roll"},
        {"bold tags kept as marks", "< B >Hit</ strong> <u>x</u>", true, "**Hit** **x**"},
        {"asterisks removed", "**Bold** and *it*", false, "Bold and it"},
        {"asterisks kept with bold", "**Bold**", true, "**Bold**"},
        {"hex escape after letter stays", "a\\x41", false, "a\\x41"},
        {"hex escape after blank removed", "a \\x41-b", false, "a -b"},
        {"hex escape followed by third digit stays", " \\x41f", false, "\\x41f"},
        {"line break tags", "a<br>b<br />c", false, "a\nb\nc"},
        {"list items", "<ul><li>One</li><li>Two</li></ul>", false, "\u2022 One\n\u2022 Two"},
        {"paragraphs", "<p>One</p><p>Two</p>", false, "One\n\nTwo"},
        {"other tags removed", "<span class=\"k\">Fly</span>", false, "Fly"},
        {"lone angle kept", "a < b", false, "a < b"},
        {"entities in order", "&lt;&gt;&quot;&#39;&apos;&amp;", false, "<>\"''&"},
        {"escaped entity ends as inner character", "&amp;lt;", false, "<"},
        {"many breaks before a letter", "\n\n\n\n\n\n\n\n\n\n\n\nx", false, "x"},
        {"five breaks become two", "a\n\n\n\n\nb", false, "a\n\nb"},
        {"trailing breaks and blanks", "  a\n\n", false, "a"},
        {"ins tags become bold marks", "<ins>new</ins>", true, "**new**"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanReferenceText(c.input, c.keepBold), c.expected) << c.name;
    EXPECT_EQ(cleanReferenceText(std::nullopt), "");
}

TEST(NormalizeDetachmentName, SpellingsOfOneNameShareAKey) {
    const std::string key = normalizeDetachmentName("Task Force (Vanguard)");
    for (const char* same : {"Vanguard, Task Force", "task forces (vanguard)", "Task-Force (Vanguard's)"})
        EXPECT_EQ(normalizeDetachmentName(same), key) << same;
    // Punctuation matters: without comma or brackets this spelling gets another key, while the
    // three Gladius spellings below end in the same one. The key also loses the closing s of a
    // word, as in "gladiu".
    EXPECT_NE(normalizeDetachmentName("Vanguard Task Force"), key);
    EXPECT_EQ(normalizeDetachmentName("Gladius Task Force"), "gladiutaskforce");
    EXPECT_EQ(normalizeDetachmentName("Task Force, Gladius"), "gladiutaskforce");
    EXPECT_EQ(normalizeDetachmentName("Task Forces (Gladius)"), "gladiutaskforce");
    EXPECT_EQ(normalizeDetachmentName("(Only Group)"), "onlygroup");
    EXPECT_EQ(normalizeDetachmentName("s ss"), "ss");
    EXPECT_EQ(normalizeDetachmentName(std::nullopt), "");
    EXPECT_EQ(normalizeDetachmentName("Warp\u2019s Edge!"), "warpedge");
}

TEST(ReferenceWeaponProfileName, NameAndHunterKeyword) {
    using J = nlohmann::ordered_json;
    // The text "null" in any letter case counts as no keyword, so no brackets are added. With an
    // empty name the keyword stands alone, also without brackets.
    EXPECT_EQ(referenceWeaponProfileName(J{{"name", "Bolt rifle"}, {"hunterProfileKeyword", "NuLL"}}), "Bolt rifle");
    EXPECT_EQ(referenceWeaponProfileName(J{{"name", "Bolt rifle"}, {"hunterProfileKeyword", "Tank"}}), "Bolt rifle (Tank)");
    EXPECT_EQ(referenceWeaponProfileName(J{{"name", ""}, {"hunterProfileKeyword", "Tank"}}), "Tank");
    EXPECT_EQ(referenceWeaponProfileName(J{{"name", "<b>Melta</b>"}}), "Melta");
}

}  // namespace
}  // namespace tallyhorn
