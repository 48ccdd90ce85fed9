// Scanning a library of 2,000 saved lists: cold (a new store reads every file up to its
// "</roster>") and warm (the store's modification-time cache: no file is read). Saving a large
// list: the time its caller (an edit's click) is held, and the time until the file is on disk.
#include "app/gamedata/data_update_gate.h"
#include "app/lists/list_store.h"
#include "app/util/app_data_directory.h"
#include "core/roster/army_list_parser.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>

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

}  // namespace
}  // namespace tallyhorn
