/*
 * Keeps one process-wide hook pointer, null at first; each install simply replaces the last.
 */
#include "core/roster/unit_default_hook.h"

namespace tallyhorn {

namespace {
UnitDefaultHook* installedHook = nullptr;
}

UnitDefaultHook* unitDefaultHook() { return installedHook; }
void installUnitDefaultHook(UnitDefaultHook* hook) { installedHook = hook; }

}  // namespace tallyhorn
