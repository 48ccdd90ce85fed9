#pragma once

#include <optional>
#include <string>

namespace tallyhorn {

// The "email" claim of an id token's payload (its second "."-separated part, base64url with or
// without padding, UTF-8 JSON); nothing when the token has no payload part or no such claim.
// Throws when the payload is no JSON.
std::optional<std::string> emailFromIdToken(const std::string& token);

}  // namespace tallyhorn
