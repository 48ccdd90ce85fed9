#include "core/util/lazy_container.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace tallyhorn {
namespace {

using Counts = LazyContainer<std::map<std::string, int>>;
using Tokens = LazyContainer<std::set<std::string>>;

// The engine counts skipped appends and consumes them on a delete, on copies of the data's
// characteristics: a copy must never share its counts with the record it came from.
TEST(LazyContainer, CopiesAreIndependentOfTheirSource) {
    Counts source;
    Counts emptyCopy = source;
    source["Infantry"] = 1;
    EXPECT_TRUE(emptyCopy.empty()) << "a copy taken while empty saw a later write";

    Counts copy = source;
    ++copy["Infantry"];
    copy["Imperium"] = 3;
    EXPECT_EQ(source.at("Infantry"), 1);
    EXPECT_EQ(source.count("Imperium"), 0u);
    EXPECT_EQ(copy.at("Infantry"), 2);

    Counts assigned;
    assigned = copy;
    copy.clear();
    EXPECT_EQ(assigned.size(), 2u);
    EXPECT_TRUE(copy.empty());
}

// The engine's consume step: find, compare with end(), decrement, erase through the iterator.
TEST(LazyContainer, FindAndEraseWorkAsOnTheStandardContainer) {
    Counts never;
    EXPECT_TRUE(never.find("Infantry") == never.end());
    const Counts& readOnly = never;
    EXPECT_TRUE(readOnly.find("Infantry") == readOnly.end());
    EXPECT_EQ(never.erase("Infantry"), 0u);
    EXPECT_THROW((void)never.at("Infantry"), std::out_of_range);

    Counts counts;
    counts["Infantry"] = 2;
    for (int expected : {1, 0}) {
        auto it = counts.find("Infantry");
        ASSERT_TRUE(it != counts.end());
        if (--it->second <= 0) counts.erase(it);
        EXPECT_EQ(counts.count("Infantry"), expected == 0 ? 0u : 1u) << expected;
    }
    EXPECT_TRUE(counts.empty());
    EXPECT_TRUE(counts == never) << "an emptied container differs from one never written";
}

TEST(LazyContainer, ReadsAndComparesAsTheStandardContainer) {
    Tokens tokens = {"Lethal Hits"};
    tokens.emplace("Assault");
    EXPECT_TRUE(tokens.insert(std::string("Assault")).second == false);
    EXPECT_EQ(tokens, (std::set<std::string>{"Assault", "Lethal Hits"}));
    EXPECT_EQ(std::set<std::string>(tokens.begin(), tokens.end()), (std::set<std::string>{"Assault", "Lethal Hits"}));
    EXPECT_FALSE(tokens == Tokens{});
    const std::set<std::string>& asSet = tokens;
    EXPECT_EQ(asSet.size(), 2u);

    Tokens fromEmpty{std::set<std::string>{}};
    EXPECT_TRUE(fromEmpty.empty());
    EXPECT_EQ(fromEmpty.begin(), fromEmpty.end());
    EXPECT_EQ(fromEmpty, std::set<std::string>{});
}

}  // namespace
}  // namespace tallyhorn
