#pragma once

#include "core/gamedata/selection_entry.h"
#include "core/roster/selection.h"

namespace tallyhorn {

// Restores a saved unit default (its number, notes and child selections) onto a new unit. The
// application's list store provides it; without one no saved default is ever applied.
class UnitDefaultHook {
public:
    virtual ~UnitDefaultHook() = default;
    // True when a saved default for the entry was applied to the selection. Never throws.
    virtual bool applyUnitDefaultConfig(const SelectionEntry& entry, Selection& selection) = 0;
};

// The installed hook, or null.
UnitDefaultHook* unitDefaultHook();
// Installs the hook (not owned); nullptr uninstalls it.
void installUnitDefaultHook(UnitDefaultHook* hook);

// Installs a hook for a scope and puts the previous one back afterwards.
class ScopedUnitDefaultHook {
public:
    explicit ScopedUnitDefaultHook(UnitDefaultHook* hook) : previous_(unitDefaultHook()) { installUnitDefaultHook(hook); }
    ~ScopedUnitDefaultHook() { installUnitDefaultHook(previous_); }
    ScopedUnitDefaultHook(const ScopedUnitDefaultHook&) = delete;
    ScopedUnitDefaultHook& operator=(const ScopedUnitDefaultHook&) = delete;

private:
    UnitDefaultHook* previous_;
};

}  // namespace tallyhorn
