// The "::" entry paths of selections: one parse into segments, and the last and second-to-last
// segments read without one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/roster/entry_path.h"

namespace tallyhorn {
namespace {

TEST(EntryPathTest, SplitsOnceAndReadsTheTailWithoutSplitting) {
    struct Case {
        std::string path;
        std::vector<std::string> segments;
        std::string last;
        std::string secondToLast;
    };
    const std::vector<Case> cases = {
        {"", {""}, "", ""},
        {"unit", {"unit"}, "unit", ""},
        {"unit::link::model", {"unit", "link", "model"}, "model", "link"},
        {"unit::::model", {"unit", "", "model"}, "model", ""},
        {"unit::", {"unit", ""}, "", "unit"},
        {"a:b::c", {"a:b", "c"}, "c", "a:b"},
    };
    for (const auto& c : cases) {
        const EntryPath path(c.path);
        std::vector<std::string> got(path.segments().begin(), path.segments().end());
        EXPECT_EQ(got, c.segments) << c.path;
        EXPECT_EQ(path.last(), c.last) << c.path;
        EXPECT_EQ(EntryPath::lastOf(c.path), c.last) << c.path;
        EXPECT_EQ(EntryPath::secondToLastOf(c.path), c.secondToLast) << c.path;
    }
    EXPECT_EQ(EntryPath::join("unit", "model"), "unit::model");
    EXPECT_EQ(EntryPath::lastOf(EntryPath::join("", "model")), "model");
}

// Empty segments come from paths built on an empty head ("::group") or a trailing separator;
// the readers that skip them must find the same id the old hand-written loops found.
TEST(EntryPathTest, SkipsEmptySegmentsFromEitherEnd) {
    struct Case {
        std::string path;
        std::string firstNonEmpty;
        std::string lastNonEmpty;
        std::vector<std::string> nonEmpty;
    };
    const std::vector<Case> cases = {
        {"", "", "", {}},
        {"::", "", "", {}},
        {"::::", "", "", {}},
        {"group", "group", "group", {"group"}},
        {"::group", "group", "group", {"group"}},
        {"outer::inner::", "outer", "inner", {"outer", "inner"}},
        {"::a::::b::", "a", "b", {"a", "b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EntryPath::firstNonEmptyOf(c.path), c.firstNonEmpty) << c.path;
        EXPECT_EQ(EntryPath::lastNonEmptyOf(c.path), c.lastNonEmpty) << c.path;
        EXPECT_EQ(EntryPath::nonEmptySegmentsOf(c.path), c.nonEmpty) << c.path;
    }
}

TEST(EntryPathTest, JoinsKeepOrSkipAnEmptyHead) {
    // join keeps an empty head (the path "::id" is what the builders have always written for it).
    EXPECT_EQ(EntryPath::join("", "g"), "::g");
    EXPECT_EQ(EntryPath::joinOrTail("", "g"), "g");
    EXPECT_EQ(EntryPath::joinOrTail("outer", "g"), "outer::g");
    EXPECT_EQ(EntryPath::joinAll({}), "");
    EXPECT_EQ(EntryPath::joinAll({"a"}), "a");
    EXPECT_EQ(EntryPath::joinAll({"a", "b", "c"}), "a::b::c");
    const std::vector<std::string> ids = {"x", "y"};
    EXPECT_EQ(EntryPath::nonEmptySegmentsOf(EntryPath::joinAll(ids)), ids);
}

}  // namespace
}  // namespace tallyhorn
