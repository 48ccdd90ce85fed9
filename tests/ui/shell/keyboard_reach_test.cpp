// The window driven from the keyboard as a new player would, with real key events through the
// focused widget and real clicks where the controls are seen: Ctrl+N from wherever the focus is,
// the "+" sheet keeping the focus (Tab cycles in it, Enter presses, Escape closes), the Create
// Roster page opening with the cursor in its name, and the tab rail keeping the selected tab lit.
#include "ui/support/program_window.h"

#include "support/test_data.h"
#include "ui/library/create/create_roster_screen.h"
#include "ui/widgets/bottom_sheet.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

class KeyboardReachTest : public ProgramWindowFixture {
protected:
    BottomSheet* openSheet() const {
        for (BottomSheet* s : window_->findChildren<BottomSheet*>())
            if (s->isVisible()) return s;
        return nullptr;
    }
    QToolButton* railButton(const char* label) const { return shown<QToolButton>(QStringLiteral("railTab:") + label); }
};

TEST_F(KeyboardReachTest, CtrlNAndTheNewListSheetWorkFromTheKeyboardAlone) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    start();
    if (HasFatalFailure()) return;
    saveShot(window_.get(), QStringLiteral("keyboard_start"));

    // Right after start, wherever the focus is.
    type(Qt::Key_N, Qt::ControlModifier);
    BottomSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr) << "Ctrl+N did nothing right after start; focus on " << focusName().toStdString();
    EXPECT_EQ(focusName(), "createRosterOption") << "the sheet opens on its first item";
    // Tab and Shift+Tab stay in the sheet, round and round.
    const QStringList forward = {"createFolderOption", "importListOption", "createRosterOption", "createFolderOption"};
    for (const QString& next : forward) {
        type(Qt::Key_Tab);
        EXPECT_EQ(focusName(), next);
    }
    type(Qt::Key_Backtab, Qt::ShiftModifier);
    type(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusName(), "importListOption");
    type(Qt::Key_Escape);
    EXPECT_EQ(openSheet(), nullptr) << "Escape after Tab did not close the sheet";

    // From the rail: the focus on the "Horn" tab, as Tab puts it there.
    QToolButton* horn = railButton("Horn");
    ASSERT_NE(horn, nullptr);
    horn->setFocus(Qt::TabFocusReason);
    processEvents();
    type(Qt::Key_N, Qt::ControlModifier);
    ASSERT_NE(openSheet(), nullptr) << "Ctrl+N did nothing with the focus on the rail";
    // A second Ctrl+N over the open sheet opens no second one.
    type(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(window_->findChildren<BottomSheet*>().size(), 1);

    // Enter presses the focused item: the Create Roster page, with the cursor in the name.
    EXPECT_EQ(focusName(), "createRosterOption");
    type(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return shown<CreateRosterScreen>(QStringLiteral("createRosterScreen")) != nullptr; },
                          std::chrono::seconds(10)))
        << "Enter did not press the item";
    processEvents(50);
    EXPECT_EQ(openSheet(), nullptr);
    EXPECT_EQ(focusName(), "rosterNameField");
    // A name with a space stays typed (a Space on the rail's "Horn" would throw the page away).
    typeText(QStringLiteral("Ulthwe Strike"));
    auto* create = shown<CreateRosterScreen>(QStringLiteral("createRosterScreen"));
    ASSERT_NE(create, nullptr) << "typing the name left the page";
    EXPECT_EQ(create->findChild<QLineEdit*>(QStringLiteral("rosterNameField"))->text(), "Ulthwe Strike");
    saveShot(window_.get(), QStringLiteral("keyboard_create_roster"));
    // The first Tab goes on through the form, not to the rail.
    type(Qt::Key_Tab);
    EXPECT_EQ(focusName(), "gameSystemDropdown");
    EXPECT_TRUE(create->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(KeyboardReachTest, ClickingTheSelectedTabKeepsItLit) {
    start();
    if (HasFatalFailure()) return;
    for (const char* label : {"Horn", "Reference", "Horn"}) {
        SCOPED_TRACE(label);
        QToolButton* button = railButton(label);
        ASSERT_NE(button, nullptr);
        // Once to select it, then again on the selected tab.
        for (int click = 0; click < 2; ++click) {
            ASSERT_TRUE(clickOn(button)) << "the tab is covered";
            EXPECT_TRUE(button->isChecked()) << "click " << click + 1;
            int lit = 0;
            for (QToolButton* b : window_->findChildren<QToolButton*>())
                if (b->property("navItem").toBool() && b->property("rail").toBool() && b->isChecked()) ++lit;
            EXPECT_EQ(lit, 1) << "one tab looks selected";
        }
    }
}

}  // namespace
}  // namespace tallyhorn::test
