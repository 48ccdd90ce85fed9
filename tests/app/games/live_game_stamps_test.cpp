#include "app/games/live_game_stamps.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max();

TEST(LiveGameStamps, StoredTextsReadAsStampsOrNone) {
    struct Case {
        std::string text;
        std::optional<LiveGameStamps> expected;
    };
    const std::vector<Case> cases{
        {R"({"m":1714845600000,"t":1714845601000,"d":true})", LiveGameStamps{1714845600000, 1714845601000, true}},
        // Before the epoch, or not a number: none.
        {R"({"m":-5,"t":-0.5,"d":false})", LiveGameStamps{0, 0, false}},
        {R"({"m":"12","t":null,"d":"yes"})", LiveGameStamps{0, 0, false}},
        // Beyond the range: the farthest stamp, never a wrapped or undefined one.
        {R"({"m":18446744073709551615,"t":1e300})", LiveGameStamps{kFar, kFar, false}},
        {R"({"m":1234.9})", LiveGameStamps{1234, 0, false}},
        {"{}", LiveGameStamps{}},
        // No object: the stamps in memory stay.
        {"[1,2]", std::nullopt},
        {"", std::nullopt},
        {R"({"m":1)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readLiveGameStamps(c.text), c.expected);
    }
}

TEST(LiveGameStamps, WrittenStampsReadAsThemselves) {
    for (const LiveGameStamps& stamps : {LiveGameStamps{}, LiveGameStamps{1, 2, true}, LiveGameStamps{kFar, kFar, false}}) {
        SCOPED_TRACE(liveGameStampsText(stamps));
        EXPECT_EQ(readLiveGameStamps(liveGameStampsText(stamps)), stamps);
    }
}

}  // namespace
}  // namespace tallyhorn
