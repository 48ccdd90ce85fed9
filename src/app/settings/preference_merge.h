#pragma once

#include "app/settings/pref_entry.h"

namespace tallyhorn {

// What to do with a settings row from the server.
enum class ServerRowAction {
    adopt,      // the server row replaces the local entry
    keepLocal,  // the local entry stays; its change is pushed later
};

// A row is adopted unless the local entry has a change of its own that the server has not seen:
// it is dirty and differs from what was sent (`sent` is the entry pushed for this key, if any).
ServerRowAction resolveServerRow(const PrefEntry* local, const PrefEntry* sent);

}  // namespace tallyhorn
