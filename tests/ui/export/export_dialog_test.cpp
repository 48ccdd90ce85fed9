// The export dialog: the categories and entries a list gets, one category open at a time, the
// keyboard, entries not available yet, and local exports reaching the save dialog.
#include "ui/support/dialog_keys.h"
#include "ui/support/ui_test_support.h"

#include "core/roster/army_list.h"
#include "ui/export/export_dialog.h"
#include "ui/export/export_service.h"
#include "ui/shell/platform_service.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QTreeWidget>

namespace tallyhorn::test {
namespace {

using Menu = std::vector<std::pair<QString, QStringList>>;

Menu titles(const std::vector<ExportMenuCategory>& menu) {
    Menu out;
    for (const auto& c : menu) {
        QStringList entries;
        for (const auto& e : c.entries) entries << e.title;
        out.emplace_back(c.title, entries);
    }
    return out;
}

std::shared_ptr<ArmyList> listOf(const std::string& system, bool crusade = false) {
    auto list = std::make_shared<ArmyList>("l1", "My List", system);
    list->catalogue = "Orks";
    list->addForce(std::make_shared<Force>("f", crusade ? "Crusade Force" : "Army Roster", "c", "Orks", "1"));
    return list;
}

class ExportDialogTest : public ShellFixture {};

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
    EXPECT_EQ(crusade[0].second, (QStringList{"Simple Text", "Short Text", "Detailed Text", "Full Army Text", "WTC Text"}));
    // An 11th-edition list needs both remote flags of a tool, a 10th-edition one the first.
    ExportMenuFlags flags;
    flags.toolShown = [](const QString& tool, bool eleventh) { return tool == "Army Assist" && !eleventh; };
    EXPECT_EQ(titles(exportMenuFor(*listOf("wh40k-10e"), flags)).back().second, QStringList{"Army Assist"});
    EXPECT_TRUE(titles(exportMenuFor(*listOf("wh40k-11e"), flags)).back().second.isEmpty());
}

TEST_F(ExportDialogTest, OneCategoryOpenAndTheKeyboard) {
    QStringList ran;
    ExportDialog dialog(exportMenuFor(*listOf("wh40k-10e")), [&](const QString& action, const QString&) { ran << action; });
    dialog.show();
    processEvents();
    QTreeWidget* tree = dialog.tree();
    EXPECT_EQ(dialog.openCategory(), -1);
    tree->topLevelItem(0)->setExpanded(true);
    EXPECT_EQ(dialog.openCategory(), 0);
    tree->topLevelItem(2)->setExpanded(true);
    EXPECT_EQ(dialog.openCategory(), 2);
    EXPECT_FALSE(tree->topLevelItem(0)->isExpanded());
    // Keys: Down to the first file entry, Enter runs it and closes the dialog.
    tree->setCurrentItem(tree->topLevelItem(2));
    tree->setFocus();
    pressOn(tree, Qt::Key_Down);
    EXPECT_EQ(tree->currentItem()->data(0, Qt::UserRole).toString(), "ROSZ");
    pressOn(tree, Qt::Key_Down);
    pressOn(tree, Qt::Key_Return);
    EXPECT_EQ(ran, QStringList{"file:json"});
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ExportDialogTest, UnavailableEntriesSaySoAndEscapeCancels) {
    QStringList ran;
    ExportDialog dialog(exportMenuFor(*listOf("drumvale")), [&](const QString& action, const QString&) { ran << action; });
    dialog.show();
    processEvents();
    QTreeWidgetItem* code = dialog.tree()->topLevelItem(1)->child(0);
    EXPECT_EQ(code->text(0), "Force Code (copy) (not available yet)");
    dialog.activate(code);
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_FALSE(dialog.isVisible());

    ExportDialog again(exportMenuFor(*listOf("wh40k-10e")), [&](const QString& action, const QString&) { ran << action; });
    again.show();
    processEvents();
    pressOn(again.tree(), Qt::Key_Escape);
    EXPECT_FALSE(again.isVisible());
    EXPECT_TRUE(ran.isEmpty());
}

// Each local file export hands its file to the save dialog under the list's safe name.
TEST_F(ExportDialogTest, LocalExportsReachTheSaveDialog) {
    PlatformService platform;
    QTemporaryDir target;
    QStringList suggested;
    platform.setSaveDialog([&](const QString& name, const QString&) {
        suggested << name;
        return target.filePath(name);
    });
    ExportService service({.controller = nullptr, .platform = &platform});
    auto list = listOf("wh40k-10e");
    list->name = "My List";
    waitFor(service.exportRosterJson(list));
    waitFor(service.exportPdf(list));
    waitFor(service.exportArmySummaryPdf(list));
    EXPECT_EQ(suggested, (QStringList{"My_List.json", "My_List.pdf", "My_List_summary.pdf"}));
    QFile json(target.filePath("My_List.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    EXPECT_TRUE(json.readAll().startsWith("{\n  \"roster\": {"));
    QFile pdf(target.filePath("My_List.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
}

}  // namespace
}  // namespace tallyhorn::test
