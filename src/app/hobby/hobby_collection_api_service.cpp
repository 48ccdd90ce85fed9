/*
 * Puts the hobby collection's three server calls on the request helpers of the base class, adding
 * the paths, the bodies and the reader of the answer.
 */
#include "app/hobby/hobby_collection_api_service.h"

#include "core/games/match_record.h"
#include "core/util/log.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {

RemoteHobbyCollection HobbyCollectionApiService::readAll(const Json& answer) { return readHobbyCollectionAnswer(answer); }

Future<std::optional<RemoteHobbyCollection>> HobbyCollectionApiService::getAll(std::optional<std::string> since) {
    auto out = std::make_shared<std::optional<RemoteHobbyCollection>>();
    // The result is shared with the callback, so it outlives this coroutine if the wait is given
    // up; it stays empty when no body is read.
    auto fetching = fetchAll("/api/hobby-collection", std::move(since), [out](const Json& body) { *out = readAll(body); });
    co_await lifetime_.guard(fetching);
    co_return std::move(*out);
}

Future<bool> HobbyCollectionApiService::upsert(HobbyCollectionEntry entry) {
    // The path is built first because the next statement moves the entry into the body's lambda.
    const std::string path = "/api/hobby-collection/" + component(entry.unitId);
    return sendChange("upsert", "POST", path, [e = std::move(entry)] { return e.toJson().dump(); });
}

Future<bool> HobbyCollectionApiService::deleteRemote(std::string unitId, DateTime deletedAt) {
    return sendChange("deleteRemote", "DELETE",
                      "/api/hobby-collection/" + component(unitId) + "?deletedAt=" + component(toUtc(deletedAt).toIso8601()),
                      {});
}

}  // namespace tallyhorn
