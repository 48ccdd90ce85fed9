// A named item of a reference page: which tile carries the anchor, where the scroll puts it,
// and the one scroll after the first frame.
#include "ui/reference/reference_highlight.h"
#include "ui/support/ui_test_support.h"
#include "ui/widgets/collapsible_card.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace tallyhorn {
namespace {

using referencehighlight::anchorAndReveal;
using referencehighlight::highlightedIndex;
using referencehighlight::revealOffset;
using test::processEvents;

TEST(ReferenceHighlightTest, OnlyAnExactNameMarksOneItem) {
    const std::vector<QString> names{"Fire Overwatch", "Heroic Intervention", "Fire Overwatch", "Rapid Ingress"};
    struct Case {
        std::optional<QString> highlight;
        std::optional<std::size_t> index;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("Heroic Intervention"), 1},
        {QStringLiteral("Rapid Ingress"), 3},
        {QStringLiteral("Fire Overwatch"), 0},        // two equal names: the first alone
        {QStringLiteral("fire overwatch"), std::nullopt},
        {QStringLiteral("Fire Overwatch "), std::nullopt},
        {QStringLiteral("Grenade"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(highlightedIndex(names, c.highlight), c.index) << c.highlight.value_or("<none>").toStdString();
    EXPECT_EQ(highlightedIndex({}, QStringLiteral("Fire Overwatch")), std::nullopt);
}

TEST(ReferenceHighlightTest, TheTileLandsAtATenthOfTheFreeViewportWithinTheScrollRange) {
    struct Case {
        int top, height, viewport, maximum, offset;
    };
    const Case cases[] = {
        {1000, 40, 400, 5000, 964},  // 1000 - 0.1 * 360
        {20, 40, 400, 5000, 0},      // near the start: never above it
        {4900, 40, 400, 4500, 4500}, // near the end: never past it
        {1000, 600, 400, 5000, 1020},  // taller than the viewport: its top goes a little above
        {300, 40, 400, 0, 0},        // content that does not scroll
    };
    for (const Case& c : cases)
        EXPECT_EQ(revealOffset(c.top, c.height, c.viewport, c.maximum), c.offset) << c.top << " " << c.height;
}

// Runs the event loop past the first frame and until every scroll animation around has ended.
void settleScrolls(const QWidget& top) {
    processEvents(50);
    QElapsedTimer waited;
    waited.start();
    while (!top.findChildren<QAbstractAnimation*>().isEmpty() && waited.elapsed() < 5000) processEvents(10);
}

struct ReferenceHighlightPage {
    QScrollArea area;
    std::vector<CollapsibleCard*> tiles;

    ReferenceHighlightPage() {
        auto* content = new QWidget();
        auto* column = new QVBoxLayout(content);
        for (int i = 0; i < 30; ++i) {
            auto* tile = new CollapsibleCard(QStringLiteral("Stratagem %1").arg(i), false);
            auto* body = new QLabel(QStringLiteral("rule text %1").arg(i));
            body->setFixedHeight(120);
            tile->body()->addWidget(body);
            column->addWidget(tile);
            tiles.push_back(tile);
        }
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.resize(400, 400);
    }
    int topInViewport(QWidget* w) const { return w->mapTo(area.viewport(), QPoint(0, 0)).y(); }
};

TEST(ReferenceHighlightTest, TheAnchoredTileStartsOpenAndIsScrolledIntoViewAfterTheFirstFrame) {
    ReferenceHighlightPage page;
    anchorAndReveal(page.tiles[22]);
    EXPECT_TRUE(page.tiles[22]->isExpanded());
    EXPECT_FALSE(page.tiles[21]->isExpanded());
    EXPECT_EQ(page.area.widget()->findChildren<QWidget*>(QString::fromLatin1(referencehighlight::anchorName)).size(), 1);

    // Nothing moves before the page is shown.
    processEvents(50);
    EXPECT_EQ(page.area.verticalScrollBar()->value(), 0);

    page.area.show();
    settleScrolls(page.area);
    QScrollBar* bar = page.area.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int expected = revealOffset(page.tiles[22]->mapTo(page.area.widget(), QPoint(0, 0)).y(), page.tiles[22]->height(),
                                      page.area.viewport()->height(), bar->maximum());
    EXPECT_GT(expected, 0);
    EXPECT_EQ(bar->value(), expected);
    const int top = page.topInViewport(page.tiles[22]);
    EXPECT_GE(top, 0);
    EXPECT_LT(top + page.tiles[22]->height(), page.area.viewport()->height());

    // It acts once: the user scrolls back and a later show does not take the page away again.
    bar->setValue(0);
    page.area.hide();
    page.area.show();
    settleScrolls(page.area);
    EXPECT_EQ(bar->value(), 0);
}

TEST(ReferenceHighlightTest, AnOuterScrollAreaBringsTheInnerOneHoldingTheTileIntoView) {
    ReferenceHighlightPage inner;
    inner.area.setFixedHeight(400);
    QScrollArea outer;
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    auto* above = new QLabel(QStringLiteral("above"));
    above->setFixedHeight(1500);
    column->addWidget(above);
    // The inner page moves into the outer one; keep it owned by the layout from here on.
    auto* innerArea = new QScrollArea();
    innerArea->setWidget(inner.area.takeWidget());
    innerArea->setWidgetResizable(true);
    innerArea->setFixedHeight(400);
    column->addWidget(innerArea);
    auto* below = new QLabel(QStringLiteral("below"));
    below->setFixedHeight(1500);
    column->addWidget(below);
    outer.setWidget(content);
    outer.setWidgetResizable(true);
    outer.resize(400, 600);

    anchorAndReveal(inner.tiles[25]);
    outer.show();
    settleScrolls(outer);
    EXPECT_GT(innerArea->verticalScrollBar()->value(), 0);
    const int innerTop = inner.tiles[25]->mapTo(innerArea->viewport(), QPoint(0, 0)).y();
    EXPECT_GE(innerTop, 0);
    EXPECT_LT(innerTop, innerArea->viewport()->height());
    const int outerTop = innerArea->mapTo(outer.viewport(), QPoint(0, 0)).y();
    EXPECT_GE(outerTop, 0);
    EXPECT_LT(outerTop, outer.viewport()->height());
}

TEST(ReferenceHighlightTest, ATileRemovedBeforeTheFirstFrameIsLeftAlone) {
    ReferenceHighlightPage page;
    anchorAndReveal(page.tiles[20]);
    page.area.show();
    delete page.tiles[20];
    page.tiles[20] = nullptr;
    settleScrolls(page.area);
    EXPECT_EQ(page.area.verticalScrollBar()->value(), 0);
    anchorAndReveal(nullptr);  // no tile: nothing to do
}

}  // namespace
}  // namespace tallyhorn
