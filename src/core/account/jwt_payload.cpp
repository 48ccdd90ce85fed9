/*
 * Reads claims from a JWT's payload in two steps: readJwtPayload() cuts out the second part,
 * decodes it and parses it as a JSON object, and jwtClaimsOf() picks the typed claims from that
 * object. Malformed tokens throw FormatError, while absent or wrongly typed claims stay unset.
 */
#include "core/account/jwt_payload.h"

#include "core/util/format_error.h"
#include "core/util/outside_numbers.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// Accepts the URL-safe and the standard alphabet alike; -1 marks any other character.
int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-' || c == '+') return 62;
    if (c == '_' || c == '/') return 63;
    return -1;
}

}  // namespace

std::string decodeBase64Url(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // One leftover character carries 6 bits, too few for a byte, so no valid text has this length.
    if (text.size() % 4 == 1) throw FormatError("Invalid base64 length");
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int digit = base64Digit(c);
        if (digit < 0) throw FormatError("Invalid base64 character");
        // Each character adds 6 bits, and a byte leaves once 8 are waiting. "TWE" (19, 22, 4)
        // gives "M" after the second character and "a" after the third; the 2 bits left over are
        // ignored.
        buffer = (buffer << 6) | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

bool hasJwtShape(std::string_view token) { return token.find('.') != std::string_view::npos; }

nlohmann::json readJwtPayload(std::string_view token) {
    const auto first = token.find('.');
    if (first == std::string_view::npos) throw FormatError("Invalid token");
    std::string_view part = token.substr(first + 1);
    // Without a second dot find() gives npos and substr keeps the whole rest, so a two-part token
    // works.
    part = part.substr(0, part.find('.'));
    const std::string bytes = decodeBase64Url(part);
    nlohmann::json payload;
    try {
        payload = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception& e) {
        throw FormatError(std::string("Invalid token payload: ") + e.what());
    }
    if (!payload.is_object()) throw FormatError("Invalid token payload: not an object");
    return payload;
}

JwtClaims jwtClaimsOf(const nlohmann::json& payload) {
    JwtClaims claims;
    if (const auto exp = payload.find("exp"); exp != payload.end() && exp->is_number())
        claims.exp = outsideWholeNumber(*exp);
    const auto text = [&](const char* name) -> std::optional<std::string> {
        const auto it = payload.find(name);
        if (it == payload.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    // Presence decides, not type: a "user_id" that is not a string leaves userId unset and "sub"
    // is not consulted.
    if (payload.contains("user_id"))
        claims.userId = text("user_id");
    else
        claims.userId = text("sub");
    claims.email = text("email");
    return claims;
}

}  // namespace tallyhorn
