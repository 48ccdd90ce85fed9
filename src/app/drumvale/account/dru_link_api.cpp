/*
 * Speaks JSON over HTTP to the Drumvale link endpoints and turns each answer into a typed result
 * or a DruLinkException. A new link takes start, which yields a device code, then repeated poll
 * calls with that code until the answer is something other than pending; restore can skip both
 * when the server already has a link. The token from the resulting grant is what me and unlink
 * need. Requests pass through call, which folds transport errors into the unreachable failure,
 * while the endpoint methods judge the status code themselves. The client keeps no token or link
 * state between calls.
 */
#include "app/drumvale/account/dru_link_api.h"

#include <QtCore/QUrl>

#include <cmath>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using PlainJson = nlohmann::json;

// Points into the given object, so the result is good only as long as that object lives. Anything
// but an object gives null, which lets poll pass in a body that failed to parse.
const PlainJson* druLinkApiMemberOf(const PlainJson& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string accountField(const PlainJson& object, const char* key) {
    const PlainJson* account = druLinkApiMemberOf(object, "account");
    if (!account || !account->is_object()) return {};
    return DruLinkApi::textOf(druLinkApiMemberOf(*account, key));
}

// A required field that is missing or not a string makes a successful answer count as unreachable;
// an empty string is accepted.
std::string requiredText(const PlainJson& object, const char* key, int status) {
    const PlainJson* value = druLinkApiMemberOf(object, key);
    if (!value || !value->is_string()) throw DruLinkException(DruLinkFailure::unreachable, status);
    return value->get<std::string>();
}

}  // namespace

std::string DruLinkApi::textOf(const PlainJson* value) {
    if (!value || value->is_null()) return {};
    if (value->is_string()) return value->get<std::string>();
    return value->dump();
}

std::vector<std::string> DruLinkApi::scopesOf(const PlainJson& object) {
    std::vector<std::string> scopes;
    const PlainJson* list = druLinkApiMemberOf(object, "scopes");
    if (!list || !list->is_array()) return scopes;
    for (const PlainJson& item : *list) scopes.push_back(textOf(&item));
    return scopes;
}

std::chrono::seconds DruLinkApi::seconds(const PlainJson* value, int fallback) {
    if (value && value->is_number()) {
        const double d = value->get<double>();
        // The bounds keep the rounding within range: 2.5 becomes 3, while 0, negative numbers and
        // 1e9 take the fallback.
        if (std::isfinite(d) && d > 0 && d < 1e9) return std::chrono::seconds(std::llround(d));
    }
    return std::chrono::seconds(fallback);
}

DruLinkGrant DruLinkApi::grant(const PlainJson& object, int status) {
    const PlainJson* token = druLinkApiMemberOf(object, "token");
    const PlainJson* linkId = druLinkApiMemberOf(object, "linkId");
    // The token must be a non-empty string, but the link id only has to be present: textOf turns a
    // number such as 42 into "42".
    if (!token || !token->is_string() || token->get_ref<const std::string&>().empty() || !linkId)
        throw DruLinkException(DruLinkFailure::unreachable, status);
    return {token->get<std::string>(), textOf(linkId), scopesOf(object), accountField(object, "username"), accountField(object, "id")};
}

// Callers handle the statuses that mean something special to them first, such as 404 in restore,
// since here those would end as unreachable.
void DruLinkApi::refused(int status) {
    switch (status) {
        case 401: throw DruLinkException(DruLinkFailure::notProven, status);
        case 429: throw DruLinkException(DruLinkFailure::rateLimited, status);
        case 503: throw DruLinkException(DruLinkFailure::notSetUp, status);
        default: throw DruLinkException(DruLinkFailure::unreachable, status);
    }
}

PlainJson DruLinkApi::object(const ApiResponse& response) {
    // Parsing without exceptions turns malformed JSON into a discarded value, so callers see a
    // DruLinkException with the status instead of a parser error.
    PlainJson decoded = PlainJson::parse(response.body, nullptr, false);
    if (decoded.is_discarded() || !decoded.is_object()) throw DruLinkException(DruLinkFailure::unreachable, response.status);
    return decoded;
}

PlainJson DruLinkApi::linkBody(const std::string& assertion, const std::string& device) {
    PlainJson body = PlainJson::object();
    body["app"] = "tallyhorn";
    body["assertion"] = assertion;
    if (!device.empty()) body["device"] = device;
    return body;
}

Future<ApiResponse> DruLinkApi::call(std::string method, std::string path, std::optional<PlainJson> body, std::optional<std::string> token) {
    ApiHeaders headers = {{"Content-Type", "application/json"}};
    if (token) headers.emplace_back("Authorization", "Bearer " + *token);
    std::optional<std::string> text;
    if (body) text = body->dump();
    try {
        auto sent = send_(std::move(method), base_ + path, std::move(headers), std::move(text), std::chrono::seconds(30));
        co_return co_await lifetime_.guard(sent);
    } catch (const DruLinkException&) {
        // Passed on as it is; the handler below would drop its failure kind and status code.
        throw;
    } catch (...) {
        // No connection, a time-out, a refused certificate: the server was not reached.
        throw DruLinkException(DruLinkFailure::unreachable);
    }
}

Future<std::optional<DruLinkGrant>> DruLinkApi::restore(std::string assertion, std::string device) {
    auto sent = call("POST", "/api/link/restore", linkBody(assertion, device), std::nullopt);
    const ApiResponse response = co_await lifetime_.guard(sent);
    if (response.status == 404) co_return std::nullopt;
    if (response.status != 200) refused(response.status);
    co_return grant(object(response), response.status);
}

Future<DruLinkStart> DruLinkApi::start(std::string assertion, std::string device) {
    auto sent = call("POST", "/api/link/start", linkBody(assertion, device), std::nullopt);
    const ApiResponse response = co_await lifetime_.guard(sent);
    if (response.status != 200) refused(response.status);
    const PlainJson answer = object(response);
    DruLinkStart started;
    started.deviceCode = requiredText(answer, "deviceCode", 200);
    started.userCode = requiredText(answer, "userCode", 200);
    started.approvalUrl = requiredText(answer, "approvalUrl", 200);
    started.expiresIn = seconds(druLinkApiMemberOf(answer, "expiresIn"), 600);
    started.interval = seconds(druLinkApiMemberOf(answer, "interval"), 5);
    co_return started;
}

Future<DruPollResult> DruLinkApi::poll(std::string deviceCode) {
    PlainJson body = PlainJson::object();
    body["deviceCode"] = deviceCode;
    auto sent = call("POST", "/api/link/token", std::move(body), std::nullopt);
    const ApiResponse response = co_await lifetime_.guard(sent);
    // Being rate limited does not end the approval: it stays pending, with a 10 second wait in
    // place of the default 5.
    if (response.status == 429) co_return DruPollPending{std::chrono::seconds(10)};
    if (response.status == 410) {
        // An unreadable body still means the code is gone.
        const PlainJson answer = PlainJson::parse(response.body, nullptr, false);
        const PlainJson* status = druLinkApiMemberOf(answer, "status");
        if (status && status->is_string() && status->get<std::string>() == "denied") co_return DruPollDenied{};
        co_return DruPollExpired{};
    }
    if (response.status != 200) throw DruLinkException(DruLinkFailure::unreachable, response.status);
    const PlainJson answer = object(response);
    const PlainJson* status = druLinkApiMemberOf(answer, "status");
    // Any other status text, or none, counts as still pending; with an interval of 8 the result
    // asks for 8 seconds, without one for 5.
    if (status && status->is_string() && status->get<std::string>() == "approved") co_return DruPollApproved{grant(answer, 200)};
    co_return DruPollPending{seconds(druLinkApiMemberOf(answer, "interval"), 5)};
}

Future<std::optional<DruLinkMe>> DruLinkApi::me(std::string token) {
    auto sent = call("GET", "/api/link/me", std::nullopt, token);
    const ApiResponse response = co_await lifetime_.guard(sent);
    if (response.status == 401) co_return std::nullopt;
    if (response.status != 200) throw DruLinkException(DruLinkFailure::unreachable, response.status);
    const PlainJson answer = object(response);
    co_return DruLinkMe{accountField(answer, "id"), textOf(druLinkApiMemberOf(answer, "linkId")), scopesOf(answer), accountField(answer, "username")};
}

Future<bool> DruLinkApi::unlink(std::string linkId, std::string token) {
    // Encoding keeps the id a single path segment: "a/b" is sent as "a%2Fb".
    const std::string encoded = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(linkId))).toStdString();
    auto sent = call("DELETE", "/api/link/" + encoded, std::nullopt, token);
    const ApiResponse response = co_await lifetime_.guard(sent);
    // Other statuses give false rather than an exception, but a server that was not reached still
    // throws from call.
    co_return response.status == 200 || response.status == 401 || response.status == 404;
}

}  // namespace tallyhorn
