// The overlay's two outside documents and its pages: settings JSON in key order, the settings
// read back (resolution names, numbers, wrong types), the style variable block, the section
// page sizes and the escaping of what a request brings into a page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/overlay/overlay_model.h"
#include "app/overlay/overlay_pages.h"

namespace tallyhorn {
namespace {

// Pins the exact text the overlay hands out: the settings and state JSON, the style variables and
// the section pages. Settings are written as JSON in a fixed key order and read back leniently for
// missing, null or unknown resolution values but strictly for wrong types. The same settings then
// feed the pages, where the resolution sets both the scale factor and the page size. Text from
// settings or from a request is checked or escaped for the place it lands in: a style block, a
// script string or HTML.
TEST(OverlaySettings, DefaultsInKeyOrder) {
    EXPECT_EQ(OverlaySettings{}.toJsonText(),
              R"j({"useSeparateSources":false,"resolution":"1080p","scaleFactor":1.0,)j"
              R"j("player1BackgroundColor":"rgba(0, 0, 0, 0.95)","player1TextColor":"#FFFFFF",)j"
              R"j("player2BackgroundColor":"rgba(0, 0, 0, 0.95)","player2TextColor":"#FFFFFF","fontFamily":"Roboto",)j"
              R"j("baseFontSize":1.0,"showTitle":true,"showStratagems":true,"showRules":true,"showAliveUnits":true,)j"
              R"j("showKilledUnits":true})j");
}

// Both "res4k" and "4k" are read as the 4K resolution, while an unknown "8k" falls back to 1080p.
// A null counts as absent, and the integer 2 is accepted where a decimal is expected.
TEST(OverlaySettings, ReadingBackTakesDefaultsAndNamesOfResolution) {
    struct Case {
        const char* stored;
        OverlayResolution resolution;
        double baseFontSize;
    } cases[] = {
        {R"j({"resolution":"res4k"})j", OverlayResolution::res4k, 1.0},
        {R"j({"resolution":"4k","scaleFactor":7})j", OverlayResolution::res4k, 1.0},
        {R"j({"resolution":"1080p"})j", OverlayResolution::res1080p, 1.0},
        {R"j({"resolution":"8k"})j", OverlayResolution::res1080p, 1.0},
        {R"j({"baseFontSize":2})j", OverlayResolution::res1080p, 2.0},
        {R"j({"baseFontSize":null,"resolution":null})j", OverlayResolution::res1080p, 1.0},
    };
    for (const auto& c : cases) {
        const OverlaySettings s = OverlaySettings::fromJson(nlohmann::json::parse(c.stored));
        EXPECT_EQ(s.resolution, c.resolution) << c.stored;
        EXPECT_EQ(s.baseFontSize, c.baseFontSize) << c.stored;
        // No case stores a font family, so the default has to fill it in whichever other key is
        // present.
        EXPECT_EQ(s.fontFamily, "Roboto") << c.stored;
    }
    // The name read as "res4k" is written as "4k", and the scale factor 2.0 follows from the
    // resolution, as the input has none.
    const auto res4k = OverlaySettings::fromJson(nlohmann::json::parse(R"j({"resolution":"res4k"})j")).toJsonText();
    EXPECT_NE(res4k.find(R"j("resolution":"4k","scaleFactor":2.0,)j"), std::string::npos) << res4k;
    // A value of the wrong type is an error and is not replaced by a default, unlike null or an
    // unknown resolution name.
    EXPECT_THROW(OverlaySettings::fromJson(nlohmann::json::parse(R"j({"showTitle":"yes"})j")), std::invalid_argument);
    EXPECT_THROW(OverlaySettings::fromJson(nlohmann::json::parse(R"j({"fontFamily":3})j")), std::invalid_argument);
}

// Absent optional values appear as null and empty collections as [], so the keys are there
// whatever the state holds.
TEST(OverlayState, EmptyStateAndAbsentFieldsAreNull) {
    EXPECT_EQ(OverlayState{}.toJsonText(), R"j({"playerList":null,"opponentList":null})j");
    OverlayListData list;
    list.name = "L";
    OverlayUnit unit;
    unit.id = "u";
    unit.name = "Unit";
    list.units.push_back(unit);
    list.armyRules.push_back({"r", "Rule", "text"});  // not expanded: written as empty
    OverlayState state{list, std::nullopt};
    EXPECT_EQ(state.toJsonText(),
              R"j({"playerList":{"name":"L","detachmentName":null,"units":[{"id":"u","name":"Unit","expanded":false,)j"
              R"j("usedWeapons":[],"usedAbilities":[],"unitProfiles":[],"weaponProfiles":[],"otherProfiles":[],)j"
              R"j("subSelections":[],"notes":null,"counters":null,"selectionModelCount":0,"abilities":[],"keywords":[],)j"
              R"j("keywordGroups":[]}],"killedUnits":[],"stratagems":[],"armyRules":[],"armyRulesExpanded":false,)j"
              R"j("detachmentRules":[],"detachmentRulesExpanded":false,"detachments":[]},"opponentList":null})j");
}

TEST(OverlayPages, VariableBlockNumbersAndScale) {
    OverlaySettings s;
    s.baseFontSize = 1.1;
    const std::string css = OverlayPages::cssVariables(s);
    // The title size is 28 times the base size; 28 * 1.1 in doubles is 30.800000000000004, and the
    // number is written unrounded.
    EXPECT_NE(css.find("--font-size-title: 30.800000000000004px;"), std::string::npos) << css;
    EXPECT_NE(css.find("--scale-factor: 1.0;"), std::string::npos);
    EXPECT_NE(css.find("--font-family: 'Roboto', -apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif;"), std::string::npos);
    OverlaySettings k;
    k.resolution = OverlayResolution::res4k;
    const std::string css4k = OverlayPages::cssVariables(k);
    EXPECT_NE(css4k.find("--scale-factor: 2.0;"), std::string::npos);
    // 4K doubles the sizes: 28 * 2 gives 56.0, and the spacing of 80.0 is 40 * 2. Whole numbers
    // keep their ".0".
    EXPECT_NE(css4k.find("--font-size-title: 56.0px;"), std::string::npos);
    EXPECT_NE(css4k.find("--spacing-xxl: 80.0px;"), std::string::npos);
    // Checks the order within the block: the font family comes before the largest border radius.
    EXPECT_LT(css4k.find("--font-family"), css4k.find("--border-radius-xl"));
}

TEST(OverlayPages, StoredColourOrFamilyThatCouldLeaveTheStyleBlockIsNotWritten) {
    // Each value holds a character that could end the declaration, the quoted name or the style
    // element: a quote, backslash, brace, semicolon or angle bracket.
    const char* bad[] = {"red;} body{display:none", "</style><script>", "\"x", "'x", "a\\62", "x{y", "x>y"};
    for (const char* value : bad) {
        OverlaySettings s;
        s.player1TextColor = value;
        s.fontFamily = value;
        // Replacement happens only in the written text: the colour falls back to #FFFFFF and the
        // family to 'Roboto'.
        const std::string css = OverlayPages::cssVariables(s);
        EXPECT_EQ(css.find(value), std::string::npos) << value;
        EXPECT_NE(css.find("--text-color: #FFFFFF;"), std::string::npos) << value;
        EXPECT_NE(css.find("--font-family: 'Roboto'"), std::string::npos) << value;
        EXPECT_EQ(s.player1TextColor, value);  // the stored setting stays
    }
    // Commas, spaces, dots and parentheses belong to a normal rgba() colour and have to pass
    // through unchanged.
    OverlaySettings fine;
    fine.player2BackgroundColor = "rgba(10, 20, 30, 0.5)";
    fine.fontFamily = "Teko";
    EXPECT_NE(OverlayPages::cssVariables(fine).find("--bg-color: rgba(10, 20, 30, 0.5);"), std::string::npos);
    EXPECT_NE(OverlayPages::cssVariables(fine).find("--font-family: 'Teko',"), std::string::npos);
}

// 4K doubles both sides, so "units" grows from 800 x 960 to 1600 x 1920. An empty section name
// gets the 800 x 600 size before scaling, here 1600 x 1200.
TEST(OverlayPages, SectionSizesAndEscapedNames) {
    OverlaySettings k;
    k.resolution = OverlayResolution::res4k;
    struct Case {
        const char* section;
        bool fourK;
        int width;
        int height;
    } cases[] = {{"title", false, 600, 180}, {"rules", false, 800, 600}, {"units", false, 800, 960},
                 {"player-list", false, 800, 600}, {"units", true, 1600, 1920}, {"", true, 1600, 1200}};
    for (const auto& c : cases) {
        const auto size = OverlayPages::sectionSize(c.section, c.fourK ? k : OverlaySettings{});
        EXPECT_EQ(size.width, c.width) << c.section;
        EXPECT_EQ(size.height, c.height) << c.section;
    }
    // The empty third argument turns into "?v=1" on the logo's address.
    const std::string page = OverlayPages::sectionPage(k, 8123, "", "units", "player");
    EXPECT_NE(page.find("width: 1600px; height: 1920px;"), std::string::npos);
    EXPECT_NE(page.find("const SECTION = 'units';"), std::string::npos);
    EXPECT_NE(page.find("http://127.0.0.1:8123/api/state"), std::string::npos);
    EXPECT_NE(page.find("logo-overlay.png?v=1"), std::string::npos);
    EXPECT_NE(page.find("class=\"player-list\" id=\"playerPanel\""), std::string::npos);

    // Contains quotes, a closing script tag and the template's own placeholder word. The word must
    // come out as plain text, so the port may not be filled into text that came from the request.
    const std::string name = "x';</script><title>\"PORT_PLACEHOLDER";
    const std::string evil = OverlayPages::sectionPage(OverlaySettings{}, 8123, "5", name, "opp'</script>");
    EXPECT_EQ(evil.find(name), std::string::npos);
    // Inside the script string, quotes get a backslash and angle brackets become \x3C and \x3E, so
    // the HTML parser sees no closing tag there.
    EXPECT_NE(evil.find(R"j(const SECTION = 'x\';\x3C/script\x3E\x3Ctitle\x3E\"PORT_PLACEHOLDER';)j"), std::string::npos);
    // The same name in the title uses HTML entities instead, since script escapes would show up as
    // plain characters there.
    EXPECT_NE(evil.find("<title>Tallyhorn Overlay - x&#39;;&lt;/script&gt;&lt;title&gt;&quot;PORT_PLACEHOLDER</title>"),
              std::string::npos);
    EXPECT_NE(evil.find(R"j(const SIDE = 'opp\'\x3C/script\x3E';)j"), std::string::npos);
    // A side that is not "player" gets the opponent's panel; the given text reaches the page only
    // as the escaped SIDE string.
    EXPECT_NE(evil.find("class=\"opponent-list\" id=\"opponentPanel\""), std::string::npos);
    // The script element opened by the template is the only one closed before the end.
    EXPECT_EQ(evil.find("</script>"), evil.rfind("</script>"));
}

}  // namespace
}  // namespace tallyhorn
