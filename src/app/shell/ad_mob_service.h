#pragma once

#include "app/base/rx_value_cell.h"
#include "app/util/future.h"

namespace tallyhorn {

// The advertising service. The desktop program shows no advertising: the service only records
// that it started and that ads are not supported here, so that code written for platforms with
// ads finds a registered, initialised service and nothing else happens (no request, no view).
class AdMobService {
public:
    AdMobService() = default;
    AdMobService(const AdMobService&) = delete;
    AdMobService& operator=(const AdMobService&) = delete;

    // Set once the initialisation has run.
    RxValueCell<bool> isInitialized{false};

    // The start hook, run when start-up registers the service; returns at once.
    void onInit();

private:
    Future<void> initializeAdMob();
};

}  // namespace tallyhorn
