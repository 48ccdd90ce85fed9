#pragma once

#include "app/games/match_archive.h"
#include "app/games/match_history_api_service.h"
#include "app/shell/rx_value_cell.h"
#include "app/util/clock.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/games/match_record.h"
#include "core/sync/delta_sync_state.h"

#include <QtCore/QString>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tallyhorn {

class FileOps;

// The user's finished matches and their deletion marks, in memory and in
// "match_history/index.json", kept in step with the maker's server by delta fetches. Records
// are published newest first; invitations from opponents beside them. Registered as the
// tracker's MatchArchive, so every finished game lands here.
class MatchHistoryService : public MatchArchive {
public:
    struct Dependencies {
        MatchHistoryApiService* api = nullptr;
        Clock* clock = nullptr;  // else Clock::system()
        // The signed-in account's id, or nothing; unset when no identity client is registered.
        std::function<Future<std::optional<std::string>>()> accountId;
        // Whether the program is online; answers slower than 5 s count as offline.
        std::function<Future<bool>()> isOnline;
        // The tags of the game in progress, if any.
        std::function<std::vector<std::string>()> activeGameTags;
        // The store's directory; empty: "match_history" of the application-data directory.
        QString directory;
        FileOps* fileOps = nullptr;  // else the standard file steps
    };

    static constexpr std::chrono::seconds kFirstSync{3};
    static constexpr std::chrono::seconds kPeriod{300};
    static constexpr std::chrono::seconds kOnlineLimit{5};
    // Tombstones older than this (strictly) are dropped by a full answer without the record.
    static constexpr std::int64_t kTombstoneMicros = std::int64_t{8'380'800} * 1'000'000;

    explicit MatchHistoryService(Dependencies deps);
    ~MatchHistoryService() override;
    MatchHistoryService(const MatchHistoryService&) = delete;
    MatchHistoryService& operator=(const MatchHistoryService&) = delete;

    // Loads the store, then syncs after 3 s and every 300 s.
    void start();
    // Cancels the timers.
    void onClose();

    Future<void> addRecord(MatchRecord record);
    Future<void> updateRecord(MatchRecord record);
    Future<void> deleteRecord(std::string matchId);
    // Empties the store for sign-out, setting the owner's matches aside for their next sync.
    Future<void> clearLocalStore();
    // Tags of every stored record and of the game in progress, once each ignoring case.
    std::vector<std::string> allTags() const;
    Future<bool> acceptInvite(MatchInvite invite);
    Future<bool> dismissInvite(MatchInvite invite);
    // One synchronisation run; a call during a run joins it.
    Future<void> sync();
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

    const DeltaSyncState& cursor() const { return cursor_; }
    const std::optional<std::string>& owner() const { return owner_; }
    // Tombstone ids and their deletion times, in order.
    const std::vector<std::pair<std::string, DateTime>>& tombstones() const { return tombstones_; }
    // The load has finished.
    bool loaded() const { return loaded_; }
    // Uploads, deletions and a sync still under way (they run on without anyone waiting).
    bool busy() const { return backgroundWork_ > 0 || running_.has_value(); }
    QString filePath() const;
    // Where an account's store waits between its sign-out and its next sync.
    QString asidePath(const std::string& ownerId) const;

private:
    Future<void> load();
    Future<void> persist();
    void refresh();
    Future<bool> online();
    void pushInsert(const MatchRecord& record);
    void pushDelete(const std::string& id);
    Future<void> trackedInsert(MatchRecord record);
    Future<void> trackedDelete(std::string id);
    Future<void> runSync();
    void tick();
    void armPeriodic();
    QString directory() const;
    // Reads a store file into the given maps; false when the file is absent.
    bool readStore(const QString& path, std::vector<MatchRecord>& records,
                   std::vector<std::pair<std::string, DateTime>>& tombstones, std::optional<std::string>& owner) const;
    void mergeAside(const std::string& uid);
    DateTime nowUtc() const;

    const MatchRecord* find(const std::string& id) const;
    void store(MatchRecord record);
    bool removeRecord(const std::string& id);
    const DateTime* tombstoneOf(const std::string& id) const;
    void setTombstone(const std::string& id, DateTime at);
    void removeTombstone(const std::string& id);

    Dependencies deps_;
    DeltaSyncState cursor_;
    std::vector<MatchRecord> store_;                         // insertion order
    std::unordered_map<std::string, std::size_t> index_;     // id -> position in store_
    std::vector<std::pair<std::string, DateTime>> tombstones_;
    std::optional<std::string> owner_;
    std::optional<Clock::TimerId> timer_;
    std::optional<Future<void>> running_;
    bool loaded_ = false;
    int backgroundWork_ = 0;
    Lifetime lifetime_;
};

}  // namespace tallyhorn
