#pragma once

#include "app/settings/pref_entry.h"
#include "app/util/clock.h"
#include "app/util/json.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

namespace tallyhorn {

// The settings that earlier versions kept in secure storage. The secure-storage service offers
// this (registered in the service registry under this type) so the import can read them once.
class LegacySecureSettings {
public:
    virtual ~LegacySecureSettings() = default;
    virtual Json getAllDeviceSettings() = 0;            // "device_settings"; an object
    virtual std::vector<Json> getCustomTargetsData() = 0;  // "custom_target_data"
    virtual std::optional<std::string> getAllListsSortBy() = 0;         // "all_lists_sort_by"
    virtual std::optional<std::string> getAllListsSortAscending() = 0;  // "all_lists_sort_asc"
};

// The loose values that earlier versions kept in the platform's key-value preference store.
class LegacySharedPreferences {
public:
    virtual ~LegacySharedPreferences() = default;
    // Every key with its value, in the store's own order.
    virtual std::vector<std::pair<std::string, Json>> all() = 0;
};

// What was read from the older places.
struct LegacyPreferenceSources {
    Json deviceSettings = Json::object();
    std::vector<Json> customTargets;
    std::optional<std::string> allListsSortBy;
    std::optional<std::string> allListsSortAscending;
    std::vector<std::pair<std::string, Json>> shared;

    // Reads the given places (either may be null); never fails: a place that cannot be read is
    // logged and counts as empty.
    static LegacyPreferenceSources read(LegacySecureSettings* secure, LegacySharedPreferences* shared);
    // Reads the places registered in the service registry.
    static LegacyPreferenceSources read();
};

// Maps the settings of older versions onto the current registry, once, when no preference file
// exists. Only values that differ from their defaults are taken; account values get the oldest
// possible stamp so that any value on the server wins over them.
struct LegacyPreferenceImport {
    using Entries = std::vector<std::pair<std::string, PrefEntry>>;

    static Entries run(Clock& clock = Clock::system());
    // Throws when an old value has a structure it cannot take apart.
    static Entries build(const LegacyPreferenceSources& sources, Clock& clock = Clock::system());
};

}  // namespace tallyhorn
