#pragma once

#include <exception>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tallyhorn {

// No link and no pending attempt.
struct DruUnlinked {
    bool operator==(const DruUnlinked&) const = default;
};

// An attempt waits for the user's approval in Drumvale.
struct DruLinking {
    std::string userCode;     // shown to the user
    std::string approvalUrl;  // the page where the user approves
    bool operator==(const DruLinking&) const = default;
};

struct DruLinked {
    std::string username;
    std::string linkId;
    std::vector<std::string> scopes;
    std::string accountId;

    // The link may write forces (links made before force sync may not).
    bool canWriteForces() const;
    bool operator==(const DruLinked&) const = default;
};

// The account link's state.
using DruLinkStatus = std::variant<DruUnlinked, DruLinking, DruLinked>;

// Why a call to the Drumvale server (or for it, the maker's assertion) failed.
enum class DruLinkFailure { notSetUp, notProven, rateLimited, unreachable };

// "notSetUp" and so on.
std::string nameOf(DruLinkFailure failure);
// "DruLinkFailure.notSetUp" and so on.
std::string textOf(DruLinkFailure failure);
// What the user is told for the failure.
std::string userTextOf(DruLinkFailure failure);

class DruLinkException : public std::exception {
public:
    explicit DruLinkException(DruLinkFailure failure, std::optional<int> statusCode = std::nullopt);

    DruLinkFailure failure() const { return failure_; }
    // Absent when the request never got an answer.
    std::optional<int> statusCode() const { return statusCode_; }
    // "DruLinkException(rateLimited, 429)", "DruLinkException(unreachable)".
    const char* what() const noexcept override { return text_.c_str(); }

private:
    DruLinkFailure failure_;
    std::optional<int> statusCode_;
    std::string text_;
};

}  // namespace tallyhorn
