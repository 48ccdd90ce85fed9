// Scanning a library of 2,000 saved lists: cold (a new store reads every file up to its
// "</roster>") and warm (the store's modification-time cache: no file is read).
#include "app/gamedata/data_update_gate.h"
#include "app/lists/list_store.h"
#include "app/util/app_data_directory.h"
#include "core/roster/army_list_parser.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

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

}  // namespace
}  // namespace tallyhorn
