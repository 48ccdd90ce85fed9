// A list in the Horn tab's editor and another list's view opened in the Profile tab: the view is
// priced and drawn over its own game data, and the editor keeps its own. A player going back to
// the editor finds its unit editor's options as they were, and an edit there prices the list
// against its own catalogue.
#include "ui/road/road_steps.h"

#include "app/base/service_registry.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/list_document.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "ui/base/platform_service.h"
#include "ui/view/view_roster_screen.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QListWidget>
#include <pugixml.hpp>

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
        postFromProfile(listId);
        if (HasFatalFailure()) return;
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

// An 11th-edition list's view in the Profile tab while a 10th-edition list is under edit: its
// roster file, exported from the view's menu, names the game system the list was opened with, not
// the one the editor's list is priced against (another builder would read it as the other game).
TEST_F(ViewInAnotherTabRoadTest, ARosterFileExportedFromTheViewOfAnotherListNamesItsOwnGameSystem) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    TALLYHORN_REQUIRE_GAME_DATA(eleventhDir, "wh40k-11e");
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty()) GTEST_SKIP() << "unzip is not installed (scripts/setup installs it)";
    ShippedProgram::Options options;
    options.installed = {"wh40k-10e", "wh40k-11e"};
    addAccount(options, kViewAccount);
    start(std::move(options));
    if (HasFatalFailure()) return;
    const auto necronsList = p().buildList("Necrons", QStringLiteral("wh40k-11e"), QStringLiteral("Necrons"), "wh40k-11e",
                                           {"Overlord", "Necron Warriors"});
    ASSERT_NE(necronsList, nullptr);
    const std::string necrons = necronsList->id;
    const auto marinesList = p().buildList("Marines", QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                                           {"Captain", "Intercessor Squad"});
    ASSERT_NE(marinesList, nullptr);
    const std::string marines = marinesList->id;
    signIn(kViewAccount);
    if (HasFatalFailure()) return;

    // The Marines list in the Horn tab's editor, priced against the 10th edition's data.
    openTab(QStringLiteral("Horn"));
    ASSERT_FALSE(openFromHome(marines).empty());
    EditPipeline& pipeline = p().controller().pipeline();
    ASSERT_NE(pipeline.documents().editorDocument(), nullptr);
    const GameSystem* editors = pipeline.documents().editorDocument()->rulesState().gameSystem();
    ASSERT_NE(editors, nullptr);

    viewFromProfile(necrons);
    if (HasFatalFailure()) return;
    ASSERT_EQ(ViewRosterScreen::current()->playerList()->id, necrons);
    const auto viewed = pipeline.documents().find(necrons);
    ASSERT_TRUE(viewed);
    const GameSystem* own = viewed->rulesState().gameSystem();
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->id, editors->id) << "the two lists' games share one game system file";

    // The save dialog answers with a file of the test's folder.
    PlatformService* platform = ServiceRegistry::shared().find<PlatformService>();
    ASSERT_NE(platform, nullptr);
    QTemporaryDir target;
    QString savedAs;
    platform->setSaveDialog([&](const QString& name, const QString&) { return savedAs = target.filePath(name); });
    openExportMenu = [&] {
        auto* more = waitFor<QWidget>(QStringLiteral("viewRosterOverflow"));
        ASSERT_NE(more, nullptr);
        ASSERT_TRUE(p().clickAndChoose(more, QStringLiteral("Export"))) << p().lastInputProblem().toStdString();
    };
    ASSERT_TRUE(chooseExportEntry(QStringLiteral("Files"), QStringLiteral("ROSZ")).isEmpty());
    ASSERT_TRUE(waitNotice(QStringLiteral("Success: File saved successfully")));
    ASSERT_FALSE(savedAs.isEmpty());

    QProcess entries;
    entries.start(unzip, {QStringLiteral("-Z1"), savedAs});
    ASSERT_TRUE(entries.waitForFinished(10000));
    const QString entry = QString::fromUtf8(entries.readAllStandardOutput()).trimmed();
    QProcess extract;
    extract.start(unzip, {QStringLiteral("-p"), savedAs, entry});
    ASSERT_TRUE(extract.waitForFinished(10000));
    const QByteArray exported = extract.readAllStandardOutput();
    pugi::xml_document roster;
    ASSERT_TRUE(roster.load_buffer(exported.constData(), static_cast<std::size_t>(exported.size())));
    const pugi::xml_node root = roster.child("roster");
    EXPECT_STREQ(root.attribute("name").value(), "Necrons");
    EXPECT_EQ(std::string(root.attribute("gameSystemId").value()), own->id) << "the file names the editor's game system";
    EXPECT_EQ(std::string(root.attribute("gameSystemName").value()), own->name);
}

}  // namespace
}  // namespace tallyhorn::test
