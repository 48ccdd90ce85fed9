/*
 * Drives the main window's tab shell through its controller, its buttons and key presses, and
 * checks which navigator is shown and how deep its pages go. Each tab owns a navigator that keeps
 * its pages while another tab is selected, and the window width decides between the wide layout
 * with a rail and the narrow one with a bottom bar. Some effects come only after the event loop
 * has run, so where processEvents stands between an action and its check is part of what is
 * tested.
 */
#include "ui/support/ui_test_support.h"

#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/base/split_pane_controller.h"
#include "ui/base/page.h"
#include "ui/base/search_shortcut_target.h"
#include "ui/widgets/split_pane.h"

#include "ui/base/snackbar_queue.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

class MainTabShellTest : public ShellFixture {
protected:
    // The navigator the shell shows now.
    Navigator* shownNavigator() const {
        // The navigators sit in a stacked layout, whose current widget is the one on show. The
        // result is null if that widget is not a Navigator.
        auto* stackHost = shell()->findChild<QWidget*>(QStringLiteral("tabStack"));
        auto* stack = static_cast<QStackedLayout*>(stackHost->layout());
        return qobject_cast<Navigator*>(stack->currentWidget());
    }
    // Tab ids count from 1 while the controller's index counts from 0, so tab(1) belongs to index
    // 0. The page's result is not waited for, and pending events are run so that the page is in
    // place on return.
    void push(int id, const QString& route) {
        tab(id)->pushNamed(route).detach();
        processEvents();
    }
};

TEST_F(MainTabShellTest, BuildsFiveNavigatorsWithTheirRootPages) {
    ASSERT_NE(controller(), nullptr);
    EXPECT_EQ(tab(1)->topRouteName(), "/build-root");
    EXPECT_EQ(tab(2)->topRouteName(), "/reference");
    EXPECT_EQ(tab(3)->topRouteName(), "/match-history");
    EXPECT_EQ(tab(4)->topRouteName(), "/own-profile");
    EXPECT_EQ(tab(5), nullptr) << "the Settings navigator is built only once Settings is selected";
    EXPECT_TRUE(controller()->wideLayout);
    for (int id = 1; id <= 4; ++id) EXPECT_EQ(tab(id)->depth(), 1);
}

TEST_F(MainTabShellTest, RailInWideWindowsBarInNarrowOnes) {
    auto* rail = shell()->findChild<QWidget*>(QStringLiteral("navigationRail"));
    auto* bar = shell()->findChild<QWidget*>(QStringLiteral("bottomBar"));
    EXPECT_TRUE(rail->isVisible());
    EXPECT_FALSE(bar->isVisible());
    // 899 and 900 lie on either side of the width where the layout turns wide, so a shift of the
    // limit by one pixel is caught.
    resizeWindow(899);
    EXPECT_FALSE(controller()->wideLayout);
    EXPECT_FALSE(rail->isVisible());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->findChildren<QToolButton*>().size(), 4) << "no Settings in the bottom bar";
    resizeWindow(900);
    EXPECT_TRUE(controller()->wideLayout);
    // The next resize goes to 1400, which would be wide by its size alone, so the narrow result
    // can only come from the setting.
    WideLayoutPreference::setForTests(false);
    resizeWindow(1400);
    EXPECT_FALSE(controller()->wideLayout) << "with the setting off every width is narrow";
}

// The rail's and the bar's items grow with the text size, so that no label is cut short.
TEST_F(MainTabShellTest, NavigationLabelsStayWholeAtEveryTextSize) {
    for (double scale : {1.0, 1.6, 2.0}) {
        SCOPED_TRACE(scale);
        // As the application root applies a font-size change.
        TextStyle::setScale(scale);
        AppTheme::notifyRestyle();
        // One width on each side of the limit of 900, so each text size is tried on both the rail
        // and the bar.
        for (int width : {1280, 800}) {
            resizeWindow(width);
            processEvents();
            const QString holder = width >= 900 ? QStringLiteral("navigationRail") : QStringLiteral("bottomBar");
            auto* host = shell()->findChild<QWidget*>(holder);
            ASSERT_TRUE(host && host->isVisible()) << holder.toStdString();
            for (QToolButton* b : host->findChildren<QToolButton*>()) {
                SCOPED_TRACE(b->text().toStdString());
                // The size hint is the room the button asks for with its present font; a hint
                // larger than the real size means that something is cut.
                EXPECT_LE(b->sizeHint().height(), b->height());
                // On the rail the full hint has to fit across. In the bar it is enough that the
                // text itself does.
                if (width >= 900) EXPECT_LE(b->sizeHint().width(), b->width());
                else EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width());
            }
            // The exact comparison holds because the scale comes unchanged from the same literal
            // in the list above.
            if (scale == 1.6) saveShot(window_.get(), QStringLiteral("shell_160_%1").arg(width));
        }
    }
}

TEST_F(MainTabShellTest, SwitchingTabsKeepsEachTabsPages) {
    push(1, "/about");
    controller()->setIndex(1);
    processEvents();
    EXPECT_EQ(shownNavigator(), tab(2));
    push(2, "/reference-missions");
    controller()->setIndex(0);
    processEvents();
    EXPECT_EQ(shownNavigator(), tab(1));
    EXPECT_EQ(tab(1)->topRouteName(), "/about");
    EXPECT_EQ(tab(2)->topRouteName(), "/reference-missions");
}

TEST_F(MainTabShellTest, ReselectingTheSelectedTabPopsToItsRoot) {
    LogCapture log;
    push(1, "/about");
    push(1, "/create-roster");
    // By the rail button, as a person would.
    shell()->findChild<QToolButton*>(QStringLiteral("railTab:Horn"))->click();
    processEvents();
    EXPECT_EQ(tab(1)->depth(), 1);
    // Two pages were pushed over the root, so returning to it pops two.
    EXPECT_TRUE(log.contains("Popped 2 route(s) to return to tab root"));
    // Selecting the tab once more finds nothing to pop, which is logged instead of being taken as
    // an error.
    controller()->setIndex(0);
    EXPECT_TRUE(log.contains("Already at tab root"));
}

TEST_F(MainTabShellTest, SetIndexClampsToTheTabsOfTheLayout) {
    // The wide layout has five tabs, so 7 becomes 4 and -1 becomes 0; the narrow one has no
    // Settings, so the same 7 becomes 3.
    controller()->setIndex(7);
    EXPECT_EQ(controller()->currentIndex.value(), 4);
    controller()->setIndex(-1);
    EXPECT_EQ(controller()->currentIndex.value(), 0);
    resizeWindow(600);
    controller()->setIndex(7);
    EXPECT_EQ(controller()->currentIndex.value(), 3);
}

TEST_F(MainTabShellTest, NarrowingWithSettingsSelectedShowsHornAndDropsSettingsPages) {
    controller()->setIndex(4);
    processEvents();
    ASSERT_NE(tab(5), nullptr);
    EXPECT_EQ(tab(5)->topRouteName(), "/settings");
    push(5, "/about");
    // Settings has no place in the narrow layout, so the shell must leave it during the resize.
    // The shown navigator is read before the extra events run and the index after them, because
    // the two change at different moments.
    resizeWindow(700);
    EXPECT_EQ(shownNavigator(), tab(1)) << "the Horn tab is shown at once";
    processEvents();
    EXPECT_EQ(controller()->currentIndex.value(), 0) << "and the index follows after the frame";
    EXPECT_EQ(tab(5), nullptr);
    // Widening again and selecting Settings builds a new navigator, so the "/about" page pushed
    // earlier is gone and the depth is 1.
    resizeWindow(1280);
    controller()->setIndex(4);
    processEvents();
    ASSERT_NE(tab(5), nullptr);
    EXPECT_EQ(tab(5)->depth(), 1) << "earlier Settings pages do not come back";
}

TEST_F(MainTabShellTest, CtrlDigitsSelectTabsAndCtrl5OnlyWhenWide) {
    // The result of pressKey tells whether the key was taken, so a shortcut that should not apply
    // is expected to return false.
    EXPECT_TRUE(pressKey(Qt::Key_2, Qt::ControlModifier));
    EXPECT_EQ(controller()->currentIndex.value(), 1);
    EXPECT_TRUE(pressKey(Qt::Key_4, Qt::ControlModifier));
    EXPECT_EQ(controller()->currentIndex.value(), 3);
    EXPECT_TRUE(pressKey(Qt::Key_5, Qt::ControlModifier));
    EXPECT_EQ(controller()->currentIndex.value(), 4);
    EXPECT_TRUE(pressKey(Qt::Key_1, Qt::ControlModifier));
    EXPECT_EQ(controller()->currentIndex.value(), 0);
    // Ctrl+digit on the selected tab pops it to its root.
    push(1, "/about");
    EXPECT_TRUE(pressKey(Qt::Key_1, Qt::ControlModifier));
    EXPECT_EQ(tab(1)->depth(), 1);
    // Only the exact modifiers match.
    EXPECT_FALSE(pressKey(Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(controller()->currentIndex.value(), 0);
    resizeWindow(700);
    // In the narrow layout Ctrl+5 is left unhandled. It is not clamped to the last tab, as
    // setIndex(4) would be.
    EXPECT_FALSE(pressKey(Qt::Key_5, Qt::ControlModifier));
    EXPECT_EQ(controller()->currentIndex.value(), 0);
}

// A page with a search field that Ctrl+F can reach.
QWidget* searchPage(const QString& route, const QVariant&) {
    auto* page = new Page(QStringLiteral("Search"));
    auto* field = new QLineEdit(page);
    // The route goes into the object name, so a test can tell which page's field received the
    // focus, for example "search:/reference-missions".
    field->setObjectName(QStringLiteral("search:") + route);
    page->body()->addWidget(field);
    // Marks the field as a target for Ctrl+F; a plain line edit on a page would not show what the
    // shortcut looks for.
    SearchShortcutTarget::attach(field);
    return page;
}

TEST_F(MainTabShellTest, CtrlFFocusesTheSearchFieldOfTheSelectedTabsTopPage) {
    // The screens are replaced before the routes are pushed, because a page that is already open
    // would not change.
    RouteTables::setScreen(QStringLiteral("/reference-missions"), &searchPage);
    RouteTables::setScreen(QStringLiteral("/about"), &searchPage);
    EXPECT_FALSE(pressKey(Qt::Key_F, Qt::ControlModifier)) << "no search field on the Horn tab";
    // The Horn tab gets a search field too, so that the check below proves the selected tab is
    // searched and not simply the first field found.
    push(1, "/about");
    controller()->setIndex(1);
    push(2, "/reference-missions");
    EXPECT_TRUE(pressKey(Qt::Key_F, Qt::ControlModifier));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "search:/reference-missions");
    // A field on a page below the top one is not a target.
    push(2, "/reference-secondary-missions");
    // Takes the focus off the field on the page below, so that it does not still hold the focus
    // when the key is pressed.
    shell()->setFocus();
    EXPECT_FALSE(pressKey(Qt::Key_F, Qt::ControlModifier));
}

// The window is in the wide layout here, where Escape lets go of the field and then leaves the
// page alone. The narrow layout differs: there a second Escape does pop the page, as the next test
// expects.
TEST_F(MainTabShellTest, EscapeLeavesATextFieldFirstThenClosesThePanePage) {
    RouteTables::setScreen(QStringLiteral("/about"), &searchPage);
    push(1, "/about");
    auto* field = tab(1)->topPage()->findChild<QLineEdit*>();
    field->setFocus();
    processEvents();
    ASSERT_EQ(QApplication::focusWidget(), field);
    EXPECT_TRUE(pressKey(Qt::Key_Escape));
    EXPECT_NE(QApplication::focusWidget(), field);
    EXPECT_EQ(tab(1)->depth(), 2) << "Escape never pops a page";
    EXPECT_FALSE(pressKey(Qt::Key_Escape)) << "nothing left to close";
}

TEST_F(MainTabShellTest, InTheNarrowLayoutEscapeAndAltLeftBothLeaveAFullScreenPage) {
    resizeWindow(600, 800);
    ASSERT_FALSE(controller()->wideLayout);
    RouteTables::setScreen(QStringLiteral("/about"), &searchPage);
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Case& c : {Case{"Escape", Qt::Key_Escape, Qt::NoModifier}, Case{"Alt+Left", Qt::Key_Left, Qt::AltModifier}}) {
        SCOPED_TRACE(c.what);
        push(1, "/about");
        ASSERT_EQ(tab(1)->depth(), 2);
        // With the focus on the shell there is no text field to leave first, so a single key press
        // goes straight to the page.
        shell()->setFocus();
        processEvents();
        EXPECT_TRUE(pressKey(c.key, c.modifiers));
        EXPECT_EQ(tab(1)->depth(), 1);
        processEvents(5);
    }
    // A text field still lets go of the focus first; on a tab's first page Escape does nothing.
    push(1, "/about");
    auto* field = tab(1)->topPage()->findChild<QLineEdit*>();
    field->setFocus();
    processEvents();
    EXPECT_TRUE(pressKey(Qt::Key_Escape));
    EXPECT_EQ(tab(1)->depth(), 2);
    EXPECT_TRUE(pressKey(Qt::Key_Escape));
    EXPECT_EQ(tab(1)->depth(), 1);
    // Lets the current turn of the event loop end. A second back in the same turn is ignored, and
    // the check below is about the tab's first page, not about that.
    processEvents(5);
    EXPECT_FALSE(pressKey(Qt::Key_Escape));
    EXPECT_EQ(controller()->currentIndex.value(), 0);
}

TEST_F(MainTabShellTest, TheBottomBarKeepsEveryTabWholeAtEveryNarrowWidth) {
    auto* bar = shell()->findChild<QWidget*>(QStringLiteral("bottomBar"));
    // 899 is the widest window that still has the bottom bar; 320 leaves each of the four tabs
    // about 80 pixels.
    for (int width : {899, 600, 420, 320}) {
        SCOPED_TRACE(width);
        resizeWindow(width, 800);
        ASSERT_TRUE(bar->isVisible());
        const auto buttons = bar->findChildren<QToolButton*>();
        ASSERT_EQ(buttons.size(), 4);
        for (QToolButton* b : buttons) {
            EXPECT_TRUE(b->isVisible()) << b->text().toStdString();
            // The button's rectangle is mapped into the bar's coordinates, so one that hangs over
            // any edge of the bar fails the containment check.
            const QRect inBar(b->mapTo(bar, QPoint()), b->size());
            EXPECT_TRUE(bar->rect().contains(inBar)) << b->text().toStdString() << " is cut off";
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->text().toStdString();
            EXPECT_FALSE(b->icon().isNull()) << b->text().toStdString();
        }
    }
}

// A page with a split pane whose "detail" tab takes "/reference-faction".
class PanePage : public Page {
public:
    PanePage() : Page(QStringLiteral("Pane")) {
        // The claim ties a route to the "detail" tab. Its function receives the route's arguments
        // and returns an entry made of a factory for the widget and a function that gives the
        // arguments back as text, "Orks" in the test below.
        PaneClaim claim{QStringLiteral("detail"), [](const QVariant& args) {
                            return std::make_shared<PaneEntry>([]() -> QWidget* { return new QLabel(QStringLiteral("entry")); },
                                                               [args] { return args.toString(); });
                        }};
        // The controller comes first because both the pane and the toggle button are built from
        // it. It has the page as its parent and so is destroyed with it.
        controller = new SplitPaneController(QStringLiteral("detail"), QStringLiteral("test_pane"),
                                             {{QStringLiteral("/reference-faction"), claim}}, 0.5, true, this);
        std::vector<PaneTab> tabs{{QStringLiteral("detail"), QStringLiteral("Detail"), []() -> QWidget* { return new QLabel(QStringLiteral("base")); }}};
        pane = new SplitPane(controller, new QLabel(QStringLiteral("primary")), std::move(tabs));
        addHeaderAction(new SplitPaneToggleButton(controller));
        body()->addWidget(pane);
    }
    // Plain pointers for the test to look through; neither is deleted by this class itself.
    SplitPaneController* controller;
    SplitPane* pane;
};

TEST_F(MainTabShellTest, CtrlBackslashTogglesThePaneOfTheTopPageAndEscapeClosesItsPage) {
    RouteTables::setScreen(QStringLiteral("/about"), [](const QString&, const QVariant&) { return new PanePage(); });
    push(1, "/about");
    // The cast holds because the screen set for "/about" just above returns a PanePage.
    auto* page = static_cast<PanePage*>(tab(1)->topPage());
    processEvents();
    ASSERT_TRUE(page->controller->isShown());
    // A claimed route opens in the pane instead of on the navigator.
    auto opened = NavigationService::toNamed(QStringLiteral("/reference-faction"), QStringLiteral("Orks"));
    ASSERT_TRUE(opened.has_value());
    // The depth stays at 2, the tab's root and the pane page, since the claimed route did not
    // reach the navigator.
    EXPECT_EQ(tab(1)->depth(), 2);
    EXPECT_NE(page->controller->topOf(QStringLiteral("detail")), nullptr);
    EXPECT_TRUE(pressKey(Qt::Key_Escape));
    // The tab's base label does not count as an entry, so topOf returns null once the claimed one
    // is closed.
    EXPECT_EQ(page->controller->topOf(QStringLiteral("detail")), nullptr);
    EXPECT_TRUE(opened->isReady()) << "the closed entry's result completes";

    EXPECT_TRUE(pressKey(Qt::Key_Backslash, Qt::ControlModifier));
    EXPECT_FALSE(page->controller->visible());
    EXPECT_TRUE(pressKey(Qt::Key_Backslash, Qt::ControlModifier));
    EXPECT_TRUE(page->controller->visible());
    // Another tab's top page has no pane: nothing to toggle.
    controller()->setIndex(1);
    EXPECT_FALSE(pressKey(Qt::Key_Backslash, Qt::ControlModifier));
}

TEST_F(MainTabShellTest, BackFollowsItsOrder) {
    // Each step starts from what the previous one left, so their order matters: the "/about" page
    // pushed at the start must survive the snackbar and the root navigator's page, and is popped
    // only in step 3.
    LogCapture log;
    // 1. A snackbar only drains.
    push(1, "/about");
    // One message is shown and a second waits behind it. A single back has to clear both, and the
    // page under them stays.
    AppSnackbar::show(QStringLiteral("Saved"), QStringLiteral("List saved"));
    AppSnackbar::show(QStringLiteral("Second"), QStringLiteral("Waiting"));
    EXPECT_TRUE(pressKey(Qt::Key_Left, Qt::AltModifier));
    EXPECT_FALSE(AppSnackbar::isActive());
    EXPECT_EQ(tab(1)->depth(), 2);
    // 2. A page pushed on the root navigator.
    root_->rootNavigator()->pushNamed(QStringLiteral("/about")).detach();
    pressKey(Qt::Key_Left, Qt::AltModifier);
    // One press takes one step: the root navigator gives up its page while the tab's own navigator
    // keeps both of its pages.
    EXPECT_EQ(root_->rootNavigator()->depth(), 1);
    EXPECT_EQ(tab(1)->depth(), 2);
    // 3. The selected tab's navigator.
    pressKey(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(tab(1)->depth(), 1);
    EXPECT_TRUE(log.contains("MainTabShell: popped nested navigator 1"));
    // 4. On the Horn tab's root nothing happens.
    pressKey(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(controller()->currentIndex.value(), 0);
    EXPECT_EQ(tab(1)->depth(), 1);
    // 5. On another tab's root, back goes to the Horn tab.
    controller()->setIndex(2);
    // The tab at index 2 has no page over its root, so there is nothing to pop and back changes
    // the tab instead.
    pressKey(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(controller()->currentIndex.value(), 0);
    EXPECT_TRUE(log.contains("MainTabShell: switched to Build tab"));
}

TEST_F(MainTabShellTest, ReentrantBackIsIgnoredUntilTheNextTurn) {
    push(1, "/about");
    push(1, "/create-roster");
    // Called directly, with no events run between the two calls, so both fall into the same turn.
    // The depth goes from 3 to 2, and only the call after processEvents takes it to 1.
    shell()->handleSystemBack();
    shell()->handleSystemBack();
    EXPECT_EQ(tab(1)->depth(), 2) << "the second call in the same turn does nothing";
    processEvents();
    shell()->handleSystemBack();
    EXPECT_EQ(tab(1)->depth(), 1);
}

TEST_F(MainTabShellTest, ALockedRosterViewBlocksBackAndPopToRoot) {
    push(1, "/about");
    // The hook stands in for a locked roster view, so no real one has to be opened.
    NavigationService::setRosterViewLockedHook([] { return true; });
    shell()->handleSystemBack();
    // Selecting the tab that is already selected would normally pop it to its root; with the lock
    // on, this path is refused as well as back, and the depth stays at 2.
    controller()->setIndex(0);
    EXPECT_EQ(tab(1)->depth(), 2);
    // A refused back is not silent: the snackbar tells the user why nothing moved.
    ASSERT_NE(root_->snackbars()->currentBar(), nullptr);
    EXPECT_EQ(root_->snackbars()->currentBar()->findChild<QLabel*>(QStringLiteral("snackbarTitle"))->text(), "Screen Locked");
}

}  // namespace
}  // namespace tallyhorn::test
