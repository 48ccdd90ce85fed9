/*
 * Reads the error message in a token refresh answer and decides whether it means the refresh token
 * is finished. Both public methods get the text from errorMessageOf, which gives nothing for a
 * body of another shape. From there classify looks for a known code at the start of the message,
 * while errorCodeOf returns whatever code stands there.
 */
#include "core/account/token_refresh_classifier.h"

#include <nlohmann/json.hpp>

#include <array>

namespace tallyhorn {
namespace {

constexpr std::array<std::string_view, 5> kTerminalCodes = {
    "TOKEN_EXPIRED", "USER_DISABLED", "USER_NOT_FOUND", "INVALID_REFRESH_TOKEN", "MISSING_REFRESH_TOKEN"};

// The "error"."message" text of an answer, or nothing.
std::optional<std::string> errorMessageOf(std::string_view body) {
    // With exceptions switched off, a body that is not JSON gives a discarded value instead of a
    // throw.
    const nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    const auto error = value.find("error");
    if (error == value.end() || !error->is_object()) return std::nullopt;
    const auto message = error->find("message");
    if (message == error->end() || !message->is_string()) return std::nullopt;
    return message->get<std::string>();
}

}  // namespace

TokenRefreshClassification TokenRefreshClassifier::classify(int status, std::string_view body) {
    // Other statuses are not terminal, even when the body names one of the codes.
    if (status != 400) return {};
    const std::optional<std::string> message = errorMessageOf(body);
    if (!message) return {};
    for (std::string_view code : kTerminalCodes) {
        if (message->rfind(code, 0) != 0) continue;
        // The code must end where the message does or before a blank or colon, so "USER_DISABLED :
        // text" counts but "USER_DISABLED_X" does not.
        if (message->size() == code.size() || (*message)[code.size()] == ' ' || (*message)[code.size()] == ':')
            return {true, std::string(code)};
    }
    return {};
}

std::optional<std::string> TokenRefreshClassifier::errorCodeOf(std::string_view body) {
    const std::optional<std::string> message = errorMessageOf(body);
    if (!message || message->empty()) return std::nullopt;
    const std::string first = message->substr(0, message->find_first_of(" :"));
    // A message that starts with a blank or colon has no code.
    if (first.empty()) return std::nullopt;
    return first.substr(0, 40);
}

}  // namespace tallyhorn
