/*
 * Holds CompactString to the behaviour of std::string with the same text, while checking that up
 * to 30 characters lie inline and longer texts on the heap. Most tests build both types from one
 * text and compare the results, with lengths chosen around the switch between the two storages.
 * The same comparison is then carried to ordering, hashing, container lookup and output, where the
 * two types have to be interchangeable.
 */
#include "core/util/compact_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/util/id_set.h"

namespace tallyhorn {
namespace {

// A text of n characters that differ along it, so that a cut or a shifted copy shows.
std::string textOf(std::size_t n, char first = 'a') {
    std::string s;
    // The period of 23 keeps the characters within letters, 'a' to 'w' or 'B' to 'X', so no text
    // holds a NUL, which the c_str() check in expectHolds could not read past.
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(first + i % 23));
    return s;
}

// Lengths on both sides of the inline room, the standard string's 15, the data's 19-character
// ids and its 36-character ones.
const std::vector<std::size_t> kLengths = {0, 1, 15, 16, 19, 29, 30, 31, 32, 36, 200};

// Checks the text through each accessor and also where it is stored. A short text left in a heap
// block after an assignment fails here even though its characters are right. The expected text
// must not contain a NUL.
void expectHolds(const CompactString& s, const std::string& expected) {
    EXPECT_EQ(s.size(), expected.size());
    EXPECT_EQ(s.view(), expected);
    EXPECT_EQ(s.str(), expected);
    EXPECT_EQ(s.c_str()[s.size()], '\0') << "length " << expected.size();
    EXPECT_EQ(std::string(s.c_str()), expected);
    EXPECT_EQ(s.empty(), expected.empty());
    EXPECT_EQ(s.isInline(), expected.size() <= CompactString::kInlineCapacity) << "length " << expected.size();
}

TEST(CompactString, HoldsEveryLengthInlineUpToThirtyAndOnTheHeapPastIt) {
    for (std::size_t n : kLengths) {
        const std::string text = textOf(n);
        SCOPED_TRACE("length " + std::to_string(n));
        expectHolds(CompactString(text), text);
        expectHolds(CompactString(std::string_view(text)), text);
        expectHolds(CompactString(text.c_str()), text);
        // Starts on the heap, so assigning one of the shorter lengths also has to bring the string
        // back inline.
        CompactString assigned("something else of a length of its own, past thirty");
        assigned = text;
        expectHolds(assigned, text);
    }
    // Thirty characters and their terminator take 31 bytes, so this cannot hold with a standard
    // library whose string is 24 bytes, such as libc++.
    EXPECT_EQ(sizeof(CompactString), sizeof(std::string));
    // The data's ids.
    expectHolds(CompactString("a1b2-c3d4-e5f6-0718"), "a1b2-c3d4-e5f6-0718");
    expectHolds(CompactString("0b5c9a3e-1d2f-4a6b-8c7d-9e0f1a2b3c4d"), "0b5c9a3e-1d2f-4a6b-8c7d-9e0f1a2b3c4d");
}

TEST(CompactString, CopiesAndMovesKeepTheTextBetweenInlineAndHeap) {
    // Pairs each length with each other and with itself, so assignments go from inline to heap,
    // from heap to inline and within one storage.
    for (std::size_t from : kLengths)
        for (std::size_t to : kLengths) {
            SCOPED_TRACE("from " + std::to_string(from) + " to " + std::to_string(to));
            const std::string a = textOf(from, 'a'), b = textOf(to, 'B');

            CompactString source(a);
            CompactString copy(source);
            expectHolds(copy, a);
            expectHolds(source, a);

            CompactString target(b);
            // The target already holds b, so its old text has to be replaced, and the source must
            // keep its own block afterwards.
            target = source;
            expectHolds(target, a);
            expectHolds(source, a);

            CompactString moved(std::move(target));
            expectHolds(moved, a);
            expectHolds(target, "");  // NOLINT: a moved-from text is empty and usable

            CompactString other(b);
            other = std::move(moved);
            expectHolds(other, a);
            expectHolds(moved, "");  // NOLINT
            // A moved-from string has to accept a new text, whether it gave up a heap block or
            // inline characters.
            moved = b;
            expectHolds(moved, b);

            // Self-assignment and a text taken from the string's own characters.
            CompactString self(a);
            const CompactString& alias = self;
            // Both sides are one object here: releasing the old block before copying would read
            // freed memory.
            self = alias;
            expectHolds(self, a);
            // Unlike the moves above, a move onto itself must keep the text and not leave it
            // empty.
            self = std::move(self);
            expectHolds(self, a);
            if (from > 2) {
                // The view points into the string being written. With from at 32 the 30 characters
                // left move from the heap to inline storage, so the old block must live until they
                // are copied. The guard on from keeps substr(2) from throwing on lengths 0 and 1.
                self = self.view().substr(2);
                expectHolds(self, a.substr(2));
            }
            if (from > 4) {
                // A head and a middle of its own characters, which a write over them would spoil.
                self = self.view().substr(0, self.size() - 1);
                // The text was from - 2 long and lost its last character: with from at 36 it goes
                // from 34 to 33, and the assign below, which skips the first character, leaves 32.
                expectHolds(self, a.substr(2, from - 3));
                self.assign(std::string_view(self.data() + 1, self.size() - 1));
                expectHolds(self, a.substr(3, from - 4));
            }
            self.clear();
            expectHolds(self, "");
        }
}

// Reduces a compare result to -1, 0 or 1, since the standard fixes only its sign and not its size.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(CompactString, ComparesOrdersAndHashesAsTheStandardStringOfTheSameText) {
    // The near-equal texts differ in the last character or are prefixes of one another; textOf(30)
    // against textOf(31) sets inline text against heap text. The last entry gives its length
    // explicitly because a NUL lies inside it: code that stopped there would take it for "a".
    const std::vector<std::string> texts = {"",
                                            "a",
                                            "ab",
                                            "a1b2-c3d4-e5f6-0718",
                                            "a1b2-c3d4-e5f6-0719",
                                            "a1b2-c3d4-e5f6-071",
                                            textOf(30),
                                            textOf(31),
                                            "0b5c9a3e-1d2f-4a6b-8c7d-9e0f1a2b3c4d",
                                            "0b5c9a3e-1d2f-4a6b-8c7d-9e0f1a2b3c4e",
                                            std::string("a\0b", 3)};
    // Goes through the pairs in both orders and each text with itself, so both outcomes of the
    // ordering and the equal case are covered.
    for (const auto& x : texts)
        for (const auto& y : texts) {
            SCOPED_TRACE("'" + x + "' against '" + y + "'");
            const CompactString cx(x), cy(y);
            const bool equal = x == y;
            EXPECT_EQ(cx == cy, equal);
            EXPECT_EQ(cx != cy, !equal);
            EXPECT_EQ(cx == y, equal);
            EXPECT_EQ(y == cx, equal);
            EXPECT_EQ(cx == std::string_view(y), equal);
            EXPECT_EQ(std::string_view(y) == cx, equal);
            EXPECT_EQ(cx < cy, x < y);
            EXPECT_EQ(cx < y, x < y);
            EXPECT_EQ(x < cy, x < y);
            EXPECT_EQ(cx < std::string_view(y), x < y);
            EXPECT_EQ(std::string_view(x) < cy, x < y);
            EXPECT_EQ(cx > std::string_view(y), x > y);
            EXPECT_EQ(cx >= cy, x >= y);
            EXPECT_EQ(sign(cx.compare(cy)), sign(x.compare(y)));
        }
    // Equal texts must hash alike across the two types, or a lookup with one would search the
    // wrong bucket of a table filled with the other.
    for (const auto& x : texts) EXPECT_EQ(std::hash<CompactString>()(CompactString(x)), std::hash<std::string>()(x)) << x;
    const CompactString id("a1b2-c3d4-e5f6-0718");
    EXPECT_TRUE(id == "a1b2-c3d4-e5f6-0718");
    EXPECT_TRUE("a1b2-c3d4-e5f6-0718" == id);
    EXPECT_FALSE(id == "a1b2-c3d4-e5f6-071");
    EXPECT_TRUE(id != "model");
    EXPECT_EQ(id + "::" + CompactString("e"), "a1b2-c3d4-e5f6-0718::e");
    EXPECT_EQ(std::string("x:") + id, "x:a1b2-c3d4-e5f6-0718");

    // Sorted as the standard strings sort.
    std::vector<CompactString> sorted(texts.begin(), texts.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> expected = texts;
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(sorted.size(), expected.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], expected[i]);
}

TEST(CompactString, FindsEntriesOfMapsKeyedByStandardStrings) {
    const CompactString shortId("a1b2-c3d4-e5f6-0718"), longId("0b5c9a3e-1d2f-4a6b-8c7d-9e0f1a2b3c4d");
    IdSet ids = {"a1b2-c3d4-e5f6-0718", "0b5c9a3e-1d2f-4a6b-8c7d-9e0f1a2b3c4d", "model"};
    EXPECT_TRUE(ids.contains(shortId));
    EXPECT_TRUE(ids.contains(longId));
    EXPECT_TRUE(ids.contains(std::string_view("model")));
    EXPECT_FALSE(ids.contains(CompactString("a1b2-c3d4-e5f6-0719")));

    // An unordered map accepts a key of another type as it is only when both its hash and its
    // equality are transparent, hence std::equal_to<> in place of the default for std::string.
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> byId = {{"a1b2-c3d4-e5f6-0718", 1}};
    auto found = byId.find(shortId);
    ASSERT_NE(found, byId.end());
    EXPECT_EQ(found->second, 1);

    // An ordered map needs only a transparent comparison. std::less<> then compares the key with
    // the stored strings in both directions, so both mixed forms of < must exist and agree.
    std::map<std::string, int, std::less<>> ordered = {{"a1b2-c3d4-e5f6-0718", 1}, {"zz", 2}};
    auto it = ordered.find(shortId);
    ASSERT_NE(it, ordered.end());
    EXPECT_EQ(it->second, 1);
    EXPECT_EQ(ordered.find(longId), ordered.end());

    // And keyed by the type itself.
    std::unordered_set<CompactString> own = {shortId, longId};
    EXPECT_TRUE(own.contains(CompactString("0b5c9a3e-1d2f-4a6b-8c7d-9e0f1a2b3c4d")));
    std::set<CompactString> sortedOwn = {longId, shortId};
    // '0' sorts before 'a', so the longer id comes first: order goes by characters, not by length
    // or storage.
    EXPECT_EQ(*sortedOwn.begin(), longId);
}

TEST(CompactString, WritesAsItsTextToStreamsFormatsAndJson) {
    for (const char* text : {"", "a1b2-c3d4-e5f6-0718", "0b5c9a3e-1d2f-4a6b-8c7d-9e0f1a2b3c4d"}) {
        const CompactString s(text);
        std::ostringstream out;
        out << '[' << s << ']';
        EXPECT_EQ(out.str(), std::string("[") + text + "]");
        EXPECT_EQ(fmt::format("<{}>", s), std::string("<") + text + ">");

        // The inner pair makes the library read the list as an object with one key; a single pair
        // of braces would give an array of two strings.
        nlohmann::ordered_json j = {{"id", s}};
        EXPECT_EQ(j.dump(), std::string(R"({"id":")") + text + R"("})");
        EXPECT_EQ(j["id"].get<CompactString>(), s);
    }
}

}  // namespace
}  // namespace tallyhorn
