#pragma once

#include "app/hobby/hobby_collection_api_service.h"
#include "app/shell/rx_value_cell.h"
#include "app/util/clock.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/hobby/hobby_allocation.h"
#include "core/hobby/hobby_collection_entry.h"
#include "core/sync/delta_sync_state.h"

#include <QtCore/QString>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tallyhorn {

class FileOps;

// The one owner of the user's hobby collection on this device: the entries by hobby unit id
// and a tombstone per deleted id, in "hobby_collection/index.json", kept in step with the
// maker's server by pushes after every edit and by delta pulls merged last-writer-wins. Every
// edit changes memory, republishes, writes the file and then pushes without waiting.
class HobbyCollectionService : public HobbyCollectionReader {
public:
    struct Dependencies {
        HobbyCollectionApiService* api = nullptr;
        Clock* clock = nullptr;  // else Clock::system()
        // The signed-in account's id, or nothing (also when no identity client is registered).
        std::function<Future<std::optional<std::string>>()> accountId;
        // Whether the program is online; answers slower than 5 s count as offline.
        std::function<Future<bool>()> isOnline;
        // The store's directory; empty: "hobby_collection" of the application-data directory.
        QString directory;
        FileOps* fileOps = nullptr;  // else the standard file steps
    };

    static constexpr std::chrono::seconds kFirstSync{3};
    static constexpr std::chrono::seconds kPeriod{300};
    static constexpr std::chrono::seconds kOnlineLimit{5};
    // A full answer without the id drops a tombstone older than this (strictly) unsent.
    static constexpr std::int64_t kTombstoneMicros = std::int64_t{8'380'800} * 1'000'000;

    explicit HobbyCollectionService(Dependencies deps);
    ~HobbyCollectionService() override;
    HobbyCollectionService(const HobbyCollectionService&) = delete;
    HobbyCollectionService& operator=(const HobbyCollectionService&) = delete;

    // Loads the store, then syncs after 3 s and every 300 s.
    void start();
    // Cancels the timer.
    void onClose();

    // ---- reading ----
    const HobbyCollectionEntry* entryFor(std::string_view unitId) const override;
    const std::vector<HobbyCollectionEntry>& listedEntries() const override { return entryList.value(); }
    std::int64_t collectionRevision() const override { return revision.value(); }
    // The army note of a faction, or "".
    std::string armyNoteFor(std::string_view faction) const;
    // Models at this stage over every entry and model group.
    std::int64_t modelsInStage(std::string_view stageId) const;

    // The non-reserved entries by faction, then name, ignoring case.
    RxValueCell<std::vector<HobbyCollectionEntry>> entryList;
    // Raised by one at every refresh.
    RxValueCell<std::int64_t> revision{0};

    // ---- edits ----
    // One unit instance goes from `previous` to `counts`; other instances of the entry keep theirs.
    void applyInstanceEdit(const std::string& faction, const std::string& gameSystemId, const std::string& name,
                           const HobbyCounts& counts, const HobbyCounts& previous, const std::string& unitId,
                           const InsertionOrderedMap<std::string>& groupLabels = {}, std::int64_t pointsPerModel = 0);
    void saveUnitNote(const std::string& faction, const std::string& gameSystemId, const std::string& name,
                      std::string_view note, const std::string& unitId);
    void saveArmyNote(const std::string& faction, std::string_view note);
    // Empties the counts of the ids (keeping entries that have a note unless notes go too).
    void clearCounts(const std::vector<std::string>& unitIds, bool clearNotes);
    void deleteEntry(const std::string& unitId);
    void saveStageConfig(const std::vector<HobbyStage>& stages);
    // Every model at `from` moves to `to`, per model group.
    void migrateStage(const std::string& from, const std::string& to);
    // Estimates for entries without one; no time stamp, no push.
    void quietPointsBackfill(const std::vector<std::pair<std::string, std::int64_t>>& pointsById);
    // Empties the store (sign-out, account change); the built-in stages become active again.
    Future<void> clearLocalStore();

    // ---- sync ----
    // One pull and merge; nothing offline or signed out. A call during a run joins it.
    Future<void> sync();
    // Merges one server answer into the store.
    void reconcile(const RemoteHobbyCollection& answer);

    const DeltaSyncState& cursor() const { return cursor_; }
    const std::optional<std::string>& owner() const { return owner_; }
    // All entries, reserved ones included, in store order.
    const std::vector<HobbyCollectionEntry>& allEntries() const { return entries_; }
    const std::vector<std::pair<std::string, DateTime>>& tombstones() const { return tombstones_; }
    bool loaded() const { return loaded_; }
    // Pushes and a sync still under way.
    bool busy() const { return backgroundWork_ > 0 || running_.has_value(); }
    QString filePath() const;

private:
    void load();
    void persist();
    void refresh();
    Future<bool> online();
    void pushUpsert(const HobbyCollectionEntry& entry);
    void pushDelete(const std::string& unitId, DateTime at);
    Future<void> trackedUpsert(HobbyCollectionEntry entry);
    Future<void> trackedDelete(std::string unitId, DateTime at);
    Future<void> runSync();
    void tick();
    void armPeriodic();
    QString directory() const;
    DateTime nowUtc() const;

    HobbyCollectionEntry* find(std::string_view id);
    // Stores in place of an entry with the same id, else appends; clears the id's tombstone.
    void store(HobbyCollectionEntry entry);
    bool removeEntry(const std::string& id);
    const DateTime* tombstoneOf(const std::string& id) const;
    void setTombstone(const std::string& id, DateTime at);
    bool removeTombstone(const std::string& id);

    Dependencies deps_;
    DeltaSyncState cursor_;
    std::vector<HobbyCollectionEntry> entries_;            // insertion order
    std::unordered_map<std::string, std::size_t> index_;   // id -> position in entries_
    std::vector<std::pair<std::string, DateTime>> tombstones_;
    std::optional<std::string> owner_;
    std::optional<Clock::TimerId> timer_;
    std::optional<Future<void>> running_;
    bool loaded_ = false;
    int backgroundWork_ = 0;
    Lifetime lifetime_;
};

}  // namespace tallyhorn
