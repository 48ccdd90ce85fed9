#pragma once

#include "app/account/authenticated_api_service.h"
#include "app/drumvale/account/dru_link_status.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tallyhorn {

// A started device-code approval.
struct DruLinkStart {
    std::string deviceCode;  // polled with; never shown
    std::string userCode;    // shown to the user
    std::string approvalUrl;
    std::chrono::seconds expiresIn{600};
    std::chrono::seconds interval{5};
};

// An approved link. The token is the bearer credential of every later call.
struct DruLinkGrant {
    std::string token;
    std::string linkId;
    std::vector<std::string> scopes;
    std::string username;
    std::string accountId;
};

struct DruPollPending {
    std::chrono::seconds interval{5};
};
struct DruPollApproved {
    DruLinkGrant grant;
};
struct DruPollDenied {};
struct DruPollExpired {};
using DruPollResult = std::variant<DruPollPending, DruPollApproved, DruPollDenied, DruPollExpired>;

// What the server says of a link it holds.
struct DruLinkMe {
    std::string accountId;
    std::string linkId;
    std::vector<std::string> scopes;
    std::string username;
};

// The thin client of the Drumvale server's link endpoints. Failures are DruLinkException.
class DruLinkApi {
public:
    using Send = std::function<Future<ApiResponse>(std::string method, std::string url, ApiHeaders headers,
                                                   std::optional<std::string> body, std::chrono::milliseconds timeout)>;

    DruLinkApi(std::string base, Send send) : base_(std::move(base)), send_(std::move(send)) {}

    Future<DruLinkStart> start(std::string assertion, std::string device);
    // The link the server already holds for the asserted account, or nothing (404).
    Future<std::optional<DruLinkGrant>> restore(std::string assertion, std::string device);
    Future<DruPollResult> poll(std::string deviceCode);
    // Nothing when the link no longer exists (401).
    Future<std::optional<DruLinkMe>> me(std::string token);
    // Whether the link is gone (also when the server no longer knew it).
    Future<bool> unlink(std::string linkId, std::string token);

    const std::string& base() const { return base_; }

    // A whole number of seconds from a positive JSON number (rounded), else the fallback.
    static std::chrono::seconds seconds(const nlohmann::json* value, int fallback);
    // A grant from an answer object; DruLinkException(unreachable, status) without a token or link id.
    static DruLinkGrant grant(const nlohmann::json& object, int status);
    // A value's text: a string itself, empty for missing or null, else its JSON text.
    static std::string textOf(const nlohmann::json* value);
    // The "scopes" list of an object, each item as text; empty when missing or not a list.
    static std::vector<std::string> scopesOf(const nlohmann::json& object);
    // Throws the failure a refusing status stands for.
    [[noreturn]] static void refused(int status);

private:
    Future<ApiResponse> call(std::string method, std::string path, std::optional<nlohmann::json> body,
                             std::optional<std::string> token);
    static nlohmann::json object(const ApiResponse& response);
    static nlohmann::json linkBody(const std::string& assertion, const std::string& device);

    std::string base_;
    Send send_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
