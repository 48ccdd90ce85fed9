// One edit of the list editor on a 2,000-point list, as far as the services layer carries it:
// the change to the roster, the controller's update passes (points, violations, summary) and
// the atomic save of the list file. The widgets' redraw is not part of this target.
#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/shell/app_controller.h"
#include "app/shell/list_document.h"
#include "app/shell/list_library.h"
#include "core/rules/rules_state.h"
#include "app/shell/edit_session.h"
#include "core/roster/army_list.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "core/rules/rules_host.h"
#include "app/util/app_data_directory.h"
#include "core/edit/detail_edits.h"
#include "core/edit/unit_edits.h"
#include "core/building/unit_builder.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_engine.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace tallyhorn {
namespace {

namespace fs = std::filesystem;

// The real 10th-edition data: under TALLYHORN_TEST_DATA, else under the build's default data
// folder when one is configured; an empty path (the benchmark skips) when neither is known.
fs::path gameData() {
    if (const char* env = std::getenv("TALLYHORN_TEST_DATA"); env && *env) return fs::path(env) / "gamedata" / "wh40k-10e";
#ifdef TALLYHORN_DEFAULT_TEST_DATA
    return fs::path(TALLYHORN_DEFAULT_TEST_DATA) / "gamedata" / "wh40k-10e";
#else
    return {};
#endif
}

template <class T>
void settle(const Future<T>& future) {
    while (!future.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A loaded controller with a list of at least 2,000 points of Adepta Sororitas units.
class EditorWorld {
public:
    static EditorWorld* shared() {
        static std::unique_ptr<EditorWorld> world = [] {
            std::unique_ptr<EditorWorld> w(new EditorWorld());
            return w->ok ? std::move(w) : nullptr;
        }();
        return world.get();
    }

    std::shared_ptr<AppController> controller;
    std::shared_ptr<ArmyList> list;
    std::vector<SelectionEntry> units;
    bool ok = false;

private:
    EditorWorld() {
        static int argc = 1;
        static char name[] = "list_editor_bench";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc, argv);
        const fs::path source = gameData();
        if (!fs::exists(source)) return;
        const QString path = dir_.path();
        AppDataDirectory::shared().reset();
        AppDataDirectory::shared().setResolver([path] { return path; });
        const QString target = systemDirPath(QStringLiteral("wh40k-10e_main"));
        QDir().mkpath(target);
        for (const auto& file : fs::directory_iterator(source))
            QFile::link(QString::fromStdString(file.path().string()), target + "/" + QString::fromStdString(file.path().filename().string()));
        AppController::Dependencies deps;
        deps.gameSystemService = gameSystems_;
        deps.gate = &gate_;
        controller = std::make_shared<AppController>(std::move(deps));
        const QString key = QStringLiteral("wh40k-10e_main");
        auto system = controller->gameData().loadGameSystem(key);
        settle(system);
        auto catalogue = controller->gameData().loadCatalogue(key, QStringLiteral("Imperium - Adepta Sororitas"));
        settle(catalogue);
        if (!controller->pipeline().rulesState().catalogue() || !controller->pipeline().rulesState().gameSystem()) return;
        auto created = controller->library().createRoster("Bench", "wh40k-10e", "Imperium - Adepta Sororitas",
                                                controller->pipeline().rulesState().gameSystem()->forceEntries.front());
        settle(created);
        list = created.result();
        controller->pipeline().loadArmyList(list);
        controller->pipeline().rulesState().rules().index().populateSharedSelectionEntries(true);
        for (const auto& entry : controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks) {
            if (entry.type != "unit") continue;
            for (const auto& cost : entry.costs)
                if (cost.name == "pts" && cost.value != "0") units.push_back(entry);
        }
        if (units.empty()) return;
        Force& force = *list->forces().front();
        for (std::size_t i = 0; CostService::calculateTotalPoints(*list, CostNames::ofList(*list)) < 2000 && i < 200; ++i) {
            addSelectionFromEntry(controller->pipeline().rulesState(), force, units[i % units.size()]);
            controller->pipeline().openForEdit(list, {.persist = false}).detach();
        }
        auto saved = controller->pipeline().openForEdit(list);
        settle(saved);
        ok = CostService::calculateTotalPoints(*list, CostNames::ofList(*list)) >= 2000;
    }

    std::unique_ptr<QCoreApplication> app_;
    QTemporaryDir dir_;
    DataUpdateGate gate_;
    GitHubService github_{gate_};
    std::shared_ptr<GameSystemService> gameSystems_ = std::make_shared<GameSystemService>(github_, gate_);
};

// The shared world, or null with the benchmark marked skipped.
EditorWorld* worldOrSkip(benchmark::State& state) {
    EditorWorld* world = EditorWorld::shared();
    if (!world) state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
    return world;
}

// Times `edit` on the first force with the update passes and the save after it; the unit it
// appended is removed untimed, so every iteration starts from the same list.
template <class Edit>
void timeEdit(benchmark::State& state, EditorWorld& world, Edit edit) {
    Force& force = *world.list->forces().front();
    for (auto _ : state) {
        edit(force);
        auto saved = world.controller->pipeline().openForEdit(world.list);
        settle(saved);
        state.PauseTiming();
        force.removeSelection(force.selections.back().get());
        world.controller->pipeline().openForEdit(world.list, {.persist = false}).detach();
        state.ResumeTiming();
    }
}

// "Duplicate" on a unit row: the copy appended, the update passes and the save.
void BM_ListEditorDuplicateEdit(benchmark::State& state) {
    EditorWorld* world = worldOrSkip(state);
    if (!world) return;
    const Selection& source = *world->list->forces().front()->selections.back();
    timeEdit(state, *world, [&](Force& force) { force.addSelection(source.clone()); });
    state.counters["points"] = static_cast<double>(world->list->points);
}
BENCHMARK(BM_ListEditorDuplicateEdit)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// An add from the add-unit sheet: a unit built from its entry, the update passes and the save.
void BM_ListEditorAddUnitEdit(benchmark::State& state) {
    EditorWorld* world = worldOrSkip(state);
    if (!world) return;
    const SelectionEntry entry = world->units.front();
    timeEdit(state, *world, [&](Force& force) { addSelectionFromEntry(world->controller->pipeline().rulesState(), force, entry); });
}
BENCHMARK(BM_ListEditorAddUnitEdit)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same edits as applied by the screens: through the edit session's one write path, which
// applies the edit, runs the update passes, compares their outputs for the units they changed,
// starts the save and announces the change. The unit added is removed untimed.
template <class MakeEdit>
void timeSessionEdit(benchmark::State& state, EditorWorld& world, MakeEdit makeEdit) {
    EditSession& session = world.controller->pipeline().documents().editorSession();
    Force& force = *world.list->forces().front();
    for (auto _ : state) {
        auto edit = makeEdit();
        auto saved = session.apply(edit);
        settle(saved);
        state.PauseTiming();
        auto removed = session.apply(RemoveUnitEdit(force.selections.back()->id));
        settle(removed);
        state.ResumeTiming();
    }
}

// "Duplicate" on a unit row through EditSession::apply.
void BM_EditSessionApplyDuplicate(benchmark::State& state) {
    EditorWorld* world = worldOrSkip(state);
    if (!world) return;
    const std::string source = world->list->forces().front()->selections.back()->id;
    timeSessionEdit(state, *world, [&] { return DuplicateUnitEdit(source); });
    state.counters["points"] = static_cast<double>(world->list->points);
}
BENCHMARK(BM_EditSessionApplyDuplicate)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// An add from the add-unit sheet through EditSession::apply.
void BM_EditSessionApplyAddUnit(benchmark::State& state) {
    EditorWorld* world = worldOrSkip(state);
    if (!world) return;
    const SelectionEntry entry = world->units.front();
    timeSessionEdit(state, *world, [&] { return AddUnitEdit(world->controller->pipeline().rulesState(), 0, entry); });
}
BENCHMARK(BM_EditSessionApplyAddUnit)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A rename (the update passes run) and a counter tap (none run), each with its save.
void BM_EditSessionApplyRenameAndCounter(benchmark::State& state) {
    EditorWorld* world = worldOrSkip(state);
    if (!world) return;
    EditSession& session = world->controller->pipeline().documents().editorSession();
    const std::string unit = world->list->forces().front()->selections.front()->id;
    int n = 0;
    for (auto _ : state) {
        auto renamed = session.apply(RenameUnitEdit(unit, "Squad " + std::to_string(++n)));
        settle(renamed);
        auto counted = session.apply(CounterEdit(unit, CounterEdit::Op::increment, "Kills"));
        settle(counted);
    }
}
BENCHMARK(BM_EditSessionApplyRenameAndCounter)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tallyhorn
