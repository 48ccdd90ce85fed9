// Rules engine on real 10th-edition data: the shared-entry index of Space Marines with its
// libraries, and the resolution of every root entry link.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "core/gamedata/game_data_file.h"
#include "core/rules/rules_state.h"
#include "core/util/log.h"

namespace {

using namespace tallyhorn;

struct SpaceMarines {
    std::shared_ptr<GameSystem> gameSystem;
    std::shared_ptr<Catalogue> catalogue;
    std::shared_ptr<std::vector<Catalogue>> libraries = std::make_shared<std::vector<Catalogue>>();
    bool loaded = false;
};

std::filesystem::path dataDir() {
    if (const char* env = std::getenv("TALLYHORN_TEST_DATA")) return std::filesystem::path(env) / "gamedata" / "wh40k-10e";
    return std::filesystem::path(TALLYHORN_DEFAULT_TEST_DATA) / "gamedata" / "wh40k-10e";
}

const SpaceMarines& spaceMarines() {
    static SpaceMarines data = [] {
        SpaceMarines d;
        const auto dir = dataDir();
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
    ScopedRulesHost host(&rules);
    rules.setArmyList(std::make_shared<ArmyList>("l", "L", "wh40k-10e"));
    rules.setGameData(sm.gameSystem, sm.catalogue, sm.libraries);
    for (auto _ : state) {
        rules.rules().populateSharedSelectionEntries(true);
        benchmark::DoNotOptimize(rules.sharedData().sharedSelectionEntries.size());
    }
    state.counters["indexed"] = static_cast<double>(rules.sharedData().sharedSelectionEntries.size());
    state.counters["roots"] = static_cast<double>(rules.sharedData().selectionEntriesFromLinks.size());
}
BENCHMARK(BM_PopulateSharedEntryIndex)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ResolveEveryRootEntryLink(benchmark::State& state) {
    const auto& sm = spaceMarines();
    if (!sm.loaded) {
        state.SkipWithError("wh40k-10e data not found");
        return;
    }
    RulesState rules;
    ScopedRulesHost host(&rules);
    rules.setArmyList(std::make_shared<ArmyList>("l", "L", "wh40k-10e"));
    rules.setGameData(sm.gameSystem, sm.catalogue, sm.libraries);
    auto& engine = rules.rules();
    engine.populateSharedSelectionEntries(true);
    std::size_t links = 0;
    for (auto _ : state) {
        links = 0;
        for (const auto& link : sm.catalogue->entryLinks) {
            auto target = engine.getSelectionEntryFromEntryLink(link, true);
            benchmark::DoNotOptimize(target);
            ++links;
        }
    }
    state.counters["links"] = static_cast<double>(links);
}
BENCHMARK(BM_ResolveEveryRootEntryLink)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
