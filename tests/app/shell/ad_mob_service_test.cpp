/*
 * Runs onInit once under a log sink and checks that the service turns initialized with a single
 * change signal and writes two log lines, in order.
 */
#include "app/shell/ad_mob_service.h"

#include "core/util/log.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {
namespace {

TEST(AdMobService, StartsAsAPlaceholderThatOnlyLogs) {
    std::vector<std::pair<LogLevel, std::string>> lines;
    ScopedLogSink sink([&lines](LogLevel level, std::string_view text) { lines.emplace_back(level, std::string(text)); });
    AdMobService ads;
    int changes = 0;
    QObject::connect(&ads.isInitialized, &RxValueCellBase::changed, [&changes] { ++changes; });
    EXPECT_FALSE(ads.isInitialized.value());

    ads.onInit();
    EXPECT_TRUE(ads.isInitialized.value());
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, LogLevel::info);
    // Searching backwards from position 0 makes this a starts-with check; the text after the
    // prefix is left open.
    EXPECT_EQ(lines[0].second.rfind("AdMobService initializing on ", 0), 0u) << lines[0].second;
    EXPECT_EQ(lines[1], (std::pair<LogLevel, std::string>{LogLevel::debug, "Ads not supported on this platform"}));
}

}  // namespace
}  // namespace tallyhorn
