// The list view ("/view-roster") driven offscreen on real 10th-edition lists: the lock and its
// marker (back refused while locked, a quit keeps the marker and the next start reopens the
// list locked from the home screen), a profile view's app bar, the reset of stored usage when
// another list is opened, the opponent slot cleared and set again and kept apart for each list.
#include "ui/support/home_screen_support.h"
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_test_support.h"

#include "app/lists/list_editing.h"
#include "app/games/game_tracking_controller.h"
#include "app/lists/list_store.h"
#include "app/shell/app_controller.h"
#include "app/shell/list_library.h"
#include "app/shell/edit_session.h"
#include "app/shell/list_document.h"
#include "app/games/opponent_list_store.h"
#include "app/reference/stratagem_service.h"
#include "app/settings/key_value_store.h"
#include "app/util/atomic_file.h"
#include "app/util/app_data_directory.h"
#include "app/view/locked_view_marker.h"
#include "app/view/roster_view_state.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/roster/force.h"
#include "core/building/unit_builder.h"
#include "core/view/in_game_usage.h"
#include "support/test_data.h"
#include "ui/screens.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/base/route_arguments.h"
#include "ui/view/horizontal_swipe_blocker.h"
#include "ui/reference/catalogue_unit_detail_screen.h"
#include "ui/view/roster_panel.h"
#include "ui/view/view_roster_screen.h"
#include "ui/list_editor/list_editor_screen.h"
#include "ui/unit_editor/edit_selection_screen.h"
#include "ui/base/split_pane_controller.h"
#include "ui/widgets/collapsible_card.h"
#include "ui/base/snackbar_queue.h"
#include "core/gamedata/game_system.h"
#include "core/rules/rules_host.h"
#include "core/rules/rules_state.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <functional>

namespace tallyhorn::test {
namespace {

// Runs the event loop in 5 ms slices until the future is ready or ms have passed, because the work
// waited for may finish through events of this same thread. The assertion makes the function void
// and ends this function alone: after a timeout the caller goes on, with a failure recorded, so a
// result() read next would be read from an unfinished future.
template <class T>
void viewRosterScreenWaitFor(const Future<T>& future, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isReady() && timer.elapsed() < ms) processEvents(5);
    ASSERT_TRUE(future.isReady()) << "future did not finish";
}

// Polls a condition while events are processed, and hands the outcome back so that the caller
// picks EXPECT or ASSERT. The condition runs at least twice even when it holds at once, in the
// loop test and again in the return, so a condition with side effects, such as one that assigns a
// found widget, must bear being repeated.
bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) processEvents(5);
    return done();
}

// The six stored usage keys of a list.
std::vector<std::string> usageKeys(const std::string& id) {
    // The flag picks the side a list is on: true gives the keys of a list shown as the opponent,
    // as the test of the cleared opponent stores its counts, and false those of the player's own
    // list. The two legacy keys have no side.
    return {InGameUsage::weaponsKey(id, false), InGameUsage::abilitiesKey(id, false), InGameUsage::weaponsKey(id, true),
            InGameUsage::abilitiesKey(id, true),  InGameUsage::legacyWeaponsKey(id),   InGameUsage::legacyAbilitiesKey(id)};
}

// What a set-opponent dialog does when the user picks a list.
Future<bool> storeAsOpponent(OpponentListStore& store, std::shared_ptr<ArmyList> list) {
    // The save is awaited before the slot is read, so the result says whether the store really
    // holds a list afterwards. The list is taken by value and so lives in the coroutine across the
    // suspension; the store is a reference and must outlive the returned future.
    co_await store.save(list);
    co_return store.list != nullptr;
}

// Gives each test a fresh controller and a clean start of the state that outlives a test: the
// stored lock marker, the last loaded list id, the quitting flag, the opponent dialogs and the
// persisted opponent. The usual course is prepare(), newList(), open(), the checks and leave(); a
// test that adds process-wide state of its own has to undo it itself.
class ViewRosterScreenTest : public ShellFixture {
protected:
    // The base fixture comes first and the controller is made from the services before the screens
    // are registered. The marker and the last loaded id are removed from the store so that no list
    // locked or opened by an earlier test changes what this one sees.
    void SetUp() override {
        ShellFixture::SetUp();
        AppDataDirectory::shared().installPlatformResolver();
        controller = registerController(services.dependencies());
        registerScreens();
        LockedViewMarker::resetRestoreAttemptForTests();
        ViewRosterScreen::noteApplicationQuitting(false);
        kv().remove(LockedViewMarker::key);
        kv().remove("last_loaded_list_id");
    }
    // Takes things down in the reverse order of use. The windows go while the controller and its
    // registry entry still exist, because screens being destroyed may still reach for them, and a
    // round of events lets deferred deletions run. After that the persisted opponent is cleared,
    // the registry lets go of the controller, the fixture's own reference goes, and the base
    // fixture comes last.
    void TearDown() override {
        // The dialogs are held statically and the tests' lambdas capture local variables by
        // reference, such as a counter or the list to pick. Emptying them here keeps a later test
        // from calling into a finished one.
        ViewRosterScreen::setOpponentDialogs({});
        // Repeated from SetUp because the lock test raises this flag half way through: if an
        // assertion ends that test early, the flag is still lowered before the windows are
        // destroyed.
        ViewRosterScreen::noteApplicationQuitting(false);
        homeWindow.reset();
        window_.reset();
        processEvents();
        // The temporary store lives until the end of the full expression, so it outlasts the wait
        // for its own future.
        viewRosterScreenWaitFor(OpponentListStore().clearPersisted());
        ServiceRegistry::shared().remove<AppController>();
        controller.reset();
        ShellFixture::TearDown();
    }
    static KeyValueStore& kv() { return KeyValueStore::to(); }

    // A saved list with a Captain and an Intercessor Squad; skipped without game data.
    std::shared_ptr<ArmyList> newList(const std::string& name, const std::string& systemKey = "wh40k-10e") {
        // The game system and then the catalogue must have finished loading before createRoster,
        // which is given the first force entry of the loaded system. It needs the data prepare()
        // installs. These two keys are fixed; the systemKey parameter goes to the created list
        // alone.
        auto system = controller->gameData().loadGameSystem(QStringLiteral("wh40k-10e_main"));
        viewRosterScreenWaitFor(system);
        auto loaded = controller->gameData().loadCatalogue(QStringLiteral("wh40k-10e_main"), QStringLiteral("Imperium - Space Marines"));
        viewRosterScreenWaitFor(loaded);
        auto created = controller->library().createRoster(name, systemKey, "Imperium - Space Marines", controller->pipeline().rulesState().gameSystem()->forceEntries.front());
        viewRosterScreenWaitFor(created);
        auto list = created.result();
        controller->pipeline().loadArmyList(list);
        // Fills the shared entries that the loop below reads; without it there would be nothing to
        // pick the two units from. The type check in the loop leaves out upgrades that carry the
        // same name as a unit.
        controller->pipeline().rulesState().populateSharedSelectionEntries();
        for (const auto& entry : controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks)
            if ((entry.name == "Intercessor Squad" || entry.name == "Captain") && entry.type != "upgrade")
                addSelectionFromEntry(controller->pipeline().rulesState(), *list->forces().front(), entry);
        // Leaves the new list under edit and then writes it to its file. With several calls in one
        // test the last list made is therefore the one under edit, and the earlier ones are merely
        // saved. Several tests build on this.
        viewRosterScreenWaitFor(controller->pipeline().openForEdit(list));
        viewRosterScreenWaitFor(controller->saveArmyList(list));
        return list;
    }

    // Reports missing game data as false instead of skipping here, because GTEST_SKIP returns from
    // the function it stands in and has to end the test body itself.
    bool prepare() {
        auto dir = gameDataDir("wh40k-10e");
        if (!dir) return false;
        installGameSystem(*dir);
        return true;
    }

    // Navigates to the list view, waits until a view is current and then until it has loaded, so
    // that callers can check its content at once. Any current view ends the first wait: with one
    // already open this could return the old one, which is why the test with two views navigates
    // to the second by hand. Returns null after a recorded failure, so callers assert on the
    // result.
    ViewRosterScreen* open(const QVariant& arguments) {
        NavigationService::toNamed(QStringLiteral("/view-roster"), arguments);
        processEvents();
        ViewRosterScreen* screen = nullptr;
        waitUntil([&] {
            screen = ViewRosterScreen::current();
            return screen != nullptr;
        });
        EXPECT_NE(screen, nullptr);
        if (!screen) return nullptr;
        viewRosterScreenWaitFor(screen->loaded());
        processEvents();
        return screen;
    }
    // Goes back as the user would and waits until no list view is current. It expects exactly one
    // open view, and an unlocked one, since a locked view refuses goBack().
    void leave() {
        ViewRosterScreen* screen = ViewRosterScreen::current();
        ASSERT_NE(screen, nullptr);
        // The navigator ignores a back within 100 ms of the last one (a dialog closed just before).
        processEvents(150);
        ASSERT_TRUE(screen->goBack());
        EXPECT_TRUE(waitUntil([] { return ViewRosterScreen::current() == nullptr; }));
    }

    // Declared before the controller so that it is destroyed after it: the controller is built
    // from the dependencies these services hand out.
    GameDataServices services;
    std::shared_ptr<AppController> controller;
    std::unique_ptr<QWidget> homeWindow;
};

TEST_F(ViewRosterScreenTest, LockRefusesBackAndAQuitWhileLockedReopensTheListLocked) {
    if (!prepare()) GTEST_SKIP() << "game data 'wh40k-10e' not found";
    auto list = newList("Locked list");
    ViewRosterScreen* screen = open(armyListArgument(list));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->titleText().toStdString(), "Locked list");
    EXPECT_EQ(screen->appBarActions(),
              (QStringList{"splitPaneToggle", "vsButton", "trackGameUnavailable", "lockButton", "viewRosterOverflow"}));
    ASSERT_NE(screen->lockButton(), nullptr);
    screen->lockButton()->click();
    processEvents();
    EXPECT_TRUE(screen->isLocked());
    EXPECT_EQ(kv().getString(LockedViewMarker::key), list->id);
    EXPECT_FALSE(screen->backButton()->isEnabled());
    EXPECT_EQ(screen->backButton()->toolTip(), "Screen is locked - unlock to navigate back");
    EXPECT_TRUE(NavigationService::rosterViewLocked());
    ASSERT_NE(screen->swipeBlocker(), nullptr);
    EXPECT_TRUE(screen->swipeBlocker()->isActive()) << "no swipe leaves a locked view";
    {
        // The count is compared with its value just before the event, so events blocked earlier do
        // not matter. A press of the mouse's Back button on the panel must raise it by exactly
        // one.
        const int before = screen->swipeBlocker()->blocked();
        sendMouse(screen->mainPanel(), QEvent::MouseButtonPress, QPoint(5, 5), Qt::BackButton, Qt::BackButton);
        EXPECT_EQ(screen->swipeBlocker()->blocked(), before + 1);
    }

    LogCapture log;
    // The back button is disabled by now, so the refusal is tried on goBack() itself. A refusal
    // has three signs: the return value is false, a snackbar tells the user, and the same screen
    // object stays current.
    EXPECT_FALSE(screen->goBack());
    processEvents();
    EXPECT_TRUE(AppSnackbar::isActive());
    EXPECT_EQ(ViewRosterScreen::current(), screen);

    // Unlocking clears the marker; locking again writes it.
    screen->lockButton()->click();
    EXPECT_FALSE(kv().contains(LockedViewMarker::key));
    EXPECT_FALSE(screen->swipeBlocker()->isActive());
    screen->lockButton()->click();
    EXPECT_EQ(kv().getString(LockedViewMarker::key), list->id);

    // The program ends while locked: the window goes, the marker stays.
    ViewRosterScreen::noteApplicationQuitting();
    // The quitting flag is raised before the window is destroyed, since the screen goes down with
    // it and has to see at that moment that this is the end of the program and not a user leaving
    // the view.
    window_.reset();
    processEvents();
    EXPECT_EQ(ViewRosterScreen::current(), nullptr);
    EXPECT_EQ(kv().getString(LockedViewMarker::key), list->id);

    // The next start: a new window and the home screen, which reopens the list locked.
    ViewRosterScreen::noteApplicationQuitting(false);
    // Builds again the window and application root that the fixture had made, as the reset above
    // destroyed them. The root is a child of the window and is deleted with it; navigation needs
    // one in place before the home screen can open anything.
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppRoot(window_.get()));
    window_->resize(1280, 720);
    window_->show();
    processEvents();
    showHomeScreen(homeWindow, *controller, 900);
    // Nothing in this part navigates to the list view, so a view that turns up can have been
    // opened only by the home screen acting on the marker.
    ASSERT_TRUE(waitUntil([] { return ViewRosterScreen::current() != nullptr; }));
    ViewRosterScreen* again = ViewRosterScreen::current();
    viewRosterScreenWaitFor(again->loaded());
    EXPECT_TRUE(again->isLocked());
    EXPECT_EQ(again->playerList()->id, list->id);
    EXPECT_EQ(kv().getString(LockedViewMarker::key), list->id);
    // Unlocked and left: the marker goes.
    again->toggleLock();
    // Works because the lock was just taken off; on a view still locked the assertion inside would
    // fail.
    leave();
    EXPECT_FALSE(kv().contains(LockedViewMarker::key));
}

// The 10th edition's reference as its cache file holds it: one generic stratagem.
constexpr const char* kGenericOnlyReference = R"({"detachment":[{"id":"det-core","name":"Core Rules","isCombatPatrol":false}],
"stratagem":[{"id":"st-3","name":"Command Re-roll","cpCost":"1","detachmentId":"det-core","whenRules":"Any phase.",
"targetRules":"A roll.","effectRules":"Re-roll it.","key":"eitherPlayer"}],"data_version":1742})";

// With list A under edit and one of its units selected, a view of list B reads B through a
// document of its own: A stays the list under edit, with its selection and its rules state, and
// the view shows B.
TEST_F(ViewRosterScreenTest, AViewOfAnotherListLeavesTheListUnderEditAlone) {
    if (!prepare()) GTEST_SKIP() << "game data 'wh40k-10e' not found";
    auto viewed = newList("Viewed list");
    // The order matters: newList() puts its list under edit, so the second call leaves this list
    // there and the first one merely saved. Swapped, the view would open the very list being
    // edited and the test would show nothing.
    auto edited = newList("Edited list");
    ASSERT_EQ(controller->pipeline().documents().editorListCell().value(), edited);
    controller->pipeline().documents().editorSession().select(edited->forces().front()->selections.back().get());
    Selection* selected = controller->pipeline().documents().editorSelectedCell().value();
    ASSERT_NE(selected, nullptr);
    int editorChanges = 0;
    // The session outlives this test's locals: the connection ends with them.
    QObject listening;
    // Connected after the selection above, so that the change made by select() is not counted and
    // any count above zero comes from opening the view.
    QObject::connect(&controller->pipeline().documents().editorSession(), &EditSession::changed, &listening, [&](const EditChange&) { ++editorChanges; });

    ViewRosterScreen* screen = open(armyListArgument(viewed));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->titleText().toStdString(), "Viewed list");
    EXPECT_EQ(controller->pipeline().documents().editorListCell().value(), edited);
    EXPECT_EQ(controller->pipeline().rulesState().armyList(), edited.get());
    EXPECT_EQ(controller->pipeline().documents().editorSelectedCell().value(), selected);
    EXPECT_EQ(editorChanges, 0) << "the editor's followers heard nothing of the view";
    {
        // The braces let go of the found document before the view is left. Held any longer, this
        // reference could itself keep the document alive while the test waits for it to be gone.
        const auto document = controller->pipeline().documents().find(viewed->id);
        ASSERT_NE(document, nullptr);
        EXPECT_FALSE(document->isUnderEdit());
    }

    leave();
    EXPECT_TRUE(waitUntil([&] { return controller->pipeline().documents().find(viewed->id) == nullptr; }))
        << "the view's document closed with it";
    EXPECT_EQ(controller->pipeline().documents().editorListCell().value(), edited);
}

// The list under edit opened in two list views, each with a copy read from its file: both show
// the editor's copy, and an editor's rename and a counter tap at the visible view's button are
// both kept, in memory and in the file.
TEST_F(ViewRosterScreenTest, TwoViewsAndTheEditorOfOneListShareOneCopy) {
    if (!prepare()) GTEST_SKIP() << "game data 'wh40k-10e' not found";
    auto list = newList("Shared list");
    // Saved with the counter at 2, so the copies read from the file start from the same number as
    // the editor's list. One tap has to give 3 everywhere.
    list->setCounter("Command", 2);
    viewRosterScreenWaitFor(controller->saveArmyList(list));
    ASSERT_EQ(controller->pipeline().documents().editorListCell().value(), list);
    // Each call reads the file anew and yields an object of its own. That gives the pointer
    // comparisons below their meaning: a view that shows the editor's object cannot have kept the
    // copy it was handed.
    const auto readFromFile = [&] {
        auto reading = controller->listStore().loadFullArmyList(list->id);
        viewRosterScreenWaitFor(reading);
        return reading.result();
    };

    // A guarded pointer, because the second view is opened over this one: if the first were
    // destroyed meanwhile, the pointer would turn null and the check below would fail instead of
    // reading freed memory.
    QPointer<ViewRosterScreen> first = open(armyListArgument(readFromFile()));
    ASSERT_TRUE(first);
    NavigationService::toNamed(QStringLiteral("/view-roster"), armyListArgument(readFromFile()));
    // Waits for a current view other than the first, as the first one already counts as current
    // when the navigation starts.
    ASSERT_TRUE(waitUntil([&] { return ViewRosterScreen::current() && ViewRosterScreen::current() != first; }));
    QPointer<ViewRosterScreen> second = ViewRosterScreen::current();
    viewRosterScreenWaitFor(second->loaded());
    processEvents();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->playerList(), list) << "the first view reads the editor's copy";
    EXPECT_EQ(second->playerList(), list) << "the second view reads the editor's copy";

    viewRosterScreenWaitFor(controller->library().renameArmyList(list->id, "Renamed in the editor"));
    processEvents();
    EXPECT_EQ(second->titleText().toStdString(), "Renamed in the editor");

    RosterPanel* panel = second->mainPanel();
    ASSERT_NE(panel, nullptr);
    // Looks for the plus button of the counter named Command, passing over rows that are hidden
    // within the panel. isVisibleTo(panel) ignores whether the panel's own parents are shown and
    // also holds for a row scrolled out of sight, so the button still has to be scrolled into view
    // before it is clicked.
    QToolButton* plus = nullptr;
    if (auto* card = panel->findChild<QWidget*>(QStringLiteral("listCountersCard")))
        for (auto* row : card->findChildren<QWidget*>(QStringLiteral("counterRow")))
            if (row->isVisibleTo(panel) && row->property("counterName") == QStringLiteral("Command"))
                plus = row->findChild<QToolButton*>(QStringLiteral("counterPlus"));
    ASSERT_NE(plus, nullptr);
    panel->findChild<QScrollArea*>(QStringLiteral("rosterPanelScroll"))->ensureWidgetVisible(plus);
    processEvents();
    clickWhereShown(plus);
    processEvents();

    EXPECT_EQ(list->name, "Renamed in the editor");
    ASSERT_TRUE(list->counters);
    EXPECT_EQ(*list->counters->find("Command"), 3) << "the editor's copy took the view's tap";
    EXPECT_EQ(first->playerList(), list);
    EXPECT_EQ(second->playerList(), list);
    // The tap's save runs asynchronously, so the file is read only after the pending saves of this
    // list have settled. The two values checked next belong together: a save from a stale copy
    // could hold the counter at 3 and still bring the old name back.
    viewRosterScreenWaitFor(controller->listStore().whenSavesSettled(list->id));
    const auto saved = readFromFile();
    EXPECT_EQ(saved->name, "Renamed in the editor") << "the rename was saved over";
    ASSERT_TRUE(saved->counters);
    EXPECT_EQ(*saved->counters->find("Command"), 3);
}

// A list deleted from the home screen while a view shows it: the view's document closes, the view
// says so and goes back, and a locked view that stays writes nothing at its next tap.
TEST_F(ViewRosterScreenTest, AListDeletedWhileAViewShowsItStaysDeleted) {
    if (!prepare()) GTEST_SKIP() << "game data 'wh40k-10e' not found";
    // Each round makes its own list and must end without an open view, since open() in the next
    // round takes any current view for its own. The unlocked view goes back by itself; the locked
    // one is unlocked and left at the end of its round.
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked view" : "unlocked view");
        auto list = newList(locked ? "Doomed locked" : "Doomed");
        list->setCounter("Command", 2);
        viewRosterScreenWaitFor(controller->saveArmyList(list));
        // Taken before the deletion, so that the test can go on checking this very file once the
        // list is gone from the store.
        const std::optional<QString> path = controller->listStore().filePathOf(list->id);
        ASSERT_TRUE(path && QFile::exists(*path));
        QPointer<ViewRosterScreen> screen = open(armyListArgument(list));
        ASSERT_TRUE(screen);
        if (locked) {
            screen->lockButton()->click();
            ASSERT_TRUE(screen->isLocked());
        }
        // The editor lets go first: the view's document is the only copy left open.
        controller->pipeline().putUnderEdit(nullptr);
        processEvents();
        // Still found although the editor has let go, so the view is what keeps the document open.
        // If it is gone after the deletion, the deletion closed it.
        ASSERT_NE(controller->pipeline().documents().find(list->id), nullptr);

        Future<bool> deleting = controller->library().deleteArmyList(list->id);
        viewRosterScreenWaitFor(deleting);
        ASSERT_TRUE(deleting.result());
        processEvents();
        EXPECT_FALSE(QFile::exists(*path));
        EXPECT_EQ(controller->pipeline().documents().find(list->id), nullptr) << "the deleted list's document stayed open";
        EXPECT_TRUE(AppSnackbar::isActive()) << "the view did not say the list is gone";
        if (!locked) {
            // A view that has gone back may already be destroyed, which turns the guarded pointer
            // null, or may still exist without being current. Either counts as gone.
            EXPECT_TRUE(waitUntil([&] { return !screen || ViewRosterScreen::current() != screen; }))
                << "the view of a deleted list stayed";
            continue;
        }
        ASSERT_TRUE(screen);
        RosterPanel* panel = screen->mainPanel();
        ASSERT_NE(panel, nullptr);
        QToolButton* plus = nullptr;
        if (auto* card = panel->findChild<QWidget*>(QStringLiteral("listCountersCard")))
            for (auto* row : card->findChildren<QWidget*>(QStringLiteral("counterRow")))
                if (row->isVisibleTo(panel) && row->property("counterName") == QStringLiteral("Command"))
                    plus = row->findChild<QToolButton*>(QStringLiteral("counterPlus"));
        ASSERT_NE(plus, nullptr);
        panel->findChild<QScrollArea*>(QStringLiteral("rosterPanelScroll"))->ensureWidgetVisible(plus);
        processEvents();
        clickWhereShown(plus);
        processEvents();
        viewRosterScreenWaitFor(controller->listStore().whenSavesSettled(list->id));
        // Allows another 200 ms beyond the settled saves, so that a write started late by the tap
        // would show as a file that exists again.
        processEvents(200);
        EXPECT_FALSE(QFile::exists(*path)) << "the view's tap wrote the deleted list back";
        // The lock has to come off first, as leave() needs a goBack() that is not refused.
        screen->lockButton()->click();
        leave();
    }
}

// A live game rewrites the opponent of the list shown (a long list the peer sent): the view reads
// it off the event loop, its timers firing meanwhile, and the list written last is the one shown.
TEST_F(ViewRosterScreenTest, ALiveGamesLongOpponentListIsReadOffTheEventLoop) {
    if (!prepare()) GTEST_SKIP() << "game data 'wh40k-10e' not found";
    auto mine = newList("Mine");
    ViewRosterScreen* screen = open(armyListArgument(mine));
    ASSERT_NE(screen, nullptr);
    // The slot must be empty at the start: later checks take any list in it as the one the peer
    // sent.
    ASSERT_EQ(screen->opponentStore().list, nullptr);
    // Stands in for the live game: builds a list of the given number of units, writes it to the
    // opponent slot of this list and then announces the change. Two sizes are used, 6000 units for
    // a slow read and 2 for a quick one.
    const auto peerSent = [&](const std::string& id, const std::string& name, int units) {
        auto list = std::make_shared<ArmyList>(id, name, "wh40k-10e");
        auto force = std::make_shared<Force>("f", "Army Roster", "c", "Cat", "1");
        for (int i = 0; i < units; ++i)
            force->addSelection(std::make_unique<Selection>(id + "-u" + std::to_string(i), "Unit " + std::to_string(i), "e", 1));
        list->addForce(force);
        // Written as the live game writes it, then announced.
        OpponentListStore store(nullptr, mine->id);
        // Saved through a separate store object, so the screen's own store is not filled by this
        // call and has to read the list for itself. The wait makes sure the list is written before
        // the announcement that sends the view to read it.
        viewRosterScreenWaitFor(store.save(list, ArmyListParser::generateXml(*list), "peer", "Peer"));
        // The value carries no meaning beyond being different: adding one makes it a change, and
        // the change is what followers hear.
        OpponentListStore::replacedExternally().set(OpponentListStore::replacedExternally().value() + 1);
    };

    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start();
    peerSent("long", "Long list", 6000);
    // No events have been processed since the announcement at the end of peerSent(), so a list
    // already present here could only have been read inside that call, blocking the loop.
    EXPECT_EQ(screen->opponentStore().list, nullptr) << "the list was read on the event loop";
    int ticksWhenShown = -1;
    EXPECT_TRUE(waitUntil([&] {
        // Keeps the tick count of the first poll that sees the list; later polls leave it alone.
        // The starting value of -1 means not seen yet, so the check below also fails if the list
        // does not arrive.
        if (screen->opponentStore().list && ticksWhenShown < 0) ticksWhenShown = ticks;
        return screen->opponentStore().list != nullptr;
    }));
    EXPECT_GT(ticksWhenShown, 0) << "no timer fired while the list was read";

    // Two announcements close together: the read of 6000 units is asked for first and the one of 2
    // units after it, so the earlier request is the one likely to finish last.
    peerSent("long-again", "Long list again", 6000);
    peerSent("short", "Short list", 2);
    const auto shows = [&](const char* name) { return screen->opponentStore().list && screen->opponentStore().list->name == name; };
    EXPECT_TRUE(waitUntil([&] { return shows("Short list"); }));
    // The longer read asked for before ends later, and changes nothing.
    processEvents(1000);
    EXPECT_TRUE(shows("Short list")) << "the list written last is the one shown";
}

TEST_F(ViewRosterScreenTest, StartUpBringsTheGenericStratagemsAndTheDatasheetPane) {
    if (!prepare()) GTEST_SKIP() << "game data 'wh40k-10e' not found";
    const auto& reference = StratagemService::shared();
    // The data directory is shared by the whole run: the file goes again at the end.
    QFile existing(reference->cacheFile());
    // A file that does not exist gives empty bytes, which the restoring step takes as a sign to
    // remove the file instead of writing an empty one.
    const QByteArray before = existing.open(QIODevice::ReadOnly) ? existing.readAll() : QByteArray();
    existing.close();
    // Puts the cache file back in its destructor, so this also happens when a failed assertion
    // ends the test early. It drops the cached data in memory as well; otherwise the service could
    // go on serving this test's reference after the file is restored.
    struct Restore {
        QString path;
        QByteArray bytes;
        ~Restore() {
            if (bytes.isEmpty()) QFile::remove(path);
            else writeStringAtomic(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
            StratagemService::shared()->setCachedData(nullptr);
        }
    } restore{reference->cacheFile(), before};
    // Writing the file is half of it: the data already held in memory is dropped on the next line,
    // so that the view has to take the reference from this file.
    writeStringAtomic(reference->cacheFile(), kGenericOnlyReference);
    reference->setCachedData(nullptr);
    auto list = newList("Generic stratagems");
    ViewRosterScreen* screen = open(armyListArgument(list));
    ASSERT_NE(screen, nullptr);
    // The written reference has one stratagem, tied to the detachment named Core Rules, so exactly
    // one generic stratagem is expected, first in the view's state and then as a card in the
    // panel's section.
    const auto& generic = screen->viewState().player.reference.genericStratagems;
    ASSERT_EQ(generic.size(), 1u);
    EXPECT_EQ(generic.front().name, "Command Re-roll");
    auto* section = screen->mainPanel()->findChild<CollapsibleCard*>(QStringLiteral("genericStratagemsSection"));
    ASSERT_NE(section, nullptr);
    EXPECT_NE(section->findChild<CollapsibleCard*>(QStringLiteral("stratagemCard")), nullptr);
    // A 10th-edition list has a reference, so the companion pane offers its datasheets.
    EXPECT_EQ(screen->companionTabIds(), (QStringList{"vs", "datasheet"}));
    leave();
}

// Offline, without the edition's reference on the device, a unit's reference button fills the
// Datasheet tab from the installed catalogues, and the page says which reference it is.
TEST_F(ViewRosterScreenTest, OfflineTheDatasheetTabShowsTheUnitFromTheInstalledCatalogues) {
    if (!prepare()) GTEST_SKIP() << "game data 'wh40k-10e' not found";
    const auto& reference = StratagemService::shared();
    QFile existing(reference->cacheFile());
    const QByteArray before = existing.open(QIODevice::ReadOnly) ? existing.readAll() : QByteArray();
    existing.close();
    // Writes the former bytes back if there were any. With none there is nothing to do, since the
    // test itself leaves the file removed. The data in memory is dropped in both cases.
    struct Restore {
        QString path;
        QByteArray bytes;
        ~Restore() {
            if (!bytes.isEmpty()) writeStringAtomic(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
            StratagemService::shared()->setCachedData(nullptr);
        }
    } restore{reference->cacheFile(), before};
    // Both sources of the reference have to go, the file here and the copy in memory on the next
    // line; with either left the page could be filled from it instead of from the installed
    // catalogues.
    QFile::remove(reference->cacheFile());
    reference->setCachedData(nullptr);
    // The installed key, as the create screen passes it.
    auto list = newList("Offline datasheets", "wh40k-10e_main");
    ViewRosterScreen* screen = open(armyListArgument(list));
    ASSERT_NE(screen, nullptr);
    // The pane's state is kept for the next view: it goes back as it was.
    const bool wasVisible = screen->split()->visible();
    const QString wasTab = screen->split()->activeTab();
    screen->split()->setVisible(true);
    screen->split()->setTab(QStringLiteral("datasheet"));
    processEvents();
    QToolButton* button = nullptr;
    for (auto* tile : screen->mainPanel()->findChildren<QWidget*>(QStringLiteral("unitTile")))
        if (tile->property("unitName").toString() == "Captain") button = tile->findChild<QToolButton*>(QStringLiteral("referenceButton"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    const QPoint middle = button->rect().center();
    // A press and a release inside the button make a click. The release names the left button as
    // the one that changed but reports none as still held, as a real mouse event does.
    sendMouse(button, QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
    sendMouse(button, QEvent::MouseButtonRelease, middle, Qt::LeftButton, Qt::NoButton);
    CatalogueUnitDetailScreen* page = nullptr;
    // The shown page (the tab may hold others, made ahead for the other tiles, hidden).
    EXPECT_TRUE(waitUntil([&] {
        // Cleared at each poll, so that a page found earlier but hidden since does not count. A
        // page has to have its details and be visible in the same poll.
        page = nullptr;
        for (auto* candidate : window_->findChildren<CatalogueUnitDetailScreen*>())
            if (candidate->details() && candidate->isVisible()) page = candidate;
        return page != nullptr;
    }, 30000)) << "no datasheet page from the catalogues";
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->unit().name, "Captain");
    EXPECT_EQ(screen->split()->activeTab(), "datasheet");
    auto* note = page->findChild<QFrame*>(QStringLiteral("referenceSourceNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    // The note can hold several labels, so their texts are joined and searched as one; on failure
    // the whole joined text is printed.
    QStringList texts;
    for (auto* label : note->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.join(' ').contains("From the installed catalogues: the Warhammer 40,000 10th Edition reference is not on this device"))
        << texts.join(' ').toStdString();
    screen->split()->setTab(wasTab);
    screen->split()->setVisible(wasVisible);
    processEvents();
    leave();
}

TEST_F(ViewRosterScreenTest, AProfileViewOffersOnlyTheImportAndNoCompanionPane) {
    if (!prepare()) GTEST_SKIP() << "game data 'wh40k-10e' not found";
    auto list = newList("Someone's list");
    // A profile view is asked for with a map that holds the list argument and a flag, where the
    // other tests pass the list argument alone. The screen takes both forms.
    QVariantMap arguments;
    arguments.insert(QStringLiteral("armyList"), armyListArgument(list));
    arguments.insert(QStringLiteral("isProfileView"), true);
    ViewRosterScreen* screen = open(arguments);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isProfileView());
    // Compared with the whole list of actions, so a lock, opponent or overflow button that slipped
    // in would fail the test, not just a missing import button.
    EXPECT_EQ(screen->appBarActions(), QStringList{"importProfileList"});
    auto* import = screen->findChild<QToolButton*>(QStringLiteral("importProfileList"));
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->toolTip(), "Import to my lists");
    EXPECT_EQ(screen->lockButton(), nullptr);
}

TEST_F(ViewRosterScreenTest, OpeningAnotherListResetsOnlyThatListsStoredUsage) {
    if (!prepare()) GTEST_SKIP() << "game data 'wh40k-10e' not found";
    auto a = newList("List A");
    auto b = newList("List B");
    // Both lists get an entry under all six of their keys, so the checks at the end can tell a
    // reset of one list from a reset of everything.
    for (const auto& id : {a->id, b->id})
        for (const auto& key : usageKeys(id)) kv().setString(key, id + "::unit::profile:1");

    ViewRosterScreen* screen = open(armyListArgument(a));
    ASSERT_NE(screen, nullptr);
    // SetUp removed the last loaded id, and a view opened with no such id keeps the stored usage:
    // the one entry of List A is still there. List B is opened after List A, so its usage is
    // dropped, while the keys of List A stay in the store.
    EXPECT_EQ(screen->viewState().player.usage.usedWeaponCounts.size(), 1u);
    leave();
    screen = open(armyListArgument(b));
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->viewState().player.usage.usedWeaponCounts.empty());
    for (const auto& key : usageKeys(b->id)) EXPECT_FALSE(kv().contains(key)) << key;
    for (const auto& key : usageKeys(a->id)) EXPECT_TRUE(kv().contains(key)) << key;
    EXPECT_EQ(kv().getString("last_loaded_list_id"), b->id);
}

TEST_F(ViewRosterScreenTest, AClearedOpponentSetAgainGetsItsStoredCountsBack) {
    if (!prepare()) GTEST_SKIP() << "game data 'wh40k-10e' not found";
    auto mine = newList("Mine");
    auto theirs = newList("Theirs");
    // In a stored entry the number after the last colon is the count and the rest is the key:
    // "u::e::p:2" is read back below as a count of 2 for "u::e::p". It is stored under the
    // opponent side, because this list is going to be shown as the opponent.
    kv().setString(InGameUsage::weaponsKey(theirs->id, true), "u::e::p:2");
    kv().setString(InGameUsage::abilitiesKey(theirs->id, true), "u::e::q:1");
    int shown = 0;
    // Replaces the dialog with one that picks the same list at once and counts how often it was
    // asked. The list is captured by value and the counter by reference. The second dialog stays
    // empty, as this test has no use for it.
    ViewRosterScreen::setOpponentDialogs({[&shown, theirs](OpponentListStore& store, std::shared_ptr<ArmyList>) -> Future<bool> {
                                              ++shown;
                                              return storeAsOpponent(store, theirs);
                                          },
                                          {}});
    ViewRosterScreen* screen = open(armyListArgument(mine));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->findChild<QToolButton*>(QStringLiteral("vsButton"))->toolTip(), "Set opponent list");

    // With an empty slot the toggle asks the dialog for a list first and then turns to the
    // opponent's side, which the count of 1 and the new title show.
    viewRosterScreenWaitFor(screen->toggleOpponentView());
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(screen->isViewingOpponent());
    EXPECT_EQ(screen->titleText().toStdString(), "Theirs (Opponent)");
    EXPECT_EQ(screen->viewState().opponent.usage.weaponUsedCount("u::e::p"), 2);

    viewRosterScreenWaitFor(screen->clearOpponentList());
    EXPECT_FALSE(screen->isViewingOpponent());
    EXPECT_FALSE(screen->isLoading());
    EXPECT_EQ(screen->opponentStore().list, nullptr);
    EXPECT_TRUE(screen->viewState().opponent.usage.usedWeaponCounts.empty());
    // Clearing empties the slot and the counts in memory but leaves the counts in the store. The
    // stored list itself is gone, so the next toggle has to ask the dialog again, and the counts
    // of 2 and 1 come back from these keys.
    EXPECT_TRUE(kv().contains(InGameUsage::weaponsKey(theirs->id, true)));
    EXPECT_FALSE(kv().contains(OpponentListStore::listKey));

    viewRosterScreenWaitFor(screen->toggleOpponentView());
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(screen->isViewingOpponent());
    EXPECT_EQ(screen->viewState().opponent.usage.weaponUsedCount("u::e::p"), 2);
    EXPECT_EQ(screen->viewState().opponent.usage.abilityUsedCount("u::e::q"), 1);
}

// An opponent set on one list is that list's alone: another list opens without one, and the
// first keeps its own when the second gets another. A 10th-edition list says where game
// tracking went.
TEST_F(ViewRosterScreenTest, EachListShowsItsOwnOpponent) {
    if (!prepare()) GTEST_SKIP() << "game data 'wh40k-10e' not found";
    auto mine = newList("Mine");
    auto other = newList("Other");
    auto theirs = newList("Theirs");
    auto rival = newList("Rival");
    // Captured by reference in the dialog below, so assigning another list later changes what the
    // same dialog picks without setting it again.
    std::shared_ptr<ArmyList> pick = theirs;
    ViewRosterScreen::setOpponentDialogs(
        {[&pick](OpponentListStore& store, std::shared_ptr<ArmyList>) -> Future<bool> { return storeAsOpponent(store, pick); }, {}});
    const auto vsTip = [](ViewRosterScreen* s) { return s->findChild<QToolButton*>(QStringLiteral("vsButton"))->toolTip(); };

    ViewRosterScreen* screen = open(armyListArgument(mine));
    ASSERT_NE(screen, nullptr);
    viewRosterScreenWaitFor(screen->toggleOpponentView());
    ASSERT_EQ(screen->titleText().toStdString(), "Theirs (Opponent)");
    leave();

    screen = open(armyListArgument(other));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(vsTip(screen), "Set opponent list") << "Mine's opponent is not Other's";
    EXPECT_EQ(screen->opponentStore().list, nullptr);
    // Without an opponent the companion pane shows its prompt, a second sign beside the tooltip
    // and the empty slot that nothing was carried over from the other list.
    ASSERT_NE(screen->findChild<QWidget*>(QStringLiteral("vsPanePrompt")), nullptr);
    saveScreenshot(window_.get(), QStringLiteral("view_other_list_no_opponent"));
    pick = rival;
    viewRosterScreenWaitFor(screen->toggleOpponentView());
    EXPECT_EQ(screen->titleText().toStdString(), "Rival (Opponent)");
    leave();

    screen = open(armyListArgument(mine));
    ASSERT_NE(screen, nullptr);
    // The tooltip changes from setting to viewing because the slot is filled as soon as the view
    // has loaded; no dialog is involved this time. The name below proves that it was not replaced
    // by the rival set on the other list.
    EXPECT_EQ(vsTip(screen), "View opponent list");
    ASSERT_NE(screen->opponentStore().list, nullptr);
    EXPECT_EQ(screen->opponentStore().list->name, "Theirs");

    auto* track = screen->findChild<QToolButton*>(QStringLiteral("trackGameUnavailable"));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->toolTip(), "Game tracking is for 11th edition lists only.");
    EXPECT_EQ(screen->findChild<QToolButton*>(QStringLiteral("trackGameButton")), nullptr);
    track->click();
    processEvents();
    // Each step allows for a missing snackbar area, bar or label, so that a message that was not
    // shown ends in a failed assertion and not in a crash.
    QWidget* bar = root_->snackbars() ? root_->snackbars()->currentBar() : nullptr;
    auto* said = bar ? bar->findChild<QLabel*>(QStringLiteral("snackbarText")) : nullptr;
    ASSERT_NE(said, nullptr);
    EXPECT_TRUE(said->text().startsWith("Game tracking is for 11th edition lists only.")) << said->text().toStdString();
}

// The Scoring and Scoreboard tabs follow the game at once: the start prompt gives way to the
// game's own view when a game starts, and comes back when it ends, without a change of tab.
TEST_F(ViewRosterScreenTest, TheGameTabsFollowTheGameAsItStartsAndEnds) {
    auto dir = gameDataDir("wh40k-11e");
    if (!dir) GTEST_SKIP() << "game data 'wh40k-11e' not found";
    // Sets up its own data instead of using prepare() and newList(), which are tied to the 10th
    // edition, whose lists offer no game tracking.
    installGameSystem(*dir, QStringLiteral("wh40k-11e_main"));
    // A store in memory keeps the game out of the shared settings. The game controller gets a
    // plain pointer to it, so the store must outlive the controller: it is declared before the
    // guard below, whose destructor therefore runs first and takes the controller out of the
    // registry.
    auto kvStore = KeyValueStore::memory();
    auto& games = ServiceRegistry::shared().put(std::make_shared<GameTrackingController>(kvStore.get()));
    struct Unregister {
        ~Unregister() { ServiceRegistry::shared().remove<GameTrackingController>(); }
    } unregister;
    auto system = controller->gameData().loadGameSystem(QStringLiteral("wh40k-11e_main"));
    viewRosterScreenWaitFor(system);
    viewRosterScreenWaitFor(controller->gameData().loadCatalogue(QStringLiteral("wh40k-11e_main"), QStringLiteral("Necrons")));
    auto created = controller->library().createRoster("Dynasty", "wh40k-11e", "Necrons", controller->pipeline().rulesState().gameSystem()->forceEntries.front());
    viewRosterScreenWaitFor(created);
    auto list = created.result();
    viewRosterScreenWaitFor(controller->saveArmyList(list));

    resizeWindow(1280, 720);
    ViewRosterScreen* screen = open(armyListArgument(list));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->companionTabIds().contains(QStringLiteral("scoring")));
    // Processes events first, so that a pane rebuilt by the last change has been laid out, and
    // then accepts any visible widget of that name, since hidden ones may exist beside it.
    auto visible = [&](const QString& name) {
        processEvents(10);
        for (QWidget* w : screen->findChildren<QWidget*>(name))
            if (w->isVisible()) return true;
        return false;
    };
    // Both tabs go through a whole game, and ending it in the first round gives the second round
    // its start without one. The widget names are built from the tab: "scoring" gives
    // "scoringPanePrompt" and "scoringPaneGame".
    for (const QString& tab : {QStringLiteral("scoring"), QStringLiteral("scoreboard")}) {
        SCOPED_TRACE(tab.toStdString());
        screen->split()->setTab(tab);
        ASSERT_TRUE(waitUntil([&] { return visible(tab + "PanePrompt"); })) << "no start prompt without a game";
        GameSetup setup;
        setup.listId = list->id;
        setup.opponentKey = "fac:Orks::Waaagh::Take and Hold";
        setup.player.label = "Me";
        setup.opponent.label = "Orks";
        games.startGame(setup);
        // The tab is not set again between the start of the game and this check, so the pane has
        // to change by itself, and within 3 seconds instead of the usual 20.
        EXPECT_TRUE(waitUntil([&] { return visible(tab + "PaneGame"); }, 3000)) << "the started game is not shown";
        EXPECT_FALSE(visible(tab + "PanePrompt"));
        if (tab == QStringLiteral("scoring")) saveScreenshot(window_.get(), QStringLiteral("view_scoring_after_start"));
        viewRosterScreenWaitFor(games.endGame());
        EXPECT_TRUE(waitUntil([&] { return visible(tab + "PanePrompt"); }, 3000)) << "no start prompt after the game ended";
        EXPECT_FALSE(visible(tab + "PaneGame"));
    }
    leave();
}

// At a large text size the unit cards of the list view hold their names, buttons and costs.
TEST_F(ViewRosterScreenTest, UnitCardsHoldTheirTextAtLargeText) {
    if (!prepare()) GTEST_SKIP() << "game data 'wh40k-10e' not found";
    auto list = newList("Large text");
    // As the application root applies a font-size change.
    TextStyle::setScale(1.6);
    AppTheme::notifyRestyle();
    ViewRosterScreen* screen = open(armyListArgument(list));
    ASSERT_NE(screen, nullptr);
    for (int width : {1280, 800, 420}) {
        SCOPED_TRACE(width);
        resizeWindow(width, 800);
        // The panels are laid out for the window's width when they are built: a text-size
        // change builds them again at this one.
        AppTheme::notifyRestyle();
        processEvents(50);
        int checked = 0;
        for (QLabel* label : screen->mainPanel()->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty()) continue;
            SCOPED_TRACE(label->text().toStdString());
            ++checked;
            // A wrapping label needs more height the narrower it is, so it is asked for the height
            // at its present width. A label of one line is measured by its size hint. Less height
            // than that would cut the text off.
            if (label->wordWrap())
                EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            else
                EXPECT_GE(label->height(), label->sizeHint().height());
        }
        // Guards against an empty pass: if no label were visible, the loop above would check
        // nothing and succeed.
        EXPECT_GT(checked, 4);
        auto* scroll = screen->mainPanel()->findChild<QScrollArea*>();
        if (scroll) {
            // A scroll range of 0 means that the content is no wider than the viewport.
            EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "a card runs off the panel";
        }
        // Maps the right edge of each card into the window's coordinates. In a window 420 wide, a
        // card that starts at 16 and is 388 wide ends at 404 and fits; one 410 wide would end at
        // 426 and fail.
        for (QWidget* tile : screen->mainPanel()->findChildren<QWidget*>(QStringLiteral("unitTile")))
            EXPECT_LE(tile->mapTo(window_.get(), QPoint(tile->width(), 0)).x(), window_->width()) << "a card runs off the window";
        saveScreenshot(window_.get(), QStringLiteral("view_roster_160_%1").arg(width));
    }
}


// The list editor, the unit editor in its pane and a list view opened on a copy read from the
// file hold one document of the list and read one object; a counter tap at the view's visible
// button is in the list the editor shows, and the unit editor opened from a card shows that
// list's unit.
TEST_F(ViewRosterScreenTest, TheEditorItsUnitEditorAndAViewOfOneListReadOneDocument) {
    if (!prepare()) GTEST_SKIP() << "game data 'wh40k-10e' not found";
    auto saved = newList("One document");
    saved->setCounter("Command", 1);
    viewRosterScreenWaitFor(controller->saveArmyList(saved));
    const auto readFromFile = [&] {
        auto reading = controller->listStore().loadFullArmyList(saved->id);
        viewRosterScreenWaitFor(reading);
        return reading.result();
    };

    NavigationService::toNamed(QStringLiteral("/edit-roster"), armyListArgument(readFromFile()));
    ListEditorScreen* editor = nullptr;
    // The condition also stores the editor it finds, so the pointer is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (editor = window_->findChild<ListEditorScreen*>()) != nullptr; }));
    viewRosterScreenWaitFor(editor->loaded());
    processEvents();
    const std::shared_ptr<ListDocument> document = editor->document();
    ASSERT_TRUE(document);
    // From here on the comparisons use the object the editor's document holds, whichever copy that
    // is, and not the one passed as the argument.
    const std::shared_ptr<ArmyList> list = document->list();
    ASSERT_TRUE(list);
    EXPECT_EQ(controller->pipeline().documents().find(saved->id), document);

    // The Captain's card, tapped where it is shown, opens the unit editor.
    std::string captainId;
    for (const auto& force : list->forces())
        for (const auto& unit : force->selections)
            if (unit->name == "Captain") captainId = unit->id;
    ASSERT_FALSE(captainId.empty());
    QWidget* row = editor->findChild<QWidget*>(QStringLiteral("selection_") + QString::fromStdString(captainId));
    ASSERT_TRUE(row);
    QWidget* card = row->findChild<QWidget*>(QStringLiteral("unitCard"));
    ASSERT_TRUE(card);
    // Walks up to the nearest enclosing scroll area and stops there, so that the card is on screen
    // before the click is sent to the place where it is shown.
    for (QWidget* up = card->parentWidget(); up; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            scroll->ensureWidgetVisible(card);
            break;
        }
    processEvents();
    clickWhereShown(card);
    EditSelectionScreen* unitEditor = nullptr;
    // The unit editor exists before it has loaded, so the wait asks for both; its document is
    // compared only after that.
    ASSERT_TRUE(waitUntil([&] { return (unitEditor = window_->findChild<EditSelectionScreen*>()) && !unitEditor->isLoading(); }));
    EXPECT_EQ(unitEditor->document(), document) << "the unit editor reads another document";
    ASSERT_TRUE(unitEditor->document());
    EXPECT_EQ(unitEditor->document()->session().selectedRef().selectionId, captainId);

    QPointer<ViewRosterScreen> view = open(armyListArgument(readFromFile()));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->playerList(), list) << "the view reads a copy of its own";
    RosterPanel* panel = view->mainPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->inputs().document, document);
    EXPECT_EQ(panel->shownList(), list);
    // The list editor, the unit editor and the view are open together, each reached by its own
    // route, and a count of one shows that no second document was opened for any of them.
    EXPECT_EQ(controller->pipeline().documents().openCount(), 1u);

    QToolButton* plus = nullptr;
    if (auto* counters = panel->findChild<QWidget*>(QStringLiteral("listCountersCard")))
        for (auto* counterRow : counters->findChildren<QWidget*>(QStringLiteral("counterRow")))
            if (counterRow->isVisibleTo(panel) && counterRow->property("counterName") == QStringLiteral("Command"))
                plus = counterRow->findChild<QToolButton*>(QStringLiteral("counterPlus"));
    ASSERT_NE(plus, nullptr);
    panel->findChild<QScrollArea*>(QStringLiteral("rosterPanelScroll"))->ensureWidgetVisible(plus);
    processEvents();
    clickWhereShown(plus);
    processEvents();
    EXPECT_EQ(editor->document()->list(), list);
    ASSERT_TRUE(list->counters);
    // The counter was saved at 1, so one tap gives 2. It is read from the editor's list though the
    // tap was made in the view, which works only if both use the same object.
    EXPECT_EQ(*list->counters->find("Command"), 2) << "the tap went to another copy";
    EXPECT_EQ(unitEditor->document()->list(), list);
}

}  // namespace
}  // namespace tallyhorn::test
