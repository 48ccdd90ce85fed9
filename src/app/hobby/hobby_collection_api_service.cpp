#include "app/hobby/hobby_collection_api_service.h"

#include "core/games/match_record.h"
#include "core/util/api_base.h"
#include "core/util/log.h"

#include <QtCore/QUrl>

#include <stdexcept>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

[[noreturn]] void badAnswer(const std::string& what) { throw std::runtime_error("FormatException: " + what); }

std::string component(const std::string& text) { return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString(); }

const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::string asText(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

RemoteHobbyCollection HobbyCollectionApiService::readAll(const Json& answer) {
    if (!answer.is_object()) badAnswer("the answer is not an object");
    RemoteHobbyCollection out;
    if (const Json* entries = member(answer, "entries")) {
        if (!entries->is_array()) badAnswer("\"entries\" is not a list");
        // An older server drops notes: only an answer that shows them may clear them.
        out.notesIncluded = entries->empty();
        for (const auto& item : *entries) {
            if (!item.is_object()) continue;
            if (item.contains("notes")) out.notesIncluded = true;
            try {
                out.entries.push_back(HobbyCollectionEntry::fromJson(item));
            } catch (const std::exception& e) {
                Log::debug("[HobbyCollectionApi] entry skipped: " + std::string(e.what()));
            }
        }
    }
    if (const Json* deleted = member(answer, "deletedIds")) {
        if (!deleted->is_array()) badAnswer("\"deletedIds\" is not a list");
        for (const auto& id : *deleted) out.deletedIds.push_back(asText(id));
    }
    if (const Json* at = member(answer, "deletedAt"); at && at->is_object())
        for (auto it = at->begin(); it != at->end(); ++it)
            if (const auto when = DateTime::parseIso8601(asText(*it))) out.deletedAt[it.key()] = toUtc(*when);
    if (const Json* time = member(answer, "serverTime")) {
        if (!time->is_string()) badAnswer("\"serverTime\" is not a text");
        out.serverTime = time->get<std::string>();
    }
    const auto delta = answer.find("delta");
    out.delta = delta != answer.end() && delta->is_boolean() && delta->get<bool>();
    return out;
}

Future<std::optional<RemoteHobbyCollection>> HobbyCollectionApiService::getAll(std::optional<std::string> since) {
    const auto headers = co_await authHeaders();
    if (!headers) co_return std::nullopt;
    try {
        std::string url = makerApiBaseUrl() + "/api/hobby-collection";
        if (since) url += "?since=" + component(*since);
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

Future<bool> HobbyCollectionApiService::upsert(HobbyCollectionEntry entry) {
    const auto headers = co_await authHeaders();
    if (!headers) co_return false;
    try {
        const std::string body = entry.toJson().dump();
        auto sent = request("POST", makerApiBaseUrl() + "/api/hobby-collection/" + component(entry.unitId), *headers, body, 30s);
        const ApiResponse r = co_await sent;
        co_return r.status == 200;
    } catch (...) {
        Log::error(logTag() + " upsert error: " + truncErr(std::current_exception()));
    }
    co_return false;
}

Future<bool> HobbyCollectionApiService::deleteRemote(std::string unitId, DateTime deletedAt) {
    const auto headers = co_await authHeaders();
    if (!headers) co_return false;
    try {
        const std::string url = makerApiBaseUrl() + "/api/hobby-collection/" + component(unitId) +
                                "?deletedAt=" + component(toUtc(deletedAt).toIso8601());
        auto sent = request("DELETE", url, *headers, std::nullopt, 30s);
        const ApiResponse r = co_await sent;
        co_return r.status == 200;
    } catch (...) {
        Log::error(logTag() + " deleteRemote error: " + truncErr(std::current_exception()));
    }
    co_return false;
}

}  // namespace tallyhorn
