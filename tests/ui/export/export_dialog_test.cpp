// The export dialog: the categories and entries a list gets, one category open at a time, the
// keyboard, the force entries of Drumvale lists, and local exports reaching the save dialog.
#include "ui/support/dialog_keys.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include "app/export/integration_visibility_service.h"
#include "core/roster/army_list.h"
#include "ui/export/export_dialog.h"
#include "ui/export/export_service.h"
#include "ui/base/platform_service.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QTreeWidget>

namespace tallyhorn::test {
namespace {

using Menu = std::vector<std::pair<QString, QStringList>>;

// Reduces a menu to plain titles, so that a whole menu can be compared in one check. Order is
// kept, and a category without entries stays as a title with an empty list.
Menu titles(const std::vector<ExportMenuCategory>& menu) {
    Menu out;
    for (const auto& c : menu) {
        QStringList entries;
        for (const auto& e : c.entries) entries << e.title;
        out.emplace_back(c.title, entries);
    }
    return out;
}

// The crusade kind is carried by the name of the force, "Crusade Force", and not by a field of the
// list. The id is "l1" for each list made here.
std::shared_ptr<ArmyList> listOf(const std::string& system, bool crusade = false) {
    auto list = std::make_shared<ArmyList>("l1", "My List", system);
    list->catalogue = "Orks";
    list->addForce(std::make_shared<Force>("f", crusade ? "Crusade Force" : "Army Roster", "c", "Orks", "1"));
    return list;
}

class ExportDialogTest : public ShellFixture {};

// A system without entries of its own, such as gaslands, still gets plain text and JSON.
// "Reference Integrations" is in the menu even when it is empty, whereas "Integrations" appears
// just for the 40k list here.
TEST_F(ExportDialogTest, MenusOfTheKindsOfList) {
    const QStringList textEntries{"Simple Text", "Short Text", "Detailed Text", "WTC Text"};
    const QStringList files40k{"ROSZ", "JSON", "Detailed PDF", "Summary PDF"};
    EXPECT_EQ(titles(exportMenuFor(*listOf("gaslands"))),
              (Menu{{"Text", {"Text"}}, {"Files", {"JSON"}}, {"Reference Integrations", {}}}));
    EXPECT_EQ(titles(exportMenuFor(*listOf("drumvale"))),
              (Menu{{"Text", {"Text"}},
                    {"Bespoke", {"Force Code (copy)", "Force Link (share)", "Web Link & QR Code"}},
                    {"Files", {"JSON"}},
                    {"Reference Integrations", {}}}));
    // No remote configuration: only YellowScribe among the integrations.
    EXPECT_EQ(titles(exportMenuFor(*listOf("wh40k-10e"))),
              (Menu{{"Text", textEntries},
                    {"Bespoke", {"Web Link & QR Code", "Profiles Summary", "Hobby Status"}},
                    {"Files", files40k},
                    {"Integrations", {"YellowScribe (TTS)"}},
                    {"Reference Integrations", {}}}));
    const auto crusade = titles(exportMenuFor(*listOf("wh40k-10e", true)));
    // A crusade force adds "Full Army Text" before the last text entry, so the position is checked
    // too.
    EXPECT_EQ(crusade[0].second, (QStringList{"Simple Text", "Short Text", "Detailed Text", "Full Army Text", "WTC Text"}));
    // An 11th-edition list needs both remote flags of a tool, a 10th-edition one the first.
    ExportMenuFlags flags;
    flags.toolShown = [](const QString& tool, bool eleventh) { return tool == "Army Assist" && !eleventh; };
    // back() relies on "Reference Integrations" being the last category of the menu.
    EXPECT_EQ(titles(exportMenuFor(*listOf("wh40k-10e"), flags)).back().second, QStringList{"Army Assist"});
    EXPECT_TRUE(titles(exportMenuFor(*listOf("wh40k-11e"), flags)).back().second.isEmpty());
}

TEST_F(ExportDialogTest, OneCategoryOpenAndTheKeyboard) {
    QStringList ran;
    // The callback records the action id, so a test sees what would run without an export service.
    // It ignores the second argument.
    ExportDialog dialog(exportMenuFor(*listOf("wh40k-10e")), [&](const QString& action, const QString&) { ran << action; });
    dialog.show();
    processEvents();
    QTreeWidget* tree = dialog.tree();
    // -1 stands for no open category, which is how the dialog starts.
    EXPECT_EQ(dialog.openCategory(), -1);
    tree->topLevelItem(0)->setExpanded(true);
    EXPECT_EQ(dialog.openCategory(), 0);
    // Expanding a second category must collapse the first. The test goes through setExpanded(), so
    // the rule has to hang on the tree's own expansion and not on a click.
    tree->topLevelItem(2)->setExpanded(true);
    EXPECT_EQ(dialog.openCategory(), 2);
    EXPECT_FALSE(tree->topLevelItem(0)->isExpanded());
    // Keys: Down to the first file entry, Enter runs it and closes the dialog.
    tree->setCurrentItem(tree->topLevelItem(2));
    tree->setFocus();
    // The Files category is open, so Down moves from its row to its first child, ROSZ, and the
    // next Down to JSON. Were the category closed, Down would skip to the next category.
    pressOn(tree, Qt::Key_Down);
    EXPECT_EQ(tree->currentItem()->data(0, Qt::UserRole).toString(), "ROSZ");
    pressOn(tree, Qt::Key_Down);
    pressOn(tree, Qt::Key_Return);
    EXPECT_EQ(ran, QStringList{"file:json"});
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ExportDialogTest, ForceEntriesRunTheirActionsAndEscapeCancels) {
    QStringList ran;
    ExportDialog dialog(exportMenuFor(*listOf("drumvale")), [&](const QString& action, const QString&) { ran << action; });
    dialog.show();
    processEvents();
    // Index 1 is "Bespoke" in a Drumvale menu, and its first child is the entry that copies the
    // code.
    QTreeWidgetItem* code = dialog.tree()->topLevelItem(1)->child(0);
    EXPECT_EQ(code->text(0), "Force Code (copy)");
    EXPECT_EQ(dialog.tree()->topLevelItem(1)->child(1)->text(0), "Force Link (share)");
    dialog.activate(code);
    EXPECT_EQ(ran, QStringList{"dru:code"});
    EXPECT_FALSE(dialog.isVisible());
    // Emptied so that the last check speaks of the second dialog alone.
    ran.clear();

    ExportDialog again(exportMenuFor(*listOf("wh40k-10e")), [&](const QString& action, const QString&) { ran << action; });
    again.show();
    processEvents();
    pressOn(again.tree(), Qt::Key_Escape);
    EXPECT_FALSE(again.isVisible());
    EXPECT_TRUE(ran.isEmpty());
}

// A visibility service whose refresh finishes when the test says, having set the flags then.
class HeldVisibility : public IntegrationVisibilityService {
public:
    // Hands out a future of the promise below, which stays open until the test settles it. The
    // count shows whether a further request started a refresh of its own.
    Future<void> refreshExportVisibility() override {
        ++refreshes;
        return held.future();
    }
    // Can be settled once, so a test that needs a second refresh makes a new object.
    Promise<void> held;
    int refreshes = 0;
};

// Reads the entries from the tree that is shown, not from the menu data. An unknown category gives
// an empty list, just as an empty one does, so use it to check for entries and not for a missing
// category.
QStringList entriesOf(const ExportDialog& dialog, const QString& category) {
    QStringList out;
    for (int i = 0; i < dialog.tree()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* c = dialog.tree()->topLevelItem(i);
        if (c->text(0) != category) continue;
        for (int j = 0; j < c->childCount(); ++j) out << c->child(j)->text(0);
    }
    return out;
}

// The menu waits for the refresh of the remote flags and offers what it found; a screen that
// closes meanwhile gets no menu.
TEST_F(ExportDialogTest, TheMenuOpensAfterTheFlagsAreRefreshedAndOffersWhatTheySay) {
    HeldVisibility visibility;
    // Held by a unique_ptr although root_ is its parent, because the test has to destroy it
    // halfway. Deleting a child takes it off its parent, so root_ does not delete it again.
    auto screen = std::make_unique<QWidget>(root_);
    // No export service is passed, since no entry is run here. The future is resolved with the
    // dialog once the refresh has answered.
    Future<ExportDialog*> opening = ExportDialog::openFor(screen.get(), listOf("wh40k-10e"), nullptr, &visibility);
    processEvents();
    EXPECT_EQ(visibility.refreshes, 1);
    EXPECT_FALSE(opening.isReady());
    // A second press meanwhile opens no second menu.
    Future<ExportDialog*> again = ExportDialog::openFor(screen.get(), listOf("wh40k-10e"), nullptr, &visibility);
    // The second request is answered with null at once, while the first is still waiting. Without
    // this, two quick presses would put two menus on top of each other.
    EXPECT_EQ(awaitValue(again), nullptr);
    EXPECT_EQ(visibility.refreshes, 1);
    EXPECT_EQ(screen->findChild<ExportDialog*>(), nullptr) << "no menu before the refresh has answered";
    // Both flags are set before the promise is settled, because the menu is built from them as
    // soon as the refresh answers.
    visibility.armyAssistVisible.set(true);
    visibility.auspexArrayVisible.set(true);
    visibility.held.setValue();
    ExportDialog* dialog = awaitValue(opening);
    ASSERT_NE(dialog, nullptr);
    // The screen is the parent, so the menu goes away with it.
    EXPECT_EQ(dialog->parentWidget(), screen.get());
    EXPECT_TRUE(dialog->isVisible());
    // The two tools land in different categories: Army Assist among the reference integrations,
    // Auspex Array behind YellowScribe.
    EXPECT_EQ(entriesOf(*dialog, "Reference Integrations"), QStringList{"Army Assist"});
    EXPECT_EQ(entriesOf(*dialog, "Integrations"), (QStringList{"YellowScribe (TTS)", "Auspex Array"}));
    dialog->reject();

    HeldVisibility later;
    Future<ExportDialog*> abandoned = ExportDialog::openFor(screen.get(), listOf("wh40k-10e"), nullptr, &later);
    processEvents();
    // The screen goes first and the answer comes after. What runs then must notice that its screen
    // is gone and give null instead of using a dead parent.
    screen.reset();
    later.held.setValue();
    EXPECT_EQ(awaitValue(abandoned), nullptr);
    // Searched from root_, because a menu without its screen could have been attached higher up.
    EXPECT_EQ(root_->findChild<ExportDialog*>(), nullptr);
}

// Each local file export hands its file to the save dialog under the list's safe name.
TEST_F(ExportDialogTest, LocalExportsReachTheSaveDialog) {
    PlatformService platform;
    QTemporaryDir target;
    QStringList suggested;
    // Replaces the system's save dialog: it notes the suggested name and answers with a path in
    // the temporary folder, so the files are really written and no window blocks the test.
    platform.setSaveDialog([&](const QString& name, const QString&) {
        suggested << name;
        return target.filePath(name);
    });
    // These three exports work without a pipeline, so none is set up.
    ExportService service({.pipeline = nullptr, .platform = &platform});
    auto list = listOf("wh40k-10e");
    list->name = "My List";
    waitFor(service.exportRosterJson(list));
    waitFor(service.exportPdf(list));
    waitFor(service.exportArmySummaryPdf(list));
    // The blank of "My List" becomes an underscore. The summary gets a suffix, without which it
    // would have the same name as the full PDF.
    EXPECT_EQ(suggested, (QStringList{"My_List.json", "My_List.pdf", "My_List_summary.pdf"}));
    QFile json(target.filePath("My_List.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    // Pins the indentation of two blanks as well as the outermost key.
    EXPECT_TRUE(json.readAll().startsWith("{\n  \"roster\": {"));
    QFile pdf(target.filePath("My_List.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // A PDF file begins with these five bytes, which is enough to tell it from an empty or failed
    // export.
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
}

// A category opens and closes from a click anywhere on its row, not only from its arrow.
TEST_F(ExportDialogTest, AClickOnACategoryRowOpensAndClosesIt) {
    ExportDialog dialog(exportMenuFor(*listOf("wh40k-10e")), [](const QString&, const QString&) {});
    dialog.show();
    processEvents();
    QTreeWidget* tree = dialog.tree();
    QTreeWidgetItem* files = tree->topLevelItem(2);
    auto clickRow = [&](QTreeWidgetItem* item) {
        // The middle of the row's text, well right of the arrow.
        const QRect row = tree->visualItemRect(item);
        // visualItemRect() gives viewport coordinates, so the events must go to the viewport and
        // not to the tree. The rectangle is taken anew for each click, because opening a category
        // moves the rows below it. On release no button is held any more, hence NoButton.
        sendMouse(tree->viewport(), QEvent::MouseButtonPress, row.center(), Qt::LeftButton, Qt::LeftButton);
        sendMouse(tree->viewport(), QEvent::MouseButtonRelease, row.center(), Qt::LeftButton, Qt::NoButton);
        processEvents();
    };
    clickRow(files);
    EXPECT_TRUE(files->isExpanded());
    EXPECT_EQ(dialog.openCategory(), 2);
    clickRow(tree->topLevelItem(0));
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    EXPECT_FALSE(files->isExpanded()) << "one category open at a time";
    // A click on an open category closes it and opens no other, so the dialog returns to -1.
    clickRow(tree->topLevelItem(0));
    EXPECT_FALSE(tree->topLevelItem(0)->isExpanded());
    EXPECT_EQ(dialog.openCategory(), -1);
    EXPECT_TRUE(dialog.isVisible()) << "a category click runs no entry";
}

// The save dialog of a file export starts in the user's documents folder, else in the home
// folder, never in the folder the program was started from.
TEST_F(ExportDialogTest, TheSaveDialogStartsInTheDocumentsFolderElseHome) {
    struct Case {
        const char* name;
        bool documents;
        const char* expectedBelowHome;
    };
    const Case cases[] = {{"with a Documents folder", true, "/Documents"}, {"without one", false, ""}};
    // The environment belongs to the whole process, so both values are kept before the first case
    // changes them.
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home, files;
        if (c.documents) {
            // The folder has to exist before the dialog is asked for, because its presence is what
            // the two cases differ in.
            ASSERT_TRUE(QDir(home.path()).mkdir("Documents"));
        }
        qputenv("HOME", home.path().toLocal8Bit());
        // Qt looks up the user's folders in the configuration directory. Pointing it into the
        // empty temporary home keeps the settings of the machine running the test out of the
        // result.
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
        QFile exported(files.filePath("My_List.pdf"));
        ASSERT_TRUE(exported.open(QIODevice::WriteOnly));
        exported.close();
        QString shownFolder, shownName;
        // shareFiles() below blocks in the dialog's own event loop, so the check is queued
        // beforehand and runs inside that loop. Its reject() is what lets shareFiles() return.
        QTimer::singleShot(0, [&] {
            // The real dialog, looked at while it waits for the user, then cancelled.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                    shownFolder = dialog->directory().absolutePath();
                    const QStringList selected = dialog->selectedFiles();
                    // Guards first(), which must not be called on an empty selection.
                    shownName = selected.isEmpty() ? QString() : QFileInfo(selected.first()).fileName();
                    dialog->reject();
                }
        });
        PlatformService platform;
        platform.shareFiles({exported.fileName()});
        // Without a Documents folder the addition is empty and the home folder itself is expected.
        EXPECT_EQ(shownFolder, QDir(home.path()).absolutePath() + c.expectedBelowHome);
        EXPECT_EQ(shownName, "My_List.pdf");
    }
    qputenv("HOME", oldHome);
    // A null value means the variable was not set, so it is removed again. Writing an empty one
    // back would not be the same state.
    if (oldConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", oldConfig);
}

}  // namespace
}  // namespace tallyhorn::test
