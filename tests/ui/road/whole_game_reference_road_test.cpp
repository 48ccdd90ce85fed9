// The roads that ask a game's reference about every faction at once, taken by a player of a game
// whose reference is its installed catalogues: the Reference tab's search, and the damage
// calculator opened from a list's view with its example targets and its "Add from Reference"
// list. Each faction's catalogue is read off the event loop while the screen shows that it is
// loading; the window keeps answering clicks and painting meanwhile.
#include "support/event_loop_file_reads.h"
#include "ui/road/road_steps.h"

#include "app/reference/catalogue_reference_provider.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/drumvale/calc/dru_calculator_screen.h"
#include "ui/reference/reference_hit_list.h"
#include "ui/view/view_roster_screen.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

class WholeGameReferenceRoadTest : public RoadSteps {
protected:
    void startWithDrumvale() {
        ShippedProgram::Options options;
        options.installed = {"drumvale"};
        start(std::move(options));
    }
    QStringList shownHits() const {
        QStringList out;
        if (auto* hits = program_->visible<ReferenceHitList>(QStringLiteral("referenceHits")))
            for (int i = 0; i < hits->cardCount(); ++i) out << hits->card(i).title;
        return out;
    }
};

// The tab's search index is made from every faction once the program is up; a search typed at
// once waits for it.
TEST_F(WholeGameReferenceRoadTest, TheReferenceSearchReadsNoCatalogueOnTheEventLoop) {
    const EventLoopFileReads reads;
    startWithDrumvale();
    if (HasFatalFailure()) return;
    openTab(QStringLiteral("Reference"));
    auto* field = waitFor<QLineEdit>(QStringLiteral("referenceSearchField"));
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(p().click(field)) << p().lastInputProblem().toStdString();
    p().type(QStringLiteral("Pike Line"));
    EXPECT_TRUE(p().settle([&] { return shownHits().contains(QStringLiteral("Pike Line")); }, kRoadWait))
        << "shown: " << shownHits().join(QStringLiteral(", ")).toStdString() << "\n"
        << ShippedProgram::describe(p().window()).toStdString();
    EXPECT_EQ(reads.text(), "") << "catalogue files read on the event loop for the search";
}

TEST_F(WholeGameReferenceRoadTest, TheCalculatorsTargetsReadNoCatalogueOnTheEventLoop) {
    startWithDrumvale();
    if (HasFatalFailure()) return;
    auto list = p().buildList("Wilds list", QStringLiteral("drumvale"), QStringLiteral("Wilds"), "drumvale", {"Pike Line"});
    ASSERT_TRUE(list) << p().failure().toStdString();
    NavigationService::toNamed(QStringLiteral("/view-roster"), armyListArgument(list));
    ViewRosterScreen* view = nullptr;
    ASSERT_TRUE(p().settle([&] { return (view = ViewRosterScreen::current()) && view->isVisible(); }, kRoadWait));
    awaitValue(view->loaded());
    p().settle();

    // The game's reference made anew, as an update of its data leaves it: the calculator's
    // targets are its first question.
    CatalogueReferenceProvider::invalidate();
    const EventLoopFileReads reads;
    // The unit's calculator button on its tile.
    QToolButton* open = nullptr;
    ASSERT_TRUE(p().settle([&] {
        for (QWidget* tile : p().visibleWidgets(QStringLiteral("unitTile")))
            for (auto* action : tile->findChildren<QToolButton*>(QStringLiteral("druAction")))
                if (action->toolTip() == QStringLiteral("Damage calculator") && action->isVisible()) open = action;
        return open != nullptr;
    }, kRoadWait)) << ShippedProgram::describe().toStdString();
    p().reveal(open);
    ASSERT_TRUE(p().click(open)) << p().lastInputProblem().toStdString();
    DruCalculatorScreen* calculator = nullptr;
    ASSERT_TRUE(p().settle([&] { return (calculator = p().visible<DruCalculatorScreen>()) && !calculator->isLoading(); }, kRoadWait))
        << ShippedProgram::describe().toStdString();

    // "Add from Reference" lists the game's units.
    clickNamed(QStringLiteral("dru-calc-add-reference"));
    EXPECT_NE(waitFor(QStringLiteral("dru-calc-target-dv-u-guard")), nullptr) << "the game's units are not offered";
    EXPECT_EQ(reads.text(), "") << "catalogue files read on the event loop for the calculator";
}

}  // namespace
}  // namespace tallyhorn::test
