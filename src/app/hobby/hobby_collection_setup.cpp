/*
 * Creates, wires and starts the hobby collection service on the first call and returns the
 * registered one after that. Two helpers fill in points estimates from an army list and read the
 * preference that shows points.
 */
#include "app/hobby/hobby_collection_setup.h"

#include "app/account/connectivity_utils.h"
#include "app/account/firebase_rest_service.h"
#include "app/hobby/hobby_collection_api_service.h"
#include "app/hobby/hobby_collection_service.h"
#include "app/settings/preference_source.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "core/roster/army_list.h"
#include "app/base/service_registry.h"
#include "core/hobby/hobby_allocation.h"

namespace tallyhorn {

HobbyCollectionService& registerHobbyCollection() {
    auto& registry = ServiceRegistry::shared();
    if (auto* existing = registry.find<HobbyCollectionService>()) return *existing;
    auto* api = registry.find<HobbyCollectionApiService>();
    if (!api) api = &registry.put(std::make_shared<HobbyCollectionApiService>());

    HobbyAllocationCache& cache = HobbyAllocationCache::shared();
    // The cache is shared, so a scheduler set earlier is kept. The zero delay hands the clearing
    // to the clock instead of running it inside the caller.
    if (!cache.scheduleClear)
        cache.scheduleClear = [](std::function<void()> clear) { Clock::system().schedule(std::chrono::milliseconds(0), std::move(clear)); };

    HobbyCollectionService::Dependencies deps;
    deps.api = api;
    // Looked up at every run: the identity client may come after the hobby collection.
    deps.accountId = []() -> Future<std::optional<std::string>> {
        if (auto* identity = ServiceRegistry::shared().find<FirebaseRestService>()) return identity->getCurrentUserId();
        return Future<std::optional<std::string>>::ready(std::nullopt);
    };
    deps.isOnline = [] { return ConnectivityUtils::isOnline(); };
    // Registered before start(), so a lookup made while the store loads finds this instance.
    auto& service = registry.put(std::make_shared<HobbyCollectionService>(std::move(deps)));
    service.start();
    return service;
}

void backfillHobbyPointsFromList(const ArmyList& list, HobbyCollectionService& store) {
    const auto estimates = hobbyPointsEstimatesFromList(list, store);
    // Estimates fill only entries without points, so running this again for the same list does no
    // harm.
    if (!estimates.empty()) store.quietPointsBackfill(estimates);
}

bool hobbyPointsEnabled() {
    auto* settings = ServiceRegistry::shared().find<PreferenceSource>();
    // Without a registered preference source the points stay hidden.
    return settings && settings->preferences().boolRx(Prefs::showHobbyPoints).value();
}

}  // namespace tallyhorn
