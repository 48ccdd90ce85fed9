#pragma once

#include "app/hobby/hobby_collection_api_service.h"
#include "app/base/rx_value_cell.h"
#include "app/sync/synced_collection.h"
#include "app/util/clock.h"
#include "app/util/future.h"
#include "core/hobby/hobby_allocation.h"
#include "core/hobby/hobby_collection_entry.h"

#include <QtCore/QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

inline const std::string& hobbyEntryId(const HobbyCollectionEntry& entry) { return entry.unitId; }

// The one owner of the user's hobby collection on this device: the entries by hobby unit id
// and a tombstone per deleted id, in "hobby_collection/index.json", kept in step with the
// maker's server by pushes after every edit and by delta pulls merged last-writer-wins. Every
// edit changes memory, republishes, writes the file and then pushes without waiting.
class HobbyCollectionService : public HobbyCollectionReader, public SyncedCollection {
public:
    struct Dependencies : Links {
        HobbyCollectionApiService* api = nullptr;
    };

    explicit HobbyCollectionService(Dependencies deps);
    ~HobbyCollectionService() override;

    // Loads the store, then syncs after 3 s and every 300 s.
    void start();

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
    Future<void> clearLocalStore() override;

    // ---- sync ----
    // Merges one server answer into the store.
    void reconcile(const RemoteHobbyCollection& answer);

    // All entries, reserved ones included, in store order.
    const std::vector<HobbyCollectionEntry>& allEntries() const { return store_.values(); }

private:
    void load();
    void persist();
    void persistNow() override { persist(); }
    Future<void> pull() override;
    void refresh();
    void pushUpsert(const HobbyCollectionEntry& entry);
    void pushDelete(const std::string& unitId, DateTime at);
    Future<void> trackedUpsert(HobbyCollectionEntry entry);
    Future<void> trackedDelete(std::string unitId, DateTime at);

    HobbyCollectionEntry* find(std::string_view id);
    // Stores in place of an entry with the same id, else appends; clears the id's tombstone.
    void store(HobbyCollectionEntry entry);

    Dependencies deps_;
    RecordsById<HobbyCollectionEntry, &hobbyEntryId> store_;
};

}  // namespace tallyhorn
