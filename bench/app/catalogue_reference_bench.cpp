// The catalogue-derived reference of a whole game: every faction of the real 10th-edition data
// loaded and turned into units and upgrades (what the search index asks for on first use).
// Aim: under 3 s for wh40k-10e. Beside the time, the longest turn of the event loop while the
// answer came ("longest_turn_ms"): the window neither answers a click nor paints during one, so
// it must stay under 100 ms however long the whole load takes.

#include <benchmark/benchmark.h>

#include "app/reference/catalogue_reference_provider.h"
#include "app/reference/reference_search_service.h"
#include "app/util/app_data_directory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace tallyhorn;
namespace fs = std::filesystem;

// The longest single pass of the event loop while a future was awaited, in milliseconds.
double longestTurnMs = 0;

template <class T>
T await(const Future<T>& future) {
    QElapsedTimer turn;
    while (!future.isReady()) {
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestTurnMs = std::max(longestTurnMs, static_cast<double>(turn.nsecsElapsed()) / 1e6);
    }
    return future.result();
}

// The game's real files linked under BSData/<systemId> of a fresh data folder; false without them.
bool installGame(QTemporaryDir& dir, const char* repository, const QString& systemId) {
    fs::path root = TALLYHORN_DEFAULT_TEST_DATA;
    if (const char* env = std::getenv("TALLYHORN_TEST_DATA"); env && *env) root = env;
    const fs::path data = root / "gamedata" / repository;
    if (!fs::is_directory(data)) return false;
    const QString systemDir = dir.path() + "/BSData/" + systemId;
    QDir().mkpath(systemDir);
    for (const auto& entry : fs::directory_iterator(data))
        QFile::link(QString::fromStdString(entry.path().string()), systemDir + "/" + QString::fromStdString(entry.path().filename().string()));
    AppDataDirectory::shared().reset();
    const QString path = dir.path();
    AppDataDirectory::shared().setResolver([path] { return path; });
    return true;
}

QCoreApplication* ensureApplication(std::unique_ptr<QCoreApplication>& app) {
    static int argc = 1;
    static char arg0[] = "bench";
    static char* argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
    return QCoreApplication::instance();
}

void BM_CatalogueReferenceWholeGame(benchmark::State& state) {
    std::unique_ptr<QCoreApplication> app;
    ensureApplication(app);
    QTemporaryDir dir;
    if (!installGame(dir, "wh40k-10e", QStringLiteral("wh40k-10e_main"))) return state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
    GameProfile profile = GameProfiles::wh40k10e();
    profile.referenceKind = ReferenceKind::catalogueDerived;
    std::size_t units = 0;
    longestTurnMs = 0;
    for (auto _ : state) {
        auto provider = std::make_shared<CatalogueReferenceProvider>("wh40k-10e_main", profile);
        units = await(provider->getAllUnits()).size();
        benchmark::DoNotOptimize(units);
    }
    state.counters["units"] = static_cast<double>(units);
    state.counters["longest_turn_ms"] = longestTurnMs;
    AppDataDirectory::shared().reset();
}
BENCHMARK(BM_CatalogueReferenceWholeGame)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The Reference tab's search index of a game whose reference is its catalogues, built on first
// use: every faction read (Age of Sigmar's reach most of their libraries only by id), then the
// first search answered.
void BM_CatalogueReferenceSearchIndex_AgeOfSigmar(benchmark::State& state) {
    std::unique_ptr<QCoreApplication> app;
    ensureApplication(app);
    QTemporaryDir dir;
    const QString systemId = QStringLiteral("age-of-sigmar-4th_main");
    if (!installGame(dir, "age-of-sigmar-4th", systemId)) return state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
    GameProfile profile = GameProfiles::forSystemId(systemId.toStdString());
    profile.referenceKind = ReferenceKind::catalogueDerived;
    const EditionReferenceSource source{profile.edition, profile, systemId.toStdString()};
    std::size_t hits = 0;
    longestTurnMs = 0;
    for (auto _ : state) {
        auto provider = std::make_shared<CatalogueReferenceProvider>(systemId.toStdString(), profile);
        ReferenceSearchService search;
        search.setSourceHook([&] { return std::make_pair(source, std::shared_ptr<ReferenceDataProvider>(provider)); });
        hits = await(search.search("Liberators")).size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["longest_turn_ms"] = longestTurnMs;
    AppDataDirectory::shared().reset();
}
BENCHMARK(BM_CatalogueReferenceSearchIndex_AgeOfSigmar)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Every unit's details after the whole game is read, as the damage calculator's example targets
// ask for them: what is in memory answers, no file is searched again for each unit.
void BM_CatalogueReferenceEveryUnitsDetails_Wh40k10e(benchmark::State& state) {
    std::unique_ptr<QCoreApplication> app;
    ensureApplication(app);
    QTemporaryDir dir;
    if (!installGame(dir, "wh40k-10e", QStringLiteral("wh40k-10e_main"))) return state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
    GameProfile profile = GameProfiles::wh40k10e();
    profile.referenceKind = ReferenceKind::catalogueDerived;
    auto provider = std::make_shared<CatalogueReferenceProvider>("wh40k-10e_main", profile);
    const std::vector<Unit> units = await(provider->getAllUnits());
    std::size_t found = 0;
    longestTurnMs = 0;
    for (auto _ : state) {
        found = 0;
        for (std::size_t i = 0; i < units.size(); i += 10) found += !await(provider->getUnitDetails(units[i].id)).empty();
        benchmark::DoNotOptimize(found);
    }
    state.counters["details"] = static_cast<double>(found);
    state.counters["longest_turn_ms"] = longestTurnMs;
    AppDataDirectory::shared().reset();
}
BENCHMARK(BM_CatalogueReferenceEveryUnitsDetails_Wh40k10e)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
