#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallyhorn {

// Whether a refused token refresh means the stored refresh token no longer works.
struct TokenRefreshClassification {
    bool isTerminal = false;
    std::optional<std::string> reason;  // the matched code when terminal

    bool operator==(const TokenRefreshClassification&) const = default;
};

// Reads the status and body of a failed token refresh answer. Never fails: an unreadable body
// is not terminal and has no code.
class TokenRefreshClassifier {
public:
    static TokenRefreshClassification classify(int status, std::string_view body);
    // The short error code of an answer, for log lines (at most 40 characters).
    static std::optional<std::string> errorCodeOf(std::string_view body);
};

}  // namespace tallyhorn
