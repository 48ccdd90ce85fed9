// The unit editor beside the list, in the shipped program: closing it and opening a unit again
// shows the page built before, with the rows of the unit now opened, and the page kept hidden
// meanwhile does not redraw for the edits made in the list.
#include "ui/road/road_steps.h"

#include "ui/widgets/collapsible_card.h"

#include <QtCore/QPointer>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

class UnitEditorPageRoadTest : public RoadSteps {
protected:
    // The title of the open unit editor's header card; empty when none shows.
    QString headerTitle() {
        auto* screen = p().visible<EditSelectionScreen>();
        auto* card = screen ? screen->findChild<CollapsibleCard*>(QStringLiteral("unitHeaderCard")) : nullptr;
        return card && card->isVisible() ? card->headerButton()->text() : QString();
    }
    void closeUnitEditor() {
        clickNamed(QStringLiteral("paneClose"));
        ASSERT_TRUE(p().settle([&] { return p().visible<EditSelectionScreen>() == nullptr; }, kRoadWait));
    }
};

TEST_F(UnitEditorPageRoadTest, OpeningAUnitAgainShowsThePageBuiltBeforeWithThatUnitsRows) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("One Page"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnits({"Captain", "Intercessor Squad"});
    if (HasFatalFailure()) return;
    const std::string captain = unitNamed("Captain")->id;
    const std::string squad = unitNamed("Intercessor Squad")->id;
    QPointer<EditSelectionScreen> page = openUnit(captain);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(editor(), nullptr) << "the unit editor does not share the window with the list";
    ASSERT_TRUE(p().settle([&] { return headerTitle().contains(QStringLiteral("Captain")); }, kRoadWait)) << headerTitle().toStdString();

    closeUnitEditor();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(p().settle({}, kRoadWait));
    ASSERT_NE(page, nullptr) << "the page went when the unit editor closed";
    // An edit in the list while the page is put away: it waits for the page to show again.
    const int redraws = page ? page->redraws() : 0;
    const std::size_t before = force().selections.size();
    unitMenu(squad, QStringLiteral("duplicate"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(p().settle([&] { return force().selections.size() == before + 1; }, kRoadWait));
    ASSERT_TRUE(p().settle({}, kRoadWait));
    ASSERT_NE(page, nullptr) << "the page went after an edit of the list";
    EXPECT_EQ(page->redraws(), redraws) << "the hidden page redrew for an edit of the list";

    struct Open {
        std::string unitId;
        QString title;
    };
    for (const Open& open : {Open{squad, QStringLiteral("Intercessor Squad")}, Open{captain, QStringLiteral("Captain")}}) {
        SCOPED_TRACE(open.title.toStdString());
        EditSelectionScreen* shown = openUnit(open.unitId);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown, page.data()) << "the page was built anew";
        ASSERT_TRUE(p().settle([&] { return headerTitle().contains(open.title); }, kRoadWait)) << headerTitle().toStdString();
        closeUnitEditor();
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace tallyhorn::test
