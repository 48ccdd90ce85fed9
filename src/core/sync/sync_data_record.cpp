/*
 * Turns the stored JSON record into a SyncDataRecord, and turns its maps, sets and queue back into
 * JSON. readSyncDataRecord starts from defaults and overwrites them key by key, treating null like
 * a missing key. textSet and numberMap do the shared parsing; a container of the wrong shape is
 * reported through warnBad and gives an empty result, so reading goes on. The functions that write
 * JSON produce shapes the reader accepts, with list times passing through utcIso on the way out
 * and parseUtcIso on the way in.
 */
#include "core/sync/sync_data_record.h"

#include "core/util/date_time.h"
#include "core/util/outside_numbers.h"

namespace tallyhorn {
namespace {

// 365 days of 86,400 seconds make 31,536,000 seconds. Starting from an int64 keeps the product,
// 31,536,000,000,000, from overflowing a 32-bit int.
constexpr std::int64_t yearMicros = std::int64_t{31'536'000} * 1000 * 1000;

void warnBad(SyncDataRecord& out, const char* key) {
    out.warnings.push_back(std::string("sync_data key \"") + key + "\" is malformed; using its default");
}

// Only a wrong container is reported: items that are not text are skipped without a warning and
// duplicates collapse, so [1, "a", "a"] gives just "a".
std::set<std::string> textSet(const nlohmann::json& value, SyncDataRecord& out, const char* key) {
    std::set<std::string> ids;
    if (!value.is_array()) {
        warnBad(out, key);
        return ids;
    }
    for (const auto& item : value)
        if (item.is_string()) ids.insert(item.get<std::string>());
    return ids;
}

// A value that is not a number drops its own id without a warning; the other ids are still read.
std::map<std::string, std::int64_t> numberMap(const nlohmann::json& value, SyncDataRecord& out, const char* key) {
    std::map<std::string, std::int64_t> result;
    if (!value.is_object()) {
        warnBad(out, key);
        return result;
    }
    for (const auto& [id, v] : value.items())
        if (v.is_number()) result[id] = outsideWholeNumber(v);
    return result;
}

}  // namespace

std::string utcIso(std::int64_t micros) { return DateTime{micros, true}.toIso8601(); }

std::optional<std::int64_t> parseUtcIso(const std::string& text) {
    const auto t = DateTime::parseIso8601(text);
    if (!t) return std::nullopt;
    return t->micros;
}

SyncDataRecord readSyncDataRecord(const nlohmann::json& record, std::int64_t now) {
    SyncDataRecord out;
    // Set before the shape check, so that a record that is no object still yields a folder time
    // one year back and not 0.
    out.lastFolderUpdate = now - yearMicros;
    if (!record.is_object()) return out;
    out.present = true;
    // The order matters: at throws on a missing key, so contains has to be asked first.
    auto has = [&](const char* key) { return record.contains(key) && !record.at(key).is_null(); };

    if (has("automaticSyncEnabled")) out.automaticSyncEnabled = record.at("automaticSyncEnabled") == true;

    if (has("lastModifiedTimes")) {
        const auto& times = record.at("lastModifiedTimes");
        if (times.is_object()) {
            for (const auto& [id, v] : times.items()) {
                // Values that are not text and text that does not parse both end as nullopt, so a
                // bad time costs only that list's entry.
                const auto t = v.is_string() ? parseUtcIso(v.get<std::string>()) : std::nullopt;
                if (t)
                    out.lastModifiedTimes[id] = *t;
                else
                    out.warnings.push_back("sync_data: unreadable modification time of list " + id + " dropped");
            }
            if (has("pendingSyncs")) out.pendingSyncs = textSet(record.at("pendingSyncs"), out, "pendingSyncs");
        } else {
            warnBad(out, "lastModifiedTimes");
        }
    }

    if (has("deletedLists")) {
        // Two shapes are accepted: an array of ids, or an object whose keys are the ids and whose
        // values are ignored.
        const auto& deleted = record.at("deletedLists");
        if (deleted.is_array())
            out.deletedLists = textSet(deleted, out, "deletedLists");
        else if (deleted.is_object())
            for (const auto& [id, v] : deleted.items()) out.deletedLists.insert(id);
        else
            warnBad(out, "deletedLists");
    }

    if (has("lastFolderUpdate")) {
        const auto& v = record.at("lastFolderUpdate");
        // An unreadable time leaves the default set at the top in place.
        const auto t = v.is_string() ? parseUtcIso(v.get<std::string>()) : std::nullopt;
        if (t)
            out.lastFolderUpdate = *t;
        else
            warnBad(out, "lastFolderUpdate");
    }

    if (has("lastSyncedFoldersVersion")) {
        const auto& v = record.at("lastSyncedFoldersVersion");
        if (v.is_number())
            out.lastSyncedFoldersVersion = outsideWholeNumber(v);
        else
            warnBad(out, "lastSyncedFoldersVersion");
    }

    if (has("lastSyncedFoldersSnapshot")) {
        const auto& v = record.at("lastSyncedFoldersSnapshot");
        // Only the outer array is checked; its elements are kept as raw JSON.
        if (v.is_array())
            out.lastSyncedFoldersSnapshot = v;
        else
            warnBad(out, "lastSyncedFoldersSnapshot");
    }

    // The comparison holds only for the JSON boolean true: a 1 or the text "true" reads as false.
    if (has("foldersDirty")) out.foldersDirty = record.at("foldersDirty") == true;
    if (has("intentionallyDeletedFolderIds"))
        out.intentionallyDeletedFolderIds =
            textSet(record.at("intentionallyDeletedFolderIds"), out, "intentionallyDeletedFolderIds");
    if (has("lastSyncedListVersions"))
        out.lastSyncedListVersions = numberMap(record.at("lastSyncedListVersions"), out, "lastSyncedListVersions");
    if (has("rejectedListVersions"))
        out.rejectedListVersions = numberMap(record.at("rejectedListVersions"), out, "rejectedListVersions");
    if (has("listsDirty")) out.listsDirty = textSet(record.at("listsDirty"), out, "listsDirty");
    if (has("pendingListUploads")) {
        if (record.at("pendingListUploads").is_object())
            out.pendingListUploads.loadJson(record.at("pendingListUploads"));
        else
            warnBad(out, "pendingListUploads");
    }

    if (has("offlineSyncQueue")) {
        const auto& q = record.at("offlineSyncQueue");
        if (!q.is_array()) {
            warnBad(out, "offlineSyncQueue");
        } else {
            // The first entry of a list wins and the queue's order is kept: ids a, b, a give a, b.
            // Items without a text listId are skipped.
            std::set<std::string> seen;
            for (const auto& item : q) {
                if (!item.is_object() || !item.contains("listId") || !item.at("listId").is_string()) continue;
                OfflineSyncEntry e;
                e.listId = item.at("listId").get<std::string>();
                if (!seen.insert(e.listId).second) continue;
                // The default is passed as JSON so that value() returns the stored item unchanged.
                // With a plain bool default the library would throw when the field holds text.
                e.isNewList = item.value("isNewList", nlohmann::json(false)) == true;
                if (item.contains("timestamp") && item.at("timestamp").is_string())
                    e.timestamp = item.at("timestamp").get<std::string>();
                out.offlineSyncQueue.push_back(std::move(e));
            }
        }
    }

    if (has("agreedListHashes")) {
        const auto& h = record.at("agreedListHashes");
        if (h.is_object()) {
            for (const auto& [id, v] : h.items())
                if (v.is_string()) out.agreedListHashes[id] = v.get<std::string>();
        } else {
            warnBad(out, "agreedListHashes");
        }
    }
    return out;
}

// Starts as an explicit empty object because a default-constructed json is null, which the reader
// would take for a missing key.
nlohmann::json timesToJson(const std::map<std::string, std::int64_t>& times) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [id, t] : times) out[id] = utcIso(t);
    return out;
}

nlohmann::json versionsToJson(const std::map<std::string, std::int64_t>& versions) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [id, v] : versions) out[id] = v;
    return out;
}

// An array even when the set is empty, which is the shape textSet requires.
nlohmann::json idsToJson(const std::set<std::string>& ids) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& id : ids) out.push_back(id);
    return out;
}

nlohmann::json offlineQueueToJson(const std::vector<OfflineSyncEntry>& queue) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : queue) out.push_back({{"listId", e.listId}, {"isNewList", e.isNewList}, {"timestamp", e.timestamp}});
    return out;
}

}  // namespace tallyhorn
