// A list's tie to its server force: the stored "druForce" text, read leniently into a tie or
// nothing, and written back so that it reads as the same tie.
#include "core/drumvale/force/force_tie.h"

#include "core/roster/army_list_parser.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

// The base as it is stored: a unit is a list of key, loadout and upgrade in that order, with null
// for an empty place.
const std::string kBase = R"({"v":1,"d":"abc123","n":"Host","f":"iron","s":null,"u":[["captain","axe",null]]})";

// The arguments are raw JSON, so a text value must bring its own quotes and a case can pass a
// wrong type. An empty argument leaves the key out, which differs from passing a quoted empty
// text. The base comes last without a condition, so the commas before it are always valid.
std::string tieText(const std::string& id, const std::string& version, const std::string& account, const std::string& base) {
    std::string text = "{";
    if (!id.empty()) text += R"("id":)" + id + ",";
    if (!version.empty()) text += R"("version":)" + version + ",";
    if (!account.empty()) text += R"("account":)" + account + ",";
    text += R"("base":)" + base + "}";
    return text;
}

// A tie is read whole or not at all: one bad member makes the result empty, and there is no partly
// filled tie.
TEST(DruForceTieTest, ReadsOnlyWellFormedTies) {
    std::string units241;
    // The 241 entries have the same shape as the unit in kBase, so it is their number that gets
    // this base refused. The first entry goes without a comma to keep the JSON valid.
    for (int i = 0; i < 241; ++i) units241 += std::string(i ? "," : "") + R"(["u",null,null])";
    const std::string bigBase = R"({"v":1,"d":"","n":"n","f":"f","s":null,"u":[)" + units241 + "]}";
    struct Case {
        std::optional<std::string> text;
        bool reads;
    };
    // The version must be a whole JSON number, so both 1.5 and a quoted 3 fail. The account key
    // must be present but may hold an empty text, as the last case shows, and a base whose v is 2
    // is refused.
    const Case cases[] = {
        {tieText(R"("f1")", "3", R"("acc")", kBase), true},
        {std::nullopt, false},
        {std::string(), false},
        {std::string("{broken"), false},
        {std::string("[]"), false},
        {tieText(R"("")", "3", R"("acc")", kBase), false},
        {tieText("7", "3", R"("acc")", kBase), false},
        {tieText(R"("f1")", "1.5", R"("acc")", kBase), false},
        {tieText(R"("f1")", R"("3")", R"("acc")", kBase), false},
        {tieText(R"("f1")", "3", "", kBase), false},
        {tieText(R"("f1")", "3", R"("acc")", R"({"v":2,"d":"","n":"n","f":"f","u":[]})"), false},
        {tieText(R"("f1")", "3", R"("acc")", bigBase), false},
        {tieText(R"("f1")", "3", R"("")", kBase), true},
    };
    for (const Case& c : cases) EXPECT_EQ(DruForceTie::tryRead(c.text).has_value(), c.reads) << c.text.value_or("<none>");
    const auto tie = DruForceTie::tryRead(tieText(R"("f1")", "3", R"("acc")", kBase));
    EXPECT_EQ(tie->id, "f1");
    EXPECT_EQ(tie->version, 3);
    EXPECT_EQ(tie->account, "acc");
    // The second item of the stored unit is the loadout; the upgrade follows it.
    EXPECT_EQ(tie->base.units.at(0).loadout, "axe");
}

TEST(DruForceTieTest, StoredTextReadsBackAsTheSameTie) {
    // The quotes in the name need escaping in JSON. The unit has an upgrade but no loadout, so the
    // empty middle place must be written out or the horn would read back as a loadout.
    const DruForceTie tie{"f1", 12, DruForcePayload{"abc123", "Host \"A\"", "iron", std::string("north"), {{"captain", std::nullopt, std::string("horn")}}},
                          "acc-9"};
    const std::string text = tie.toAttribute();
    // The start of the text is compared literally, which pins the key order as well as the values.
    EXPECT_TRUE(text.starts_with(R"({"id":"f1","version":12,"account":"acc-9","base":{"v":1,"d":"abc123")")) << text;
    EXPECT_EQ(DruForceTie::tryRead(text), tie);

    // Giving just a version keeps the base, and giving just a base keeps version and id. The
    // copies are new ties, and the first one stays as it was.
    const DruForceTie bumped = tie.copyWith(13);
    EXPECT_EQ(bumped.version, 13);
    EXPECT_TRUE(bumped.base.sameContent(tie.base));
    DruForcePayload other = tie.base;
    other.units.clear();
    const DruForceTie rebased = tie.copyWith(std::nullopt, other);
    EXPECT_EQ(rebased.version, 12);
    EXPECT_EQ(rebased.id, "f1");
    EXPECT_TRUE(rebased.base.units.empty());
}

TEST(DruForceTieTest, SurvivesTheRosterFile) {
    // The tie is JSON inside an XML roster, so its text passes through two kinds of escaping. The
    // name holds characters special to both, and the empty data version and unit list have to
    // survive too.
    const DruForceTie tie{"f1", 2, DruForcePayload{"", "A <&> \"B\"", "iron", std::nullopt, {}}, "acc"};
    ArmyList list("l1", "List", "drumvale");
    list.druForce = tie.toAttribute();
    const ArmyList back = ArmyListParser::parseArmyList(ArmyListParser::generateXml(list));
    EXPECT_EQ(DruForceTie::tryRead(back.druForce), tie);
}

}  // namespace
}  // namespace tallyhorn
