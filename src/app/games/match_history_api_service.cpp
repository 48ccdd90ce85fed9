#include "app/games/match_history_api_service.h"

#include "core/util/api_base.h"
#include "core/util/log.h"

#include <QtCore/QUrl>

#include <stdexcept>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

[[noreturn]] void badAnswer(const std::string& what) { throw std::runtime_error("FormatException: " + what); }

std::string segment(const std::string& id) { return QUrl::toPercentEncoding(QString::fromStdString(id)).toStdString(); }

const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::string> optionalText(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) badAnswer(std::string("\"") + key + "\" is not a text");
    return v->get<std::string>();
}

// A value taken as text, as the server may send ids as numbers.
std::string asText(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

std::int64_t count(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v) return 0;
    if (v->is_number_integer()) return v->get<std::int64_t>();
    const std::string text = asText(*v);
    try {
        std::size_t used = 0;
        const long long n = std::stoll(text, &used, 10);
        return used == text.size() ? n : 0;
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
    const auto headers = co_await authHeaders();
    if (!headers) co_return std::nullopt;
    try {
        std::string url = makerApiBaseUrl() + "/api/match-history";
        if (since) url += "?since=" + segment(*since);
        auto sent = request("GET", url, *headers, std::nullopt, 30s);
        const ApiResponse r = co_await sent;
        if (r.status != 200) {
            Log::error(logTag() + " getAll failed: HTTP " + std::to_string(r.status));
            co_return std::nullopt;
        }
        co_return readAll(Json::parse(r.body));
    } catch (...) {
        Log::error(logTag() + " getAll error: " + truncErr(std::current_exception()));
    }
    co_return std::nullopt;
}

Future<bool> MatchHistoryApiService::insert(MatchRecord record) {
    const auto headers = co_await authHeaders();
    if (!headers) co_return false;
    try {
        const std::string body = insertBody(record).dump();
        auto sent = request("POST", makerApiBaseUrl() + "/api/match-history/" + segment(record.id()), *headers, body, 30s);
        const ApiResponse r = co_await sent;
        co_return r.status == 200;
    } catch (...) {
        Log::error(logTag() + " insert error: " + truncErr(std::current_exception()));
    }
    co_return false;
}

Future<bool> MatchHistoryApiService::deleteRemote(std::string matchId) {
    const auto headers = co_await authHeaders();
    if (!headers) co_return false;
    try {
        auto sent = request("DELETE", makerApiBaseUrl() + "/api/match-history/" + segment(matchId), *headers, std::nullopt, 30s);
        const ApiResponse r = co_await sent;
        co_return r.status == 200;
    } catch (...) {
        Log::error(logTag() + " deleteRemote error: " + truncErr(std::current_exception()));
    }
    co_return false;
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
        auto sent = request("POST", makerApiBaseUrl() + "/api/match-history/invites/" + segment(matchId) + "/respond", *headers,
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
        auto sent = request("GET", makerApiBaseUrl() + "/api/match-history/public/" + segment(userId) + "/summary", {},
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
