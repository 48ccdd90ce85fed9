#include "core/util/shared_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyhorn {
namespace {

TEST(SharedList, AbsentReadsAsEmptyButStaysApartFromEmpty) {
    SharedList<std::string> absent;
    EXPECT_TRUE(absent.isAbsent());
    EXPECT_FALSE(absent.isPresent());
    EXPECT_TRUE(absent.empty());
    EXPECT_EQ(absent.size(), 0u);
    EXPECT_EQ(absent.begin(), absent.end());
    EXPECT_TRUE(absent.items().empty());
    EXPECT_TRUE(absent.toVector().empty());
    EXPECT_EQ(absent.identity(), nullptr);

    auto empty = SharedList<std::string>::empty_list();
    EXPECT_TRUE(empty.isPresent());
    EXPECT_TRUE(empty.empty());
    EXPECT_NE(empty.identity(), nullptr);
    SharedList<std::string> fromEmptyVector{std::vector<std::string>{}};
    EXPECT_TRUE(fromEmptyVector.isPresent());

    // Record equality must see the difference: an absent list is not an empty one.
    EXPECT_FALSE(absent == empty);
    EXPECT_TRUE(absent == SharedList<std::string>::absent());
    EXPECT_TRUE(empty == fromEmptyVector);
}

// Game data keeps its lists for as long as it is loaded; one built by appends must not keep the
// room it grew into (up to as much again).
TEST(SharedList, AListBuiltByAppendsKeepsNoRoomToGrow) {
    for (std::size_t count : {3u, 100u, 1025u}) {
        SCOPED_TRACE(count);
        std::vector<std::string> items;
        for (std::size_t i = 0; i < count; ++i) items.push_back(std::to_string(i));
        ASSERT_GT(items.capacity(), count) << "the appends left room";
        const SharedList<std::string> shared(std::move(items));
        ASSERT_EQ(shared.size(), count);
        EXPECT_EQ(shared.items().capacity(), count);
        EXPECT_EQ(shared.back(), std::to_string(count - 1));
    }
}

TEST(SharedList, CopiesShareOneListAndEqualityIsByContent) {
    SharedList<std::string> a({"x", "y", "z"});
    SharedList<std::string> copy = a;
    EXPECT_EQ(copy.identity(), a.identity());
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy[0], "x");
    EXPECT_EQ(copy.front(), "x");
    EXPECT_EQ(copy.back(), "z");
    EXPECT_EQ(std::vector<std::string>(copy.begin(), copy.end()), (std::vector<std::string>{"x", "y", "z"}));

    SharedList<std::string> same({"x", "y", "z"});
    EXPECT_NE(same.identity(), a.identity());
    EXPECT_TRUE(same == a);
    EXPECT_FALSE(SharedList<std::string>({"x", "y"}) == a);
    EXPECT_FALSE(SharedList<std::string>({"x", "y", "w"}) == a);

    // Replacing a holder's list leaves other holders of the old one alone.
    copy = SharedList<std::string>({"new"});
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(copy.size(), 1u);
}

}  // namespace
}  // namespace tallyhorn
