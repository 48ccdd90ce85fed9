#pragma once

#include "app/games/match_archive.h"
#include "app/games/match_history_api_service.h"
#include "app/base/rx_value_cell.h"
#include "app/sync/synced_collection.h"
#include "app/util/clock.h"
#include "app/util/future.h"
#include "core/games/match_record.h"

#include <QtCore/QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

inline const std::string& matchRecordId(const MatchRecord& record) { return record.id(); }

// The user's finished matches and their deletion marks, in memory and in
// "match_history/index.json", kept in step with the maker's server by delta fetches. Records
// are published newest first; invitations from opponents beside them. Registered as the
// tracker's MatchArchive, so every finished game lands here.
class MatchHistoryService : public MatchArchive, public SyncedCollection {
public:
    struct Dependencies : Links {
        MatchHistoryApiService* api = nullptr;
        // The tags of the game in progress, if any.
        std::function<std::vector<std::string>()> activeGameTags;
    };

    explicit MatchHistoryService(Dependencies deps);
    ~MatchHistoryService() override;

    // Loads the store, then syncs after 3 s and every 300 s.
    void start();

    Future<void> addRecord(MatchRecord record);
    Future<void> updateRecord(MatchRecord record);
    Future<void> deleteRecord(std::string matchId);
    // Empties the store for sign-out, setting the owner's matches aside for their next sync.
    Future<void> clearLocalStore() override;
    // Tags of every stored record and of the game in progress, once each ignoring case.
    std::vector<std::string> allTags() const;
    Future<bool> acceptInvite(MatchInvite invite);
    Future<bool> dismissInvite(MatchInvite invite);
    // Merges one server answer into the store.
    Future<void> reconcile(RemoteMatchHistory answer);

    // MatchArchive
    void addGame(const GameScoreState& game, const QDateTime& completedAt) override;
    std::vector<std::string> knownTags() const override { return allTags(); }

    // All stored records, newest completion first.
    RxValueCell<std::vector<MatchRecord>> records;
    RxValueCell<std::vector<MatchInvite>> invites;
    // A list hand-off from the home screen to the history screen (name first, then id).
    RxValueCell<std::optional<std::string>> pendingListId;
    RxValueCell<std::optional<std::string>> pendingListName;

    // Where an account's store waits between its sign-out and its next sync.
    QString asidePath(const std::string& ownerId) const;

private:
    void load();
    void persist();
    void persistNow() override { persist(); }
    Future<void> pull() override;
    void adopted(const std::string& uid) override;
    void refresh();
    void pushInsert(const MatchRecord& record);
    void pushDelete(const std::string& id);
    Future<void> trackedInsert(MatchRecord record);
    Future<void> trackedDelete(std::string id);
    Json recordsJson() const;
    // The record an element of the file holds, if it can be taken.
    static std::optional<MatchRecord> readRecord(const Json& element);

    Dependencies deps_;
    RecordsById<MatchRecord, &matchRecordId> store_;
};

}  // namespace tallyhorn
