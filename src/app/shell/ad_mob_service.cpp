/*
 * Logs the start of the advertising service and marks it initialised, without loading any
 * advertising.
 */
#include "app/shell/ad_mob_service.h"

#include "app/util/error_text.h"
#include "core/util/log.h"

#include <QtCore/QSysInfo>

namespace tallyhorn {

void AdMobService::onInit() {
    Log::info("AdMobService initializing on " + QSysInfo::kernelType().toStdString());
    initializeAdMob().detach();
}

Future<void> AdMobService::initializeAdMob() {
    try {
        Log::debug("Ads not supported on this platform");
        isInitialized.set(true);
    } catch (...) {
        Log::error("Error initializing AdMob: " + describeCurrentError());
        isInitialized.set(false);
    }
    // Nothing is awaited here; this statement is what makes the function a coroutine returning a
    // Future.
    co_return;
}

}  // namespace tallyhorn
