// One list-editor edit from the click to the redrawn body, on a list of about 2,000 points of
// real 10e data, and the redraw alone.
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/shell/app_controller.h"
#include "app/shell/list_document.h"
#include "app/shell/list_library.h"
#include "core/rules/rules_state.h"
#include "app/shell/edit_session.h"
#include "core/roster/army_list.h"
#include "core/gamedata/game_system.h"
#include "core/rules/rules_host.h"
#include "app/base/service_registry.h"
#include "app/util/app_data_directory.h"
#include "core/building/unit_builder.h"
#include "core/edit/unit_edits.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_engine.h"
#include "support/test_data.h"
#include "ui/list_editor/edit_roster_dialogs.h"
#include "ui/list_editor/list_editor_screen.h"
#include "ui/base/split_pane_controller.h"
#include "ui/base/app_root.h"
#include "ui/base/navigation_service.h"
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <filesystem>

namespace tallyhorn {
namespace {

using test::settleDeletes;
using test::waitFor;

// An open list editor over a 2,000-point Adepta Sororitas list; null without game data.
struct EditorWorld {
    // Members are destroyed in reverse order: the window before the controller and the services,
    // and this directory last.
    QTemporaryDir dir;
    test::GameDataServices services;
    std::shared_ptr<AppController> controller;
    std::unique_ptr<QWidget> window;
    // Owned by the window's widget tree. It stays null if navigation produced no editor, so the
    // benchmarks test it before use.
    ListEditorScreen* screen = nullptr;

    // Builds the whole application state in dependency order. The data directory is redirected to
    // the temporary one before the game system is installed, and the screens are registered before
    // the navigation that opens one.
    explicit EditorWorld(const std::filesystem::path& data) {
        test::resetUiState();
        const QString path = dir.path();
        AppDataDirectory::shared().reset();
        AppDataDirectory::shared().setResolver([path] { return path; });
        test::installGameSystem(data);
        controller = test::registerController(services.dependencies());
        registerListEditorScreens();
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(new AppRoot(window.get()));
        window->resize(1280, 800);
        window->show();
        test::processEvents();

        // Each load is waited for before the next step, because creating the roster reads the
        // first force entry of the loaded game system.
        waitFor(controller->gameData().loadGameSystem("wh40k-10e_main"));
        waitFor(controller->gameData().loadCatalogue("wh40k-10e_main", "Imperium - Adepta Sororitas"));
        auto created = controller->library().createRoster("Bench", "wh40k-10e", "Imperium - Adepta Sororitas",
                                                controller->pipeline().rulesState().gameSystem()->forceEntries.front());
        waitFor(created);
        auto list = created.result();
        controller->pipeline().loadArmyList(list);
        controller->pipeline().rulesState().rules().index().populateSharedSelectionEntries(true);
        // Keeps copies of the linked unit entries that have a points cost. The cost is compared as
        // text, so only the exact string "0" counts as free.
        std::vector<SelectionEntry> units;
        for (const auto& entry : controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks)
            if (entry.type == "unit")
                for (const auto& cost : entry.costs)
                    if (cost.name == "pts" && cost.value != "0") units.push_back(entry);
        // Takes the units in turn, so three units are added as 0, 1, 2, 0 and so on. The total is
        // checked before each addition, so the list ends at or just above the limit: 1950 points
        // plus a 120-point unit gives 2070. Without priced units the loop is skipped, which also
        // avoids a modulo by zero.
        for (std::size_t i = 0; !units.empty() && CostService::calculateTotalPoints(*list, CostNames::ofList(*list)) < 2000; ++i) {
            addSelectionFromEntry(controller->pipeline().rulesState(), *list->forces().front(), units[i % units.size()]);
            // The passes during filling are not persisted and not waited for; the one after the
            // loop is awaited before the editor opens.
            controller->pipeline().openForEdit(list, {.persist = false}).detach();
        }
        waitFor(controller->pipeline().openForEdit(list));
        NavigationService::toNamed("/edit-roster", ListEditorScreen::argumentsFor(list));
        test::processEvents();
        screen = window->findChild<ListEditorScreen*>();
        if (screen) waitFor(screen->loaded());
        test::processEvents(50);
    }
};

// Built on the first call and shared by all benchmarks here, so each must leave the list and the
// side pane usable for the next. A null result is remembered too. The instance is never deleted,
// which keeps its widgets out of static destruction, when the Qt application may already be gone.
EditorWorld* world() {
    static EditorWorld* instance = [] () -> EditorWorld* {
        const auto data = test::gameDataDir("wh40k-10e");
        return data ? new EditorWorld(*data) : nullptr;
    }();
    return instance;
}

// Times the duplication of the last unit, including its save and the deletion of replaced widgets.
// The copy is removed with the clock stopped, so the list goes from N units to N+1 and back, and
// later iterations do not measure an ever longer list.
void BM_ListEditorClickToRedraw_Duplicate(benchmark::State& state) {
    EditorWorld* w = world();
    if (!w || !w->screen) {
        state.SkipWithError("wh40k-10e game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    // This reference is kept for the whole run, while the last selection is looked up again for
    // each action because every edit changes which one it is.
    auto& force = *w->controller->pipeline().rulesState().armyList()->forces().front();
    for (auto _ : state) {
        w->screen->handleUnitAction("duplicate", force.selections.back()->id, w->screen->forceKeyOf(force));
        // The action returns before its save is finished, so the save is fetched after the action
        // and waited for inside the timed part.
        waitFor(EditRosterDialogs::lastSave());
        settleDeletes();
        state.PauseTiming();
        w->screen->handleUnitAction("remove", force.selections.back()->id, w->screen->forceKeyOf(force));
        waitFor(EditRosterDialogs::lastSave());
        settleDeletes();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ListEditorClickToRedraw_Duplicate)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same with the side pane's Add-units tab open, as a player adding units keeps it: its
// tiles follow every edit.
void BM_ListEditorClickToRedraw_DuplicateWithAddUnitsOpen(benchmark::State& state) {
    EditorWorld* w = world();
    if (!w || !w->screen || !w->screen->split()->isShown()) {
        state.SkipWithError("wh40k-10e game data not found or no side pane; set TALLYHORN_TEST_DATA");
        return;
    }
    // The tab is opened and given time to fill before the loop, so its first build is not part of
    // the measurement.
    w->screen->split()->setTab(QStringLiteral("add"));
    test::processEvents(50);
    auto& force = *w->controller->pipeline().rulesState().armyList()->forces().front();
    for (auto _ : state) {
        w->screen->handleUnitAction("duplicate", force.selections.back()->id, w->screen->forceKeyOf(force));
        waitFor(EditRosterDialogs::lastSave());
        settleDeletes();
        state.PauseTiming();
        w->screen->handleUnitAction("remove", force.selections.back()->id, w->screen->forceKeyOf(force));
        waitFor(EditRosterDialogs::lastSave());
        settleDeletes();
        state.ResumeTiming();
    }
    // The world is shared, so the unit tab is put back; otherwise the following benchmarks would
    // also pay for the tiles.
    w->screen->split()->setTab(QStringLiteral("unit"));
    test::processEvents(50);
}
BENCHMARK(BM_ListEditorClickToRedraw_DuplicateWithAddUnitsOpen)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// An edit that leaves the forces and their categories alone: only its unit's card is rebuilt.
void BM_ListEditorClickToRedraw_Rename(benchmark::State& state) {
    EditorWorld* w = world();
    if (!w || !w->screen) {
        state.SkipWithError("wh40k-10e game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    auto& force = *w->controller->pipeline().rulesState().armyList()->forces().front();
    int round = 0;
    for (auto _ : state) {
        const std::string id = force.selections.back()->id;
        // The number makes each name differ from the one before it in this loop, so every pass is
        // a real change. The edit goes straight to the session instead of through the screen's
        // action handler, and the events processed next let the screen follow it within the timed
        // part.
        waitFor(w->controller->pipeline().documents().editorSession().apply(RenameUnitEdit(id, "Renamed " + std::to_string(++round))));
        test::processEvents();
        settleDeletes();
    }
}
BENCHMARK(BM_ListEditorClickToRedraw_Rename)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ListEditorRedrawOnly(benchmark::State& state) {
    EditorWorld* w = world();
    if (!w || !w->screen) {
        state.SkipWithError("wh40k-10e game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    // Every card built again and the window's next frame painted: a redraw with nothing pending
    // would return at once and time nothing.
    for (auto _ : state) {
        w->screen->rebuildAllCardsNow();
        // repaint draws at once, whereas update would only queue the paint and leave it outside
        // the measured work.
        w->window->repaint();
        settleDeletes();
    }
    // Counted after the old cards are deleted, so only live ones are included. It puts the time in
    // proportion: 20 ms with 10 cards is 2 ms a card.
    state.counters["cards"] = static_cast<double>(w->screen->findChildren<QWidget*>(QStringLiteral("unitCard")).size());
}
// Five repetitions run on the same world, and only their aggregates, such as mean and deviation,
// are printed.
BENCHMARK(BM_ListEditorRedrawOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tallyhorn
