// Create Roster for a catalogue whose library is not installed ("Aeldari - Craftworlds" of the
// 11th-edition data, whose "Aeldari - Aeldari Library" is not there), as the create dialog asks
// the services for it: from the catalogue load to its missing-library error. The first press of
// a launch, with no ids of the folder kept, and a press after others. Beside it, the load of a
// catalogue that reaches most of its libraries only by id (Horus Heresy's Alpha Legion, whose
// links name its libraries with leading blanks), the first of a launch and a later one.
#include "app/gamedata/installed_data_index.h"
#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/shell/app_controller.h"
#include "app/util/app_data_directory.h"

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

fs::path gameData11e() {
    if (const char* env = std::getenv("TALLYHORN_TEST_DATA"); env && *env) return fs::path(env) / "gamedata" / "wh40k-11e";
#ifdef TALLYHORN_DEFAULT_TEST_DATA
    return fs::path(TALLYHORN_DEFAULT_TEST_DATA) / "gamedata" / "wh40k-11e";
#else
    return {};
#endif
}

template <class T>
void settle(const Future<T>& future) {
    while (!future.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

const QString kSystem = QStringLiteral("wh40k-11e_main");
const QString kCatalogue = QStringLiteral("Aeldari - Craftworlds");

// The 11th-edition data installed (linked) in a data folder of its own, its game system loaded.
class InstalledWorld {
public:
    static InstalledWorld* shared() {
        static std::unique_ptr<InstalledWorld> world = [] {
            std::unique_ptr<InstalledWorld> w(new InstalledWorld());
            return w->ok ? std::move(w) : nullptr;
        }();
        return world.get();
    }

    std::shared_ptr<AppController> controller;
    bool ok = false;

private:
    InstalledWorld() {
        static int argc = 1;
        static char name[] = "missing_library_bench";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc, argv);
        const fs::path source = gameData11e();
        if (!fs::exists(source / (kCatalogue.toStdString() + ".json"))) return;
        const QString path = dir_.path();
        AppDataDirectory::shared().reset();
        AppDataDirectory::shared().setResolver([path] { return path; });
        const QString target = systemDirPath(kSystem);
        QDir().mkpath(target);
        for (const auto& file : fs::directory_iterator(source))
            QFile::link(QString::fromStdString(file.path().string()),
                        target + "/" + QString::fromStdString(file.path().filename().string()));
        AppController::Dependencies deps;
        deps.gameSystemService = gameSystems_;
        deps.gate = &gate_;
        controller = std::make_shared<AppController>(std::move(deps));
        auto system = controller->gameData().loadGameSystem(kSystem);
        settle(system);
        ok = controller->gameData().gameSystemCell.value() != nullptr;
    }

    std::unique_ptr<QCoreApplication> app_;
    QTemporaryDir dir_;
    DataUpdateGate gate_;
    GitHubService github_{gate_};
    std::shared_ptr<GameSystemService> gameSystems_ = std::make_shared<GameSystemService>(github_, gate_);
};

// One press: the catalogue load ends with the missing library's error (which fails the load).
void pressCreate(benchmark::State& state, InstalledWorld& world) {
    auto loading = world.controller->gameData().loadCatalogue(kSystem, kCatalogue);
    settle(loading);
    if (!world.controller->gameData().lastCatalogueLoadFailed()) state.SkipWithError("the library was found");
}

void BM_CreateRosterMissingLibrary_FirstPress(benchmark::State& state) {
    InstalledWorld* world = InstalledWorld::shared();
    if (!world) return state.SkipWithError("11th-edition data not found; set TALLYHORN_TEST_DATA");
    for (auto _ : state) {
        state.PauseTiming();
        world->controller->gameData().installedData().forgetAll();
        state.ResumeTiming();
        pressCreate(state, *world);
    }
}

void BM_CreateRosterMissingLibrary_LaterPress(benchmark::State& state) {
    InstalledWorld* world = InstalledWorld::shared();
    if (!world) return state.SkipWithError("11th-edition data not found; set TALLYHORN_TEST_DATA");
    pressCreate(state, *world);
    for (auto _ : state) pressCreate(state, *world);
}

fs::path gameDataHorusHeresy() {
    if (const char* env = std::getenv("TALLYHORN_TEST_DATA"); env && *env)
        return fs::path(env) / "gamedata" / "horus-heresy-3rd-edition";
#ifdef TALLYHORN_DEFAULT_TEST_DATA
    return fs::path(TALLYHORN_DEFAULT_TEST_DATA) / "gamedata" / "horus-heresy-3rd-edition";
#else
    return {};
#endif
}

// The Horus Heresy data installed (linked) in the world's data folder.
bool installHorusHeresy() {
    static const bool installed = [] {
        if (!InstalledWorld::shared()) return false;
        const fs::path source = gameDataHorusHeresy();
        if (!fs::exists(source / "Alpha Legion.cat")) return false;
        const QString target = systemDirPath(QStringLiteral("horus-heresy-3rd-edition_main"));
        QDir().mkpath(target);
        for (const auto& file : fs::directory_iterator(source))
            QFile::link(QString::fromStdString(file.path().string()),
                        target + "/" + QString::fromStdString(file.path().filename().string()));
        return true;
    }();
    return installed;
}

void loadAlphaLegion(benchmark::State& state, bool firstOfLaunch) {
    if (!installHorusHeresy()) return state.SkipWithError("Horus Heresy data not found; set TALLYHORN_TEST_DATA");
    CatalogueService catalogues;
    std::size_t libraries = 0;
    for (auto _ : state) {
        if (firstOfLaunch) {
            state.PauseTiming();
            catalogues.installedData().forgetAll();
            state.ResumeTiming();
        }
        auto loading = catalogues.loadCatalogue(QStringLiteral("horus-heresy-3rd-edition_main"), QStringLiteral("Alpha Legion"));
        settle(loading);
        libraries = catalogues.loadedLibraries().size();
        if (!catalogues.missingLibraries().empty()) return state.SkipWithError("a library was not found");
    }
    state.counters["libraries"] = static_cast<double>(libraries);
}

void BM_LoadLibrariesById_AlphaLegion_FirstOfLaunch(benchmark::State& state) { loadAlphaLegion(state, true); }
void BM_LoadLibrariesById_AlphaLegion_Later(benchmark::State& state) { loadAlphaLegion(state, false); }

BENCHMARK(BM_CreateRosterMissingLibrary_FirstPress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CreateRosterMissingLibrary_LaterPress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadLibrariesById_AlphaLegion_FirstOfLaunch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadLibrariesById_AlphaLegion_Later)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tallyhorn
