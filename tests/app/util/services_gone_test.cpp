#include "app/account/secure_storage_service.h"
#include "app/drumvale/account/dru_link_api.h"
#include "app/gamedata/data_patch_service.h"
#include "app/gamedata/data_update_gate.h"
#include "app/social/public_list_ids.h"
#include "app/support/fake_clock.h"
#include "app/util/lifetime.h"

#include "../gamedata/game_data_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

// A store whose every answer comes on a later turn of the fake clock, so work through it waits;
// it goes with its service, so its own waits are guarded as the keychain's are.
class SlowBackend : public MemorySecureStorageBackend {
public:
    explicit SlowBackend(test::FakeClock& clock) : clock_(clock) {}
    Future<std::optional<std::string>> read(std::string key) override {
        co_await lifetime_.guard(delay(clock_, 5ms));
        co_return co_await MemorySecureStorageBackend::read(key);
    }
    Future<void> write(std::string key, std::string value) override {
        co_await lifetime_.guard(delay(clock_, 5ms));
        co_await MemorySecureStorageBackend::write(key, value);
    }
    Future<void> remove(std::string key) override {
        co_await lifetime_.guard(delay(clock_, 5ms));
        co_await MemorySecureStorageBackend::remove(key);
    }

private:
    test::FakeClock& clock_;
    Lifetime lifetime_;
};

// The outcome of the work without its value.
template <class T>
Future<void> outcomeOf(Future<T> work) {
    (void)co_await work;
}

// Each case makes a service, starts work that waits on something outside it, lets the service go,
// then lets the wait finish. The work must end as given up, without running on in the freed
// service (which the sanitizers see as a use after free, and which otherwise answers as if
// nothing had happened or reads whatever the freed memory holds).
struct Case {
    const char* name;
    // Makes the service and starts the work; `release` lets the service go.
    std::function<Future<void>(test::FakeClock& clock, std::function<void()>& release, std::function<void()>& finishTheWait)> start;
};

TEST(ServicesGoneTest, WorkStillWaitingWhenItsServiceGoesIsGivenUp) {
    const std::vector<Case> cases = {
        {"a read of the secure store",
         [](test::FakeClock& clock, std::function<void()>& release, std::function<void()>& finish) {
             auto storage = std::make_shared<SecureStorageService>(std::make_shared<SlowBackend>(clock), &clock);
             Future<std::optional<std::string>> reading = storage->getRefreshToken();
             release = [storage]() mutable { storage.reset(); };
             finish = [&clock] { clock.advance(50ms); };
             return outcomeOf(std::move(reading));
         }},
        {"the public lists' first load",
         [](test::FakeClock& clock, std::function<void()>& release, std::function<void()>& finish) {
             auto storage = std::make_shared<SecureStorageService>(std::make_shared<SlowBackend>(clock), &clock);
             auto ids = std::make_shared<PublicListIds>(storage);
             Future<void> loading = ids->ensureLoaded();
             release = [ids]() mutable { ids.reset(); };
             finish = [&clock, storage] { clock.advance(50ms); };
             return loading;
         }},
        {"a data update's apply phase waiting for a safe moment",
         [](test::FakeClock& clock, std::function<void()>& release, std::function<void()>& finish) {
             auto gate = std::make_shared<DataUpdateGate>(clock);
             DataUpdateGate* raw = gate.get();
             std::function<Future<void>(GateContext)> sweep = [raw](GateContext context) {
                 return raw->applyPhase<void>(context, [] { return Future<void>::ready(); });
             };
             Future<void> running = gate->runBackground<void>(sweep, [] { return false; });
             release = [gate]() mutable { gate.reset(); };
             finish = [&clock] { clock.advance(5s); };
             return running;
         }},
        {"the patches' start asking for the update mode",
         [](test::FakeClock&, std::function<void()>& release, std::function<void()>& finish) {
             auto mode = std::make_shared<Promise<bool>>();
             DataPatchService::Probes probes;
             probes.enabled = [] { return true; };
             probes.autoMode = [mode] { return mode->future(); };
             auto patches = std::make_shared<DataPatchService>(probes);
             Future<void> starting = patches->initialize();
             release = [patches]() mutable { patches.reset(); };
             finish = [mode] { mode->setValue(true); };
             return starting;
         }},
        {"a call of the account link",
         [](test::FakeClock&, std::function<void()>& release, std::function<void()>& finish) {
             auto answer = std::make_shared<Promise<ApiResponse>>();
             auto api = std::make_shared<DruLinkApi>(
                 "https://link.invalid",
                 [answer](std::string, std::string, ApiHeaders, std::optional<std::string>, std::chrono::milliseconds) {
                     return answer->future();
                 });
             Future<std::optional<DruLinkMe>> asking = api->me("token");
             release = [api]() mutable { api.reset(); };
             finish = [answer] { answer->setValue(ApiResponse{401, ""}); };
             return outcomeOf(std::move(asking));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedDataDirectory dataDir;
        test::FakeClock clock;
        std::function<void()> release;
        std::function<void()> finishTheWait;
        Future<void> work = c.start(clock, release, finishTheWait);
        runDueResumptions();
        ASSERT_FALSE(work.isReady()) << "the work waits";
        release();
        finishTheWait();
        runDueResumptions();
        clock.advance(10s);
        if (!work.isReady()) {
            ADD_FAILURE() << "the work never ended";
            continue;
        }
        if (!work.hasError()) {
            ADD_FAILURE() << "the work ran on in the freed service and ended as if nothing had happened";
            continue;
        }
        EXPECT_THROW(std::rethrow_exception(work.error()), OwnerGone);
    }
}

}  // namespace
}  // namespace tallyhorn
