#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tallyhorn {

// The payload of a JWT (its second part, base64url JSON). The signature is not checked: the
// identity service checks its own tokens; the program only reads the expiry and the user.
// Throws FormatError when the token has fewer than two parts or the part is not a JSON object.
nlohmann::json readJwtPayload(std::string_view token);

// Whether the token has at least two "."-separated parts.
bool hasJwtShape(std::string_view token);

// The claims the program reads.
struct JwtClaims {
    std::optional<long long> exp;       // seconds since the epoch
    std::optional<std::string> userId;  // "user_id", else "sub"
    std::optional<std::string> email;
};
JwtClaims jwtClaimsOf(const nlohmann::json& payload);

// Decodes base64url text (padding optional). Throws FormatError on a bad character.
std::string decodeBase64Url(std::string_view text);

}  // namespace tallyhorn
