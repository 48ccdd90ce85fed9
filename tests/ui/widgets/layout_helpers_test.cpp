/*
 * Exercises layout and interaction helpers with real widgets: a two-column layout, a context menu
 * wrapper, a scroll anchor, and keyword lookup with the chips built from it. The widget tests
 * build a small tree, show or resize it, process events, and then read geometry or visibility. The
 * keyword test works on a small selection tree and a list of shared rules. Its lookups need no
 * shown window.
 */
#include "ui/support/ui_async.h"

#include "ui/widgets/scroll_anchor.h"
#include "ui/widgets/secondary_tap_menu.h"
#include "ui/widgets/side_column_layout.h"

#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

TEST(SideColumnLayoutTest, CentresHeaderAndSectionsTogetherInWideWindows) {
    resetUiState();
    // The gutter is half of what the two columns leave over: (1440 - 380 - 760) / 2 = 150. At 1000
    // the columns need 1140, so the negative remainder becomes 0, and an unbounded width also
    // gives 0 rather than an infinite gutter.
    EXPECT_EQ(SideColumnLayout::gutterFor(1440, 380, 760), 150);
    EXPECT_EQ(SideColumnLayout::gutterFor(1000, 380, 760), 0);
    EXPECT_EQ(SideColumnLayout::gutterFor(std::numeric_limits<double>::infinity(), 380, 760), 0);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* side = new SideColumnLayout(new QLabel("Header"), {new QLabel("One"), new QLabel("Two")}, 380);
    layout->addWidget(side);
    window.resize(1440, 800);
    window.show();
    processEvents();
    ASSERT_TRUE(side->isWide());
    // The header column takes in the left gutter: 380 + 150 = 530.
    EXPECT_EQ(side->headerColumnWidth(), 530);
    EXPECT_TRUE(side->findChild<QScrollArea*>("sideColumnHeader")->isVisible());

    // The same widget is resized, so it has to switch from two columns to one while shown, not
    // just choose at construction.
    window.resize(800, 800);
    processEvents();
    EXPECT_FALSE(side->isWide());
    EXPECT_FALSE(side->findChild<QScrollArea*>("sideColumnHeader")->isVisible()) << "one column: the header scrolls with the sections";
    resetUiState();
}

TEST(SecondaryTapMenuTest, ARightClickOpensTheRowsOwnMenuAndNothingWithoutOne) {
    QWidget window;
    auto* row = new QWidget();
    auto* rowLayout = new QHBoxLayout(row);
    auto* label = new QLabel("A list", row);
    rowLayout->addWidget(label);
    auto* more = new QToolButton(row);
    auto* menu = new QMenu(more);
    menu->addAction("Rename");
    more->setMenu(menu);
    rowLayout->addWidget(more);
    auto* wrapped = new SecondaryTapMenu(row, &window);
    window.resize(300, 80);
    window.show();
    processEvents();
    // The event goes to the label inside the row, not to the wrapper, so the menu must also open
    // for clicks that land on a child widget.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(label, &event);
    processEvents();
    EXPECT_TRUE(menu->isVisible());
    menu->hide();

    QWidget bare;
    new QLabel("no menu", &bare);
    // This tree holds no button with a menu, so the call reports false instead of opening
    // something empty.
    EXPECT_FALSE(SecondaryTapMenu::openMenuIn(&bare));
    EXPECT_TRUE(SecondaryTapMenu::openMenuIn(wrapped));
    menu->hide();
}

TEST(ScrollAnchorTest, AnItemStaysInPlaceWhenContentAboveItGrows) {
    QScrollArea area;
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    auto* above = new QLabel("above");
    above->setFixedHeight(100);
    column->addWidget(above);
    std::vector<QLabel*> rows;
    for (int i = 0; i < 30; ++i) {
        rows.push_back(new QLabel(QString::number(i)));
        rows.back()->setFixedHeight(40);
        column->addWidget(rows.back());
    }
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.resize(300, 400);
    area.show();
    processEvents();
    auto* anchor = new ScrollAnchorSliver(&area);
    EXPECT_EQ(ScrollAnchorSliver::maybeOf(rows[20]), anchor);
    area.verticalScrollBar()->setValue(500);
    processEvents();
    // Measured against the viewport, not the content, because the row's place inside the content
    // is meant to change.
    const int onScreen = rows[20]->mapTo(area.viewport(), QPoint(0, 0)).y();

    // The hold comes before the resize, while the row is still where it should stay. The label
    // then grows by 200, so the scroll value has to rise by 200, from 500 to 700, to keep the row
    // still.
    anchor->holdPosition(rows[20]);
    above->setFixedHeight(300);
    processEvents(20);
    EXPECT_EQ(rows[20]->mapTo(area.viewport(), QPoint(0, 0)).y(), onScreen);

    // Near the top a shrink never scrolls above the start.
    area.verticalScrollBar()->setValue(10);
    processEvents();
    anchor->holdPosition(rows[2]);
    // The label shrinks by 280, from 300 to 20. Following the row fully would need 10 - 280 =
    // -270, so the value stops at 0 and the row moves.
    above->setFixedHeight(20);
    processEvents(20);
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
}

}  // namespace
}  // namespace tallyhorn::test

#include "core/roster/selection.h"
#include "ui/widgets/ui_utils.h"

namespace tallyhorn::test {
namespace {

TEST(KeywordChipsTest, DescriptionsComeFromTheHolderThenTheTreeThenTheSharedRules) {
    Selection unit("s1", "Unit", "e1", 1);
    Profile outer;
    outer.id = "p1";
    outer.name = "Unit";
    outer.typeName = "Unit";
    unit.profiles = std::vector<Profile>{outer};
    auto child = std::make_unique<Selection>("s2", "Model", "e2", 1);
    Profile inner = outer;
    // Both profiles share name and type name and differ only in id, so a match by name alone could
    // pick either selection.
    inner.id = "p2";
    child->profiles = std::vector<Profile>{inner};
    child->rules = SharedList<Rule>(std::vector<Rule>{Rule("r1", "Deep Strike", "Arrives from reserves.", false)});
    unit.addChild(std::move(child));

    Profile probe;
    // This id belongs to neither profile, which forces the match onto name and type name.
    probe.id = "other";
    probe.name = "Unit";
    probe.typeName = "Unit";
    EXPECT_EQ(UIUtils::findSelectionContainingProfile(unit, probe), &unit) << "by name and type name; the outer one first";

    const std::vector<Rule> shared = {Rule("r2", "Infantry", "Foot soldiers.", false)};
    // The three lookups go one source further each time: this rule sits on the child and not on
    // the unit itself, Infantry exists only in the shared list, and Fly is in neither, which gives
    // the fallback text.
    EXPECT_EQ(UIUtils::getKeywordDescription("Deep Strike", &unit, &probe, shared), "Arrives from reserves.");
    EXPECT_EQ(UIUtils::getKeywordDescription("Infantry", &unit, &probe, shared), "Foot soldiers.");
    EXPECT_EQ(UIUtils::getKeywordDescription("Fly", &unit, &probe, shared),
              "No description available for \"Fly\". This keyword description may not be available in the current data files.");

    // Of the four comma-separated entries, the dash and the blank one yield no chip. Fly is also
    // in the list passed last, and its chip carries the star.
    Characteristic keywords("Keywords", "k", "Infantry, -, , Fly", true, {"Fly"});
    // Both lambdas capture locals by reference, so the chips must not outlive unit and shared.
    QWidget* chips = UIUtils::buildKeywordChips(keywords, &probe, [&unit] { return &unit; }, [&shared] { return &shared; });
    QStringList labels;
    for (auto* chip : chips->findChildren<QPushButton*>("keywordChip")) labels << chip->text();
    EXPECT_EQ(labels, (QStringList{"Infantry", "Fly*"}));
    delete chips;
}

}  // namespace
}  // namespace tallyhorn::test
