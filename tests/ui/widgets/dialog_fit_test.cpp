/*
 * Checks how a message dialog sizes itself when its content changes while it is open. Each test
 * opens a dialog with a long wrapped message, adds a widget to its content layout, lets events
 * run, and then compares real widget heights. The two tests cover growth up to the window limit
 * and the rule that removed content does not shrink the dialog. Layout work happens in the event
 * loop, so heights mean nothing until events have been processed.
 */
#include "ui/support/ui_test_support.h"

#include "ui/widgets/dialog_fit.h"
#include "ui/widgets/message_dialog.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn::test {
namespace {

// The window is 720 high, so a dialog may grow to 672.
class DialogFitTest : public ShellFixture {
protected:
    // The parent owns the scroll area, and setWidget hands the body to the scroll area, so callers
    // delete neither. With a resizable widget the body fills the viewport but never goes below its
    // minimum height; whatever does not fit has to scroll.
    static QScrollArea* scrollingContent(int height, QWidget* parent) {
        auto* scroll = new QScrollArea(parent);
        scroll->setWidgetResizable(true);
        auto* body = new QWidget;
        body->setMinimumHeight(height);
        scroll->setWidget(body);
        return scroll;
    }
};

const QString longMessage = QStringLiteral(
    "Enter the code shown on your opponent's device, or paste the link they sent you. The code works for ten "
    "minutes; ask them for a new one when it has run out, and check the letters twice before you join.");

TEST_F(DialogFitTest, ContentAddedAfterOpeningGrowsTheDialogUpToTheWindow) {
    struct Case {
        int contentHeight;
        int minimumHeight;  // what the dialog must reach
        int maximumHeight;  // what it must not pass
    };
    const Case cases[] = {
        {300, 300, 672},   // all of it fits: no scrolling needed
        {3000, 672, 672},  // capped at the window, the rest scrolls
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentHeight);
        MessageDialog* dialog = MessageDialog::open(QStringLiteral("New game"), longMessage, {QStringLiteral("Cancel"), QStringLiteral("Start")});
        processEvents();
        QScrollArea* scroll = scrollingContent(c.contentHeight, dialog);
        dialog->content()->addWidget(scroll);
        processEvents();
        // A second round lets work posted during the first one run before heights are read.
        processEvents();
        EXPECT_GE(dialog->height(), c.minimumHeight);
        EXPECT_LE(dialog->height(), c.maximumHeight);
        // Only the 300 case can show everything; a 3000 body cannot fit in a dialog capped at 672.
        if (c.contentHeight <= 300) {
            EXPECT_GE(scroll->viewport()->height(), c.contentHeight) << "nothing left to scroll";
        }
        auto* message = dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"));
        ASSERT_NE(message, nullptr);
        EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "the wrapped message is not cut";
        dialog->press(QStringLiteral("Cancel"));
        processEvents();
    }
}

TEST_F(DialogFitTest, AWrappedMessageIsNeverCutAndTheDialogNeverShrinks) {
    MessageDialog* dialog = MessageDialog::open(QStringLiteral("Join live game"), longMessage, {QStringLiteral("Cancel"), QStringLiteral("Join")});
    processEvents();
    processEvents();
    auto* message = dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    auto* extra = new QLabel(QStringLiteral("more"), dialog);
    extra->setMinimumHeight(300);
    dialog->content()->addWidget(extra);
    processEvents();
    processEvents();
    const int grown = dialog->height();
    EXPECT_GE(extra->height(), 300);
    // Deleting the label also takes it out of the layout and its parent's child list, so the
    // content now needs less height than the dialog has.
    delete extra;
    processEvents();
    processEvents();
    EXPECT_EQ(dialog->height(), grown) << "removing content keeps the size the user has seen";
    dialog->press(QStringLiteral("Cancel"));
    processEvents();
}

}  // namespace
}  // namespace tallyhorn::test
