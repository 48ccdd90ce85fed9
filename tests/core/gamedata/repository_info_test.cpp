/*
 * Checks that a RepositoryInfo survives the trip to JSON and back, and that bad records are
 * refused. Records go out through toJson and come in through fromJson. The exact-text comparisons
 * rely on ordered_json, which keeps members in the order they were inserted, where the plain json
 * type would sort them by key.
 */
#include "core/gamedata/repository_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/format_error.h"

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

TEST(GameDataRepositoryInfo, WritesMembersInOrderAndReadsThemBack) {
    RepositoryInfo info;
    info.url = "https://example.org/wh40k-10e";
    info.lastDownloaded = DateTime::fromLocalFields(2024, 5, 1, 10, 20, 30, 123, 0);
    info.lastCommitSha = "801555bb";
    info.branch = "dev";
    info.commitEtag = "W/\"etag\"";
    Json json = info.toJson();
    EXPECT_EQ(json.dump(),
              R"({"url":"https://example.org/wh40k-10e","lastDownloaded":"2024-05-01T10:20:30.123",)"
              R"("lastCommitSha":"801555bb","branch":"dev","commitEtag":"W/\"etag\""})");
    EXPECT_EQ(RepositoryInfo::fromJson(json), info);

    // Milliseconds and microseconds are separate fields: 123 and 0 are written as ".123", while
    // 123 and 456 give six digits, ".123456". The round trip must keep both.
    info.lastDownloaded = DateTime::fromLocalFields(2024, 5, 1, 10, 20, 30, 123, 456);
    info.commitEtag.reset();
    json = info.toJson();
    EXPECT_EQ(json["lastDownloaded"], "2024-05-01T10:20:30.123456");
    // An unset etag leaves its member out altogether rather than writing null.
    EXPECT_FALSE(json.contains("commitEtag"));
    EXPECT_EQ(RepositoryInfo::fromJson(json), info);
}

TEST(GameDataRepositoryInfo, BranchDefaultsToMainAndEtagToNone) {
    // An absent member and an explicit null must read alike for the two optional members.
    for (const char* text : {
             R"({"url": "u", "lastDownloaded": "2024-05-01T10:20:30.000", "lastCommitSha": "s"})",
             R"({"url": "u", "lastDownloaded": "2024-05-01T10:20:30.000", "lastCommitSha": "s", "branch": null, "commitEtag": null})",
         }) {
        RepositoryInfo info = RepositoryInfo::fromJson(Json::parse(text));
        EXPECT_EQ(info.branch, "main") << text;
        EXPECT_FALSE(info.commitEtag) << text;
        // The default branch is written out explicitly, and a zero fraction still takes three
        // digits.
        EXPECT_EQ(info.toJson().dump(),
                  R"({"url":"u","lastDownloaded":"2024-05-01T10:20:30.000","lastCommitSha":"s","branch":"main"})");
    }
    // A zoned time is read too.
    RepositoryInfo zoned = RepositoryInfo::fromJson(
        Json::parse(R"({"url": "u", "lastDownloaded": "2024-05-01T10:20:30Z", "lastCommitSha": "s"})"));
    EXPECT_TRUE(zoned.lastDownloaded.isUtc);
}

TEST(GameDataRepositoryInfo, MissingOrMistypedMembersFail) {
    // Apart from the last two, which are not objects, each record has one fault. Null is refused
    // for url, though branch and commitEtag accept it; month 13 has the right shape but names no
    // date.
    const std::vector<const char*> records = {
        R"({"lastDownloaded": "2024-05-01T10:20:30", "lastCommitSha": "s"})",
        R"({"url": 5, "lastDownloaded": "2024-05-01T10:20:30", "lastCommitSha": "s"})",
        R"({"url": null, "lastDownloaded": "2024-05-01T10:20:30", "lastCommitSha": "s"})",
        R"({"url": "u", "lastCommitSha": "s"})",
        R"({"url": "u", "lastDownloaded": 1714558830, "lastCommitSha": "s"})",
        R"({"url": "u", "lastDownloaded": "yesterday", "lastCommitSha": "s"})",
        R"({"url": "u", "lastDownloaded": "2024-13-01T10:20:30", "lastCommitSha": "s"})",
        R"({"url": "u", "lastDownloaded": "2024-05-01T10:20:30"})",
        R"({"url": "u", "lastDownloaded": "2024-05-01T10:20:30", "lastCommitSha": ["s"]})",
        R"({"url": "u", "lastDownloaded": "2024-05-01T10:20:30", "lastCommitSha": "s", "branch": 1})",
        R"({"url": "u", "lastDownloaded": "2024-05-01T10:20:30", "lastCommitSha": "s", "commitEtag": false})",
        R"(["u"])",
        R"("u")",
    };
    // Every text is valid JSON, so the FormatError comes from fromJson and not from the parse.
    for (const char* text : records) EXPECT_THROW(RepositoryInfo::fromJson(Json::parse(text)), FormatError) << text;
}

}  // namespace
}  // namespace tallyhorn
