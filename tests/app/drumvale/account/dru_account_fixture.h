#pragma once

// The account link against its loopback stand-ins: the maker's API server (assertions) and the
// Drumvale server (link endpoints), on a fake clock for the approval polls, with an in-memory
// secure store and every log line kept, so that tests can tell the token never left.

#include "app/account/secure_storage_service.h"
#include "app/drumvale/account/dru_account_service.h"
#include "app/support/fake_clock.h"
#include "app/sync/sync_test_support.h"
#include "core/util/log.h"
#include "support/servers/drumvale_stand_in.h"
#include "support/servers/drumvale_stand_in_link.h"
#include "support/servers/mirror_stand_in.h"
#include "support/servers/mirror_stand_in_drumvale.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tallyhorn::test {

inline bool pumpUntil(const std::function<bool()>& done, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

struct DruAccountFixture {
    DruAccountFixture() : log([this](LogLevel, std::string_view line) { lines.emplace_back(line); }) {}
    ~DruAccountFixture() {
        service.reset();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    DruAccountService& make() {
        DruAccountService::Dependencies deps;
        deps.api = AuthenticatedApiService::Dependencies{&token, nullptr, &clock};
        deps.storage = &storage;
        deps.server = serverOverride ? *serverOverride : dru.baseUrl().toStdString();
        deps.makerApi = maker.baseUrl().toStdString();
        deps.sleep = [this](std::chrono::milliseconds wait) {
            sleeps.push_back(wait);
            return delay(clock, wait);
        };
        service = std::make_unique<DruAccountService>(std::move(deps));
        return *service;
    }

    // Runs the future to its end on the event loop.
    template <class T>
    T run(Future<T> future) {
        EXPECT_TRUE(pumpUntil([&] { return future.isReady(); })) << "the operation did not finish";
        if constexpr (std::is_void_v<T>) future.result();
        else return future.result();
    }

    // Lets the next approval wait pass and the poll it leads to be answered.
    void passPollWait() {
        // The loop either waits again or ends the attempt.
        const std::size_t waited = sleeps.size();
        ASSERT_FALSE(sleeps.empty());
        clock.advance(sleeps.back());
        EXPECT_TRUE(pumpUntil([&] { return sleeps.size() > waited || !linking(); }));
    }

    bool linking() const { return service && std::holds_alternative<DruLinking>(service->status.value()); }
    const DruLinked* linked() const { return service ? std::get_if<DruLinked>(&service->status.value()) : nullptr; }
    std::optional<std::string> stored() { return run(storage.readSecret()); }

    // Every log line and message seen, for the check that a token never appears in them.
    bool mentionsAnywhere(const std::string& secret) const {
        for (const std::string& line : lines)
            if (line.find(secret) != std::string::npos) return true;
        return service && service->message.value().find(secret) != std::string::npos;
    }

    FakeClock clock;
    std::vector<std::string> lines;
    ScopedLogSink log;
    MirrorStandIn maker;
    DrumvaleStandIn dru;
    DrumvaleLinkRoutes link{dru};
    SecureStorageService storage{nullptr, &clock};
    FixedToken token{"uA"};
    std::vector<std::chrono::milliseconds> sleeps;
    std::optional<std::string> serverOverride;
    std::unique_ptr<DruAccountService> service;
};

}  // namespace tallyhorn::test
