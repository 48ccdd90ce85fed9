/*
 * Tests the hobby stage functions from key strings up to folded counts. Stage lists pass through
 * encodeHobbyStageConfig and back through decodeHobbyStageConfig, so the JSON text is checked from
 * both sides. Applying a configuration changes HobbyStageList::shared(), which the lookups by id
 * and index then reflect, so the fixture resets that list after each test and the tests can run in
 * any order.
 */
#include "core/hobby/hobby_stages.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

std::vector<std::string> idsOf(const std::vector<HobbyStage>& stages) {
    std::vector<std::string> out;
    for (const auto& s : stages) out.push_back(s.id);
    return out;
}

// The built-in ids in their standard order. Tests compare whole vectors with it, so a changed
// order fails as surely as a missing id.
const std::vector<std::string> kDefaultOrder = {"unbuilt", "built", "primed", "painted", "based"};

class HobbyStagesTest : public ::testing::Test {
protected:
    // Runs even after a failed ASSERT has left the test early, so an applied configuration does
    // not leak into the next test.
    void TearDown() override { HobbyStageList::shared().reset(); }
};

// A group id may itself contain "::". "a::b::primed" must give group "a::b" and stage "primed",
// which a split at the first separator would get wrong. With an empty group the key is the bare
// stage id.
TEST_F(HobbyStagesTest, StageKeysSplitAtTheLastSeparator) {
    struct Case {
        std::string group, stage, key, stageOfKey, groupOfKey;
    };
    const std::vector<Case> cases = {
        {"", "painted", "painted", "painted", ""},
        {"abc-1", "built", "abc-1::built", "built", "abc-1"},
        {"a::b", "primed", "a::b::primed", "primed", "a::b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hobbyStageKey(c.group, c.stage), c.key);
        EXPECT_EQ(hobbyStageIdOfKey(c.key), c.stageOfKey) << c.key;
        EXPECT_EQ(hobbyGroupIdOfKey(c.key), c.groupOfKey) << c.key;
    }
}

TEST_F(HobbyStagesTest, TheBuiltInsEncodeWithOnlyTheOrder) {
    // A size of one means that the "c" member is left out, not written as an empty object.
    const Json j = Json::parse(encodeHobbyStageConfig(builtInHobbyStages()));
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j["o"], Json(kDefaultOrder));
}

TEST_F(HobbyStagesTest, CustomStagesRoundTripWithTheirColours) {
    std::vector<HobbyStage> stages = builtInHobbyStages();
    // Position 2 lies between "built" and "primed", so the round trip also proves that a custom
    // stage keeps its place. The colour starts with a zero digit, which the text must keep:
    // 0x0A0B0C becomes "#0A0B0C".
    stages.insert(stages.begin() + 2, HobbyStage{"cab12x", "Washed", 0x0A0B0C, true});
    const std::string text = encodeHobbyStageConfig(stages);
    const Json j = Json::parse(text);
    // ordered_json keeps members as they stand in the text. A sorting JSON type would put "c"
    // first and hide the written order.
    EXPECT_EQ(j.begin().key(), "o") << "order first, customs after";
    EXPECT_EQ(j["c"]["cab12x"]["c"], "#0A0B0C");
    EXPECT_EQ(j["c"].size(), 1u) << "built-ins appear only in the order";
    EXPECT_EQ(decodeHobbyStageConfig(text), stages);
}

// A text that is unusable as a whole gives no value, while a bad item inside a usable text is
// merely skipped. Built-ins that the order omits are appended in their standard order: "painted",
// "cx", "built" is followed by "unbuilt", "primed", "based".
TEST_F(HobbyStagesTest, DecodingIsLenientAndAlwaysKeepsTheBuiltIns) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::vector<std::string>> order;  // nothing: no configuration
    };
    const std::vector<Case> cases = {
        {"not JSON", "{oops", std::nullopt},
        {"not an object", "[1,2]", std::nullopt},
        {"order not a list", R"({"o":"painted"})", std::nullopt},
        {"reordered with a custom",
         R"({"o":["painted","cx","built"],"c":{"cx":{"l":"Varnished","c":"#112233"}}})",
         std::vector<std::string>{"painted", "cx", "built", "unbuilt", "primed", "based"}},
        {"unknown ids and repeats skipped", R"({"o":["based","nope","based","built"]})",
         std::vector<std::string>{"based", "built", "unbuilt", "primed", "painted"}},
        {"custom without label, without hex colour, or not in the order is dropped",
         R"({"o":["c1","c2","c3"],"c":{"c1":{"l":"","c":"#112233"},"c2":{"l":"Two","c":"#zz"},"c3":{"l":"Three","c":"334455"},"c4":{"l":"Four","c":"#000000"}}})",
         std::vector<std::string>{"c3", "unbuilt", "built", "primed", "painted", "based"}},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeHobbyStageConfig(c.text);
        if (!c.order) {
            EXPECT_FALSE(decoded.has_value()) << c.what;
            continue;
        }
        ASSERT_TRUE(decoded.has_value()) << c.what;
        EXPECT_EQ(idsOf(*decoded), *c.order) << c.what;
    }
}

TEST_F(HobbyStagesTest, AnEightDigitColourKeepsItsLowSixDigitsOpaque) {
    const auto decoded = decodeHobbyStageConfig(R"({"o":["cq"],"c":{"cq":{"l":"Glazed","c":"#80FF8800"}}})");
    ASSERT_TRUE(decoded.has_value());
    // The low 24 bits remain: 0x80FF8800 becomes 0xFF8800. The custom stage is at the front
    // because listed ids precede the appended built-ins.
    EXPECT_EQ(decoded->front().color, 0xFF8800u);
    EXPECT_TRUE(decoded->front().custom);
    EXPECT_EQ(Json::parse(encodeHobbyStageConfig(*decoded))["c"]["cq"]["c"], "#FF8800");
}

TEST_F(HobbyStagesTest, ApplyingNotifiesOnlyOnRealChanges) {
    int notices = 0;
    const int id = HobbyStageList::shared().observe([&] { ++notices; });
    const std::string reordered = R"({"o":["based","painted","primed","built","unbuilt"]})";
    applyHobbyStageConfig(reordered);
    applyHobbyStageConfig(reordered);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(hobbyStageIndex("based"), 0);
    applyHobbyStageConfig("garbage");
    EXPECT_EQ(idsOf(kHobbyStages()), kDefaultOrder) << "an unreadable text selects the built-ins";
    // The built-ins are already in place after "garbage", so neither an absent nor an empty text
    // changes anything. The two notices come from the first reordering and from "garbage".
    applyHobbyStageConfig(std::nullopt);
    applyHobbyStageConfig(std::string());
    EXPECT_EQ(notices, 2);
    // The observer writes to the local `notices`, so it must not stay registered once this test
    // returns.
    HobbyStageList::shared().unobserve(id);
}

TEST_F(HobbyStagesTest, CustomIdsAreFreshAndWellFormed) {
    std::vector<std::string> used;
    for (int i = 0; i < 50; ++i) {
        // Each new id is generated against those issued so far, and the growing list is what the
        // uniqueness check below searches.
        const std::string id = newHobbyCustomStageId(used);
        ASSERT_EQ(id.size(), 6u);
        EXPECT_EQ(id[0], 'c');
        for (char ch : id.substr(1)) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) << id;
        EXPECT_EQ(std::find(used.begin(), used.end(), id), used.end());
        used.push_back(id);
    }
}

TEST_F(HobbyStagesTest, CountMapsFoldByStageAndByGroup) {
    HobbyCounts counts;
    counts.set("g1::painted", 2);
    counts.set("painted", 1);
    counts.set("g2::built", 3);
    counts.set("g1::built", 0);
    counts.set("g2::painted", 4);

    const HobbyCounts totals = hobbyStageTotals(counts);
    // "painted" adds up over two groups and the ungrouped key: 2 + 1 + 4 = 7.
    EXPECT_EQ(totals, (HobbyCounts{{"painted", 7}, {"built", 3}}));

    const auto byGroup = hobbyCountsByGroup(counts);
    ASSERT_EQ(byGroup.size(), 3u);
    EXPECT_EQ(*byGroup.find("g1"), (HobbyCounts{{"painted", 2}})) << "zero counts skipped";
    EXPECT_EQ(*byGroup.find(""), (HobbyCounts{{"painted", 1}}));
    EXPECT_EQ(*byGroup.find("g2"), (HobbyCounts{{"built", 3}, {"painted", 4}}));

    // Stages from the given one onwards are added: "built" 3 plus "painted" 7 makes 10. Passing
    // unfolded counts finds only the bare "painted" key, which is why the last total is 1.
    EXPECT_EQ(hobbyAtOrBeyondTotal(totals, "built"), 10);
    EXPECT_EQ(hobbyAtOrBeyondTotal(totals, "painted"), 7);
    EXPECT_EQ(hobbyAtOrBeyondTotal(totals, "missing"), 0);
    EXPECT_EQ(hobbyAtOrBeyondTotal(counts, "unbuilt"), 1) << "grouped keys match no stage";
    EXPECT_EQ(hobbyStageById("primed")->label, "Primed");
    EXPECT_FALSE(hobbyStageById("cnone").has_value());
}

}  // namespace
}  // namespace tallyhorn
