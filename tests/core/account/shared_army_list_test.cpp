/*
 * Covers both ends of sharing an army list: the JSON body sent on upload and the payload read back
 * into a SharedArmyList. Rules and stratagems are held as JSON text in the struct, so the upload
 * has to parse them into real arrays and the reader has to turn arrays back into text. Reading is
 * lenient, with older member names and unusable points tolerated, while writing throws on text
 * that is not JSON.
 */
#include "core/account/shared_army_list.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

TEST(SharedArmyListTest, CatalogueNameIsThePartAfterTheLastDash) {
    // The cut is at the last dash and blanks are trimmed afterwards: "Xenos - T'au - Empire "
    // gives "Empire". Without a dash the whole name is kept, trimmed, and with nothing after the
    // dash nothing is left.
    const struct {
        std::optional<std::string> catalogue;
        const char* sent;
    } cases[] = {
        {std::string("Imperium - Space Marines"), "Space Marines"},
        {std::string("Xenos - T'au - Empire "), "Empire"},
        {std::string("  Necrons  "), "Necrons"},
        {std::string("Chaos -"), ""},
        {std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catalogue.value_or("<none>"));
        EXPECT_EQ(shareCatalogueName(c.catalogue), c.sent);
    }
}

TEST(SharedArmyListTest, UploadBodyHasItsMembersInOrderAndOptionalOnesOnlyWhenSet) {
    SharedArmyList list;
    list.name = "List";
    list.gameSystemName = "GS";
    list.points = 1995;
    list.rosterData = "<roster/>";
    list.armyRules = R"([{"name":"Oath"}])";
    // Parsing into ordered_json keeps the members as they stand in the text; the plain json type
    // would sort them by name and hide a changed order.
    const auto keysOf = [](const SharedArmyList& l) {
        std::vector<std::string> keys;
        const Json body = Json::parse(shareUploadBody(l));
        for (const auto& [key, value] : body.items()) keys.push_back(key);
        return keys;
    };
    // These members are sent even when the list has no value for them, as with the nearly bare
    // list above.
    const std::vector<std::string> always = {"name", "gameSystemName", "catalogue", "points", "rosterData", "detachment", "disposition",
                                             "simpleText", "shortText", "detailedText", "wtcText", "stratagems", "detachmentRules",
                                             "armyRules", "detachments"};
    EXPECT_EQ(keysOf(list), always);
    const Json body = Json::parse(shareUploadBody(list));
    EXPECT_EQ(body["detachment"], "");
    EXPECT_EQ(body["stratagems"], Json::array());
    // The rules were set as text, yet the body holds them as an array that can be indexed, not as
    // a quoted string.
    EXPECT_EQ(body["armyRules"][0]["name"], "Oath");

    list.game = "wh40k";
    list.forceCode = "DRU-1";
    std::vector<std::string> withOptional = always;
    // The optional members are not appended: they belong after gameSystemName, at index 2, with
    // game before forceCode.
    withOptional.insert(withOptional.begin() + 2, {"game", "forceCode"});
    EXPECT_EQ(keysOf(list), withOptional);

    list.stratagems = "not json";
    // Bad text in one of the JSON members stops the whole upload body; it is neither sent as a
    // string nor dropped.
    EXPECT_THROW((void)shareUploadBody(list), nlohmann::json::parse_error);
}

TEST(SharedArmyListTest, PayloadPoints) {
    // Points count when they are a JSON integer or a text made up of a number alone. 2000.0 is a
    // floating-point value to the parser and gives 0, like "12a", null and a missing member; none
    // of them throws.
    const struct {
        const char* payload;
        int points;
    } cases[] = {
        {R"({"points": 2000})", 2000}, {R"({"points": "2000"})", 2000}, {R"({"points": 2000.0})", 0},
        {R"({"points": "12a"})", 0},   {R"({})", 0},                    {R"({"points": null})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(parseSharePayload(Json::parse(c.payload), "id", std::nullopt, std::nullopt).points, c.points);
    }
}

TEST(SharedArmyListTest, PayloadFieldsAndTheirFallbacks) {
    // This payload uses the older names gameSystem and xml. The id and the owner come from the
    // arguments, not from the JSON.
    const SharedArmyList list = parseSharePayload(
        Json::parse(R"({"name":"N","gameSystem":"Old GS","xml":"<r/>","catalogue":"Cat","stratagems":[{"a":1}],
                        "armyRules":"[]","simpleText":"s","detachment":"D"})"),
        "share-1", std::string("owner"), std::nullopt);
    EXPECT_EQ(list.id, "share-1");
    EXPECT_EQ(list.name, "N");
    EXPECT_EQ(list.gameSystemName, "Old GS");
    EXPECT_EQ(list.rosterData, "<r/>");
    EXPECT_EQ(list.catalogue, std::optional<std::string>("Cat"));
    EXPECT_EQ(list.stratagems, std::optional<std::string>(R"([{"a":1}])")) << "a list is kept as its JSON text";
    EXPECT_EQ(list.armyRules, std::optional<std::string>("[]")) << "a text is kept unchanged";
    EXPECT_FALSE(list.detachmentRules);
    EXPECT_EQ(list.simpleText, std::optional<std::string>("s"));
    EXPECT_EQ(list.ownerUserId, std::optional<std::string>("owner"));
    EXPECT_FALSE(list.ownerUsername);
    EXPECT_FALSE(list.game);

    // With both generations of names present the newer ones win, whatever the older ones say.
    const SharedArmyList preferred =
        parseSharePayload(Json::parse(R"({"gameSystemName":"New","gameSystem":"Old","rosterData":"<a/>","xml":"<b/>"})"), "x", {}, {});
    EXPECT_EQ(preferred.gameSystemName, "New");
    EXPECT_EQ(preferred.rosterData, "<a/>");
    EXPECT_EQ(parseSharePayload(Json::object(), "x", {}, {}).name, "");
}

}  // namespace
}  // namespace tallyhorn
