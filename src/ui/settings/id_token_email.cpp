/*
 * Gets the email out of an id token, checking the token's shape before its payload is read and
 * treating an empty claim like a missing one.
 */
#include "ui/settings/id_token_email.h"

#include "core/account/jwt_payload.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {

std::optional<std::string> emailFromIdToken(const std::string& token) {
    if (!hasJwtShape(token)) return std::nullopt;
    std::optional<std::string> email = jwtClaimsOf(readJwtPayload(token)).email;
    if (email && email->empty()) return std::nullopt;
    return email;
}

}  // namespace tallyhorn
