// The catalogue-derived reference of a whole game: every faction of the real 10th-edition data
// loaded and turned into units and upgrades (what the search index asks for on first use).
// Aim: under 3 s for wh40k-10e.

#include <benchmark/benchmark.h>

#include "app/reference/catalogue_reference_provider.h"
#include "app/util/app_data_directory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace tallyhorn;
namespace fs = std::filesystem;

template <class T>
T await(const Future<T>& future) {
    while (!future.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.result();
}

void BM_CatalogueReferenceWholeGame(benchmark::State& state) {
    static int argc = 1;
    static char arg0[] = "bench";
    static char* argv[] = {arg0, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
    fs::path root = TALLYHORN_DEFAULT_TEST_DATA;
    if (const char* env = std::getenv("TALLYHORN_TEST_DATA"); env && *env) root = env;
    const fs::path data = root / "gamedata" / "wh40k-10e";
    if (!fs::is_directory(data)) {
        state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    QTemporaryDir dir;
    const QString systemDir = dir.path() + "/BSData/wh40k-10e_main";
    QDir().mkpath(systemDir);
    for (const auto& entry : fs::directory_iterator(data))
        QFile::link(QString::fromStdString(entry.path().string()), systemDir + "/" + QString::fromStdString(entry.path().filename().string()));
    AppDataDirectory::shared().reset();
    const QString path = dir.path();
    AppDataDirectory::shared().setResolver([path] { return path; });
    GameProfile profile = GameProfiles::wh40k10e();
    profile.referenceKind = ReferenceKind::catalogueDerived;
    std::size_t units = 0;
    for (auto _ : state) {
        auto provider = std::make_shared<CatalogueReferenceProvider>("wh40k-10e_main", profile);
        units = await(provider->getAllUnits()).size();
        benchmark::DoNotOptimize(units);
    }
    state.counters["units"] = static_cast<double>(units);
    AppDataDirectory::shared().reset();
}
BENCHMARK(BM_CatalogueReferenceWholeGame)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
