// The Datasheet tab of a player's 11th-edition list, imported through the import dialog: shown in
// the list editor and in the list's view, its pages made while the window stands idle, it reads no
// catalogue file on the event loop.
#include "ui/road/road_steps.h"
#include "support/event_loop_file_reads.h"

#include "app/shell/list_document.h"
#include "core/util/log.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/base/split_pane_controller.h"
#include "ui/reference/catalogue_unit_detail_screen.h"
#include "ui/view/view_roster_screen.h"

#include <QtCore/QThread>

#include <mutex>
#include <thread>
#include <vector>

namespace tallyhorn::test {
namespace {

class DatasheetTabRoadTest : public RoadSteps {
protected:
    // The window left idle a while, as a player reads the screen before the next click.
    void standIdle() {
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            p().settle();
        }
    }
    // The pages a screen holds ready, out of sight.
    static std::size_t pagesMadeAhead(QWidget* screen) {
        std::size_t made = 0;
        for (auto* page : screen->findChildren<CatalogueUnitDetailScreen*>())
            if (page->details() && !page->isVisible()) ++made;
        return made;
    }
};

// The list's battle size, detachment and options rows are no faction's unit: the tab's page made
// ahead for each sent the reference through every installed faction, each catalogue and each
// library missing by name read whole on the event loop (the window froze for 18 seconds). The
// list's own catalogue is in memory; nothing else is needed, in the editor or in the list's view.
TEST_F(DatasheetTabRoadTest, TheTabOfAnImported11thEditionListReadsNoCatalogueOnTheEventLoop) {
    startWithListText("wh40k-11e", "individual--larene-de-lalliance-solo-1ere-edition-2026-07-18--10.txt", QStringLiteral("Necrons"));
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(p().settle({}, kRoadWait));
    standIdle();
    std::size_t units = 0;
    for (const auto& unit : force().selections) units += unit->type == "unit" || unit->type == "model";
    ASSERT_GT(units, 6u);
    const std::shared_ptr<ArmyList> list = p().controller().pipeline().documents().editorListCell().value();
    ASSERT_TRUE(list);

    const EventLoopFileReads reads;
    // The editor's tab, chosen with its chip.
    clickNamed(QStringLiteral("paneTabChip:Datasheet"));
    ListEditorScreen* screen = editor();
    ASSERT_TRUE(screen);
    // The tab keeps six pages made ahead.
    EXPECT_TRUE(p().settle([&] { return pagesMadeAhead(screen) >= 6; }, std::chrono::seconds(60)))
        << pagesMadeAhead(screen) << " pages made ahead in the editor";
    standIdle();

    // The list's view and its tab.
    NavigationService::goToAppHome();
    p().settle();
    NavigationService::toNamed(QStringLiteral("/view-roster"), armyListArgument(list));
    ViewRosterScreen* view = nullptr;
    ASSERT_TRUE(p().settle([&] { return (view = ViewRosterScreen::current()) && view->isVisible(); }, kRoadWait));
    awaitValue(view->loaded());
    p().settle();
    if (view->split()->activeTab() != QLatin1String("datasheet")) {
        if (!view->split()->visible()) view->split()->setVisible(true);
        p().settle();
        clickNamed(QStringLiteral("paneTabChip:Datasheet"));
    }
    EXPECT_TRUE(p().settle([&] { return pagesMadeAhead(view) >= 6; }, std::chrono::seconds(60)))
        << pagesMadeAhead(view) << " pages made ahead in the list's view";
    standIdle();

    std::string read;
    for (const std::string& line : reads.lines()) read += line + "\n";
    EXPECT_EQ(read, "") << "catalogue files read whole on the event loop for the tab";
}

}  // namespace
}  // namespace tallyhorn::test
