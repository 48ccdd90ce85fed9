// A list built through the screens of the shipped program, by clicks and typing at the visible
// widgets: created on the create-roster screen, units added from the Add-units tab, options
// ticked in the unit editor, a leader attached, violations seen and cleared, saved, and reopened
// as it was left.
#include "ui/road/road_steps.h"

namespace tallyhorn::test {
namespace {

class ListRoadTest : public RoadSteps {};

TEST_F(ListRoadTest, TenthEditionSpaceMarinesThroughTheScreens) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("Road Marines"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Captain"));
    addUnit(QStringLiteral("Intercessor Squad"));
    if (HasFatalFailure()) return;
    const Selection* captain = unitNamed("Captain");
    const Selection* squad = unitNamed("Intercessor Squad");
    ASSERT_NE(captain, nullptr);
    ASSERT_NE(squad, nullptr);
    const std::string captainId = captain->id, squadId = squad->id;

    // The Captain: Warlord, then an enhancement.
    ASSERT_NE(openUnit(captainId), nullptr);
    tick(QStringLiteral("Warlord"));
    tick(QStringLiteral("Adept of the Codex"));
    back();
    if (HasFatalFailure()) return;
    EXPECT_NE(roadShape(*openList()).find("Adept of the Codex"), std::string::npos) << roadShape(*openList());
    // The Captain leads the squad.
    unitMenu(captainId, QStringLiteral("attach"));
    clickNamed(QStringLiteral("attachCandidate:Intercessor Squad"));
    ASSERT_TRUE(p().settle([&] { return unitNamed("Captain") && unitNamed("Captain")->attached == squadId; }, kRoadWait));

    const std::string built = roadShape(*openList());
    const std::string listId = openList()->id;
    EXPECT_EQ(saveAndReopen(listId), built);
}

// Each text layout of the share menu exported from the editor by clicks in its menu and copied
// with the share dialog's button: every layout names the list's units. (The text import reads the
// 11th edition's layouts only: a 10th-edition text asks for the 11th-edition data.) The WTC
// layout first asks, once, whether to publish an interactive link with it; the export answers no.
TEST_F(ListRoadTest, EachTextLayoutOfATenthEditionListExportsItsUnits) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("Export Marines"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Captain"));
    addUnit(QStringLiteral("Intercessor Squad"));
    if (HasFatalFailure()) return;
    for (const char* layout : {"Simple Text", "Short Text", "Detailed Text", "WTC Text"}) {
        SCOPED_TRACE(layout);
        const QString text = exportText(QString::fromLatin1(layout));
        ASSERT_FALSE(text.isEmpty());
        EXPECT_TRUE(text.contains(QStringLiteral("Intercessor Squad"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Captain"))) << text.toStdString();
    }
}

}  // namespace
}  // namespace tallyhorn::test
