/*
 * Turns the server's parsed JSON into plain structs for the client. A wrong outer shape, or a text
 * key holding another type, goes to collection_answer::bad and ends the reading of the whole
 * answer, while elements lacking an id or a decodable payload are skipped. Counts are read
 * leniently and fall back to zero. The accept answer alone starts from raw text and reports
 * trouble as an empty result.
 */
#include "app/games/match_history_answers.h"

#include "app/sync/collection_answer_steps.h"
#include "core/util/outside_numbers.h"

#include <exception>

namespace tallyhorn {
namespace {

using collection_answer::asText;
using collection_answer::member;

// An absent key gives nothing; a present one of another type is an error for the whole answer, not
// just for this field.
std::optional<std::string> matchAnswerText(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) collection_answer::bad(std::string("\"") + key + "\" is not a text");
    return v->get<std::string>();
}

// A count sent as a number or as its text; anything else counts as none.
std::int64_t matchAnswerCount(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v) return 0;
    if (v->is_number_integer()) return outsideWholeNumber(*v);
    const std::string text = asText(*v);
    try {
        // The whole text must be a number: "12" gives 12, while for "12abc" stoll stops at used =
        // 2 of 5 characters and the count is 0.
        std::size_t used = 0;
        const long long n = std::stoll(text, &used, 10);
        return used == text.size() ? clampedOutsideInteger(std::int64_t{n}) : 0;
    } catch (const std::exception&) {
        // stoll throws both on text without digits, the empty one included, and on a number beyond
        // long long.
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
    // The id is what answering and removing an invitation go by, so one without it could not be
    // handled.
    if (invite.matchId.empty()) return std::nullopt;
    invite.fromUserId = matchAnswerText(element, "fromUserId");
    invite.fromUsername = matchAnswerText(element, "fromUsername");
    invite.name = matchAnswerText(element, "name").value_or("");
    if (const Json* at = member(element, "completedAt")) invite.completedAt = DateTime::parseIso8601(asText(*at));
    // Any other payload leaves the empty default object, so the invitation itself is still read
    // and record() decides later whether it decodes.
    if (const Json* payload = member(element, "payload"); payload && payload->is_object()) invite.payload = *payload;
    return invite;
}

RemoteMatchHistory readMatchHistoryAnswer(const Json& answer) {
    if (!answer.is_object()) collection_answer::bad("the answer is not an object");
    RemoteMatchHistory out;
    if (const Json* matches = member(answer, "matches")) {
        if (!matches->is_array()) collection_answer::bad("\"matches\" is not a list");
        for (const auto& item : *matches) {
            if (!item.is_object()) continue;
            const auto payload = item.find("payload");
            if (payload == item.end()) continue;
            if (auto record = MatchRecord::tryDecode(*payload)) out.matches.push_back(std::move(*record));
        }
    }
    if (const Json* deleted = member(answer, "deletedIds")) {
        if (!deleted->is_array()) collection_answer::bad("\"deletedIds\" is not a list");
        for (const auto& id : *deleted) out.deletedIds.push_back(asText(id));
    }
    out.serverTime = matchAnswerText(answer, "serverTime");
    const auto delta = answer.find("delta");
    // Only a real true marks a delta. A missing key or the text "true" reads as a full answer, for
    // which reconcile uploads every local match the answer lacks.
    out.delta = delta != answer.end() && delta->is_boolean() && delta->get<bool>();
    return out;
}

std::vector<MatchInvite> readMatchInvitesAnswer(const Json& answer) {
    if (!answer.is_object()) collection_answer::bad("the answer is not an object");
    std::vector<MatchInvite> out;
    const Json* invites = member(answer, "invites");
    // No "invites" key means an empty list, which replaces the published one, unlike a failed
    // fetch, which leaves it.
    if (!invites) return out;
    if (!invites->is_array()) collection_answer::bad("\"invites\" is not a list");
    for (const auto& item : *invites)
        if (auto invite = MatchInvite::tryParse(item)) out.push_back(std::move(*invite));
    return out;
}

std::map<std::string, MatchSummary> readMatchSummaryAnswer(const Json& answer) {
    if (!answer.is_object()) collection_answer::bad("the answer is not an object");
    std::map<std::string, MatchSummary> out;
    const Json* lists = member(answer, "lists");
    if (!lists) return out;
    if (!lists->is_array()) collection_answer::bad("\"lists\" is not a list");
    for (const auto& item : *lists) {
        if (!item.is_object()) continue;
        const Json* id = member(item, "listId");
        if (!id) continue;
        const std::string listId = asText(*id);
        if (listId.empty()) continue;
        // Of two entries with one listId the later replaces the earlier; their counts are not
        // added up.
        out[listId] = MatchSummary{matchAnswerCount(item, "wins"), matchAnswerCount(item, "losses"),
                                   matchAnswerCount(item, "draws")};
    }
    return out;
}

std::optional<MatchRecord> readInviteAcceptAnswer(std::string_view body) {
    // The server's copy is a bonus: without a readable one the caller keeps its own.
    const Json answer = Json::parse(body.begin(), body.end(), nullptr, false);
    // With exceptions switched off, a body that does not parse becomes a discarded value, which is
    // no object either, so both cases end here.
    if (!answer.is_object()) return std::nullopt;
    const auto payload = answer.find("payload");
    if (payload == answer.end()) return std::nullopt;
    return MatchRecord::tryDecode(*payload);
}

}  // namespace tallyhorn
