#pragma once

#include "app/util/json.h"

#include <functional>
#include <optional>
#include <string>

namespace tallyhorn {

// What happens when game-data updates are found (the setting "dataUpdateMode").
struct DataUpdateMode {
    static constexpr const char* autoApply = "auto";  // applied in a background sweep
    static constexpr const char* ask = "ask";         // the user is asked first
    static constexpr const char* off = "off";         // updates are not looked for

    // "ask" and "off" stay; any other value (another text, a non-text, nothing) gives "auto".
    static std::string normalize(const Json& value);

    // The mode kept by older versions: "dataUpdateMode" when stored, else "ask" for users who had
    // switched automatic updates off after the migration to the new default, else "auto".
    using Reader = std::function<std::optional<Json>(const std::string& key)>;
    static std::string readStored(const Reader& read);
};

}  // namespace tallyhorn
