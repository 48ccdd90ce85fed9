#pragma once

// One device of the hobby tests: its own store folder, the real client against the maker's API
// stand-in, a fake clock and a switchable account and network.

#include "app/hobby/hobby_collection_api_service.h"
#include "app/hobby/hobby_collection_service.h"
#include "app/sync/sync_test_support.h"
#include "support/servers/mirror_stand_in_hobby.h"

#include <memory>
#include <optional>
#include <string>

namespace tallyhorn::test {

struct HobbyDevice {
    HobbyDevice(FakeClock& clock, const QString& folder) : clock(clock), folder(folder) {}
    ~HobbyDevice() {
        service.reset();
        api.onClose();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        HobbyStageList::shared().reset();
    }

    FakeClock& clock;
    QString folder;
    std::optional<std::string> uid = "uA";
    bool online = true;
    FixedToken token{"uA"};
    HobbyCollectionApiService api{AuthenticatedApiService::Dependencies{&token, nullptr, &clock}};
    FileOps* fileOps = nullptr;
    std::unique_ptr<HobbyCollectionService> service;

    void signIn(const std::string& id) {
        uid = id;
        token.token = tokenFor(id);
    }
    HobbyCollectionService& make() {
        HobbyCollectionService::Dependencies deps;
        deps.api = &api;
        deps.clock = &clock;
        deps.accountId = [this] { return Future<std::optional<std::string>>::ready(uid); };
        deps.isOnline = [this] { return Future<bool>::ready(online); };
        deps.directory = folder;
        deps.fileOps = fileOps;
        service = std::make_unique<HobbyCollectionService>(deps);
        return *service;
    }
    // Runs the event loop until the background pushes and syncs have ended.
    void settle() {
        QElapsedTimer timer;
        timer.start();
        while (service && service->busy() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_FALSE(service && service->busy()) << "background work did not end";
    }
};

}  // namespace tallyhorn::test
