/*
 * Serves match history, invites, public result summaries and tournament submissions from one
 * Account per user. Matches and deletions share the account's seq, which numbers the changes; the
 * cursor in an answer carries that number, and a later fetch returns what lies above it. Tests
 * fill the same accounts through putMatch and deleteMatch, and can read back the invite responses
 * and deletion notices recorded here. An id is held either as a match or as a deletion, never as
 * both, and each writer keeps it so.
 */
#include "support/servers/mirror_stand_in_matches.h"

#include "support/servers/mirror_stand_in.h"

#include "app/util/utc_time.h"

#include <limits>
#include <QtCore/QDateTime>
#include <QtCore/QUrl>

#include <array>
#include <QtCore/QUrlQuery>

namespace tallyhorn::test {
namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

StandInResponse mirrorStandInMatchesAnswer(int status, const json& body) {
    return StandInResponse{status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())};
}

std::string mirrorStandInMatchesCursorFor(std::int64_t seq) {
    // Opaque to the client: it must send it back as it came.
    return QByteArray::fromStdString("c" + std::to_string(seq) + "-stand-in").toBase64(QByteArray::Base64UrlEncoding).toStdString();
}

std::optional<std::int64_t> mirrorStandInMatchesSeqOf(const QString& cursor) {
    const std::string text = QByteArray::fromBase64(cursor.toLatin1(), QByteArray::Base64UrlEncoding).toStdString();
    if (text.size() < 2 || text[0] != 'c') return std::nullopt;
    try {
        return std::stoll(text.substr(1));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Returns 0 when the time is missing, not text or unreadable, which makes such a record the oldest
// in a comparison.
std::int64_t mirrorStandInMatchesMicros(const ordered& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return 0;
    const auto t = UtcTime::parseIso8601(QString::fromStdString(it->get<std::string>()));
    return t ? t->micros : 0;
}

}  // namespace

MirrorMatchRoutes& MirrorStandIn::matches() {
    if (!matches_) matches_ = std::make_shared<MirrorMatchRoutes>();
    return *matches_;
}

// Replaces the stored match whatever its time, unlike the POST route. The new seq makes it part of
// the next delta.
void MirrorMatchRoutes::putMatch(const std::string& uid, const ordered& record) {
    Account& a = accounts_[uid];
    const std::string id = record.value("id", std::string());
    a.deleted.erase(id);
    a.matches[id] = StoredMatch{record, mirrorStandInMatchesMicros(record, "updatedAt"), ++a.seq};
}

// Deletions keep a sequence number and no time, so a later upload of the id is not compared with
// the deletion.
void MirrorMatchRoutes::deleteMatch(const std::string& uid, const std::string& id) {
    Account& a = accounts_[uid];
    a.matches.erase(id);
    a.deleted[id] = ++a.seq;
}

std::optional<StandInResponse> MirrorMatchRoutes::handle(const StandInRequest& request) {
    const QStringList parts = request.path.split('/', Qt::SkipEmptyParts);
    if (parts.size() < 2 || parts[0] != "api" || (parts[1] != "match-history" && parts[1] != "tournaments")) return std::nullopt;
    // Answered before the token is looked at, so a summary needs no signed-in user.
    // "/api/match-history/public/u1/summary" splits into five parts, with the user in the fourth.
    if (parts[1] == "match-history" && parts.size() == 5 && parts[2] == "public" && parts[4] == "summary")
        return summary(parts[3].toStdString());
    const std::optional<std::string> user = MirrorStandIn::bearerUser(request);
    if (!user) return mirrorStandInMatchesAnswer(401, {{"error", "unauthorized"}});
    Account& account = accounts_[*user];
    return parts[1] == "tournaments" ? tournaments(request, parts, account) : history(request, parts, account);
}

StandInResponse MirrorMatchRoutes::history(const StandInRequest& request, const QStringList& parts, Account& a) {
    if (parts.size() == 2 && request.method == "GET") {
        const QString since = QUrlQuery(request.query).queryItemValue("since", QUrl::FullyDecoded);
        const std::optional<std::int64_t> from = since.isEmpty() ? std::nullopt : mirrorStandInMatchesSeqOf(since);
        // Everything when the request names no cursor.
        const std::int64_t after = from.value_or(std::numeric_limits<std::int64_t>::min());
        json matches = json::array();
        // The payload goes through text into the sorted JSON type, so its keys may come back in
        // another order than they were uploaded.
        for (const auto& [id, m] : a.matches)
            if (m.seq > after) matches.push_back({{"id", id}, {"payload", json::parse(m.payload.dump())}});
        json deleted = json::array();
        for (const auto& [id, seq] : a.deleted)
            if (seq > after) deleted.push_back(id);
        // The cursor names the last number given out, and "delta" tells the client whether to
        // merge the answer or take it as the full state.
        return mirrorStandInMatchesAnswer(200, {{"matches", matches}, {"deletedIds", deleted}, {"serverTime", mirrorStandInMatchesCursorFor(a.seq)}, {"delta", from.has_value()}});
    }
    if (parts.size() == 3 && parts[2] == "invites" && request.method == "GET") return mirrorStandInMatchesAnswer(200, {{"invites", a.invites}});
    if (parts.size() == 5 && parts[2] == "invites" && parts[4] == "respond" && request.method == "POST") {
        const std::string id = parts[3].toStdString();
        const json body = json::parse(request.body.toStdString(), nullptr, false);
        const std::string action = body.is_object() ? body.value("action", std::string()) : std::string();
        // Recorded before the invite is looked up, so a response to an unknown id is kept too. A
        // body that is not an object is recorded with an empty action.
        a.responses.emplace_back(id, action);
        json payload;
        // Any action removes the invite, not just "accept". erase returns the next position, so
        // the loop must not step forward after it. If several invites share the id, all go and the
        // last one's payload is kept.
        for (auto it = a.invites.begin(); it != a.invites.end();) {
            if ((*it).value("matchId", std::string()) == id) {
                payload = (*it).value("payload", json());
                it = a.invites.erase(it);
            } else {
                ++it;
            }
        }
        // The match is sent back for an accepted invite that has a payload. In other cases the
        // answer is 200 with an empty body.
        if (action == "accept" && !acceptWithoutPayload && !payload.is_null()) return mirrorStandInMatchesAnswer(200, {{"ok", true}, {"payload", payload}});
        return StandInResponse{200, {}, {}};
    }
    if (parts.size() == 3 && request.method == "POST") {
        // A forced status skips the parsing and storing below, though its body still says ok.
        if (insertStatus) return mirrorStandInMatchesAnswer(insertStatus, {{"ok", true}});
        const ordered body = ordered::parse(request.body.toStdString(), nullptr, false);
        if (!body.is_object() || !body.contains("payload") || !body["payload"].is_object()) return mirrorStandInMatchesAnswer(400, {{"error", "bad body"}});
        const std::string id = parts[2].toStdString();
        const ordered& record = body["payload"];
        // An upload timed 100 does not replace a stored match timed 100, but one timed 101 does. A
        // deleted id has no stored match, so its upload is kept whatever its time.
        const std::int64_t at = mirrorStandInMatchesMicros(record, "updatedAt");
        auto existing = a.matches.find(id);
        // The later change wins; an upload of a deleted id brings it back.
        if (existing == a.matches.end() || at > existing->second.updatedAtMicros) {
            a.deleted.erase(id);
            a.matches[id] = StoredMatch{record, at, ++a.seq};
        }
        return mirrorStandInMatchesAnswer(200, {{"ok", true}});
    }
    if (parts.size() == 3 && request.method == "DELETE") {
        const std::string id = parts[2].toStdString();
        a.matches.erase(id);
        // Marks the id even if no match was stored under it, so the deletion still reaches clients
        // through the next delta.
        a.deleted[id] = ++a.seq;
        return mirrorStandInMatchesAnswer(200, {{"ok", true}});
    }
    return mirrorStandInMatchesAnswer(404, {{"error", "not found"}});
}

StandInResponse MirrorMatchRoutes::summary(const std::string& uid) {
    // Uses find and not the index operator, so asking about an unknown user creates no account and
    // gives an empty list.
    auto it = accounts_.find(uid);
    json lists = json::array();
    if (it != accounts_.end()) {
        std::map<std::string, std::array<int, 3>> counts;
        for (const auto& [id, m] : it->second.matches) {
            const std::string list = m.payload.value("listId", std::string());
            // Matches without a list and matches not marked public are left out of the counts.
            if (list.empty() || !m.payload.value("isPublic", false)) continue;
            const std::string result = m.payload.value("result", std::string());
            // A new list starts with three zeros: wins, losses, draws. Any result other than "win"
            // or "loss", a missing one included, counts as a draw, so two wins, a loss and a match
            // without a result give 2, 1, 1.
            auto& c = counts[list];
            if (result == "win") ++c[0];
            else if (result == "loss") ++c[1];
            else ++c[2];
        }
        for (const auto& [list, c] : counts) lists.push_back({{"listId", list}, {"wins", c[0]}, {"losses", c[1]}, {"draws", c[2]}});
    }
    return mirrorStandInMatchesAnswer(200, {{"lists", lists}});
}

StandInResponse MirrorMatchRoutes::tournaments(const StandInRequest& request, const QStringList& parts, Account& a) {
    if (parts.size() == 3 && parts[2] == "my-submissions" && request.method == "GET") {
        // Hanging comes before the forced status, so when both are set the client gets no answer.
        if (hangSubmissions) return StandInResponse::hanging();
        if (submissionsStatus) return StandInResponse{submissionsStatus, {}, submissionsBody};
        return mirrorStandInMatchesAnswer(200, {{"submissions", a.submissions}});
    }
    if (parts.size() == 3 && parts[2] == "notify-deletion" && request.method == "DELETE") {
        // Each notice is kept in order of arrival, repeats included; a request without the
        // parameter adds an empty string.
        a.deletionNotices.push_back(QUrlQuery(request.query).queryItemValue("sourceListId", QUrl::FullyDecoded).toStdString());
        return mirrorStandInMatchesAnswer(200, {{"ok", true}});
    }
    return mirrorStandInMatchesAnswer(404, {{"error", "not found"}});
}

}  // namespace tallyhorn::test
