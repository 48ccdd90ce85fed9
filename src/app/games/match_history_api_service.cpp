/*
 * Sends the match-history requests and turns their answers into the types of
 * match_history_answers. The record fetch, the upload and the deletion go through the inherited
 * fetchAll and sendChange. The invitation calls and the public summary build their requests here,
 * accept status 200 alone and log anything else. Awaits pass through the guard of lifetime(),
 * which ties the coroutines to this object.
 */
#include "app/games/match_history_api_service.h"

#include "core/util/api_base.h"
#include "core/util/log.h"
#include "core/util/outside_numbers.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

}  // namespace

RemoteMatchHistory MatchHistoryApiService::readAll(const Json& answer) { return readMatchHistoryAnswer(answer); }

std::vector<MatchInvite> MatchHistoryApiService::readInvites(const Json& answer) { return readMatchInvitesAnswer(answer); }

std::map<std::string, MatchSummary> MatchHistoryApiService::readSummary(const Json& answer) {
    return readMatchSummaryAnswer(answer);
}

// Name and times are written beside the payload, although the payload holds the whole record.
Json MatchHistoryApiService::insertBody(const MatchRecord& record) {
    Json body;
    body["name"] = record.name();
    body["completedAt"] = record.completedAt().toIso8601();
    body["updatedAt"] = record.updatedAt().toIso8601();
    body["payload"] = record.toJson();
    return body;
}

Future<std::optional<RemoteMatchHistory>> MatchHistoryApiService::getAll(std::optional<std::string> since) {
    // Shared between this coroutine and the reader callback, so the callback holds its own claim
    // on the result. It stays empty when the callback never fills it, and the caller then gets
    // nothing instead of an empty history.
    auto out = std::make_shared<std::optional<RemoteMatchHistory>>();
    auto fetching = fetchAll("/api/match-history", std::move(since), [out](const Json& body) { *out = readAll(body); });
    co_await lifetime().guard(fetching);
    co_return std::move(*out);
}

Future<bool> MatchHistoryApiService::insert(MatchRecord record) {
    // The path is built first because the next statement moves the record into the closure that
    // makes the body.
    const std::string path = "/api/match-history/" + component(record.id());
    return sendChange("insert", "POST", path, [r = std::move(record)] { return insertBody(r).dump(); });
}

Future<bool> MatchHistoryApiService::deleteRemote(std::string matchId) {
    // A deletion has no body to build, so the last argument stays empty.
    return sendChange("deleteRemote", "DELETE", "/api/match-history/" + component(matchId), {});
}

Future<std::optional<std::vector<MatchInvite>>> MatchHistoryApiService::getInvites() {
    const auto headers = co_await lifetime().guard(authHeaders());
    if (!headers) co_return std::nullopt;
    try {
        auto sent = request("GET", makerApiBaseUrl() + "/api/match-history/invites", *headers, std::nullopt, 30s);
        const ApiResponse r = co_await lifetime().guard(sent);
        if (r.status != 200) {
            Log::debug(logTag() + " getInvites: HTTP " + std::to_string(r.status));
            co_return std::nullopt;
        }
        // Json::parse throws on a malformed body and the reader on a wrong shape; both land in the
        // catch below. The caller can thus tell an empty list from a failed fetch.
        co_return readInvites(Json::parse(r.body));
    } catch (...) {
        Log::debug(logTag() + " getInvites error: " + truncErr(std::current_exception()));
    }
    co_return std::nullopt;
}

Future<InviteResponse> MatchHistoryApiService::respondInvite(std::string matchId, bool accept) {
    const auto headers = co_await lifetime().guard(authHeaders());
    // A default InviteResponse has ok = false, so the caller keeps the invitation.
    if (!headers) co_return InviteResponse{};
    try {
        const std::string body = Json{{"action", accept ? "accept" : "dismiss"}}.dump();
        auto sent = request("POST", makerApiBaseUrl() + "/api/match-history/invites/" + component(matchId) + "/respond", *headers,
                            body, 30s);
        const ApiResponse r = co_await lifetime().guard(sent);
        if (r.status != 200) {
            Log::debug(logTag() + " respondInvite: HTTP " + std::to_string(r.status));
            co_return InviteResponse{};
        }
        // Status 200 alone makes the answer a success. An unreadable body only leaves the record
        // empty, and acceptInvite then uses the sender's copy.
        InviteResponse out{true, std::nullopt};
        // A dismissal stores no match, so its body is not read.
        if (accept) out.record = readInviteAcceptAnswer(r.body);
        co_return out;
    } catch (...) {
        Log::debug(logTag() + " respondInvite error: " + truncErr(std::current_exception()));
    }
    co_return InviteResponse{};
}

Future<std::optional<std::map<std::string, MatchSummary>>> MatchHistoryApiService::getPublicSummary(std::string userId) {
    // Without an id the path would have an empty segment, "/public//summary", so nothing is sent.
    if (userId.empty()) co_return std::nullopt;
    try {
        auto sent = request("GET", makerApiBaseUrl() + "/api/match-history/public/" + component(userId) + "/summary", {},
                            std::nullopt, 30s);
        const ApiResponse r = co_await lifetime().guard(sent);
        if (r.status != 200) {
            Log::debug(logTag() + " getPublicSummary: HTTP " + std::to_string(r.status));
            co_return std::nullopt;
        }
        // A user without lists gives an empty map, a body that cannot be read gives nothing.
        co_return readSummary(Json::parse(r.body));
    } catch (...) {
        Log::debug(logTag() + " getPublicSummary error: " + truncErr(std::current_exception()));
    }
    co_return std::nullopt;
}

}  // namespace tallyhorn
