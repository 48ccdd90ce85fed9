/*
 * Wires a match history service to callbacks that read the device's fields at each call, so
 * changing uid, online or activeTags affects a service that is already running. folder and fileOps
 * are copied by make() and reach just the next service.
 */
#pragma once

// One device of the match-history tests: its own store folder, the real client against the
// maker's API stand-in, a fake clock and a switchable account and network.

#include "app/games/match_history_api_service.h"
#include "app/games/match_history_service.h"
#include "app/sync/sync_test_support.h"
#include "support/servers/mirror_stand_in_matches.h"

#include <QtCore/QTemporaryDir>

#include <memory>
#include <optional>
#include <string>

namespace tallyhorn::test {

struct MatchDevice {
    MatchDevice(FakeClock& clock, const QString& folder) : clock(clock), folder(folder) {}
    // The service goes first because it uses the client. The client is then closed, and up to 20
    // short passes of the event loop let outstanding callbacks run while the other members still
    // exist.
    ~MatchDevice() {
        service.reset();
        api.onClose();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    FakeClock& clock;
    QString folder;
    std::optional<std::string> uid = "uA";
    bool online = true;
    FixedToken token{"uA"};
    MatchHistoryApiService api{AuthenticatedApiService::Dependencies{&token, nullptr, &clock}};
    std::vector<std::string> activeTags;
    FileOps* fileOps = nullptr;
    std::unique_ptr<MatchHistoryService> service;

    // Changes both the account the service asks for and the token its requests carry; with one
    // alone, service and server would disagree about the user.
    void signIn(const std::string& id) {
        uid = id;
        token.token = tokenFor(id);
    }
    // Destroys the service made before, so references from an earlier call must not be used
    // afterwards.
    MatchHistoryService& make() {
        MatchHistoryService::Dependencies deps;
        deps.api = &api;
        deps.clock = &clock;
        deps.accountId = [this] { return Future<std::optional<std::string>>::ready(uid); };
        deps.isOnline = [this] { return Future<bool>::ready(online); };
        deps.activeGameTags = [this] { return activeTags; };
        deps.directory = folder;
        deps.fileOps = fileOps;
        service = std::make_unique<MatchHistoryService>(deps);
        return *service;
    }
    // Runs the event loop until the background uploads, deletions and syncs have ended.
    void settle(MirrorStandIn&) {
        // Measures real time, since the fake clock cannot end a hang; after 20 seconds the test
        // fails instead.
        QElapsedTimer timer;
        timer.start();
        while (service && service->busy() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_FALSE(service && service->busy()) << "background work did not end";
    }
};

inline int countRequests(MirrorStandIn& stand, const std::string& method, const QString& path) {
    int n = 0;
    for (const auto& r : stand.server().requests())
        if (r.method == method && r.path == path) ++n;
    return n;
}

}  // namespace tallyhorn::test
