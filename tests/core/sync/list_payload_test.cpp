/*
 * Checks two string-level readers of roster XML: one judges whether a text can be used at all, the
 * other pulls out a display name and a game system id. The first looks at the roster tag alone for
 * a name, while extraction may take one from a later element.
 */
#include "core/sync/list_payload.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

TEST(ListPayloadTest, UsableRosterTexts) {
    struct Case {
        const char* name;
        const char* xml;
        // The two answers are separate: the text cut short has a name yet is unusable because its
        // closing roster tag is missing.
        bool usable, lacksName;
    } cases[] = {
        {"whole roster", R"(<?xml version="1.0"?><roster id="x" name="Alpha" gameSystemId="g"><forces/></roster>)", true, false},
        {"blank", "  \n\t ", false, true},
        {"cut short", R"(<roster id="x" name="Alpha"><forces>)", false, false},
        {"empty name", R"(<roster id="x" name=""></roster>)", false, true},
        {"blank name", R"(<roster id="x" name="   "></roster>)", false, true},
        {"name only on a later element", R"(<roster id="x"><force name="F"/></roster>)", false, true},
        {"attribute that only ends in name", R"(<roster id="x" nickname="N"></roster>)", false, true},
        {"roster tag with a line break", "<roster\n  name=\"Beta\"></roster>", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUsableRosterPayload(c.xml), c.usable) << c.name;
        EXPECT_EQ(rosterXmlLacksName(c.xml), c.lacksName) << c.name;
    }
}

TEST(ListPayloadTest, NamesAndGameSystems) {
    EXPECT_EQ(extractListNameFromXml(R"(<roster name="Alpha"><force name="F"/></roster>)"), "Alpha");
    // Extraction passes over the empty name and takes the next filled one.
    EXPECT_EQ(extractListNameFromXml(R"(<roster id="x"><force name=""/><force name="F"/></roster>)"), "F");
    EXPECT_EQ(extractListNameFromXml(R"(<roster name=""></roster>)"), "");
    // The fallback is for text without a name to find; an empty name on the roster gives an empty
    // string instead.
    EXPECT_EQ(extractListNameFromXml("garbage"), "Unknown List");
    // An empty id is passed over too, so the later element supplies the value.
    EXPECT_EQ(extractGameSystemFromXml(R"(<roster gameSystemId="" x="1"><a gameSystemId="sys-1"/></roster>)"), "sys-1");
    EXPECT_EQ(extractGameSystemFromXml(R"(<roster name="A"></roster>)"), "");
}

}  // namespace
}  // namespace tallyhorn
