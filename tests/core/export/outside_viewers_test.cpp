/*
 * Pins down the texts that leave the program when a list is shared: viewer links, the request,
 * answer and redirect page of a share service, and the record of a shared list. A list becomes a
 * SharedArmyList through sharedArmyListOf; from that record sharedArmyListJson writes the full
 * form with nulls, and shareUploadBody writes the upload form with its own defaults. Written JSON
 * is mostly read back with ordered_json, since plain nlohmann::json would sort the keys and hide
 * their order. The tests share no state and can run in any order.
 */
#include "core/account/shared_army_list.h"
#include "core/export/outside_viewers.h"
#include "core/export/share_reference_payload.h"
#include "core/roster/army_list.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

TEST(OutsideViewers, LinksAppendThePayloadUnencoded) {
    const struct {
        OutsideViewer viewer;
        std::string link;
    } cases[] = {
        {OutsideViewer::gameDatacards, "https://v/#/tallyhorn/H4s+/="},
        {OutsideViewer::adeptusMinimus, "https://v/Adeptus-Minimus/#/tallyhorn-json/H4s+/="},
        {OutsideViewer::daimonUnitCrunch, "https://v/daimon/#/tallyhorn-json/H4s+/="},
        {OutsideViewer::findMyList, "https://v/DeploymentPractice#/tallyhorn/H4s+/="},
        {OutsideViewer::war40k, "https://v/WAR_40k/#tallyhorn-json/H4s+/="},
        {OutsideViewer::armyAssist, "https://v/tallyhorn/H4s+/="},
    };
    // The payload contains "+", "/" and "=", the characters of Base64 that URI encoding would
    // change, so an encoded link could not match.
    for (const auto& c : cases) EXPECT_EQ(OutsideViewers::link("https://v", c.viewer, "H4s+/="), c.link);
    // The payload is what follows the last "/tallyhorn/" of the given link: the earlier
    // "x/tallyhorn/y" is dropped. Unlike the links above, this one has its payload encoded.
    EXPECT_EQ(OutsideViewers::armyAssistAlternativeLink("https://a", "https://a/x/tallyhorn/y/tallyhorn/H4s+/="),
              "https://a/tallyhorn/H4s%2B%2F%3D");
    // Encoding works on bytes: the one letter C3 A9 becomes two escapes, while the marks between
    // the blank and that letter stay as they are.
    EXPECT_EQ(OutsideViewers::encodeUriComponent("a b-_.!~*'()\xC3\xA9"), "a%20b-_.!~*'()%C3%A9");
}

TEST(AuspexArrayShare, RequestHoldsTheDefenderOnlyWithAText) {
    EXPECT_EQ(AuspexArrayShare::fileName("My Army List"), "My_Army_List.json");
    EXPECT_EQ(AuspexArrayShare::requestBody("{}", "A.json"), R"({"attacker":{"filename":"A.json","contents":"{}","encoding":"utf8"}})");
    // An empty defender text leaves the defender out even when a file name is given, so the body
    // equals the one for an attacker alone.
    EXPECT_EQ(AuspexArrayShare::requestBody("{}", "A.json", "", "B.json"), AuspexArrayShare::requestBody("{}", "A.json"));
    const auto both = nlohmann::ordered_json::parse(AuspexArrayShare::requestBody("{\"a\":1}", "A.json", "{}", "B.json"));
    EXPECT_EQ(both.begin().key(), "attacker");
    EXPECT_EQ(both["defender"]["filename"], "B.json");
}

TEST(AuspexArrayShare, Answers) {
    const struct {
        int status;
        std::string body;
        std::string result;
        bool ok;
    } cases[] = {
        {201, R"({"url":"https://auspex/s/1"})", "https://auspex/s/1", true},
        {200, R"({"url":""})", "Missing share URL from Auspex Array.", false},
        {200, "not json", "Missing share URL from Auspex Array.", false},
        {500, R"({"error":"busy"})", "busy", false},
        {500, "", "HTTP 500", false},
        {404, "[1]", "HTTP 404", false},
    };
    for (const auto& c : cases) {
        try {
            // Success returns the link and failure throws, so the result column holds either the
            // link or the message of the exception. An error text in the body wins over the
            // status: 500 with "busy" gives "busy", while 500 without a body gives "HTTP 500".
            EXPECT_EQ(AuspexArrayShare::shareUrlFromAnswer(c.status, c.body), c.result);
            // Reached only when nothing was thrown, so a row that should fail is caught here if
            // the call returns.
            EXPECT_TRUE(c.ok) << c.body;
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.ok) << c.body;
            EXPECT_EQ(e.what(), c.result);
        }
    }
}

TEST(AuspexArrayShare, RedirectPageCannotBeClosedByTheLink) {
    const std::string page = AuspexArrayShare::redirectPage("https://a/?q=</script><script>alert(1)\"");
    EXPECT_EQ(page.find("</script><script>"), std::string::npos);
    EXPECT_NE(page.find(R"(      const target = "https://a/?q=\u003c/script>\u003cscript>alert(1)\"";)"), std::string::npos);
    EXPECT_EQ(page.substr(0, 22), "<!DOCTYPE html>\n<html>");
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

TEST(SharedArmyListJson, WritesAllKeysInOrderWithNulls) {
    SharedArmyList list;
    list.name = "Boyz";
    list.points = 1995;
    list.stratagems = "[{\"name\":\"X\"}]";
    const auto json = nlohmann::ordered_json::parse(sharedArmyListJson(list));
    // Only three fields were set, so the other keys must be written with null and not left out.
    ASSERT_EQ(json.size(), 22u);
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys.front(), "id");
    EXPECT_EQ(keys[4], "points");
    EXPECT_EQ(keys.back(), "forceCode");
    EXPECT_TRUE(json["id"].is_null());
    EXPECT_TRUE(json["detachment"].is_null());
    EXPECT_EQ(json["points"], 1995);
    EXPECT_EQ(json["stratagems"], "[{\"name\":\"X\"}]");  // a text, not an array
}

}  // namespace
}  // namespace tallyhorn

namespace tallyhorn {
namespace {

TEST(SharedArmyListOf, AListWithoutDetachmentsCarriesNoRuleParts) {
    ArmyList list("L7", "Boyz", "wh40k-10e");
    list.gameSystemName = "Warhammer 40,000 10th Edition";
    list.catalogue = "Xenos - Orks";
    list.points = 1995;
    // The four texts are passed by position; the last one, "w", is expected in wtcText.
    const SharedArmyList record = sharedArmyListOf(list, "<roster/>", std::array<std::string, 4>{"s", "sh", "d", "w"});
    EXPECT_FALSE(buildShareReferencePayload(list));
    EXPECT_EQ(record.id, "L7");
    EXPECT_EQ(record.points, 1995);
    EXPECT_EQ(record.rosterData, "<roster/>");
    // The edition is cut off the system id: "wh40k-10e" gives "wh40k".
    EXPECT_EQ(record.game, std::optional<std::string>("wh40k"));
    EXPECT_FALSE(record.forceCode);
    EXPECT_FALSE(record.detachment || record.stratagems || record.armyRules || record.detachmentRules || record.detachments);
    EXPECT_EQ(record.wtcText, std::optional<std::string>("w"));
    const auto body = nlohmann::ordered_json::parse(shareUploadBody(record));
    // The upload form treats the record's fields differently: the catalogue loses the part up to "
    // - ", a missing detachment becomes an empty text, missing stratagems become an empty array,
    // and a missing forceCode has no key at all.
    EXPECT_EQ(body["catalogue"], "Orks");
    EXPECT_EQ(body["detachment"], "");
    EXPECT_EQ(body["stratagems"], nlohmann::ordered_json::array());
    EXPECT_FALSE(body.contains("forceCode"));
    // Without texts (the exporter failed) the four text fields stay absent.
    EXPECT_FALSE(sharedArmyListOf(list, "<roster/>", std::nullopt).simpleText);
}

}  // namespace
}  // namespace tallyhorn
