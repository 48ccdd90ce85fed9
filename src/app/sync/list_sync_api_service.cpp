/*
 * Sends the list and folder sync requests and turns the answers into results. The methods share
 * one path: fetch the authorization headers (except for the roster download), send the request,
 * check the status, then hand the parsed body to a reader from list_sync_answers. List uploads
 * come in two kinds: the plain ones strip baseVersion from the payload, while the Occ ones make
 * sure it is there and report conflicts and deletions as results. Errors thrown inside the try
 * blocks are logged and end in the neutral result.
 */
#include "app/sync/list_sync_api_service.h"

#include "core/util/api_base.h"
#include "core/util/log.h"

#include <QtCore/QUrl>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

// Gives, for example, "[ListSyncApi] getManifest failed: HTTP 500".
std::string statusLine(const std::string& tag, const std::string& op, int status) {
    return tag + " " + op + " failed: HTTP " + std::to_string(status);
}

// Erasing a missing key does nothing, but an element that is not an object makes erase() throw, so
// batchUpsert() calls this inside its try block.
std::vector<Json> withoutKey(std::vector<Json> payloads, const char* key) {
    for (auto& p : payloads) p.erase(key);
    return payloads;
}

}  // namespace

// Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb".
std::string ListSyncApiService::listUrl(const std::string& id) const {
    return makerApiBaseUrl() + "/api/sync/lists/" + QUrl::toPercentEncoding(QString::fromStdString(id)).toStdString();
}

// Nothing means that the fetch or the reading failed. A server without lists gives a manifest with
// empty `lists`, and the two must not be mixed up, or a failed request would look like an empty
// account.
Future<std::optional<SyncManifest>> ListSyncApiService::getManifest() {
    const auto headers = co_await lifetime().guard(authHeaders());
    if (!headers) {
        Log::error(logTag() + " getManifest: no auth token");
        co_return std::nullopt;
    }
    try {
        // The named local lives in the coroutine frame, so the request's future outlasts the
        // co_await below.
        auto pendingRequest = request("GET", makerApiBaseUrl() + "/api/sync/lists", *headers, std::nullopt, 30s);
        const ApiResponse r = co_await lifetime().guard(pendingRequest);
        if (r.status != 200) {
            Log::error(statusLine(logTag(), "getManifest", r.status));
            co_return std::nullopt;
        }
        co_return SyncManifest::fromJson(Json::parse(r.body));
    } catch (...) {
        Log::error(logTag() + " getManifest error: " + truncErr(std::current_exception()));
    }
    co_return std::nullopt;
}

// The id is taken by value because the coroutine can resume after the caller's argument is gone. A
// list the server does not have and a failed request both give nothing; only the log level tells
// them apart.
Future<std::optional<SyncedListDetail>> ListSyncApiService::getListDetail(std::string id) {
    const auto headers = co_await lifetime().guard(authHeaders());
    if (!headers) co_return std::nullopt;
    const std::string op = "getListDetail(" + id + ")";
    try {
        auto pendingRequest = request("GET", listUrl(id), *headers, std::nullopt, 30s);
        const ApiResponse r = co_await lifetime().guard(pendingRequest);
        if (r.status == 404) {
            Log::debug(logTag() + " " + op + ": not on server (404)");
            co_return std::nullopt;
        }
        if (r.status != 200) {
            Log::error(statusLine(logTag(), op, r.status));
            co_return std::nullopt;
        }
        co_return SyncedListDetail::fromJson(Json::parse(r.body));
    } catch (...) {
        Log::error(logTag() + " " + op + " error: " + truncErr(std::current_exception()));
    }
    co_return std::nullopt;
}

// Takes a full address instead of building one from the API base. The body is returned unparsed,
// so an empty 200 answer gives an empty text, not nothing.
Future<std::optional<std::string>> ListSyncApiService::downloadRosterXml(std::string payloadUrl) {
    try {
        auto pendingRequest = request("GET", payloadUrl, {}, std::nullopt, 60s);
        const ApiResponse r = co_await lifetime().guard(pendingRequest);
        if (r.status != 200) {
            Log::error(statusLine(logTag(), "downloadRosterXml", r.status));
            co_return std::nullopt;
        }
        co_return r.body;
    } catch (...) {
        Log::error(logTag() + " downloadRosterXml error: " + truncErr(std::current_exception()));
    }
    co_return std::nullopt;
}

Future<std::optional<SyncUpsertResult>> ListSyncApiService::upsertList(std::string id, Json payload) {
    const auto headers = co_await lifetime().guard(authHeaders());
    if (!headers) co_return std::nullopt;
    const std::string op = "upsertList(" + id + ")";
    // Without baseVersion the upload names no version to be checked against. A 409 or 410 is then
    // an ordinary failure here; callers who need to tell them apart use upsertListWithOcc().
    payload.erase("baseVersion");
    try {
        auto pendingRequest = request("PUT", listUrl(id), *headers, payload.dump(), 60s);
        const ApiResponse r = co_await lifetime().guard(pendingRequest);
        if (r.status != 200) {
            Log::error(statusLine(logTag(), op, r.status));
            co_return std::nullopt;
        }
        co_return SyncUpsertResult::fromJson(Json::parse(r.body));
    } catch (...) {
        Log::error(logTag() + " " + op + " error: " + truncErr(std::current_exception()));
    }
    co_return std::nullopt;
}

// Statuses 200, 409 and 410 become results; anything else gives nothing. Nothing does not prove
// that the server kept its old copy: a 200 whose body cannot be read ends there too.
Future<std::optional<ListUpsertResult>> ListSyncApiService::upsertListWithOcc(std::string id, Json payload) {
    const auto headers = co_await lifetime().guard(authHeaders());
    if (!headers) co_return std::nullopt;
    const std::string op = "upsertListWithOcc(" + id + ")";
    // A list without a known version goes up as 0, while a baseVersion of 7 set by the caller
    // stays 7.
    if (!payload.contains("baseVersion")) payload["baseVersion"] = 0;
    try {
        auto pendingRequest = request("PUT", listUrl(id), *headers, payload.dump(), 60s);
        const ApiResponse r = co_await lifetime().guard(pendingRequest);
        if (r.status == 200) co_return ListUpsertResult::success(SyncUpsertResult::fromJson(Json::parse(r.body)));
        if (r.status == 409) co_return ListUpsertResult::conflict(ListUpsertConflict::fromJson(Json::parse(r.body)));
        if (r.status == 410) {
            co_return ListUpsertResult::deleted(readListUpsertDeleted(Json::parse(r.body)));
        }
        Log::error(statusLine(logTag(), op, r.status));
    } catch (...) {
        Log::error(logTag() + " " + op + " error: " + truncErr(std::current_exception()));
    }
    co_return std::nullopt;
}

// Only 200 counts as deleted. A 404 gives false and is logged as an error, unlike in
// getListDetail().
Future<bool> ListSyncApiService::deleteList(std::string id) {
    const auto headers = co_await lifetime().guard(authHeaders());
    if (!headers) co_return false;
    const std::string op = "deleteList(" + id + ")";
    try {
        auto pendingRequest = request("DELETE", listUrl(id), *headers, std::nullopt, 30s);
        const ApiResponse r = co_await lifetime().guard(pendingRequest);
        if (r.status == 200) co_return true;
        Log::error(statusLine(logTag(), op, r.status));
    } catch (...) {
        Log::error(logTag() + " " + op + " error: " + truncErr(std::current_exception()));
    }
    co_return false;
}

std::vector<SyncUpsertResult> ListSyncApiService::readBatchResults(const Json& answer) { return readListBatchResults(answer); }

std::vector<ListUpsertResult> ListSyncApiService::readOccBatchResults(const Json& answer) {
    return readListOccBatchResults(answer);
}

// An empty vector can mean a failed request as well as an answer without usable results. Since
// unusable items are skipped, a list missing from the results is not confirmed as uploaded.
Future<std::vector<SyncUpsertResult>> ListSyncApiService::batchUpsert(std::vector<Json> payloads) {
    using Results = std::vector<SyncUpsertResult>;
    const auto headers = co_await lifetime().guard(authHeaders());
    if (!headers) co_return Results();
    try {
        Json body = {{"lists", withoutKey(std::move(payloads), "baseVersion")}};
        auto pendingRequest = request("PUT", makerApiBaseUrl() + "/api/sync/lists", *headers, body.dump(), 120s);
        const ApiResponse r = co_await lifetime().guard(pendingRequest);
        if (r.status != 200) {
            Log::error(statusLine(logTag(), "batchUpsert", r.status));
            co_return Results();
        }
        co_return readBatchResults(Json::parse(r.body));
    } catch (...) {
        Log::error(logTag() + " batchUpsert error: " + truncErr(std::current_exception()));
    }
    co_return Results();
}

// Conflicts and deletions of single lists are read from the items of a 200 answer. Any other
// status, even 409, counts as a failure of the whole batch and gives an empty vector.
Future<std::vector<ListUpsertResult>> ListSyncApiService::batchUpsertWithOcc(std::vector<Json> payloads) {
    using Results = std::vector<ListUpsertResult>;
    const auto headers = co_await lifetime().guard(authHeaders());
    if (!headers) co_return Results();
    try {
        // Filled in for each payload on its own: versions 4 and none are sent as 4 and 0.
        for (auto& p : payloads)
            if (!p.contains("baseVersion")) p["baseVersion"] = 0;
        Json body = {{"lists", std::move(payloads)}};
        auto pendingRequest = request("PUT", makerApiBaseUrl() + "/api/sync/lists", *headers, body.dump(), 120s);
        const ApiResponse r = co_await lifetime().guard(pendingRequest);
        if (r.status != 200) {
            Log::error(statusLine(logTag(), "batchUpsertWithOcc", r.status));
            co_return Results();
        }
        co_return readOccBatchResults(Json::parse(r.body));
    } catch (...) {
        Log::error(logTag() + " batchUpsertWithOcc error: " + truncErr(std::current_exception()));
    }
    co_return Results();
}

Future<std::optional<FolderSyncResult>> ListSyncApiService::updateFolders(std::vector<Json> folders,
                                                                         std::optional<std::int64_t> baseVersion) {
    const auto headers = co_await lifetime().guard(authHeaders());
    if (!headers) co_return std::nullopt;
    try {
        Json body = {{"folders", std::move(folders)}};
        // A missing version is left out of the body, not sent as 0 as in the list uploads.
        if (baseVersion) body["baseVersion"] = *baseVersion;
        auto pendingRequest = request("PUT", makerApiBaseUrl() + "/api/sync/metadata", *headers, body.dump(), 30s);
        const ApiResponse r = co_await lifetime().guard(pendingRequest);
        // The reader runs inside the try block, so a body without a valid foldersUpdatedAt is
        // logged and gives nothing, even after a 200.
        if (r.status == 200) co_return FolderSyncResult{readFolderSyncSuccess(Json::parse(r.body))};
        if (r.status == 409) co_return FolderSyncResult{readFolderSyncConflict(Json::parse(r.body))};
        Log::error(statusLine(logTag(), "updateFolders", r.status));
    } catch (...) {
        Log::error(logTag() + " updateFolders error: " + truncErr(std::current_exception()));
    }
    co_return std::nullopt;
}

}  // namespace tallyhorn
