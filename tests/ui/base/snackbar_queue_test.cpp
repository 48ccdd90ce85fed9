// Where a message of the snackbar queue sits: at the bottom of its host across the width, and
// above the floating buttons marked to be kept clear that it would cover, also when such a
// button shows while the message does.
#include "ui/base/snackbar_queue.h"
#include "ui/support/ui_async.h"

#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tallyhorn {
namespace {

QRect inHost(QWidget* w, QWidget* host) { return {w->mapTo(host, QPoint(0, 0)), w->size()}; }

TEST(SnackbarQueueTest, AMessageSitsAboveTheFloatingButtonsItWouldCover) {
    struct Case {
        const char* name;
        std::optional<QRect> button;  // none: no button
        bool marked;
        bool shown;
        bool lifted;
    };
    const Case cases[] = {
        {"no button", std::nullopt, false, false, false},
        {"a marked button at the bottom right", QRect(330, 230, 56, 56), true, true, true},
        {"a marked button that is hidden", QRect(330, 230, 56, 56), true, false, false},
        {"a button not marked", QRect(330, 230, 56, 56), false, true, false},
        {"a marked button out of the message's way", QRect(330, 20, 56, 56), true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = std::make_unique<QWidget>();
        host->resize(400, 300);
        QPushButton* button = nullptr;
        if (c.button) {
            button = new QPushButton(QStringLiteral("+"), host.get());
            button->setGeometry(*c.button);
            if (c.marked) SnackbarQueue::keepClear(button);
            button->setVisible(c.shown);
        }
        host->show();
        SnackbarQueue queue(host.get());
        queue.show({QStringLiteral("Copied"), QStringLiteral("Content copied to clipboard"), Qt::white, Qt::black, Qt::gray});
        QWidget* bar = queue.currentBar();
        ASSERT_NE(bar, nullptr);
        const QRect at = inHost(bar, host.get());
        EXPECT_EQ(at.left(), 8);
        EXPECT_EQ(at.width(), 400 - 16);
        if (c.lifted) {
            EXPECT_EQ(at.bottom(), c.button->top() - 8 - 1) << "not the margin above the button";
        } else {
            EXPECT_EQ(at.bottom(), 300 - 8 - 1);
        }
        if (button && c.marked && c.shown) {
            EXPECT_FALSE(at.intersects(inHost(button, host.get())));
        }
    }
}

TEST(SnackbarQueueTest, AMessageMakesWayForAFloatingButtonThatShowsWhileItDoes) {
    QWidget host;
    host.resize(400, 300);
    auto* button = new QPushButton(QStringLiteral("+"), &host);
    button->setGeometry(330, 230, 56, 56);
    SnackbarQueue::keepClear(button);
    button->hide();
    host.show();
    SnackbarQueue queue(&host);
    queue.show({QString(), QStringLiteral("Saved"), Qt::white, Qt::black, QColor()});
    QWidget* bar = queue.currentBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(inHost(bar, &host).intersects(button->geometry()));
    button->show();  // the screen with the button comes
    EXPECT_TRUE(test::waitUntil([&] { return !inHost(bar, &host).intersects(button->geometry()); }, std::chrono::seconds(2)));
    button->hide();  // and goes: the message may come down again
    EXPECT_TRUE(test::waitUntil([&] { return inHost(bar, &host).bottom() == 300 - 8 - 1; }, std::chrono::seconds(2)));
}

}  // namespace
}  // namespace tallyhorn
