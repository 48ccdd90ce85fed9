/*
 * Checks one collection entry on its way from JSON to memory and back. Reading replaces unusable
 * fields with neutral values and keeps the rest of the entry, while writing uses a fixed key
 * order. Totals and the count at or beyond a stage are worked out from the stored counts, the
 * latter by the stage order in force at the time of the call. That order is shared by the process,
 * so the fixture restores it after each test.
 */
#include "core/hobby/hobby_collection_entry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

class HobbyCollectionEntryTest : public ::testing::Test {
protected:
    void TearDown() override { HobbyStageList::shared().reset(); }
};

TEST_F(HobbyCollectionEntryTest, ReadingIsLenientFieldByField) {
    // Nearly every field has a flaw of its own. The number 7 is read as text, "3" and "12" as
    // integers, and null or empty group names are dropped. Noon at +02:00 becomes 10:00 in UTC.
    const Json j = Json::parse(R"({
        "unitId": "abc-1", "name": null, "faction": 7, "gameSystemId": "sys",
        "stageCounts": {"painted": "3", "built": 0, "primed": -2, "based": "lots", "g::unbuilt": 2.5},
        "groupNames": {"g": "Troopers", "h": null, "k": ""},
        "pointsPerModel": "12",
        "updatedAt": "2024-05-01T12:00:00+02:00"})");
    const HobbyCollectionEntry e = HobbyCollectionEntry::fromJson(j);
    EXPECT_EQ(e.unitId, "abc-1");
    EXPECT_EQ(e.name, "");
    EXPECT_EQ(e.faction, "7");
    EXPECT_EQ(e.stageCounts, (HobbyCounts{{"painted", 3}})) << "only the count above 0; 2.5 is no integer";
    EXPECT_EQ(e.groupNames.size(), 1u);
    EXPECT_EQ(*e.groupNames.find("g"), "Troopers");
    EXPECT_EQ(e.pointsPerModel, 12);
    EXPECT_EQ(e.notes, "");
    EXPECT_TRUE(e.updatedAt.isUtc);
    EXPECT_EQ(e.updatedAt.toIso8601(), "2024-05-01T10:00:00.000Z");
}

// Counts from a file or a server beyond any real collection are held at 2^53, so that the totals
// cannot overflow.
TEST_F(HobbyCollectionEntryTest, HugeCountsAreHeldSoThatTotalsCannotOverflow) {
    // Three counts at the limit add up to 3 * 2^53, far below the 2^63 where a signed 64-bit sum
    // would overflow. The "based" value fits only an unsigned 64-bit integer: taken as signed it
    // would be -1 and be dropped, not held at the limit.
    constexpr std::int64_t limit = std::int64_t{1} << 53;
    const HobbyCollectionEntry e = HobbyCollectionEntry::fromJson(Json::parse(R"({
        "unitId": "u", "stageCounts": {"painted": 9223372036854775807, "based": 18446744073709551615,
                                       "built": "9223372036854775807"},
        "pointsPerModel": 9223372036854775807})"));
    EXPECT_EQ(e.stageCounts, (HobbyCounts{{"painted", limit}, {"based", limit}, {"built", limit}}));
    EXPECT_EQ(e.totalTracked(), 3 * limit);
    EXPECT_EQ(e.pointsPerModel, limit);
}

TEST_F(HobbyCollectionEntryTest, MissingOrBadValuesTakeTheirNeutralForm) {
    // Each case spoils one field, while the loop checks points, counts and time together, so
    // absent fields must come out the same as bad ones.
    const struct {
        const char* what;
        const char* json;
        std::int64_t points;
    } cases[] = {
        {"negative points", R"({"unitId":"x","pointsPerModel":-4})", 0},
        {"points as words", R"({"unitId":"x","pointsPerModel":"many"})", 0},
        {"counts not an object", R"({"unitId":"x","stageCounts":[1,2]})", 0},
        {"no time", R"({"unitId":"x","updatedAt":"yesterday"})", 0},
    };
    for (const auto& c : cases) {
        const HobbyCollectionEntry e = HobbyCollectionEntry::fromJson(Json::parse(c.json));
        EXPECT_EQ(e.pointsPerModel, c.points) << c.what;
        EXPECT_TRUE(e.stageCounts.empty()) << c.what;
        EXPECT_EQ(e.updatedAt.micros, 0) << c.what << ": undated copies lose against dated ones";
    }
}

TEST_F(HobbyCollectionEntryTest, WritingLeavesOutOnlyTheOptionalKeys) {
    HobbyCollectionEntry bare("u1", "Scouts", "Guard", "sys", HobbyCounts{{"built", 2}, {"primed", 0}},
                              *DateTime::parseIso8601("2024-01-02T03:04:05.5Z"));
    const Json j = bare.toJson();
    std::vector<std::string> keys;
    // The ordered JSON type keeps keys as they were inserted, so this compares the order of
    // writing too; the default type would sort them.
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"unitId", "name", "faction", "gameSystemId", "stageCounts", "notes", "updatedAt"}));
    EXPECT_EQ(j["stageCounts"], Json::parse(R"({"built":2})")) << "the constructor keeps counts above 0 only";
    EXPECT_EQ(j["updatedAt"], "2024-01-02T03:04:05.500Z");

    HobbyCollectionEntry full = bare;
    full.groupNames.set("g", "Gunners");
    full.pointsPerModel = 9;
    full.notes = "Blue";
    // The time was parsed from .5 seconds, written as .500 above. Adding 7 microseconds gives
    // .500007, so six decimals appear only when milliseconds cannot hold the value.
    full.updatedAt.micros += 7;  // microseconds show six decimals
    const Json k = full.toJson();
    EXPECT_EQ(k["groupNames"]["g"], "Gunners");
    EXPECT_EQ(k["pointsPerModel"], 9);
    EXPECT_EQ(k["updatedAt"], "2024-01-02T03:04:05.500007Z");
    const HobbyCollectionEntry back = HobbyCollectionEntry::fromJson(k);
    EXPECT_EQ(back.toJson(), k) << "a written entry reads back the same";
}

TEST_F(HobbyCollectionEntryTest, TotalsAndAtOrBeyondFollowThePipeline) {
    // The total takes in all three counts, 2 + 3 + 4 = 9, while at or beyond built gives 2 + 3 =
    // 5. Group prefixes make no difference to either.
    HobbyCollectionEntry e("u", "n", "f", "s", HobbyCounts{{"g::built", 2}, {"painted", 3}, {"g::cgone1", 4}}, DateTime{0, true});
    EXPECT_EQ(e.totalTracked(), 9);
    EXPECT_EQ(e.atOrBeyond(hobbyStageIndex("built")), 5) << "a stage outside the pipeline counts nowhere";
    EXPECT_EQ(e.atOrBeyond(hobbyStageIndex("based")), 0);
    // The entry itself is unchanged; only the order differs. The index of "built" must be looked
    // up again after the change, because positions shift with the order.
    applyHobbyStageConfig(R"({"o":["painted","built"]})");
    EXPECT_EQ(e.atOrBeyond(hobbyStageIndex("built")), 2) << "painted now comes before built";
}

TEST_F(HobbyCollectionEntryTest, ReservedIds) {
    // The army name is trimmed and lower-cased before it becomes part of the id, so differently
    // typed names share one note.
    EXPECT_EQ(hobbyArmyNoteUnitId("  Space Wolves "), hobbyArmyNoteUnitId("space wolves"));
    EXPECT_EQ(hobbyArmyNoteUnitId("Orks"), "__hobby_army_note__orks");
    EXPECT_TRUE(isReservedHobbyUnitId("__hobby_stage_config__"));
    EXPECT_TRUE(isReservedHobbyUnitId(hobbyArmyNoteUnitId("Orks")));
    // An ending added to the stage config id makes it an ordinary id, whereas a note id stays
    // reserved with the army's name at its end.
    EXPECT_FALSE(isReservedHobbyUnitId("__hobby_stage_config__x"));
    EXPECT_FALSE(isReservedHobbyUnitId("abc"));
}

}  // namespace
}  // namespace tallyhorn
