// The donut and breakdown controls built from figures, as the hobby screens pass them.
#include "ui/support/ui_test_support.h"

#include "ui/hobby/hobby_stage_donut.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/collapsible_card.h"

#include <QtCore/QDir>
#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace tallyhorn::test {
namespace {

// Feeds the stage donut and the breakdown list with fixed figures, without a collection service,
// and checks the text, cards and layout that come out. Child widgets are found by their object
// names, so renaming one breaks the tests. The fixture applies the theme before each test and
// restores the shared stage pipeline after it. Pictures are saved only when the environment names
// a folder.
void shoot(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    if (folder.isEmpty() || !QDir().mkpath(folder)) return;
    processEvents();
    widget->grab().save(folder + "/" + name + ".png");
}

// The labels hold rich text, so each goes through a text document to drop the markup. The result
// follows the order of the child widgets, so comparing it checks the legend's order too.
QStringList legendTexts(const QWidget& donut) {
    QStringList out;
    for (QLabel* l : donut.findChildren<QLabel*>(QStringLiteral("hobbyLegendText"))) {
        QTextDocument doc;
        doc.setHtml(l->text());
        out << doc.toPlainText();
    }
    return out;
}

class HobbyStageDonutTest : public ::testing::Test {
protected:
    HobbyStageDonutTest() {
        resetUiState();
        AppTheme::apply();
    }
    ~HobbyStageDonutTest() override { HobbyStageList::shared().reset(); }
};

TEST_F(HobbyStageDonutTest, WhatTheDonutShows) {
    struct Case {
        const char* what;
        HobbyCounts counts;
        HobbyCounts points;
        std::int64_t total;
        QStringList legend;  // empty: nothing shown
    };
    // In the last case the stages add up to 8 without "ckeyless", which is not in the pipeline and
    // is left out. 1 of 8 is 12.5 and shows as 13%, so rounded shares can add up to more than 100.
    // Only Painted has points, so only it gets a points suffix. A total of 0 shows nothing, even
    // with counts given.
    const Case cases[] = {
        {"only untracked", HobbyCounts{{"untracked", 4}}, {}, 4, {QString::fromUtf8("Untracked  4 models (100%)")}},
        {"a total of 0", HobbyCounts{{"painted", 3}}, {}, 0, {}},
        {"latest stage first, then untracked",
         HobbyCounts{{"unbuilt", 2}, {"untracked", 1}, {"based", 1}, {"painted", 4}, {"ckeyless", 3}},
         HobbyCounts{{"painted", 90}}, 8,
         {QString::fromUtf8("Based  1 model (13%)"), QString::fromUtf8("Painted  4 models (50%) \u00B7 ~90 pts"),
          QString::fromUtf8("Purchased  2 models (25%)"), QString::fromUtf8("Untracked  1 model (13%)")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The last value is a fixed width, which decides the layout in place of the widget's real
        // size.
        HobbyStageDonut donut({c.counts, c.points, c.total, QStringLiteral("50%"), QStringLiteral("painted"), std::nullopt, 500.0});
        if (c.legend.isEmpty()) {
            EXPECT_TRUE(donut.isHidden());
            EXPECT_EQ(donut.maximumHeight(), 0) << "no room taken";
            continue;
        }
        EXPECT_GT(donut.maximumHeight(), 0);
        EXPECT_EQ(legendTexts(donut), c.legend);
    }
}

TEST_F(HobbyStageDonutTest, TheLayoutTurnsAt380) {
    // The limit itself belongs to the side-by-side layout; anything below it is stacked.
    EXPECT_EQ(HobbyStageDonut::layoutFor(380), HobbyStageDonut::Layout::sideBySide);
    EXPECT_EQ(HobbyStageDonut::layoutFor(379.9), HobbyStageDonut::Layout::stacked);
    // Given a width of 380, the donut stays side by side although the widget is resized to 200.
    HobbyStageDonut fixed({HobbyCounts{{"built", 1}}, {}, 1, "0%", "painted", std::nullopt, 380.0});
    fixed.resize(200, 300);
    processEvents();
    EXPECT_EQ(fixed.currentLayout(), HobbyStageDonut::Layout::sideBySide) << "a given width decides";
    // Without a given width the donut goes by its own size: 300 is stacked, 600 is side by side.
    HobbyStageDonut free({HobbyCounts{{"built", 1}}, {}, 1, "0%", "painted", std::nullopt, std::nullopt});
    free.resize(300, 400);
    // Qt holds back resize events until a widget is shown, so the layout could not follow the size
    // before this.
    free.show();
    processEvents();
    EXPECT_EQ(free.currentLayout(), HobbyStageDonut::Layout::stacked);
    free.resize(600, 200);
    processEvents();
    EXPECT_EQ(free.currentLayout(), HobbyStageDonut::Layout::sideBySide);
}

TEST_F(HobbyStageDonutTest, BreakdownSectionsAndLines) {
    // The first section has every figure; the second lacks a percentage and has 0 points, and both
    // parts must then vanish from its header.
    HobbyStageBreakdown breakdown({{"Painted", 0x4585CC, 2, 66.5, 150, {"2x Intercessors", "alone"}},
                                   {"Built", 0xA8761F, 1, std::nullopt, 0, {"1x Captain"}}});
    const auto cards = breakdown.findChildren<CollapsibleCard*>(QStringLiteral("hobbyBreakdownSection"));
    ASSERT_EQ(cards.size(), 2);
    // Only the end of the header is compared, which leaves open what stands before the title. 66.5
    // rounds up to 67%.
    EXPECT_TRUE(cards[0]->headerButton()->text().endsWith("Painted - 2 models (67%) - ~150 pts")) << cards[0]->headerButton()->text().toStdString();
    EXPECT_TRUE(cards[1]->headerButton()->text().endsWith("Built - 1 model"));
    EXPECT_TRUE(cards[0]->isExpanded());
    const auto lines = cards[0]->findChildren<QWidget*>(QStringLiteral("hobbyBreakdownLine"));
    ASSERT_EQ(lines.size(), 2);
    // "2x Intercessors" is split after the count. "alone" has no count, so it goes whole into the
    // first label and no name label is made.
    EXPECT_EQ(lines[0]->findChild<QLabel*>(QStringLiteral("lineCount"))->text(), "2x ");
    EXPECT_EQ(lines[0]->findChild<QLabel*>(QStringLiteral("lineName"))->text(), "Intercessors");
    EXPECT_EQ(lines[1]->findChild<QLabel*>(QStringLiteral("lineCount"))->text(), "alone");
    EXPECT_EQ(lines[1]->findChild<QLabel*>(QStringLiteral("lineName")), nullptr);
}

TEST_F(HobbyStageDonutTest, Screenshots) {
    if (qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR").isEmpty()) GTEST_SKIP() << "no screenshot folder";
    for (int width : {1280, 800}) {
        QWidget page;
        page.setObjectName(QStringLiteral("page"));
        // The selector names the page itself, so the background rule does not reach the child
        // widgets.
        page.setStyleSheet(QStringLiteral("QWidget#page { background: %1; }").arg(AppTheme::css(AppColors::cardBackground())));
        page.resize(width, 700);
        auto* column = new QVBoxLayout(&page);
        // The counts add up to the total of 40. Based and painted make 17, or 42.5 percent, hence
        // the "43%" passed in. The page lives on the stack and deletes these children with it.
        column->addWidget(new HobbyStageDonut({HobbyCounts{{"based", 5}, {"painted", 12}, {"primed", 4}, {"built", 6}, {"unbuilt", 3}, {"untracked", 10}},
                                               HobbyCounts{{"based", 100}, {"painted", 240}, {"untracked", 210}}, 40, "43%",
                                               "painted", std::nullopt, std::nullopt},
                                              &page));
        column->addWidget(new HobbyStageBreakdown({{"Painted", 0x4585CC, 12, 30.0, 240, {"10x Intercessors", "2x Captain on a very long base name"}},
                                                   {"Primed", 0x9C4FA0, 4, 10.0, 0, {"4x Terminators"}}},
                                                  &page));
        column->addStretch(1);
        page.show();
        processEvents();
        shoot(&page, QStringLiteral("hobby_donut_%1").arg(width));
        // Narrows the same page to below the 380 limit to picture the stacked donut; the file name
        // keeps the starting width.
        page.resize(360, 700);
        processEvents();
        shoot(&page, QStringLiteral("hobby_donut_narrow_%1").arg(width));
    }
}

}  // namespace
}  // namespace tallyhorn::test
