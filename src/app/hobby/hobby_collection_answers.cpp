/*
 * Turns the JSON body of a collection fetch into a RemoteHobbyCollection. A part of the wrong
 * shape mostly ends the read through bad(), while one entry that fails to parse is skipped so that
 * the others still arrive.
 */
#include "app/hobby/hobby_collection_answers.h"

#include "app/sync/collection_answer_steps.h"
#include "core/games/match_record.h"
#include "core/util/log.h"

#include <exception>
#include <nlohmann/json.hpp>

namespace tallyhorn {

RemoteHobbyCollection readHobbyCollectionAnswer(const Json& answer) {
    using collection_answer::asText;
    using collection_answer::bad;
    using collection_answer::member;
    if (!answer.is_object()) bad("the answer is not an object");
    RemoteHobbyCollection out;
    if (const Json* entries = member(answer, "entries")) {
        if (!entries->is_array()) bad("\"entries\" is not a list");
        // An older server drops notes: only an answer that shows them may clear them.
        out.notesIncluded = entries->empty();
        for (const auto& item : *entries) {
            if (!item.is_object()) continue;
            // The raw key is checked before parsing, so an entry that is then skipped still counts
            // as showing notes.
            if (item.contains("notes")) out.notesIncluded = true;
            try {
                out.entries.push_back(HobbyCollectionEntry::fromJson(item));
            } catch (const std::exception& e) {
                Log::debug("[HobbyCollectionApi] entry skipped: " + std::string(e.what()));
            }
        }
    }
    if (const Json* deleted = member(answer, "deletedIds")) {
        if (!deleted->is_array()) bad("\"deletedIds\" is not a list");
        for (const auto& id : *deleted) out.deletedIds.push_back(asText(id));
    }
    // Times are optional: an id without a readable one stays in deletedIds, and the merge then
    // lets the deletion win over any local change.
    if (const Json* at = member(answer, "deletedAt"); at && at->is_object())
        for (auto it = at->begin(); it != at->end(); ++it)
            if (const auto when = DateTime::parseIso8601(asText(*it))) out.deletedAt[it.key()] = toUtc(*when);
    if (const Json* time = member(answer, "serverTime")) {
        if (!time->is_string()) bad("\"serverTime\" is not a text");
        out.serverTime = time->get<std::string>();
    }
    // A missing or non-boolean flag reads as false, a full answer, which lets the merge take an
    // absent id as unknown to the server.
    const auto delta = answer.find("delta");
    out.delta = delta != answer.end() && delta->is_boolean() && delta->get<bool>();
    return out;
}

}  // namespace tallyhorn
