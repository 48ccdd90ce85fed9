// The import screen's road for a pasted 2,000-point list and for the real list texts: the text
// import service over the installed real 11th-edition data, from the text to the finished
// roster (parsing off the event loop, game system and catalogue loaded from the installed files,
// the header, every unit with a turn of the event loop between them, the finalisation). Aim:
// under 100 ms. The game data one import loaded serves the next; the first import's figure is
// timed apart, cold and after the screen loaded ahead for the pasted text.

#include <benchmark/benchmark.h>

#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/textimport/text_import_11e_service.h"
#include "app/util/app_data_directory.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/rules/rules_host.h"
#include "core/rules/rules_state.h"
#include "core/util/log.h"
#include "../import_speed_texts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tallyhorn;
namespace fs = std::filesystem;

// The application object the services need, made when none runs yet (kept for the bench's run).
std::unique_ptr<QCoreApplication> benchApplication() {
    static int argc = 1;
    static char arg0[] = "bench";
    static char* argv[] = {arg0, nullptr};
    if (QCoreApplication::instance()) return nullptr;
    return std::make_unique<QCoreApplication>(argc, argv);
}

// The real test data: TALLYHORN_TEST_DATA when set, else the project's sibling folder.
fs::path testDataRoot() {
    if (const char* env = std::getenv("TALLYHORN_TEST_DATA"); env && *env) return env;
    return TALLYHORN_DEFAULT_TEST_DATA;
}

template <class T>
T await(const Future<T>& future) {
    while (!future.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.result();
}

enum class Road {
    repeat,     // one service for all, as the import screen keeps it
    first,      // a new service for each import: nothing an earlier one loaded is reused
    loadAhead,  // a new service for each, which loaded ahead for the text while it was pasted
};

// What an import built, ids aside (they are new each time): a line per selection with its
// entry, count, costs, categories, profiles and the unit it is attached to, then the warnings. Two builds
// of the import that give the same dump built the same lists.
void dumpResult(std::ostream& out, const ImportResult& result) {
    for (const auto& warning : result.warnings) out << "  warning: " << toString(warning) << '\n';
    if (!result.list) return;
    out << "  points " << result.list->points << '\n';
    std::map<std::string, std::string> names;  // id -> name and position, for attachments
    std::size_t position = 0;
    for (const auto& force : result.list->forces())
        for (const auto& selection : force->selections)
            names[selection->id] = selection->name + " #" + std::to_string(position++);
    auto dump = [&](auto&& self, const Selection& s, int depth) -> void {
        out << std::string(static_cast<std::size_t>(depth) * 2 + 2, ' ') << s.name << " x" << s.number << " ["
            << s.entryId << "|" << s.entryGroupId << "|" << s.type << (s.hidden ? "|hidden" : "") << "]";
        if (s.costs)
            for (const auto& cost : *s.costs) out << " " << cost.name << "=" << cost.value;
        if (s.categories)
            for (const auto& category : *s.categories) out << " c:" << category.entryId << (category.primary ? "*" : "");
        if (s.attached) out << " attached:" << (names.count(*s.attached) ? names[*s.attached] : "?");
        if (s.associatedTo) out << " associated:" << s.associatedToIds().size();
        out << '\n';
        if (s.profiles)
            for (const auto& profile : *s.profiles) {
                out << std::string(static_cast<std::size_t>(depth) * 2 + 4, ' ') << "p:" << profile.name
                    << (profile.hidden ? " hidden" : "");
                for (const auto& c : profile.characteristics) out << " " << c.name << "=" << c.value;
                out << '\n';
            }
        for (const auto& child : s.children()) self(self, *child, depth + 1);
    };
    for (const auto& force : result.list->forces()) {
        out << "  force " << force->name << " [" << force->entryId << "|" << force->catalogueName << "]\n";
        for (const auto& selection : force->selections) dump(dump, *selection, 1);
    }
}

// `units`: a text of that many units instead of the 2,000-point list.
void importThroughService(benchmark::State& state, Road road, int units = 0) {
    const bool fresh = road != Road::repeat;
    const std::unique_ptr<QCoreApplication> app = benchApplication();
    const fs::path root = testDataRoot();
    const fs::path data = root / "gamedata" / "wh40k-11e";
    if (!fs::is_directory(data)) {
        state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    QTemporaryDir dir;
    AppDataDirectory::shared().reset();
    const QString path = dir.path();
    AppDataDirectory::shared().setResolver([path] { return path; });
    const QString systemDir = systemDirPath(QStringLiteral("wh40k-11e_main"));
    QDir().mkpath(systemDir);
    for (const auto& entry : fs::directory_iterator(data))
        QFile::link(QString::fromStdString(entry.path().string()),
                    systemDir + "/" + QString::fromStdString(entry.path().filename().string()));
    // The import's warnings of hidden entries are no part of what is timed.
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    DataUpdateGate gate;
    // As the import screen makes it: a loader of its own for each import.
    auto service = std::make_unique<TextImport11eService>(
        TextImport11eService::Dependencies{.gate = &gate, .catalogues = nullptr, .dispositions = nullptr});
    const std::string text = units > 0 ? importSpeedManyUnitsText(units) : importSpeedListText2000();
    std::int64_t points = 0, built = 0;
    // The screen's service has imported before: its first import's load is timed apart.
    if (!fresh) (void)await(service->importText(importSpeedListText2000()));
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            service = std::make_unique<TextImport11eService>(
                TextImport11eService::Dependencies{.gate = &gate, .catalogues = nullptr, .dispositions = nullptr});
            if (road == Road::loadAhead) await(service->loadAheadFor(text));
            state.ResumeTiming();
        }
        const ImportResult result = await(service->importText(text));
        points = result.list ? result.list->points : 0;
        built = result.list && !result.list->forces().empty()
                    ? static_cast<std::int64_t>(result.list->forces().front()->selections.size())
                    : 0;
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["top_level_selections"] = static_cast<double>(built);
    AppDataDirectory::shared().reset();
}
void BM_TextImportServiceWholeList2000(benchmark::State& state) { importThroughService(state, Road::repeat); }
BENCHMARK(BM_TextImportServiceWholeList2000)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)
    ->ReportAggregatesOnly(true);
void BM_TextImportServiceFirstImport2000(benchmark::State& state) { importThroughService(state, Road::first); }
BENCHMARK(BM_TextImportServiceFirstImport2000)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)
    ->ReportAggregatesOnly(true);
void BM_TextImportServiceFirstAfterLoadAhead2000(benchmark::State& state) {
    importThroughService(state, Road::loadAhead);
}
BENCHMARK(BM_TextImportServiceFirstAfterLoadAhead2000)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A text whose faction line names no catalogue (French), imported by a service that has loaded
// the game before: the import finds the catalogue that fields its detachment by scanning every
// catalogue's file, then builds the list there. Beside the time, the longest turn of the event
// loop during the import ("longest_turn_ms"), which the window spends frozen.
void BM_TextImportServiceCatalogueFoundByDetachment(benchmark::State& state) {
    const std::unique_ptr<QCoreApplication> app = benchApplication();
    const fs::path root = testDataRoot();
    const fs::path data = root / "gamedata" / "wh40k-11e";
    const fs::path textFile = root / "listtexts" / "faults" / "faction-line-unmatched.txt";
    if (!fs::is_directory(data) || !fs::exists(textFile)) return state.SkipWithError("game data or list texts not found; set TALLYHORN_TEST_DATA");
    QTemporaryDir dir;
    AppDataDirectory::shared().reset();
    const QString path = dir.path();
    AppDataDirectory::shared().setResolver([path] { return path; });
    const QString systemDir = systemDirPath(QStringLiteral("wh40k-11e_main"));
    QDir().mkpath(systemDir);
    for (const auto& entry : fs::directory_iterator(data))
        QFile::link(QString::fromStdString(entry.path().string()), systemDir + "/" + QString::fromStdString(entry.path().filename().string()));
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    std::ifstream in(textFile, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DataUpdateGate gate;
    double longest = 0;
    std::string catalogue;
    for (auto _ : state) {
        state.PauseTiming();
        auto service = std::make_unique<TextImport11eService>(
            TextImport11eService::Dependencies{.gate = &gate, .catalogues = nullptr, .dispositions = nullptr});
        (void)await(service->importText(importSpeedListText2000()));
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        auto importing = service->importText(text);
        auto turnStart = std::chrono::steady_clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(turnStart - started).count());
        while (!importing.isReady()) {
            turnStart = std::chrono::steady_clock::now();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - turnStart).count());
        }
        const ImportResult result = importing.result();
        catalogue = result.list ? result.list->catalogue : std::string();
    }
    if (catalogue != "Imperium - Imperial Knights") state.SkipWithError(("imported into \"" + catalogue + "\"").c_str());
    state.counters["longest_turn_ms"] = longest;
    AppDataDirectory::shared().reset();
}
BENCHMARK(BM_TextImportServiceCatalogueFoundByDetachment)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same road over every real list text of ../shared/data/listtexts, as players pasted them:
// each text is imported once to load its catalogue (the screen's service keeps it), then timed
// over a few repeats; a text's time is the median of its repeats. Reported: the median and the
// worst text (also in processor time), how many texts took over 100 ms and over 300 ms, and how
// many failed. With TALLYHORN_BENCH_CORPUS_TABLE set, every text's time (and the fastest and
// slowest of its repeats) goes to standard error;
// with TALLYHORN_BENCH_CORPUS_DUMP set to a file, what each text's first import built goes there.
void BM_TextImportServiceRealListTexts(benchmark::State& state) {
    const std::unique_ptr<QCoreApplication> app = benchApplication();
    const fs::path root = testDataRoot();
    const fs::path data = root / "gamedata" / "wh40k-11e";
    const fs::path texts = root / "listtexts";
    if (!fs::is_directory(data) || !fs::is_directory(texts)) {
        state.SkipWithError("game data or list texts not found; set TALLYHORN_TEST_DATA");
        return;
    }
    std::vector<fs::path> files;
    // TALLYHORN_BENCH_CORPUS_ONLY: only the texts whose file name holds it (for a profile).
    const char* only = std::getenv("TALLYHORN_BENCH_CORPUS_ONLY");
    for (const auto& entry : fs::directory_iterator(texts))
        if (entry.path().extension() == ".txt" && (!only || entry.path().filename().string().find(only) != std::string::npos))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    QTemporaryDir dir;
    AppDataDirectory::shared().reset();
    const QString path = dir.path();
    AppDataDirectory::shared().setResolver([path] { return path; });
    const QString systemDir = systemDirPath(QStringLiteral("wh40k-11e_main"));
    QDir().mkpath(systemDir);
    for (const auto& entry : fs::directory_iterator(data))
        QFile::link(QString::fromStdString(entry.path().string()),
                    systemDir + "/" + QString::fromStdString(entry.path().filename().string()));
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    DataUpdateGate gate;
    TextImport11eService service(
        TextImport11eService::Dependencies{.gate = &gate, .catalogues = nullptr, .dispositions = nullptr});
    // TALLYHORN_BENCH_CORPUS_REPEATS: more timed repeats per text (for a profile of them alone).
    int kRepeats = 3;
    if (const char* env = std::getenv("TALLYHORN_BENCH_CORPUS_REPEATS"); env && std::atoi(env) > 0)
        kRepeats = std::atoi(env);
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<double, std::string>> times;
    std::vector<std::string> spreads;  // each text's fastest and slowest repeat, for the table
    std::vector<double> cpuTimes;  // the process's processor time, less hurt by a busy machine
    std::ofstream dumpFile;
    if (const char* env = std::getenv("TALLYHORN_BENCH_CORPUS_DUMP"); env && *env) dumpFile.open(env, std::ios::binary);
    int failed = 0;
    for (auto _ : state) {
        times.clear();
        cpuTimes.clear();
        spreads.clear();
        failed = 0;
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // A text no format takes, or whose data is missing, fails the same way every time:
            // it is timed as the screen meets it, and counted.
            std::string failure;
            bool first = true;
            auto importOnce = [&] {
                try {
                    const ImportResult result = await(service.importText(text));
                    failure = result.list ? "" : "no list";
                    if (first && dumpFile.is_open()) {
                        dumpFile << file.filename().string() << '\n';
                        dumpResult(dumpFile, result);
                    }
                    first = false;
                } catch (const std::exception& e) {
                    failure = e.what();
                    if (first && dumpFile.is_open()) dumpFile << file.filename().string() << "\n  refused: " << failure << '\n';
                    first = false;
                }
            };
            importOnce();
            std::vector<double> repeats, cpuRepeats;
            for (int r = 0; r < kRepeats; ++r) {
                const auto start = Clock::now();
                const std::clock_t cpuStart = std::clock();
                importOnce();
                repeats.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                cpuRepeats.push_back(1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
            }
            std::sort(repeats.begin(), repeats.end());
            std::sort(cpuRepeats.begin(), cpuRepeats.end());
            times.emplace_back(repeats[kRepeats / 2],
                               file.filename().string() + (failure.empty() ? "" : "  (failed: " + failure + ")"));
            cpuTimes.push_back(cpuRepeats[kRepeats / 2]);
            char spread[64];
            std::snprintf(spread, sizeof spread, "%8.1f ..%8.1f ms", repeats.front(), repeats.back());
            spreads.emplace_back(spread);
            if (!failure.empty()) ++failed;
        }
    }
    if (std::getenv("TALLYHORN_BENCH_CORPUS_TABLE"))
        for (std::size_t i = 0; i < times.size(); ++i)
            std::fprintf(stderr, "%10.1f ms %10.1f ms cpu %s  %s\n", times[i].first, cpuTimes[i], spreads[i].c_str(),
                         times[i].second.c_str());
    std::vector<std::pair<double, std::string>> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.empty()) {
        state.counters["texts"] = static_cast<double>(sorted.size());
        state.counters["failed"] = failed;
        state.counters["median_ms"] = sorted[sorted.size() / 2].first;
        state.counters["worst_ms"] = sorted.back().first;
        state.counters["over_100ms"] = static_cast<double>(
            std::count_if(sorted.begin(), sorted.end(), [](const auto& t) { return t.first > 100; }));
        state.counters["over_300ms"] = static_cast<double>(
            std::count_if(sorted.begin(), sorted.end(), [](const auto& t) { return t.first > 300; }));
        std::sort(cpuTimes.begin(), cpuTimes.end());
        state.counters["median_cpu_ms"] = cpuTimes[cpuTimes.size() / 2];
        state.counters["worst_cpu_ms"] = cpuTimes.back();
        state.SetLabel("worst: " + sorted.back().second);
    }
    AppDataDirectory::shared().reset();
}
BENCHMARK(BM_TextImportServiceRealListTexts)->Unit(benchmark::kSecond)->Iterations(1);

// The same texts, with the fault texts of listtexts/faults, as a player meets each: the import
// screen's service started afresh, the dialog's look-ahead for the pasted text run to its end,
// then the first import, then repeats on that service. Reported for the first import and the
// repeat (the median of a text's repeats): the median and worst text, how many took over 100 ms,
// and the look-ahead's median and worst. TALLYHORN_BENCH_CORPUS_ONLY and
// TALLYHORN_BENCH_CORPUS_TABLE as above.
void BM_TextImportServiceRealListTextsFirstImport(benchmark::State& state) {
    const std::unique_ptr<QCoreApplication> app = benchApplication();
    const fs::path root = testDataRoot();
    const fs::path data = root / "gamedata" / "wh40k-11e";
    const fs::path texts = root / "listtexts";
    if (!fs::is_directory(data) || !fs::is_directory(texts)) {
        state.SkipWithError("game data or list texts not found; set TALLYHORN_TEST_DATA");
        return;
    }
    std::vector<fs::path> files;
    const char* only = std::getenv("TALLYHORN_BENCH_CORPUS_ONLY");
    for (const fs::path& folder : {texts, texts / "faults"}) {
        if (!fs::is_directory(folder)) continue;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".txt" &&
                (!only || entry.path().filename().string().find(only) != std::string::npos))
                files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    QTemporaryDir dir;
    AppDataDirectory::shared().reset();
    const QString path = dir.path();
    AppDataDirectory::shared().setResolver([path] { return path; });
    const QString systemDir = systemDirPath(QStringLiteral("wh40k-11e_main"));
    QDir().mkpath(systemDir);
    for (const auto& entry : fs::directory_iterator(data))
        QFile::link(QString::fromStdString(entry.path().string()),
                    systemDir + "/" + QString::fromStdString(entry.path().filename().string()));
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    DataUpdateGate gate;
    constexpr int kRepeats = 3;
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    struct Timed {
        double ahead = 0, first = 0, repeat = 0;
        std::string name;
    };
    std::vector<Timed> timed;
    for (auto _ : state) {
        timed.clear();
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::string failure;
            TextImport11eService service(
                TextImport11eService::Dependencies{.gate = &gate, .catalogues = nullptr, .dispositions = nullptr});
            const auto importOnce = [&] {
                try {
                    const ImportResult result = await(service.importText(text));
                    failure = result.list ? "" : "no list";
                } catch (const std::exception& e) {
                    failure = e.what();
                }
            };
            Timed t;
            const auto aheadStart = Clock::now();
            await(service.loadAheadFor(text));
            t.ahead = since(aheadStart);
            const auto firstStart = Clock::now();
            importOnce();
            t.first = since(firstStart);
            std::vector<double> repeats;
            for (int r = 0; r < kRepeats; ++r) {
                const auto start = Clock::now();
                importOnce();
                repeats.push_back(since(start));
            }
            std::sort(repeats.begin(), repeats.end());
            t.repeat = repeats[kRepeats / 2];
            t.name = file.parent_path().filename().string() + "/" + file.filename().string() +
                     (failure.empty() ? "" : "  (failed: " + failure + ")");
            timed.push_back(std::move(t));
        }
    }
    if (std::getenv("TALLYHORN_BENCH_CORPUS_TABLE"))
        for (const auto& t : timed)
            std::fprintf(stderr, "ahead %8.1f ms  first %8.1f ms  repeat %8.1f ms  %s\n", t.ahead, t.first, t.repeat,
                         t.name.c_str());
    if (timed.empty()) return;
    const auto figures = [&](double Timed::*field, const char* key) {
        std::vector<std::pair<double, std::string>> sorted;
        for (const auto& t : timed) sorted.emplace_back(t.*field, t.name);
        std::sort(sorted.begin(), sorted.end());
        state.counters[std::string(key) + "_median_ms"] = sorted[sorted.size() / 2].first;
        state.counters[std::string(key) + "_worst_ms"] = sorted.back().first;
        state.counters[std::string(key) + "_over_100ms"] = static_cast<double>(
            std::count_if(sorted.begin(), sorted.end(), [](const auto& x) { return x.first > 100; }));
        return sorted.back().second;
    };
    state.counters["texts"] = static_cast<double>(timed.size());
    figures(&Timed::ahead, "ahead");
    const std::string worstFirst = figures(&Timed::first, "first");
    const std::string worstRepeat = figures(&Timed::repeat, "repeat");
    state.SetLabel("worst first: " + worstFirst + "; worst repeat: " + worstRepeat);
    AppDataDirectory::shared().reset();
}
BENCHMARK(BM_TextImportServiceRealListTextsFirstImport)->Unit(benchmark::kSecond)->Iterations(1);

// The road's growth with the units of the text, after a first import (as the repeat road).
void BM_TextImportServiceUnitGrowth(benchmark::State& state) {
    importThroughService(state, Road::repeat, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_TextImportServiceUnitGrowth)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(125)->Arg(250)->Arg(500)
    ->Arg(1000)->Arg(2000)->Arg(5000);

}  // namespace
