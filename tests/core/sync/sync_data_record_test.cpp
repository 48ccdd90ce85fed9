/*
 * Checks how the saved sync state is read from JSON and written back. readSyncDataRecord() takes
 * the record and the current time, fills one struct field per key, and replaces an unusable value
 * with a default plus a warning, so that one damaged key does not cost the others. The small
 * writers such as timesToJson() and idsToJson() build the values of single keys, and the round
 * trip test feeds their output to the reader. Versions are whole numbers held within a fixed
 * range.
 */
#include "core/sync/sync_data_record.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

constexpr std::int64_t now = 1'700'000'000'000'000;
// 365 days in microseconds. The first factor is 64 bits wide because 31'536'000 * 1000 is already
// too large for a 32-bit int.
constexpr std::int64_t year = std::int64_t{31'536'000} * 1000 * 1000;

TEST(SyncDataRecordTest, NoRecordGivesDefaults) {
    // nullptr converts to a JSON null, which counts as no record at all: defaults, but no warning.
    const auto r = readSyncDataRecord(nullptr, now);
    EXPECT_FALSE(r.present);
    EXPECT_TRUE(r.automaticSyncEnabled);
    // Without a stored time the last folder update is taken to be one year before now.
    EXPECT_EQ(r.lastFolderUpdate, now - year);
    EXPECT_TRUE(r.warnings.empty());
}

TEST(SyncDataRecordTest, ReadsEachKnownForm) {
    const auto r = readSyncDataRecord(nlohmann::json::parse(R"({
        "automaticSyncEnabled": "true",
        "pendingSyncs": ["x"],
        "deletedLists": {"a": 1, "b": true},
        "lastSyncedListVersions": {"x": 3.7, "y": "4"},
        "rejectedListVersions": {"z": 2},
        "listsDirty": ["x", 5],
        "foldersDirty": "yes",
        "lastSyncedFoldersVersion": 9.2,
        "offlineSyncQueue": [{"listId": "q"}, {"listId": "q", "isNewList": true}, 3],
        "agreedListHashes": {"x": "abc"}})"),
                                      now);
    EXPECT_TRUE(r.present);
    EXPECT_FALSE(r.automaticSyncEnabled) << "a text is not true";
    EXPECT_TRUE(r.pendingSyncs.empty()) << "pendingSyncs is read only beside lastModifiedTimes";
    // The ids are the keys of the object; the values 1 and true make no difference.
    EXPECT_EQ(r.deletedLists, (std::set<std::string>{"a", "b"}));
    // 3.7 is cut to 3, and "y" is dropped because its version is a text.
    EXPECT_EQ(r.lastSyncedListVersions, (std::map<std::string, std::int64_t>{{"x", 3}}));
    EXPECT_EQ(r.rejectedListVersions.at("z"), 2);
    EXPECT_EQ(r.listsDirty, (std::set<std::string>{"x"}));
    EXPECT_FALSE(r.foldersDirty);
    EXPECT_EQ(r.lastSyncedFoldersVersion, 9);
    ASSERT_EQ(r.offlineSyncQueue.size(), 1u) << "one entry per list";
    // The first entry for "q" wins: the later one with isNewList true is ignored, as is the 3 that
    // is no object.
    EXPECT_FALSE(r.offlineSyncQueue[0].isNewList);
    EXPECT_EQ(r.agreedListHashes.at("x"), "abc");
}

TEST(SyncDataRecordTest, ABadValueCostsOnlyItsOwnKey) {
    const auto r = readSyncDataRecord(nlohmann::json::parse(R"({
        "lastModifiedTimes": {"x": "2024-05-01T12:00:00.000Z", "y": 17},
        "pendingSyncs": ["x"],
        "lastFolderUpdate": "not a time",
        "lastSyncedFoldersSnapshot": "nope",
        "listsDirty": {"x": true},
        "lastSyncedListVersions": [1, 2],
        "deletedLists": 5,
        "pendingListUploads": [],
        "automaticSyncEnabled": false,
        "rejectedListVersions": {"r": 4}})"),
                                      now);
    EXPECT_EQ(r.lastModifiedTimes.size(), 1u) << "the readable time is kept";
    // The same "pendingSyncs" form is accepted here because "lastModifiedTimes" stands beside it.
    EXPECT_EQ(r.pendingSyncs, (std::set<std::string>{"x"}));
    EXPECT_EQ(r.lastFolderUpdate, now - year);
    // Code that walks the snapshot can rely on an array even when the stored value was a text.
    EXPECT_TRUE(r.lastSyncedFoldersSnapshot.is_array());
    EXPECT_TRUE(r.listsDirty.empty());
    EXPECT_TRUE(r.lastSyncedListVersions.empty());
    EXPECT_TRUE(r.deletedLists.empty());
    EXPECT_FALSE(r.automaticSyncEnabled);
    EXPECT_EQ(r.rejectedListVersions.at("r"), 4) << "keys after the bad ones still load";
    // One warning for each of the seven keys with something unreadable, counting
    // "lastModifiedTimes" for its "y"; the three sound keys add none.
    EXPECT_EQ(r.warnings.size(), 7u);
}

TEST(SyncDataRecordTest, WritersRoundTrip) {
    // The time has whole milliseconds on purpose: the writer keeps three decimals, so a finer
    // value would not come back equal.
    std::map<std::string, std::int64_t> times{{"a", 1'714'564'800'123'000}};
    nlohmann::json record = {{"lastModifiedTimes", timesToJson(times)},
                             {"pendingSyncs", idsToJson({"a"})},
                             {"lastSyncedListVersions", versionsToJson({{"a", 4}})},
                             {"offlineSyncQueue", offlineQueueToJson({{"a", true, "2024-05-01T12:00:00.000Z"}})}};
    const auto r = readSyncDataRecord(record, now);
    EXPECT_EQ(r.lastModifiedTimes, times);
    EXPECT_EQ(record["lastModifiedTimes"]["a"], "2024-05-01T12:00:00.123Z");
    EXPECT_EQ(r.pendingSyncs.count("a"), 1u);
    EXPECT_EQ(r.lastSyncedListVersions.at("a"), 4);
    ASSERT_EQ(r.offlineSyncQueue.size(), 1u);
    EXPECT_TRUE(r.offlineSyncQueue[0].isNewList);
    EXPECT_TRUE(r.warnings.empty());
}

// A stored or server version far outside what a count reaches is held at 2^53 (or its
// negative) in every reader of the record, instead of an out-of-range conversion.
TEST(SyncDataRecordTest, VersionsOutsideTheRangeAreHeldAtItsLimit) {
    // 2^53 is 9'007'199'254'740'992; up to there a double holds each whole number exactly.
    constexpr std::int64_t limit = std::int64_t{1} << 53;
    // The numbers reach the reader in different JSON types: 1e300 as a double,
    // 18446744073709551615 as unsigned and -9223372036854775808 as signed 64 bits, so the limit
    // has to hold for all three. 12.9 shows that values within the range are still just cut.
    const struct {
        const char* number;
        std::int64_t expected;
    } cases[] = {
        {"1e300", limit},
        {"-1e300", -limit},
        {"9223372036854775807", limit},
        {"18446744073709551615", limit},
        {"-9223372036854775808", -limit},
        {"12.9", 12},
    };
    for (const auto& c : cases) {
        const std::string n = c.number;
        // The number is pasted in without quotes, so the JSON parser itself picks its type.
        const auto r = readSyncDataRecord(nlohmann::json::parse(
            R"({"lastSyncedListVersions": {"a": )" + n + R"(}, "rejectedListVersions": {"a": )" + n +
            R"(}, "lastSyncedFoldersVersion": )" + n + R"(, "pendingListUploads": {"a": {"base": )" + n +
            R"(, "cma": "2023-11-14T22:13:20Z"}}})"), now);
        EXPECT_EQ(r.lastSyncedListVersions.at("a"), c.expected) << n;
        EXPECT_EQ(r.rejectedListVersions.at("a"), c.expected) << n;
        EXPECT_EQ(r.lastSyncedFoldersVersion, c.expected) << n;
        ASSERT_EQ(r.pendingListUploads.entries().count("a"), 1u) << n;
        EXPECT_EQ(r.pendingListUploads.entries().at("a").base, c.expected) << n;
    }
}

}  // namespace
}  // namespace tallyhorn
