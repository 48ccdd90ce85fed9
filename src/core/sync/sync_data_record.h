#pragma once

#include "core/sync/pending_list_uploads.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallyhorn {

// One replay of the offline queue.
struct OfflineSyncEntry {
    std::string listId;
    bool isNewList = false;
    std::string timestamp;  // ISO-8601 UTC of the moment it was queued
};

// The list sync's state as restored from the "sync_data" record. Each key is read on its own:
// a malformed value takes its default and is reported in `warnings`, so one bad key never
// costs the others.
struct SyncDataRecord {
    bool present = false;  // a record was stored at all
    bool automaticSyncEnabled = true;
    std::map<std::string, std::int64_t> lastModifiedTimes;  // UTC microseconds
    std::set<std::string> pendingSyncs;
    std::set<std::string> deletedLists;
    std::int64_t lastFolderUpdate = 0;
    std::optional<std::int64_t> lastSyncedFoldersVersion;
    nlohmann::json lastSyncedFoldersSnapshot = nlohmann::json::array();  // Folder objects, read by the caller
    bool foldersDirty = false;
    std::set<std::string> intentionallyDeletedFolderIds;
    std::map<std::string, std::int64_t> lastSyncedListVersions;
    std::map<std::string, std::int64_t> rejectedListVersions;
    std::set<std::string> listsDirty;
    PendingListUploads pendingListUploads;
    std::vector<OfflineSyncEntry> offlineSyncQueue;
    // SHA-1 of each list's text as last agreed with the server: a file that no longer matches
    // was edited, even when the dirty mark was lost with a crash.
    std::map<std::string, std::string> agreedListHashes;
    std::vector<std::string> warnings;
};

// `now` (UTC microseconds) gives the default folder time, one year back.
SyncDataRecord readSyncDataRecord(const nlohmann::json& record, std::int64_t now);

// The record forms of the maps and sets (for the writers).
nlohmann::json timesToJson(const std::map<std::string, std::int64_t>& times);
nlohmann::json versionsToJson(const std::map<std::string, std::int64_t>& versions);
nlohmann::json idsToJson(const std::set<std::string>& ids);
nlohmann::json offlineQueueToJson(const std::vector<OfflineSyncEntry>& queue);

// UTC microseconds as "2024-05-01T12:30:00.123Z"; and back (nothing when unreadable).
std::string utcIso(std::int64_t micros);
std::optional<std::int64_t> parseUtcIso(const std::string& text);

}  // namespace tallyhorn
