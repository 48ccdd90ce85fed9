/*
 * Checks how a stored data-update setting becomes one of the modes "ask", "off" and "auto". Text
 * other than exactly "ask" or "off", and values that are not text, end as "auto".
 */
#include "app/gamedata/data_update_mode.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

TEST(DataUpdateModeTest, NormalizeKeepsOnlyAskAndOff) {
    EXPECT_EQ(DataUpdateMode::normalize("ask"), "ask");
    EXPECT_EQ(DataUpdateMode::normalize("off"), "off");
    EXPECT_EQ(DataUpdateMode::normalize("ASK"), "auto");
    EXPECT_EQ(DataUpdateMode::normalize("never"), "auto");
    EXPECT_EQ(DataUpdateMode::normalize(true), "auto");
    EXPECT_EQ(DataUpdateMode::normalize(nullptr), "auto");
}

TEST(DataUpdateModeTest, ReadStoredFallsBackToTheOldSwitches) {
    struct Case {
        std::map<std::string, Json> stored;
        const char* expected;
    };
    // An old autoAcceptDataUpdates of false gives "ask" when the migration flag is stored as true;
    // by itself it gives "auto". An unknown stored mode such as "weekly" also ends as "auto" here.
    const Case cases[] = {
        {{{"dataUpdateMode", "off"}}, "off"},
        {{{"dataUpdateMode", "weekly"}, {"autoAcceptDataUpdates", false}}, "auto"},
        {{{"autoAcceptDataUpdatesDefaultOnMigrated", true}, {"autoAcceptDataUpdates", false}}, "ask"},
        {{{"autoAcceptDataUpdatesDefaultOnMigrated", true}, {"autoAcceptDataUpdates", true}}, "auto"},
        {{{"autoAcceptDataUpdates", false}}, "auto"},
        {{}, "auto"},
    };
    for (const auto& c : cases) {
        const auto read = [&](const std::string& key) -> std::optional<Json> {
            auto it = c.stored.find(key);
            return it == c.stored.end() ? std::nullopt : std::optional<Json>(it->second);
        };
        EXPECT_EQ(DataUpdateMode::readStored(read), c.expected);
    }
}

}  // namespace
}  // namespace tallyhorn
