/*
 * Fetches one collection and sends single changes to it. fetchAll and sendChange take the same
 * path: wait for the headers, return false when there are none, send with a 30 second limit, then
 * accept only status 200. The static helpers mostly pass on to collection_answer, so that answer
 * readers can use the same steps.
 */
#include "app/sync/synced_collection_api.h"

#include "app/sync/collection_answer_steps.h"

#include "core/util/api_base.h"
#include "core/util/log.h"

#include <QtCore/QUrl>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {

void SyncedCollectionApi::badAnswer(const std::string& what) { collection_answer::bad(what); }

const Json* SyncedCollectionApi::member(const Json& object, const char* key) { return collection_answer::member(object, key); }

std::string SyncedCollectionApi::asText(const Json& value) { return collection_answer::asText(value); }

std::string SyncedCollectionApi::component(const std::string& text) {
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

Future<bool> SyncedCollectionApi::fetchAll(std::string path, std::optional<std::string> since,
                                           std::function<void(const Json&)> read) {
    const auto headers = co_await lifetime().guard(authHeaders());
    if (!headers) co_return false;
    try {
        std::string url = makerApiBaseUrl() + path;
        // The cursor is encoded because a raw plus sign in a query may be read as a space:
        // 10:00+02:00 goes out as 10%3A00%2B02%3A00.
        if (since) url += "?since=" + component(*since);
        auto sent = request("GET", url, *headers, std::nullopt, std::chrono::seconds(30));
        const ApiResponse r = co_await lifetime().guard(sent);
        if (r.status != 200) {
            Log::error(logTag() + " getAll failed: HTTP " + std::to_string(r.status));
            co_return false;
        }
        // A throw from the parse or from read ends in the catch below and gives false, but
        // whatever read had already stored stays.
        read(Json::parse(r.body));
        co_return true;
    } catch (...) {
        Log::error(logTag() + " getAll error: " + truncErr(std::current_exception()));
    }
    co_return false;
}

Future<bool> SyncedCollectionApi::sendChange(std::string operation, std::string method, std::string pathAndQuery,
                                             std::function<std::string()> body) {
    const auto headers = co_await lifetime().guard(authHeaders());
    if (!headers) co_return false;
    try {
        std::optional<std::string> text;
        if (body) text = body();
        // pathAndQuery is appended as it stands, so ids in it must already be encoded.
        auto sent = request(std::move(method), makerApiBaseUrl() + pathAndQuery, *headers, std::move(text), std::chrono::seconds(30));
        const ApiResponse r = co_await lifetime().guard(sent);
        co_return r.status == 200;
    } catch (...) {
        Log::error(logTag() + " " + operation + " error: " + truncErr(std::current_exception()));
    }
    co_return false;
}

}  // namespace tallyhorn
