/*
 * Answers list, folder and preference requests from accounts held in memory, one per user id.
 * handle() matches the path, resolves the bearer user to an Account and passes it on to lists(),
 * folders() or preferences(); stored roster texts are served before that user check. Single and
 * batch uploads share upsert(), which decides between storing, conflict and gone. Lists and
 * folders detect stale writes by a version number, preferences by the time a row carries, with a
 * separate sequence number as the pull cursor. The public switches and hooks are read while a
 * request is being answered, so a test can change them between two requests.
 */
#include "support/servers/mirror_stand_in_sync.h"

#include "support/servers/mirror_stand_in.h"

#include "app/util/utc_time.h"

#include <QtCore/QDateTime>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

namespace tallyhorn::test {
namespace {

using nlohmann::json;

StandInResponse mirrorStandInSyncAnswer(int status, const json& body) {
    return StandInResponse{status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())};
}

// The clock has millisecond steps, so a second call within the same one gets the last value plus
// 1: at 1,000 ms the calls give 1,000,000 and then 1,000,001. If the clock is set back, values
// still go on upwards from the last one. The last value is shared by all accounts.
std::int64_t nowMicros() {
    // Strictly increasing, so two writes in one millisecond still order.
    static std::int64_t last = 0;
    std::int64_t now = QDateTime::currentMSecsSinceEpoch() * 1000;
    if (now <= last) now = last + 1;
    last = now;
    return now;
}

std::string iso(std::int64_t micros) { return UtcTime{micros}.toIso8601().toStdString(); }

// A missing key, a value that is not a string and an `object` that is no JSON object (find() gives
// end() there) all come back as an empty string, so callers need no type checks of their own.
std::string text(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A "/" is encoded too, so the id "a/b" becomes "a%2Fb" and adds no extra segment to a payload
// address.
std::string encoded(const std::string& s) { return QUrl::toPercentEncoding(QString::fromStdString(s)).toStdString(); }

}  // namespace

// Used both for the detail answer and as the body of a 409, so a client that lost a conflict gets
// the current version and the address of its text in one step.
json MirrorSyncRoutes::listRecord(const std::string& uid, const std::string& id, const StoredList& list,
                                  const QString& base) const {
    // The payload address ends in the list's version. After an upload takes a list from version 3
    // to 4, the address ending in "/3" answers 404 in handle().
    json r = {{"id", id},
              {"name", list.name},
              {"updatedAt", iso(list.updatedAtMicros)},
              {"gameSystemId", list.gameSystemId},
              {"gameSystemName", nullptr},
              {"detachment", nullptr},
              {"points", nullptr},
              {"payloadUrl", base.toStdString() + "/sync-payloads/" + encoded(uid) + "/" + encoded(id) + "/" +
                                 std::to_string(list.version)}};
    if (list.clientModifiedAt) r["clientModifiedAt"] = *list.clientModifiedAt;
    if (!legacyManifest) r["listVersion"] = list.version;
    return r;
}

// Gives the status and body for one upload. The order matters: hooks that may change the stored
// state come first, then the check for deletion, then the version check, and only then the write.
// A batch caller drops the status, so the body has to carry the outcome as a flag.
std::pair<int, json> MirrorSyncRoutes::upsert(Account& account, const std::string& uid, const std::string& id,
                                              const json& payload, const QString& base, bool batch) {
    // Must run before `existing` is looked up below, so that a list edited or deleted by the hook
    // is seen by this very upload.
    if (onUpload) onUpload(id);
    // The entry is used once and then erased. With a list at version 3 it makes version 4, so an
    // upload with baseVersion 3 gets 409, while one without baseVersion overwrites it as version
    // 5.
    if (auto other = otherDeviceUploadBefore.find(id); other != otherDeviceUploadBefore.end()) {
        StoredList& l = account.lists[id];
        l.rosterData = other->second;
        l.name = l.name.empty() ? "Other device" : l.name;
        l.version += 1;
        l.updatedAtMicros = nowMicros();
        l.clientModifiedAt = iso(l.updatedAtMicros);
        otherDeviceUploadBefore.erase(other);
    }
    // Deletion is checked before versions, so not even an upload with a matching or absent
    // baseVersion can bring the list back.
    if (account.deletedIds.count(id)) {
        json body = {{"id", id}, {"deletedAt", iso(nowMicros())}};
        if (batch) body["deleted"] = true;
        return {410, body};
    }
    auto existing = account.lists.find(id);
    const std::int64_t current = existing == account.lists.end() ? 0 : existing->second.version;
    const auto baseVersion = payload.find("baseVersion");
    // A conflict needs a numeric baseVersion that differs from the stored version of an existing
    // list. For an unknown id baseVersion is ignored, and the upload is stored as version 1.
    if (baseVersion != payload.end() && baseVersion->is_number() && baseVersion->get<std::int64_t>() != current &&
        existing != account.lists.end()) {
        json body = listRecord(uid, id, existing->second, base);
        if (batch) body["conflict"] = true;
        return {409, body};
    }
    // Creates the entry for a new id; `current` was taken before this, so a new list starts from 0
    // and gets version 1. Fields the payload leaves out become empty instead of keeping their old
    // text.
    StoredList& l = account.lists[id];
    l.name = text(payload, "name");
    l.rosterData = text(payload, "rosterData");
    l.gameSystemId = text(payload, "gameSystemId");
    l.version = current + 1;
    l.updatedAtMicros = nowMicros();
    if (payload.contains("clientModifiedAt") && payload["clientModifiedAt"].is_string())
        l.clientModifiedAt = payload["clientModifiedAt"].get<std::string>();
    else
        l.clientModifiedAt.reset();
    // A server without list versions keeps the client's time as the list's time.
    if (legacyManifest && l.clientModifiedAt)
        if (auto t = UtcTime::parseIso8601(QString::fromStdString(*l.clientModifiedAt))) l.updatedAtMicros = t->micros;
    json result = {{"id", id}, {"updatedAt", iso(l.updatedAtMicros)}, {"r2Bytes", l.rosterData.size()}};
    if (l.clientModifiedAt) result["clientModifiedAt"] = *l.clientModifiedAt;
    if (!legacyManifest) result["listVersion"] = l.version;
    return {200, result};
}

// Serves both the collection and a single list. The 15 characters of the prefix and one "/" are
// cut off, so "/api/sync/lists/ab" gives the id "ab", and a bare trailing "/" counts as the
// collection.
StandInResponse MirrorSyncRoutes::lists(const StandInRequest& request, Account& account, const std::string& uid,
                                        const QString& base) {
    const QString prefix = QStringLiteral("/api/sync/lists");
    const std::string id = request.path.size() > prefix.size() + 1 ? request.path.mid(prefix.size() + 1).toStdString() : "";
    if (id.empty() && request.method == "GET") {
        ++manifestRequests;
        if (hangManifests) return StandInResponse::hanging();
        json lists = json::object();
        json versions = json::object();
        for (const auto& [listId, l] : account.lists) {
            json meta = {{"name", l.name}, {"updatedAt", iso(l.updatedAtMicros)}, {"gameSystemId", l.gameSystemId},
                         {"gameSystemName", nullptr}, {"detachment", nullptr}, {"points", nullptr}};
            if (l.clientModifiedAt) meta["clientModifiedAt"] = *l.clientModifiedAt;
            lists[listId] = meta;
            versions[listId] = l.version;
        }
        json manifest = {{"lists", lists}, {"deletedListIds", account.deletedIds}, {"folders", account.folders}};
        // A folder tree that was never written reports version 0 and no "foldersUpdatedAt";
        // folders() accepts that 0 as the baseVersion of a first write.
        manifest["foldersVersion"] = account.foldersVersion.value_or(0);
        if (account.foldersVersion) manifest["foldersUpdatedAt"] = iso(account.foldersUpdatedAtMicros);
        if (!legacyManifest) manifest["listVersions"] = versions;
        return mirrorStandInSyncAnswer(200, manifest);
    }
    // Parsing without exceptions: malformed text gives a discarded value, which fails the
    // is_object() checks below and ends in a 400. GET and DELETE ignore the body.
    const json body = json::parse(request.body.toStdString(), nullptr, false);
    if (id.empty() && request.method == "PUT") {
        if (!body.is_object() || !body.contains("lists") || !body["lists"].is_array()) return mirrorStandInSyncAnswer(400, {{"error", "bad batch"}});
        batchSizes.push_back(static_cast<int>(body["lists"].size()));
        json results = json::array();
        bool drop = false;
        // Items are stored one after another, and a conflict or deleted list does not stop those
        // after it. The batch still answers 200, with one result per item in request order.
        for (const auto& item : body["lists"]) {
            const std::string itemId = text(item, "id");
            auto [status, result] = upsert(account, uid, itemId, item, base, true);
            if (status == 200 && dropAnswersAfterStore > 0) drop = true;
            if (badBatchItemFor == itemId) {
                result.erase("updatedAt");
                badBatchItemFor.reset();
            }
            results.push_back(result);
        }
        // A batch uses up one lost answer however many of its items were stored; a batch in which
        // nothing was stored uses none. The stored items stay, so a retry with the old baseVersion
        // meets a conflict.
        if (drop) {
            --dropAnswersAfterStore;
            return mirrorStandInSyncAnswer(502, {{"error", "answer lost"}});
        }
        return mirrorStandInSyncAnswer(200, {{"results", results}});
    }
    if (request.method == "GET") {
        auto it = account.lists.find(id);
        if (it == account.lists.end()) return mirrorStandInSyncAnswer(404, {{"error", "not found"}});
        return mirrorStandInSyncAnswer(200, listRecord(uid, id, it->second, base));
    }
    if (request.method == "PUT") {
        if (!body.is_object()) return mirrorStandInSyncAnswer(400, {{"error", "bad body"}});
        auto [status, result] = upsert(account, uid, id, body, base, false);
        if (status == 200 && dropAnswersAfterStore > 0) {
            --dropAnswersAfterStore;
            return mirrorStandInSyncAnswer(502, {{"error", "answer lost"}});
        }
        return mirrorStandInSyncAnswer(status, result);
    }
    if (request.method == "DELETE") {
        // The id is remembered even when no such list is stored, so repeating a deletion gives the
        // same answer. From then on GET finds nothing (404) and upsert() answers 410.
        account.lists.erase(id);
        account.deletedIds.insert(id);
        return mirrorStandInSyncAnswer(200, {{"ok", true}});
    }
    return mirrorStandInSyncAnswer(405, {{"error", "method"}});
}

// Replaces the whole tree; there is no merging. Unlike in upsert(), baseVersion is also checked
// before the first write: on a new account 0 is accepted and gives version 1, while 2 gets 409.
// Without a numeric baseVersion the write goes through unchecked.
StandInResponse MirrorSyncRoutes::folders(const StandInRequest& request, Account& account) {
    if (request.method != "PUT") return mirrorStandInSyncAnswer(405, {{"error", "method"}});
    const json body = json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains("folders") || !body["folders"].is_array()) return mirrorStandInSyncAnswer(400, {{"error", "bad body"}});
    const std::int64_t current = account.foldersVersion.value_or(0);
    if (body.contains("baseVersion") && body["baseVersion"].is_number() && body["baseVersion"].get<std::int64_t>() != current)
        return mirrorStandInSyncAnswer(409, {{"foldersVersion", current}, {"folders", account.folders},
                            {"foldersUpdatedAt", iso(account.foldersUpdatedAtMicros)}});
    account.folders = body["folders"];
    account.foldersVersion = current + 1;
    account.foldersUpdatedAtMicros = nowMicros();
    return mirrorStandInSyncAnswer(200, {{"foldersVersion", *account.foldersVersion},
                        {"foldersUpdatedAt", iso(account.foldersUpdatedAtMicros)},
                        {"folders", account.folders}});
}

StandInResponse MirrorSyncRoutes::preferences(const StandInRequest& request, Account& account) {
    if (hangPreferences) return StandInResponse::hanging();
    // A deleted row is sent with a null value, whatever value is stored with it.
    const auto rowOf = [](const std::string& key, const StoredPreference& p) {
        return json{{"key", key}, {"value", p.deleted ? json() : p.value}, {"deleted", p.deleted}, {"updatedAt", p.updatedAt}};
    };
    if (request.method == "GET" && request.path == "/api/preferences") {
        const QString since = QUrlQuery(request.query).queryItemValue("since");
        // Without "since" the cursor is -1, which means a full pull that leaves deleted rows out.
        // With since=5 only rows with a sequence of 6 or more are sent, deletions included, so
        // that the client can remove them. "serverTime" is the current sequence number as text,
        // the cursor for the next pull.
        const std::int64_t from = since.isEmpty() ? -1 : since.toLongLong();
        json entries = json::array();
        for (const auto& [key, p] : account.preferences)
            if (p.seq > from && (from >= 0 || !p.deleted)) entries.push_back(rowOf(key, p));
        return mirrorStandInSyncAnswer(200, {{"entries", entries}, {"serverTime", std::to_string(account.preferenceSeq)}, {"delta", from >= 0}});
    }
    if (request.method == "POST" && request.path == "/api/preferences/batch") {
        // Counted before the failure switch is tested: with failPreferencePushFrom at 2 the first
        // push is applied, and the second and later ones get 500 with nothing stored. Their sizes
        // are not recorded.
        ++preferencePushes;
        if (onPreferencePush) onPreferencePush();
        if (failPreferencePushFrom > 0 && preferencePushes >= failPreferencePushFrom) return mirrorStandInSyncAnswer(500, {{"error", "down"}});
        const json body = json::parse(request.body.toStdString(), nullptr, false);
        if (!body.is_object() || !body.contains("entries") || !body["entries"].is_array()) return mirrorStandInSyncAnswer(400, {{"error", "bad"}});
        preferencePushSizes.push_back(static_cast<int>(body["entries"].size()));
        json results = json::array();
        for (const auto& row : body["entries"]) {
            const std::string key = text(row, "key");
            const auto when = UtcTime::parseIso8601(QString::fromStdString(text(row, "updatedAt")));
            // Such a row is skipped without a result, so there can be fewer results than entries.
            // A non-empty key also proves that `row` is an object, which value() below requires.
            if (key.empty() || !when) continue;
            auto it = account.preferences.find(key);
            // Only a strictly later stored time wins; at equal times the incoming row replaces the
            // stored one.
            if (it != account.preferences.end() && it->second.updatedAtMicros > when->micros) {
                results.push_back({{"key", key}, {"status", "stale"}, {"current", rowOf(key, it->second)}});
                continue;
            }
            StoredPreference& p = account.preferences[key];
            p.value = row.value("value", json());
            // Only the JSON boolean true marks a deletion; 1 or "true" does not.
            p.deleted = row.value("deleted", json(false)) == true;
            p.updatedAt = text(row, "updatedAt");
            p.updatedAtMicros = when->micros;
            // A rewritten row moves to the end of the sequence, so clients whose cursor had
            // already passed it receive it again.
            p.seq = ++account.preferenceSeq;
            results.push_back({{"key", key}, {"status", "applied"}, {"current", rowOf(key, p)}});
        }
        return mirrorStandInSyncAnswer(200, {{"results", results}});
    }
    return mirrorStandInSyncAnswer(404, {{"error", "not found"}});
}

// Gives nothing for a foreign path before looking at the token, so such a request is not turned
// into a 401 here.
std::optional<StandInResponse> MirrorSyncRoutes::handle(const StandInRequest& request, const QString& baseUrl) {
    const QString& path = request.path;
    if (path.startsWith(QStringLiteral("/sync-payloads/"))) {
        const QStringList parts = path.mid(15).split('/');
        if (parts.size() != 3) return StandInResponse::text(404, "not found");
        auto& account = accounts_[parts[0].toStdString()];
        auto it = account.lists.find(parts[1].toStdString());
        // Only the version the address names is served, as a stored object would be.
        if (it == account.lists.end() || std::to_string(it->second.version) != parts[2].toStdString())
            return StandInResponse::text(404, "not found");
        return StandInResponse{200, {{"Content-Type", "application/xml"}}, QByteArray::fromStdString(it->second.rosterData)};
    }
    const bool listRoute = path == QStringLiteral("/api/sync/lists") || path.startsWith(QStringLiteral("/api/sync/lists/"));
    const bool folderRoute = path == QStringLiteral("/api/sync/metadata");
    const bool prefRoute = path == QStringLiteral("/api/preferences") || path == QStringLiteral("/api/preferences/batch");
    if (!listRoute && !folderRoute && !prefRoute) return std::nullopt;
    const std::optional<std::string> uid = MirrorStandIn::bearerUser(request);
    if (!uid) return mirrorStandInSyncAnswer(401, {{"error", "unauthorized"}});
    // The first request of a user creates the account. Map entries do not move on insertion, so
    // the reference stays valid when a hook opens another account through account().
    Account& account = accounts_[*uid];
    if (listRoute) return lists(request, account, *uid, baseUrl);
    if (folderRoute) return folders(request, account);
    return preferences(request, account);
}

}  // namespace tallyhorn::test
