// The unit editor on the largest option tree of the largest catalogue (10th-edition Space
// Marines): the edit road that every control takes (a child added, the unit rebuilt, the list
// recomputed and saved, then the child removed again) and, when the target links the widgets,
// opening the editor and redrawing it after an edit.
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
#include "app/base/service_registry.h"
#include "app/util/app_data_directory.h"
#include "core/edit/model_edits.h"
#include "core/edit/option_count_edit.h"
#include "core/building/child_selection_builder.h"
#include "core/roster/force.h"
#include "core/structure/model_loadout_arrangement.h"
#include "core/rules/rules_engine.h"
#include "support/test_data.h"
#include "ui/support/installed_game_data.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#if defined(QT_WIDGETS_LIB)
#include <QtWidgets/QApplication>

#include "ui/unit_editor/edit_selection_screen.h"
#include "support/add_unit.h"
#endif

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <unordered_set>

namespace tallyhorn {
namespace {

namespace fs = std::filesystem;

template <class T>
void settle(const Future<T>& future) {
    while (!future.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Options the editor can offer below an entry: entries, groups and link targets, each id once.
std::size_t optionTreeSize(RulesEngine& engine, const SelectionEntry& entry, std::unordered_set<std::string>& seen, int depth);
std::size_t groupTreeSize(RulesEngine& engine, const SelectionEntryGroup& group, std::unordered_set<std::string>& seen, int depth);

// The options below an entry or a group, the node itself not counted.
template <class Node>
std::size_t childTreeSize(RulesEngine& engine, const Node& node, std::unordered_set<std::string>& seen, int depth) {
    std::size_t n = 0;
    for (const auto& e : node.selectionEntries) n += optionTreeSize(engine, e, seen, depth + 1);
    for (const auto& g : node.selectionEntryGroups) n += groupTreeSize(engine, g, seen, depth + 1);
    for (const auto& l : node.entryLinks) {
        LinkTarget t = engine.index().getSelectionEntryFromEntryLink(l, {.allowGroups = true});
        if (auto* e = std::get_if<SelectionEntry>(&t)) n += optionTreeSize(engine, *e, seen, depth + 1);
        else if (auto* g = std::get_if<SelectionEntryGroup>(&t)) n += groupTreeSize(engine, *g, seen, depth + 1);
    }
    return n;
}

std::size_t groupTreeSize(RulesEngine& engine, const SelectionEntryGroup& group, std::unordered_set<std::string>& seen, int depth) {
    if (depth > 12 || !seen.insert("g" + group.id).second) return 0;
    return 1 + childTreeSize(engine, group, seen, depth);
}

std::size_t optionTreeSize(RulesEngine& engine, const SelectionEntry& entry, std::unordered_set<std::string>& seen, int depth) {
    if (depth > 12 || entry.id.empty() || !seen.insert("e" + entry.id).second) return 0;
    return 1 + childTreeSize(engine, entry, seen, depth);
}

class UnitEditorWorld {
public:
    static UnitEditorWorld* shared() {
        static std::unique_ptr<UnitEditorWorld> world = [] {
            std::unique_ptr<UnitEditorWorld> w(new UnitEditorWorld());
            return w->ok ? std::move(w) : nullptr;
        }();
        return world.get();
    }

    std::shared_ptr<AppController> controller;
    std::shared_ptr<ArmyList> list;
    Selection* unit = nullptr;
    SelectionEntry option;  // a direct child entry of the unit, added and removed by the edit
    std::size_t treeSize = 0;
    std::string unitName;
    bool ok = false;
    AddSelectionOptions addOptions = [] {
        AddSelectionOptions o;
        o.warlordAllowed = true;
        return o;
    }();

    // The plus of the option as the unit editor's control makes it, through the edit session
    // (the unit rebuilt, the passes, the save started, the change announced).
    void applyPlus() {
        const std::string unitId = unit->id;
        OptionCountEdit plus(controller->pipeline().rulesState(), OptionCountEdit::Kind::plus, {unitId, unitId, ""}, option);
        plus.inGroup(addOptions.selectionEntryGroupId);
        // The save is started, not waited for.
        controller->pipeline().documents().editorSession().apply(plus).detach();
    }

    // The unit's children as they were before the first edit, and the list recomputed.
    void restore() {
        unit->selections = std::move(pristine_->clone(true)->selections);
        settle(controller->pipeline().recomputeOpenList({.persist = false, .reassessHidden = true}));
    }

private:
    UnitEditorWorld() {
        static int argc = 1;
        static char name[] = "unit_editor_bench";
        static char* argv[] = {name, nullptr};
#if defined(QT_WIDGETS_LIB)
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QCoreApplication::instance()) app_ = std::make_unique<QApplication>(argc, argv);
#else
        if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc, argv);
#endif
        const auto source = test::gameDataDir("wh40k-10e");
        if (!source) return;
        const QString path = dir_.path();
        AppDataDirectory::shared().reset();
        AppDataDirectory::shared().setResolver([path] { return path; });
        test::installGameSystem(*source);
        controller = test::registerController(services_.dependencies());
        const QString key = QStringLiteral("wh40k-10e_main");
        auto system = controller->gameData().loadGameSystem(key);
        settle(system);
        auto catalogue = controller->gameData().loadCatalogue(key, QStringLiteral("Imperium - Space Marines"));
        settle(catalogue);
        if (!controller->pipeline().rulesState().catalogue() || !controller->pipeline().rulesState().gameSystem()) {
            std::fprintf(stderr, "unit_editor_bench: the game data did not load\n");
            return;
        }
        auto created = controller->library().createRoster("Bench", "wh40k-10e", "Imperium - Space Marines",
                                                controller->pipeline().rulesState().gameSystem()->forceEntries.front());
        settle(created);
        list = created.result();
        controller->pipeline().loadArmyList(list);
        controller->pipeline().rulesState().rules().index().populateSharedSelectionEntries(true);
        const SelectionEntry* largest = nullptr;
        for (const auto& entry : controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks) {
            if (entry.type != "unit") continue;
            std::unordered_set<std::string> seen;
            const std::size_t size = optionTreeSize(controller->pipeline().rulesState().rules(), entry, seen, 0);
            if (size > treeSize) {
                treeSize = size;
                largest = &entry;
            }
        }
        if (!largest) return;
        const SelectionEntry chosen = *largest;
        unit = &test::addUnit(*controller, *list->forces().front(), chosen);
        controller->pipeline().documents().editorSession().select(unit);
        if (!chosen.selectionEntries.empty()) {
            option = chosen.selectionEntries.front();
        } else {
            for (const auto& g : chosen.selectionEntryGroups) {
                if (g.selectionEntries.empty()) continue;
                option = g.selectionEntries.front();
                addOptions.selectionEntryGroupId = g.id;
                break;
            }
        }
        if (option.id.empty()) {
            std::fprintf(stderr, "unit_editor_bench: %s offers no option to add\n", chosen.name.c_str());
            return;
        }
        unitName = chosen.name;
        settle(controller->pipeline().openForEdit(list));
        pristine_ = unit->clone(true);
        ok = true;
    }

    std::unique_ptr<QCoreApplication> app_;
    std::unique_ptr<Selection> pristine_;
    QTemporaryDir dir_;
    test::GameDataServices services_;
};

// The shared world, or null with the benchmark marked skipped.
UnitEditorWorld* worldOrSkip(benchmark::State& state) {
    UnitEditorWorld* world = UnitEditorWorld::shared();
    if (!world) state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
    return world;
}

// The road of one option edit through the edit session: a child added, the unit reset and
// refilled, the list recomputed and its save started (the way back is not timed).
void BM_UnitEditorEditRoad(benchmark::State& state) {
    UnitEditorWorld* world = worldOrSkip(state);
    if (!world) return;
    for (auto _ : state) {
        world->applyPlus();
        state.PauseTiming();
        world->restore();
        state.ResumeTiming();
    }
    state.counters["optionTree"] = static_cast<double>(world->treeSize);
    state.SetLabel(world->unitName);
}
BENCHMARK(BM_UnitEditorEditRoad)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

#if defined(QT_WIDGETS_LIB)
// Opening the editor on the unit: the frame, the header card and every open option group.
void BM_UnitEditorOpen(benchmark::State& state) {
    UnitEditorWorld* world = worldOrSkip(state);
    if (!world) return;
    for (auto _ : state) {
        auto screen = std::make_unique<EditSelectionScreen>(QVariant(), true);
        benchmark::DoNotOptimize(screen->body());
        state.PauseTiming();
        screen.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["optionTree"] = static_cast<double>(world->treeSize);
}
BENCHMARK(BM_UnitEditorOpen)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// An edit and the redraw it causes.
void BM_UnitEditorEditAndRedraw(benchmark::State& state) {
    UnitEditorWorld* world = worldOrSkip(state);
    if (!world) return;
    EditSelectionScreen screen(QVariant(), true);
    for (auto _ : state) {
        world->applyPlus();
        screen.rebuildNow();
        state.PauseTiming();
        world->restore();
        screen.rebuildNow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UnitEditorEditAndRedraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The plus of an option as the editor's control makes it: the edit applied through the edit
// session (the unit rebuilt, the passes, the save started, the change announced) and the redraw.
void BM_UnitEditorApplyAndRedraw(benchmark::State& state) {
    UnitEditorWorld* world = worldOrSkip(state);
    if (!world) return;
    EditSelectionScreen screen(QVariant(), true);
    for (auto _ : state) {
        world->applyPlus();
        screen.rebuildNow();
        state.PauseTiming();
        world->restore();
        screen.rebuildNow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UnitEditorApplyAndRedraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The first model stack below the selection whose loadout leaves a choice; null when none.
const Selection* stackWithChoices(const Selection& s) {
    if (ModelLoadoutArrangement::hasChoices(s)) return &s;
    for (const auto& child : s.children())
        if (const Selection* found = stackWithChoices(*child)) return found;
    return nullptr;
}

// A tap that swaps two models' loadouts in the editor's table: the edit applied through the
// session (no rebuild of the unit, the passes, the save started) and the redraw. Two models
// whose rows differ swap back and forth.
void BM_UnitEditorLoadoutSwapAndRedraw(benchmark::State& state) {
    UnitEditorWorld* world = worldOrSkip(state);
    if (!world) return;
    const Selection* stack = stackWithChoices(*world->unit);
    if (!stack) {
        // The unit as added leaves no choice: one item given to a single model of a stack does.
        std::function<Selection*(Selection&)> modelStack = [&](Selection& s) -> Selection* {
            if (ModelLoadoutArrangement::isStack(s)) return &s;
            for (const auto& child : s.children())
                if (Selection* found = modelStack(*child)) return found;
            return nullptr;
        };
        if (Selection* models = modelStack(*world->unit)) {
            models->addChild(std::make_unique<Selection>("bench-pool", "Bench item", models->entryId + "::bench-item", 1)).type = "upgrade";
            stack = models;
        }
    }
    std::string key;
    std::int64_t other = -1;
    for (const auto& slot : stack ? ModelLoadoutArrangement::loadoutSlots(*stack) : std::vector<LoadoutSlot>{})
        for (std::int64_t m = 1; m < stack->number && other < 0; ++m)
            if (slot.cellLabel(m) != slot.cellLabel(0)) {
                key = slot.key;
                other = m;
            }
    if (other < 0) {
        state.SkipWithError("the unit has no model stack with a loadout to arrange");
        return;
    }
    EditSelectionScreen screen(QVariant(), true);
    EditSession& session = world->controller->pipeline().documents().editorSession();
    const std::string unitId = world->unit->id, stackId = stack->id;
    int swapped = 0;
    for (auto _ : state) {
        ArrangeLoadoutEdit swap(unitId, stackId, ArrangeLoadoutEdit::Change::swapping(key, 0, other));
        session.apply(swap).detach();
        swapped += swap.passes().reassessHidden ? 1 : 0;
        screen.rebuildNow();
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.SetLabel(world->unitName);
    // The share of taps that changed the list (1: every one).
    state.counters["swapped"] = static_cast<double>(swapped) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UnitEditorLoadoutSwapAndRedraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
#endif

}  // namespace
}  // namespace tallyhorn
