#pragma once

#include "app/util/future.h"

#include <optional>
#include <string>

namespace tallyhorn {

// Hands out the id token to send as the bearer credential (the cloud identity client).
class IdTokenSource {
public:
    virtual ~IdTokenSource() = default;
    // The current token, refreshed when it is about to expire; nothing when signed out.
    virtual Future<std::optional<std::string>> getIdToken() = 0;
};

}  // namespace tallyhorn
