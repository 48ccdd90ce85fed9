// Roster building on real 10th-edition data: adding the largest unit of the largest catalogue
// (Space Marines; "largest" = the root entry whose default tree holds the most selections) to a
// fresh list, alone and followed by the update passes.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "../tests/core/building/building_world.h"
#include "core/building/update_passes.h"
#include "core/util/log.h"

namespace {

using namespace tallyhorn;
using namespace tallyhorn::test;

// The environment variable wins over the path set at build time. If it is set but empty, the
// result is a path relative to the working directory.
std::filesystem::path dataDir() {
    if (const char* env = std::getenv("TALLYHORN_TEST_DATA")) return std::filesystem::path(env) / "gamedata" / "wh40k-10e";
    return std::filesystem::path(TALLYHORN_DEFAULT_TEST_DATA) / "gamedata" / "wh40k-10e";
}

// Counts the selection itself and everything below it, so a unit with five childless models gives
// 6.
std::size_t treeSize(const Selection& s) {
    std::size_t n = 1;
    for (const auto& c : s.children()) n += treeSize(*c);
    return n;
}

// A null world means that the data wasn't found; entry and size then hold nothing of use, so
// callers test world first.
struct Largest {
    std::unique_ptr<BuildingWorld> world;
    SelectionEntry entry;
    std::size_t size = 0;
};

Largest& largest() {
    static Largest l = [] {
        Largest out;
        const auto dir = dataDir();
        // Checked before loading, so a machine without the data gets a skipped benchmark instead
        // of a failed load.
        if (!std::filesystem::exists(dir / "Imperium - Space Marines.cat")) return out;
        ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
        const RealGameData& data = realGameData(dir);
        out.world = std::make_unique<BuildingWorld>(data, data.byFileName("Imperium - Space Marines.cat"));
        // Each root entry is built in a fresh list, so what was added before can't influence its
        // size.
        for (const auto& e : out.world->state.sharedData().selectionEntriesFromLinks.toVector()) {
            auto [list, force] = out.world->freshList();
            const std::size_t n = treeSize(addSelectionFromEntry(out.world->state, *force, e));
            // On a tie the earlier entry stays, so the choice follows the catalogue's order.
            if (n > out.size) {
                out.size = n;
                out.entry = e;
            }
        }
        // Goes to the error stream, which keeps the benchmark report on standard output free of
        // it.
        std::cerr << "largest unit: " << out.entry.name << " (" << out.size << " selections)\n";
        return out;
    }();
    return l;
}

void BM_AddLargestUnit(benchmark::State& state) {
    Largest& l = largest();
    if (!l.world) {
        // The return is needed: the code below dereferences the world.
        state.SkipWithError("wh40k-10e data not found");
        return;
    }
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    for (auto _ : state) {
        // Making the empty list isn't part of the question, so the clock stands still for it.
        state.PauseTiming();
        auto [list, force] = l.world->freshList();
        state.ResumeTiming();
        benchmark::DoNotOptimize(&addSelectionFromEntry(l.world->state, *force, l.entry));
    }
}
BENCHMARK(BM_AddLargestUnit)->Unit(benchmark::kMillisecond);

// Does the same work as BM_AddLargestUnit plus the passes, so the difference between the two is
// their cost.
void BM_AddLargestUnitWithUpdatePasses(benchmark::State& state) {
    Largest& l = largest();
    if (!l.world) {
        state.SkipWithError("wh40k-10e data not found");
        return;
    }
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    for (auto _ : state) {
        state.PauseTiming();
        auto [list, force] = l.world->freshList();
        state.ResumeTiming();
        addSelectionFromEntry(l.world->state, *force, l.entry);
        // Runs after the unit is added, so the passes work on the list that holds it.
        benchmark::DoNotOptimize(runUpdatePasses(l.world->state.rules(), *list));
    }
}
BENCHMARK(BM_AddLargestUnitWithUpdatePasses)->Unit(benchmark::kMillisecond);

}  // namespace
