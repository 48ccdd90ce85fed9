// One rebuild of the roster panel for a 2,000-point Space Marines list of real 10e data with four
// leaders attached to squads. Only the combined tiles, made anew on every build, are grouped
// again; every roster selection comes from the grouping's cache.
#include "app/shell/app_controller.h"
#include "app/shell/list_library.h"
#include "core/rules/rules_state.h"
#include "core/gamedata/game_system.h"
#include "core/rules/rules_host.h"
#include "app/base/service_registry.h"
#include "app/settings/key_value_store.h"
#include "app/util/app_data_directory.h"
#include "app/view/roster_view_state.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "support/test_data.h"
#include "ui/base/app_root.h"
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_test_support.h"
#include "ui/view/roster_panel.h"
#include "support/add_unit.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include <benchmark/benchmark.h>

namespace tallyhorn {
namespace {

using test::settleDeletes;
using test::waitFor;

// Builds one roster panel over a real army list and times three ways of redrawing it: a full
// rebuild, a counter tap on the list and a counter tap on one unit. The constructor loads the
// data, makes the list, fills it with units and only then puts the panel over it. All three
// benchmarks share the one instance that world() keeps, so edits and running counts carry over
// from one to the next. The benchmarks that report such counts therefore read them before their
// loop and report the difference.
struct PanelWorld {
    QTemporaryDir dir;
    test::GameDataServices services;
    std::shared_ptr<AppController> controller;
    std::unique_ptr<KeyValueStore> kv = KeyValueStore::memory();
    // Declared after kv because members are initialised in declaration order and this one takes
    // kv's pointer.
    std::unique_ptr<RosterViewState> state = std::make_unique<RosterViewState>(kv.get());
    std::unique_ptr<QWidget> window;
    RosterPanel* panel = nullptr;
    // Counted from the finished panel rather than assumed, since a leader and squad pair missing
    // from the data is left out.
    int combinedTiles = 0;
    // Stays empty when no unit qualifies, and the unit counter benchmark then skips itself.
    std::string counterUnitId;

    explicit PanelWorld(const std::filesystem::path& data) {
        test::resetUiState();
        const QString path = dir.path();
        AppDataDirectory::shared().reset();
        // Set before the game system is installed, so that code asking for the data directory gets
        // the temporary one. The path is captured by copy because the resolver outlives this
        // constructor's local.
        AppDataDirectory::shared().setResolver([path] { return path; });
        test::installGameSystem(data);
        controller = test::registerController(services.dependencies());
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        auto* root = new AppRoot(window.get());
        layout->addWidget(root);
        window->resize(1280, 800);
        window->show();
        test::processEvents();

        // Each load is waited for in turn: creating the roster below takes the first force entry
        // of the loaded game system.
        waitFor(controller->gameData().loadGameSystem("wh40k-10e_main"));
        waitFor(controller->gameData().loadCatalogue("wh40k-10e_main", "Imperium - Space Marines"));
        auto created = controller->library().createRoster("Bench", "wh40k-10e", "Imperium - Space Marines",
                                                controller->pipeline().rulesState().gameSystem()->forceEntries.front());
        waitFor(created);
        auto list = created.result();
        controller->pipeline().loadArmyList(list);
        // Must come before the lookups below, which search the entries this fills in.
        controller->pipeline().rulesState().populateSharedSelectionEntries();
        // Finds an entry by exact name, passing over upgrades that share it, and gives null when
        // there is none. The result points into the shared entries and is not a copy, so it is
        // good only while that container stays unchanged.
        auto entry = [&](const std::string& name) -> const SelectionEntry* {
            for (const auto& e : controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks)
                if (e.name == name && e.type != "upgrade") return &e;
            return nullptr;
        };
        Force& force = *list->forces().front();
        const std::pair<const char*, const char*> pairs[] = {{"Captain", "Intercessor Squad"},
                                                             {"Lieutenant", "Intercessor Squad"},
                                                             {"Chaplain", "Assault Intercessor Squad"},
                                                             {"Librarian", "Hellblaster Squad"}};
        for (const auto& [leader, squad] : pairs) {
            const SelectionEntry* l = entry(leader);
            const SelectionEntry* s = entry(squad);
            if (!l || !s) continue;
            // The squad goes in first because the leader's attachment is the squad's id. Each pair
            // adds a squad of its own, so the Captain and the Lieutenant lead two different
            // Intercessor Squads.
            const std::string squadId = test::addUnit(*controller, force, *s).id;
            test::addUnit(*controller, force, *l).attached = squadId;
        }
        std::vector<const SelectionEntry*> fill;
        for (const char* name : {"Redemptor Dreadnought", "Predator Destructor", "Rhino", "Infernus Squad", "Scout Squad",
                                 "Eradicator Squad", "Outrider Squad", "Terminator Squad"})
            if (const SelectionEntry* e = entry(name)) fill.push_back(e);
        // Takes the fill units in turn, starting over after the last: with eight found, i = 8 adds
        // the first again. The total is checked before each addition, so a list at 1,990 points
        // gets one more unit and may end above 2,000. The check for an empty fill also keeps the
        // modulo from dividing by zero.
        for (std::size_t i = 0; !fill.empty() && CostService::calculateTotalPoints(*list, CostNames::ofList(*list)) < 2000; ++i) {
            test::addUnit(*controller, force, *fill[i % fill.size()]);
            controller->pipeline().openForEdit(list, {.persist = false}).detach();
        }
        // The passes started in the loop are not waited for; this last one is, so the panel is
        // built on a list whose pass has finished.
        waitFor(controller->pipeline().openForEdit(list, {.persist = false}));
        // A unit of its own tile (no leader) carries a counter, for the unit counter tap.
        for (const auto& unit : force.selections) {
            const bool leads = unit->attached.has_value();
            // Being led is not recorded on the squad itself, so the other units are searched for
            // one attached to its id.
            const bool led = std::any_of(force.selections.begin(), force.selections.end(),
                                         [&](const auto& other) { return other->attached == unit->id; });
            if (leads || led || unit->name.find("Detachment") != std::string::npos) continue;
            unit->setCounter("Wounds", 3);
            counterUnitId = unit->id;
            break;
        }

        RosterPanel::Inputs in;
        in.armyList = list;
        // The panel works on the same view state that the rebuild benchmark reads its grouping
        // count from.
        in.state = state.get();
        in.listId = list->id;
        panel = new RosterPanel(in, root);
        panel->resize(900, 760);
        panel->show();
        settleDeletes();
        // A combined tile is known by its joined name, such as "Intercessor Squad + Captain".
        for (auto* t : panel->findChildren<QWidget*>(QStringLiteral("unitTile")))
            if (t->property("unitName").toString().contains(QStringLiteral(" + "))) ++combinedTiles;
    }
};

PanelWorld* world() {
    // The initialiser runs once, on the first call, and a null result is kept too, so without game
    // data every benchmark here skips. The instance is never deleted, so its widgets are not torn
    // down at program exit.
    static PanelWorld* instance = []() -> PanelWorld* {
        const auto data = test::gameDataDir("wh40k-10e");
        return data ? new PanelWorld(*data) : nullptr;
    }();
    return instance;
}

void BM_RosterPanelRebuild(benchmark::State& state) {
    PanelWorld* w = world();
    if (!w || !w->panel) {
        state.SkipWithError("wh40k-10e game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    // Read after the panel's first build, so the groupings made by the set-up are left out.
    const auto before = w->state->grouping.computedCount();
    for (auto _ : state) {
        w->panel->rebuild();
        settleDeletes();
    }
    const double builds = static_cast<double>(state.iterations());
    const double regrouped = static_cast<double>(w->state->grouping.computedCount() - before) / builds;
    state.counters["points"] = static_cast<double>(CostService::calculateTotalPoints(*w->panel->inputs().armyList, CostNames::ofList(*w->panel->inputs().armyList)));
    state.counters["combined_tiles"] = w->combinedTiles;
    // Roster selections grouped again per build; 0 when the cache serves every unchanged one.
    state.counters["regrouped_plain_per_build"] = regrouped - w->combinedTiles;
}
BENCHMARK(BM_RosterPanelRebuild)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A counter tap on the panel of the list under edit: the edit applied through the edit session
// (no update pass, the save started) and the panel redrawn from the change.
void BM_RosterPanelCounterTap(benchmark::State& state) {
    PanelWorld* w = world();
    if (!w || !w->panel) {
        state.SkipWithError("wh40k-10e game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    for (auto _ : state) {
        // Nothing takes the tap back, so later iterations and repetitions go on from the list it
        // leaves.
        w->panel->changeCounter(nullptr, "CP", 1);
        settleDeletes();
    }
}
BENCHMARK(BM_RosterPanelCounterTap)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A counter tap on a unit's tile of the list under edit: the edit names the unit, and the panel
// redraws that tile.
void BM_RosterPanelUnitCounterTap(benchmark::State& state) {
    PanelWorld* w = world();
    if (!w || !w->panel || w->counterUnitId.empty()) {
        state.SkipWithError("wh40k-10e game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    const int builds = w->panel->buildCount();
    const int redraws = w->panel->redrawCount();
    for (auto _ : state) {
        w->panel->changeCounterOf(w->counterUnitId, "Wounds", 1);
        settleDeletes();
    }
    // 0 and 1 when every tap redrew the one tile instead of the whole panel.
    state.counters["rebuilds"] = w->panel->buildCount() - builds;
    // A share per tap, while rebuilds above is a plain total: 200 taps with one tile redraw each
    // give 1 here and 0 there.
    state.counters["redraws_per_tap"] = static_cast<double>(w->panel->redrawCount() - redraws) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RosterPanelUnitCounterTap)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tallyhorn
