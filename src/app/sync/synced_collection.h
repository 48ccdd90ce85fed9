#pragma once

#include "app/util/clock.h"
#include "app/util/future.h"
#include "app/util/json.h"
#include "app/util/lifetime.h"
#include "core/sync/delta_sync_state.h"
#include "core/util/date_time.h"

#include <QtCore/QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tallyhorn {

class FileOps;

// Records kept in insertion order and found by id.
template <class Record, auto idOf>
class RecordsById {
public:
    const std::vector<Record>& values() const { return values_; }
    const Record* find(const std::string& id) const {
        auto it = index_.find(id);
        return it == index_.end() ? nullptr : &values_[it->second];
    }
    Record* find(const std::string& id) {
        auto it = index_.find(id);
        return it == index_.end() ? nullptr : &values_[it->second];
    }
    // In place of the record with the same id, else at the end.
    void put(Record record) {
        if (Record* existing = find(idOf(record))) {
            *existing = std::move(record);
            return;
        }
        index_.emplace(idOf(record), values_.size());
        values_.push_back(std::move(record));
    }
    bool remove(const std::string& id) {
        auto it = index_.find(id);
        if (it == index_.end()) return false;
        values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(it->second));
        index_.clear();
        for (std::size_t i = 0; i < values_.size(); ++i) index_.emplace(idOf(values_[i]), i);
        return true;
    }
    // For changes that keep every id.
    std::vector<Record>& mutableValues() { return values_; }
    void clear() {
        values_.clear();
        index_.clear();
    }

private:
    std::vector<Record> values_;
    std::unordered_map<std::string, std::size_t> index_;
};

// One collection of the user's records on this device kept in step with the maker's server: the
// records and a deletion mark per deleted id in one JSON file ("<records key>", "deletedIds",
// "deletedAt", "ownerUid"), the owning account, the delta cursor with its pending uploads and
// deletions, the sync schedule (3 s after the load, then every 300 s) and the pushes that run on
// without anyone waiting. A file or a record that cannot be read is kept aside beside the file
// and never overwritten; everything readable is loaded. The services add their records, their
// edits and their merge rules.
class SyncedCollection {
public:
    // What the service's owner gives the store; a service's dependencies extend it.
    struct Links {
        Clock* clock = nullptr;  // else Clock::system()
        // The signed-in account's id, or nothing; unset when no identity client is registered.
        std::function<Future<std::optional<std::string>>()> accountId;
        // Whether the program is online; answers slower than 5 s count as offline.
        std::function<Future<bool>()> isOnline;
        // The store's directory; empty: the collection's own folder of the application-data directory.
        QString directory;
        FileOps* fileOps = nullptr;  // else the standard file steps
    };
    // The collection's own names.
    struct Names {
        std::string logName;     // the start of its log lines ("MatchHistory")
        std::string what;        // the collection as the user hears of it ("the match history")
        std::string recordsKey;  // the file's key of the records list
        QString folder;          // its folder in the application-data directory
    };
    using Tombstones = std::vector<std::pair<std::string, DateTime>>;
    // A server call that reports whether the server took the change.
    using Send = std::function<Future<bool>()>;

    static constexpr std::chrono::seconds kFirstSync{3};
    static constexpr std::chrono::seconds kPeriod{300};
    static constexpr std::chrono::seconds kOnlineLimit{5};
    // Tombstones older than this (strictly) are dropped by a full answer without the record.
    static constexpr std::int64_t kTombstoneMicros = std::int64_t{8'380'800} * 1'000'000;

    virtual ~SyncedCollection();
    SyncedCollection(const SyncedCollection&) = delete;
    SyncedCollection& operator=(const SyncedCollection&) = delete;

    // Cancels the timers.
    void onClose();
    // One synchronisation run: nothing offline or signed out. A call during a run joins it.
    Future<void> sync();

    const DeltaSyncState& cursor() const { return cursor_; }
    const std::optional<std::string>& owner() const { return owner_; }
    // Tombstone ids and their deletion times, in order.
    const Tombstones& tombstones() const { return tombstones_; }
    // The load has finished.
    bool loaded() const { return loaded_; }
    // Pushes and a sync still under way.
    bool busy() const { return backgroundWork_ > 0 || running_.has_value(); }
    // The store file; its folder is created when missing.
    QString filePath() const;

protected:
    SyncedCollection(Names names, const Links& links);

    // What the reading of one store file met.
    struct FileRead {
        bool found = false;    // the file exists
        bool damaged = false;  // a fault, or a record that could not be taken
        bool keptAside = true; // a damaged file's bytes are safe beside it
    };
    // Reads a store file: each element of the records list goes to `take` (false: it cannot be
    // taken), the tombstones and the owner to theirs. Reading stops at the first fault of the
    // file, keeping what came before it. A damaged file is kept aside.
    FileRead readStoreFile(const QString& path, const std::function<bool(const Json&)>& take, Tombstones& tombstones,
                           std::optional<std::string>& owner) const;
    // Loads the store file into the tombstones and the owner, the records through `take`.
    void loadStore(const std::function<bool(const Json&)>& take);
    // Writes the whole store to `path` atomically; failures are logged, the old file stays.
    void writeStore(const QString& path, Json records) const;
    // Writes the store file, unless it was found damaged and could not be kept aside.
    void persistStore(Json records) const;

    // The first sync after kFirstSync, then one every kPeriod.
    void scheduleSyncs();
    // The run after the account is known and owns the store: fetch and merge.
    virtual Future<void> pull() = 0;
    // Empties the store for another account (also sign-out).
    virtual Future<void> clearLocalStore() = 0;
    // A store without an owner, or just emptied, now belongs to the account `uid`.
    virtual void adopted(const std::string& uid) { (void)uid; }
    // Writes the store (after the account is adopted).
    virtual void persistNow() = 0;

    Future<bool> online();
    // Sends one change when online, else marks it pending; nobody waits for it.
    void pushUpsert(const std::string& id, Send send) { push(id, std::move(send), false); }
    void pushDelete(const std::string& id, Send send) { push(id, std::move(send), true); }
    // Sends one change and records the outcome in the pending sets.
    Future<void> trackedUpsert(std::string id, Send send) { return tracked(std::move(id), std::move(send), false); }
    Future<void> trackedDelete(std::string id, Send send) { return tracked(std::move(id), std::move(send), true); }

    const DateTime* tombstoneOf(const std::string& id) const;
    void setTombstone(const std::string& id, DateTime at);
    bool removeTombstone(const std::string& id);
    DateTime nowUtc() const;

    Names names_;
    Links links_;
    DeltaSyncState cursor_;
    Tombstones tombstones_;
    std::optional<std::string> owner_;
    bool loaded_ = false;

private:
    void push(const std::string& id, Send send, bool deletion);
    Future<void> tracked(std::string id, Send send, bool deletion);
    Future<void> runSync();
    void tick();
    void armPeriodic();

    std::optional<Clock::TimerId> timer_;
    std::optional<Future<void>> running_;
    int backgroundWork_ = 0;
    bool sealed_ = false;  // the store file is damaged and not kept aside: never overwrite it

protected:
    Lifetime lifetime_;  // last: ends before the members its coroutines use
};

}  // namespace tallyhorn
