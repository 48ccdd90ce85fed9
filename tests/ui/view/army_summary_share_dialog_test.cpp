// The profiles summary share card: only sections with rows, keyword lines under weapon rows,
// the title with the list's display name, and the text that "Share/Copy Text" puts on the
// clipboard.
#include "ui/support/ui_test_support.h"

#include "core/export/army_summary.h"
#include "core/roster/army_list.h"
#include "ui/theme/app_icons.h"
#include "ui/view/army_summary_share_dialog.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

class ArmySummaryShareDialogTest : public ShellFixture {};

TEST_F(ArmySummaryShareDialogTest, CardSectionsAndCopiedText) {
    ArmyList list("l", "Strike Force", "wh40k-10e");
    list.catalogue = "Pack [Homebrew]";
    ArmySummaryData summary;
    summary.rangedRows.push_back({"Bolt pistol (x10)", "Squad", 1, {"12\"", "1", "3+", "4", "0", "1"}, "Pistol"});
    summary.rangedRows.push_back({"Bolt rifle", "Squad", 1, {"24\"", "2", "3+", "4", "-1", "1"}, ""});
    ArmySummaryShareDialog dialog(list, summary);
    dialog.show();
    processEvents();
    QStringList sections;
    for (auto* s : dialog.card()->findChildren<QWidget*>(QStringLiteral("summarySection"))) sections << s->property("sectionTitle").toString();
    EXPECT_EQ(sections, QStringList{"Ranged Weapons"});
    EXPECT_EQ(dialog.card()->findChild<QLabel*>(QStringLiteral("summaryTitle"))->text(), "Strike Force [HB] - Summary");
    // One keyword line: the row without keywords has none.
    EXPECT_EQ(dialog.card()->findChildren<QLabel*>(QStringLiteral("summaryKeywords")).size(), 1);
    for (const char* tip : {"Share/Copy Text", "Share/Copy Image", "Close"})
        EXPECT_NE(dialog.findChild<QToolButton*>(QString::fromLatin1(tip)), nullptr) << tip;

    dialog.copyText();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "Tallyhorn Profiles Summary\nStrike Force [HB]\n\nRanged Weapons\nWeapon\tRange\tA\tBS\tS\tAP\tD\tKeywords\n"
              "Bolt pistol (x10)\t12\"\t1\t3+\t4\t0\t1\tPistol\nBolt rifle\t24\"\t2\t3+\t4\t-1\t1\t\n");
    EXPECT_TRUE(dialog.copyImage());
    EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());
    // Escape does not close the card; Close does.
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());
    dialog.findChild<QToolButton*>(QStringLiteral("Close"))->click();
    EXPECT_FALSE(dialog.isVisible());
}

// The three buttons draw icons of the bundled set, each as the others do, rather than falling
// back to a text label for an icon the build left out.
TEST_F(ArmySummaryShareDialogTest, EveryButtonShowsAnIconWhenTheIconSetIsBundled) {
    if (!AppIcons::has(QStringLiteral("close"))) GTEST_SKIP() << "the build bundles no icon set";
    ArmyList list("l", "Strike Force", "wh40k-10e");
    ArmySummaryShareDialog dialog(list, ArmySummaryData{});
    for (const char* tip : {"Share/Copy Text", "Share/Copy Image", "Close"}) {
        auto* b = dialog.findChild<QToolButton*>(QString::fromLatin1(tip));
        ASSERT_NE(b, nullptr) << tip;
        EXPECT_FALSE(b->icon().isNull()) << tip;
        EXPECT_TRUE(b->text().isEmpty()) << tip << " fell back to the label " << b->text().toStdString();
    }
}

}  // namespace
}  // namespace tallyhorn::test
