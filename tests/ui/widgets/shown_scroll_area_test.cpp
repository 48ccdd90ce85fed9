// A page's scroll area measures its content once it is shown, not on every style change or
// layout request it gets while it is built and moved into place: a datasheet of thousands of
// labels was measured whole at every level it was moved down.
#include "ui/support/ui_test_support.h"

#include "ui/widgets/shown_scroll_area.h"

#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace tallyhorn::test {
namespace {

// Content that counts how often it is measured.
class Counted : public QWidget {
public:
    using QWidget::QWidget;
    mutable int measured = 0;
    int rows = 10;
    QSize sizeHint() const override {
        ++measured;
        return {200, rows * 40};
    }
    QSize minimumSizeHint() const override {
        ++measured;
        return {100, rows * 40};
    }
};

TEST(ShownScrollAreaTest, HiddenItMeasuresNothingAndShownItFitsItsContent) {
    struct Case {
        const char* what;
        std::function<void(ShownScrollArea&, QWidget& styledParent)> whileHidden;
    };
    const std::vector<Case> cases = {
        {"moved under a styled parent, down two levels",
         [](ShownScrollArea& area, QWidget& styled) {
             auto* middle = new QWidget;
             area.setParent(middle);
             middle->setParent(&styled);
         }},
        {"restyled", [](ShownScrollArea& area, QWidget&) { area.setStyleSheet(QStringLiteral("QScrollArea { border: 1px solid red; }")); }},
        {"its content asking for a new layout",
         [](ShownScrollArea& area, QWidget&) {
             QEvent request(QEvent::LayoutRequest);
             QCoreApplication::sendEvent(&area, &request);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.setStyleSheet(QStringLiteral("QWidget { font-size: 13px; }"));
        auto* layout = new QVBoxLayout(&window);
        auto* styled = new QWidget(&window);
        styled->setStyleSheet(QStringLiteral("QLabel { color: white; }"));
        layout->addWidget(styled);
        window.resize(300, 200);
        window.show();
        processEvents();

        auto* area = new ShownScrollArea;
        area->setWidgetResizable(true);
        auto* content = new Counted;
        area->setWidget(content);
        content->measured = 0;
        c.whileHidden(*area, *styled);
        processEvents();
        EXPECT_EQ(content->measured, 0) << "measured while hidden";

        // Shown in its place, it is measured and fits: as wide as the view, its bar as long as
        // the content is tall, before any frame.
        content->rows = 20;
        QWidget* holder = area->parentWidget() ? area->parentWidget() : styled;
        if (holder != styled) {
            auto* l = new QVBoxLayout(styled);
            l->addWidget(holder);
            holder->show();
        }
        if (!holder->layout()) new QVBoxLayout(holder);
        holder->layout()->addWidget(area);
        area->show();
        EXPECT_GT(content->measured, 0);
        processEvents();
        EXPECT_EQ(content->width(), area->viewport()->width());
        EXPECT_EQ(content->height(), 800);
        EXPECT_EQ(area->verticalScrollBar()->maximum(), 800 - area->viewport()->height());
    }
}

}  // namespace
}  // namespace tallyhorn::test
