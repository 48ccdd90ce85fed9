/*
 * Counts holders and calls the hook only at the edges: two acquires followed by two releases give
 * one on and one off.
 */
#include "ui/base/screen_awake.h"

#include "app/base/service_registry.h"
#include "core/util/log.h"
#include "ui/base/platform_service.h"

namespace tallyhorn {
namespace {
int& count() {
    static int holders = 0;
    return holders;
}
std::function<void(bool)>& hook() {
    static std::function<void(bool)> h;
    return h;
}
void apply(bool on) {
    // Without the service the switch is dropped with a warning, but the count has still changed
    // and no later acquire repeats it.
    if (!ServiceRegistry::shared().find<PlatformService>()) {
        Log::warning("Wakelock not available: PlatformService is not registered");
        return;
    }
    if (hook()) hook()(on);
}
}  // namespace

void ScreenAwake::acquire() {
    if (count()++ == 0) apply(true);
}

void ScreenAwake::release() {
    // An extra release is ignored, so the count never drops below zero.
    if (count() == 0) return;
    if (count()-- == 1) apply(false);
}

int ScreenAwake::holders() { return count(); }
void ScreenAwake::setApplyHook(std::function<void(bool)> h) { hook() = std::move(h); }
void ScreenAwake::resetForTests() {
    count() = 0;
    hook() = nullptr;
}

}  // namespace tallyhorn
