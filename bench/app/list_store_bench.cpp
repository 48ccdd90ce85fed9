// Scanning a library of 2,000 saved lists: cold (a new store reads every file up to its
// "</roster>") and warm (the store's modification-time cache: no file is read). Saving a large
// list: the time its caller (an edit's click) is held, and the time until the file is on disk.
// A burst of quick edits of each real pasted list: the texts its saves make and their time.
#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/lists/list_store.h"
#include "app/textimport/text_import_11e_service.h"
#include "app/util/app_data_directory.h"
#include "core/roster/army_list_parser.h"
#include "core/util/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tallyhorn {
namespace {

constexpr int listStoreBenchListCount = 2000;

// A temporary application-data directory holding `listCount` list files of a few units each.
class Library {
public:
    Library() {
        const QString path = dir_.path();
        AppDataDirectory::shared().reset();
        AppDataDirectory::shared().setResolver([path] { return path; });
        QDir().mkpath(path + "/army_lists");
        for (int i = 0; i < listStoreBenchListCount; ++i) {
            const std::string id = "list-" + std::to_string(i);
            ArmyList list(id, "List " + std::to_string(i), "wh40k-10e");
            list.gameSystemName = "wh40k-10e_main";
            list.catalogue = "Imperium - Blood Angels";
            auto& force = list.addForce(std::make_shared<Force>("f", "Army Roster", "cat", "Blood Angels", "1"));
            for (int u = 0; u < 8; ++u) {
                auto unit = std::make_unique<Selection>(id + "-u" + std::to_string(u), "Unit " + std::to_string(u), "e" + std::to_string(u), 1);
                unit->costs = std::vector<Cost>{Cost{"pts", "points", "90"}};
                force.addSelection(std::move(unit));
            }
            QFile file(path + "/army_lists/" + QString::fromStdString(id) + ".xml");
            if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the benchmark library");
            file.write(QByteArray::fromStdString(ArmyListParser::generateXml(list)));
        }
    }
    static Library& shared() {
        static Library library;
        return library;
    }

private:
    QTemporaryDir dir_;
};

struct StoreHarness {
    DataUpdateGate gate;
    RxValueCell<std::optional<QString>> errorMessage;
    RxValueCell<std::int64_t> totalPoints{0};
    std::unique_ptr<ListStore> store;

    StoreHarness() {
        ListStore::Dependencies deps;
        deps.gate = &gate;
        deps.errorMessage = &errorMessage;
        deps.totalPoints = &totalPoints;
        store = std::make_unique<ListStore>(deps);
    }
    void scan(benchmark::State& state) {
        auto done = store->loadArmyLists();
        if (!done.isReady() || store->armyListMetadata().value().size() != static_cast<std::size_t>(listStoreBenchListCount))
            state.SkipWithError("the scan did not list every file");
    }
};

void BM_ListStoreScanCold(benchmark::State& state) {
    Library::shared();
    int read = 0;
    for (auto _ : state) {
        StoreHarness harness;
        harness.scan(state);
        read = harness.store->lastScan().filesRead;
    }
    state.counters["filesRead"] = read;
}
BENCHMARK(BM_ListStoreScanCold)->Unit(benchmark::kMillisecond);

void BM_ListStoreScanWarm(benchmark::State& state) {
    Library::shared();
    StoreHarness harness;
    harness.scan(state);
    int read = 0;
    for (auto _ : state) {
        harness.scan(state);
        read = harness.store->lastScan().filesRead;
    }
    state.counters["filesRead"] = read;
}
BENCHMARK(BM_ListStoreScanWarm)->Unit(benchmark::kMillisecond);

// A list of the size of a 2,000-point army: 30 units of 12 models and upgrades each, with their
// costs and categories.
std::shared_ptr<ArmyList> largeSavedList(int edit) {
    auto list = std::make_shared<ArmyList>("large-list", "Large List " + std::to_string(edit), "wh40k-10e");
    list->gameSystemName = "wh40k-10e_main";
    list->catalogue = "Imperium - Space Marines";
    auto& force = list->addForce(std::make_shared<Force>("f", "Army Roster", "cat", "Space Marines", "1"));
    for (int u = 0; u < 30; ++u) {
        auto unit = std::make_unique<Selection>("u" + std::to_string(u), "Unit " + std::to_string(u), "entry-" + std::to_string(u), 1);
        unit->type = "unit";
        unit->costs = std::vector<Cost>{Cost{"pts", "points", "70"}};
        unit->categories = std::vector<Category>{};
        for (int c = 0; c < 4; ++c) {
            Category category;
            category.primary = c == 0;
            category.entryId = category.id = "cat-" + std::to_string(c);
            category.name = "Category " + std::to_string(c);
            unit->categories->push_back(std::move(category));
        }
        for (int m = 0; m < 12; ++m) {
            auto child = std::make_unique<Selection>("u" + std::to_string(u) + "-m" + std::to_string(m), "Model or upgrade " + std::to_string(m),
                                                     "entry-" + std::to_string(u) + "::child-" + std::to_string(m), 1);
            child->type = m < 6 ? "model" : "upgrade";
            child->costs = std::vector<Cost>{Cost{"pts", "points", "0"}};
            unit->addChild(std::move(child));
        }
        force.addSelection(std::move(unit));
    }
    return list;
}

// Saves hand their files to a writer thread, which answers on an event loop.
struct SaveLoop {
    SaveLoop() {
        static int argc = 1;
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
    }
    std::unique_ptr<QCoreApplication> app;
};

void awaitSave(const Future<void>& saving) {
    if (saving.isReady()) return;
    QEventLoop loop;
    saving.onFinished([&loop] { loop.quit(); });
    if (!saving.isReady()) loop.exec();
}

// The caller's share of a save: what an edit's click waits for before it can go on drawing.
void BM_ListStoreSaveCallerTime(benchmark::State& state) {
    SaveLoop loop;
    Library::shared();
    StoreHarness harness;
    int edit = 0;
    for (auto _ : state) {
        auto list = largeSavedList(++edit);
        const auto start = std::chrono::steady_clock::now();
        Future<void> saving = harness.store->saveArmyList(list);
        const auto held = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(held).count());
        awaitSave(saving);
    }
}
BENCHMARK(BM_ListStoreSaveCallerTime)->UseManualTime()->Unit(benchmark::kMillisecond);

// From the call until the file is on disk.
void BM_ListStoreSaveToDisk(benchmark::State& state) {
    SaveLoop loop;
    Library::shared();
    StoreHarness harness;
    int edit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = largeSavedList(++edit);
        state.ResumeTiming();
        awaitSave(harness.store->saveArmyList(list));
    }
    state.counters["bytes"] = static_cast<double>(ArmyListParser::generateXml(*largeSavedList(0)).size());
}
BENCHMARK(BM_ListStoreSaveToDisk)->Unit(benchmark::kMillisecond);

// Every real list text of ../shared/data/listtexts imported as the import screen does, then
// edited eight times in quick succession (a burst of clicks: each edit renames it) and its saves
// waited for. Reported per burst: the texts the saves made, the processor time the burst took
// (the saves' rendering is most of it) and the time until the file holds the last edit.
void BM_ListStoreEditBurstRealLists(benchmark::State& state) {
    SaveLoop loop;
    namespace fs = std::filesystem;
    fs::path root = TALLYHORN_DEFAULT_TEST_DATA;
    if (const char* env = std::getenv("TALLYHORN_TEST_DATA"); env && *env) root = env;
    const fs::path data = root / "gamedata" / "wh40k-11e";
    const fs::path texts = root / "listtexts";
    if (!fs::is_directory(data) || !fs::is_directory(texts)) {
        state.SkipWithError("game data or list texts not found; set TALLYHORN_TEST_DATA");
        return;
    }
    QTemporaryDir dir;
    AppDataDirectory::shared().reset();
    const QString path = dir.path();
    AppDataDirectory::shared().setResolver([path] { return path; });
    const QString systemDir = systemDirPath(QStringLiteral("wh40k-11e_main"));
    QDir().mkpath(systemDir);
    for (const auto& entry : fs::directory_iterator(data))
        QFile::link(QString::fromStdString(entry.path().string()), systemDir + "/" + QString::fromStdString(entry.path().filename().string()));
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    DataUpdateGate importGate;
    TextImport11eService service(TextImport11eService::Dependencies{.gate = &importGate, .catalogues = nullptr, .dispositions = nullptr});
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(texts))
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::shared_ptr<ArmyList>> lists;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            Future<ImportResult> importing = service.importText(text);
            while (!importing.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (auto list = importing.result().list) {
                list->id = "burst-" + std::to_string(lists.size());
                lists.push_back(list);
            }
        } catch (const std::exception&) {
            // A text no format takes is not a list a player edits.
        }
    }
    if (lists.empty()) {
        state.SkipWithError("no list text imported");
        return;
    }
    StoreHarness harness;
    ListStore& store = *harness.store;
    constexpr int kEdits = 8;
    double cpuMs = 0, wallMs = 0;
    int textsMade = 0, bursts = 0;
    for (auto _ : state) {
        for (const auto& list : lists) {
            const int textsBefore = store.saveTextsMade();
            const auto start = std::chrono::steady_clock::now();
            const std::clock_t cpuStart = std::clock();
            const std::string name = list->name;
            std::vector<Future<void>> saves;
            for (int edit = 1; edit <= kEdits; ++edit) {
                list->name = name + " " + std::to_string(edit);
                saves.push_back(store.saveEditedList(list));
            }
            for (const auto& saving : saves) awaitSave(saving);
            cpuMs += 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
            wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            textsMade += store.saveTextsMade() - textsBefore;
            ++bursts;
            list->name = name;
        }
    }
    state.counters["lists"] = static_cast<double>(lists.size());
    state.counters["textsPerBurst"] = static_cast<double>(textsMade) / bursts;
    state.counters["cpuMsPerBurst"] = cpuMs / bursts;
    state.counters["wallMsPerBurst"] = wallMs / bursts;
}
BENCHMARK(BM_ListStoreEditBurstRealLists)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tallyhorn
