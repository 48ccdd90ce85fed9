// The list sync of a large library against the maker's API stand-in on the loopback: a full sync
// of 1,000 lists the server already agrees on (one manifest request, a handful of secure-store
// writes, nothing uploaded), and the upload of 1,000 dirty lists (batches of 10).
#include "app/account/secure_storage_backend.h"
#include "app/account/secure_storage_service.h"
#include "app/support/fake_clock.h"
#include "app/sync/list_sync_api_service.h"
#include "app/sync/list_sync_host.h"
#include "app/sync/list_sync_service.h"
#include "app/account/id_token_source.h"
#include "app/util/atomic_file.h"
#include "support/servers/mirror_stand_in.h"
#include "support/servers/mirror_stand_in_sync.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

constexpr int kLists = 1000;

// Turns the event loop on the calling thread until the future is ready. There is no time limit, so
// those events or another thread must complete it.
template <class T>
void wait(const Future<T>& future) {
    while (!future.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    future.result();
}

// Builds a token in the three-part JWT form, whose header and payload are base64url without
// padding. The last part is plain text and no signature, so it suits only a reader that does not
// verify it. The uid enters the JSON unescaped and must hold no quote or backslash.
std::string tokenFor(const std::string& uid) {
    const QByteArray header = QByteArray(R"({"alg":"none"})").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QByteArray payload = QByteArray::fromStdString(R"({"user_id":")" + uid + R"(","exp":4102444800})")
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return (header + "." + payload + ".sig").toStdString();
}

class Token : public IdTokenSource {
public:
    Future<std::optional<std::string>> getIdToken() override { return Future<std::optional<std::string>>::ready(tokenFor("bench")); }
};

// Counts the writes that reach the secure store.
class CountingSecrets : public MemorySecureStorageBackend {
public:
    // A running total that is never set back to zero, so callers take the difference between two
    // readings.
    int writes = 0;
    Future<void> write(std::string key, std::string value) override {
        ++writes;
        return MemorySecureStorageBackend::write(std::move(key), std::move(value));
    }
};

class Host : public ListSyncHost {
public:
    std::optional<ArmyListMetadata> summaryOf(const std::string&) const override { return std::nullopt; }
    bool removeSummary(const std::string&) override { return false; }
    std::set<std::string> corruptListIds() const override { return {}; }
    Future<void> refreshArmyListMetadata() override { return Future<void>::ready(); }
    std::vector<Folder> repositoryFolders() const override { return {}; }
    void saveRepositoryFolders(std::vector<Folder>) override {}
    void showSnackbar(const std::string&, const std::string&) override {}
};

// For one i, two texts differ only in the marker: roster(7, "v2") has the id list-7, the name List
// 7 and a force named v2.
std::string roster(int i, const std::string& marker) {
    const std::string id = "list-" + std::to_string(i);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<roster id=\"" + id + "\" name=\"List " + std::to_string(i) +
           "\" gameSystemId=\"sys-1\"><forces><force name=\"" + marker + "\"/></forces></roster>\n";
}

// One device with 1,000 lists, all agreed with the server after the set-up.
class ListSyncBenchLibrary {
public:
    ListSyncBenchLibrary() {
        stand.installEnvironment();
        QDir().mkpath(dir.filePath("army_lists"));
        writeAll("v1");
        restart();
        wait(sync());
        if (!service->listsDirty().empty()) throw std::runtime_error("the set-up left lists unsynced");
    }
    static ListSyncBenchLibrary& shared() {
        // The HTTP client and the stand-in need an event loop; the arguments outlive it.
        static int argc = 1;
        static char name[] = "tallyhorn_app_bench";
        static char* argv[] = {name, nullptr};
        // Made before the library and so destroyed after it, since function-local statics go in
        // reverse order. It stays null when an application object already exists.
        static std::unique_ptr<QCoreApplication> app =
            QCoreApplication::instance() ? nullptr : std::make_unique<QCoreApplication>(argc, argv);
        static ListSyncBenchLibrary library;
        return library;
    }
    void writeAll(const std::string& marker) {
        for (int i = 0; i < kLists; ++i)
            writeStringAtomic(dir.filePath(QString::fromStdString("army_lists/list-" + std::to_string(i) + ".xml")), roster(i, marker));
    }
    // A new service over the same store and files (init finds edited files dirty).
    void restart() {
        // The old service goes first, so that two never work on the same store and files at once.
        service.reset();
        ListSyncService::Dependencies deps;
        deps.api = &api;
        deps.storage = storage.get();
        deps.host = &host;
        deps.clock = &clock;
        deps.listsDirectory = dir.filePath("army_lists");
        deps.isOnline = [] { return Future<bool>::ready(true); };
        deps.refreshToken = [this](bool) { return token.getIdToken(); };
        service = std::make_unique<ListSyncService>(deps);
        wait(service->init());
        // With the timer stopped, no periodic sync can fall into a measurement.
        service->stopSyncTimer();
    }
    Future<void> sync() {
        clock.advance(11s);  // past the back-off of the sync before
        return service->syncAll(true, false);
    }
    int manifestRequests() {
        int n = 0;
        for (const auto& r : stand.server().requests())
            if (r.method == "GET" && r.path == "/api/sync/lists") ++n;
        return n;
    }

    test::MirrorStandIn stand;
    test::FakeClock clock;
    QTemporaryDir dir;
    Token token;
    std::shared_ptr<CountingSecrets> secrets = std::make_shared<CountingSecrets>();
    std::shared_ptr<SecureStorageService> storage = std::make_shared<SecureStorageService>(secrets, &clock);
    ListSyncApiService api{AuthenticatedApiService::Dependencies{&token, nullptr, &clock}};
    Host host;
    // Declared last so that it is destroyed first, while the api, host and clock it was given
    // pointers to still exist.
    std::unique_ptr<ListSyncService> service;
};

void BM_FullSyncOfAgreedLists(benchmark::State& state) {
    ListSyncBenchLibrary& lib = ListSyncBenchLibrary::shared();
    int manifests = 0, writes = 0, uploads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lib.stand.server().clearRequests();
        // Writes and batches pile up from the set-up on, so both are measured from a baseline,
        // while the request log is cleared instead.
        const int writesBefore = lib.secrets->writes;
        const std::size_t batchesBefore = lib.stand.sync().batchSizes.size();
        Future<void> done = lib.sync();
        state.ResumeTiming();
        wait(done);
        state.PauseTiming();
        manifests = lib.manifestRequests();
        writes = lib.secrets->writes - writesBefore;
        uploads = static_cast<int>(lib.stand.sync().batchSizes.size() - batchesBefore);
        state.ResumeTiming();
    }
    state.counters["manifestRequests"] = manifests;
    state.counters["secureStoreWrites"] = writes;
    state.counters["uploadBatches"] = uploads;
}
BENCHMARK(BM_FullSyncOfAgreedLists)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_UploadOfDirtyLists(benchmark::State& state) {
    ListSyncBenchLibrary& lib = ListSyncBenchLibrary::shared();
    // The set-up wrote "v1", so the three iterations write v2, v3 and v4, each differing from the
    // text agreed before.
    int batches = 0, round = 2;
    std::size_t dirtyAfter = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lib.writeAll("v" + std::to_string(round++));
        lib.restart();  // every list differs from its agreed text: all dirty
        // A sync with fewer dirty lists would upload less and look faster, so the run is marked as
        // failed.
        if (lib.service->listsDirty().size() != static_cast<std::size_t>(kLists)) state.SkipWithError("lists not dirty");
        const std::size_t before = lib.stand.sync().batchSizes.size();
        Future<void> done = lib.sync();
        state.ResumeTiming();
        wait(done);
        state.PauseTiming();
        batches = static_cast<int>(lib.stand.sync().batchSizes.size() - before);
        dirtyAfter = lib.service->listsDirty().size();
        state.ResumeTiming();
    }
    state.counters["batches"] = batches;
    state.counters["dirtyAfter"] = static_cast<double>(dirtyAfter);
}
BENCHMARK(BM_UploadOfDirtyLists)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tallyhorn
