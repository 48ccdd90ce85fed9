/*
 * Decides which failed token refreshes are final. errorCodeOf takes the leading code word out of
 * the error message in a JSON body, and classify calls the failure terminal only for status 400
 * with one of a few known codes. Everything unclear, such as a broken body or an unknown code,
 * counts as not terminal and carries no reason.
 */
#include "core/account/token_refresh_classifier.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tallyhorn {
namespace {

// The message is pasted in unescaped, so a quote or backslash in it would break the JSON and test
// something else.
std::string answer(const std::string& message) { return R"({"error":{"code":400,"message":")" + message + R"("}})"; }

TEST(TokenRefreshClassifierTest, Classify) {
    // The code is compared whole and by case: TOKEN_EXPIRED2 and token_expired do not count, while
    // text after a blank or colon is cut off first. The same body with status 401 is not terminal.
    const struct {
        int status;
        std::string body;
        std::optional<std::string> reason;  // nothing: not terminal
    } cases[] = {
        {400, answer("TOKEN_EXPIRED"), "TOKEN_EXPIRED"},
        {401, answer("TOKEN_EXPIRED"), std::nullopt},
        {400, answer("TOKEN_EXPIRED more text"), "TOKEN_EXPIRED"},
        {400, answer("USER_DISABLED: by admin"), "USER_DISABLED"},
        {400, answer("USER_NOT_FOUND"), "USER_NOT_FOUND"},
        {400, answer("INVALID_REFRESH_TOKEN"), "INVALID_REFRESH_TOKEN"},
        {400, answer("MISSING_REFRESH_TOKEN"), "MISSING_REFRESH_TOKEN"},
        {400, answer("TOKEN_EXPIRED2"), std::nullopt},
        {400, answer("token_expired"), std::nullopt},
        {400, answer("INVALID_GRANT_TYPE"), std::nullopt},
        {400, "not json", std::nullopt},
        {400, "[1]", std::nullopt},
        {400, R"({"error":"TOKEN_EXPIRED"})", std::nullopt},
        {400, R"({"error":{"message":5}})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const TokenRefreshClassification result = TokenRefreshClassifier::classify(c.status, c.body);
        EXPECT_EQ(result.isTerminal, c.reason.has_value());
        EXPECT_EQ(result.reason, c.reason);
    }
}

TEST(TokenRefreshClassifierTest, ErrorCodeOf) {
    const std::string fifty(50, 'A');
    // A code ends at the first blank or colon, so a message that starts with one has no code.
    // Length is capped: 50 letters come back as the first 40.
    const struct {
        std::string body;
        std::optional<std::string> code;
    } cases[] = {
        {answer("WORD :rest of it"), "WORD"},
        {answer("WORD:rest"), "WORD"},
        {answer(fifty), std::string(40, 'A')},
        {answer(":leading colon"), std::nullopt},
        {answer(" leading space"), std::nullopt},
        {answer(""), std::nullopt},
        {"{", std::nullopt},
        {R"({"error":{}})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(TokenRefreshClassifier::errorCodeOf(c.body), c.code);
    }
}

}  // namespace
}  // namespace tallyhorn
