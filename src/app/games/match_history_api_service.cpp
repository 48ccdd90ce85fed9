#include "app/games/match_history_api_service.h"

#include "core/util/api_base.h"
#include "core/util/log.h"
#include "core/util/outside_numbers.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

const Json* member(const Json& object, const char* key) { return SyncedCollectionApi::member(object, key); }

std::string asText(const Json& v) { return SyncedCollectionApi::asText(v); }

[[noreturn]] void badAnswer(const std::string& what) { SyncedCollectionApi::badAnswer(what); }

std::optional<std::string> optionalText(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) badAnswer(std::string("\"") + key + "\" is not a text");
    return v->get<std::string>();
}

std::int64_t count(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v) return 0;
    if (v->is_number_integer()) return outsideWholeNumber(*v);
    const std::string text = asText(*v);
    try {
        std::size_t used = 0;
        const long long n = std::stoll(text, &used, 10);
        return used == text.size() ? clampedOutsideInteger(std::int64_t{n}) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

std::optional<MatchInvite> MatchInvite::tryParse(const Json& element) {
    if (!element.is_object()) return std::nullopt;
    const Json* id = member(element, "matchId");
    if (!id) return std::nullopt;
    MatchInvite invite;
    invite.matchId = asText(*id);
    if (invite.matchId.empty()) return std::nullopt;
    invite.fromUserId = optionalText(element, "fromUserId");
    invite.fromUsername = optionalText(element, "fromUsername");
    invite.name = optionalText(element, "name").value_or("");
    if (const Json* at = member(element, "completedAt")) invite.completedAt = DateTime::parseIso8601(asText(*at));
    if (const Json* payload = member(element, "payload"); payload && payload->is_object()) invite.payload = *payload;
    return invite;
}

RemoteMatchHistory MatchHistoryApiService::readAll(const Json& answer) {
    if (!answer.is_object()) badAnswer("the answer is not an object");
    RemoteMatchHistory out;
    if (const Json* matches = member(answer, "matches")) {
        if (!matches->is_array()) badAnswer("\"matches\" is not a list");
        for (const auto& item : *matches) {
            if (!item.is_object()) continue;
            const auto payload = item.find("payload");
            if (payload == item.end()) continue;
            if (auto record = MatchRecord::tryDecode(*payload)) out.matches.push_back(std::move(*record));
        }
    }
    if (const Json* deleted = member(answer, "deletedIds")) {
        if (!deleted->is_array()) badAnswer("\"deletedIds\" is not a list");
        for (const auto& id : *deleted) out.deletedIds.push_back(asText(id));
    }
    out.serverTime = optionalText(answer, "serverTime");
    const auto delta = answer.find("delta");
    out.delta = delta != answer.end() && delta->is_boolean() && delta->get<bool>();
    return out;
}

std::vector<MatchInvite> MatchHistoryApiService::readInvites(const Json& answer) {
    if (!answer.is_object()) badAnswer("the answer is not an object");
    std::vector<MatchInvite> out;
    const Json* invites = member(answer, "invites");
    if (!invites) return out;
    if (!invites->is_array()) badAnswer("\"invites\" is not a list");
    for (const auto& item : *invites)
        if (auto invite = MatchInvite::tryParse(item)) out.push_back(std::move(*invite));
    return out;
}

std::map<std::string, MatchSummary> MatchHistoryApiService::readSummary(const Json& answer) {
    if (!answer.is_object()) badAnswer("the answer is not an object");
    std::map<std::string, MatchSummary> out;
    const Json* lists = member(answer, "lists");
    if (!lists) return out;
    if (!lists->is_array()) badAnswer("\"lists\" is not a list");
    for (const auto& item : *lists) {
        if (!item.is_object()) continue;
        const Json* id = member(item, "listId");
        if (!id) continue;
        const std::string listId = asText(*id);
        if (listId.empty()) continue;
        out[listId] = MatchSummary{count(item, "wins"), count(item, "losses"), count(item, "draws")};
    }
    return out;
}

Json MatchHistoryApiService::insertBody(const MatchRecord& record) {
    Json body;
    body["name"] = record.name();
    body["completedAt"] = record.completedAt().toIso8601();
    body["updatedAt"] = record.updatedAt().toIso8601();
    body["payload"] = record.toJson();
    return body;
}

Future<std::optional<RemoteMatchHistory>> MatchHistoryApiService::getAll(std::optional<std::string> since) {
    auto out = std::make_shared<std::optional<RemoteMatchHistory>>();
    auto fetching = fetchAll("/api/match-history", std::move(since), [out](const Json& body) { *out = readAll(body); });
    co_await fetching;
    co_return std::move(*out);
}

Future<bool> MatchHistoryApiService::insert(MatchRecord record) {
    const std::string path = "/api/match-history/" + component(record.id());
    return sendChange("insert", "POST", path, [r = std::move(record)] { return insertBody(r).dump(); });
}

Future<bool> MatchHistoryApiService::deleteRemote(std::string matchId) {
    return sendChange("deleteRemote", "DELETE", "/api/match-history/" + component(matchId), {});
}

Future<std::optional<std::vector<MatchInvite>>> MatchHistoryApiService::getInvites() {
    const auto headers = co_await authHeaders();
    if (!headers) co_return std::nullopt;
    try {
        auto sent = request("GET", makerApiBaseUrl() + "/api/match-history/invites", *headers, std::nullopt, 30s);
        const ApiResponse r = co_await sent;
        if (r.status != 200) {
            Log::debug(logTag() + " getInvites: HTTP " + std::to_string(r.status));
            co_return std::nullopt;
        }
        co_return readInvites(Json::parse(r.body));
    } catch (...) {
        Log::debug(logTag() + " getInvites error: " + truncErr(std::current_exception()));
    }
    co_return std::nullopt;
}

Future<InviteResponse> MatchHistoryApiService::respondInvite(std::string matchId, bool accept) {
    const auto headers = co_await authHeaders();
    if (!headers) co_return InviteResponse{};
    try {
        const std::string body = Json{{"action", accept ? "accept" : "dismiss"}}.dump();
        auto sent = request("POST", makerApiBaseUrl() + "/api/match-history/invites/" + component(matchId) + "/respond", *headers,
                            body, 30s);
        const ApiResponse r = co_await sent;
        if (r.status != 200) {
            Log::debug(logTag() + " respondInvite: HTTP " + std::to_string(r.status));
            co_return InviteResponse{};
        }
        InviteResponse out{true, std::nullopt};
        if (accept) {
            // The server's copy is a bonus: without a readable one the caller keeps its own.
            const Json answer = Json::parse(r.body, nullptr, false);
            if (answer.is_object())
                if (auto payload = answer.find("payload"); payload != answer.end()) out.record = MatchRecord::tryDecode(*payload);
        }
        co_return out;
    } catch (...) {
        Log::debug(logTag() + " respondInvite error: " + truncErr(std::current_exception()));
    }
    co_return InviteResponse{};
}

Future<std::optional<std::map<std::string, MatchSummary>>> MatchHistoryApiService::getPublicSummary(std::string userId) {
    if (userId.empty()) co_return std::nullopt;
    try {
        auto sent = request("GET", makerApiBaseUrl() + "/api/match-history/public/" + component(userId) + "/summary", {},
                            std::nullopt, 30s);
        const ApiResponse r = co_await sent;
        if (r.status != 200) {
            Log::debug(logTag() + " getPublicSummary: HTTP " + std::to_string(r.status));
            co_return std::nullopt;
        }
        co_return readSummary(Json::parse(r.body));
    } catch (...) {
        Log::debug(logTag() + " getPublicSummary error: " + truncErr(std::current_exception()));
    }
    co_return std::nullopt;
}

}  // namespace tallyhorn
