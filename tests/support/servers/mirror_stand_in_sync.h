#pragma once

#include "support/servers/loopback_server.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallyhorn::test {

// The list, folder and preference routes of the maker's API stand-in, per bearer user:
// "/api/sync/lists" (manifest, detail, versioned and plain uploads, batches, deletion),
// "/api/sync/metadata" (the versioned folder tree), "/sync-payloads/..." (stored roster texts,
// without authorization) and "/api/preferences" (delta pulls by a sequence cursor, batch pushes
// where the later time wins). Every accepted upload raises the list's version by exactly 1; a
// stale one gets 409 with the current copy; a deleted list stays deleted (410).
class MirrorSyncRoutes {
public:
    struct StoredList {
        std::string name;
        std::string rosterData;
        std::string gameSystemId;
        std::int64_t version = 0;
        std::int64_t updatedAtMicros = 0;
        std::optional<std::string> clientModifiedAt;  // as the client sent it
    };
    struct StoredPreference {
        nlohmann::json value;
        bool deleted = false;
        std::string updatedAt;  // ISO text as stored
        std::int64_t updatedAtMicros = 0;
        std::int64_t seq = 0;
    };
    struct Account {
        std::map<std::string, StoredList> lists;
        std::set<std::string> deletedIds;
        nlohmann::json folders = nlohmann::json::array();
        std::optional<std::int64_t> foldersVersion;  // nothing: never written
        std::int64_t foldersUpdatedAtMicros = 0;
        std::map<std::string, StoredPreference> preferences;
        std::int64_t preferenceSeq = 0;
    };

    // Answers the request when it is one of these routes.
    std::optional<StandInResponse> handle(const StandInRequest& request, const QString& baseUrl);

    Account& account(const std::string& uid) { return accounts_[uid]; }

    // Manifests without "listVersions" (a server that keeps no list versions).
    bool legacyManifest = false;
    // The next this many list uploads are stored and then answered 502 (the answer is lost).
    int dropAnswersAfterStore = 0;
    // Before the next upload of this list, another device stores this text as a new version.
    std::map<std::string, std::string> otherDeviceUploadBefore;
    // The next batch answer carries the result for this list without "updatedAt" (a bad item).
    std::optional<std::string> badBatchItemFor;
    // Preference pushes answered 500 from this (1-based) push on; 0: none.
    int failPreferencePushFrom = 0;
    // Preference requests never answered.
    bool hangPreferences = false;
    // Manifest requests never answered.
    bool hangManifests = false;

    // Runs as an upload of the list arrives, before it is stored (a test edits the list "meanwhile").
    std::function<void(const std::string& id)> onUpload;
    // Runs as a preference push arrives, before it is applied.
    std::function<void()> onPreferencePush;

    // Manifest requests received (a hanging one counts).
    int manifestRequests = 0;
    // Lists per batch request, in order.
    std::vector<int> batchSizes;
    // Rows per preference push, in order.
    std::vector<int> preferencePushSizes;
    int preferencePushes = 0;

private:
    StandInResponse lists(const StandInRequest& request, Account& account, const std::string& uid, const QString& base);
    StandInResponse folders(const StandInRequest& request, Account& account);
    StandInResponse preferences(const StandInRequest& request, Account& account);
    // One upload; `batch` answers carry "conflict"/"deleted" flags instead of a status.
    std::pair<int, nlohmann::json> upsert(Account& account, const std::string& uid, const std::string& id,
                                          const nlohmann::json& payload, const QString& base, bool batch);
    nlohmann::json listRecord(const std::string& uid, const std::string& id, const StoredList& list, const QString& base) const;

    std::map<std::string, Account> accounts_;
};

}  // namespace tallyhorn::test
