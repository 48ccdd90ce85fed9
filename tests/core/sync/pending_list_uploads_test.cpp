/*
 * Checks the record of uploads whose outcome is still open. note() stores, per list id, the
 * version an upload was based on and its time; isOwnLostUpload() later compares that entry with
 * the server's version and time to tell whether the server holds that same upload. resolve() takes
 * an entry out, while toJson() and loadJson() carry the entries through a saved record that may
 * hold damaged values.
 */
#include "core/sync/pending_list_uploads.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

constexpr std::int64_t cma = 1'700'000'000'123'456;  // micros, .123456

TEST(PendingListUploadsTest, OwnLostUploadTable) {
    // Times are compared by millisecond: cma ends in .123456, so +400 gives .123856 and still
    // matches, +1000 gives .124456 and -457 gives .122999, which do not. The server version must
    // also be exactly base + 1.
    struct Case {
        const char* name;
        std::int64_t base;
        std::optional<std::int64_t> known, serverCma;
        std::int64_t server;
        bool expected, entryStays;
    } cases[] = {
        {"server one above, same millisecond", 4, 4, cma + 400, 5, true, true},
        {"same instant", 4, 4, cma, 5, true, true},
        {"one millisecond off", 4, 4, cma + 1000, 5, false, true},
        {"the millisecond before", 4, 4, cma - 457, 5, false, true},
        {"two above", 4, 4, cma, 6, false, true},
        {"no server time", 4, 4, std::nullopt, 5, false, true},
        {"lost create: no known version is base 0", 0, std::nullopt, cma, 1, true, true},
        {"stale entry: another base", 3, 4, cma, 5, false, false},
    };
    for (const auto& c : cases) {
        PendingListUploads p;
        p.note("l", c.base, cma);
        EXPECT_EQ(p.isOwnLostUpload("l", c.known, c.serverCma, c.server), c.expected) << c.name;
        // A failed match keeps the entry as long as its base is still the known version; the row
        // with base 3 against known version 4 drops it.
        EXPECT_EQ(p.entries().count("l") == 1, c.entryStays) << c.name;
    }
    PendingListUploads empty;
    EXPECT_FALSE(empty.isOwnLostUpload("l", 4, cma, 5));
}

TEST(PendingListUploadsTest, NoteResolveAndJson) {
    PendingListUploads p;
    p.note("a", 2, cma);
    p.note("b", 0, cma);
    p.note("b", 0, std::nullopt);
    EXPECT_EQ(p.entries().size(), 1u) << "without a time the entry goes";

    const auto json = p.toJson();
    // The base is written as a number, the time as UTC text with six decimals, so no microseconds
    // are lost.
    EXPECT_EQ(json["a"]["base"], 2);
    EXPECT_EQ(json["a"]["cma"], "2023-11-14T22:13:20.123456Z");

    PendingListUploads loaded;
    loaded.loadJson(nlohmann::json::parse(R"({
        "a": {"base": 2, "cma": "2023-11-14T22:13:20.123456Z"},
        "bad1": {"base": "2", "cma": "2023-11-14T22:13:20Z"},
        "bad2": {"base": 1, "cma": "not a date"},
        "bad3": 7,
        "c": {"base": 3.9, "cma": "2023-11-14T23:13:20+01:00"}})"));
    // The three bad entries are skipped one by one and do not stop "c" after them from loading.
    EXPECT_EQ(loaded.entries().size(), 2u);
    EXPECT_EQ(loaded.entries().at("a"), (PendingListUploads::Entry{2, cma, {}}));
    EXPECT_EQ(loaded.entries().at("c").base, 3);
    // 23:13:20 at +01:00 is 22:13:20 UTC, so the offset is applied; the base 3.9 above is cut to
    // 3, not rounded.
    EXPECT_EQ(loaded.entries().at("c").cma, 1'700'000'000'000'000);

    // Loading replaces what was there, and a value that is not an object leaves the store empty.
    loaded.loadJson(nlohmann::json::array());
    EXPECT_TRUE(loaded.empty());

    auto got = p.resolve("a");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->base, 2);
    // The first resolve removed the entry, so a second one finds nothing.
    EXPECT_FALSE(p.resolve("a"));
}

// The hash of the sent text survives the sync record; an older entry without one still loads.
TEST(PendingListUploadsTest, TheSentTextsHashIsKeptThroughTheRecord) {
    PendingListUploads p;
    p.note("a", 2, cma, "5ba93c9db0cff93f52b521d7420e43f6eda2784f");
    p.note("b", 1, cma);
    const auto json = p.toJson();
    EXPECT_EQ(json["a"]["hash"], "5ba93c9db0cff93f52b521d7420e43f6eda2784f");
    // An unknown hash is left out of the record instead of being written as empty text.
    EXPECT_FALSE(json["b"].contains("hash"));

    PendingListUploads loaded;
    loaded.loadJson(json);
    EXPECT_EQ(loaded.entries().at("a"), (PendingListUploads::Entry{2, cma, "5ba93c9db0cff93f52b521d7420e43f6eda2784f"}));
    EXPECT_EQ(loaded.entries().at("b").hash, "");
    loaded.loadJson(nlohmann::json::parse(R"({"c": {"base": 1, "cma": "2023-11-14T22:13:20Z", "hash": 7}})"));
    EXPECT_EQ(loaded.entries().at("c").hash, "") << "a hash that is no text is unknown";
}

}  // namespace
}  // namespace tallyhorn
