// The Add-units list's prices of a game priced per model (Horus Heresy, Dark Angels): every
// entry a new list offers priced as it stands once added, the first time after the catalogue is
// loaded (each unit built with its defaults in the prices' own working state) and again from
// what was kept.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "../tests/core/building/building_world.h"
#include "core/building/added_unit_prices.h"
#include "core/util/log.h"

namespace {

using namespace tallyhorn;
using namespace tallyhorn::test;

std::filesystem::path heresyDir() {
    if (const char* env = std::getenv("TALLYHORN_TEST_DATA")) return std::filesystem::path(env) / "gamedata" / "horus-heresy-3rd-edition";
    return std::filesystem::path(TALLYHORN_DEFAULT_TEST_DATA) / "gamedata" / "horus-heresy-3rd-edition";
}

struct Heresy {
    std::unique_ptr<BuildingWorld> world;
    std::shared_ptr<const std::vector<Catalogue>> libraries;
    std::shared_ptr<ArmyList> list;
    Force* force = nullptr;
    std::vector<SelectionEntry> offered;
};

Heresy& heresy() {
    static Heresy h = [] {
        Heresy out;
        const auto dir = heresyDir();
        if (!std::filesystem::exists(dir / "Dark Angels.cat")) return out;
        ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
        const RealGameData& data = realGameData(dir);
        out.world = std::make_unique<BuildingWorld>(data, data.byFileName("Dark Angels.cat"));
        out.libraries = std::make_shared<const std::vector<Catalogue>>(*out.world->state.libraries());
        std::tie(out.list, out.force) = out.world->freshList();
        for (const auto& e : out.world->state.sharedData().selectionEntriesFromLinks.toVector())
            if (e.type == "unit" || e.type == "model") out.offered.push_back(e);
        std::cerr << "entries priced: " << out.offered.size() << "\n";
        return out;
    }();
    return h;
}

void priceAll(AddedUnitPrices& prices, Heresy& h) {
    for (const auto& e : h.offered) benchmark::DoNotOptimize(prices.points(*h.list, *h.force, e));
}

void BM_AddedUnitPrices_FirstAfterLoad(benchmark::State& state) {
    Heresy& h = heresy();
    if (!h.world) {
        state.SkipWithError("Horus Heresy data not found");
        return;
    }
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    for (auto _ : state) {
        AddedUnitPrices prices;
        prices.use(h.world->gameSystem, h.world->catalogue, h.libraries);
        priceAll(prices, h);
    }
}
BENCHMARK(BM_AddedUnitPrices_FirstAfterLoad)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The part of the first pricing that is the working state made over the data: one entry priced.
void BM_AddedUnitPrices_FirstEntryAfterLoad(benchmark::State& state) {
    Heresy& h = heresy();
    if (!h.world) {
        state.SkipWithError("Horus Heresy data not found");
        return;
    }
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    for (auto _ : state) {
        AddedUnitPrices prices;
        prices.use(h.world->gameSystem, h.world->catalogue, h.libraries);
        benchmark::DoNotOptimize(prices.points(*h.list, *h.force, h.offered.front()));
    }
}
BENCHMARK(BM_AddedUnitPrices_FirstEntryAfterLoad)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_AddedUnitPrices_Kept(benchmark::State& state) {
    Heresy& h = heresy();
    if (!h.world) {
        state.SkipWithError("Horus Heresy data not found");
        return;
    }
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    AddedUnitPrices prices;
    prices.use(h.world->gameSystem, h.world->catalogue, h.libraries);
    priceAll(prices, h);
    for (auto _ : state) priceAll(prices, h);
}
BENCHMARK(BM_AddedUnitPrices_Kept)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
