// A list in the Horn tab's editor and another list's view opened in the Profile tab: the view is
// priced and drawn over its own game data, and the editor keeps its own. A player going back to
// the editor finds its unit editor's options as they were, and an edit there prices the list
// against its own catalogue.
#include "ui/road/road_steps.h"

#include "app/shell/edit_pipeline.h"
#include "app/shell/list_document.h"
#include "core/gamedata/catalogue.h"
#include "ui/view/view_roster_screen.h"

#include <QtWidgets/QListWidget>

#include <map>

namespace tallyhorn::test {
namespace {

const RoadAccount kViewAccount{"view-road@example.com", "view-road-password", "view-road-user", "viewroad"};

class ViewInAnotherTabRoadTest : public RoadSteps {
protected:
    // The option tiles the open unit editor shows.
    int optionTiles() {
        auto* screen = p().visible<EditSelectionScreen>();
        if (!screen) return -1;
        int count = 0;
        for (QWidget* tile : screen->findChildren<QWidget*>())
            if ((tile->objectName().startsWith(QStringLiteral("selectionTile:")) || tile->objectName().startsWith(QStringLiteral("entryTile:"))) &&
                tile->isVisible())
                ++count;
        return count;
    }
    // Posts the list on the Profile tab (its "Add public list" sheet) and opens its view from the
    // post's list box.
    void viewFromProfile(const std::string& listId) {
        openTab(QStringLiteral("Profile"));
        // The profile is drawn again as its parts come from the servers: the button is pressed
        // once it stays.
        ASSERT_TRUE(p().settle([&] { return p().visible<QWidget>(QStringLiteral("ownProfileHandle")) != nullptr; }, kRoadWait))
            << ShippedProgram::describe().toStdString();
        ASSERT_TRUE(p().settle({}, kRoadWait));
        clickNamed(QStringLiteral("ownProfileAddList"));
        auto* tiles = waitFor<QListWidget>(QStringLiteral("listSelectionTiles"));
        ASSERT_NE(tiles, nullptr);
        QListWidgetItem* item = nullptr;
        ASSERT_TRUE(p().settle([&] {
            for (int i = 0; i < tiles->count() && !item; ++i)
                if (tiles->item(i)->data(Qt::UserRole).toString() == QString::fromStdString(listId)) item = tiles->item(i);
            return item != nullptr;
        }, kRoadWait)) << ShippedProgram::describe(tiles).toStdString();
        tiles->scrollToItem(item);
        p().settle();
        ASSERT_TRUE(p().clickAt(tiles->viewport(), tiles->visualItemRect(item).center())) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return p().visible<QWidget>(QStringLiteral("listSelectionSheet")) == nullptr; }, kRoadWait));
        clickNamed(QStringLiteral("postListBox"));
        ViewRosterScreen* view = nullptr;
        ASSERT_TRUE(p().settle([&] { return (view = ViewRosterScreen::current()) && view->isVisible() && view->loaded().isReady(); }, kRoadWait))
            << ShippedProgram::describe().toStdString();
        ASSERT_TRUE(p().settle({}, kRoadWait));
    }
};

TEST_F(ViewInAnotherTabRoadTest, AViewOfAnotherListInTheProfileTabLeavesTheEditorsGameDataAlone) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ShippedProgram::Options options;
    options.installed = {"wh40k-10e"};
    addAccount(options, kViewAccount);
    start(std::move(options));
    if (HasFatalFailure()) return;
    // A Necrons list made as the create dialog makes it, saved as the editor saves it.
    const auto necronsList = p().buildList("Necrons", QStringLiteral("wh40k-10e"), QStringLiteral("Necrons"), "wh40k-10e",
                                           {"Overlord", "Necron Warriors"});
    ASSERT_NE(necronsList, nullptr);
    const std::string necrons = necronsList->id;
    signIn(kViewAccount);
    if (HasFatalFailure()) return;

    openTab(QStringLiteral("Horn"));
    ASSERT_TRUE(p().settle([&] { return homeTile(necrons) != nullptr; }, kRoadWait)) << ShippedProgram::describe().toStdString();
    createList(QStringLiteral("Marines"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnits({"Captain", "Intercessor Squad"});
    if (HasFatalFailure()) return;
    const std::string marines = openList()->id;
    const std::string captain = unitNamed("Captain")->id;
    const std::string squad = unitNamed("Intercessor Squad")->id;
    // The options each unit's editor offers, the Captain's last.
    std::map<std::string, int> tilesBefore;
    for (const std::string& unit : {squad, captain}) {
        ASSERT_NE(openUnit(unit), nullptr);
        ASSERT_TRUE(p().settle([&] { return optionTiles() > 0; }, kRoadWait)) << ShippedProgram::describe(p().visible<EditSelectionScreen>()).toStdString();
        ASSERT_TRUE(p().settle({}, kRoadWait));
        tilesBefore[unit] = optionTiles();
    }
    back();
    if (HasFatalFailure()) return;
    const std::string shapeBefore = roadShape(*openList());
    const EditPipeline& pipeline = p().controller().pipeline();
    ASSERT_NE(pipeline.rulesState().catalogue(), nullptr);
    const std::string catalogue = pipeline.rulesState().catalogue()->name;

    viewFromProfile(necrons);
    if (HasFatalFailure()) return;
    EXPECT_EQ(ViewRosterScreen::current()->playerList()->id, necrons);
    // The view's list is priced in a state of its own, over its own catalogue.
    const auto viewed = p().controller().pipeline().documents().find(necrons);
    ASSERT_TRUE(viewed);
    EXPECT_FALSE(viewed->isUnderEdit());
    ASSERT_NE(viewed->rulesState().catalogue(), nullptr);
    EXPECT_NE(viewed->rulesState().catalogue()->name.find("Necrons"), std::string::npos) << viewed->rulesState().catalogue()->name;

    openTab(QStringLiteral("Horn"));
    ASSERT_TRUE(p().settle([&] { return editor() != nullptr; }, kRoadWait)) << ShippedProgram::describe().toStdString();
    ASSERT_EQ(openList()->id, marines);
    ASSERT_NE(pipeline.rulesState().catalogue(), nullptr);
    EXPECT_EQ(pipeline.rulesState().catalogue()->name, catalogue) << "the editor now reads another list's data";
    // Each unit's editor built again after the view, the Captain's last again.
    for (const std::string& unit : {squad, captain}) {
        ASSERT_NE(openUnit(unit), nullptr);
        ASSERT_TRUE(p().settle({}, kRoadWait));
        EXPECT_EQ(optionTiles(), tilesBefore[unit]) << (unit == captain ? "the Captain's" : "the squad's") << " unit editor after the view";
    }

    // An edit of the list under edit is priced against its own catalogue.
    back();
    if (HasFatalFailure()) return;
    EXPECT_EQ(roadShape(*openList()), shapeBefore) << "the view changed the list under edit";
    const std::size_t before = force().selections.size();
    unitMenu(squad, QStringLiteral("duplicate"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(p().settle([&] { return force().selections.size() == before + 1; }, kRoadWait));
    const CostNames names = CostNames::ofList(*openList());
    const Selection* copy = force().selections.back().get();
    EXPECT_EQ(copy->name, "Intercessor Squad");
    EXPECT_EQ(CostService::calculateSelectionPoints(*copy, names), CostService::calculateSelectionPoints(*unitNamed("Intercessor Squad"), names))
        << "the copy is priced otherwise than the squad";
    EXPECT_EQ(pipeline.rulesState().catalogue()->name, catalogue);
}

}  // namespace
}  // namespace tallyhorn::test
