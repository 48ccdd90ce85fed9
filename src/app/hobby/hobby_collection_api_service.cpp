#include "app/hobby/hobby_collection_api_service.h"

#include "core/games/match_record.h"
#include "core/util/log.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {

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
    auto out = std::make_shared<std::optional<RemoteHobbyCollection>>();
    auto fetching = fetchAll("/api/hobby-collection", std::move(since), [out](const Json& body) { *out = readAll(body); });
    co_await fetching;
    co_return std::move(*out);
}

Future<bool> HobbyCollectionApiService::upsert(HobbyCollectionEntry entry) {
    const std::string path = "/api/hobby-collection/" + component(entry.unitId);
    return sendChange("upsert", "POST", path, [e = std::move(entry)] { return e.toJson().dump(); });
}

Future<bool> HobbyCollectionApiService::deleteRemote(std::string unitId, DateTime deletedAt) {
    return sendChange("deleteRemote", "DELETE",
                      "/api/hobby-collection/" + component(unitId) + "?deletedAt=" + component(toUtc(deletedAt).toIso8601()),
                      {});
}

}  // namespace tallyhorn
