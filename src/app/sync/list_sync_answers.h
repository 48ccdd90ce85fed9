#pragma once

#include "app/util/json.h"
#include "app/util/utc_time.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tallyhorn {

// The answers of the maker's list and folder sync endpoints, as the list sync reads them. The
// readers throw std::runtime_error on an answer that is not of the expected shape; versions are
// whole numbers held within the range of outside numbers.

// One list of the manifest.
struct SyncListMeta {
    std::string name;  // "Unnamed List" when the server has none
    UtcTime updatedAt;
    std::optional<UtcTime> clientModifiedAt;
};

// The server's view of the account's lists and folders. Readers throw std::runtime_error on an
// answer that is not of the expected shape; the client turns that into its neutral result.
struct SyncManifest {
    std::vector<std::pair<std::string, SyncListMeta>> lists;  // in the answer's order
    std::vector<std::string> deletedListIds;
    std::vector<Json> folders;  // raw folder objects, read by the folder sync
    std::optional<UtcTime> foldersUpdatedAt;
    std::optional<std::int64_t> foldersVersion;
    // Nothing: a server that keeps no list versions (last writer wins).
    std::optional<std::map<std::string, std::int64_t>> listVersions;

    const SyncListMeta* find(const std::string& id) const;
    static SyncManifest fromJson(const Json& json);
};

struct SyncedListDetail {
    std::string id;
    std::string name;
    UtcTime updatedAt;
    std::optional<UtcTime> clientModifiedAt;
    std::optional<std::string> payloadUrl;
    std::optional<std::int64_t> listVersion;
    static SyncedListDetail fromJson(const Json& json);
};

struct SyncUpsertResult {
    std::string id;
    UtcTime updatedAt;  // the server's write time
    std::optional<UtcTime> clientModifiedAt;
    std::optional<std::int64_t> r2Bytes;
    std::optional<std::int64_t> listVersion;
    static SyncUpsertResult fromJson(const Json& json);
};

struct ListUpsertConflict {
    std::optional<std::string> id;
    std::int64_t listVersion = 0;  // the server's current version
    std::optional<std::string> payloadUrl;
    std::optional<UtcTime> updatedAt;
    std::optional<UtcTime> clientModifiedAt;
    static ListUpsertConflict fromJson(const Json& json);
};

struct ListUpsertDeleted {
    std::optional<std::string> id;
};

// Exactly one of an accepted upload, a conflict (409) or a deletion on the server (410).
struct ListUpsertResult {
    std::variant<SyncUpsertResult, ListUpsertConflict, ListUpsertDeleted> value;

    static ListUpsertResult success(SyncUpsertResult r) { return {std::move(r)}; }
    static ListUpsertResult conflict(ListUpsertConflict c) { return {std::move(c)}; }
    static ListUpsertResult deleted(ListUpsertDeleted d) { return {std::move(d)}; }
    const SyncUpsertResult* asSuccess() const { return std::get_if<SyncUpsertResult>(&value); }
    const ListUpsertConflict* asConflict() const { return std::get_if<ListUpsertConflict>(&value); }
    const ListUpsertDeleted* asDeleted() const { return std::get_if<ListUpsertDeleted>(&value); }
    // The list the result is about, when the server named it.
    std::optional<std::string> id() const;
};

struct FolderSyncSuccess {
    std::optional<std::int64_t> foldersVersion;
    UtcTime foldersUpdatedAt;
    std::optional<std::vector<Json>> folders;  // raw folder objects; nothing when not a list
};

struct FolderSyncConflict {
    std::int64_t foldersVersion = 0;
    std::vector<Json> folders;
};

struct FolderSyncResult {
    std::variant<FolderSyncSuccess, FolderSyncConflict> value;
    const FolderSyncSuccess* asSuccess() const { return std::get_if<FolderSyncSuccess>(&value); }
    const FolderSyncConflict* asConflict() const { return std::get_if<FolderSyncConflict>(&value); }
};

// The batch answers ({"results": [...]}): results without an id or a time are skipped.
std::vector<SyncUpsertResult> readListBatchResults(const Json& answer);
std::vector<ListUpsertResult> readListOccBatchResults(const Json& answer);
// The answer to an upload refused because the list was deleted on the server (410).
ListUpsertDeleted readListUpsertDeleted(const Json& answer);
// The folder update's answers: accepted (200) and refused over a newer version (409).
FolderSyncSuccess readFolderSyncSuccess(const Json& answer);
FolderSyncConflict readFolderSyncConflict(const Json& answer);

}  // namespace tallyhorn
