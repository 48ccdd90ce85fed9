/*
 * Turns stored settings into one of three modes, consulting the older keys only when the current
 * one is absent or null.
 */
#include "app/gamedata/data_update_mode.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {

std::string DataUpdateMode::normalize(const Json& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == ask) return ask;
        if (text == off) return off;
    }
    return autoApply;
}

std::string DataUpdateMode::readStored(const Reader& read) {
    if (auto stored = read("dataUpdateMode"); stored && !stored->is_null()) return normalize(*stored);
    const auto migrated = read("autoAcceptDataUpdatesDefaultOnMigrated");
    const auto accept = read("autoAcceptDataUpdates");
    // Both keys are needed: a stored false without the migration mark gives "auto", not "ask".
    if (migrated && *migrated == Json(true) && accept && *accept == Json(false)) return ask;
    return autoApply;
}

}  // namespace tallyhorn
