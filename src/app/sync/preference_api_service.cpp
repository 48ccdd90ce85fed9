/*
 * Turns preference rows into JSON and back, and exchanges them with the server over two endpoints.
 * fetch() and push() take the same path: authorization headers, request, status check, then a
 * static reader that checks the shape of the answer. A wrong overall shape raises an exception,
 * which the two request methods log and turn into an empty optional. A single unreadable row is
 * skipped, so it does not cost the rest of the answer.
 */
#include "app/sync/preference_api_service.h"

#include "core/util/api_base.h"
#include "core/util/log.h"

#include <QtCore/QUrl>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

// Inside fetch() and push() this exception ends in their catch blocks; a direct caller of the
// static readers has to handle it.
[[noreturn]] void preferenceApiServiceBadAnswer(const std::string& what) { throw std::runtime_error("FormatException: " + what); }

}  // namespace

std::optional<RemotePreference> RemotePreference::fromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto key = json.find("key");
    if (key == json.end() || !key->is_string() || key->get<std::string>().empty()) return std::nullopt;
    const auto at = json.find("updatedAt");
    if (at == json.end() || at->is_null()) return std::nullopt;
    // The text form of the value: a number stamp would not parse either way.
    const std::string text = at->is_string() ? at->get<std::string>() : at->dump();
    const auto when = UtcTime::parseIso8601(QString::fromStdString(text));
    if (!when) return std::nullopt;
    RemotePreference row;
    row.key = key->get<std::string>();
    // Only a JSON true counts as deleted: a missing field, null, 1 or the text "true" all give
    // false.
    row.deleted = json.value("deleted", Json(false)) == true;
    if (auto v = json.find("value"); v != json.end()) row.value = *v;
    row.updatedAt = *when;
    return row;
}

Json RemotePreference::toJson() const {
    Json row;
    row["key"] = key;
    // A deleted row goes out with a null value, even if the struct still holds an old one.
    row["value"] = deleted ? Json() : value;
    row["deleted"] = deleted;
    row["updatedAt"] = updatedAt.toIso8601().toStdString();
    return row;
}

RemotePreferences PreferenceApiService::readFetchAnswer(const Json& answer) {
    if (!answer.is_object()) preferenceApiServiceBadAnswer("the answer is not an object");
    RemotePreferences out;
    if (auto entries = answer.find("entries"); entries != answer.end() && !entries->is_null()) {
        // A missing or null list gives no entries, while any other type rejects the whole answer.
        if (!entries->is_array()) preferenceApiServiceBadAnswer("\"entries\" is not a list");
        for (const auto& item : *entries)
            if (auto row = RemotePreference::fromJson(item)) out.entries.push_back(std::move(*row));
    }
    if (auto t = answer.find("serverTime"); t != answer.end() && !t->is_null()) {
        if (!t->is_string()) preferenceApiServiceBadAnswer("\"serverTime\" is not a text");
        // An empty text is treated like a missing one, so serverTime is either absent or
        // non-empty.
        if (!t->get<std::string>().empty()) out.serverTime = t->get<std::string>();
    }
    // Without a true "delta" the answer counts as a full one, and the sync service then takes keys
    // absent from it as missing on the server.
    out.delta = answer.value("delta", Json(false)) == true;
    return out;
}

std::vector<PreferencePushResult> PreferenceApiService::readPushAnswer(const Json& answer) {
    if (!answer.is_object()) preferenceApiServiceBadAnswer("the answer is not an object");
    std::vector<PreferencePushResult> out;
    const auto results = answer.find("results");
    // No results is an empty list, which callers can tell from the empty optional of a failed
    // request.
    if (results == answer.end() || results->is_null()) return out;
    if (!results->is_array()) preferenceApiServiceBadAnswer("\"results\" is not a list");
    for (const auto& item : *results) {
        if (!item.is_object()) continue;
        const auto key = item.find("key");
        if (key == item.end() || !key->is_string()) continue;
        PreferencePushResult r;
        r.key = key->get<std::string>();
        // Any other status, or none, leaves applied false; current then holds the server's row if
        // that row was readable.
        r.applied = item.value("status", Json()) == "applied";
        if (auto current = item.find("current"); current != item.end()) r.current = RemotePreference::fromJson(*current);
        out.push_back(std::move(r));
    }
    return out;
}

Future<std::optional<RemotePreferences>> PreferenceApiService::fetch(std::optional<std::string> since) {
    auto headerLookup = authHeaders();
    const auto headers = co_await lifetime().guard(headerLookup);
    if (!headers) co_return std::nullopt;
    try {
        std::string url = makerApiBaseUrl() + "/api/preferences";
        // The cursor is encoded because a plus sign in a query may be read as a space: "+00:00"
        // becomes "%2B00%3A00".
        if (since) url += "?since=" + QUrl::toPercentEncoding(QString::fromStdString(*since)).toStdString();
        auto reply = request("GET", url, *headers, std::nullopt, 30s);
        const ApiResponse r = co_await lifetime().guard(reply);
        if (r.status != 200) {
            Log::error(logTag() + " fetch failed: HTTP " + std::to_string(r.status));
            co_return std::nullopt;
        }
        // A body that is not valid JSON throws here and ends in the catch below, like an answer of
        // the wrong shape.
        co_return readFetchAnswer(Json::parse(r.body));
    } catch (...) {
        Log::error(logTag() + " fetch error: " + truncErr(std::current_exception()));
    }
    co_return std::nullopt;
}

Future<std::optional<std::vector<PreferencePushResult>>> PreferenceApiService::push(std::vector<Json> rows) {
    auto headerLookup = authHeaders();
    const auto headers = co_await lifetime().guard(headerLookup);
    if (!headers) co_return std::nullopt;
    try {
        Json body;
        body["entries"] = std::move(rows);
        auto reply = request("POST", makerApiBaseUrl() + "/api/preferences/batch", *headers, body.dump(), 30s);
        const ApiResponse r = co_await lifetime().guard(reply);
        if (r.status != 200) {
            Log::error(logTag() + " push failed: HTTP " + std::to_string(r.status));
            co_return std::nullopt;
        }
        co_return readPushAnswer(Json::parse(r.body));
    } catch (...) {
        Log::error(logTag() + " push error: " + truncErr(std::current_exception()));
    }
    co_return std::nullopt;
}

}  // namespace tallyhorn
