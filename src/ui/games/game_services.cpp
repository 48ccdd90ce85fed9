/*
 * Collects the services a game flow needs from the shared registry and the registered match
 * archive, leaving the opponent store null to mean the registered one.
 */
#include "ui/games/game_services.h"

#include "app/games/game_tracking_controller.h"
#include "app/games/live_game_service.h"
#include "app/games/match_archive.h"
#include "app/settings/preference_source.h"
#include "app/base/service_registry.h"

namespace tallyhorn {

GameServices GameServices::registered() {
    auto& r = ServiceRegistry::shared();
    return {r.find<GameTrackingController>(), r.find<LiveGameService>(), MatchArchive::registered(), r.find<PreferenceSource>(), nullptr};
}

}  // namespace tallyhorn
