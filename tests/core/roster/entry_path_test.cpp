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

}  // namespace
}  // namespace tallyhorn
