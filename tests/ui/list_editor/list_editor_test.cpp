// The list editor driven as a person would: a new list opened on the real 10th-edition data,
// units added through the add-unit sheet, a leader attached, units copied and removed, a note
// and a counter added; after each step the app bar agrees with the rules engine and the file on
// disk with the screen. Also: renaming notes and counters, per-force tiles and the status icon.
#include "ui/support/installed_game_data.h"
#include "ui/support/dialog_keys.h"
#include "ui/support/ui_test_support.h"

#include "app/account/account_session.h"
#include "core/edit/detail_edits.h"
#include "core/edit/unit_edits.h"
#include "app/gamedata/catalogue_service.h"
#include "app/sync/list_sync_editing.h"
#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/settings/prefs.h"
#include "app/shell/app_controller.h"
#include "app/shell/list_document.h"
#include "app/shell/list_library.h"
#include "app/sync/sync_lifecycle.h"
#include "core/rules/rules_state.h"
#include "app/shell/edit_session.h"
#include "app/shell/rules_passes.h"
#include "app/lists/list_sync.h"
#include "core/rules/constraint_violation.h"
#include "core/roster/army_list.h"
#include "core/roster/category.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "core/rules/rules_host.h"
#include "app/util/app_data_directory.h"
#include "core/roster/army_list_parser.h"
#include "core/roster/points_limit.h"
#include "core/building/force_builder.h"
#include "core/building/unit_builder.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_engine.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/base/split_pane_controller.h"
#include "support/test_data.h"
#include "ui/list_editor/add_unit_sheet.h"
#include "ui/widgets/constraint_violations_dialog.h"
#include "ui/list_editor/edit_roster_dialogs.h"
#include "ui/widgets/editor_dialog.h"
#include "ui/list_editor/list_editor_screen.h"
#include "ui/unit_editor/edit_selection_screen.h"
#include "ui/unit_editor/option_tile.h"
#include "ui/unit_editor/unit_editor_screens.h"
#include "ui/widgets/arrow_nav.h"
#include "ui/widgets/bottom_sheet.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QXmlStreamReader>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <functional>
#include <set>

namespace tallyhorn::test {
namespace {

// Processes events in short slices instead of blocking, because the work that completes a future
// may itself be queued to this thread. On timeout the failed assertion leaves only this helper,
// not the calling test, so a caller that goes on to read result() still has to cope with a future
// that never finished.
template <class T>
void waitFor(const Future<T>& future, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isReady() && timer.elapsed() < ms) processEvents(5);
    ASSERT_TRUE(future.isReady()) << "future did not finish";
}

// Unlike waitFor, a timeout is no failure here: the last value of the condition is returned, and
// callers wrap it in EXPECT_TRUE or ASSERT_TRUE. The condition is asked once more after the loop,
// so one that came true during the final slice still counts. It may run many times and should
// change nothing.
bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) processEvents(5);
    return done();
}

// Only a visible window counts. A dialog that was closed but not yet deleted is still among the
// top-level widgets, and the tests read nullptr from here as proof that a dialog has gone, so
// dropping the visibility check would break them.
template <class T>
T* topLevel(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->objectName() == name && t->isVisible()) return t;
    return nullptr;
}

EditorDialog* dialogNamed(const QString& name) { return topLevel<EditorDialog>(name); }

// Calls the button directly, so it works even when the button is scrolled out of view or lies
// under something else; clickAsPlayer is the one that notices covering. A null button records a
// failure and returns from this helper alone. Queued work is processed before returning, but saves
// are not waited for.
void click(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    button->click();
    processEvents();
}

// Press and release are delivered straight to the widget at a point near its top left corner, with
// no hit test. The release carries no held buttons, since Qt reports the state after the event; a
// widget that checks that state would otherwise take the button as still down.
void clickWidget(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    sendMouse(widget, QEvent::MouseButtonPress, QPoint(4, 4), Qt::LeftButton, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, QPoint(4, 4), Qt::LeftButton, Qt::NoButton);
    processEvents();
}

// Dialog buttons are found by an object name made of "button:" and the label, so "Save" is looked
// up as "button:Save". An absent button gives nullptr, which click then reports as a failure.
QPushButton* button(QWidget* in, const QString& label) { return in->findChild<QPushButton*>(QStringLiteral("button:") + label); }

// The shipped update passes, their runs counted; told to, they ask for the selected unit first,
// as a rule counting within "the unit" outside any unit does.
class CountedPasses : public RulesPasses {
public:
    // Counts from the fixture's construction on, the runs made while lists are created and opened
    // included, so a test takes the value before its action and compares the difference.
    int runs = 0;
    // May be switched while the controller is running. It takes effect with the next run, which is
    // why the test that flips it recomputes the open list before it measures anything.
    bool askForTheSelectedUnit = false;
    // Counts, optionally asks, then hands over to the shipped passes unchanged, so every other
    // test of this fixture sees ordinary rules results.
    RulesPassResult run(RulesHost& host, ArmyList& list, Selection* scope, const UpdatePassOptions& options) override {
        ++runs;
        // The answer is thrown away on purpose: what counts is that the host was asked during the
        // run, since that is what makes a later change of selection call for another run.
        if (askForTheSelectedUnit) (void)host.selectedSelection();
        return RulesPasses::run(host, list, scope, options);
    }
};

// Gives each test a controller with counted passes and a window to open screens in. The usual
// order is newList, which loads the game data and creates the roster, then addUnitsNamed, which
// fills it, then open, which shows it; the other helpers look things up in the list under edit or
// in the screen and rely on those steps having been done.
class ListEditorFixture : public ShellFixture {
protected:
    // The passes have to be put into the dependencies before the controller is registered, as that
    // is where it takes them from. The list editor's screens are registered here too, because open
    // reaches the editor by its route; tests that need the unit editor's own screens register
    // those themselves.
    void SetUp() override {
        ShellFixture::SetUp();
        AppDataDirectory::shared().installPlatformResolver();
        AppController::Dependencies deps = services.dependencies();
        deps.rulesPasses = passes;
        controller = registerController(deps);
        registerListEditorScreens();
    }
    // Shared with the controller through its dependencies, so a test can read the count and flip
    // the flag while the controller uses the same object.
    std::shared_ptr<CountedPasses> passes = std::make_shared<CountedPasses>();
    // Takes things down from the outside in: the window with its screens goes first, while the
    // controller they work with still exists, then the events that this leaves behind are
    // processed, and only then is the controller removed from the registry and released.
    void TearDown() override {
        window_.reset();
        processEvents();
        ServiceRegistry::shared().remove<AppController>();
        controller.reset();
        ShellFixture::TearDown();
    }

    // A new, saved list of the catalogue with the game data loaded.
    std::shared_ptr<ArmyList> newList(const std::string& catalogue) {
        // The game system is loaded before the catalogue and before the roster is created, because
        // the creation below dereferences rulesState().gameSystem() to take its first force entry.
        auto system = controller->gameData().loadGameSystem(QStringLiteral("wh40k-10e_main"));
        waitFor(system);
        auto loaded = controller->gameData().loadCatalogue(QStringLiteral("wh40k-10e_main"), QString::fromStdString(catalogue));
        waitFor(loaded);
        // The roster gets one force, from the first force entry of the game system. The title
        // "Editor test" is compared with the screen's title by a test, so changing it here changes
        // that expectation too.
        auto created = controller->library().createRoster("Editor test", "wh40k-10e", catalogue, controller->pipeline().rulesState().gameSystem()->forceEntries.front());
        waitFor(created);
        return created.result();
    }

    // The list opened in the controller with every linked entry of the given names added to its
    // first force, and saved.
    void addUnitsNamed(const std::shared_ptr<ArmyList>& list, std::initializer_list<std::string> names) {
        // Puts the list under edit first, so that the shared entries and the adds below work with
        // this list's rules state.
        controller->pipeline().loadArmyList(list);
        controller->pipeline().rulesState().rules().index().populateSharedSelectionEntries(true);
        // Walks the data rather than the names: units are added in the order of the data, an entry
        // whose name occurs twice is added twice, and a name that matches nothing is passed over
        // without a failure. Tests that depend on a unit therefore check unitNamed for null
        // afterwards.
        for (const auto& entry : controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks)
            if (std::find(names.begin(), names.end(), entry.name) != names.end()) addSelectionFromEntry(controller->pipeline().rulesState(), *list->forces().front(), entry);
        // Waits for the list to be opened for edit, so that a test that reads the file or the
        // points next does not race with work still under way.
        waitFor(controller->pipeline().openForEdit(list));
    }

    // A new Adepta Sororitas list of the 10th-edition data with the named units, open in the editor.
    ListEditorScreen* openNewList(std::initializer_list<std::string> units) {
        auto list = newList("Imperium - Adepta Sororitas");
        addUnitsNamed(list, units);
        return open(list);
    }

    // Goes through the route as the app does and returns the screen only once its load has
    // finished. The list is handed over as route arguments, but the editor may work on a copy of
    // its own, so tests read units through current() afterwards rather than through the pointer
    // they passed.
    ListEditorScreen* open(const std::shared_ptr<ArmyList>& list) {
        NavigationService::toNamed(QStringLiteral("/edit-roster"), ListEditorScreen::argumentsFor(list));
        processEvents();
        auto* screen = window_->findChild<ListEditorScreen*>();
        // EXPECT with an early return takes the place of ASSERT, which cannot be used in a
        // function that returns a value. Callers therefore check the result for null themselves.
        EXPECT_NE(screen, nullptr);
        if (!screen) return nullptr;
        waitFor(screen->loaded(), 30000);
        processEvents();
        return screen;
    }

    // The list the pipeline has under edit, asked afresh at each call. It is null once the editor
    // is closed, and it can differ from the list a screen shows when another one was put under
    // edit meanwhile, which the last tests do deliberately.
    std::shared_ptr<ArmyList> current() const { return controller->pipeline().documents().editorListCell().value(); }

    // The index starts at 0 and runs on across the forces. It is lowered only on a name match, as
    // && stops before it otherwise: with nth 1 and two squads, the first match compares 1 with 0
    // and lowers it, the second compares 0 with 0 and is returned. The pointer belongs to the list
    // and must not be kept past the unit's removal.
    Selection* unitNamed(const std::string& name, int nth = 0) const {
        for (const auto& force : current()->forces())
            for (const auto& unit : force->selections)
                if (unit->name == name && nth-- == 0) return unit.get();
        return nullptr;
    }

    // The rows of every top-level selection shown.
    std::vector<ArrowNavItem*> selectionRows(ListEditorScreen* screen) const {
        std::vector<ArrowNavItem*> rows;
        // isVisibleTo asks whether the row would show if the screen did, so rows scrolled out of
        // view are counted and rows inside something hidden are not.
        for (auto* item : screen->findChildren<ArrowNavItem*>())
            if (item->objectName().startsWith("selection_") && item->isVisibleTo(screen)) rows.push_back(item);
        return rows;
    }

    // The rows of the list's units: the configuration every new list has (its battle size,
    // detachment and options shown) is left out.
    std::vector<ArrowNavItem*> unitRows(ListEditorScreen* screen) const {
        std::vector<ArrowNavItem*> rows;
        // The unit's id is what follows "selection_" in the row's object name, so the name is cut
        // there before the list is asked about the unit.
        for (auto* item : selectionRows(screen))
            if (!isConfiguration(item->objectName().mid(QStringLiteral("selection_").size()).toStdString())) rows.push_back(item);
        return rows;
    }

    // Whether the list's selection of the id is configuration alone (all its categories are).
    bool isConfiguration(const std::string& id) const {
        const auto list = current();
        if (!list) return false;
        // Missing or empty categories count as not being configuration. The explicit test for
        // empty is needed because std::all_of is true for an empty range, which would make a unit
        // without categories vanish from unitRows.
        for (const auto& force : list->forces())
            for (const auto& unit : force->selections)
                if (unit->id == id)
                    return unit->categories && !unit->categories->empty() &&
                           std::all_of(unit->categories->begin(), unit->categories->end(),
                                       [](const Category& c) { return c.name == "Configuration"; });
        return false;
    }

    // Searches the whole screen by the unit's id and takes no account of visibility; nullptr means
    // that no row was made for the unit. Where a row must be found inside one force, the tests
    // search that force's card instead.
    ArrowNavItem* rowOf(ListEditorScreen* screen, const Selection& unit) const {
        return screen->findChild<ArrowNavItem*>(QStringLiteral("selection_") + QString::fromStdString(unit.id));
    }

    // Runs a unit row's menu item as a click on it would.
    void chooseFromMenu(QWidget* row, const QString& key) {
        // The checks here leave only this helper, so after a failed lookup the test goes on with
        // nothing done; the steps after it then fail on the list's contents.
        ASSERT_NE(row, nullptr);
        auto* menuButton = row->findChild<QToolButton*>();
        ASSERT_NE(menuButton, nullptr);
        QAction* action = menuButton->menu()->findChild<QAction*>(QStringLiteral("menu:") + key);
        ASSERT_NE(action, nullptr) << key.toStdString();
        // Triggers the action without opening the menu. The edit may still be saving on return, so
        // callers wait for EditRosterDialogs::lastSave(), and they look the row up again
        // afterwards, because the edit may have replaced or removed it.
        action->trigger();
        processEvents();
    }

    // The app bar against the rules engine, and the status icon against the violations dialog.
    void expectInStep(ListEditorScreen* screen, const std::string& step) {
        // Names the step in every failure below. The check is run after many edits in a row, and
        // the line number alone would not tell which of them broke the agreement.
        SCOPED_TRACE(step);
        processEvents();
        auto list = current();
        // Worked out afresh from the list, so that the three values kept elsewhere, the pipeline's
        // total, the list's stored points and the text in the bar, are compared with the costs and
        // not merely with one another.
        const std::int64_t engineTotal = CostService::calculateTotalPoints(*list, CostNames::of(controller->pipeline().rulesState().gameSystem()));
        EXPECT_EQ(controller->pipeline().totalPoints.value(), engineTotal);
        EXPECT_EQ(list->points, engineTotal);
        // A list worth 0 skips the search for the digits; the comparison of the whole text below
        // covers it.
        if (engineTotal > 0) {
            EXPECT_TRUE(screen->pointsText().contains(QString::number(engineTotal))) << screen->pointsText().toStdString();
        }
        EXPECT_EQ(screen->pointsText().toStdString(), CostService::getTotalCostText(*list, CostNames::of(controller->pipeline().rulesState().gameSystem()), true));
        // Read before the click, then compared with whether the click brought up the dialog: a red
        // icon has to open it and any other must not. That ties the two together without stating
        // whether the list has violations at this step.
        const bool red = screen->constraintStatusButton()->property("hasViolations").toBool();
        click(screen->constraintStatusButton());
        EditorDialog* dialog = dialogNamed(QStringLiteral("constraintViolationsDialog"));
        EXPECT_EQ(red, dialog != nullptr);
        if (dialog) {
            EXPECT_FALSE(dialog->findChildren<QLabel*>(QStringLiteral("violationLine")).isEmpty());
            // Closed again, or the next call would find this dialog by its name and take it for
            // the answer to its own click.
            dialog->reject();
            processEvents();
        }
        // Counts every top-level selection over all forces, configuration included, and so matches
        // selectionRows and not unitRows. A unit without a row or a row left behind by a removed
        // unit shows up here.
        std::size_t units = 0;
        for (const auto& force : list->forces()) units += force->selections.size();
        EXPECT_EQ(selectionRows(screen).size(), units);
    }

    // A docked sheet in the side pane is the same class, so the modal one is told apart by
    // isDocked. The visibility check makes a sheet that has closed but still exists count as gone.
    AddUnitSheet* modalSheet() const {
        for (auto* sheet : window_->findChildren<AddUnitSheet*>())
            if (!sheet->isDocked() && sheet->isVisible()) return sheet;
        return nullptr;
    }

    // More than one tile may carry the same name, for instance one that the search has hidden, so
    // the first that shows within the sheet is taken.
    QWidget* tile(AddUnitSheet* sheet, const QString& name) {
        for (auto* w : sheet->findChildren<QWidget*>(QStringLiteral("addUnitTile:") + name))
            if (w->isVisibleTo(sheet)) return w;
        return nullptr;
    }

    // Types the name into the sheet's search and adds the first match with its add button.
    void addWithButton(AddUnitSheet* sheet, const QString& name) {
        // Searching first brings the tile up whatever part of the list was showing. The text stays
        // in the field afterwards and is replaced by the next call, so adding several units in
        // turn needs no clearing.
        sheet->searchField()->setText(name);
        processEvents();
        QWidget* t = tile(sheet, name);
        ASSERT_NE(t, nullptr) << name.toStdString();
        click(t->findChild<QToolButton*>(QStringLiteral("addUnitButton")));
        // lastSave() is asked for after the click, so that the future waited for is the one this
        // add started.
        waitFor(EditRosterDialogs::lastSave());
        processEvents();
    }

    // Declared before the controller so that it is destroyed after it; the controller is built
    // from these services' dependencies.
    GameDataServices services;
    std::shared_ptr<AppController> controller;
};

// Drives one list through a chain of edits, with expectInStep after each one, so that a failure
// points at the first edit that broke the agreement. The steps build on each other: the attach
// needs the squads added before it, and the saved file at the end has to hold everything from the
// first squad to the counter.
TEST_F(ListEditorFixture, EditsOfANewListKeepTheBarTheIconAndTheFileInStep) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    ListEditorScreen* screen = open(list);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->titleText(), "Editor test");
    expectInStep(screen, "opened");

    // Four units through the modal sheet: three with the add button (the sheet stays), one by a
    // tap on its tile (the sheet closes).
    screen->split()->setVisible(false);
    processEvents();
    // The add button is checked for visibility because click would press it even when hidden; with
    // the side pane put away it is the way into the modal sheet.
    ASSERT_TRUE(screen->addButton()->isVisible());
    click(screen->addButton());
    AddUnitSheet* sheet = modalSheet();
    ASSERT_NE(sheet, nullptr);
    addWithButton(sheet, "Battle Sisters Squad");
    expectInStep(screen, "first squad");
    addWithButton(sheet, "Battle Sisters Squad");
    expectInStep(screen, "second squad");
    addWithButton(sheet, "Canoness");
    expectInStep(screen, "leader");
    // The same sheet object is still open after three adds, so the add button neither closes it
    // nor makes a new one.
    ASSERT_EQ(modalSheet(), sheet);
    sheet->searchField()->setText("Seraphim Squad");
    processEvents();
    clickWidget(tile(sheet, "Seraphim Squad"));
    waitFor(EditRosterDialogs::lastSave());
    // Waited for instead of checked at once, as the sheet need not be gone by the time the save
    // has finished.
    EXPECT_TRUE(waitUntil([&] { return modalSheet() == nullptr; }));
    expectInStep(screen, "tapped tile");

    // The fifth through the docked sheet of the side pane.
    screen->split()->setVisible(true);
    processEvents();
    // With the side pane shown, the browser opens docked in it, so the sheet is taken from
    // dockedSheet() and not from modalSheet().
    screen->openAddUnitBrowser();
    processEvents();
    ASSERT_NE(screen->dockedSheet(), nullptr);
    addWithButton(screen->dockedSheet(), "Repentia Squad");
    expectInStep(screen, "docked add");
    ASSERT_NE(unitNamed("Repentia Squad"), nullptr);

    // Attach the leader to the first squad.
    Selection* leader = unitNamed("Canoness");
    ASSERT_NE(leader, nullptr);
    // Checks that the unit's menu offers the action before it is chosen, so a leader without
    // "attach" fails here with a clear reason.
    const auto keys = screen->unitMenuKeys(*leader);
    ASSERT_NE(std::find(keys.begin(), keys.end(), "attach"), keys.end());
    chooseFromMenu(rowOf(screen, *leader), "attach");
    EditorDialog* attach = dialogNamed(QStringLiteral("attachDialog"));
    ASSERT_NE(attach, nullptr);
    QPushButton* target = attach->findChild<QPushButton*>(QStringLiteral("attachCandidate:Battle Sisters Squad"));
    ASSERT_NE(target, nullptr);
    // The Canoness's Leader ability lists neither of these, and the data has no associations.
    EXPECT_EQ(attach->findChild<QPushButton*>(QStringLiteral("attachCandidate:Seraphim Squad")), nullptr);
    EXPECT_EQ(attach->findChild<QPushButton*>(QStringLiteral("attachCandidate:Repentia Squad")), nullptr);
    EXPECT_EQ(attach->findChild<QLabel*>(QStringLiteral("attachUnknown")), nullptr);
    // Read before the click, because attaching closes the dialog and its buttons may go with it.
    const std::string targetId = target->property("candidateId").toString().toStdString();
    click(target);
    waitFor(EditRosterDialogs::lastSave());
    // value_or turns a unit that is not attached into an empty string, so a failed attach shows as
    // a plain mismatch instead of reading an empty optional.
    EXPECT_EQ(unitNamed("Canoness")->attached.value_or(""), targetId);
    expectInStep(screen, "attached");
    QStringList lines;
    for (auto* label : rowOf(screen, *unitNamed("Canoness"))->findChildren<QLabel*>("unitSummaryLine")) lines << label->text();
    EXPECT_TRUE(lines.contains(QStringLiteral("\u2022 Attached to: Battle Sisters Squad"))) << lines.join('|').toStdString();

    // Duplicate the Seraphim, remove the Repentia (the menu removes without asking).
    chooseFromMenu(rowOf(screen, *unitNamed("Seraphim Squad")), "duplicate");
    waitFor(EditRosterDialogs::lastSave());
    ASSERT_NE(unitNamed("Seraphim Squad", 1), nullptr);
    // The copy must have an id of its own: rows, menu actions and attachments all find a unit by
    // its id, and two units sharing one would be mistaken for each other.
    EXPECT_NE(unitNamed("Seraphim Squad", 0)->id, unitNamed("Seraphim Squad", 1)->id);
    expectInStep(screen, "duplicated");
    chooseFromMenu(rowOf(screen, *unitNamed("Repentia Squad")), "remove");
    waitFor(EditRosterDialogs::lastSave());
    EXPECT_EQ(unitNamed("Repentia Squad"), nullptr);
    expectInStep(screen, "removed");

    // A note and a counter from the "Configuration" card's "+".
    auto* configuration = screen->findChild<QWidget*>(QStringLiteral("categoryCard:Configuration"));
    ASSERT_NE(configuration, nullptr);
    click(configuration->findChild<QToolButton*>(QStringLiteral("categoryAdd")));
    EditorDialog* entries = dialogNamed(QStringLiteral("selectionEntriesDialog"));
    ASSERT_NE(entries, nullptr);
    clickWidget(entries->findChild<QWidget*>(QStringLiteral("configNotes")));
    EditorDialog* note = dialogNamed(QStringLiteral("noteEditDialog"));
    ASSERT_NE(note, nullptr);
    // The content starts with two spaces and holds a line break, and the check below wants both
    // back unchanged, so the text may be neither trimmed nor joined into one line.
    note->findChild<QLineEdit*>("noteName")->setText("Plan");
    note->findChild<QPlainTextEdit*>("noteContent")->setPlainText("  Hold the centre\nthen advance");
    click(button(note, "Save"));
    waitFor(EditRosterDialogs::lastSave());
    ASSERT_TRUE(current()->notes.has_value());
    EXPECT_EQ(*current()->notes->find("Plan"), "  Hold the centre\nthen advance");
    expectInStep(screen, "note");
    EXPECT_TRUE(waitUntil([&] { return screen->findChild<QWidget*>(QStringLiteral("note_0_Plan")) != nullptr; }));

    // Looked up again, since the card may have been rebuilt when the note was added and the
    // earlier pointer may no longer be good.
    configuration = screen->findChild<QWidget*>(QStringLiteral("categoryCard:Configuration"));
    click(configuration->findChild<QToolButton*>(QStringLiteral("categoryAdd")));
    clickWidget(dialogNamed(QStringLiteral("selectionEntriesDialog"))->findChild<QWidget*>(QStringLiteral("configCounters")));
    EditorDialog* counter = dialogNamed(QStringLiteral("counterEditDialog"));
    ASSERT_NE(counter, nullptr);
    counter->findChild<QLineEdit*>("counterName")->setText("Kills");
    // A counter may go below zero; the minus sign has to survive the dialog and, at the end of the
    // test, the file.
    counter->findChild<QLineEdit*>("counterValue")->setText("-2");
    click(button(counter, "Save"));
    waitFor(EditRosterDialogs::lastSave());
    ASSERT_TRUE(current()->counters.has_value());
    EXPECT_EQ(*current()->counters->find("Kills"), -2);
    expectInStep(screen, "counter");

    // Close the editor: the file holds what the screen showed.
    std::vector<std::string> shownNames;
    // Both lists of names are sorted before they are compared, as the screen groups its rows by
    // category while the file keeps the order of the forces.
    for (auto* row : selectionRows(screen)) shownNames.push_back(row->property("unitName").toString().toStdString());
    std::sort(shownNames.begin(), shownNames.end());
    // Generated before the back button is pressed: closing the editor lets go of the list, after
    // which current() has nothing to give.
    const std::string expected = ArmyListParser::generateXml(*current());
    screen->findChild<QToolButton*>("editRosterBack")->click();
    waitFor(EditRosterDialogs::lastSave());
    EXPECT_TRUE(waitUntil([&] { return window_->findChild<ListEditorScreen*>() == nullptr; }));
    QFile file(AppDataDirectory::shared().filePath("army_lists/" + QString::fromStdString(list->id) + ".xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string written = file.readAll().toStdString();
    EXPECT_EQ(written, expected);
    // The bytes already match what the generator makes; parsing them again also shows that the
    // names, the note and the counter come back from the file, not just that they were written.
    const ArmyList reread = ArmyListParser::parseArmyList(written);
    std::vector<std::string> savedNames;
    for (const auto& force : reread.forces())
        for (const auto& unit : force->selections) savedNames.push_back(unit->name);
    std::sort(savedNames.begin(), savedNames.end());
    EXPECT_EQ(savedNames, shownNames);
    ASSERT_TRUE(reread.notes && reread.counters);
    EXPECT_TRUE(reread.notes->contains("Plan"));
    EXPECT_EQ(*reread.counters->find("Kills"), -2);
}

// Builds a list with two forces and one equal squad in each, then shows that a tile lists the
// units of its own force and that copying and removing from a row touch that force and leave the
// other's count alone.
TEST_F(ListEditorFixture, EachForceTileListsAndActsOnItsOwnUnits) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    addForceFromEntry(controller->pipeline().rulesState(), *list, controller->pipeline().rulesState().gameSystem()->forceEntries.front(), list->catalogue);
    controller->pipeline().loadArmyList(list);
    controller->pipeline().rulesState().rules().index().populateSharedSelectionEntries(true);
    const SelectionEntry* squad = nullptr;
    for (const auto& entry : controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks)
        if (entry.name == "Battle Sisters Squad") squad = &entry;
    ASSERT_NE(squad, nullptr);
    // A copy of the entry, so that the two adds below do not depend on the shared vector that the
    // pointer leads into.
    const SelectionEntry squadEntry = *squad;
    Force& first = *list->forces()[0];
    Force& second = *list->forces()[1];
    addSelectionFromEntry(controller->pipeline().rulesState(), first, squadEntry);
    addSelectionFromEntry(controller->pipeline().rulesState(), second, squadEntry);
    waitFor(controller->pipeline().openForEdit(list));

    ListEditorScreen* screen = open(list);
    ASSERT_NE(screen, nullptr);
    // Taken from current() after opening, not from the references above, because the edits below
    // act on the list the editor has open.
    Force& f1 = *current()->forces()[0];
    Force& f2 = *current()->forces()[1];
    // Both forces come from one force entry and so share its id.
    EXPECT_EQ(f1.id, f2.id);
    auto rowsIn = [&](const Force& force) {
        std::vector<std::string> ids;
        // Uses forceKeyOf because the force's id cannot tell the two apart: a lookup by id would
        // return the first force's card for both, and the test would compare the wrong rows.
        auto* card = screen->findChild<QWidget*>(QStringLiteral("forceCard:") + QString::fromStdString(screen->forceKeyOf(force)));
        if (!card) return ids;
        // The number 10 is the length of "selection_", so "selection_abc" yields the id "abc". An
        // empty result stands for a card that was not found as well as for one without rows, and
        // both fail against a force that has units.
        for (auto* row : card->findChildren<ArrowNavItem*>())
            if (row->objectName().startsWith("selection_")) ids.push_back(row->objectName().mid(10).toStdString());
        return ids;
    };
    auto idsOf = [](const Force& force) {
        std::vector<std::string> ids;
        for (const auto& unit : force.selections) ids.push_back(unit->id);
        return ids;
    };
    // Rows come in the order they are drawn and ids in the order of the force, so both are sorted
    // and compared as sets.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(rowsIn(f1)), sorted(idsOf(f1)));
    EXPECT_EQ(sorted(rowsIn(f2)), sorted(idsOf(f2)));

    // The second force's squad row copies and removes in the second force.
    Selection* secondSquad = nullptr;
    for (const auto& unit : f2.selections)
        if (unit->name == "Battle Sisters Squad") secondSquad = unit.get();
    ASSERT_NE(secondSquad, nullptr);
    // Both counts are kept, as each step has to prove two things: the second force changed by one
    // unit and the first did not change.
    const std::size_t before1 = f1.selections.size(), before2 = f2.selections.size();
    auto* card2 = screen->findChild<QWidget*>(QStringLiteral("forceCard:") + QString::fromStdString(screen->forceKeyOf(f2)));
    chooseFromMenu(card2->findChild<ArrowNavItem*>(QStringLiteral("selection_") + QString::fromStdString(secondSquad->id)), "duplicate");
    waitFor(EditRosterDialogs::lastSave());
    EXPECT_EQ(f1.selections.size(), before1);
    EXPECT_EQ(f2.selections.size(), before2 + 1);
    processEvents();
    // The card is found anew after the copy, as the edit may have rebuilt it.
    card2 = screen->findChild<QWidget*>(QStringLiteral("forceCard:") + QString::fromStdString(screen->forceKeyOf(f2)));
    // Removes the unit that now stands last in the second force, which brings both counts back to
    // where they began.
    chooseFromMenu(card2->findChild<ArrowNavItem*>(QStringLiteral("selection_") + QString::fromStdString(f2.selections.back()->id)),
                   "remove");
    waitFor(EditRosterDialogs::lastSave());
    EXPECT_EQ(f1.selections.size(), before1);
    EXPECT_EQ(f2.selections.size(), before2);
    processEvents();
    EXPECT_EQ(sorted(rowsIn(f1)), sorted(idsOf(f1)));
    EXPECT_EQ(sorted(rowsIn(f2)), sorted(idsOf(f2)));
}

// Writes violations straight into the pipeline's cell, so that the icon and the dialog are tested
// on chosen messages, independent of what the rules engine finds in the list.
TEST_F(ListEditorFixture, TheStatusIconIsRedExactlyWhenTheDialogHasLines) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    ListEditorScreen* screen = open(newList("Imperium - Adepta Sororitas"));
    ASSERT_NE(screen, nullptr);
    const std::string warlord = "Force > Warlord > Warlord: requires min of 1, but has 0";
    struct Case {
        std::vector<std::string> messages;
        bool red;
    };
    // The unmet Warlord message on its own leaves the icon plain, with or without trailing spaces.
    // Beside another message it is still dropped but the icon is red for the other one, and a
    // message that occurs twice is red as well.
    const Case cases[] = {{{}, false},
                          {{warlord}, false},
                          {{warlord + "   "}, false},
                          {{warlord, "Battleline: requires min of 2, but has 0"}, true},
                          {{"Epic Hero: requires max of 1, but has 2", "Epic Hero: requires max of 1, but has 2"}, true}};
    for (const auto& c : cases) {
        std::vector<ConstraintViolation> violations;
        for (const auto& m : c.messages) {
            ConstraintViolation v;
            v.message = m;
            violations.push_back(v);
        }
        controller->pipeline().constraintViolations.set(violations);
        processEvents();
        EXPECT_EQ(screen->constraintStatusButton()->property("hasViolations").toBool(), c.red) << c.messages.size();
        click(screen->constraintStatusButton());
        EditorDialog* dialog = dialogNamed(QStringLiteral("constraintViolationsDialog"));
        EXPECT_EQ(dialog != nullptr, c.red);
        if (dialog) {
            // Repeated messages are listed once.
            const auto lines = dialog->findChildren<QLabel*>(QStringLiteral("violationLine"));
            // Holds for both red cases by different routes: in one, the Warlord message is left
            // out of two and one stays; in the other, two equal messages are merged into one.
            EXPECT_EQ(lines.size(), 1);
            dialog->reject();
            processEvents();
        }
    }
}

// Drags a row's card sideways by a share of its width, as a mouse would.
void swipe(QWidget* row, double share) {
    ASSERT_NE(row, nullptr);
    auto* card = row->findChild<QWidget*>(QStringLiteral("unitCard"));
    ASSERT_NE(card, nullptr);
    // Starts in the middle so that the same code can drag either way: a positive share goes to the
    // right, a negative one to the left.
    const int start = card->width() / 2;
    const QPoint from(start, 5);
    const QPoint to(start + static_cast<int>(card->width() * share), 5);
    sendMouse(card, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // The way is split into four moves, so the card sees a drag and not a jump. On a card 400 wide
    // with a share of 0.6 the press is at 200 and the moves go to 260, 320, 380 and 440, past the
    // card's edge, which still arrives because the events are sent to the card itself. A move
    // names no button of its own but reports the left one as held.
    for (int step = 1; step <= 4; ++step)
        sendMouse(card, QEvent::MouseMove, from + (to - from) * step / 4, Qt::NoButton, Qt::LeftButton);
    sendMouse(card, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    processEvents();
}

// Covers both directions of the swipe and both answers to the removal question, and looks at the
// file as well as the list, so that a cancelled removal is shown to have written nothing.
TEST_F(ListEditorFixture, SwipesCopyAndAskBeforeRemoving) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    addUnitsNamed(list, {"Battle Sisters Squad"});
    ListEditorScreen* screen = open(list);
    ASSERT_NE(screen, nullptr);
    const QString path = AppDataDirectory::shared().filePath("army_lists/" + QString::fromStdString(list->id) + ".xml");
    // An unreadable file gives an empty array. The array is taken before and after the cancelled
    // swipe and compared whole.
    auto fileText = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Counts by asking for the 0th, 1st, 2nd squad and so on until there is none, so two squads
    // end the loop at n equal to 2.
    auto squads = [&] {
        int n = 0;
        while (unitNamed("Battle Sisters Squad", n)) ++n;
        return n;
    };
    ASSERT_EQ(squads(), 1);

    // Right-to-left asks; "Cancel" keeps the unit and writes nothing.
    const QByteArray before = fileText();
    swipe(rowOf(screen, *unitNamed("Battle Sisters Squad")), -0.6);
    EditorDialog* ask = dialogNamed(QStringLiteral("confirmRemoval"));
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->windowTitle(), "Remove Unit");
    EXPECT_EQ(ask->findChild<QLabel*>("dialogText")->text(), "Are you sure you want to remove \"Battle Sisters Squad\"?");
    click(button(ask, "Cancel"));
    EXPECT_EQ(squads(), 1);
    EXPECT_EQ(fileText(), before);

    // Left-to-right copies at once, keeping the row.
    swipe(rowOf(screen, *unitNamed("Battle Sisters Squad")), 0.6);
    waitFor(EditRosterDialogs::lastSave());
    EXPECT_EQ(squads(), 2);
    expectInStep(screen, "swiped copy");

    // With copying switched off, a left-to-right swipe does nothing.
    waitFor(PreferenceStore::to().set(Prefs::swipeToCopyEnabled, false));
    // Lets the change of the preference reach the open editor before the swipe that must now do
    // nothing.
    processEvents();
    swipe(rowOf(screen, *unitNamed("Battle Sisters Squad")), 0.6);
    EXPECT_EQ(squads(), 2);

    // "Remove" takes the unit out and saves.
    swipe(rowOf(screen, *unitNamed("Battle Sisters Squad", 1)), -0.6);
    // The second squad, index 1, is the one removed, so the squad the test began with stays in the
    // list.
    click(button(dialogNamed(QStringLiteral("confirmRemoval")), "Remove"));
    waitFor(EditRosterDialogs::lastSave());
    EXPECT_EQ(squads(), 1);
    expectInStep(screen, "swiped removal");
    EXPECT_NE(fileText(), before);
    // The preference is switched back on, because it lives in the store and not in the screen, and
    // later code that expects swiping to copy would otherwise find it off.
    waitFor(PreferenceStore::to().set(Prefs::swipeToCopyEnabled, true));
}

// The body follows the edit session's events: an edit builds again the cards of the units it
// changed and keeps the others, and a change made through a dialog (a bare refresh of the list)
// shows too.
// At a large text size the unit rows grow to hold their text.
TEST_F(ListEditorFixture, UnitRowsHoldTheirTextAtLargeText) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    TextStyle::setScale(1.6);
    ListEditorScreen* screen = openNewList({"Battle Sisters Squad", "Canoness", "Penitent Engines"});
    ASSERT_NE(screen, nullptr);
    // Goes from a wide window down to a narrow one. The narrower the rows, the more lines their
    // labels wrap to, so the last width asks most of the row's height.
    for (int width : {1280, 800, 420}) {
        SCOPED_TRACE(width);
        resizeWindow(width, 900);
        processEvents(50);
        const auto rows = unitRows(screen);
        ASSERT_EQ(rows.size(), 3u);
        for (ArrowNavItem* row : rows)
            for (QLabel* label : row->findChildren<QLabel*>()) {
                // Labels on a single line have no height that depends on their width, so the
                // comparison is made for wrapping labels alone; hidden ones are skipped, since
                // their size may never have been laid out.
                if (!label->isVisible() || !label->wordWrap()) continue;
                SCOPED_TRACE(label->text().toStdString());
                // heightForWidth gives the height the text needs at the width the label has now. A
                // label lower than that cuts off its last lines, which is the failure looked for.
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the row cuts its text";
            }
        saveShot(window_.get(), QStringLiteral("list_editor_160_%1").arg(width));
    }
    click(screen->findChild<QAbstractButton*>(QStringLiteral("addUnitFab")));
    processEvents(100);
    saveShot(window_.get(), QStringLiteral("add_unit_160"));
}

// Takes a snapshot of the cards and rows as widgets, makes an edit, and compares the snapshot with
// what stands there afterwards, using the unit ids announced by the session to tell which rows
// were allowed to change. It does this for a copy made from the menu and for a rename applied
// through the session.
TEST_F(ListEditorFixture, AnEditRedrawsOnlyTheRowsOfTheUnitsItChanged) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    addUnitsNamed(list, {"Battle Sisters Squad", "Canoness", "Penitent Engines", "Immolator"});
    ListEditorScreen* screen = open(list);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(unitNamed("Battle Sisters Squad"), nullptr);
    ASSERT_NE(unitNamed("Canoness"), nullptr);
    // Climbs from the unit's row through its parents to the category card around it, and gives
    // nullptr when the unit has no row or the row stands outside a card.
    auto cardOf = [&](const Selection& unit) -> QWidget* {
        for (QWidget* w = rowOf(screen, unit); w; w = w->parentWidget())
            if (w->objectName().startsWith("categoryCard:")) return w;
        return nullptr;
    };
    // Each card with the ids of the units it shows.
    auto cards = [&] {
        std::map<QWidget*, std::vector<std::string>> out;
        for (const auto& force : current()->forces())
            for (const auto& unit : force->selections)
                if (QWidget* card = cardOf(*unit)) out[card].push_back(unit->id);
        return out;
    };
    // Collects the ids of every change the session announces. It is cleared before each step, so
    // that at the comparison it holds the units of that step alone.
    std::vector<std::string> named;
    // The session and the screen outlive this test's locals: the connection ends with them.
    QObject listening;
    QObject::connect(&controller->pipeline().documents().editorSession(), &EditSession::changed, &listening,
                     [&](const EditChange& change) { named.insert(named.end(), change.unitIds.begin(), change.unitIds.end()); });
    // Every card stays the widget it was, and so does the row of every unit the session did not
    // name; the named units' rows are drawn again (brought up to date in place or made anew):
    // each shows its unit as it now is.
    struct Shown {
        // The rows are kept as QPointer, so a row that was deleted reads as null instead of being
        // compared by an address that a new widget may have taken. The cards are plain pointers
        // used as keys, which are looked up and never followed.
        std::map<QWidget*, std::vector<QString>> cards;
        std::map<std::string, QPointer<QWidget>> rows;
    };
    // A unit from the snapshot that has left the list is passed over. A unit that was not
    // announced must have the identical row widget; an announced one may have a new row, but its
    // name label has to show the unit's present name.
    auto expectOnlyNamedRebuilt = [&](const Shown& before, const std::string& step) {
        SCOPED_TRACE(step);
        const auto after = cards();
        for (const auto& [card, ids] : before.cards) EXPECT_EQ(after.count(card), 1u) << "card of " << ids.front().toStdString();
        for (const auto& [id, row] : before.rows) {
            const Selection* unit = nullptr;
            for (const auto& force : current()->forces())
                for (const auto& u : force->selections)
                    if (u->id == id) unit = u.get();
            if (!unit) continue;
            const bool touched = std::find(named.begin(), named.end(), id) != named.end();
            if (!touched) {
                EXPECT_EQ(rowOf(screen, *unit), row.data()) << "row of " << unit->name << " made anew though not named";
                continue;
            }
            QWidget* now = rowOf(screen, *unit);
            ASSERT_NE(now, nullptr) << "row of " << unit->name;
            auto* name = now->findChild<QLabel*>(QStringLiteral("unitName"));
            ASSERT_NE(name, nullptr) << "row of " << unit->name;
            EXPECT_EQ(name->text().toStdString(), unit->name) << "the named row does not show its unit";
        }
    };
    auto snapshot = [&] {
        Shown out;
        for (const auto& [card, ids] : cards())
            for (const auto& id : ids) out.cards[card].push_back(QString::fromStdString(id));
        for (const auto& force : current()->forces())
            for (const auto& unit : force->selections) out.rows[unit->id] = rowOf(screen, *unit);
        return out;
    };

    auto before = snapshot();
    // With fewer than two cards there would be none beside the edited one, and the claim that the
    // others stay put would hold without being tested.
    ASSERT_GE(before.cards.size(), 2u);
    named.clear();
    chooseFromMenu(rowOf(screen, *unitNamed("Battle Sisters Squad")), "duplicate");
    waitFor(EditRosterDialogs::lastSave());
    processEvents();
    expectInStep(screen, "copied");
    ASSERT_NE(unitNamed("Battle Sisters Squad", 1), nullptr);
    // The copy's id has to be among the announced ones; a screen that draws only what is named
    // would otherwise never show it.
    EXPECT_NE(std::find(named.begin(), named.end(), unitNamed("Battle Sisters Squad", 1)->id), named.end());
    expectOnlyNamedRebuilt(before, "copied");

    // A rename as the dialog makes it: an edit applied through the session.
    before = snapshot();
    named.clear();
    Selection* canoness = unitNamed("Canoness");
    waitFor(controller->pipeline().documents().editorSession().apply(RenameUnitEdit(canoness->id, "Canoness Veridyan")));
    processEvents();
    // Exactly one id: a rename that announced further units would have their rows drawn again for
    // nothing.
    EXPECT_EQ(named, std::vector<std::string>{canoness->id});
    auto* name = rowOf(screen, *canoness)->findChild<QLabel*>(QStringLiteral("unitName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Canoness Veridyan");
    expectOnlyNamedRebuilt(before, "renamed");
}

// A change of the list's own details (its name, a note, a counter) redraws the header and the
// configuration card that lists the notes and counters; every other card and every unit row
// outside that card stays the very widget it was.
TEST_F(ListEditorFixture, AListDetailChangeRedrawsTheHeaderAndTheConfigurationCardAlone) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    addUnitsNamed(list, {"Battle Sisters Squad", "Canoness", "Penitent Engines", "Immolator"});
    ListEditorScreen* screen = open(list);
    ASSERT_NE(screen, nullptr);
    const auto cardOf = [&](QWidget* row) -> QWidget* {
        for (QWidget* w = row; w; w = w->parentWidget())
            if (w->objectName().startsWith("categoryCard:")) return w;
        return nullptr;
    };
    const auto configurationCard = [&] { return screen->findChild<QWidget*>(QStringLiteral("categoryCard:Configuration")); };
    ASSERT_NE(configurationCard(), nullptr) << "a new list shows its configuration";
    // Collects the texts of all labels of one name within the configuration card. Without a card
    // the list is empty, so a check for a text in it simply fails.
    const auto shownTexts = [&](const QString& name) {
        QStringList out;
        if (QWidget* card = configurationCard())
            for (auto* label : card->findChildren<QLabel*>(name)) out << label->text();
        return out;
    };
    struct Case {
        const char* what;
        std::function<Future<void>()> edit;
        std::function<bool()> shown;
    };
    // The cases run in this order on the same list and build on each other: the counter is added
    // with 3, so raising it has to show 4. The empty string given to CounterEdit stands where a
    // unit's id would be, as the counter belongs to the list.
    const std::vector<Case> cases = {
        {"a note added", [&] { return controller->pipeline().documents().editorSession().apply(NamedNoteEdit::set("Plan", "Hold the centre")); },
         [&] { return shownTexts(QStringLiteral("noteTitle")).contains(QStringLiteral("Plan")); }},
        {"a counter added", [&] { return controller->pipeline().documents().editorSession().apply(CounterEdit::set(std::string(), "Command points", 3)); },
         [&] { return shownTexts(QStringLiteral("counterName")).join(QString()).contains(QStringLiteral("Command points")); }},
        {"the counter raised", [&] { return controller->pipeline().documents().editorSession().apply(CounterEdit(std::string(), CounterEdit::Op::increment, "Command points")); },
         [&] { return shownTexts(QStringLiteral("counterValue")).contains(QStringLiteral("4")); }},
        {"the list renamed", [&] { return controller->pipeline().documents().editorSession().apply(RenameListEdit("Order of the Ebon Chalice")); },
         [&] { return screen->titleText() == QStringLiteral("Order of the Ebon Chalice"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fetched at the start of every case, because this is the one card that the case before
        // was free to rebuild.
        QWidget* configuration = configurationCard();
        ASSERT_NE(configuration, nullptr);
        // Everything outside the configuration card that must survive the change, unit rows and
        // cards alike. A QPointer turns null when its widget is deleted, so a rebuilt widget is
        // noticed even though one of the same name has taken its place.
        std::vector<QPointer<QWidget>> kept;
        for (ArrowNavItem* row : selectionRows(screen))
            if (cardOf(row) != configuration) kept.emplace_back(row);
        for (QWidget* card : screen->findChildren<QWidget*>())
            if (card->objectName().startsWith("categoryCard:") && card != configuration) kept.emplace_back(card);
        // Makes sure there is something to watch; an empty collection would pass the loop at the
        // end without a single check.
        ASSERT_GE(kept.size(), 6u);
        std::vector<QString> names;
        // The names are noted beforehand, as a widget that has been deleted can no longer be asked
        // for its name in the failure message.
        for (const auto& w : kept) names.push_back(w->objectName());
        waitFor(c.edit());
        processEvents();
        EXPECT_TRUE(c.shown()) << "the change is shown";
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_TRUE(kept[i] && kept[i]->isVisibleTo(screen)) << names[i].toStdString() << " was drawn again, the change does not name it";
    }
}

// A left click as the player makes it: at the middle of `w`, delivered to the widget of the
// window under that point. False, with no click, when that is neither `w` nor inside it.
bool clickAsPlayer(QWidget* w) {
    // The middle of the widget is turned into window coordinates by way of the screen, so it works
    // at any depth of nesting, and childAt then gives the innermost widget found at that point.
    QWidget* top = w->window();
    const QPoint at = top->mapFromGlobal(w->mapToGlobal(w->rect().center()));
    QWidget* hit = top->childAt(at);
    // A child of the widget counts as a hit, since a label or an icon inside a button is what
    // usually lies under the pointer. No widget at all, as for a point scrolled out of the window,
    // gives false too.
    if (!hit || (hit != w && !w->isAncestorOf(hit))) return false;
    const QPoint local = hit->mapFrom(top, at);
    sendMouse(hit, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
    sendMouse(hit, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
    return true;
}

// Watches the cards of the editor's body as they are let go: each must leave only once a card
// of the same name stands shown beside it, and none may be missing when the window paints.
class BlankCardWatch : public QObject {
public:
    // Installed on the application, the filter sees the events of every widget, including cards
    // made after the watch began. The destructor takes it off again, so the watch covers exactly
    // the scope it is declared in.
    explicit BlankCardWatch(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~BlankCardWatch() override { qApp->removeEventFilter(this); }
    QStringList blanks;  // the cards that left a category empty

protected:
    // Always returns false, so that the events go on to their widgets and the editor behaves as if
    // nobody watched. The Hide event is the moment looked at, as it comes while the card's
    // siblings can still be examined.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Hide) return false;
        auto* card = qobject_cast<QWidget*>(object);
        if (!card || !card->objectName().startsWith(QStringLiteral("categoryCard:")) || !card->parentWidget() ||
            !window_->isAncestorOf(card))
            return false;
        // Looks among the direct children of the same parent for another visible card of the same
        // name. If a card is hidden first and its successor shown afterwards, none is found at
        // this moment and the category is noted as blank, even if the gap is too short to see.
        bool replaced = false;
        for (QWidget* sibling : card->parentWidget()->findChildren<QWidget*>(card->objectName(), Qt::FindDirectChildrenOnly))
            replaced = replaced || (sibling != card && sibling->isVisible());
        if (!replaced) blanks << card->objectName();
        return false;
    }

private:
    QPointer<QWidget> window_;
};

// A unit added from the docked Add-units list by a click on its tile's button: the category
// that takes it is never without its card (the old one is shown until the new one stands in its
// place), and the other categories' cards and the tiles of the list that show the same stay the
// very widgets they were.
TEST_F(ListEditorFixture, AUnitAddedFromTheDockRedrawsOnlyItsCategoryAndTheTilesThatChanged) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    addUnitsNamed(list, {"Battle Sisters Squad", "Canoness"});
    ListEditorScreen* screen = open(list);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->split()->isShown());
    // The dock shows one tab at a time, so the add tab is brought forward before a visible docked
    // sheet is looked for.
    screen->split()->setTab(QStringLiteral("add"));
    processEvents();
    AddUnitSheet* dock = nullptr;
    for (auto* sheet : screen->findChildren<AddUnitSheet*>())
        if (sheet->isDocked() && sheet->isVisible()) dock = sheet;
    ASSERT_NE(dock, nullptr);
    // Maps object names to guarded pointers, so that the same name can be compared before and
    // after. Where two visible widgets share a name, the one found last is kept.
    auto visibleNamed = [](QWidget* in, const QString& prefix) {
        std::map<QString, QPointer<QWidget>> out;
        for (auto* w : in->findChildren<QWidget*>())
            if (w->objectName().startsWith(prefix) && w->isVisible()) out[w->objectName()] = w;
        return out;
    };
    const auto tilesBefore = visibleNamed(dock, QStringLiteral("addUnitTile:"));
    const auto cardsBefore = visibleNamed(screen, QStringLiteral("categoryCard:"));
    ASSERT_GE(cardsBefore.size(), 2u);
    // Enough tiles must be showing for the count at the end, which permits two to change, to mean
    // anything.
    ASSERT_GE(tilesBefore.size(), 10u);
    const auto squadTile = tilesBefore.find(QStringLiteral("addUnitTile:Battle Sisters Squad"));
    ASSERT_NE(squadTile, tilesBefore.end());
    // Guarded, because the point of the later comparison is whether this very row is still there;
    // a deleted row would read as null and not equal the new one.
    const QPointer<QWidget> squadRow = rowOf(screen, *unitNamed("Battle Sisters Squad"));
    QWidget* squadCard = squadRow;
    while (squadCard && !squadCard->objectName().startsWith(QStringLiteral("categoryCard:"))) squadCard = squadCard->parentWidget();
    ASSERT_NE(squadCard, nullptr);
    const QString squadCategory = squadCard->objectName();

    // Set up just before the click, so that cards hidden while the list was being opened are not
    // held against the add.
    BlankCardWatch watch(window_.get());
    auto* button = squadTile->second->findChild<QToolButton*>(QStringLiteral("addUnitButton"));
    ASSERT_NE(button, nullptr);
    // The click goes through the hit test, so a button hidden under something, the round add
    // button for instance, fails here and not as an add that silently did nothing.
    ASSERT_TRUE(clickAsPlayer(button)) << "the tile's button is covered";
    waitFor(EditRosterDialogs::lastSave());
    processEvents(50);
    ASSERT_NE(unitNamed("Battle Sisters Squad", 1), nullptr) << "the click added nothing";
    EXPECT_TRUE(watch.blanks.isEmpty()) << watch.blanks.join(QStringLiteral(", ")).toStdString();

    const auto cardsAfter = visibleNamed(screen, QStringLiteral("categoryCard:"));
    EXPECT_EQ(cardsAfter.size(), cardsBefore.size());
    // A card passes only if it still exists, still shows under its name and is the same widget,
    // which rules out one that was deleted and replaced by its like.
    for (const auto& [name, card] : cardsBefore)
        EXPECT_TRUE(card && cardsAfter.count(name) && cardsAfter.at(name) == card) << name.toStdString() << " was built anew";
    // The category that took the unit shows it beside the row it showed, which stays as it was.
    QWidget* added = rowOf(screen, *unitNamed("Battle Sisters Squad", 1));
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->isVisible() && cardsAfter.at(squadCategory)->isAncestorOf(added)) << "the category does not show the unit added";
    EXPECT_EQ(rowOf(screen, *unitNamed("Battle Sisters Squad")), squadRow.data()) << "the row of the unit already there was built anew";
    const auto tilesAfter = visibleNamed(dock, QStringLiteral("addUnitTile:"));
    // Counts the tiles that kept their widget. With 10 tiles before the add, at least 8 must be
    // the same; the other two are left free to be redrawn.
    int kept = 0;
    for (const auto& [name, tile] : tilesBefore)
        if (tile && tilesAfter.count(name) && tilesAfter.at(name) == tile) ++kept;
    // The tile added from shows its mark; the others show what they showed.
    EXPECT_GE(kept, static_cast<int>(tilesBefore.size()) - 2);
}

// Opening a unit in the editor's pane changes nothing of the list: every card of the body stays
// the very widget it was.
TEST_F(ListEditorFixture, OpeningAUnitInThePaneRebuildsNoCard) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    addUnitsNamed(list, {"Battle Sisters Squad", "Canoness", "Penitent Engines"});
    ListEditorScreen* screen = open(list);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->split()->isShown());
    // Guarded pointers to the visible cards, keyed by name so that a failure can say which one was
    // rebuilt.
    std::map<QString, QPointer<QWidget>> before;
    for (auto* w : screen->findChildren<QWidget*>())
        if (w->objectName().startsWith(QStringLiteral("categoryCard:")) && w->isVisible()) before[w->objectName()] = w;
    ASSERT_GE(before.size(), 2u);
    QWidget* card = rowOf(screen, *unitNamed("Canoness"))->findChild<QWidget*>(QStringLiteral("unitCard"));
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(clickAsPlayer(card)) << "the unit's card is covered";
    processEvents(50);
    // Shown to have opened before the cards are looked at, otherwise a click without effect would
    // leave every card in place and pass.
    ASSERT_NE(screen->split()->topOf(QStringLiteral("unit")), nullptr) << "the unit did not open";
    for (const auto& [name, widget] : before) EXPECT_TRUE(widget && widget->isVisible()) << name.toStdString() << " was built anew";
}

// Selecting a unit changes what the passes write only when they asked for the selected unit:
// opening one runs them again only then, and otherwise leaves the list as the last run left it.
TEST_F(ListEditorFixture, OpeningAUnitRunsThePassesOnlyWhenTheyAskForTheSelectedUnit) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    addUnitsNamed(list, {"Battle Sisters Squad", "Canoness"});
    ListEditorScreen* screen = open(list);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->split()->isShown());
    // One tap in the table: whether the passes ask, which unit is tapped and how many runs the tap
    // may cause.
    struct Step {
        bool asking;  // the passes of the recompute before the taps ask for the selected unit
        const char* unit;
        int runs;     // on tapping the unit
    };
    // The first two taps come while the passes do not ask and must cause no run. The third step
    // switches the asking on, and from then on every tap to another unit must cause exactly one.
    // The units alternate so that each tap really changes the selection.
    for (const Step step : {Step{false, "Canoness", 0}, Step{false, "Battle Sisters Squad", 0}, Step{true, "Canoness", 1},
                            Step{true, "Battle Sisters Squad", 1}}) {
        // Runs the passes once whenever the flag changes, here before the third tap, because the
        // editor can know that they ask only from a run in which they did. Nothing is persisted,
        // as this is no edit.
        if (passes->askForTheSelectedUnit != step.asking) {
            passes->askForTheSelectedUnit = step.asking;
            EditPipeline::UpdateOptions options;
            options.persist = false;
            waitFor(controller->pipeline().recomputeOpenList(options));
            processEvents();
        }
        const std::int64_t points = list->points;
        QWidget* card = rowOf(screen, *unitNamed(step.unit))->findChild<QWidget*>(QStringLiteral("unitCard"));
        ASSERT_NE(card, nullptr);
        // Scrolled to, as the player scrolls to a unit below the fold.
        for (QWidget* up = card->parentWidget(); up; up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                // The hit test in clickAsPlayer needs the card inside the viewport, so the nearest
                // scroll area around it is moved until the card shows. The search stops there, as
                // outer areas need no scrolling.
                scroll->ensureWidgetVisible(card);
                break;
            }
        processEvents();
        // Taken after the recompute and the scrolling, so that the difference holds the runs
        // caused by the tap alone.
        const int before = passes->runs;
        ASSERT_TRUE(clickAsPlayer(card)) << step.unit << "'s card is covered";
        processEvents(50);
        ASSERT_NE(screen->split()->topOf(QStringLiteral("unit")), nullptr) << step.unit << " did not open";
        EXPECT_EQ(passes->runs - before, step.runs) << step.unit << (step.asking ? ", the passes asking" : "");
        // The selection must follow the tap in all four steps, also where no pass runs; saving the
        // run may not mean skipping the selection.
        EXPECT_EQ(controller->pipeline().documents().editorSession().selectedRef().selectionId, unitNamed(step.unit)->id);
        EXPECT_EQ(list->points, points);
    }
}

// The same tap has two outcomes, told apart by the side pane. With it, the unit opens inside the
// editor and the route on top stays "/edit-roster"; without it, "/edit-selection" is put on top as
// a page.
TEST_F(ListEditorFixture, ATappedUnitOpensTheUnitEditorInThePaneOrAsAPage) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    addUnitsNamed(list, {"Seraphim Squad"});
    ListEditorScreen* screen = open(list);
    ASSERT_NE(screen, nullptr);
    Selection* first = unitNamed("Seraphim Squad");
    ASSERT_NE(first, nullptr);

    // Wide, with the side pane shown: the "unit" tab takes the unit editor.
    ASSERT_TRUE(screen->split()->isShown());
    clickWidget(rowOf(screen, *first)->findChild<QWidget*>("unitCard"));
    EXPECT_NE(screen->split()->topOf(QStringLiteral("unit")), nullptr);
    // Compares pointers: the selected unit has to be the object in the list under edit, not a copy
    // with the same id.
    EXPECT_EQ(controller->pipeline().rulesState().selectedSelection(), first);
    EXPECT_EQ(tab(1)->topRouteName(), "/edit-roster");

    // Without the pane it is a page of its own.
    screen->split()->setVisible(false);
    processEvents();
    clickWidget(rowOf(screen, *first)->findChild<QWidget*>("unitCard"));
    EXPECT_EQ(tab(1)->topRouteName(), "/edit-selection");
}

// Notes each widget that is styled again once polished (a style change reaching a widget already
// polished has it polished again, with its fonts, sizes and sheet rules worked out anew).
class RestyleWatch : public QObject {
public:
    // Watches through the application so that widgets created later are covered too, which is the
    // whole of what the tests measure; the editor does not exist yet when the first watch begins.
    RestyleWatch() { qApp->installEventFilter(this); }
    ~RestyleWatch() override { qApp->removeEventFilter(this); }
    // Of the widgets under `root`, those styled again since the watch began.
    int restyledUnder(const QWidget* root) const {
        // Widgets that were deleted in the meantime are null by now and are skipped, as are those
        // that ended up outside the root.
        int n = 0;
        for (const QPointer<QWidget>& w : restyled_)
            if (w && root->isAncestorOf(w)) ++n;
        return n;
    }

protected:
    // A style change that comes before a widget is first polished is part of making it and costs
    // nothing extra, so it is not noted. A widget restyled several times is entered once, which
    // makes the result a number of widgets and not of events.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::StyleChange && object->isWidgetType() &&
            static_cast<QWidget*>(object)->testAttribute(Qt::WA_WState_Polished) && !seen_.contains(object)) {
            seen_.insert(object);
            restyled_.emplace_back(static_cast<QWidget*>(object));
        }
        return false;
    }

private:
    // Remembers which objects were noted already, by address alone; the guarded list beside it is
    // the one that is followed.
    QSet<const QObject*> seen_;
    std::vector<QPointer<QWidget>> restyled_;
};

// The editor is made in the navigator it opens in, and the unit editor in the pane it opens in:
// neither has its widgets styled again when it is put in place (a page built on its own and then
// inserted into the styled window has every widget restyled, tens of milliseconds on a list).
TEST_F(ListEditorFixture, TheEditorAndTheUnitEditorAreMadeWhereTheyOpenNotStyledAgainThere) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    registerUnitEditorScreens();
    auto list = newList("Imperium - Adepta Sororitas");
    addUnitsNamed(list, {"Battle Sisters Squad", "Canoness", "Seraphim Squad"});
    ListEditorScreen* screen = nullptr;
    {
        // Ends with its block, so that the restyling caused by the later resize and by showing the
        // pane is not counted for the editor.
        RestyleWatch watch;
        screen = open(list);
        ASSERT_NE(screen, nullptr);
        const int widgets = static_cast<int>(screen->findChildren<QWidget*>().size());
        // A lower bound on the size of the screen, as the limit is a share of it: with only a few
        // widgets a tenth would round down to 0.
        ASSERT_GT(widgets, 50);
        // Fewer than a tenth may be restyled, so with 200 widgets at most 19. A few are allowed
        // for; a page that is built apart and then inserted would come near the full number.
        EXPECT_LT(watch.restyledUnder(screen), widgets / 10) << "of " << widgets << " widgets of the editor";
    }
    // Wide, with the side pane shown (an earlier test may have hidden it).
    resizeWindow(1280, 900);
    screen->split()->setVisible(true);
    processEvents();
    ASSERT_TRUE(screen->split()->isShown());
    // Begins after the window and the pane have settled, so that what it notes comes from opening
    // the unit.
    RestyleWatch watch;
    clickWidget(rowOf(screen, *unitNamed("Seraphim Squad"))->findChild<QWidget*>("unitCard"));
    processEvents();
    EditSelectionScreen* unitEditor = screen->findChild<EditSelectionScreen*>();
    ASSERT_NE(unitEditor, nullptr);
    const int widgets = static_cast<int>(unitEditor->findChildren<QWidget*>().size());
    ASSERT_GT(widgets, 20);
    EXPECT_LT(watch.restyledUnder(unitEditor), widgets / 10) << "of " << widgets << " widgets of the unit editor";
}

// A signed-in account, so that the controller makes a list sync service.
class SignedInAccount : public AccountSession {
public:
    std::optional<AccountUser> currentUser() const override { return AccountUser{"u1", false}; }
};

// A list sync whose single-list results the test hands out.
class ScriptedSync : public ListSync, public ListSyncEditing {
public:
    // Notes the request and returns a future that stays open until the test sets a value on the
    // promise kept in answers. Both vectors grow together, so answers[0] belongs to the list in
    // singleSyncs[0], and the test decides when and how each sync ends.
    Future<SyncResult> syncSingleListOnly(std::string id) override {
        singleSyncs.push_back(id);
        Promise<SyncResult> answer;
        answers.push_back(answer);
        return answer.future();
    }
    // Marking and unmarking keep a plain set, so the test can ask at any time whether a list is
    // marked as being edited.
    void markListBeingEdited(const std::string& id) override { editing.insert(id); }
    void unmarkListBeingEdited(const std::string& id) override { editing.erase(id); }
    // Hands out the address of a member, so the test and the editor look at the same cell, and it
    // stays good as long as the sync itself lives.
    RxValueCell<bool>* syncCompletedFlag() override { return &completed; }
    RxValueCell<bool>* listsChangedFlag() override { return &changed; }

    std::vector<std::string> singleSyncs;
    std::vector<Promise<SyncResult>> answers;
    std::set<std::string> editing;
    RxValueCell<bool> completed{false};
    RxValueCell<bool> changed{false};
};

class ListEditorSyncTest : public ListEditorFixture {
protected:
    // The base class has already registered a controller without an account, so that one is taken
    // out of the registry and another is made with an account and a sync factory. The dependencies
    // are taken anew and do not get the counting passes, so the count in `passes` does not move in
    // these tests.
    void SetUp() override {
        ListEditorFixture::SetUp();
        ServiceRegistry::shared().remove<AppController>();
        AppController::Dependencies deps = services.dependencies();
        deps.account = std::make_shared<SignedInAccount>();
        // Returns the fixture's own sync for whichever account asks, so that the test holds the
        // object the controller talks to.
        deps.syncFactory = [this](const AccountUser&) { return sync; };
        controller = registerController(std::move(deps));
        // The sync service has to be in place before a list is opened, as the editor marks its
        // list and asks for a sync while it loads. The check after it makes sure that the service
        // is the scripted one.
        waitFor(controller->syncLifecycle().initializeSyncServiceIfNeeded());
        ASSERT_EQ(controller->syncLifecycle().syncService(), sync.get());
    }
    std::shared_ptr<ScriptedSync> sync = std::make_shared<ScriptedSync>();
};

// Plays the server by hand. Each sync the editor asks for stays unanswered until the test gives
// its result, which lets it change the file at the moment a download would and look at the editor
// before and after the answer.
TEST_F(ListEditorSyncTest, AnOpenListIsSyncedAfterItsLoadAndAfterEachUnitEditAndFlashesWhenASyncFinishes) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    addUnitsNamed(list, {"Seraphim Squad"});
    ListEditorScreen* screen = open(list);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(sync->editing.count(list->id)) << "the list is marked as being edited";
    ASSERT_TRUE(waitUntil([&] { return sync->singleSyncs.size() == 1; }));
    EXPECT_EQ(sync->singleSyncs[0], list->id);

    // The server's copy came down while the editor loaded: the reloaded file replaces the list.
    waitFor(screen->lastSave());
    auto downloaded = std::make_shared<ArmyList>(*current());
    downloaded->name = "Renamed elsewhere";
    {
        // The block closes the file, and so flushes it, before the answer is given; the editor
        // reads it as soon as it hears of the download.
        QFile file(AppDataDirectory::shared().filePath("army_lists/" + QString::fromStdString(list->id) + ".xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(ArmyListParser::generateXml(*downloaded)));
    }
    sync->answers[0].setValue(SyncResult::remoteDownloaded);
    ASSERT_TRUE(waitUntil([&] { return current()->name == "Renamed elsewhere"; }));
    EXPECT_TRUE(waitUntil([&] { return screen->titleText() == "Renamed elsewhere"; }));

    // Closing the unit editor syncs the list once; a result other than a download changes nothing.
    screen->split()->setVisible(true);
    screen->split()->setTab(QStringLiteral("unit"));
    processEvents(50);
    Selection* unit = unitNamed("Seraphim Squad");
    ASSERT_NE(unit, nullptr);
    screen->openSelection(unit->id);
    processEvents();
    ASSERT_NE(screen->split()->topOf(QStringLiteral("unit")), nullptr);
    // Still one: opening a unit asks for no sync, so the second request below is the work of
    // closing it.
    EXPECT_EQ(sync->singleSyncs.size(), 1u);
    screen->split()->closeAll(QStringLiteral("unit"));
    ASSERT_TRUE(waitUntil([&] { return sync->singleSyncs.size() == 2; }));
    // An upload means that the server took this copy, so there is nothing to read back and the
    // name has to stay.
    sync->answers[1].setValue(SyncResult::localUploaded);
    processEvents(50);
    EXPECT_EQ(current()->name, "Renamed elsewhere");

    // A finished sync lights the icon for a second, and the flag is put back.
    EXPECT_FALSE(screen->syncFlash.value());
    sync->completed.set(true);
    // Checked without processing events, so the flash has to be raised directly by the change of
    // the flag. Both it and the flag are then waited for, as they are put back later.
    EXPECT_TRUE(screen->syncFlash.value());
    EXPECT_TRUE(waitUntil([&] { return !sync->completed.value(); }));
    EXPECT_TRUE(waitUntil([&] { return !screen->syncFlash.value(); }, 5000));

    // Leaving unmarks the list.
    screen->goBack();
    EXPECT_TRUE(waitUntil([&] { return window_->findChild<ListEditorScreen*>() == nullptr; }));
    EXPECT_FALSE(sync->editing.count(list->id));
}

// Checks the tab in an editor opened in the window, then that a reference page asked for by its
// ordinary route goes into the pane, and last that an editor for a list of another game is built
// without the tab.
TEST_F(ListEditorFixture, TheDatasheetTabIsThereOnlyWhereTheEditionHasAReference) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    ListEditorScreen* screen = open(list);
    ASSERT_NE(screen, nullptr);
    screen->split()->setVisible(true);
    processEvents();
    EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("paneTabChip:Datasheet")), nullptr);
    screen->split()->setTab(QStringLiteral("datasheet"));
    processEvents();
    EXPECT_EQ(screen->split()->activeTab(), "datasheet");
    // A reference page opened from the editor lands in that tab.
    NavigationService::toNamed(QStringLiteral("/reference-faction"), QVariantMap{{QStringLiteral("factionName"), QStringLiteral("Adepta Sororitas")}});
    processEvents();
    EXPECT_NE(screen->split()->topOf(QStringLiteral("datasheet")), nullptr);
    // The route on top is still the editor's, so the reference page took the pane and did not
    // cover the editor.
    EXPECT_EQ(tab(1)->topRouteName(), "/edit-roster");

    // A list of a game without a reference has no such tab.
    // (An empty id: the screen builds its frame and loads nothing.)
    auto other = std::make_shared<ArmyList>("", "Cars", "gaslands");
    // Built on the stack and never shown or navigated to: the tabs are part of the frame, and the
    // frame is there once the constructor has returned.
    ListEditorScreen detached(ListEditorScreen::argumentsFor(other));
    EXPECT_EQ(detached.findChild<QWidget*>(QStringLiteral("paneTabChip:Datasheet")), nullptr);
}

// Whether a press at the middle of `w` reaches it, or something else lies on top.
bool uncovered(QWidget* w) {
    // The same hit test as in clickAsPlayer, without the click. When nothing lies at that point
    // the answer is false, as isAncestorOf is false for null.
    QWidget* top = w->window();
    const QPoint at = top->mapFromGlobal(w->mapToGlobal(w->rect().center()));
    QWidget* hit = top->childAt(at);
    return hit == w || w->isAncestorOf(hit);
}

// Every enabled button of the scroll area, scrolled to its end, that shows in its viewport.
std::vector<QAbstractButton*> buttonsAtTheEnd(QScrollArea* area) {
    // Scrolled to the very end, because that is where a button floating over the corner can cover
    // a row that cannot be scrolled any further out from under it.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    processEvents();
    std::vector<QAbstractButton*> out;
    // The viewport is put into screen coordinates so that it can be compared with buttons at any
    // depth. A button counts when its centre lies inside, which is the same point that uncovered
    // tests, so one cut off at the edge is not reported wrongly.
    const QRect view(area->viewport()->mapToGlobal(QPoint()), area->viewport()->size());
    for (QAbstractButton* b : area->widget()->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(area->widget()) || !b->isEnabled()) continue;
        if (view.contains(QRect(b->mapToGlobal(QPoint()), b->size()).center())) out.push_back(b);
    }
    return out;
}

TEST_F(ListEditorFixture, TheRoundAddButtonCoversNoRowAtTheEndOfTheListOrOfTheAddList) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    addUnitsNamed(list, {"Battle Sisters Squad", "Canoness", "Seraphim Squad", "Retributor Squad", "Dominion Squad",
                         "Arco-flagellants", "Penitent Engines", "Immolator"});
    ListEditorScreen* screen = open(list);
    ASSERT_NE(screen, nullptr);
    // The round button sits differently over a wide window and a narrow one, so both the list and
    // the add sheet are tried at each width.
    for (int width : {1280, 600}) {
        SCOPED_TRACE(width);
        resizeWindow(width, 800);
        screen->split()->setVisible(false);
        processEvents();
        ASSERT_TRUE(screen->addButton()->isVisible());
        auto* body = screen->findChild<QScrollArea*>();
        ASSERT_NE(body, nullptr);
        const auto rows = buttonsAtTheEnd(body);
        EXPECT_FALSE(rows.empty());
        for (QAbstractButton* b : rows) EXPECT_TRUE(uncovered(b)) << b->objectName().toStdString() << " lies under something";

        click(screen->addButton());
        AddUnitSheet* sheet = modalSheet();
        ASSERT_NE(sheet, nullptr);
        processEvents(20);
        auto* area = sheet->findChild<QScrollArea*>();
        ASSERT_NE(area, nullptr);
        int adds = 0;
        // Other buttons of the sheet, those that close it or clear the search for instance, are
        // left out; the add buttons are what the floating button could lie on.
        for (QAbstractButton* b : buttonsAtTheEnd(area)) {
            if (b->objectName() != QLatin1String("addUnitButton")) continue;
            ++adds;
            EXPECT_TRUE(uncovered(b)) << "an add button of the add list lies under something";
        }
        // Without at least one add button in view the loop would have proved nothing.
        EXPECT_GT(adds, 0);
        // The sheet is closed before the next width, so that modalSheet finds the new one and the
        // list below is free for the hit test.
        root_->closeTopModal();
        processEvents(20);
    }
}

// Proves the focus mark by pixels: each stop is drawn with the focus and without it, and enough
// pixels have to differ. No style or colour is named, so the look may change as long as it can be
// seen.
TEST_F(ListEditorFixture, TabShowsWhereTheFocusIs) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    addUnitsNamed(list, {"Battle Sisters Squad", "Canoness"});
    ListEditorScreen* screen = open(list);
    ASSERT_NE(screen, nullptr);
    screen->setFocus();
    processEvents();
    int seen = 0;
    bool sawRow = false;
    for (int i = 0; i < 14; ++i) {
        QWidget* before = QApplication::focusWidget();
        QKeyEvent tabKey(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        // Sent to the widget that has the focus, or to the screen when none has it, so that the
        // first press has a target.
        QApplication::sendEvent(before ? before : screen, &tabKey);
        processEvents();
        QWidget* focused = QApplication::focusWidget();
        // Leaves out presses that did not move the focus and stops outside the editor or not
        // visible; they use up one of the 14 presses but are not counted as seen.
        if (!focused || focused == before || !screen->isAncestorOf(focused) || !focused->isVisible()) continue;
        SCOPED_TRACE(focused->objectName().toStdString() + " " + focused->metaObject()->className());
        // A control inside a unit row shows the focus as the row's outline.
        ArrowNavItem* row = nullptr;
        for (QWidget* w = focused; w && !row; w = w->parentWidget()) row = qobject_cast<ArrowNavItem*>(w);
        // The widget whose look is examined is the whole row for a control inside one, and the
        // control itself otherwise.
        QWidget* shown = row ? static_cast<QWidget*>(row) : focused;
        QWidget* parent = shown->parentWidget();
        // Three pixels more on every side, and the picture is taken from the parent, because an
        // outline may be drawn outside the widget and would be cut off in a picture of the widget
        // alone.
        const QRect place = shown->geometry().adjusted(-3, -3, 3, 3);
        const QImage withFocus = parent->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
        // The focus is taken away for the second picture and given back afterwards; without that
        // the next Tab would start from nowhere and walk the same stops again.
        focused->clearFocus();
        processEvents();
        const QImage without = parent->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
        focused->setFocus(Qt::TabFocusReason);
        processEvents();
        int changed = 0;
        for (int y = 0; y < withFocus.height(); ++y)
            for (int x = 0; x < withFocus.width(); ++x)
                if (withFocus.pixel(x, y) != without.pixel(x, y)) ++changed;
        // Asks for as many changed pixels as the widget is wide, but for no more than 40: a button
        // 24 wide needs 24, a row 600 wide needs 40. A blinking cursor or a single dot does not
        // meet that on a wide control.
        EXPECT_GE(changed, std::min(shown->width(), 40)) << "the focus is not visible";
        ++seen;
        sawRow = sawRow || row != nullptr;
    }
    EXPECT_GE(seen, 4);
    EXPECT_TRUE(sawRow) << "Tab never reached a unit row";
}

// An edit can put new widgets at the end of the focus order although they stand in the middle of
// the screen. The test therefore copies a unit first and then checks that going backwards still
// follows what is seen, from the bottom row to the top one.
TEST_F(ListEditorFixture, ShiftTabAfterEditsVisitsEveryUnitMenuFromTheBottomUp) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    addUnitsNamed(list, {"Battle Sisters Squad", "Canoness", "Repentia Squad"});
    ListEditorScreen* screen = open(list);
    ASSERT_NE(screen, nullptr);
    // An edit builds the leader's card again; the cards below it stay as they were.
    chooseFromMenu(rowOf(screen, *unitNamed("Canoness")), "duplicate");
    ASSERT_TRUE(waitUntil([&] { return unitRows(screen).size() == 4; }));
    processEvents(50);

    QWidget* body = screen->findChild<QWidget*>(QStringLiteral("editRosterList"));
    ASSERT_NE(body, nullptr);
    std::vector<QToolButton*> menus;
    for (ArrowNavItem* row : unitRows(screen)) menus.push_back(row->findChild<QToolButton*>(QStringLiteral("unitMenu")));
    // Sorted by their height on the screen with the lowest first, which is the order Shift+Tab has
    // to follow; findChildren gives the order of creation, which is exactly what may differ after
    // an edit.
    std::stable_sort(menus.begin(), menus.end(), [](QWidget* a, QWidget* b) { return a->mapToGlobal(QPoint()).y() > b->mapToGlobal(QPoint()).y(); });
    ASSERT_EQ(menus.size(), 4u);
    // From the bottom row's menu, Shift+Tab as a keyboard types it: every menu above is reached
    // in turn, without the focus leaving the list on the way.
    menus.front()->setFocus(Qt::BacktabFocusReason);
    processEvents();
    std::vector<QToolButton*> visited{menus.front()};
    std::vector<std::string> outside;
    // Bounded at 60 presses, since a focus that runs in a circle without meeting every menu would
    // never end the loop.
    for (int i = 0; i < 60 && visited.size() < menus.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        processEvents();
        QWidget* focused = QApplication::focusWidget();
        // Stops outside the list are gathered instead of ending the test, so that the message can
        // tell how many there were and where the first one was.
        if (!focused || !body->isAncestorOf(focused)) {
            outside.push_back(focused ? focused->objectName().toStdString() : std::string("(none)"));
            continue;
        }
        auto* menu = qobject_cast<QToolButton*>(focused);
        if (menu && menu->objectName() == QLatin1String("unitMenu") && std::find(visited.begin(), visited.end(), menu) == visited.end())
            visited.push_back(menu);
    }
    // Compares the order as well as the number: four menus reached out of turn fail just as three
    // do.
    EXPECT_EQ(visited, menus) << "saw " << visited.size() << " of " << menus.size() << " unit menus";
    EXPECT_TRUE(outside.empty()) << "the focus left the list for " << outside.size() << " stops, first " << (outside.empty() ? "" : outside.front());
}

// The force's name is the one thing set here to make this a Crusade list. Deploying is done from
// the leader and taking back from the squad, so that the link is shown to work from both ends.
TEST_F(ListEditorFixture, InACrusadeListALeaderAndItsUnitDeployTogether) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    list->forces().front()->name = "Crusade Force";
    addUnitsNamed(list, {"Battle Sisters Squad", "Canoness"});
    ListEditorScreen* screen = open(list);
    ASSERT_NE(screen, nullptr);
    Selection* leader = unitNamed("Canoness");
    Selection* squad = unitNamed("Battle Sisters Squad");
    ASSERT_TRUE(leader && squad);
    // Attached directly on the list and not through the dialog, so the list is opened for edit
    // again to bring the rules and the screen up to date.
    leader->attached = squad->id;
    waitFor(controller->pipeline().openForEdit(current()));
    processEvents();
    // Gives "none" when the row has no chip, so a chip that was never made is told apart from one
    // with the wrong text.
    auto chipOf = [&](const Selection& unit) {
        auto* chip = rowOf(screen, unit)->findChild<QLabel*>("deployChip");
        return chip ? chip->text().toStdString() : std::string("none");
    };
    EXPECT_EQ(chipOf(*squad), "Undeployed");
    const auto keys = screen->unitMenuKeys(*leader);
    ASSERT_NE(std::find(keys.begin(), keys.end(), "deploy"), keys.end());
    const std::string force = screen->forceKeyOf(*current()->forces().front());
    // Calls what the menu would call, with the force's key beside the unit's id, as an action is
    // always meant for a unit within one force.
    screen->handleUnitAction("deploy", leader->id, force);
    waitFor(EditRosterDialogs::lastSave());
    processEvents();
    EXPECT_TRUE(leader->isDeployed());
    EXPECT_TRUE(squad->isDeployed());
    EXPECT_EQ(chipOf(*squad), "Deployed");
    screen->handleUnitAction("undeploy", squad->id, force);
    waitFor(EditRosterDialogs::lastSave());
    EXPECT_FALSE(leader->isDeployed());
    EXPECT_FALSE(squad->isDeployed());
}

// ---- Dialogs on a list without game data ----------------------------------------------------

class ListDialogsTest : public ListEditorFixture {
protected:
    // Makes the smallest list the dialogs need, one force with one unit "u1", in memory and
    // without installing game data. It is then put under edit, so editorDocument() holds this same
    // list and the tests can read the results of a dialog straight from `list`.
    void SetUp() override {
        ListEditorFixture::SetUp();
        list = std::make_shared<ArmyList>("dialogs-list", "Dialogs", "wh40k-10e");
        list->gameSystemName = "wh40k-10e_main";
        list->addForce(std::make_shared<Force>("f", "Force", "c", "Cat", "1"));
        auto unit = std::make_unique<Selection>("u1", "Squad", "e1", 1);
        unit->type = "unit";
        list->forces().front()->addSelection(std::move(unit));
        controller->pipeline().loadArmyList(list);
    }
    // Shows the dialog for the document under edit and returns it by its name, or nullptr if it
    // did not come up.
    EditorDialog* openNote(const QString& title, const QString& text) {
        EditRosterDialogs::showNoteEditDialog(controller->pipeline().documents().editorDocument(), title, text);
        processEvents();
        return dialogNamed(QStringLiteral("noteEditDialog"));
    }
    std::shared_ptr<ArmyList> list;
};

TEST_F(ListDialogsTest, EnterConfirmsAndEscapeClosesEveryDialog) {
    // The note and the counter must exist beforehand, because the first two cases open dialogs
    // that edit them by name.
    list->setNamedNote("Plan", "old plan");
    list->incrementCounter("Command Points");
    AppController& c = *controller;
    const std::shared_ptr<ListDocument> document = c.pipeline().documents().editorDocument();
    // Functions rather than dialogs, so that the helper can open a fresh one for each key it
    // tries; a dialog confirmed by Enter is closed and cannot be used again for Escape.
    const std::vector<std::pair<const char*, std::function<QDialog*()>>> cases = {
        {"note", [&] { return EditRosterDialogs::showNoteEditDialog(document, "Plan", "kept plan"); }},
        {"counter", [&] { return EditRosterDialogs::showCounterEditDialog(document, "Command Points", 1); }},
        {"unit notes", [&] { return EditRosterDialogs::showUnitNotesDialog(document, "u1"); }},
        {"rename unit", [&] { return EditRosterDialogs::showRenameDialog(document, "u1"); }},
        {"unit counters", [&] { return EditRosterDialogs::showCountersDialog(document, "u1"); }},
        {"attach", [&] { return EditRosterDialogs::showAttachDialog(c.pipeline(), document, "u1"); }},
        {"violations", [] { return ConstraintViolationsDialog::show({"Squad: requires min of 1"}); }},
        {"question", [] { return EditorDialog::ask("question", "Question", "Sure?", "Yes", {}); }},
        {"removal", [] { return EditorDialog::confirmRemoval("Remove Unit", "Squad", {}); }},
    };
    for (const auto& [what, open] : cases) {
        test::expectEnterAndEscape(what, open);
        // Closes whatever a case has left on the screen, such as a dialog that another one opened
        // in its turn, so that the next case starts with none.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        processEvents();
    }
    // Enter in the note's text box is a new line, not a save; Enter in the title field saves.
    EditorDialog* note = openNote("Plan", "line one");
    ASSERT_NE(note, nullptr);
    auto* body = note->findChild<QPlainTextEdit*>();
    ASSERT_NE(body, nullptr);
    body->setFocus();
    // Puts the cursor behind the text, so the new line is expected at the end: "line one" becomes
    // "line one\n". At the start it would push the text down and the comparison would fail.
    body->moveCursor(QTextCursor::End);
    test::pressOn(body, Qt::Key_Return);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(body->toPlainText(), "line one\n");
    auto* title = note->findChild<QLineEdit*>();
    ASSERT_NE(title, nullptr);
    title->setFocus();
    test::pressOn(title, Qt::Key_Return);
    EXPECT_EQ(dialogNamed(QStringLiteral("noteEditDialog")), nullptr);
    ASSERT_TRUE(list->notes && list->notes->find("Plan"));
    // rfind with the position 0 matches at the very beginning or not at all, so this asks whether
    // the saved note starts with the old text and leaves open what follows it.
    EXPECT_EQ(std::string(*list->notes->find("Plan")).rfind("line one", 0), 0u);
}

// Without attach associations in the data, a leader is offered the units its Leader ability
// lists (in either edition's markup); without such a list the dialog says that nothing in the
// data tells, and offers every unit that is no Character. A tap on a card attaches the leader.
TEST_F(ListDialogsTest, AttachOffersWhatTheLeaderAbilityListsOrSaysNothingCanBeKnown) {
    struct Case {
        const char* name;
        const char* leaderText;  // none: no Leader ability
        QStringList offered;
        bool known;
    };
    // The first text writes one name in capitals and puts a no-break space after the colon, yet
    // both squads have to be found. The second wraps the name in markup and goes on with a
    // sentence that must not be taken for a unit. In the third there is no ability, so the three
    // squads are offered and the Lieutenant, a Character, is not.
    const Case cases[] = {
        {"10th-edition list", "This model can be attached to the following units:\u00A0\n\n\u25A0 Intercessor Squad\n\u25A0 ASSAULT intercessor squad",
         {"Assault Intercessor Squad", "Intercessor Squad"}, true},
        {"11th-edition markup, then a note",
         "This model can be attached to the following unit:\n- **^^Terminator Squad^^**\nYou can attach it even if ...",
         {"Terminator Squad"}, true},
        {"no Leader ability", nullptr, {"Assault Intercessor Squad", "Intercessor Squad", "Terminator Squad"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto shown = std::make_shared<ArmyList>("attach-list", "Attach", "wh40k-10e");
        shown->addForce(std::make_shared<Force>("f", "Force", "c", "Cat", "1"));
        // The plain pointer is taken before the unit is moved into the force, which owns it from
        // then on; it stays good because the object itself does not move.
        auto add = [&](const char* id, const char* name, bool character) {
            auto unit = std::make_unique<Selection>(id, name, std::string("e-") + id, 1);
            unit->type = "unit";
            if (character) {
                Category category;
                category.name = "Character";
                unit->categories = std::vector<Category>{category};
            }
            Selection* added = unit.get();
            shown->forces().front()->addSelection(std::move(unit));
            return added;
        };
        Selection* captain = add("cap", "Captain", true);
        // A second Character that no text lists. It must never be offered, which also shows that
        // the third case leaves out Characters and not just the leader itself.
        add("lt", "Lieutenant", true);
        add("ts", "Terminator Squad", false);
        add("is", "Intercessor Squad", false);
        add("ai", "Assault Intercessor Squad", false);
        if (c.leaderText) {
            Profile leader;
            leader.name = "Leader";
            leader.typeName = "Abilities";
            Characteristic description;
            description.name = "Description";
            description.value = c.leaderText;
            leader.characteristics.push_back(description);
            captain->profiles = std::vector<Profile>{leader};
        }
        controller->pipeline().loadArmyList(shown);
        processEvents();
        QDialog* dialog = EditRosterDialogs::showAttachDialog(controller->pipeline(), controller->pipeline().documents().editorDocument(), "cap");
        ASSERT_NE(dialog, nullptr);
        processEvents();
        QStringList offered;
        // Any candidate will do for the tap, so the first one found is kept; the number 16 below
        // is the length of "attachCandidate:".
        QPushButton* first = nullptr;
        for (auto* card : dialog->findChildren<QPushButton*>())
            if (card->objectName().startsWith("attachCandidate:")) {
                offered << card->objectName().mid(16);
                if (!first) first = card;
            }
        offered.sort();
        EXPECT_EQ(offered, c.offered);
        auto* note = dialog->findChild<QLabel*>(QStringLiteral("attachUnknown"));
        // The remark that nothing is known must be visible exactly in the cases without a list. A
        // label that exists but is hidden counts as not shown.
        EXPECT_EQ(note != nullptr && note->isVisible(), !c.known);
        ASSERT_NE(first, nullptr);
        // The id is read first because the tap closes the dialog that owns the card.
        const std::string targetId = first->property("candidateId").toString().toStdString();
        clickWidget(first);
        waitFor(EditRosterDialogs::lastSave());
        ASSERT_NE(controller->pipeline().documents().editorListCell().value(), nullptr);
        const Selection* attached = nullptr;
        for (const auto& unit : controller->pipeline().documents().editorListCell().value()->forces().front()->selections)
            if (unit->id == "cap") attached = unit.get();
        ASSERT_NE(attached, nullptr);
        EXPECT_EQ(attached->attached.value_or(""), targetId);
    }
}

// Follows one dialog through a refusal, a cancelled replacement and a confirmed one, then opens a
// second for a title that is the note's own. After each answer both the dialog and the notes are
// looked at, so text typed by the user is shown not to be lost.
TEST_F(ListDialogsTest, RenamingANoteCleansRefusesBlanksAndAsksBeforeReplacing) {
    list->setNamedNote("Plan", "old plan");
    list->setNamedNote("Deployment", "old deployment");

    // A title that cleans to nothing is refused; the dialog stays open with its text.
    EditorDialog* dialog = openNote("Plan", "old plan");
    ASSERT_NE(dialog, nullptr);
    // Semicolons are taken out when a title is cleaned, so three of them leave nothing and the
    // save is refused.
    dialog->findChild<QLineEdit*>("noteName")->setText(";;;");
    click(button(dialog, "Save"));
    EXPECT_EQ(dialogNamed(QStringLiteral("noteEditDialog")), dialog);
    EXPECT_TRUE(EditorSnackbar::currentText().contains("Note name cannot be empty")) << EditorSnackbar::currentText().toStdString();
    EXPECT_EQ(list->notes->size(), 2u);

    // Another note's title: asked first; "Cancel" changes nothing and keeps the editor.
    dialog->findChild<QLineEdit*>("noteName")->setText("Deployment");
    dialog->findChild<QPlainTextEdit*>("noteContent")->setPlainText("new text");
    click(button(dialog, "Save"));
    EditorDialog* ask = dialogNamed(QStringLiteral("confirmReplace"));
    ASSERT_NE(ask, nullptr);
    click(button(ask, "Cancel"));
    EXPECT_EQ(dialogNamed(QStringLiteral("noteEditDialog")), dialog);
    EXPECT_EQ(*list->notes->find("Deployment"), "old deployment");
    EXPECT_TRUE(list->notes->contains("Plan"));

    // "Replace": one note under the new title with the edited text.
    click(button(dialog, "Save"));
    click(button(dialogNamed(QStringLiteral("confirmReplace")), "Replace"));
    waitFor(EditRosterDialogs::lastSave());
    EXPECT_EQ(dialogNamed(QStringLiteral("noteEditDialog")), nullptr);
    // Two notes become one: "Plan" was renamed onto "Deployment", so the old title is gone and the
    // text that stood under the new one has been replaced.
    EXPECT_EQ(list->notes->size(), 1u);
    EXPECT_EQ(*list->notes->find("Deployment"), "new text");

    // A title that cleans to the note's own title asks nothing and keeps one note.
    dialog = openNote("Deployment", "new text");
    // Without the semicolon this is "Deployment" again. The clash has to be looked for after the
    // cleaning and must not count the note itself, or the user would be asked whether to replace a
    // note with itself.
    dialog->findChild<QLineEdit*>("noteName")->setText("Deploy;ment");
    click(button(dialog, "Save"));
    EXPECT_EQ(dialogNamed(QStringLiteral("confirmReplace")), nullptr);
    EXPECT_EQ(list->notes->size(), 1u);
    EXPECT_TRUE(list->notes->contains("Deployment"));
}

TEST_F(ListDialogsTest, RenamingACounterCleansRefusesBlanksAndAsksBeforeReplacing) {
    struct Step {
        const char* typed;
        const char* value;
        bool refused;   // the editor stays open with an error
        bool asked;     // a replace question comes up (answered "Replace")
        std::vector<std::pair<std::string, std::int64_t>> after;
    };
    // In the third step "Kills" is renamed to the existing "CP" with the value 3: after the answer
    // "Replace" the old 7 is gone and so is "Kills", which leaves one counter, CP at 3. The first
    // two steps are refused and leave both counters as they were.
    const Step steps[] = {
        {";;;", "5", true, false, {{"Kills", 1}, {"CP", 7}}},
        {"   ", "5", true, false, {{"Kills", 1}, {"CP", 7}}},
        {"CP", "3", false, true, {{"CP", 3}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        // Set up anew for every step, so that each starts from Kills 1 and CP 7 whatever the step
        // before has done.
        list->counters.reset();
        list->setCounter("Kills", 1);
        list->setCounter("CP", 7);
        EditRosterDialogs::showCounterEditDialog(controller->pipeline().documents().editorDocument(), "Kills", 1);
        processEvents();
        EditorDialog* dialog = dialogNamed(QStringLiteral("counterEditDialog"));
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>("counterName")->setText(step.typed);
        dialog->findChild<QLineEdit*>("counterValue")->setText(step.value);
        click(button(dialog, "Save"));
        EditorDialog* ask = dialogNamed(QStringLiteral("confirmReplace"));
        EXPECT_EQ(ask != nullptr, step.asked);
        if (ask) click(button(ask, "Replace"));
        EXPECT_EQ(dialogNamed(QStringLiteral("counterEditDialog")) != nullptr, step.refused);
        if (step.refused) {
            EXPECT_TRUE(EditorSnackbar::currentText().contains("Counter name cannot be empty"));
        }
        // Copied into a vector of pairs in the order the counters are stored, so the comparison
        // covers their order along with names and values.
        std::vector<std::pair<std::string, std::int64_t>> now;
        for (const auto& [k, v] : *list->counters) now.emplace_back(k, v);
        EXPECT_EQ(now, step.after);
        if (EditorDialog* open = dialogNamed(QStringLiteral("counterEditDialog"))) open->reject();
        processEvents();
    }
}

TEST_F(ListDialogsTest, AUnitCounterNameThatCleansToNothingIsRefusedNotDropped) {
    // An empty name and the value 0 open the dialog for a new counter, and the last argument makes
    // it one of the unit "u1" and not of the list.
    EditRosterDialogs::showUnitCounterEditDialog(controller->pipeline().documents().editorDocument(), {}, 0, "u1");
    processEvents();
    EditorDialog* dialog = dialogNamed(QStringLiteral("counterEditDialog"));
    ASSERT_NE(dialog, nullptr);
    // Two quotation marks are cleaned away completely, so this is a blank name although the field
    // is not empty. It has to be refused with the dialog left open and nothing stored.
    dialog->findChild<QLineEdit*>("counterName")->setText("\"\"");
    click(button(dialog, "Save"));
    EXPECT_EQ(dialogNamed(QStringLiteral("counterEditDialog")), dialog);
    EXPECT_FALSE(list->forces().front()->selections.front()->counters.has_value());
    dialog->findChild<QLineEdit*>("counterName")->setText("Hits");
    // Not a whole number, so it is no valid counter value; the counter is still made and starts at
    // 0, as the last line of the test checks.
    dialog->findChild<QLineEdit*>("counterValue")->setText("2.5");
    click(button(dialog, "Save"));
    // Saving opens the unit's counters dialog again, with the new counter.
    EditorDialog* counters = dialogNamed(QStringLiteral("unitCountersDialog"));
    ASSERT_NE(counters, nullptr);
    EXPECT_NE(counters->findChild<QWidget*>("unitCounter:Hits"), nullptr);
    EXPECT_EQ(*list->forces().front()->selections.front()->counters->find("Hits"), 0);
}

TEST_F(ListDialogsTest, TheRouteArgumentsGiveTheListElseTheCurrentOneElseAnErrorList) {
    auto other = std::make_shared<ArmyList>("other", "Other", "wh40k-10e");
    struct Case {
        const char* what;
        QVariant arguments;
        std::string expectedId;
        std::string expectedName;
    };
    // A list given directly or under "armyList" is taken. A map without that key or with a null
    // under it falls back to the list under edit, and so does an argument that is neither a list
    // nor a map. Only a value of the wrong kind under the key, here the number 5, gives the
    // stand-alone list named "Error" with an empty id.
    const Case cases[] = {
        {"a list", ListEditorScreen::argumentsFor(other), "other", "Other"},
        {"a map with the list", QVariantMap{{"armyList", ListEditorScreen::argumentsFor(other)}}, "other", "Other"},
        {"a map without it", QVariantMap{{"something", 1}}, "dialogs-list", "Dialogs"},
        {"a map with a null list", QVariantMap{{"armyList", QVariant()}}, "dialogs-list", "Dialogs"},
        {"a map with something else", QVariantMap{{"armyList", 5}}, "", "Error"},
        {"text", QVariant(QStringLiteral("list")), "dialogs-list", "Dialogs"},
    };
    for (const auto& c : cases) {
        const auto list = ListEditorScreen::validateAndGetArmyList(c.arguments);
        ASSERT_NE(list, nullptr) << c.what;
        EXPECT_EQ(list->id, c.expectedId) << c.what;
        EXPECT_EQ(list->name, c.expectedName) << c.what;
    }
}

TEST(ConstraintViolationsDialogTest, TheUnmetWarlordIsNotShown) {
    // The message is recognised by its "Warlord > Warlord" path, and the space at its end does not
    // matter. The next line has the same wording without the path, which is an ordinary message
    // and is kept along with the other one.
    EXPECT_TRUE(ConstraintViolationsDialog::shownMessages({"A > Warlord > Warlord: requires min of 1, but has 0 "}).empty());
    EXPECT_EQ(ConstraintViolationsDialog::shownMessages({"Warlord: requires min of 1, but has 0", "x"}).size(), 2u);
}

// ---- The list under edit: one owner, refusals and the whole road --------------------------------

// The points of a unit as the game data gives them: the first unit or model entry of that name
// in the installed catalogue, read with a parser of its own (not the engine's readers).
std::int64_t catalogueUnitPoints(const QString& catalogueFile, const QString& unitName) {
    QFile file(catalogueFile);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    QXmlStreamReader xml(&file);
    // The names of the elements open at the moment, outermost first. Its size is the depth, which
    // is what tells an entry's own costs from those of the options nested inside it.
    std::vector<QString> stack;
    // The depth at which the wanted entry was found, or -1 as long as it has not been; once set,
    // later entries of the same name are no longer looked at.
    int entryDepth = -1;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString tag = xml.name().toString();
            const auto attributes = xml.attributes();
            if (entryDepth < 0 && tag == QLatin1String("selectionEntry") && attributes.value("name") == unitName &&
                (attributes.value("type") == QLatin1String("unit") || attributes.value("type") == QLatin1String("model")))
                entryDepth = static_cast<int>(stack.size());
            // An entry met with 3 elements open is pushed as the fourth and its "costs" as the
            // fifth, so its own "cost" starts with 5 open, which is the entry's depth plus 2. The
            // cost of a nested option lies deeper and does not match.
            if (entryDepth >= 0 && tag == "cost" && attributes.value("name") == QLatin1String("pts") &&
                static_cast<int>(stack.size()) == entryDepth + 2 && stack.back() == "costs")
                return attributes.value("value").toLongLong();
            stack.push_back(tag);
        } else if (token == QXmlStreamReader::EndElement) {
            stack.pop_back();
        }
    }
    return -1;
}

// The sum of every selection's points in a saved list file, read with a parser of its own.
std::int64_t pointsInListFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    QXmlStreamReader xml(&file);
    std::vector<QString> stack;
    // Sums over selections at any depth, so points that belong to an option inside a unit are
    // included. The grandparent has to be a "selection", which keeps out costs written elsewhere
    // in the file, such as a total of the list.
    std::int64_t sum = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString tag = xml.name().toString();
            if (tag == "cost" && xml.attributes().value("name") == QLatin1String("pts") && stack.size() >= 2 && stack.back() == "costs" &&
                stack[stack.size() - 2] == "selection")
                sum += static_cast<std::int64_t>(xml.attributes().value("value").toDouble());
            stack.push_back(tag);
        } else if (token == QXmlStreamReader::EndElement) {
            stack.pop_back();
        }
    }
    return sum;
}

// The file is named after the list's id, so it can be found for any list without asking the
// library, and renaming the list does not move it.
QString listFile(const ArmyList& list) {
    return AppDataDirectory::shared().filePath("army_lists/" + QString::fromStdString(list.id) + ".xml");
}

// Open list A, add units, change an option in the unit editor, remove a unit, switch to list
// B, reopen A: at every stop the bar and the file agree with the unit costs of the game data, and
// the selected unit is never one of a list that is no longer under edit.
TEST_F(ListEditorFixture, AWholeEditRoadMatchesTheCostsOfTheGameData) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    const QString catalogueFile = systemDirPath(QStringLiteral("wh40k-10e_main")) + "/Imperium - Adepta Sororitas.cat";
    // The expected points are read from the installed catalogue by the parser above, so a mistake
    // in the engine's own readers cannot cancel itself out. A result of 0 or less, the -1 for a
    // unit that is not there included, is a failure of its own.
    auto cost = [&](const char* name) {
        const std::int64_t points = catalogueUnitPoints(catalogueFile, QString::fromLatin1(name));
        EXPECT_GT(points, 0) << name;
        return points;
    };
    auto other = newList("Imperium - Adepta Sororitas");
    other->name = "Other list";
    addUnitsNamed(other, {"Seraphim Squad"});
    auto list = newList("Imperium - Adepta Sororitas");
    registerUnitEditorScreens();

    // Compares three places with the expected number: the pipeline's total, the text in the bar
    // and the sum over the saved file. The save is waited for before the file is read. A selected
    // unit, if there is one, has to be an object of the list under edit.
    auto expectTotal = [&](ListEditorScreen* screen, const ArmyList& shown, std::int64_t expected, const char* step) {
        SCOPED_TRACE(step);
        processEvents();
        EXPECT_EQ(controller->pipeline().totalPoints.value(), expected);
        EXPECT_TRUE(screen->pointsText().contains(QString::number(expected))) << screen->pointsText().toStdString();
        waitFor(EditRosterDialogs::lastSave());
        EXPECT_EQ(pointsInListFile(listFile(shown)), expected);
        if (Selection* selected = controller->pipeline().rulesState().selectedSelection()) {
            bool inList = false;
            for (const auto& force : current()->forces())
                for (const auto& unit : force->selections) inList = inList || unit.get() == selected;
            EXPECT_TRUE(inList) << "the selected unit is not one of the list under edit";
        }
    };

    // Back to the home screen as a player goes: the last back has finished (a back within 100 ms
    // of the one before is dropped as a double press), the editor's back button is pressed, and
    // the editor is gone before the next list opens (else the next open finds this one).
    auto leaveEditor = [&](ListEditorScreen* shown) {
        ASSERT_TRUE(waitUntil([] { return !NavigationService::isBackInProgress(); }));
        clickWidget(shown->findChild<QToolButton*>("editRosterBack"));
        waitFor(EditRosterDialogs::lastSave());
        ASSERT_TRUE(waitUntil([&] { return window_->findChild<ListEditorScreen*>() == nullptr; })) << "the back did not leave the editor";
        settleDeletes();
    };

    ListEditorScreen* screen = open(list);
    ASSERT_NE(screen, nullptr);
    screen->split()->setVisible(false);
    processEvents();
    click(screen->addButton());
    AddUnitSheet* sheet = modalSheet();
    ASSERT_NE(sheet, nullptr);
    addWithButton(sheet, "Battle Sisters Squad");
    addWithButton(sheet, "Canoness");
    addWithButton(sheet, "Repentia Squad");
    sheet->close();
    processEvents();
    expectTotal(screen, *list, cost("Battle Sisters Squad") + cost("Canoness") + cost("Repentia Squad"), "three units");

    // An option of the squad changed in the unit editor (wargear choices cost nothing here).
    Selection* squad = unitNamed("Battle Sisters Squad");
    ASSERT_NE(squad, nullptr);
    const std::string squadId = squad->id;
    screen->openSelection(squadId);
    processEvents();
    auto* editor = window_->findChild<EditSelectionScreen*>();
    ASSERT_NE(editor, nullptr);
    waitFor(editor->loaded(), 30000);
    processEvents();
    // The first enabled option that is not ticked is taken. If the squad has none, the plus button
    // of an option with a count serves as well, so the test does not depend on how the squad's
    // wargear is laid out.
    QCheckBox* option = nullptr;
    for (auto* tile : editor->findChildren<OptionTile*>())
        if (auto* check = tile->findChild<QCheckBox*>(QStringLiteral("optionCheck")); check && check->isEnabled() && !check->isChecked()) {
            option = check;
            break;
        }
    QToolButton* plus = nullptr;
    if (!option)
        for (auto* tile : editor->findChildren<OptionTile*>())
            if (auto* p = tile->findChild<QToolButton*>(QStringLiteral("optionPlus")); p && p->isEnabled()) {
                plus = p;
                break;
            }
    ASSERT_TRUE(option || plus) << "no option to change on the squad";
    // Kept to prove that the click changed something in the list: the option is free, so the
    // points alone would stay the same even if the click had been lost.
    const std::string before = ArmyListParser::generateXml(*current());
    if (option) option->click();
    else plus->click();
    processEvents();
    waitFor(EditRosterDialogs::lastSave());
    EXPECT_NE(ArmyListParser::generateXml(*current()), before) << "the option did not change the list";
    NavigationService::back();
    EXPECT_TRUE(waitUntil([&] { return window_->findChild<EditSelectionScreen*>() == nullptr; }));
    expectTotal(screen, *list, cost("Battle Sisters Squad") + cost("Canoness") + cost("Repentia Squad"), "option changed");

    chooseFromMenu(rowOf(screen, *unitNamed("Canoness")), "remove");
    waitFor(EditRosterDialogs::lastSave());
    expectTotal(screen, *list, cost("Battle Sisters Squad") + cost("Repentia Squad"), "unit removed");

    // A unit of this list is selected (the squad, from its editor); switching lists must drop it.
    if (controller->pipeline().documents().editorSession().selectedRef().empty()) controller->pipeline().documents().editorSession().select(unitNamed("Battle Sisters Squad"));
    // A precondition for what follows: with nothing selected, the switch to the other list would
    // have nothing to drop and the check on it would pass for the wrong reason.
    ASSERT_EQ(controller->pipeline().documents().editorSession().selectedRef().selectionId, squadId);
    ASSERT_NO_FATAL_FAILURE(leaveEditor(screen));
    screen = open(other);
    ASSERT_NE(screen, nullptr);
    // Asked in two places, the rules state and the documents, since a unit left behind in either
    // would point into a list that is no longer open.
    EXPECT_EQ(controller->pipeline().rulesState().selectedSelection(), nullptr);
    EXPECT_EQ(controller->pipeline().documents().editorSelectedCell().value(), nullptr);
    expectTotal(screen, *other, cost("Seraphim Squad"), "switched list");

    ASSERT_NO_FATAL_FAILURE(leaveEditor(screen));
    screen = open(list);
    ASSERT_NE(screen, nullptr);
    expectTotal(screen, *current(), cost("Battle Sisters Squad") + cost("Repentia Squad"), "reopened");
    EXPECT_NE(unitNamed("Battle Sisters Squad"), nullptr);
    EXPECT_NE(unitNamed("Repentia Squad"), nullptr);
    EXPECT_EQ(unitNamed("Canoness"), nullptr);
}

// A list whose catalogue does not load is not opened against the catalogue still in memory: the
// error is shown, nothing is recalculated, and the file stays byte for byte as it was.
TEST_F(ListEditorFixture, AListWhoseCatalogueFailsToLoadIsRefusedAndItsFileLeftAlone) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    addUnitsNamed(list, {"Battle Sisters Squad", "Canoness"});
    QFile saved(listFile(*list));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The exact bytes, and not the parsed list, are what has to survive; even a save of equal
    // contents in a different form would show.
    const QByteArray bytes = saved.readAll();
    saved.close();
    ASSERT_FALSE(bytes.isEmpty());

    // Another faction is in memory, and this list's catalogue is gone from the installed data
    // (the installed file is a link to the shared data: only the link goes).
    waitFor(controller->gameData().loadCatalogue(QStringLiteral("wh40k-10e_main"), QStringLiteral("Aeldari - Craftworlds")));
    ASSERT_TRUE(QFile::remove(systemDirPath(QStringLiteral("wh40k-10e_main")) + "/Imperium - Adepta Sororitas.cat"));
    // Lets go of the list under edit, so that the editor has to load what it needs and cannot go
    // on with what was already there.
    controller->pipeline().documents().editorSession().setList(nullptr);

    // Navigates directly and does not use open, because this load is expected to end in a dialog,
    // and that is what has to be waited for.
    NavigationService::toNamed(QStringLiteral("/edit-roster"), ListEditorScreen::argumentsFor(list));
    EXPECT_TRUE(waitUntil([&] { return dialogNamed(QStringLiteral("catalogueNotLoaded")) != nullptr; }));
    EditorDialog* dialog = dialogNamed(QStringLiteral("catalogueNotLoaded"));
    ASSERT_NE(dialog, nullptr);
    auto* text = dialog->findChild<QLabel*>(QStringLiteral("catalogueNotLoadedText"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("Could not load Imperium - Adepta Sororitas: "))) << text->text().toStdString();
    auto* screen = window_->findChild<ListEditorScreen*>();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(unitRows(screen).empty()) << "the list was shown against another catalogue";
    click(button(dialog, "OK"));
    processEvents(200);
    // Whatever the screens do on the way out, nothing writes the list.
    waitFor(controller->saveArmyList(list));
    // Opening and saving are asked for explicitly, after the refusal, as the strongest attempts to
    // write the list; the file is then compared byte for byte.
    waitFor(controller->pipeline().openForEdit(list));
    processEvents(200);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), bytes);
}


// Going over the battle size's limit is a violation: the status turns red, the total takes the
// warning colour and the violations dialog says by how much; back under, both clear.
TEST_F(ListEditorFixture, OverThePointsLimitTheTotalAndTheStatusWarn) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    addUnitsNamed(list, {"Battle Size", "Battle Sisters Squad", "Canoness"});
    // The limit is worked out from the list itself, from the battle size added above, so no number
    // has to be repeated here that a change of the data could make wrong.
    const std::optional<std::int64_t> limit = PointsLimit::forList(*list);
    ASSERT_TRUE(limit) << "the battle size names its limit";
    ListEditorScreen* screen = open(list);
    ASSERT_NE(screen, nullptr);
    auto* points = screen->findChild<QLabel*>(QStringLiteral("editRosterPoints"));
    ASSERT_NE(points, nullptr);
    EXPECT_FALSE(points->property("overLimit").toBool());
    // Copies of the squad until the list is over the limit.
    Selection* squad = unitNamed("Battle Sisters Squad");
    ASSERT_NE(squad, nullptr);
    // Adds one copy at a time until the total passes the limit and recalculates before every
    // round. The bound of 60 ends the loop if copies stop adding points, and the assertion after
    // it then fails.
    for (int i = 0; i < 60 && CostService::calculateTotalPoints(*current(), CostNames::of(controller->pipeline().rulesState().gameSystem())) <= *limit; ++i) {
        chooseFromMenu(rowOf(screen, *unitNamed("Battle Sisters Squad")), "duplicate");
        waitFor(EditRosterDialogs::lastSave());
    }
    const std::int64_t total = CostService::calculateTotalPoints(*current(), CostNames::of(controller->pipeline().rulesState().gameSystem()));
    ASSERT_GT(total, *limit);
    processEvents();
    EXPECT_TRUE(points->property("overLimit").toBool());
    saveScreenshot(screen, "list_editor_over_limit");
    EXPECT_TRUE(points->styleSheet().contains(AppTheme::overLimitText(AppColors::rosterEditorBackground()).name()));
    EXPECT_TRUE(screen->constraintStatusButton()->property("hasViolations").toBool());
    click(screen->constraintStatusButton());
    EditorDialog* dialog = dialogNamed(QStringLiteral("constraintViolationsDialog"));
    ASSERT_NE(dialog, nullptr);
    QStringList lines;
    for (auto* l : dialog->findChildren<QLabel*>(QStringLiteral("violationLine"))) lines << l->text();
    // The last number is the difference between the first two: a total of 2040 against a limit of
    // 2000 reads "2040 / 2000 pts (40 pts over)".
    const QString expected =
        QStringLiteral("\u2022 Points limit exceeded: %1 / %2 pts (%3 pts over).").arg(total).arg(*limit).arg(total - *limit);
    EXPECT_TRUE(lines.contains(expected)) << lines.join('|').toStdString();
    saveScreenshot(dialog, "list_editor_over_limit_violations");
    dialog->reject();
    processEvents();
    expectInStep(screen, "over the limit");

    // Takes the copy with index 1 each time and so never touches the first squad. One is removed
    // at once, since the list is known to be over the limit, and the loop goes on until the total
    // is at the limit or under it.
    chooseFromMenu(rowOf(screen, *unitNamed("Battle Sisters Squad", 1)), "remove");
    waitFor(EditRosterDialogs::lastSave());
    while (CostService::calculateTotalPoints(*current(), CostNames::of(controller->pipeline().rulesState().gameSystem())) > *limit) {
        chooseFromMenu(rowOf(screen, *unitNamed("Battle Sisters Squad", 1)), "remove");
        waitFor(EditRosterDialogs::lastSave());
    }
    processEvents();
    EXPECT_FALSE(points->property("overLimit").toBool());
    // The warning colour comes from a style sheet on the label. It has to be emptied again and not
    // merely set to another colour, so that the label goes back to the theme's own.
    EXPECT_TRUE(points->styleSheet().isEmpty());
    expectInStep(screen, "back under the limit");
}

// A unit row shows a mark exactly while the unit has violations of its own, with them as its tip.
TEST_F(ListEditorFixture, AUnitRowMarksItsOwnViolations) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    ListEditorScreen* screen = openNewList({"Battle Sisters Squad", "Canoness"});
    ASSERT_NE(screen, nullptr);
    Selection* squad = unitNamed("Battle Sisters Squad");
    Selection* leader = unitNamed("Canoness");
    ASSERT_TRUE(squad && leader);
    // The mark is a label that stands in the row all the time and is shown or hidden, so its
    // existence says nothing; the tests ask for its visibility.
    auto mark = [&](const Selection& unit) { return rowOf(screen, unit)->findChild<QLabel*>(QStringLiteral("unitViolationMark")); };
    ASSERT_NE(mark(*squad), nullptr);
    // Bound to the leader by its selection id. The second violation has none, as it concerns the
    // force, and must not be marked on any row although both are set together.
    ConstraintViolation own;
    own.message = "Canoness > Enhancements: requires max of 1, but has 2";
    own.selectionId = leader->id;
    ConstraintViolation forceWide;
    forceWide.message = "Battleline: requires min of 2, but has 0";
    controller->pipeline().constraintViolations.set({own, forceWide});
    processEvents();
    EXPECT_TRUE(mark(*leader)->isVisibleTo(screen));
    saveScreenshot(screen, "list_editor_unit_mark");
    EXPECT_EQ(mark(*leader)->toolTip().toStdString(), own.message);
    EXPECT_FALSE(mark(*squad)->isVisibleTo(screen)) << "a force-wide rule marks no unit";
    controller->pipeline().constraintViolations.set({forceWide});
    processEvents();
    EXPECT_FALSE(mark(*leader)->isVisibleTo(screen));
}

// Enter on a highlighted unit row opens the unit, as a tap does; removing the focused unit
// leaves the keyboard on the row that took its place.
TEST_F(ListEditorFixture, EnterOpensTheHighlightedRowAndRemovalKeepsTheFocusInTheList) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    ListEditorScreen* screen = openNewList({"Battle Sisters Squad", "Canoness", "Seraphim Squad"});
    ASSERT_NE(screen, nullptr);
    screen->split()->setVisible(false);
    processEvents();
    Selection* seraphim = unitNamed("Seraphim Squad");
    ASSERT_NE(seraphim, nullptr);
    // Finds the row afresh and moves the focus into it. The EXPECT reports a row that is not
    // there, and nothing is done with a null one.
    auto focusRowOf = [&](const Selection& unit) {
        ArrowNavItem* row = rowOf(screen, unit);
        EXPECT_NE(row, nullptr);
        if (row) row->focusRow(true);
        processEvents();
        return row;
    };
    ASSERT_TRUE(focusRowOf(*seraphim)->containsFocus());
    // Sent to whatever has the focus, as a key press would be, so the row gets it by way of the
    // widget inside it that holds the focus.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &enter);
    processEvents(50);
    EXPECT_EQ(tab(1)->topRouteName(), "/edit-selection");
    EXPECT_EQ(controller->pipeline().rulesState().selectedSelection(), seraphim);
    NavigationService::back();
    processEvents(50);
    ASSERT_EQ(tab(1)->topRouteName(), "/edit-roster");

    // The rows in screen order; remove the first one from its own menu while it has the focus.
    std::vector<ArrowNavItem*> rows = ArrowNavList::of(rowOf(screen, *seraphim))->rows();
    ASSERT_GE(rows.size(), 3u);
    // Names and not pointers are kept: the first row disappears with its unit, and the second may
    // be drawn again.
    const QString removed = rows[0]->objectName();
    const QString next = rows[1]->objectName();
    rows[0]->focusRow(true);
    processEvents();
    ASSERT_TRUE(rows[0]->containsFocus());
    chooseFromMenu(rows[0], "remove");
    waitFor(EditRosterDialogs::lastSave());
    processEvents(50);
    EXPECT_EQ(screen->findChild<ArrowNavItem*>(removed), nullptr);
    auto* now = screen->findChild<ArrowNavItem*>(next);
    ASSERT_NE(now, nullptr);
    // The focus may be moved only after the body has been redrawn, so it is waited for, but for 2
    // seconds at most.
    EXPECT_TRUE(waitUntil([&] { return now->containsFocus(); }, 2000)) << "the focus left the list";
    saveScreenshot(screen, "list_editor_focus_after_removal");
}

// An 11th-edition catalogue whose library is not installed is refused with the library's name.
TEST_F(ListEditorFixture, ACatalogueWithoutItsLibraryIsRefusedNamingTheLibrary) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    installGameSystem(dir, QStringLiteral("wh40k-11e_main"));
    // Loads the game system alone. newList is not used because it loads the catalogue as well, and
    // that load is what has to fail here, in the editor.
    waitFor(controller->gameData().loadGameSystem(QStringLiteral("wh40k-11e_main")));
    auto created = controller->library().createRoster("No library", "wh40k-11e", "Imperium - Ultramarines", controller->pipeline().rulesState().gameSystem()->forceEntries.front());
    waitFor(created);
    auto list = created.result();
    ASSERT_NE(list, nullptr);
    controller->pipeline().documents().editorSession().setList(nullptr);
    NavigationService::toNamed(QStringLiteral("/edit-roster"), ListEditorScreen::argumentsFor(list));
    EXPECT_TRUE(waitUntil([&] { return dialogNamed(QStringLiteral("catalogueNotLoaded")) != nullptr; }));
    EditorDialog* dialog = dialogNamed(QStringLiteral("catalogueNotLoaded"));
    ASSERT_NE(dialog, nullptr);
    const QString text = dialog->findChild<QLabel*>(QStringLiteral("catalogueNotLoadedText"))->text();
    // The library's name has to appear in quotation marks, so that the user learns what to install
    // and does not just read that something failed.
    EXPECT_TRUE(text.contains(QStringLiteral("\"Imperium - Space Marines\""))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Imperium - Ultramarines needs the library"))) << text.toStdString();
    saveScreenshot(dialog, "catalogue_missing_library");
    auto* screen = window_->findChild<ListEditorScreen*>();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(unitRows(screen).empty());
    click(button(dialog, "OK"));
    processEvents(200);
}

// Closing the editor lets go of the list and of the catalogue data loaded for it; the next open
// reads both again and shows the same list.
TEST_F(ListEditorFixture, ClosingTheEditorReleasesTheListAndItsCatalogueAndReopeningShowsItAgain) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    addUnitsNamed(list, {"Canoness", "Battle Sisters Squad"});
    // Opened by id each time, as the home's tile opens it: the test keeps no copy of the list.
    const std::string id = list->id;
    list.reset();
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        // Opens the document through its id, so that the future and then the editor are its
        // holders and no pointer of the test keeps it alive.
        Future<std::shared_ptr<ListDocument>> opening = controller->pipeline().documents().open(id);
        waitFor(opening);
        ListEditorScreen* screen = open(opening.result()->list());
        // The finished future still holds the document and with it the list. Unless it is emptied
        // here, the weak pointer below could not expire.
        opening = {};
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(current(), nullptr);
        EXPECT_EQ(current()->id, id);
        EXPECT_NE(controller->pipeline().rulesState().catalogue(), nullptr);
        EXPECT_FALSE(controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks.empty());
        EXPECT_EQ(unitRows(screen).size(), 2u);
        // Watches the list without holding it, so it tells after closing whether anyone else still
        // does.
        std::weak_ptr<ArmyList> opened = current();
        screen->goBack();
        waitFor(EditRosterDialogs::lastSave());
        ASSERT_TRUE(waitUntil([&] { return window_->findChild<ListEditorScreen*>() == nullptr; }));
        // Widgets that were closed may wait to be deleted and hold the list until then, so those
        // deletions are carried out before the pointers are judged.
        settleDeletes();
        ASSERT_TRUE(waitUntil([] { return !NavigationService::isBackInProgress(); }));
        EXPECT_EQ(current(), nullptr);
        EXPECT_TRUE(opened.expired());
        EXPECT_EQ(controller->pipeline().rulesState().catalogue(), nullptr);
        EXPECT_EQ(controller->pipeline().rulesState().libraries(), nullptr);
        EXPECT_TRUE(controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks.empty());
    }
}

// An edit made after the editor was closed and opened again (the catalogue, its index and the
// engine's caches read again) is priced and checked against the data read for the new open, and
// is what the next open shows.
TEST_F(ListEditorFixture, AListOpenedAgainAfterClosingIsEditedAgainstItsReloadedCatalogue) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    auto list = newList("Imperium - Adepta Sororitas");
    addUnitsNamed(list, {"Canoness", "Battle Sisters Squad"});
    // Waits until the editor is gone, its deletions are done and the back has finished, in that
    // order, because the next round would otherwise find the old screen or have its own back
    // dropped.
    auto closeEditor = [&](ListEditorScreen* screen) {
        screen->goBack();
        waitFor(EditRosterDialogs::lastSave());
        ASSERT_TRUE(waitUntil([&] { return window_->findChild<ListEditorScreen*>() == nullptr; }));
        settleDeletes();
        ASSERT_TRUE(waitUntil([] { return !NavigationService::isBackInProgress(); }));
    };
    // Carried from one round to the next, so that the points seen on reopening can be compared
    // with those at closing.
    std::int64_t pointsWhenClosed = 0;
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ListEditorScreen* screen = open(list);
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(current(), nullptr);
        // Each round leaves one more copy of the squad, so the rounds have to open with 2, 3 and 4
        // units.
        EXPECT_EQ(unitRows(screen).size(), std::size_t(2 + cycle)) << "the copies made before closing are there";
        if (cycle > 0) {
            EXPECT_EQ(current()->points, pointsWhenClosed);
        }
        expectInStep(screen, "opened");
        const std::int64_t before = current()->points;
        chooseFromMenu(rowOf(screen, *unitNamed("Battle Sisters Squad")), "duplicate");
        expectInStep(screen, "duplicated");
        EXPECT_GT(current()->points, before);
        pointsWhenClosed = current()->points;
        closeEditor(screen);
        // Confirms that the catalogue was released, without which the next round would not be
        // working with data that was read again.
        EXPECT_EQ(controller->pipeline().rulesState().catalogue(), nullptr);
    }
}


// The editor shows the list it opened as that list's document holds it: another list put under
// edit meanwhile (the home screen does so before the next editor opens) changes neither what the
// editor shows nor where its edits go.
TEST_F(ListEditorFixture, AnotherListPutUnderEditLeavesTheOpenEditorOnItsOwnList) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    addUnitsNamed(newList("Imperium - Adepta Sororitas"), {"Seraphim Squad"});
    ListEditorScreen* screen = open(current());
    ASSERT_NE(screen, nullptr);
    // The copy the editor read when it opened.
    const std::shared_ptr<ArmyList> list = current();
    const QString title = screen->titleText();
    // Looks in the list it is given and not in current(), as this test has two lists and has to
    // tell which of them took the edit.
    const auto seraphimIn = [](const ArmyList& of) {
        std::vector<const Selection*> found;
        for (const auto& force : of.forces())
            for (const auto& unit : force->selections)
                if (unit->name == "Seraphim Squad") found.push_back(unit.get());
        return found;
    };
    ASSERT_EQ(seraphimIn(*list).size(), 1u);

    auto next = newList("Imperium - Adepta Sororitas");
    next->name = "The next list";
    // Puts the next list under edit behind the open editor's back, with no navigation, which is
    // the state the home screen creates.
    controller->pipeline().loadArmyList(next);
    processEvents(50);
    EXPECT_EQ(current(), next);
    EXPECT_EQ(screen->titleText().toStdString(), title.toStdString()) << "the editor took the title of the list put under edit";
    ArrowNavItem* row = rowOf(screen, *seraphimIn(*list).front());
    ASSERT_NE(row, nullptr) << "the editor drew the list put under edit";

    chooseFromMenu(row, "duplicate");
    waitFor(EditRosterDialogs::lastSave());
    processEvents(50);
    EXPECT_EQ(seraphimIn(*list).size(), 2u) << "the duplicate went elsewhere";
    EXPECT_TRUE(seraphimIn(*next).empty()) << "the list put under edit took the editor's edit";
    // Counts the squads of the editor's list that have a visible row, so the copy has to be drawn
    // in the open editor as well as stored.
    int shown = 0;
    for (const Selection* unit : seraphimIn(*list))
        if (ArrowNavItem* drawn = rowOf(screen, *unit); drawn && drawn->isVisibleTo(screen)) ++shown;
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(screen->titleText().toStdString(), title.toStdString());
}

// With another list put under edit from elsewhere, every dialog of the editor, its add and the unit
// it opens still work on the list the editor shows, and the list under edit takes none of them.
TEST_F(ListEditorFixture, TheEditorsDialogsAddAndOpenedUnitStayOnItsListWhileAnotherIsUnderEdit) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir);
    registerUnitEditorScreens();
    addUnitsNamed(newList("Imperium - Adepta Sororitas"), {"Canoness", "Battle Sisters Squad", "Seraphim Squad"});
    resizeWindow(1280, 900);
    ListEditorScreen* screen = open(current());
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->document(), nullptr);
    screen->split()->setVisible(true);
    processEvents();
    ASSERT_TRUE(screen->split()->isShown());
    const std::string shownId = current()->id;

    auto next = newList("Imperium - Adepta Sororitas");
    next->name = "The next list";
    controller->pipeline().loadArmyList(next);
    processEvents(50);
    ASSERT_EQ(current(), next);
    ASSERT_NE(next->id, shownId);

    // Asks the screen's document each time and not current(), which belongs to the other list from
    // here on; mixing the two up would make every step below check the wrong list.
    const auto shown = [&] { return screen->document()->list(); };
    const auto unitIn = [](const ArmyList& list, const std::string& name) -> Selection* {
        for (const auto& force : list.forces())
            for (const auto& unit : force->selections)
                if (unit->name == name) return unit.get();
        return nullptr;
    };
    // Gives nullptr for a unit that is not in the editor's list, which chooseFromMenu then
    // reports.
    const auto rowNamed = [&](const std::string& name) -> QWidget* {
        Selection* unit = unitIn(*shown(), name);
        return unit ? rowOf(screen, *unit) : nullptr;
    };
    // What any of the steps below could write into a list.
    const auto detailsOf = [](const ArmyList& list) {
        std::string out = list.name;
        if (list.notes)
            for (const auto& [title, text] : *list.notes) out += "|note " + title + "=" + text;
        if (list.counters)
            for (const auto& [name, value] : *list.counters) out += "|counter " + name + "=" + std::to_string(value);
        for (const auto& force : list.forces())
            for (const auto& unit : force->selections) {
                out += "|unit " + unit->name + " notes=" + unit->notes.value_or("") + " attached=" + unit->attached.value_or("");
                if (unit->counters)
                    for (const auto& [name, value] : *unit->counters) out += " " + name + "=" + std::to_string(value);
            }
        return out;
    };
    // Written down before the first step. Every step compares the other list with this one text,
    // so a stray edit is caught in whichever step it happens.
    const std::string nextBefore = detailsOf(*current());
    // Opens the entries dialog from the configuration card's add button and presses the given
    // tile. The card is looked up at every call, as an earlier step may have rebuilt it.
    const auto configurationTile = [&](const QString& tileName) {
        auto* configuration = screen->findChild<QWidget*>(QStringLiteral("categoryCard:Configuration"));
        ASSERT_NE(configuration, nullptr);
        click(configuration->findChild<QToolButton*>(QStringLiteral("categoryAdd")));
        EditorDialog* entries = dialogNamed(QStringLiteral("selectionEntriesDialog"));
        ASSERT_NE(entries, nullptr);
        clickWidget(entries->findChild<QWidget*>(tileName));
    };

    // An edit made through the interface together with a question to a list whether it took that
    // edit.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::function<bool(const ArmyList&)> took;
    };
    // The steps share one list and run in this order. The renamed Seraphim are not used again,
    // while the Canoness and the Battle Sisters keep their names because later steps look them up
    // by name.
    const std::vector<Step> steps = {
        {"rename a unit",
         [&] {
             chooseFromMenu(rowNamed("Seraphim Squad"), "rename");
             EditorDialog* dialog = dialogNamed(QStringLiteral("renameDialog"));
             ASSERT_NE(dialog, nullptr);
             dialog->findChild<QLineEdit*>("renameField")->setText("Wings of the Saint");
             click(button(dialog, "Rename"));
         },
         [&](const ArmyList& list) { return unitIn(list, "Wings of the Saint") != nullptr; }},
        {"a unit's notes",
         [&] {
             chooseFromMenu(rowNamed("Canoness"), "notes");
             EditorDialog* dialog = dialogNamed(QStringLiteral("unitNotesDialog"));
             ASSERT_NE(dialog, nullptr);
             dialog->findChild<QPlainTextEdit*>("unitNotes")->setPlainText("Leads from the front");
             click(button(dialog, "Save"));
         },
         [&](const ArmyList& list) {
             const Selection* unit = unitIn(list, "Canoness");
             return unit && unit->notes.value_or("") == "Leads from the front";
         }},
        {"a unit's counter",
         [&] {
             chooseFromMenu(rowNamed("Battle Sisters Squad"), "counters");
             EditorDialog* counters = dialogNamed(QStringLiteral("unitCountersDialog"));
             ASSERT_NE(counters, nullptr);
             click(counters->findChild<QPushButton*>(QStringLiteral("addCounter")));
             EditorDialog* dialog = dialogNamed(QStringLiteral("counterEditDialog"));
             ASSERT_NE(dialog, nullptr);
             dialog->findChild<QLineEdit*>("counterName")->setText("Kills");
             dialog->findChild<QLineEdit*>("counterValue")->setText("3");
             click(button(dialog, "Save"));
             // Saving the counter brings the unit's counters dialog back, so it is closed here;
             // left open, it would stand in the way of the following steps.
             if (EditorDialog* again = dialogNamed(QStringLiteral("unitCountersDialog"))) click(button(again, "Close"));
         },
         [&](const ArmyList& list) {
             const Selection* unit = unitIn(list, "Battle Sisters Squad");
             return unit && unit->counters && unit->counters->contains("Kills") && *unit->counters->find("Kills") == 3;
         }},
        {"attach a leader",
         [&] {
             chooseFromMenu(rowNamed("Canoness"), "attach");
             EditorDialog* dialog = dialogNamed(QStringLiteral("attachDialog"));
             ASSERT_NE(dialog, nullptr);
             click(dialog->findChild<QPushButton*>(QStringLiteral("attachCandidate:Battle Sisters Squad")));
         },
         [&](const ArmyList& list) {
             const Selection* leader = unitIn(list, "Canoness");
             const Selection* squad = unitIn(list, "Battle Sisters Squad");
             return leader && squad && leader->attached.value_or("") == squad->id;
         }},
        {"the list's note",
         [&] {
             configurationTile(QStringLiteral("configNotes"));
             EditorDialog* dialog = dialogNamed(QStringLiteral("noteEditDialog"));
             ASSERT_NE(dialog, nullptr);
             dialog->findChild<QLineEdit*>("noteName")->setText("Plan");
             dialog->findChild<QPlainTextEdit*>("noteContent")->setPlainText("Hold the centre");
             click(button(dialog, "Save"));
         },
         [&](const ArmyList& list) { return list.notes && list.notes->contains("Plan"); }},
        {"the list's counter",
         [&] {
             configurationTile(QStringLiteral("configCounters"));
             EditorDialog* dialog = dialogNamed(QStringLiteral("counterEditDialog"));
             ASSERT_NE(dialog, nullptr);
             dialog->findChild<QLineEdit*>("counterName")->setText("Command Points");
             dialog->findChild<QLineEdit*>("counterValue")->setText("2");
             click(button(dialog, "Save"));
         },
         [&](const ArmyList& list) { return list.counters && list.counters->contains("Command Points"); }},
        {"add from the docked list",
         [&] {
             screen->openAddUnitBrowser();
             processEvents();
             ASSERT_NE(screen->dockedSheet(), nullptr);
             addWithButton(screen->dockedSheet(), "Repentia Squad");
         },
         [&](const ArmyList& list) { return unitIn(list, "Repentia Squad") != nullptr; }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        waitFor(EditRosterDialogs::lastSave());
        processEvents(50);
        EXPECT_TRUE(step.took(*shown())) << "the editor's list did not take it";
        // Makes sure that the other list is still the one under edit; had a step switched back to
        // the editor's list, the comparison below would say nothing.
        ASSERT_EQ(current()->id, next->id);
        EXPECT_EQ(detailsOf(*current()), nextBefore) << "the list under edit took the editor's edit";
    }

    // The unit opened from the editor is the editor's list's, and the unit editor works on it.
    Selection* squad = unitIn(*shown(), "Battle Sisters Squad");
    ASSERT_NE(squad, nullptr);
    const std::string squadId = squad->id;
    clickWidget(rowOf(screen, *squad)->findChild<QWidget*>("unitCard"));
    processEvents(50);
    // The selection is kept by the document's own session, so it has to show up there, while the
    // session of the list under edit stays without one.
    EXPECT_EQ(screen->document()->session().selectedRef().selectionId, squadId);
    auto* unitEditor = screen->findChild<EditSelectionScreen*>();
    ASSERT_NE(unitEditor, nullptr);
    EXPECT_EQ(unitEditor->document(), screen->document()) << "the unit editor took the list under edit";
    EXPECT_TRUE(controller->pipeline().documents().editorSession().selectedRef().empty()) << "the list under edit took the editor's selection";
    // Opened from its menu, the pane's entry is titled with the editor's list's unit.
    chooseFromMenu(rowOf(screen, *unitIn(*shown(), "Battle Sisters Squad")), "edit");
    processEvents(50);
    const PaneEntryPtr entry = screen->split()->topOf(QStringLiteral("unit"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->title);
    // The title is worked out when it is asked for, so it is called here, while the other list is
    // under edit, and must still name the unit of the editor's list.
    EXPECT_EQ(entry->title().toStdString(), "Battle Sisters Squad");
}

}  // namespace
}  // namespace tallyhorn::test
