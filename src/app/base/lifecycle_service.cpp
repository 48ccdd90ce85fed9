/*
 * Turns window state changes into log lines and callbacks to the owner. Nothing happens until the
 * service is started. Each accepted change is then handled in two passes: the first checks for
 * running or interrupted operations, the second does the per-state logging and, on resume, calls
 * the owner's resume handler. The passes catch standard exceptions separately, so a failing check
 * does not cancel the resume handling.
 */
#include "app/base/lifecycle_service.h"

#include "core/util/log.h"

#include <exception>

namespace tallyhorn {

const char* lifecycleStateName(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::resumed: return "resumed";
    case AppLifecycleState::inactive: return "inactive";
    case AppLifecycleState::hidden: return "hidden";
    case AppLifecycleState::paused: return "paused";
    case AppLifecycleState::detached: return "detached";
    }
    // Reached only for a value outside the enumerators, such as a cast integer.
    return "unknown";
}

LifecycleService::LifecycleService(Owner owner) : owner_(std::move(owner)) {}

bool LifecycleService::hasOngoingOperations() const { return owner_.hasOngoingOperations && owner_.hasOngoingOperations(); }

// The owner's file log is optional, while the core log gets the line regardless.
void LifecycleService::logBoth(const std::string& line) const {
    Log::info(line);
    if (owner_.logToFile) owner_.logToFile(line);
}

void LifecycleService::didChangeAppLifecycleState(AppLifecycleState state) {
    if (!started_) return;
    logBoth(std::string("App lifecycle state changed to: ") + lifecycleStateName(state));
    try {
        if (state == AppLifecycleState::paused) {
            if (hasOngoingOperations()) logBoth("Critical operations detected, attempting to prevent backgrounding");
        } else if (state == AppLifecycleState::resumed) {
            // Runs before handleAppResumed in the second pass, so the owner's check for
            // interrupted work comes ahead of its general resume handling.
            if (owner_.checkForInterruptedOperations) owner_.checkForInterruptedOperations();
        }
    } catch (const std::exception& e) {
        Log::warning(std::string("Error in immediate lifecycle handling: ") + e.what());
    }
    switch (state) {
    case AppLifecycleState::paused:
        Log::info("App going to background");
        try {
            // The owner is asked again here, so its answer may differ from the one in the first
            // pass.
            if (hasOngoingOperations()) logBoth("Critical operations in progress, requesting to stay in foreground");
        } catch (const std::exception& e) {
            Log::warning(std::string("Could not request foreground: ") + e.what());
        }
        break;
    case AppLifecycleState::hidden: break;
    case AppLifecycleState::inactive: Log::info("App becoming inactive"); break;
    case AppLifecycleState::resumed:
        logBoth("App resumed from background");
        try {
            if (owner_.handleAppResumed) owner_.handleAppResumed();
        } catch (const std::exception& e) {
            // The controller's resume handling logs its own failures; this keeps the
            // notification complete whatever escapes it.
            Log::error(std::string("Error handling app resume: ") + e.what());
        }
        break;
    case AppLifecycleState::detached: Log::info("App being terminated"); break;
    }
}

}  // namespace tallyhorn
