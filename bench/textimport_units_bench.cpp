// Text import of whole real 2,000-point lists (T'au Empire, World Eaters), from text to the
// finished roster: parsing, the header, every unit's plan and apply rounds, attachments and the
// finalisation; and the validation of such a list grown to thousands of units.
// The counters split the time: planning, applying, update passes (of the unit builder and of
// the finalisation), and the names the planner scored per unit.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/gamedata/game_data_file.h"
#include "core/roster/army_list.h"
#include "core/rules/constraints_service.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"
#include "core/textimport/roster_replay_engine.h"
#include "core/textimport/text_format_registry.h"
#include "core/textimport/text_import_pipeline.h"
#include "import_speed_texts.h"

namespace fs = std::filesystem;
using namespace tallyhorn;

namespace {

// As with an unset variable, an empty TALLYHORN_TEST_DATA leaves the built-in root in place.
fs::path textimportUnitsBenchElevenDir() {
    fs::path root = TALLYHORN_DEFAULT_TEST_DATA;
    if (const char* env = std::getenv("TALLYHORN_TEST_DATA"); env && *env) root = env;
    return root / "gamedata" / "wh40k-11e";
}

// The game system, the catalogue and its libraries (transitively, in link order).
struct LoadedData {
    std::shared_ptr<const GameSystem> system;
    // Null when no file has the requested name; callers check this before they use the rest.
    std::shared_ptr<const Catalogue> catalogue;
    // Left null as well when the catalogue was not found.
    std::shared_ptr<const std::vector<Catalogue>> libraries;
};

// The catalogue is named by its file, as the installed game data lists it.
LoadedData load(const std::string& catalogueFile) {
    // Reads every catalogue in the directory first, because links name their targets by id and the
    // id is known only once a file has been read. The linked ones are then collected from that
    // map. Callers must have checked that the directory exists, as the iterator throws otherwise.
    const fs::path dir = textimportUnitsBenchElevenDir();
    LoadedData data;
    data.system = std::make_shared<const GameSystem>(GameDataFile::readGameSystem(dir / "Warhammer 40,000.json"));
    std::map<std::string, Catalogue> byId;
    for (const auto& f : fs::directory_iterator(dir)) {
        // The game system lies in the same directory and has been read above; it is no catalogue.
        if (f.path().stem() == "Warhammer 40,000") continue;
        Catalogue c = GameDataFile::readCatalogue(f.path());
        // The copy must be taken before the next statement moves c into the map.
        if (f.path().stem() == catalogueFile) data.catalogue = std::make_shared<const Catalogue>(c);
        // emplace keeps the first catalogue read under an id and ignores a later one with the same
        // id.
        byId.emplace(c.id, std::move(c));
    }
    auto libraries = std::make_shared<std::vector<Catalogue>>();
    if (!data.catalogue) return data;
    // Starting with the catalogue's own id keeps it out of its libraries, even when one of them
    // links back to it.
    std::set<std::string> seen{data.catalogue->id};
    std::vector<const Catalogue*> todo{data.catalogue.get()};
    while (!todo.empty()) {
        // Taking from the front walks the links breadth first. If the catalogue links B and C, and
        // B links D, the libraries come out as B, C, D.
        const Catalogue* c = todo.front();
        todo.erase(todo.begin());
        for (const auto& l : c->catalogueLinks) {
            // The id is marked before the lookup, so a library linked from several places is added
            // once, cycles end, and an id without a file is looked up only once.
            if (!seen.insert(l.targetId).second) continue;
            const auto it = byId.find(l.targetId);
            if (it == byId.end()) continue;
            libraries->push_back(it->second);
            // The queue points into the map, whose elements stay where they are; pointers into the
            // libraries vector would dangle as soon as a push_back made it grow.
            todo.push_back(&it->second);
        }
    }
    data.libraries = libraries;
    return data;
}

// The text imported onto the catalogue as a whole, from the parse to the finalisation.
void importWholeList(benchmark::State& state, const std::string& catalogueFile, const std::string& text) {
    // Loads the data once, then runs the whole import in each iteration with clock readings
    // between the stages. The totals are summed over the iterations and turned into averages after
    // the loop. Missing data or an unknown catalogue skips the benchmark with a message instead of
    // ending the whole run.
    if (!fs::exists(textimportUnitsBenchElevenDir())) {
        state.SkipWithError("wh40k-11e data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    const LoadedData data = load(catalogueFile);
    if (!data.catalogue) {
        state.SkipWithError("catalogue not found");
        return;
    }
    // Sums in seconds over all iterations; they become milliseconds only in the counters.
    double planning = 0, applying = 0, updates = 0, finalize = 0, header = 0;
    std::int64_t calls = 0, units = 0, iterations = 0, optionLists = 0, skipped = 0, plans = 0;
    for (auto _ : state) {
        // A new state in each round, so that no import starts from what an earlier one left
        // behind. Filling it and indexing the shared entries counts in the benchmark's own time
        // but in none of the counters, since t0 is taken afterwards.
        RulesState rules;
        rules.setGameData(data.system, data.catalogue, data.libraries);
        {
            rules.populateSharedSelectionEntries();
        }
        const auto t0 = std::chrono::steady_clock::now();
        // The result is dereferenced on the next line without a check, so the text must be in a
        // format that the registry recognises.
        auto parsed = parseTextFormat(text);
        // The catalogue's file name doubles as the name given to the replay. The header time runs
        // from t0 to t1 and so includes the parse.
        ReplayAttempt attempt = textimport::beginHeaderReplay(rules, parsed->first, catalogueFile);
        const auto t1 = std::chrono::steady_clock::now();
        // The header replay has to come first, as it makes the engine, and finalizeList has to
        // follow the units. This stage has no counter of its own for wall time; the engine's
        // statistics split it up.
        attempt.engine->applyUnits();
        const auto t2 = std::chrono::steady_clock::now();
        attempt.engine->finalizeList();
        const auto t3 = std::chrono::steady_clock::now();
        // A reference into the attempt's engine, read after finalizeList and before the attempt
        // ends with this round.
        const auto& s = attempt.engine->convergence->stats();
        header += std::chrono::duration<double>(t1 - t0).count();
        finalize += std::chrono::duration<double>(t3 - t2).count();
        planning += s.planningSeconds;
        applying += s.applyingSeconds;
        updates += s.updateSeconds;
        calls += s.matcherCalls;
        optionLists += s.optionListsResolved;
        skipped += s.replansSkipped;
        plans += s.plans;
        units += static_cast<std::int64_t>(attempt.engine->unitSelections.size());
        ++iterations;
        benchmark::DoNotOptimize(attempt.list->points);
    }
    // At least 1, so that the averages never divide by zero.
    const double n = static_cast<double>(std::max<std::int64_t>(iterations, 1));
    // Seconds over all rounds become milliseconds per round: 0.25 s over 5 iterations gives 1000 *
    // 0.25 / 5 = 50.
    state.counters["header_ms"] = 1000 * header / n;
    state.counters["planning_ms"] = 1000 * planning / n;
    state.counters["applying_ms"] = 1000 * applying / n;
    state.counters["unit_updates_ms"] = 1000 * updates / n;
    state.counters["finalize_ms"] = 1000 * finalize / n;
    state.counters["units"] = static_cast<double>(units) / n;
    state.counters["option_lists_resolved"] = static_cast<double>(optionLists) / n;
    // Both totals run over all iterations, so the iteration count cancels out: 300 plans for 100
    // units give 3. Without units the counter is 0.
    state.counters["plans_per_unit"] = units ? static_cast<double>(plans) / static_cast<double>(units) : 0;
    state.counters["replans_skipped"] = static_cast<double>(skipped) / n;
    state.counters["matcher_calls_per_unit"] = units ? static_cast<double>(calls) / static_cast<double>(units) : 0;
}
void BM_TextImportWholeList2000(benchmark::State& state) { importWholeList(state, "T'au Empire", importSpeedListText2000()); }

// The argument is passed on as the unit count of the generated text, so each size goes through the
// complete import.
void BM_TextImportUnitGrowth(benchmark::State& state) {
    importWholeList(state, "T'au Empire", importSpeedManyUnitsText(static_cast<int>(state.range(0))));
}
// From 125 to 2,000 each size doubles the one before, which makes growth easy to read: twice the
// time per step is linear, four times is quadratic. One iteration per size keeps the largest ones
// affordable.
BENCHMARK(BM_TextImportUnitGrowth)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(125)->Arg(250)->Arg(500)->Arg(1000)
    ->Arg(2000)->Arg(5000);
BENCHMARK(BM_TextImportWholeList2000)->Unit(benchmark::kMillisecond)->Iterations(5);

// A full validation, as the update passes run it after an edit, of the imported 2,000-point list
// grown to N top-level units by copies of its own units: the time should grow about linearly.
void BM_ValidationUnitGrowth(benchmark::State& state) {
    // Imports the list once, untimed, then enlarges its first force and times only the validation.
    if (!fs::exists(textimportUnitsBenchElevenDir())) {
        state.SkipWithError("wh40k-11e data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    const LoadedData data = load("T'au Empire");
    if (!data.catalogue) {
        state.SkipWithError("catalogue not found");
        return;
    }
    RulesState rules;
    rules.setGameData(data.system, data.catalogue, data.libraries);
    rules.populateSharedSelectionEntries();
    auto parsed = parseTextFormat(importSpeedListText2000());
    ReplayAttempt attempt = textimport::beginHeaderReplay(rules, parsed->first, "T'au Empire");
    attempt.engine->applyUnits();
    attempt.engine->finalizeList();
    Force& force = *attempt.list->forces().front();
    // Taken before the list grows, so that the copies below are made from the imported units and
    // not from other copies. It must not be zero, as it is the divisor of the index.
    const std::size_t own = force.selections.size();
    const auto wanted = static_cast<std::size_t>(state.range(0));
    // Goes round the imported units in order until the wanted size is reached. With 20 units and
    // 500 wanted it adds 480 clones, and i = 20 starts again at unit 0. A list that already has
    // the wanted size gets none.
    for (std::size_t i = 0; force.selections.size() < wanted; ++i) force.addSelection(force.selections[i % own]->clone());
    // The engine belongs to the same state that the import used and that the service below is
    // built on.
    RulesEngine& engine = rules.rules();
    std::size_t violations = 0;
    for (auto _ : state) {
        // The validation runs as the callback of forceCountMemo.runReadOnly, which hands its
        // violations back. The service is made anew in each round, within the timed part.
        const auto found = engine.counts().forceCountMemo.runReadOnly(
            [&] { return ConstraintsService(rules).validateArmyList(*attempt.list); });
        violations = found.size();
        benchmark::DoNotOptimize(violations);
    }
    // The size reached, not the one asked for: the two differ when the import alone brings more
    // units than wanted.
    state.counters["units"] = static_cast<double>(force.selections.size());
    state.counters["violations"] = static_cast<double>(violations);
}
// The argument is the number of top-level units, copies included.
BENCHMARK(BM_ValidationUnitGrowth)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(500)->Arg(1000)->Arg(2000)
    ->Arg(5000);

// A World Eaters list of 1,930 points in the official app's layout, with Jakhals of three
// bundle sizes whose models only those bundles bring.
std::string worldEatersText() {
    // The unit points add up to the title: 210 + 120 + 720 + 390 + 320 + 170 = 1,930. Each Jakhals
    // unit has 20 models in a different split, such as 1 + 15 + 2 + 1 + 1 in the first, so a
    // change to one count must be balanced by another. The bullets are written as UTF-8 bytes, and
    // the blank after each is needed: a hex digit directly behind the last byte would be read as
    // part of its escape.
    return
        "Skull Tide (1930 Points)\n"
        "World Eaters\n"
        "Cult of Blood (2 Detachment Points)\n"
        "Strike Force (2000 Points)\n"
        "\n"
        "CHARACTERS\n"
        "\n"
        "Lord on Juggernaut (105 Points)\n"
        "\xE2\x80\xA2 Warlord\n"
        "\xE2\x80\xA2 1x Bladed horn\n"
        "\xE2\x80\xA2 1x Exalted chainblade\n"
        "\xE2\x80\xA2 1x Plasma pistol\n"
        "\n"
        "Lord on Juggernaut (105 Points)\n"
        "\xE2\x80\xA2 1x Bladed horn\n"
        "\xE2\x80\xA2 1x Exalted chainblade\n"
        "\xE2\x80\xA2 1x Plasma pistol\n"
        "\n"
        "Master of Executions (60 Points)\n"
        "\xE2\x80\xA2 1x Axe of dismemberment\n"
        "\xE2\x80\xA2 1x Bolt pistol\n"
        "\n"
        "Master of Executions (60 Points)\n"
        "\xE2\x80\xA2 1x Axe of dismemberment\n"
        "\xE2\x80\xA2 1x Bolt pistol\n"
        "\n"
        "BATTLELINE\n"
        "\n"
        "Khorne Berzerkers (180 Points)\n"
        "\xE2\x80\xA2 1x Khorne Berzerker Champion\n"
        "1x Bolt pistol\n"
        "1x Chainblade\n"
        "\xE2\x80\xA2 9x Khorne Berzerker\n"
        "9x Bolt pistol\n"
        "9x Chainblade\n"
        "\n"
        "Khorne Berzerkers (180 Points)\n"
        "\xE2\x80\xA2 1x Khorne Berzerker Champion\n"
        "1x Bolt pistol\n"
        "1x Chainblade\n"
        "\xE2\x80\xA2 9x Khorne Berzerker\n"
        "9x Bolt pistol\n"
        "9x Chainblade\n"
        "\n"
        "Khorne Berzerkers (180 Points)\n"
        "\xE2\x80\xA2 1x Khorne Berzerker Champion\n"
        "1x Bolt pistol\n"
        "1x Chainblade\n"
        "\xE2\x80\xA2 9x Khorne Berzerker\n"
        "9x Bolt pistol\n"
        "9x Chainblade\n"
        "\n"
        "Khorne Berzerkers (180 Points)\n"
        "\xE2\x80\xA2 1x Khorne Berzerker Champion\n"
        "1x Bolt pistol\n"
        "1x Chainblade\n"
        "\xE2\x80\xA2 9x Khorne Berzerker\n"
        "9x Bolt pistol\n"
        "9x Chainblade\n"
        "\n"
        "OTHER DATASHEETS\n"
        "\n"
        "Jakhals (130 Points)\n"
        "\xE2\x80\xA2 1x Jakhal Pack Leader\n"
        "1x Autopistol\n"
        "1x Chainblades\n"
        "\xE2\x80\xA2 15x Jakhal\n"
        "15x Autopistol\n"
        "15x Chainblades\n"
        "\xE2\x80\xA2 2x Jakhal w/ mauler chainblade\n"
        "2x Autopistol\n"
        "2x Mauler chainblade\n"
        "\xE2\x80\xA2 1x Dishonoured w/ skullsmasher and mangler\n"
        "1x Skullsmasher and mangler\n"
        "\xE2\x80\xA2 1x Dishonoured w/ paired manglers\n"
        "1x Paired manglers\n"
        "\n"
        "Jakhals (130 Points)\n"
        "\xE2\x80\xA2 1x Jakhal Pack Leader\n"
        "1x Autopistol\n"
        "1x Chainblades\n"
        "\xE2\x80\xA2 16x Jakhal\n"
        "16x Autopistol\n"
        "16x Chainblades\n"
        "\xE2\x80\xA2 1x Jakhal w/ mauler chainblade\n"
        "1x Autopistol\n"
        "1x Mauler chainblade\n"
        "\xE2\x80\xA2 2x Dishonoured w/ paired manglers\n"
        "2x Paired manglers\n"
        "\n"
        "Jakhals (130 Points)\n"
        "\xE2\x80\xA2 1x Jakhal Pack Leader\n"
        "1x Autopistol\n"
        "1x Chainblades\n"
        "\xE2\x80\xA2 17x Jakhal\n"
        "17x Autopistol\n"
        "17x Chainblades\n"
        "\xE2\x80\xA2 2x Dishonoured w/ paired manglers\n"
        "2x Paired manglers\n"
        "\n"
        "Forgefiend (160 Points)\n"
        "\xE2\x80\xA2 2x Hades autocannon\n"
        "\n"
        "Forgefiend (160 Points)\n"
        "\xE2\x80\xA2 2x Hades autocannon\n"
        "\n"
        "Chaos Rhino (85 Points)\n"
        "\n"
        "Chaos Rhino (85 Points)\n"
        "\n"
        "Exported with App Version: v1.0.0 (1)\n";
}

void BM_TextImportWorldEaters2000(benchmark::State& state) {
    // The first name is that of the catalogue file, which differs from the faction line "World
    // Eaters" in the text.
    importWholeList(state, "Chaos - World Eaters", worldEatersText());
}
// Five imports, so the counters show averages over five rounds.
BENCHMARK(BM_TextImportWorldEaters2000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
