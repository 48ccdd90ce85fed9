/*
 * Builds the match history with its API client and the tournament client, and enters them in the
 * shared service registry. The client is registered first because the history holds a bare pointer
 * to it. Account and running game are reached through callbacks that search the registry when
 * called, so those services may be registered later.
 */
#include "app/games/match_history_setup.h"

#include "app/account/connectivity_utils.h"
#include "app/account/firebase_rest_service.h"
#include "app/export/integration_visibility_service.h"
#include "app/games/game_tracking_controller.h"
#include "app/games/match_history_api_service.h"
#include "app/games/match_history_service.h"
#include "app/games/tournament_api_service.h"
#include "app/base/service_registry.h"

namespace tallyhorn {
namespace {

// The tournament client follows the platform's flag as it changes: the remote check usually
// answers after the network services are registered, and a refresh may switch it later.
void followPlatformFlag(TournamentClient& client, IntegrationVisibilityService* visibility) {
    if (!visibility) visibility = ServiceRegistry::shared().find<IntegrationVisibilityService>();
    if (!visibility) return;
    RxValueCell<bool>& flag = visibility->visibleFlag(Integration::pennonfell);
    // The signal reports only later changes, so the present value is copied first.
    client.platformVisible.set(flag.value());
    RxValueCell<bool>* target = &client.platformVisible;
    // With the target as context, Qt drops the connection when either cell is destroyed, so
    // neither captured reference is used afterwards.
    QObject::connect(&flag, &RxValueCellBase::changed, target, [&flag, target] { target->set(flag.value()); });
}

}  // namespace

MatchHistoryService& registerMatchHistory(IntegrationVisibilityService* visibility) {
    auto& registry = ServiceRegistry::shared();
    // A repeated call ends here, before the tournament step as well.
    if (auto* existing = registry.find<MatchHistoryService>()) return *existing;
    auto* api = registry.find<MatchHistoryApiService>();
    if (!api) api = &registry.put(std::make_shared<MatchHistoryApiService>());

    MatchHistoryService::Dependencies deps;
    deps.api = api;
    // Looked up at every run: the identity client may come after the history.
    deps.accountId = []() -> Future<std::optional<std::string>> {
        if (auto* identity = ServiceRegistry::shared().find<FirebaseRestService>()) return identity->getCurrentUserId();
        return Future<std::optional<std::string>>::ready(std::nullopt);
    };
    deps.isOnline = [] { return ConnectivityUtils::isOnline(); };
    deps.activeGameTags = []() -> std::vector<std::string> {
        // No tracker or no running game gives an empty list, so allTags shows the stored tags
        // alone.
        if (auto* tracker = ServiceRegistry::shared().find<GameTrackingController>())
            if (const GameScoreState* game = tracker->game()) return game->tags;
        return {};
    };
    auto service = std::make_shared<MatchHistoryService>(std::move(deps));
    registry.put(service);
    // The second pointer shares ownership with the first but is registered under the interface
    // type, where MatchArchive::registered looks for it.
    registry.put(std::shared_ptr<MatchArchive>(service, service.get()));
    service->start();

    if (!registry.find<TournamentClient>() || !registry.find<TournamentApiService>()) {
        auto tournaments = std::make_shared<TournamentApiService>();
        // The flag is followed before registration, so whoever finds the client sees its current
        // value.
        followPlatformFlag(*tournaments, visibility);
        registry.put(tournaments);
        registry.put(std::shared_ptr<TournamentClient>(tournaments, tournaments.get()));
        // All three entries lead to one object with shared ownership.
        registry.put(std::shared_ptr<ListDeletionObserver>(tournaments, tournaments.get()));
    }
    return *service;
}

}  // namespace tallyhorn
