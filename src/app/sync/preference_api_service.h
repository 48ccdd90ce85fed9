#pragma once

#include "app/account/authenticated_api_service.h"
#include "app/util/json.h"
#include "app/util/utc_time.h"

#include <optional>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

namespace tallyhorn {

// One preference row as the server holds it.
struct RemotePreference {
    std::string key;
    Json value;  // null for a deleted row
    bool deleted = false;
    UtcTime updatedAt;

    // Nothing unless an object with a non-empty text "key" and a readable "updatedAt".
    static std::optional<RemotePreference> fromJson(const Json& json);
    // The row as pushed: "updatedAt" in UTC with a trailing "Z".
    Json toJson() const;
};

// One pull answer.
struct RemotePreferences {
    std::vector<RemotePreference> entries;
    std::optional<std::string> serverTime;
    bool delta = false;
};

// One row of a push answer.
struct PreferencePushResult {
    std::string key;
    bool applied = false;
    std::optional<RemotePreference> current;
};

// The client of the preference endpoints of the maker's API server; gives nothing on every
// failure (logged) and sends nothing without authorization.
class PreferenceApiService : public AuthenticatedApiService {
public:
    using AuthenticatedApiService::AuthenticatedApiService;
    // Requests still under way fail while this client's log tag is still its own.
    ~PreferenceApiService() override { onClose(); }
    std::string logTag() const override { return "[PreferenceApi]"; }

    // A delta since the cursor, or a full answer without one.
    Future<std::optional<RemotePreferences>> fetch(std::optional<std::string> since);
    Future<std::optional<std::vector<PreferencePushResult>>> push(std::vector<Json> rows);

    static RemotePreferences readFetchAnswer(const Json& answer);
    static std::vector<PreferencePushResult> readPushAnswer(const Json& answer);
};

}  // namespace tallyhorn
