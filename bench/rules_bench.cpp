// Rules engine on real 10th-edition data: the shared-entry index of Space Marines with its
// libraries, and the resolution of every root entry link.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "core/building/size_defaults.h"
#include "core/building/update_passes.h"
#include "core/edit/option_count_edit.h"
#include "core/gamedata/game_data_file.h"
#include "core/rules/rules_state.h"
#include "core/util/background_release.h"
#include "core/util/log.h"
#include "../tests/core/rules/rules_real_list.h"

namespace {

using namespace tallyhorn;

struct SpaceMarines {
    std::shared_ptr<GameSystem> gameSystem;
    std::shared_ptr<Catalogue> catalogue;
    std::shared_ptr<std::vector<Catalogue>> libraries = std::make_shared<std::vector<Catalogue>>();
    bool loaded = false;
};

std::filesystem::path rulesBenchDataDir() {
    if (const char* env = std::getenv("TALLYHORN_TEST_DATA")) return std::filesystem::path(env) / "gamedata" / "wh40k-10e";
    return std::filesystem::path(TALLYHORN_DEFAULT_TEST_DATA) / "gamedata" / "wh40k-10e";
}

const SpaceMarines& spaceMarines() {
    static SpaceMarines data = [] {
        SpaceMarines d;
        const auto dir = rulesBenchDataDir();
        if (!std::filesystem::exists(dir / "Imperium - Space Marines.cat")) return d;
        ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
        d.gameSystem = std::make_shared<GameSystem>(GameDataFile::readGameSystem(dir / "Warhammer 40,000.gst"));
        d.catalogue = std::make_shared<Catalogue>(GameDataFile::readCatalogue(dir / "Imperium - Space Marines.cat"));
        std::map<std::string, Catalogue> byId;
        for (const auto& f : std::filesystem::directory_iterator(dir))
            if (f.path().extension() == ".cat") {
                auto c = GameDataFile::readCatalogue(f.path());
                byId.emplace(c.id, std::move(c));
            }
        // The libraries the catalogue links, followed transitively.
        std::set<std::string> seen{d.catalogue->id};
        std::vector<const Catalogue*> todo{d.catalogue.get()};
        while (!todo.empty()) {
            const Catalogue* c = todo.back();
            todo.pop_back();
            for (const auto& l : c->catalogueLinks) {
                if (!seen.insert(l.targetId).second) continue;
                auto it = byId.find(l.targetId);
                if (it == byId.end()) continue;
                d.libraries->push_back(it->second);
                todo.push_back(&it->second);
            }
        }
        d.loaded = true;
        return d;
    }();
    return data;
}

void BM_PopulateSharedEntryIndex(benchmark::State& state) {
    const auto& sm = spaceMarines();
    if (!sm.loaded) {
        state.SkipWithError("wh40k-10e data not found");
        return;
    }
    RulesState rules;
    rules.setArmyList(std::make_shared<ArmyList>("l", "L", "wh40k-10e"));
    rules.setGameData(sm.gameSystem, sm.catalogue, sm.libraries);
    for (auto _ : state) {
        rules.rules().index().populateSharedSelectionEntries(true);
        benchmark::DoNotOptimize(rules.sharedData().sharedSelectionEntries.size());
    }
    state.counters["indexed"] = static_cast<double>(rules.sharedData().sharedSelectionEntries.size());
    state.counters["roots"] = static_cast<double>(rules.sharedData().selectionEntriesFromLinks.size());
}
BENCHMARK(BM_PopulateSharedEntryIndex)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same rebuild with the index it replaces handed to a background release, as the
// application's engine does after a data swap: what the calling thread still spends.
void BM_PopulateSharedEntryIndexRetiredInBackground(benchmark::State& state) {
    const auto& sm = spaceMarines();
    if (!sm.loaded) {
        state.SkipWithError("wh40k-10e data not found");
        return;
    }
    RulesState rules;
    auto release = std::make_shared<BackgroundRelease>();
    rules.rules().index().setRetiredListRelease(release);
    rules.setArmyList(std::make_shared<ArmyList>("l", "L", "wh40k-10e"));
    rules.setGameData(sm.gameSystem, sm.catalogue, sm.libraries);
    for (auto _ : state) {
        rules.rules().index().populateSharedSelectionEntries(true);
        benchmark::DoNotOptimize(rules.sharedData().sharedSelectionEntries.size());
    }
    release->waitIdle();
    state.counters["indexed"] = static_cast<double>(rules.sharedData().sharedSelectionEntries.size());
}
BENCHMARK(BM_PopulateSharedEntryIndexRetiredInBackground)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Opening a list again over the catalogue kept from its last open: the close takes the index out
// and indexes the game system alone, as the application does; the timed part is the reopen, which
// with the kept index put back (arg 1) builds nothing, against building it again (arg 0).
void BM_ReopenOverKeptCatalogue(benchmark::State& state) {
    const auto& sm = spaceMarines();
    if (!sm.loaded) {
        state.SkipWithError("wh40k-10e data not found");
        return;
    }
    const bool restore = state.range(0) != 0;
    RulesState rules;
    auto release = std::make_shared<BackgroundRelease>();
    SharedEntryIndex& index = rules.rules().index();
    index.setRetiredListRelease(release);
    rules.setArmyList(std::make_shared<ArmyList>("l", "L", "wh40k-10e"));
    rules.setGameData(sm.gameSystem, sm.catalogue, sm.libraries);
    index.populateSharedSelectionEntries();
    std::uint64_t reopenBuilds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto kept = index.takeForReopen();
        rules.setGameData(sm.gameSystem, nullptr, nullptr);
        index.populateSharedSelectionEntries(true);
        release->waitIdle();
        const std::uint64_t before = index.buildCount();
        state.ResumeTiming();
        rules.setGameData(sm.gameSystem, sm.catalogue, sm.libraries);
        if (!restore || !index.restoreKept(std::move(kept))) index.invalidatePopulation();
        index.populateSharedSelectionEntries();
        benchmark::DoNotOptimize(rules.sharedData().sharedSelectionEntries.size());
        reopenBuilds += index.buildCount() - before;
    }
    release->waitIdle();
    state.counters["reopenBuilds"] =
        static_cast<double>(reopenBuilds) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_ReopenOverKeptCatalogue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A second state over the data another state indexed (a view or a list built from a code beside
// the editor): what making its index costs when it takes the first one's over (arg 1), against
// building its own (arg 0). Each round is a new state, as each document's is.
void BM_SecondStateOverTheSameData(benchmark::State& state) {
    const auto& sm = spaceMarines();
    if (!sm.loaded) {
        state.SkipWithError("wh40k-10e data not found");
        return;
    }
    const bool share = state.range(0) != 0;
    auto release = std::make_shared<BackgroundRelease>();
    RulesState first;
    first.setRetiredListRelease(release);
    first.setArmyList(std::make_shared<ArmyList>("l", "L", "wh40k-10e"));
    first.setGameData(sm.gameSystem, sm.catalogue, sm.libraries);
    SharedEntryIndex& built = first.rules().index();
    built.populateSharedSelectionEntries();
    std::uint64_t builds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto second = std::make_unique<RulesState>();
        second->setRetiredListRelease(release);
        if (share)
            second->setIndexSharing([&built](const Catalogue* c, const GameSystem* g, const std::vector<Catalogue>* l) {
                return built.isBuiltOver(c, g, l) ? &built : nullptr;
            });
        second->setArmyList(std::make_shared<ArmyList>("m", "M", "wh40k-10e"));
        second->setGameData(sm.gameSystem, sm.catalogue, sm.libraries);
        state.ResumeTiming();
        second->rules().index().populateSharedSelectionEntries();
        benchmark::DoNotOptimize(second->sharedData().sharedSelectionEntries.size());
        state.PauseTiming();
        builds += second->rules().index().buildCount();
        second.reset();
        release->waitIdle();
        state.ResumeTiming();
    }
    state.counters["builds"] = static_cast<double>(builds) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_SecondStateOverTheSameData)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ResolveEveryRootEntryLink(benchmark::State& state) {
    const auto& sm = spaceMarines();
    if (!sm.loaded) {
        state.SkipWithError("wh40k-10e data not found");
        return;
    }
    RulesState rules;
    rules.setArmyList(std::make_shared<ArmyList>("l", "L", "wh40k-10e"));
    rules.setGameData(sm.gameSystem, sm.catalogue, sm.libraries);
    auto& engine = rules.rules();
    engine.index().populateSharedSelectionEntries(true);
    std::size_t links = 0;
    for (auto _ : state) {
        links = 0;
        for (const auto& link : sm.catalogue->entryLinks) {
            auto target = engine.index().getSelectionEntryFromEntryLink(link, {.allowGroups = true});
            benchmark::DoNotOptimize(target);
            ++links;
        }
    }
    state.counters["links"] = static_cast<double>(links);
}
BENCHMARK(BM_ResolveEveryRootEntryLink)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The update passes that run after every edit, on a realistic 2,000-point list (about 20 units,
// 150 selections, a Captain attached to a squad) and on the same list repeated 2 and 4 times.
// Argument 0: list copies (0: its first six units, about 500 points). "full" is the full
// recalculation with hidden reassessment; "modifiers" the modifier-only pass the editor runs
// after most edits. "reporting" also names the units the run changed, as the edit session's run
// does.
void updatePasses(benchmark::State& state, bool full, bool reporting = false) {
    const auto dir = rulesBenchDataDir();
    if (!std::filesystem::exists(dir / "Imperium - Space Marines.cat")) {
        state.SkipWithError("wh40k-10e data not found");
        return;
    }
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    static std::map<int, std::unique_ptr<tallyhorn::test::RealListWorld>> worlds;
    const int copies = static_cast<int>(state.range(0));
    auto& slot = worlds[copies];
    if (!slot) slot = std::make_unique<tallyhorn::test::RealListWorld>(tallyhorn::test::realGameData(dir), copies);
    auto& w = *slot;
    auto& engine = w.engine();
    runUpdatePasses(engine, *w.list, nullptr, {.reassessHidden = true, .recalculate = true});
    PassChanges changes;
    for (auto _ : state)
        if (reporting)
            benchmark::DoNotOptimize(
                runUpdatePasses(engine, *w.list, nullptr, {.reassessHidden = full, .recalculate = full}, changes));
        else
            benchmark::DoNotOptimize(
                runUpdatePasses(engine, *w.list, nullptr, {.reassessHidden = full, .recalculate = full}));
    state.counters["selections"] = static_cast<double>(w.selectionCount());
    state.counters["points"] = static_cast<double>(w.list->points);
}

void BM_UpdatePassesFull(benchmark::State& state) { updatePasses(state, true); }
void BM_UpdatePassesModifiersOnly(benchmark::State& state) { updatePasses(state, false); }
BENCHMARK(BM_UpdatePassesFull)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdatePassesModifiersOnly)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
void BM_UpdatePassesModifiersOnlyReporting(benchmark::State& state) { updatePasses(state, false, true); }
BENCHMARK(BM_UpdatePassesModifiersOnlyReporting)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

using namespace tallyhorn;

// The editor's passes after one option tick on the 2,000-point list (argument 0: list copies, 0
// its first six units), as the application runs them: the ticked unit reset to its entry, then
// the modifier-only passes with hidden reassessment. Each iteration ticks an option of the first
// Intercessor Squad and unticks it again; only the passes are timed. "Reporting" also names the
// units the run changed, as the application's run always does.
void optionTick(benchmark::State& state, bool reporting) {
    const auto dir = rulesBenchDataDir();
    if (!std::filesystem::exists(dir / "Imperium - Space Marines.cat")) {
        state.SkipWithError("wh40k-10e data not found");
        return;
    }
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    static std::map<int, std::unique_ptr<tallyhorn::test::RealListWorld>> worlds;
    const int copies = static_cast<int>(state.range(0));
    auto& slot = worlds[copies];
    if (!slot) slot = std::make_unique<tallyhorn::test::RealListWorld>(tallyhorn::test::realGameData(dir), copies);
    auto& w = *slot;
    auto& engine = w.engine();
    runUpdatePasses(engine, *w.list, nullptr, {.reassessHidden = true, .recalculate = true});
    Selection* squad = nullptr;
    for (const auto& s : w.force->selections)
        if (s->name == "Intercessor Squad") {
            squad = s.get();
            break;
        }
    if (!squad) {
        state.SkipWithError("no Intercessor Squad in the list");
        return;
    }
    const std::string unitId = squad->id;
    auto passesAfter = [&](ListEdit& edit) {
        edit.apply(*w.list);
        const EditPasses passes = edit.passes();
        if (Selection* unit = list_edit_lookup::topLevelUnit(*w.list, passes.rebuildUnitId)) {
            engine.catalogueReset().resetSelectionToCatalogState(*unit);
            repopulateSizeDefaults(engine, *unit, passes.sizeChanged);
        }
        runUpdatePasses(engine, *w.list, nullptr, {.reassessHidden = passes.reassessHidden, .recalculate = passes.recalculate});
    };
    // The first option of the squad's entry whose tick adds a selection.
    const SelectionEntry entry = engine.index().getSharedEntryForSelection(*squad);
    std::optional<std::pair<SelectionEntry, std::optional<std::string>>> option;
    std::vector<std::pair<SelectionEntry, std::optional<std::string>>> candidates;
    auto collect = [&](const SharedList<SelectionEntry>& entries, const SharedList<EntryLink>& links) {
        for (const auto& e : entries) candidates.emplace_back(e, std::nullopt);
        for (const auto& l : links) {
            LinkTarget target = engine.index().getSelectionEntryFromEntryLink(l);
            if (auto* e = std::get_if<SelectionEntry>(&target); e && !e->id.empty()) candidates.emplace_back(*e, l.id);
        }
    };
    collect(entry.selectionEntries, entry.entryLinks);
    for (const auto& g : entry.selectionEntryGroups) collect(g.selectionEntries, g.entryLinks);
    auto childOf = [&](const std::string& entryId) -> std::string {
        if (Selection* unit = list_edit_lookup::topLevelUnit(*w.list, unitId))
            for (const auto& c : unit->children())
                if (c->entryId.ends_with(entryId)) return c->id;
        return {};
    };
    for (const auto& c : candidates) {
        if (!childOf(c.first.id).empty()) continue;
        OptionCountEdit tick(w.state, OptionCountEdit::Kind::tick, {unitId, unitId, ""}, c.first);
        tick.ticked(true, c.second);
        passesAfter(tick);
        const std::string added = childOf(c.first.id);
        if (added.empty()) continue;
        OptionCountEdit untick(w.state, OptionCountEdit::Kind::tick, {unitId, unitId, added}, c.first);
        untick.ticked(false, c.second);
        passesAfter(untick);
        option = c;
        break;
    }
    if (!option) {
        state.SkipWithError("no option of the squad ticks");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        OptionCountEdit tick(w.state, OptionCountEdit::Kind::tick, {unitId, unitId, ""}, option->first);
        tick.ticked(true, option->second);
        tick.apply(*w.list);
        const EditPasses passes = tick.passes();
        if (Selection* unit = list_edit_lookup::topLevelUnit(*w.list, passes.rebuildUnitId)) {
            engine.catalogueReset().resetSelectionToCatalogState(*unit);
            repopulateSizeDefaults(engine, *unit, passes.sizeChanged);
        }
        state.ResumeTiming();
        const UpdatePassOptions options{.reassessHidden = passes.reassessHidden, .recalculate = passes.recalculate};
        if (reporting) {
            PassChanges changes;
            benchmark::DoNotOptimize(runUpdatePasses(engine, *w.list, nullptr, options, changes));
            benchmark::DoNotOptimize(changes.units.size());
        } else {
            benchmark::DoNotOptimize(runUpdatePasses(engine, *w.list, nullptr, options));
        }
        state.PauseTiming();
        OptionCountEdit untick(w.state, OptionCountEdit::Kind::tick, {unitId, unitId, childOf(option->first.id)},
                               option->first);
        untick.ticked(false, option->second);
        passesAfter(untick);
        state.ResumeTiming();
    }
    state.SetLabel(option->first.name);
    state.counters["selections"] = static_cast<double>(w.selectionCount());
    // How the last validation went: units whose violations were kept, units validated again.
    state.counters["unitsKept"] = static_cast<double>(engine.modifierPass().unitValidations.reused);
    state.counters["unitsValidated"] = static_cast<double>(engine.modifierPass().unitValidations.validated);
    // Units whose modifier walk was left out, and units walked.
    state.counters["walksLeftOut"] = static_cast<double>(engine.modifierPass().unitModifiers.skipped);
    state.counters["unitsWalked"] = static_cast<double>(engine.modifierPass().unitModifiers.walked);
}
void BM_UpdatePassesAfterOptionTick(benchmark::State& state) { optionTick(state, false); }
void BM_UpdatePassesAfterOptionTickReporting(benchmark::State& state) { optionTick(state, true); }
BENCHMARK(BM_UpdatePassesAfterOptionTick)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdatePassesAfterOptionTickReporting)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
