/*
 * Keeps a hobby collection for each user and serves it whole or as the changes since a cursor.
 * Both the test helpers and the HTTP routes change the same Account, and a change takes the next
 * value of its seq. A fetch hands out the current seq as a cursor, and a later fetch returns the
 * entries and deletions numbered above it. An id sits either among the entries or among the
 * deletions, so code that adds it to one map must erase it from the other.
 */
#include "support/servers/mirror_stand_in_hobby.h"

#include "support/servers/mirror_stand_in.h"

#include "app/util/utc_time.h"

#include <limits>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

namespace tallyhorn::test {
namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

StandInResponse answer(int status, const json& body) {
    return StandInResponse{status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())};
}

// Number 12 becomes "h12", sent as "aDEy" in base64url.
std::string cursorFor(std::int64_t seq) {
    return QByteArray::fromStdString("h" + std::to_string(seq)).toBase64(QByteArray::Base64UrlEncoding).toStdString();
}

// Reverses cursorFor. Text without the leading "h" gives nothing, as does a number that stoll
// cannot read or that is too large.
std::optional<std::int64_t> seqOf(const QString& cursor) {
    const std::string text = QByteArray::fromBase64(cursor.toLatin1(), QByteArray::Base64UrlEncoding).toStdString();
    if (text.size() < 2 || text[0] != 'h') return std::nullopt;
    try {
        return std::stoll(text.substr(1));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A missing, non-text or unreadable time counts as 0, so it loses to any later time in the
// comparisons below.
std::int64_t micros(const ordered& entry) {
    auto it = entry.find("updatedAt");
    if (it == entry.end() || !it->is_string()) return 0;
    const auto t = UtcTime::parseIso8601(QString::fromStdString(it->get<std::string>()));
    return t ? t->micros : 0;
}

}  // namespace

MirrorHobbyRoutes& MirrorStandIn::hobby() {
    if (!hobby_) hobby_ = std::make_shared<MirrorHobbyRoutes>();
    return *hobby_;
}

// Stores without comparing times, unlike an upload through the POST route, and clears any deletion
// of the same id.
void MirrorHobbyRoutes::putEntry(const std::string& uid, const ordered& entry) {
    Account& a = accounts_[uid];
    const std::string id = entry.value("unitId", std::string());
    a.deleted.erase(id);
    a.entries[id] = StoredEntry{entry, micros(entry), ++a.seq};
}

void MirrorHobbyRoutes::deleteEntry(const std::string& uid, const std::string& id, const std::string& at) {
    Account& a = accounts_[uid];
    a.entries.erase(id);
    a.deleted[id] = Deletion{at, ++a.seq};
}

std::optional<StandInResponse> MirrorHobbyRoutes::handle(const StandInRequest& request) {
    const QStringList parts = request.path.split('/', Qt::SkipEmptyParts);
    if (parts.size() < 2 || parts[0] != "api" || parts[1] != "hobby-collection") return std::nullopt;
    const std::optional<std::string> user = MirrorStandIn::bearerUser(request);
    if (!user) return answer(401, {{"error", "unauthorized"}});
    // The first request of a user creates an empty account, so a new user gets an empty collection
    // instead of an error.
    return collection(request, parts, accounts_[*user]);
}

StandInResponse MirrorHobbyRoutes::collection(const StandInRequest& request, const QStringList& parts, Account& a) {
    if (parts.size() == 2 && request.method == "GET") {
        if (fetchStatus) return StandInResponse{fetchStatus, {{"Content-Type", "application/json"}}, fetchBody};
        const QString since = QUrlQuery(request.query).queryItemValue("since", QUrl::FullyDecoded);
        const std::optional<std::int64_t> from = since.isEmpty() ? std::nullopt : seqOf(since);
        // Everything when the request names no cursor.
        const std::int64_t after = from.value_or(std::numeric_limits<std::int64_t>::min());
        ordered entries = ordered::array();
        for (const auto& [id, e] : a.entries)
            if (e.seq > after) {
                // Works on a copy, so the stored entry keeps its notes when dropNotes is set.
                ordered body = e.body;
                if (dropNotes) body.erase("notes");
                entries.push_back(std::move(body));
            }
        json ids = json::array();
        json at = json::object();
        for (const auto& [id, d] : a.deleted)
            if (d.seq > after) {
                // Each deleted id is listed, but its time is added when one is known, so
                // "deletedAt" may hold fewer ids than "deletedIds".
                ids.push_back(id);
                if (!d.at.empty()) at[id] = d.at;
            }
        ordered out;
        out["entries"] = std::move(entries);
        // Goes through text to move from the sorted JSON type to the ordered one used for the
        // answer.
        out["deletedIds"] = ordered::parse(ids.dump());
        out["deletedAt"] = ordered::parse(at.dump());
        // The highest number given out so far. If it is 5, the next change takes 6, and a fetch
        // with this cursor returns that change alone.
        out["serverTime"] = cursorFor(a.seq);
        out["delta"] = from.has_value();
        return StandInResponse{200, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(out.dump())};
    }
    // The id arrives percent-encoded in the path; the server works on the decoded one.
    const std::string id = parts.size() == 3 ? QUrl::fromPercentEncoding(parts[2].toUtf8()).toStdString() : std::string();
    if (parts.size() == 3 && request.method == "POST") {
        if (writeStatus) return answer(writeStatus, {{"error", "refused"}});
        const ordered body = ordered::parse(request.body.toStdString(), nullptr, false);
        // The id in the body must equal the one in the path, or nothing is stored.
        if (!body.is_object() || body.value("unitId", std::string()) != id) return answer(400, {{"error", "bad body"}});
        const std::int64_t at = micros(body);
        auto existing = a.entries.find(id);
        // Last writer wins, a deletion at the same time included: uploads may arrive out of order.
        auto deletion = a.deleted.find(id);
        // A deletion without a time gives way to any upload. One timed at 100 keeps out an upload
        // timed 100, while an upload timed 101 passes.
        const bool newerThanDeletion = deletion == a.deleted.end() || deletion->second.at.empty() ||
                                       at > micros(ordered{{"updatedAt", deletion->second.at}});
        // An equal time does not replace the stored entry, so sending the same upload twice leaves
        // seq alone and does not show up in the next delta.
        if (newerThanDeletion && (existing == a.entries.end() || at > existing->second.updatedAtMicros)) {
            a.deleted.erase(id);
            a.entries[id] = StoredEntry{body, at, ++a.seq};
        }
        // An upload that lost on time gets the same answer as one that was stored.
        return answer(200, {{"ok", true}});
    }
    if (parts.size() == 3 && request.method == "DELETE") {
        if (writeStatus) return answer(writeStatus, {{"error", "refused"}});
        const std::string at = QUrlQuery(request.query).queryItemValue("deletedAt", QUrl::FullyDecoded).toStdString();
        a.entries.erase(id);
        // The mark is set even when no such entry was stored, and it takes a new number so that
        // other clients learn of it through their next delta.
        a.deleted[id] = Deletion{at, ++a.seq};
        return answer(200, {{"ok", true}});
    }
    return answer(404, {{"error", "not found"}});
}

}  // namespace tallyhorn::test
