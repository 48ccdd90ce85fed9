// The main screens as a player sees them, measured in the shown window: every text at least
// 4.5:1 and every icon 3:1 against what is drawn behind it, in each palette, after switching the
// palette with the screen open (stale colours of the old palette fail here); and at 160 % text,
// no text cut, no control run past its holder, no button lying under another.
// With TALLYHORN_SCREENSHOT_DIR set, each stop is saved as look_<screen>_<palette>.png.
#include "ui/support/program_window.h"
#include "app/shell/list_library.h"
#include "ui/support/screen_audit.h"
#include "ui/road/road_steps.h"

#include "core/building/unit_builder.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/rules/rules_state.h"
#include "support/test_data.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/dice/mathhammer_screen.h"
#include "ui/list_editor/add_unit_sheet.h"
#include "ui/list_editor/list_editor_screen.h"
#include "ui/view/view_roster_screen.h"

#include "app/base/service_registry.h"
#include "app/games/game_tracking_controller.h"
#include "app/games/opponent_list_store.h"
#include "app/games/match_history_service.h"
#include "core/games/match_fixtures.h"
#include "core/gamedata/reference_records.h"
#include "ui/reference/reference_unit_argument.h"
#include "support/servers/reference_site_stand_in.h"
#include "ui/base/main_tab_shell_controller.h"
#include "ui/base/split_pane_controller.h"
#include "ui/games/game_tracking_screen.h"
#include "ui/games/game_tracking_widgets.h"
#include "ui/theme/text_style.h"

#include <QtCore/QDir>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QDialog>

#include <functional>

namespace tallyhorn::test {
namespace {

// A test calls buildList() first, because the editor and calculator stops open list_. The stops
// then go one after another through the same window, and each begins by returning home, so that
// none depends on the screen the one before it left open.
class ScreenLookTest : public ProgramWindowFixture {
protected:
    // The name goes into the findings and the screenshot file names. The function brings the
    // screen up, waits for its content, and returns false when the screen did not appear in time.
    struct Stop {
        const char* name;
        std::function<bool()> open;
    };

    // The steps build on one another: the data is installed before the program starts, the game
    // system is loaded before its catalogue, and the roster needs the first force entry of the
    // loaded system. False means that the data folder is absent, which the tests turn into a skip.
    bool buildList() {
        auto dir = gameDataDir("wh40k-10e");
        if (!dir) return false;
        installGameSystem(*dir);
        start();
        awaitValue(controller_->gameData().loadGameSystem(QStringLiteral("wh40k-10e_main")));
        awaitValue(controller_->gameData().loadCatalogue(QStringLiteral("wh40k-10e_main"), QStringLiteral("Imperium - Space Marines")));
        list_ = awaitValue(controller_->library().createRoster("Look test", "wh40k-10e", "Imperium - Space Marines",
                                                     controller_->pipeline().rulesState().gameSystem()->forceEntries.front()));
        controller_->pipeline().loadArmyList(list_);
        controller_->pipeline().rulesState().populateSharedSelectionEntries();
        // The shared entries must have been populated above, or this loop finds nothing. The type
        // check keeps out an upgrade that carries the same name as a unit.
        for (const auto& entry : controller_->pipeline().rulesState().sharedData().selectionEntriesFromLinks)
            if ((entry.name == "Intercessor Squad" || entry.name == "Captain") && entry.type != "upgrade")
                addSelectionFromEntry(controller_->pipeline().rulesState(), *list_->forces().front(), entry);
        awaitValue(controller_->pipeline().openForEdit(list_));
        awaitValue(controller_->saveArmyList(list_));
        return true;
    }

    // A Gaslands team of two vehicles, for the generic builder's screens; false without its data.
    bool buildGaslandsList() {
        auto dir = gameDataDir("gaslands");
        if (!dir) return false;
        // The id given at installation is the one the two loads below ask for, so the three must
        // stay equal.
        installGameSystem(*dir, QStringLiteral("gaslands_main"));
        awaitValue(controller_->gameData().loadGameSystem(QStringLiteral("gaslands_main")));
        awaitValue(controller_->gameData().loadCatalogue(QStringLiteral("gaslands_main"), QStringLiteral("Gaslands")));
        gaslands_ = awaitValue(controller_->library().createRoster("Gas test", "gaslands", "Gaslands",
                                                         controller_->pipeline().rulesState().gameSystem()->forceEntries.front()));
        controller_->pipeline().loadArmyList(gaslands_);
        controller_->pipeline().rulesState().populateSharedSelectionEntries();
        for (const auto& entry : controller_->pipeline().rulesState().sharedData().selectionEntriesFromLinks)
            if ((entry.name == "Car" || entry.name == "Buggy") && entry.type != "upgrade") addSelectionFromEntry(controller_->pipeline().rulesState(), *gaslands_->forces().front(), entry);
        awaitValue(controller_->pipeline().openForEdit(gaslands_));
        awaitValue(controller_->saveArmyList(gaslands_));
        return true;
    }
    bool view(const std::shared_ptr<ArmyList>& list) {
        home();
        NavigationService::toNamed(QStringLiteral("/view-roster"), armyListArgument(list));
        ViewRosterScreen* screen = nullptr;
        // The condition stores the screen as it tests for it, so the pointer is set once the wait
        // succeeds. Waiting for loaded() afterwards matters because the screen exists before its
        // content does.
        if (!waitUntil([&] { return (screen = ViewRosterScreen::current()) != nullptr; })) return false;
        awaitValue(screen->loaded());
        processEvents(100);
        return true;
    }

    // The tab is set first and the routes are left after it, so a stop starts from the same place
    // whatever was open. The result is true only when the home title is really shown, within ten
    // seconds.
    bool home() {
        tabs()->setIndex(0);
        NavigationService::goToAppHome();
        processEvents(100);
        return waitUntil([this] { return shown(QStringLiteral("homeTitle")) != nullptr; }, std::chrono::seconds(10));
    }
    bool editor() {
        home();
        NavigationService::toNamed(QStringLiteral("/edit-roster"), ListEditorScreen::argumentsFor(list_));
        ListEditorScreen* screen = nullptr;
        if (!waitUntil([&] { return (screen = window_->findChild<ListEditorScreen*>()) != nullptr; })) return false;
        awaitValue(screen->loaded());
        processEvents(100);
        return true;
    }
    // The browser is opened from a loaded editor. A sheet counts only when it is visible and
    // already lists something, since an empty sheet would be measured without its rows.
    bool addUnits() {
        if (!editor()) return false;
        window_->findChild<ListEditorScreen*>()->openAddUnitBrowser();
        return waitUntil([this] {
            for (AddUnitSheet* sheet : window_->findChildren<AddUnitSheet*>())
                if (sheet->isVisible() && !sheet->shown().empty()) return true;
            return false;
        });
    }
    bool calculator() {
        home();
        NavigationService::toNamed(QStringLiteral("/view-roster"), armyListArgument(list_));
        ViewRosterScreen* view = nullptr;
        if (!waitUntil([&] { return (view = ViewRosterScreen::current()) != nullptr; })) return false;
        awaitValue(view->loaded());
        processEvents(100);
        // More than one button may carry this name, some of them hidden, so the visible one is
        // looked for; with several visible the last one found is clicked. None at all makes the
        // stop fail.
        QAbstractButton* calc = nullptr;
        for (auto* b : window_->findChildren<QAbstractButton*>(QStringLiteral("calculatorButton")))
            if (b->isVisible()) calc = b;
        if (!calc) return false;
        calc->click();
        MathHammerScreen* screen = nullptr;
        // The calculator can be visible while it still loads, so both states are checked before
        // the stop counts as open.
        return waitUntil([&] { return (screen = window_->findChild<MathHammerScreen*>()) && screen->isVisible() && !screen->isLoading(); });
    }
    bool createRoster() {
        home();
        NavigationService::toNamed(QStringLiteral("/create-roster"));
        // The dropdown fills after the screen appears. Asking for more than five entries, so at
        // least six, keeps the stop from being measured with an empty or barely filled box.
        return waitUntil([this] {
            auto* box = shown<QComboBox>(QStringLiteral("catalogueDropdown"));
            return box && box->count() > 5;
        });
    }
    // Index 0 is the home tab; the stops below use 1 for reference, 2 for play and 4 for settings.
    // This always returns true, so a tab that does not come up shows in the measurements or the
    // screenshots, not in the assertion on the stop.
    bool tab(int index) {
        home();
        tabs()->setIndex(index);
        processEvents(300);
        return true;
    }

    // The functions capture the fixture and read list_ when they run, not when the vector is made.
    // They must not be kept beyond the test that asked for them.
    std::vector<Stop> stops() {
        return {
            {"home", [this] { return home(); }},
            {"list_editor", [this] { return editor(); }},
            {"add_units", [this] { return addUnits(); }},
            {"create_roster", [this] { return createRoster(); }},
            {"calculator", [this] { return calculator(); }},
            {"reference", [this] { return tab(1); }},
            {"play", [this] { return tab(2); }},
            {"settings", [this] { return tab(4); }},
        };
    }

    // An empty list passes. Otherwise the message gives the full number of findings but prints at
    // most the first 400: with 450 findings it says 450 and lists 400 of them.
    static void report(const char* what, const std::vector<std::string>& findings) {
        std::string all;
        for (std::size_t i = 0; i < findings.size() && i < 400; ++i) all += "\n  " + findings[i];
        EXPECT_TRUE(findings.empty()) << findings.size() << " " << what << ":" << all;
    }

    std::shared_ptr<ArmyList> list_;
    std::shared_ptr<ArmyList> gaslands_;
};

TEST_F(ScreenLookTest, EveryTextReadsInEveryPaletteAlsoAfterASwitchWithTheScreenOpen) {
    if (!buildList()) TALLYHORN_SKIP_WITHOUT_DATA() << "no wh40k-10e data";
    std::vector<std::string> findings;
    for (const Stop& stop : stops()) {
        // The stop before this one ended in the last palette of the list, so the dark one is put
        // back before the next screen is built. Without it the stops would be built in different
        // palettes.
        AppColors::applyTheme(QStringLiteral("standard_dark"));
        processEvents(50);
        ASSERT_TRUE(stop.open()) << stop.name;
        // The screen stays open while the palettes change under it.
        for (const char* theme : AppColors::themeNames()) {
            AppColors::applyTheme(QString::fromLatin1(theme));
            processEvents(100);
            for (const std::string& f : lowContrast(window_.get())) findings.push_back(std::string(stop.name) + "/" + theme + ": " + f);
            saveShot(window_.get(), QStringLiteral("look_%1_%2").arg(stop.name, theme));
        }
    }
    report("texts or icons below their contrast, or colours of the palette a stop was built in", findings);
}

TEST_F(ScreenLookTest, NothingIsCutOrCoveredAtLargeText) {
    if (!buildList()) TALLYHORN_SKIP_WITHOUT_DATA() << "no wh40k-10e data";
    // The Gaslands view joins only when its data is there; without it the test goes on with the
    // other stops instead of skipping.
    std::vector<Stop> all = stops();
    if (buildGaslandsList()) all.push_back({"gaslands_view", [this] { return view(gaslands_); }});
    // The scale is set before a stop is opened here, so the screens are laid out at the large size
    // from the start and not resized while open.
    setTextScale(1.6);
    std::vector<std::string> findings;
    // The palette is the outer loop here, so each stop is opened anew in each of the two.
    // Switching with the screen open is left to the test above; this one looks at the layout.
    for (const char* theme : {"standard_dark", "cream"}) {
        AppColors::applyTheme(QString::fromLatin1(theme));
        for (const Stop& stop : all) {
            ASSERT_TRUE(stop.open()) << stop.name;
            processEvents(100);
            for (const std::string& f : cutOrCovered(window_.get())) findings.push_back(std::string(stop.name) + "/" + theme + ": " + f);
            for (const std::string& f : shortPopups(window_.get())) findings.push_back(std::string(stop.name) + "/" + theme + ": " + f);
            saveShot(window_.get(), QStringLiteral("large_%1_%2").arg(stop.name, theme));
        }
    }
    report("texts cut or buttons covered at 160 %", findings);
}

// The same look on the program as it ships (the services main registers, the reference site's
// stand-in serving its data), at the screens the stops above do not reach: a reference datasheet,
// the faction and detachment pages, the unit editor, the list view with each of its tabs, game
// tracking with its scoring sheets, the New game dialog with its tags, the match history, each
// settings section and the companion game's list. Each stop is opened in the dark palette and
// then measured in all eight with the screen left open, so that a colour made once, or a text
// colour taken from elsewhere than its background, shows. Also at 160 % in two palettes.
class ShippedScreenLookTest : public RoadSteps {
protected:
    // The optional dialog function is called anew at each measurement, because the window may be
    // gone or replaced by then; it returns null when nothing is shown.
    struct Stop {
        std::string name;
        std::function<bool()> open;
        // The dialog window the stop opens, measured besides the main window.
        std::function<QWidget*()> dialog = {};
    };

    void SetUp() override {
        // Missions of a small table: offline the game would start without them.
        GameTrackingScreen::setMissionLoads([] { return Future<PrimaryMissionData>::ready(primaryMissions()); },
                                            [] { return Future<SecondaryMissionData>::ready(secondaryMissions()); });
    }
    // The mission loads are set through a static function and would outlast this fixture, so they
    // are cleared before the base class takes the program down.
    void TearDown() override {
        GameTrackingScreen::setMissionLoads({}, {});
        RoadSteps::TearDown();
    }

    // The four matchups cover each ordered pair of the two dispositions, so whichever sides a game
    // has, it gets the same mission. For example, startGame() sets Assault against Hold, which is
    // d1 against d2 and leads to pm1.
    static PrimaryMissionData primaryMissions() {
        PrimaryMissionData data;
        data.dispositions = {{"d1", "Assault"}, {"d2", "Hold"}};
        data.matchups = {{"d1", "d2", "pm1"}, {"d2", "d1", "pm1"}, {"d1", "d1", "pm1"}, {"d2", "d2", "pm1"}};
        PrimaryMission m;
        m.id = "pm1";
        m.name = "Storm the Lines";
        MissionObjective hold;
        hold.name = "Hold objectives";
        hold.whenText = "End of your turn";
        hold.scorings = {{"Control one objective", 5, false}, {"Control two objectives", 10, true}};
        m.objectives = {hold};
        data.missionsById = {{"pm1", m}};
        return data;
    }
    // Five missions of the same shape, where the name doubles as the id. The scoring sheet stop
    // takes the first, Assassinate.
    static SecondaryMissionData secondaryMissions() {
        SecondaryMissionData data;
        for (const char* name : {"Assassinate", "Behind Lines", "Cleanse", "Deploy Teleport", "Engage"}) {
            SecondaryMission m;
            m.id = name;
            m.name = name;
            SecondaryObjective o;
            o.name = "Objective";
            o.scorings = {{"standard", "Do the thing", 4, std::nullopt, false}};
            m.objectives = {o};
            data.missions.push_back(m);
        }
        return data;
    }

    std::shared_ptr<ArmyList> buildList(const QString& repository, const QString& catalogue, const std::string& gameSystemId,
                                        const std::vector<std::string>& units) {
        return program_->buildList("Look " + catalogue.toStdString(), repository, catalogue, gameSystemId, units);
    }

    // Going home first leaves open routes behind, and the index is set only once that has settled.
    // Opening a screen through route(), view() or the editor starts here too.
    bool tab(int index) {
        NavigationService::goToAppHome();
        p().settle();
        ServiceRegistry::shared().find<MainTabShellController>()->setIndex(index);
        return p().settle();
    }
    // The route's own result is of no use here, so it is detached and not awaited. Success is
    // judged by the window instead: a widget with the screen's object name must become visible
    // within kLong.
    bool route(int index, const QString& name, const QVariant& arguments, const char* screen) {
        tab(index);
        auto opened = NavigationService::toNamed(name, arguments);
        if (opened) opened->detach();
        return p().settle([&] { return !p().visibleWidgets(QString::fromLatin1(screen)).empty(); }, kLong);
    }
    // Returns null when the screen does not show in time, so callers must check before using it.
    // Otherwise its content is loaded and settled by the time it is returned.
    ViewRosterScreen* view(const std::shared_ptr<ArmyList>& list) {
        tab(0);
        NavigationService::toNamed(QStringLiteral("/view-roster"), armyListArgument(list));
        ViewRosterScreen* screen = nullptr;
        if (!p().settle([&] { return (screen = ViewRosterScreen::current()) && screen->isVisible(); }, kLong)) return nullptr;
        awaitValue(screen->loaded());
        p().settle();
        return screen;
    }
    // An empty id leaves the screen on the tab it opens with, as the view10 stop does.
    bool viewTab(const std::shared_ptr<ArmyList>& list, const QString& id) {
        ViewRosterScreen* screen = view(list);
        if (!screen) return false;
        if (!id.isEmpty()) screen->split()->setTab(id);
        return p().settle();
    }
    bool editor(const std::shared_ptr<ArmyList>& list) {
        tab(0);
        NavigationService::toNamed(QStringLiteral("/edit-roster"), ListEditorScreen::argumentsFor(list));
        return p().settle([&] { return editor() != nullptr; }, kLong);
    }
    using RoadSteps::editor;
    // The list must hold at least one force with at least one selection, because front() is taken
    // of both. The units named in prepare() are there to provide that.
    bool unitEditor(const std::shared_ptr<ArmyList>& list) {
        if (!editor(list)) return false;
        return openUnit(list->forces().front()->selections.front()->id) != nullptr;
    }
    // The sections are addressed by the position of their visible tile. Too large an index fails
    // the stop instead of reading past the end; the stops use 0 to 7 and so need eight tiles.
    bool settingsSection(int index) {
        tab(4);
        std::vector<QWidget*> tiles = p().visibleWidgets(QStringLiteral("settingsRailTile"));
        if (index >= static_cast<int>(tiles.size())) return false;
        return p().click(tiles[static_cast<std::size_t>(index)]) && p().settle();
    }
    // The shown dialog of that name, if any.
    static QWidget* shownWindow(const QString& name) {
        // With a name, any visible top-level widget of that object name matches, whether or not it
        // is a QDialog. With an empty name, the first visible QDialog is returned.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && (name.isEmpty() ? qobject_cast<QDialog*>(w) != nullptr : w->objectName() == name)) return w;
        return nullptr;
    }
    // Dialogs are rejected, not accepted, so closing them confirms nothing. A later stop calls
    // this first when the one before it may have left something open over the window.
    void closeDialogs() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        // An open scoring sheet closes on Escape, as a player closes it.
        for (QWidget* sheet : p().visibleWidgets(QStringLiteral("gameSheet"))) QTest::keyClick(sheet, Qt::Key_Escape);
        p().settle();
    }

    // Every text of the window and of each dialog shown over it (the stop's own and any other),
    // each against the picture of the window it is drawn in.
    std::vector<std::string> measure(const Stop& stop, const char* theme) {
        std::vector<std::string> out;
        for (const std::string& f : lowContrast(p().window())) out.push_back(stop.name + "/" + theme + ": " + f);
        QWidget* own = stop.dialog ? stop.dialog() : nullptr;
        // A stop's own window is measured here only if it is not a QDialog. The loop below takes
        // in the visible QDialogs, and without this check such a window would be reported twice.
        if (own && !qobject_cast<QDialog*>(own))
            for (const std::string& f : lowContrast(own)) out.push_back(stop.name + "/" + theme + " (dialog): " + f);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w) && w->isVisible())
                for (const std::string& f : lowContrast(w)) out.push_back(stop.name + "/" + theme + " (dialog): " + f);
        return out;
    }

    static void report(const char* what, const std::vector<std::string>& findings) {
        std::string all;
        for (std::size_t i = 0; i < findings.size() && i < 400; ++i) all += "\n  " + findings[i];
        EXPECT_TRUE(findings.empty()) << findings.size() << " " << what << ":" << all;
    }

    // Must be called after prepare(), since the companion tabs and the optional Drumvale list
    // decide which stops exist. The order matters for the games: new_game leaves its dialog open,
    // game_tracking closes it and starts a game, and secondary_score_sheet opens over the tracking
    // screen.
    std::vector<Stop> stops() {
        std::vector<Stop> out = {
            {"home", [this] { return tab(0); }},
            {"list_editor", [this] { return editor(marines_); }},
            {"unit_editor", [this] { return unitEditor(marines_); }},
            {"reference", [this] { return tab(1); }},
            {"reference_faction", [this] { return route(1, QStringLiteral("/reference-faction"), QStringLiteral("Space Marines"), "referenceFactionDetailScreen"); }},
            {"reference_detachment", [this] { return route(1, QStringLiteral("/reference-detachment"), QStringLiteral("Gladius Task Force"), "referenceDetachmentDetailScreen"); }},
            {"reference_datasheet", [this] {
                 // The unit carries an id, a name and an empty JSON object. The detail screen
                 // appears first and the columns of the datasheet are waited for separately, so
                 // that the stop is not measured half filled.
                 const Unit unit{"ds-int", "Intercessor Squad", std::make_shared<const ReferenceJson>(ReferenceJson::object())};
                 return route(1, QStringLiteral("/reference-unit"), QVariant::fromValue(unit), "referenceUnitDetailScreen") &&
                        p().settle([this] { return !p().visibleWidgets(QStringLiteral("datasheetColumns")).empty(); }, kLong);
             }},
            {"play", [this] { return tab(2); }},
            {"match_stats", [this] { return route(2, QStringLiteral("/match-stats"), {}, "matchStatsScreen"); }},
            {"profile", [this] { return tab(3); }},
        };
        // The id is captured by value because the loop variable is gone when the stop runs. An
        // empty list of ids simply adds no such stops.
        for (const QString& id : view11e_) out.push_back({"view11_" + id.toStdString(), [this, id] { return viewTab(necrons_, id); }});
        out.push_back({"view10", [this] { return viewTab(marines_, {}); }});
        out.push_back({"new_game", [this] { return openNewGame(); }, [] { return shownWindow(QStringLiteral("newGameDialog")); }});
        // When no game can be started the route is not opened, and the stop fails.
        out.push_back({"game_tracking", [this] { closeDialogs(); return startGame() && route(2, QStringLiteral("/game-tracking"), {}, "gameTrackingScreen"); }});
        // This stop does not navigate; it fails unless the tracking screen is already visible. The
        // sheet's result is detached because nobody answers it, and its visible button shows that
        // it is up.
        out.push_back({"secondary_score_sheet", [this] {
                           SecondaryMission mission = secondaryMissions().missions.front();
                           QWidget* screen = p().visible<QWidget>(QStringLiteral("gameTrackingScreen"));
                           if (!screen) return false;
                           showSecondaryScoreSheet(screen, SecondaryApproach::tactical, 0, 15, mission).detach();
                           return p().settle([this] { return !p().visibleWidgets(QStringLiteral("sheetOutlined:Score and discard")).empty(); }, kLong);
                       }});
        // The names run from settings_0 to settings_7. groupOf() and the selection at large text
        // rely on this prefix and number.
        for (int i = 0; i < 8; ++i) out.push_back({"settings_" + std::to_string(i), [this, i] { closeDialogs(); return settingsSection(i); }});
        if (dru_) out.push_back({"dru_view", [this] { closeDialogs(); return view(dru_) != nullptr; }});
        return out;
    }

    // The New game dialog of the 11th-edition list, with an opponent set, from the view's Track button.
    bool openNewGame() {
        // The view is opened twice: once to reach its opponent store, and again after saving so
        // that the Track button is pressed in a view opened with the opponent in place.
        ViewRosterScreen* screen = view(necrons_);
        if (!screen) return false;
        awaitValue(screen->opponentStore().saveFactionDetachment("Orks", {"Waaagh"}, "Hold"));
        screen = view(necrons_);
        QWidget* track = screen ? p().visible<QWidget>(QStringLiteral("trackGameButton")) : nullptr;
        if (!track || !p().click(track)) return false;
        // A question about the opponent comes first when the program asks one: it is confirmed.
        return p().settle([this] {
            // The wanted dialog is looked for before any other. In the other order the search for
            // a default button could press the one in the New game dialog itself and close it
            // before it is measured.
            if (shownWindow(QStringLiteral("newGameDialog"))) return true;
            if (QWidget* d = shownWindow({}))
                for (QPushButton* b : d->findChildren<QPushButton*>())
                    if (b->isVisible() && b->isDefault()) b->click();
            return false;
        }, kLong);
    }

    bool startGame() {
        auto* games = ServiceRegistry::shared().find<GameTrackingController>();
        if (!games) return false;
        // A game already running is kept, so calling this again does not start a second one. The
        // opponent key repeats the faction, detachment and disposition that openNewGame() saves,
        // and the dispositions are names from primaryMissions().
        if (!games->game()) {
            GameSetup setup;
            setup.listId = necrons_->id;
            setup.opponentKey = "fac:Orks::Waaagh::Hold";
            setup.name = "Me vs Orks";
            setup.player.label = "Me";
            setup.player.disposition = "Assault";
            setup.opponent.label = "Orks";
            setup.opponent.disposition = "Hold";
            games->startGame(setup);
        }
        return games->game() != nullptr;
    }

    // A skip or a failed assertion in here leaves only this function, not the test that called it.
    // After a failed start program_ is therefore left null, and callers must check it before going
    // on.
    void prepare() {
        ShippedProgram::Options options;
        options.installed = {"wh40k-10e", "wh40k-11e", "drumvale"};
        options.beforeStart = [](ShippedProgram& program) {
            program.referenceSite().bundle = QByteArray::fromStdString(readFile(fixturesDir() / "reference" / "bundle.js"));
        };
        program_ = std::make_unique<ShippedProgram>(std::move(options));
        if (!program_->started()) {
            // The reason is copied out first, because the object that holds it is destroyed on the
            // next line.
            const std::string why = program_->failure().toStdString();
            program_.reset();
            TALLYHORN_SKIP_WITHOUT_DATA() << why;
        }
        p().window()->resize(1280, 720);
        p().settle();
        marines_ = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                             {"Intercessor Squad", "Captain"});
        necrons_ = buildList(QStringLiteral("wh40k-11e"), QStringLiteral("Necrons"), "wh40k-11e", {"Necron Warriors", "Overlord"});
        dru_ = buildList(QStringLiteral("drumvale"), QStringLiteral("Wilds"), "drumvale", {"Pike Line", "Old Knight"});
        // The first two lists are required. The third may be null, in which case stops() leaves
        // its view out.
        ASSERT_TRUE(marines_ && necrons_);
        // Games in the history with tags, so that the history shows its list and New game its tag chips.
        auto* history = ServiceRegistry::shared().find<MatchHistoryService>();
        ASSERT_TRUE(history);
        // The three records differ in their figures, 60 and 50, then 65 and 46, then 70 and 42.
        // The first is against Orks and tagged Tournament, the other two are tagged Casual, and
        // all share Club night, which makes three distinct tags.
        for (int n = 0; n < 3; ++n) {
            GameScoreState g = gameWith(60 + 5 * n, 50 - 4 * n, false, "g" + std::to_string(n));
            g.player.faction = "Necrons";
            g.opponent.faction = n == 0 ? "Orks" : "Leagues of Votann";
            g.tags = {n == 0 ? "Tournament" : "Casual", "Club night"};
            awaitValue(history->addRecord(MatchRecord::fromGame(g, utc(2026, 3, 1 + n))));
        }
        // The tab ids can only be read from an open view, so this comes last, after the list
        // exists. If the view does not open, the ids stay empty.
        if (ViewRosterScreen* screen = view(necrons_)) view11e_ = screen->companionTabIds();
    }

    std::shared_ptr<ArmyList> marines_, necrons_, dru_;
    QStringList view11e_;
};

// The stops in groups of about equal time, each a test of its own so that they run side by
// side; a group keeps the stops that lead into one another (New game, then the game it starts,
// then its scoring sheet) together.
enum class StopGroup { library, view, games, settings };

// rfind with position 0 tests for a prefix: "view10" and "view11_..." go to the view group, while
// "dru_view" does not begin with view and is named separately. A name not listed here falls to the
// library group, so a new stop still runs somewhere.
StopGroup groupOf(const std::string& name) {
    if (name.rfind("view", 0) == 0) return StopGroup::view;
    if (name == "new_game" || name == "game_tracking" || name == "secondary_score_sheet" || name == "play" || name == "match_stats")
        return StopGroup::games;
    if (name.rfind("settings_", 0) == 0 || name == "dru_view") return StopGroup::settings;
    return StopGroup::library;
}

class ShippedScreenLookGroupTest : public ShippedScreenLookTest {
protected:
    // Keeps the order of stops(), which the game stops depend on. The stops are moved out of a
    // temporary vector that lives until the loop ends.
    std::vector<Stop> stopsOf(StopGroup group) {
        std::vector<Stop> out;
        for (Stop& stop : stops())
            if (groupOf(stop.name) == group) out.push_back(std::move(stop));
        return out;
    }

    // Each stop is opened once in the dark palette and stays open through the switches. A stop
    // that does not open ends the function at the assertion, before the report at the end.
    void everyPaletteAfterASwitch(StopGroup group) {
        prepare();
        if (!program_) return;
        std::vector<std::string> findings;
        for (const Stop& stop : stopsOf(group)) {
            AppColors::applyTheme(QStringLiteral("standard_dark"));
            p().settle();
            ASSERT_TRUE(stop.open()) << stop.name << "\n" << ShippedProgram::describe().toStdString();
            p().settle();
            // Taken while the palette the stop was opened in is still active. After the first
            // switch it would hold the wrong colours, and the search for stale ones would have
            // nothing to compare with.
            const std::set<std::uint32_t> builtIn = paletteColours();
            for (const char* theme : AppColors::themeNames()) {
                AppColors::applyTheme(QString::fromLatin1(theme));
                p().settle();
                for (std::string& f : measure(stop, theme)) findings.push_back(std::move(f));
                for (const std::string& f : staleColours(p().window(), builtIn)) findings.push_back(stop.name + "/" + theme + ": " + f);
                saveShot(p().window(), QStringLiteral("shipped_look_%1_%2").arg(QString::fromStdString(stop.name), theme));
                // The dialog is asked for again after each switch and may be null, in which case
                // no second picture is saved.
                if (stop.dialog)
                    if (QWidget* d = stop.dialog()) saveShot(d, QStringLiteral("shipped_look_%1_%2_dialog").arg(QString::fromStdString(stop.name), theme));
            }
        }
        closeDialogs();
        report("texts or icons below their contrast, or colours of the palette a stop was built in", findings);
    }

    // At 160 % in the two palettes a player is likeliest to pick, after switches with each stop
    // open: every text still reads, and the rail's labels and the pages' titles keep the large
    // size with the rest (once they fell back to 100 % after switches while the body stayed large).
    void largeTextAfterSwitches(const std::vector<StopGroup>& groups) {
        prepare();
        if (!program_) return;
        // The preference is awaited and settled before a stop is opened, so the screens start out
        // at the large size and any fall back to the normal one comes from the switches.
        awaitValue(p().controller().preferences().set(Prefs::fontSizeMultiplier, 1.6));
        p().settle();
        std::vector<std::string> findings;
        // The expected size is asked of TextStyle::font at the time of the check, with 12 for a
        // rail label and 18 for a page title, so it follows the scale in force. Widgets with no
        // visible part are passed over.
        const auto sizes = [&](const std::string& where) {
            for (QWidget* w : p().window()->findChildren<QWidget*>()) {
                if (seenRect(w).isEmpty()) continue;
                const QString name = w->objectName();
                const bool rail = name.startsWith(QLatin1String("railTab:"));
                if (!rail && name != QLatin1String("pageTitle")) continue;
                const int wanted = TextStyle::font(rail ? 12 : 18).pixelSize();
                if (w->font().pixelSize() != wanted)
                    findings.push_back(where + ": " + describe(w, name) + " at " + std::to_string(w->font().pixelSize()) + " px, not " +
                                       std::to_string(wanted));
            }
        };
        // A page or pane that scrolls sideways at large text hides its right edge (the scoreboard
        // once did, its one-line hint setting the pane's width).
        const auto sideways = [&](const std::string& where) {
            for (QAbstractScrollArea* area : p().window()->findChildren<QAbstractScrollArea*>())
                if (!seenRect(area).isEmpty() && area->horizontalScrollBar()->isVisible())
                    findings.push_back(where + ": " + describe(area, area->objectName()) + " scrolls sideways");
        };
        for (const StopGroup group : groups)
            for (const Stop& stop : stopsOf(group)) {
                // Of the settings sections only 0 and 3 are visited here. The check is on the
                // prefix, so dru_view in the same group still runs.
                if (stop.name.rfind("settings_", 0) == 0 && stop.name != "settings_0" && stop.name != "settings_3") continue;
                AppColors::applyTheme(QStringLiteral("standard_dark"));
                ASSERT_TRUE(stop.open()) << stop.name << "\n" << ShippedProgram::describe().toStdString();
                p().settle();
                // These switches are not measured; they only give a size time to go wrong. The
                // stop goes from the dark palette through cream, matrix and dark to cream, and the
                // measured round below begins in cream again.
                for (const char* theme : {"cream", "matrix", "standard_dark", "cream"}) {
                    AppColors::applyTheme(QString::fromLatin1(theme));
                    p().settle();
                }
                for (const char* theme : {"cream", "standard_dark"}) {
                    AppColors::applyTheme(QString::fromLatin1(theme));
                    p().settle();
                    // measure() also covers dialogs shown over the window, while the two checks
                    // after it look at the main window alone.
                    for (std::string& f : measure(stop, theme)) findings.push_back(std::move(f));
                    sizes(stop.name + "/" + theme);
                    sideways(stop.name + "/" + theme);
                    saveShot(p().window(), QStringLiteral("shipped_look_%1_%2_160").arg(QString::fromStdString(stop.name), theme));
                }
            }
        closeDialogs();
        report("texts below their contrast or off their size at 160 %", findings);
    }
};

// Covers home, the list and unit editors, the reference pages and the profile, which reach this
// group because groupOf() does not name them.
TEST_F(ShippedScreenLookGroupTest, LibraryAndReferenceStopsReadInEveryPaletteAlsoAfterASwitchWithTheStopOpen) {
    everyPaletteAfterASwitch(StopGroup::library);
}
// One stop for each companion tab of the Necrons list, then the marines list in the tab it opens
// with.
TEST_F(ShippedScreenLookGroupTest, ListViewTabsReadInEveryPaletteAlsoAfterASwitchWithTheStopOpen) {
    everyPaletteAfterASwitch(StopGroup::view);
}
// Runs play and match_stats, then the three stops that lead into one another.
TEST_F(ShippedScreenLookGroupTest, GameStopsReadInEveryPaletteAlsoAfterASwitchWithTheStopOpen) {
    everyPaletteAfterASwitch(StopGroup::games);
}
TEST_F(ShippedScreenLookGroupTest, SettingsAndCompanionStopsReadInEveryPaletteAlsoAfterASwitchWithTheStopOpen) {
    everyPaletteAfterASwitch(StopGroup::settings);
}
// Two groups share one prepared program here, so the library stops and the view stops run one
// after the other in the same window.
TEST_F(ShippedScreenLookGroupTest, AtLargeTextLibraryAndViewStopsReadAndKeepTheirSizeAfterSwitches) {
    largeTextAfterSwitches({StopGroup::library, StopGroup::view});
}
TEST_F(ShippedScreenLookGroupTest, AtLargeTextGameSettingsAndCompanionStopsReadAndKeepTheirSizeAfterSwitches) {
    largeTextAfterSwitches({StopGroup::games, StopGroup::settings});
}

}  // namespace
}  // namespace tallyhorn::test
