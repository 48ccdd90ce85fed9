// Notices and the floating buttons on the shipped program: a notice shown at the bottom of the
// window (the "Copied" of a text copy) sits above a floating button instead of over it, so the
// button takes a click at once, on the screen where the copy happened and on the one that comes
// next.
#include "ui/road/road_steps.h"

#include "ui/base/app_root.h"
#include "ui/base/snackbar_queue.h"

namespace tallyhorn::test {
namespace {

class SnackbarRoadTest : public RoadSteps {
protected:
    // The notice shown now, or null.
    QWidget* notice() const {
        AppRoot* root = program_->root();
        return root && root->snackbars() ? root->snackbars()->currentBar() : nullptr;
    }
    // Whether the notice shown now leaves the button uncovered (nothing shown counts as clear).
    ::testing::AssertionResult clearOf(QWidget* button) const {
        QWidget* bar = notice();
        if (!bar || !bar->isVisible()) return ::testing::AssertionSuccess();
        QWidget* top = button->window();
        const QRect barRect(bar->mapTo(top, QPoint(0, 0)), bar->size());
        const QRect buttonRect(button->mapTo(top, QPoint(0, 0)), button->size());
        if (!barRect.intersects(buttonRect)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the notice at (" << barRect.x() << "," << barRect.y() << " " << barRect.width() << "x"
                                             << barRect.height() << ") covers " << button->objectName().toStdString() << " at ("
                                             << buttonRect.x() << "," << buttonRect.y() << ")";
    }
};

TEST_F(SnackbarRoadTest, AFloatingButtonTakesAClickRightAfterACopy) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("Copy Road"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Captain"));
    if (HasFatalFailure()) return;

    // Copied in the editor: its add-unit button, when it floats there, is clear of the notice.
    ASSERT_FALSE(exportText(QStringLiteral("Simple Text")).isEmpty());
    ASSERT_EQ(snackbarTitle(), QStringLiteral("Copied"));
    if (auto* fab = p().visible<QWidget>(QStringLiteral("addUnitFab"))) {
        EXPECT_TRUE(clearOf(fab));
    }

    // Back home while the notice still shows: the add button is clear of it and takes the click.
    clickNamed(QStringLiteral("editRosterBack"));
    QWidget* add = waitFor(QStringLiteral("homeAddButton"));
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(p().settle());
    ASSERT_EQ(snackbarTitle(), QStringLiteral("Copied")) << "the notice went before the home came; the road shows nothing";
    EXPECT_TRUE(clearOf(add));
    ASSERT_TRUE(p().click(add)) << p().lastInputProblem().toStdString();
    EXPECT_NE(waitFor(QStringLiteral("createRosterOption")), nullptr) << "the click on the add button did nothing";
}

}  // namespace
}  // namespace tallyhorn::test
