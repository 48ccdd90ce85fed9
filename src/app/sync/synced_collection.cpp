/*
 * Keeps one account's records in a JSON file and in step with a server, leaving the records, the
 * fetch and the merge to derived classes. A timer starts runs that check the connection and the
 * account, take the store over for that account if needed, and then call pull(). Local edits go
 * out through push() and tracked(), which leave each outcome in cursor_. loadStore() has to run
 * before the first persistStore(), because it reads the tombstones and the owner and decides
 * whether the file may be overwritten.
 */
#include "app/sync/synced_collection.h"

#include "app/base/store_recovery.h"
#include "app/sync/bounded_wait.h"
#include "app/sync/synced_collection_file.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"
#include "app/util/error_text.h"
#include "core/games/match_record.h"
#include "core/util/log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {

// The cursor's clock is picked from the `links` parameter because links_.clock still has no
// default while the members are being initialised.
SyncedCollection::SyncedCollection(Names names, const Links& links)
    : names_(std::move(names)),
      links_(links),
      cursor_([clock = links.clock ? links.clock : &Clock::system()] { return clock->now().micros; }) {
    if (!links_.clock) links_.clock = &Clock::system();
    if (links_.directory.isEmpty()) links_.directory = AppDataDirectory::shared().filePath(names_.folder);
}

// The timer callbacks capture `this`, so a pending one has to be cancelled before the members go.
SyncedCollection::~SyncedCollection() { onClose(); }

DateTime SyncedCollection::nowUtc() const { return DateTime{links_.clock->now().micros, true}; }

QString SyncedCollection::filePath() const {
    QDir().mkpath(links_.directory);
    return links_.directory + QStringLiteral("/index.json");
}

// ---- schedule ----

void SyncedCollection::scheduleSyncs() {
    // Each timer fires once and the callback arms the next. Counting from this call, ticks come at
    // about 3 s, 303 s and 603 s.
    timer_ = links_.clock->schedule(kFirstSync, [this] {
        // The id is spent once the timer fires; dropping it keeps onClose() from cancelling a
        // timer that has already run.
        timer_.reset();
        tick();
        armPeriodic();
    });
}

void SyncedCollection::armPeriodic() {
    timer_ = links_.clock->schedule(kPeriod, [this] {
        timer_.reset();
        tick();
        armPeriodic();
    });
}

void SyncedCollection::onClose() {
    if (timer_) links_.clock->cancel(*timer_);
    timer_.reset();
}

void SyncedCollection::tick() {
    // A tick while a run is under way is skipped; the next one comes kPeriod later.
    if (running_) return;
    sync().detach();
}

Future<void> SyncedCollection::sync() {
    if (running_) return *running_;
    Future<void> run = runSync();
    // A run that finished without waiting has already passed its running_.reset(). Storing it here
    // would leave running_ set for good, and every later call would join a finished run.
    if (!run.isReady()) running_ = run;
    return run;
}

Future<void> SyncedCollection::runSync() {
    try {
        auto asking = online();
        const bool on = co_await lifetime_.guard(asking);
        if (on && links_.accountId) {
            auto who = links_.accountId();
            const std::optional<std::string> uid = co_await lifetime_.guard(who);
            // An empty id counts as signed out: the store, its owner and the cursor stay
            // untouched.
            if (uid && !uid->empty()) {
                // With owner "a" and account "b" the store is emptied first; with no owner it is
                // kept; with the same owner the run goes straight to pull().
                if (owner_ != *uid) {
                    if (owner_) {
                        Log::info(names_.logName + ": signed-in account changed, clearing local store");
                        auto clearing = clearLocalStore();
                        co_await lifetime_.guard(clearing);
                    }
                    // A store without an owner (first sign-in, changes made signed out) is adopted
                    // as it is; the full fetch that follows sends what the server lacks.
                    cursor_.reset();
                    owner_ = *uid;
                    adopted(*uid);
                    // Written before the pull, so the new owner does not depend on the fetch
                    // succeeding.
                    persistNow();
                }
                auto pulling = pull();
                co_await lifetime_.guard(pulling);
            }
        }
    } catch (...) {
        // Has to come first: the lines after it use members, which must not be touched once the
        // owner is gone.
        rethrowIfOwnerGone();
        Log::warning(names_.logName + ": sync failed: " + describeCurrentError());
    }
    // Reached after success and failure alike, so a failed run does not block the next one.
    running_.reset();
}

// ---- file ----

SyncedCollection::FileRead SyncedCollection::readStoreFile(const QString& path, const std::function<bool(const Json&)>& take,
                                                           Tombstones& tombstones, std::optional<std::string>& owner) const {
    FileRead read;
    QFile file(path);
    // A missing file is a normal first start: neither found nor damaged, so later writes are
    // allowed.
    if (!file.exists()) return read;
    read.found = true;
    if (!file.open(QIODevice::ReadOnly)) {
        read.damaged = true;
        read.keptAside = false;  // nothing read, nothing to keep: the file must stay as it is
        Log::error(names_.logName + ": load failed: cannot open " + path.toStdString() + ": " + file.errorString().toStdString());
        return read;
    }
    const QByteArray bytes = file.readAll();
    const SyncedCollectionFileRead content = readSyncedCollectionFile(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), names_.recordsKey, take, tombstones, owner);
    // An empty file is damaged too: the store always writes an object, and an empty one says
    // the records were lost (a crash, a full disk), which the user must hear of.
    const bool empty = bytes.trimmed().isEmpty();
    read.damaged = content.damaged || empty;
    if (!content.fault.empty()) Log::error(names_.logName + ": load failed: " + content.fault);
    if (read.damaged) {
        // The first match wins: emptiness, then the fault text, then the count. Two bad records
        // without a fault give "2 unreadable record(s)".
        const std::string reason = empty                     ? "the file is empty"
                                   : !content.fault.empty() ? content.fault
                                   : content.unreadable > 0 ? std::to_string(content.unreadable) + " unreadable record(s)"
                                                            : "not a store object";
        // An empty result from keepAside() means no copy was made, which makes loadStore() seal
        // the store.
        read.keptAside = !StoreRecovery::shared()
                              .keepAside(path, bytes, names_.what, reason, empty ? StoreRecovery::Loss::whole : StoreRecovery::Loss::part)
                              .isEmpty();
    }
    return read;
}

void SyncedCollection::loadStore(const std::function<bool(const Json&)>& take) {
    const FileRead read = readStoreFile(filePath(), take, tombstones_, owner_);
    // Damage alone does not block writing; only damage without a copy does, since the next write
    // would destroy the sole remaining bytes.
    sealed_ = read.damaged && !read.keptAside;
    loaded_ = true;
}

void SyncedCollection::writeStore(const QString& path, Json records) const {
    try {
        Json out = Json::object();
        out[names_.recordsKey] = std::move(records);
        // The array keeps the tombstones' order, while the object holds each time under its id.
        Json ids = Json::array();
        Json at = Json::object();
        for (const auto& [id, when] : tombstones_) {
            ids.push_back(id);
            at[id] = toUtc(when).toIso8601();
        }
        out["deletedIds"] = std::move(ids);
        out["deletedAt"] = std::move(at);
        // Without an owner the key is left out, so a later load finds an unowned store that the
        // next signed-in account adopts.
        if (owner_) out["ownerUid"] = *owner_;
        const std::string text = compactJson(out);
        writeStringAtomic(path, std::string_view(text), links_.fileOps ? *links_.fileOps : FileOps::standard());
    } catch (...) {
        Log::error(names_.logName + ": persist failed: " + describeCurrentError());
    }
}

void SyncedCollection::persistStore(Json records) const {
    // The check sits here and not in writeStore(), which writes to whatever path it is given.
    if (sealed_) {
        Log::error(names_.logName + ": persist failed: the unreadable store file could not be kept aside, so it is left as it is");
        return;
    }
    writeStore(filePath(), std::move(records));
}

// ---- tombstones ----

const DateTime* SyncedCollection::tombstoneOf(const std::string& id) const {
    for (const auto& [tid, at] : tombstones_)
        if (tid == id) return &at;
    return nullptr;
}

void SyncedCollection::setTombstone(const std::string& id, DateTime at) {
    // An id has at most one entry; marking it again changes the time and keeps its place.
    for (auto& [tid, when] : tombstones_)
        if (tid == id) {
            when = at;
            return;
        }
    tombstones_.emplace_back(id, at);
}

bool SyncedCollection::removeTombstone(const std::string& id) {
    return std::erase_if(tombstones_, [&](const auto& t) { return t.first == id; }) > 0;
}

// ---- pushes ----

Future<bool> SyncedCollection::online() {
    // Without a connectivity check the program counts as online, so pushes and runs go ahead.
    if (!links_.isOnline) co_return true;
    auto asked = links_.isOnline();
    auto bounded = boundedWait(*links_.clock, asked, kOnlineLimit);
    const std::optional<bool> answer = co_await lifetime_.guard(bounded);
    // No answer within the limit leaves the optional empty, which reads as offline.
    co_return answer && *answer;
}

void SyncedCollection::push(const std::string& id, Send send, bool deletion) {
    // The lambda captures nothing and takes everything as parameters, which are copied into the
    // coroutine. Captures would die with the temporary lambda, and the caller's `id` reference may
    // be gone after the first wait.
    [](SyncedCollection* self, std::string key, Send sending, bool isDeletion) -> Future<void> {
        ++self->backgroundWork_;
        auto asking = self->online();
        const bool on = co_await self->lifetime_.guard(asking);
        --self->backgroundWork_;
        if (!on) {
            // Offline, the send is never called; the change is recorded as failed, just as
            // tracked() records one the server refused.
            if (isDeletion) self->cursor_.deleteResult(key, false);
            else self->cursor_.upsertResult(key, false);
            co_return;
        }
        auto sent = isDeletion ? self->trackedDelete(std::move(key), std::move(sending))
                               : self->trackedUpsert(std::move(key), std::move(sending));
        co_await self->lifetime_.guard(sent);
    }(this, id, std::move(send), deletion).detach();
}

Future<void> SyncedCollection::tracked(std::string id, Send send, bool deletion) {
    // Counted for as long as the call is out, so busy() stays true. The connection is not checked
    // here; push() does that beforehand.
    ++backgroundWork_;
    auto sending = send();
    const bool ok = co_await lifetime_.guard(sending);
    --backgroundWork_;
    if (deletion) cursor_.deleteResult(id, ok);
    else cursor_.upsertResult(id, ok);
}

}  // namespace tallyhorn
