#pragma once

#include "app/util/json.h"
#include "app/util/utc_time.h"

#include <optional>
#include <nlohmann/json.hpp>

namespace tallyhorn {

// One stored value of the preference store, with what preference sync needs to know about it.
struct PrefEntry {
    Json value;                        // the value; null for a deletion marker
    std::optional<UtcTime> updatedAt;  // when it changed (account settings only)
    bool deleted = false;              // a deletion marker that must still reach the server
    bool dirty = false;                // a local change the server has not confirmed

    // The stamp of entries without a real change time (sign-out, import from older storage).
    static constexpr UtcTime legacyStamp{0};

    PrefEntry copyWith(bool newDirty) const {
        PrefEntry copy = *this;
        copy.dirty = newDirty;
        return copy;
    }
};

}  // namespace tallyhorn
