/*
 * Keeps the roster files and the folder tree of one device in step with a sync server, with the
 * bookkeeping held in a stored sync record that init() loads before the timers start. A full sync
 * takes lock_, fetches one manifest, reconciles folders, then lists by version number (or by time
 * when the manifest has no versions), then deletions, and saves the result. An edit enters through
 * markListModified(), which marks the list dirty and starts a delayed sync of that list under the
 * same lock. Server text reaches the disk through writeServerCopy(), which keeps unsynced local
 * text as a conflict copy first.
 */
#include "app/sync/list_sync_service.h"

#include "app/account/auth_session_state.h"
#include "app/account/secure_storage_service.h"
#include "app/lists/folder_merge.h"
#include "app/lists/list_id.h"
#include "app/base/store_recovery.h"
#include "app/sync/bounded_wait.h"
#include "app/sync/list_sync_api_service.h"
#include "app/sync/list_sync_host.h"
#include "app/util/atomic_file.h"
#include "app/util/error_text.h"
#include "app/util/file_lock.h"
#include "core/sync/list_payload.h"
#include "core/sync/sync_data_record.h"
#include "core/util/log.h"
#include "core/util/sha1.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <fmt/format.h>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTag = "[DarOrur] ";

// The tag and a text in one string. Built by appending into reserved room: GCC 12 reports a false
// array-bounds fault on the inlined `std::string(kTag) + "..."` of some call sites.
std::string tagged(std::string_view text) {
    const std::string_view tag(kTag);
    std::string line;
    line.reserve(tag.size() + text.size());
    line.append(tag);
    line.append(text);
    return line;
}

// Times are microseconds in memory and ISO text in the sync record and in upload payloads; this is
// the way out, UtcTime::parseIso8601 the way back.
std::string iso(std::int64_t micros) { return UtcTime{micros}.toIso8601().toStdString(); }
std::string boolText(bool b) { return b ? "true" : "false"; }
// Also prints byte counts in the upload log lines. An absent value reads "null", which keeps it
// apart from a real 0.
std::string versionText(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "null"; }

// The two JSON types are bridged through text: one side serialises and the other parses, so the
// result shares nothing with its source. Each conversion costs a full dump and parse, which is
// fine for folder objects but not meant for roster text.
nlohmann::json toCore(const Json& j) { return nlohmann::json::parse(j.dump()); }
Json toApp(const nlohmann::json& j) { return Json::parse(j.dump()); }

// The client's own edit time wins over the server's update time. A list edited at 10:00 and
// uploaded at 10:05 is recorded as 10:00; 10:05 is used when the server reports no client time.
// The value later goes out again as clientModifiedAt, so it has to stay the time of the edit.
std::int64_t timeOf(const std::optional<UtcTime>& cma, UtcTime updatedAt) { return (cma ? *cma : updatedAt).micros; }

}  // namespace

ListSyncService::ListSyncService(Dependencies deps) : deps_(std::move(deps)) {
    if (!deps_.clock) deps_.clock = &Clock::system();
    QString accountsFile = deps_.listAccountsFile;
    // With no explicit path the ownership table sits beside the lists directory, not in it: a
    // directory of /data/lists, given without a trailing slash, yields /data/list_accounts.json.
    // With neither path set the name stays empty.
    if (accountsFile.isEmpty() && !deps_.listsDirectory.isEmpty())
        accountsFile = QFileInfo(deps_.listsDirectory).dir().filePath(QStringLiteral("list_accounts.json"));
    listAccounts_ = ListAccounts(accountsFile);
    accountKey_ = ListAccounts::keyOf(deps_.accountUid);
}

// Answers true only when this session has an account key and the table names a different owner.
// Without a key, or for a list nobody has claimed, the answer is false, so an unclaimed list is
// treated as this account's and may be synced.
bool ListSyncService::belongsToAnotherAccount(const std::string& id) const {
    if (accountKey_.empty()) return false;
    const auto owner = listAccounts_.ownerOf(id);
    return owner && *owner != accountKey_;
}

// A list counts as tracked when it has a recorded time or a recorded version. The two maps can
// hold different ids, as a list just edited has a time but no version yet, so both are walked. The
// table is saved once at the end and not per list.
void ListSyncService::claimTrackedLists() {
    if (accountKey_.empty()) return;
    for (const auto& [id, time] : lastModifiedTimes_) listAccounts_.claim(id, accountKey_);
    for (const auto& [id, version] : knownVersions_) listAccounts_.claim(id, accountKey_);
    listAccounts_.save();
}

// Told once in the life of this object: the flag is set on the first non-zero count and nothing
// here clears it, so periodic passes do not repeat the message. It is set before the host is
// looked at, so without a host the log line is the only trace.
void ListSyncService::noteOtherAccountsLists(std::size_t count) {
    if (count == 0 || otherAccountsToldOf_) return;
    otherAccountsToldOf_ = true;
    Log::info(fmt::format("{}{} list(s) of another account stay on this device and are not synced with this one", kTag, count));
    if (deps_.host)
        deps_.host->showSnackbar("Lists kept on this device",
                                 count == 1 ? "1 list was made under another account. It stays on this device and is not synced to this one."
                                            : std::to_string(count) +
                                                  " lists were made under another account. They stay on this device and are not synced to this one.");
}

// The scheduled callbacks hold a bare `this`, so they must be cancelled before the members go.
// Suspended coroutines are covered separately by lifetime_.guard(); that is why the catch-all
// blocks below call rethrowIfOwnerGone() before they touch a member.
ListSyncService::~ListSyncService() { onClose(); }

// ---- Lifecycle ----------------------------------------------------------------------------------

Future<void> ListSyncService::init() {
    Log::info("Initializing ListSyncService");
    // No pass is running yet at this point, so a flag left on would show a sync that nothing will
    // ever end.
    if (isSyncing_.value()) {
        Log::warning("Sync flag was true during initialization, resetting to false");
        isSyncing_.set(false);
    }
    const std::optional<nlohmann::json> stored = co_await lifetime_.guard(deps_.storage->getSyncData());
    const std::int64_t now = deps_.clock->now().micros;
    // An absent record is handed over as JSON null, so the defaults come from the reader and the
    // lines below copy the fields in the same way whether or not something was stored.
    const SyncDataRecord record = readSyncDataRecord(stored ? *stored : nlohmann::json(), now);
    if (!record.present) Log::info("No sync data found, using default initialization");
    else Log::info("Found sync data in storage");
    for (const auto& warning : record.warnings) Log::warning(kTag + warning);
    automaticSyncEnabled_ = record.automaticSyncEnabled;
    lastModifiedTimes_ = record.lastModifiedTimes;
    pendingSyncs_ = record.pendingSyncs;
    deletedLists_ = record.deletedLists;
    lastFolderUpdate_ = record.lastFolderUpdate;
    knownFoldersVersion_ = record.lastSyncedFoldersVersion;
    folderSnapshot_.clear();
    // The snapshot is the common base of later folder merges, so it is all or nothing: one folder
    // that does not parse empties it and ends the loop. A base with one folder left out would
    // misreport that folder's history to the merge, while an empty base is a case the merge
    // already has to handle.
    for (const auto& f : record.lastSyncedFoldersSnapshot) {
        try {
            Folder folder = Folder::fromJson(toApp(f));
            if (folder.id != Folder::allFolderId) folderSnapshot_.push_back(std::move(folder));
        } catch (const std::exception& e) {
            Log::warning(std::string("Could not parse lastSyncedFoldersSnapshot: ") + e.what());
            folderSnapshot_.clear();
            break;
        }
    }
    foldersDirty_ = record.foldersDirty;
    intentionallyDeletedFolderIds_ = record.intentionallyDeletedFolderIds;
    knownVersions_ = record.lastSyncedListVersions;
    rejectedVersions_ = record.rejectedListVersions;
    listsDirty_ = record.listsDirty;
    pendingUploads_ = record.pendingListUploads;
    agreedHashes_ = record.agreedListHashes;
    if (record.present) co_await lifetime_.guard(loadUserConfirmationFlag());
    offlineQueue_.clear();
    for (const auto& e : record.offlineSyncQueue) offlineQueue_.push_back({e.listId, e.isNewList, e.timestamp});
    pendingSyncCount_.set(pendingSyncs_.size());

    // The table is loaded before claimTrackedLists() because that call ends by saving the same
    // table. Both need lastModifiedTimes_ and knownVersions_, which were filled above.
    listAccounts_.load();
    claimTrackedLists();
    removeLeftoverTemporaries();
    // A dirty mark lost with a crash: the file no longer holds the text last agreed.
    bool marked = false;
    for (const auto& [id, hash] : agreedHashes_) {
        if (listsDirty_.count(id)) continue;
        const auto text = readListFile(id);
        // A list whose file cannot be read gives no text and is left unmarked: there is nothing to
        // upload. Only a file that exists and hashes differently from the agreed text is taken as
        // an edit whose mark was lost.
        if (text && Sha1::hexOf(*text) != hash) {
            Log::info(kTag + std::string("listSync ") + id + " differs from its agreed text — marking dirty");
            // Set directly and not through markDirty(), which would start a detached save for each
            // list; the single awaited save after the loop covers them together.
            listsDirty_.insert(id);
            pendingSyncs_.insert(id);
            marked = true;
        }
    }
    if (marked) co_await lifetime_.guard(saveOccState());

    refreshFoldersFromHost();
    // A host without folders yet still leaves one entry to show. This folder belongs to the device
    // and is filtered out before folders are compared or uploaded.
    if (folders_.empty()) folders_.push_back(Folder{Folder::allFolderId, "All Lists", QStringList(), std::nullopt, std::nullopt});
    startSyncTimer();
    if (automaticSyncEnabled_) {
        // The handle is cleared first inside the callback because the timer has already fired and
        // must not be cancelled later. The lock is looked at only when the three seconds are over,
        // since an edit or a manual sync may have started a run meanwhile.
        initialSyncTimer_ = deps_.clock->schedule(3s, [this] {
            initialSyncTimer_.reset();
            if (lock_.isLocked()) {
                Log::debug("Skipping initial sync - sync already in progress");
                return;
            }
            Log::info("Triggering initial sync after startup");
            syncAll(false, false).detach();
        });
    } else {
        Log::info("Automatic sync is disabled - skipping initial sync");
    }
}

void ListSyncService::removeLeftoverTemporaries() {
    // A process killed inside an atomic write leaves its temporary beside the list; the write
    // removes it only when that list is written again, which an agreed list may never be. Each
    // goes under its list's file lock, so no write of this process is using it.
    if (deps_.listsDirectory.isEmpty()) return;
    const QDir dir(deps_.listsDirectory);
    int removed = 0;
    // The eight question marks match exactly eight characters, and Hidden is included so that
    // names starting with a dot are found as well. The glob is only a first sieve;
    // isAtomicWriteTemporary() below has the last word before a file is removed.
    for (const QString& name : dir.entryList({QStringLiteral("*.xml.????????.tmp")}, QDir::Files | QDir::Hidden)) {
        // Thirteen is the length of the suffix: a dot, eight characters and ".tmp", so 1 + 8 + 4.
        // For "abc.xml.1a2b3c4d.tmp", 20 characters long, the first 7 remain, "abc.xml", which is
        // the file whose lock guards the removal.
        const QString target = name.left(name.size() - 13);
        if (!isAtomicWriteTemporary(name, target)) continue;
        FileLocks::shared().withFileLock(dir.filePath(target), [&] {
            if (QFile::remove(dir.filePath(name))) ++removed;
        });
    }
    if (removed) Log::info(fmt::format("{}Removed {} leftover temporary file(s) of interrupted list writes", kTag, removed));
}

// Each timer fires once, and the callback arms the next one, so a period whose sync was skipped
// does not break the chain. The flag is read again at each arming, so switching automatic sync off
// ends it. Cancelling the old handle first keeps a second call from leaving two chains running.
void ListSyncService::startSyncTimer() {
    if (syncTimer_) deps_.clock->cancel(*syncTimer_);
    syncTimer_.reset();
    if (!automaticSyncEnabled_) {
        Log::info("Automatic sync is disabled - not starting periodic sync timer");
        return;
    }
    syncTimer_ = deps_.clock->schedule(kPeriod, [this] {
        syncTimer_.reset();
        if (lock_.isLocked()) {
            Log::debug("Skipping periodic sync - sync already in progress");
        } else {
            Log::debug("Periodic sync timer triggered");
            syncAll(false, true).detach();
        }
        // Armed without waiting for the detached sync above. If that sync outlasts the period, the
        // next callback finds the lock held and skips.
        startSyncTimer();
    });
}

// Stops the periodic and the initial timer only. Delayed single-list syncs stay scheduled; they
// still fire and then turn back at the automaticSyncEnabled_ check in syncSingleListOnly().
void ListSyncService::stopSyncTimer() {
    if (syncTimer_) deps_.clock->cancel(*syncTimer_);
    syncTimer_.reset();
    if (initialSyncTimer_) deps_.clock->cancel(*initialSyncTimer_);
    initialSyncTimer_.reset();
}

// May run twice, once by an explicit call and once from the destructor: handles are reset and the
// map is cleared, so the second run finds nothing to cancel. The clock can be the shared system
// clock, which outlives this object, so a timer left behind would call into freed memory.
void ListSyncService::onClose() {
    stopSyncTimer();
    for (auto* t : {&watchdog_, &folderTimer_, &deletedTimer_}) {
        if (*t) deps_.clock->cancel(**t);
        t->reset();
    }
    for (const auto& [id, timer] : listTimers_) deps_.clock->cancel(timer);
    listTimers_.clear();
}

// The member changes at once, so checks made while the record is being written already see the new
// choice. Switching on does not sync immediately: startSyncTimer() makes the first run due one
// kPeriod later.
Future<void> ListSyncService::setAutomaticSyncEnabled(bool enabled) {
    Log::info(std::string("Setting automatic sync to: ") + boolText(enabled));
    automaticSyncEnabled_ = enabled;
    const std::function<void(nlohmann::json&)> change = [enabled](nlohmann::json& r) { r["automaticSyncEnabled"] = enabled; };
    co_await lifetime_.guard(deps_.storage->mutateSyncData(change));
    if (enabled) startSyncTimer();
    else stopSyncTimer();
}

std::optional<UtcTime> ListSyncService::lastModifiedTime(const std::string& id) const {
    auto it = lastModifiedTimes_.find(id);
    if (it == lastModifiedTimes_.end()) return std::nullopt;
    return UtcTime{it->second};
}

// ---- Checks and the lock -------------------------------------------------------------------------

Future<bool> ListSyncService::online() {
    // Without a probe the device is taken to be online and the requests themselves have to fail.
    // With one, the wait is limited, and no answer in time counts as offline, so a hanging probe
    // cannot hold up a sync for good.
    if (!deps_.isOnline) co_return true;
    auto pendingBoundedWait = boundedWait(*deps_.clock, deps_.isOnline(), kOnlineLimit);
    const auto answer = co_await lifetime_.guard(pendingBoundedWait);
    co_return answer.value_or(false);
}

// A success is reused for five minutes, 5 * 60 * 1000 * 1000 = 300,000,000 microseconds: a check
// at 12:00:00 still answers at 12:04:59, while at 12:05:00 the token is requested again. `now` is
// taken before the wait, so the window counts from the start of the request. A timeout and an
// empty token both give false and leave the stored time alone.
Future<bool> ListSyncService::verifyToken() {
    const std::int64_t now = deps_.clock->now().micros;
    if (lastTokenVerification_ && now - *lastTokenVerification_ < std::int64_t{5} * 60 * 1000 * 1000) co_return true;
    if (!deps_.refreshToken) co_return true;
    auto pendingBoundedWait = boundedWait(*deps_.clock, deps_.refreshToken(false), kTokenLimit);
    const auto token = co_await lifetime_.guard(pendingBoundedWait);
    if (token && *token) {
        lastTokenVerification_ = now;
        co_return true;
    }
    co_return false;
}

// Clears a stop request as well as the old timer, so that a pass does not inherit the order to
// stop that was meant for an earlier one.
void ListSyncService::startWatchdog() {
    if (watchdog_) deps_.clock->cancel(*watchdog_);
    stopRequested_ = false;
    watchdog_ = deps_.clock->schedule(kWatchdog, [this] {
        watchdog_.reset();
        // Freeing the lock under a running pass would let a second writer in; ask it to stop.
        Log::warning(tagged("Lock timeout, asking the running sync to stop"));
        // Read between two lists in reconcileListsOcc() and between two chunks in uploadChunks().
        // A request already under way is not cut off, so the pass ends some time after this and
        // then releases the lock itself.
        stopRequested_ = true;
    });
}

// Undoes what listPass() set up, and has to run on each of its exits once the lock is taken. The
// flags are cleared before the release: whoever gets the lock next sets isSyncing_ to true, and
// clearing it afterwards would wipe that out.
void ListSyncService::endPass() {
    if (watchdog_) deps_.clock->cancel(*watchdog_);
    watchdog_.reset();
    stopRequested_ = false;
    isSyncing_.set(false);
    lock_.release();
}

// ---- Full sync ----------------------------------------------------------------------------------

Future<void> ListSyncService::syncAll(bool isManualSync, bool isPeriodicSync) {
    // The steps are token, list pass (folders included), a separate folder step if the pass did
    // not reach them, deletions, and a second folder sync if the tree changed meanwhile. An
    // expired session returns here before anything is touched, so pending changes stay. Failures
    // are rethrown to the caller after they have been recorded in lastSyncProblem_.
    Log::info(std::string("Sync started (") + (isManualSync ? "manual" : isPeriodicSync ? "periodic" : "automatic") + ")");
    if (deps_.session && deps_.session->expired()) {
        Log::info("Sync skipped: session expired, sign in again to resume (pending changes preserved)");
        co_return;
    }
    const auto backoff = syncBackoffDelay(lastSyncCompletion_, consecutiveSyncCount_, deps_.clock->now().micros);
    consecutiveSyncCount_ = backoff.consecutiveCount;
    // The delay comes in microseconds and is cut to whole milliseconds: 2,500,000 becomes 2500 ms.
    // The count was stored before the wait, so a second call that arrives during it already sees
    // the new value.
    if (backoff.delayMicros) co_await lifetime_.guard(delay(*deps_.clock, std::chrono::milliseconds(*backoff.delayMicros / 1000)));
    bool passSaidWhy = false;  // the list pass already put its reason where the settings show it
    try {
        const std::vector<Folder> before = folders_;
        // Emptied so that the comparison near the end cannot pick up the tree of an earlier sync.
        // It is filled again only when a folder step finishes in this one; otherwise `before` is
        // used.
        reconciledFolders_.reset();
        if (!co_await lifetime_.guard(verifyToken())) {
            Log::warning("Token verification failed, attempting refresh...");
            lastTokenVerification_.reset();
            if (!co_await lifetime_.guard(verifyToken())) {
                Log::error("Token verification and refresh both failed - aborting sync");
                consecutiveSyncCount_ = 0;
                auto pendingClear = clearPendingSyncsAfterAuthFailure(" pending syncs due to authentication failure");
                co_await lifetime_.guard(pendingClear);
                throw std::runtime_error("Authentication failed: Unable to verify or refresh token");
            }
        }
        // One manifest serves the folders and the lists: a library of a thousand agreed lists
        // would otherwise fetch its whole manifest twice per sync.
        const PassOutcome pass = co_await lifetime_.guard(listPass(isManualSync));
        // foldersSeen stays false when the pass turned back early (offline, lock held, automatic
        // sync off) or failed before the folder step was done. The folders then get a manifest
        // request of their own.
        if (!pass.foldersSeen) {
            // The exception is carried out of the handler because C++ allows no co_await inside a
            // catch block, and clearing the pending syncs has to be awaited.
            std::exception_ptr folderFailure;
            try {
                co_await lifetime_.guard(runFolderSync(true));
            } catch (...) {
                rethrowIfOwnerGone();
                folderFailure = std::current_exception();
            }
            if (folderFailure) {
                const std::string error = describeError(folderFailure);
                Log::warning("Folder sync failed, continuing with list sync: " + error);
                // An authentication failure ends the sync, because the deletions that follow would
                // be refused in the same way. Other folder failures are logged and the sync goes
                // on.
                if (isAuthenticationFailure(error)) {
                    auto pendingClear = clearPendingSyncsAfterAuthFailure(" pending syncs due to authentication failure in folder sync");
                    co_await lifetime_.guard(pendingClear);
                    std::rethrow_exception(folderFailure);
                }
            }
        }
        co_await lifetime_.guard(syncDeletedListsOnly());
        // A folder edit made after the folder step (or while no folder step ran) waits for no
        // later sync: the folders are synced again. Compared with what the step reconciled, so
        // that the step's own adoption does not count as an edit.
        if (hasFolderStructureChanged(reconciledFolders_ ? *reconciledFolders_ : before, folders_)) {
            Log::warning("Folder sync race condition detected during sync");
            co_await lifetime_.guard(delay(*deps_.clock, std::chrono::seconds(1)));
            co_await lifetime_.guard(syncFolderStructureOnly());
        }
        // These two values feed the backoff of the next call. A failure sets the count to zero and
        // leaves the completion time as it was.
        lastSyncCompletion_ = deps_.clock->now().micros;
        ++consecutiveSyncCount_;
        if (pass.listsNotSynced.empty()) {
            Log::info("Sync completed");
        } else {
            // Folders and deletions may have gone; the lists did not, and nobody is told they did.
            Log::info("Sync finished without syncing lists: " + pass.listsNotSynced);
            // Noted just before the throw so that the handler below keeps the text the pass wrote.
            // Offline, for instance, the settings go on showing "Not synced: no connection. Your
            // lists sync when you are back online." and not the shorter reason carried by the
            // exception.
            passSaidWhy = !lastSyncProblem_.value().empty();
            if (isManualSync) throw std::runtime_error("Lists not synced: " + pass.listsNotSynced);
        }
    } catch (...) {
        rethrowIfOwnerGone();
        const std::string error = describeError(std::current_exception());
        Log::error("Comprehensive sync failed: " + error);
        if (!passSaidWhy) lastSyncProblem_.set("Not synced: " + error);
        consecutiveSyncCount_ = 0;
        throw;
    }
}

// Apart from the loss of the owner, a failure is not thrown but returned in listsNotSynced, so
// that syncAll() can still try folders and deletions. An empty listsNotSynced means the lists were
// synced; foldersSeen tells whether the folders still need a step of their own.
Future<ListSyncService::PassOutcome> ListSyncService::listPass(bool isManualSync) {
    PassOutcome outcome;
    if (!co_await lifetime_.guard(online())) {
        Log::info(std::string(kTag) + "Device is offline, skipping sync");
        lastSyncProblem_.set("Not synced: no connection. Your lists sync when you are back online.");
        outcome.listsNotSynced = "no internet connection";
        co_return outcome;
    }
    // A manual sync goes on and waits for the lock below, since the user asked for it. Other syncs
    // turn back, as the running one or the next period will cover them.
    if (lock_.isLocked() && !isManualSync) {
        Log::debug(std::string(kTag) + "Sync already in progress, skipping");
        outcome.listsNotSynced = "another sync is running";
        co_return outcome;
    }
    // With automatic sync off the user's own "Sync Now" is the one trigger left, and it syncs.
    if (!automaticSyncEnabled_ && !isManualSync) {
        Log::debug(std::string(kTag) + "Skipping sync (automatic sync disabled)");
        outcome.listsNotSynced = "automatic sync is off";
        co_return outcome;
    }
    if (lock_.isLocked()) Log::debug(std::string(kTag) + "Sync locked, waiting...");
    co_await lifetime_.guard(lock_.acquire());
    // Started only once the lock is held, so time spent waiting behind another run is not charged
    // to this pass.
    startWatchdog();
    Log::info(std::string(kTag) + "====== list sync pass ======");
    isSyncing_.set(true);
    syncCompleted_.set(false);
    // Results of this pass alone. reconcileListsOcc() hands modifiedListIds_ on as "handled this
    // pass", so an entry from an earlier pass would make it treat a list as already dealt with.
    modifiedListIds_.clear();
    listsChanged_.set(false);
    overwrittenListIds_.clear();
    conflictCopyNames_.clear();
    try {
        auto pendingBoundedWait = boundedWait(*deps_.clock, deps_.api->getManifest(), kManifestLimit);
        const auto manifest = co_await lifetime_.guard(pendingBoundedWait);
        // Two layers of optional: the outer one is empty when the wait ran out, the inner one when
        // the fetch came back without a manifest. The log tells them apart; the user sees the same
        // message for both.
        if (!manifest || !*manifest) {
            Log::error(std::string(kTag) + (manifest ? "Failed to fetch manifest" : "Manifest fetch timed out after 45s"));
            lastSyncProblem_.set("Not synced: the sync server did not answer.");
            // Needed here because this return bypasses the endPass() at the bottom; without it the
            // lock would stay held and later syncs would be shut out.
            endPass();
            outcome.foldersSeen = true;  // asking again for the folders would fail or wait as long
            outcome.listsNotSynced = "the sync server did not answer";
            co_return outcome;
        }
        const SyncManifest& m = **manifest;
        Log::info(fmt::format("{}Manifest fetched: lists={} folders={}", kTag, m.lists.size(), m.folders.size()));
        // Remote deletions of lists this device tracks.
        std::vector<std::string> remoteDeleted;
        // Only lists with a recorded time are acted on. The manifest may also name deletions of
        // lists this device never had, and for those there is nothing to remove.
        for (const auto& id : m.deletedListIds)
            if (lastModifiedTimes_.count(id)) remoteDeleted.push_back(id);
        if (!remoteDeleted.empty()) {
            co_await lifetime_.guard(applyDeletedListsLocally(remoteDeleted));
            // The bookkeeping goes after applyDeletedListsLocally(), which still needs the dirty
            // mark, the version and the agreed hash to decide whether local edits deserve a copy.
            // Noting the id as modified keeps the list step further down from handling it a second
            // time.
            for (const auto& id : remoteDeleted) {
                lastModifiedTimes_.erase(id);
                knownVersions_.erase(id);
                listsDirty_.erase(id);
                agreedHashes_.erase(id);
                noteModified(id);
            }
            Log::info(fmt::format("{}Applied {} remote deletions locally", kTag, remoteDeleted.size()));
        }
        refreshFoldersFromHost();
        markFoldersDirty();
        {
            // Taken while lock_ is held. The order is always lock_ first and then folderLock_;
            // runFolderSync() takes folderLock_ alone, so the two cannot wait for each other. The
            // inner block ends the hold before the slow list step begins, so folder syncs need not
            // wait for it.
            co_await lifetime_.guard(folderLock_.acquire());
            AsyncLock::Held held(folderLock_);
            co_await lifetime_.guard(reconcileFoldersOcc(m));
            co_await lifetime_.guard(saveFoldersState());
            reconciledFolders_ = folders_;
        }
        outcome.foldersSeen = true;
        // A manifest without list versions comes from a server that cannot check a base version,
        // so the lists are then compared by time alone.
        if (m.listVersions)
            co_await lifetime_.guard(reconcileListsOcc(m));
        else
            co_await lifetime_.guard(reconcileListsLegacy(m));
        // Deletions are settled after the lists so that the saveAll() below stores both in one go.
        // That call is what writes a shortened deletedLists_ to the record.
        co_await lifetime_.guard(localDeletions(m));
        claimTrackedLists();
        co_await lifetime_.guard(saveAll());
        lastSyncProblem_.set(std::string());
        syncCompleted_.set(true);
        if (!modifiedListIds_.empty() && deps_.host) {
            // The lists are already synced and saved here, so a failed refresh of the host's
            // metadata is logged and does not turn the pass into a failure.
            try {
                co_await lifetime_.guard(deps_.host->refreshArmyListMetadata());
            } catch (...) {
                rethrowIfOwnerGone();
                Log::warning(std::string(kTag) + "Post-sync metadata refresh failed: " + describeCurrentError());
            }
        }
        Log::info(fmt::format("{}====== list sync done ({} modified) =======", kTag, modifiedListIds_.size()));
        // The watchdog cut the pass short: what it did not reach is still to sync.
        if (stopRequested_) {
            outcome.listsNotSynced = "the sync ran too long and stopped part-way";
            lastSyncProblem_.set("Not synced: " + outcome.listsNotSynced);
        }
        showOverwrittenSnackbar();
    } catch (...) {
        rethrowIfOwnerGone();
        const std::string error = describeCurrentError();
        Log::error(std::string(kTag) + "Sync failed: " + error);
        lastSyncProblem_.set("Not synced: " + error);
        // Control goes on to endPass() below, so the lock is released after a failure as well.
        // What the pass had already saved stays saved.
        outcome.listsNotSynced = error;
    }
    endPass();
    co_return outcome;
}

// Collects the facts for one list at a time, lets decideListRow() choose, and carries the choice
// out. Downloads happen inside the loop, while uploads are gathered and sent in chunks at the end.
// Manifest lists come first, then local files, and `seen` keeps a list found on both sides from
// being handled twice.
Future<void> ListSyncService::reconcileListsOcc(const SyncManifest& m) {
    const auto& versions = *m.listVersions;
    // The host's list of corrupt ids may lag behind the disk, so f.corrupt below also demands that
    // the text just read is unusable. A file repaired in the meantime is treated as healthy.
    const std::set<std::string> corrupt = deps_.host ? deps_.host->corruptListIds() : std::set<std::string>{};
    std::vector<std::string> candidates;
    std::set<std::string> seen;
    for (const auto& [id, meta] : m.lists)
        if (seen.insert(id).second) candidates.push_back(id);
    // Lists deleted here are left out of `local` even if a file is still around, so they are not
    // uploaded again. They can still be candidates through the manifest, with deletedLocally set.
    std::set<std::string> local;
    for (const auto& id : localListIds())
        if (!deletedLists_.count(id)) {
            local.insert(id);
            if (seen.insert(id).second) candidates.push_back(id);
        }
    std::vector<Collected> collected;
    int adoptions = 0, noOps = 0, transitions = 0, discarded = 0, knownUnusable = 0;
    std::size_t otherAccounts = 0;
    for (const auto& id : candidates) {
        if (stopRequested_) break;
        if (!ListId::isValid(id)) continue;  // an id that cannot name a file is never written
        // Another account's list goes neither up into this account nor under its server copy.
        if (belongsToAnotherAccount(id)) {
            // Adds 1 when this device holds a file of the list and 0 when it is known from the
            // manifest alone, so the notice counts only lists that really are on the device.
            otherAccounts += local.count(id);
            continue;
        }
        const SyncListMeta* meta = m.find(id);
        ListRowFacts f;
        f.deletedLocally = deletedLists_.count(id) > 0;
        f.handledThisPass = modifiedListIds_.count(id) > 0;
        f.isLocal = local.count(id) > 0;
        const auto text = readListFile(id);
        f.localFileExists = text.has_value();
        f.corrupt = corrupt.count(id) && text && !isUsableRosterPayload(*text);
        f.inManifest = meta != nullptr;
        // The server version is taken only together with a manifest entry. That is what makes meta
        // safe to dereference in the reclaim check further down.
        if (auto v = versions.find(id); v != versions.end() && meta) f.server = v->second;
        if (auto k = knownVersions_.find(id); k != knownVersions_.end()) f.known = k->second;
        if (auto r = rejectedVersions_.find(id); r != rejectedVersions_.end()) f.rejected = r->second;
        f.dirty = listsDirty_.count(id) > 0;
        // Has to come before the decision. An upload whose answer was lost leaves the server one
        // version ahead of the known one, which looks just like a change from another device; once
        // it is reclaimed, f.known equals f.server and the row is judged on the dirty mark.
        if (needsReclaimCheck(f.known, f.server) && reclaimLostUpload(id, *f.server, meta->clientModifiedAt)) f.known = f.server;
        const ListRowAction action = decideListRow(f);
        const std::string line = fmt::format("{}listSync decision={} platform={} listId={} known={} server={} dirty={}", kTag,
                                             listRowActionName(action), deps_.platform, id, versionText(f.known),
                                             versionText(f.server), boolText(f.dirty));
        switch (action) {
        case ListRowAction::none: break;
        case ListRowAction::skipKnownUnusable: ++knownUnusable; break;
        case ListRowAction::quarantineCorruptLocal:
            Log::warning(line);
            quarantine(id);
            break;
        case ListRowAction::adoptCorruptLocal:
            Log::warning(line);
            // The mark is dropped only if the server copy was really written. If the adoption
            // fails, the row looks the same next time and is tried again.
            if (co_await lifetime_.guard(adoptServerList(id))) {
                listsDirty_.erase(id);
                ++adoptions;
            }
            break;
        case ListRowAction::create:
        case ListRowAction::upload: {
            // Base 0 tells the server that the list should not exist there yet; an update sends
            // the version the local text is built on. So a new list goes out with 0, and one last
            // synced at version 4 goes out with 4 and is refused if the server has moved on.
            const std::int64_t base = action == ListRowAction::create ? 0 : *f.known;
            // Taken just before the file is read, with no suspension between the two. An edit made
            // while the chunk is on its way raises the number, and clearDirtyIfUnchanged() then
            // keeps the mark.
            const std::int64_t generation = generationOf(id);
            if (auto payload = buildUploadPayload(id)) {
                (*payload)["baseVersion"] = base;
                collected.push_back({id, std::move(*payload), generation, base});
            }
            break;
        }
        case ListRowAction::clearDirtyMissingFile: clearDirty(id); break;
        case ListRowAction::noOp: ++noOps; break;
        case ListRowAction::skipStaleManifest: Log::warning(line); break;
        case ListRowAction::adoptTransition:
            Log::info(line);
            if (co_await lifetime_.guard(adoptServerList(id))) {
                listsDirty_.erase(id);
                ++transitions;
            }
            break;
        case ListRowAction::adopt:
            // A first sync may adopt hundreds of lists, so only the first lines are logged. The
            // counter rises on success, so failed adoptions do not use up these lines.
            if (adoptions < 3) Log::info(line);
            if (co_await lifetime_.guard(adoptServerList(id))) ++adoptions;
            break;
        case ListRowAction::serverWinsDiscardedLocalDirty:
            Log::warning(line);
            if (co_await lifetime_.guard(adoptServerList(id))) {
                // Entered only when the server copy has replaced the local file;
                // showOverwrittenSnackbar() names or counts these lists at the end of the pass.
                overwrittenListIds_.insert(id);
                listsDirty_.erase(id);
                ++discarded;
            }
            break;
        }
    }
    if (adoptions > 3) Log::info(fmt::format("{}listSync adopt count={} (only first 3 logged)", kTag, adoptions));
    if (noOps || transitions || discarded)
        Log::info(fmt::format("{}listSync summary noOp={} adopt={} adoptTransition={} discarded={} pendingUploads={}", kTag, noOps,
                              adoptions, transitions, discarded, collected.size()));
    if (knownUnusable)
        Log::info(fmt::format("{}listSync skipped {} known-unusable payload(s) without download (server versions unchanged)", kTag,
                              knownUnusable));
    if (unusablePayloadCount_ > 0) {
        Log::warning(fmt::format("{}{} remote list payload(s) skipped as unusable (empty/truncated/nameless)", kTag, unusablePayloadCount_));
        unusablePayloadCount_ = 0;
    }
    // A rejected version is remembered only while the server still offers that same version. If
    // version 7 was rejected and the manifest now says 8, or no longer gives a version, the entry
    // goes, and the next pass is free to download again.
    for (auto it = rejectedVersions_.begin(); it != rejectedVersions_.end();) {
        auto v = versions.find(it->first);
        if (v == versions.end() || v->second != it->second) it = rejectedVersions_.erase(it);
        else ++it;
    }
    noteOtherAccountsLists(otherAccounts);
    // If the watchdog asked for a stop during the loop, uploadChunks() returns before its first
    // request, and the gathered lists stay dirty for the next pass.
    auto pendingUploadChunks = uploadChunks(std::move(collected));
    co_await lifetime_.guard(pendingUploadChunks);
}

// Works chunk by chunk: note the uploads, save the notes, send, apply the answers, save again.
// Each chunk is complete in itself, so a stop or a failure between two chunks loses nothing that
// was already confirmed.
Future<void> ListSyncService::uploadChunks(std::vector<Collected> collected) {
    for (std::size_t from = 0; from < collected.size(); from += listUploadChunkSize) {
        if (stopRequested_) break;
        const std::size_t to = std::min(collected.size(), from + listUploadChunkSize);
        std::vector<Json> payloads;
        for (std::size_t i = from; i < to; ++i) {
            noteUpload(collected[i].payload);
            payloads.push_back(collected[i].payload);
        }
        // The notes must be in the record before the request leaves. If the app dies between the
        // server's commit and the answer, the note is what lets reclaimLostUpload() recognise the
        // new server version as this device's own.
        co_await lifetime_.guard(saveOccState());
        auto pendingBatchUpsertWithOcc = deps_.api->batchUpsertWithOcc(std::move(payloads));
        const std::vector<ListUpsertResult> results = co_await lifetime_.guard(pendingBatchUpsertWithOcc);
        // Answers are matched by list id and not by position, so a reordered or shortened reply
        // cannot credit one list with another's version. The pointers refer into `results`, which
        // lives until the end of this chunk.
        std::map<std::string, const ListUpsertResult*> byId;
        for (const auto& r : results)
            if (auto id = r.id()) byId[*id] = &r;
        for (std::size_t i = from; i < to; ++i) {
            const Collected& c = collected[i];
            auto found = byId.find(c.id);
            // Without an answer nothing is settled: the upload note and the dirty mark both stay,
            // so the next pass can either reclaim the upload or send it again.
            if (found == byId.end()) {
                Log::warning(fmt::format("{}listSync upload result missing for {} — will retry next sync", kTag, c.id));
                continue;
            }
            // Any answer settles the note, a conflict or a deletion as well. A note kept after a
            // refusal could later claim another device's version as this device's own.
            pendingUploads_.resolve(c.id);
            const ListUpsertResult& r = *found->second;
            if (const auto* ok = r.asSuccess()) {
                if (ok->listVersion) knownVersions_[c.id] = *ok->listVersion;
                // The agreed text is the one that was sent, taken from the payload. The file may
                // have been edited since, and hashing it now would declare that edit synced.
                if (auto text = c.payload.find("rosterData"); text != c.payload.end() && text->is_string())
                    recordAgreedText(c.id, text->get<std::string>());
                clearDirtyIfUnchanged(c.id, c.generation);
                lastModifiedTimes_[c.id] = timeOf(ok->clientModifiedAt, ok->updatedAt);
                noteModified(c.id);
                pendingSyncs_.erase(c.id);
                newListIds_.erase(c.id);
                Log::info(fmt::format("{}listSync decision=upload-ok listId={} newVersion={} bytes={}", kTag, c.id,
                                      versionText(ok->listVersion), versionText(ok->r2Bytes)));
            } else if (const auto* conflict = r.asConflict()) {
                // Base 0 means the list was not known to the server when it was sent. The message
                // about replaced local changes is meant for lists synced before, so a new one is
                // left out of it.
                const bool wasNew = c.base == 0;
                // False means the local file was not replaced, for example because the list is
                // open in the editor. The dirty mark and the old version then stay, so the next
                // pass meets the same conflict again. A conflict version of 0 carries no usable
                // version and is not recorded.
                if (co_await lifetime_.guard(overwriteFromConflict(c.id, *conflict))) {
                    if (!wasNew) overwrittenListIds_.insert(c.id);
                    listsDirty_.erase(c.id);
                    if (conflict->listVersion > 0) knownVersions_[c.id] = conflict->listVersion;
                    Log::warning(fmt::format("{}listSync decision=server-wins-on-upload listId={} serverVersion={} sentBaseVersion={} snackbar={}",
                                             kTag, c.id, conflict->listVersion, c.base, boolText(!wasNew)));
                }
            } else {
                co_await lifetime_.guard(applyServerDeletedVerdict(c.id));
            }
        }
        // Saved after each chunk so that versions already granted survive a crash in a later one.
        // Without them the next start would send those lists on outdated bases.
        co_await lifetime_.guard(saveLastModifiedTimes());
        co_await lifetime_.guard(saveOccState());
    }
}

// Last writer wins, used when the manifest has no list versions. Downloads come first; what they
// touched is left out of the uploads, so a text that has just arrived is not sent straight back.
Future<void> ListSyncService::reconcileListsLegacy(const SyncManifest& m) {
    int downloads = 0, skipped = 0;
    for (const auto& [id, meta] : m.lists) {
        if (!ListId::isValid(id) || deletedLists_.count(id)) continue;
        // count() is asked first because operator[] on the map would create an entry with time 0
        // for a list that has none. An absent time reaches the rule as "no local time", not as a
        // very old one.
        const auto local = lastModifiedTimes_.count(id) ? std::optional<std::int64_t>(lastModifiedTimes_[id]) : std::nullopt;
        if (!legacyShouldDownload(local, meta.updatedAt.micros)) {
            ++skipped;
            continue;
        }
        const auto detail = co_await lifetime_.guard(deps_.api->getListDetail(id));
        if (!detail || !detail->payloadUrl) continue;
        const auto text = co_await lifetime_.guard(deps_.api->downloadRosterXml(*detail->payloadUrl));
        if (!text) continue;
        if (writeServerCopy(id, *text)) {
            lastModifiedTimes_[id] = timeOf(detail->clientModifiedAt, detail->updatedAt);
            noteModified(id);
            ++downloads;
        }
    }
    if (downloads) {
        Log::info(fmt::format("{}(legacy-lww) Downloaded {} lists, skipped {}", kTag, downloads, skipped));
        co_await lifetime_.guard(saveLastModifiedTimes());
    }
    std::vector<Json> payloads;
    std::size_t otherAccounts = 0;
    for (const auto& id : localListIds()) {
        // Leaves out lists deleted here, and those downloaded above or removed by a remote
        // deletion earlier in the pass.
        if (deletedLists_.count(id) || modifiedListIds_.count(id)) continue;
        if (belongsToAnotherAccount(id)) {
            ++otherAccounts;
            continue;
        }
        const SyncListMeta* meta = m.find(id);
        const auto local = lastModifiedTimes_.count(id) ? std::optional<std::int64_t>(lastModifiedTimes_[id]) : std::nullopt;
        // The 0 is a filler for a list that is not in the manifest; the first argument tells the
        // rule whether the time means anything.
        if (!legacyShouldUpload(meta != nullptr, local, meta ? meta->updatedAt.micros : 0)) continue;
        if (auto payload = buildUploadPayload(id)) payloads.push_back(std::move(*payload));
    }
    noteOtherAccountsLists(otherAccounts);
    for (std::size_t from = 0; from < payloads.size(); from += listUploadChunkSize) {
        std::vector<Json> chunk(payloads.begin() + static_cast<std::ptrdiff_t>(from),
                                payloads.begin() + static_cast<std::ptrdiff_t>(std::min(payloads.size(), from + listUploadChunkSize)));
        auto pendingBatchUpsert = deps_.api->batchUpsert(std::move(chunk));
        const auto results = co_await lifetime_.guard(pendingBatchUpsert);
        for (const auto& r : results) {
            lastModifiedTimes_[r.id] = timeOf(r.clientModifiedAt, r.updatedAt);
            noteModified(r.id);
            pendingSyncs_.erase(r.id);
            Log::info(fmt::format("{}(legacy-lww) Uploaded list: {} ({} bytes)", kTag, r.id, versionText(r.r2Bytes)));
        }
        co_await lifetime_.guard(saveLastModifiedTimes());
    }
}

// Fetches the server's text of one list and makes it the local one. True means the file was
// written and the time, version and pending state were updated with it. On false the local file is
// unchanged, and the caller must keep its dirty mark. The caller is also the one to save the
// record.
Future<bool> ListSyncService::adoptServerList(std::string id) {
    const auto detail = co_await lifetime_.guard(deps_.api->getListDetail(id));
    if (!detail || !detail->payloadUrl) co_return false;
    // Checked before the download to spare the transfer. writeServerCopy() checks again, because
    // the user may open the list while the text is on its way.
    if (isListBeingEdited(id)) {
        Log::info(std::string(kTag) + "adopt of " + id + " deferred — open in editor");
        co_return false;
    }
    const auto text = co_await lifetime_.guard(deps_.api->downloadRosterXml(*detail->payloadUrl));
    if (!text || !isUsableRosterPayload(*text)) {
        // The version is noted only when this device has no file of the list. reconcileListsOcc()
        // passes it to the decision as rejected, which is how the same payload can be skipped
        // without a download until the server's version changes. Only a text that did arrive adds
        // to the count of unusable payloads.
        if (detail->listVersion && !readListFile(id)) rejectedVersions_[id] = *detail->listVersion;
        if (text) ++unusablePayloadCount_;
        co_return false;
    }
    if (!writeServerCopy(id, *text)) co_return false;
    lastModifiedTimes_[id] = timeOf(detail->clientModifiedAt, detail->updatedAt);
    if (detail->listVersion) knownVersions_[id] = *detail->listVersion;
    rejectedVersions_.erase(id);
    pendingSyncs_.erase(id);
    noteModified(id);
    co_return true;
}

// ---- Single-list sync ---------------------------------------------------------------------------

Future<void> ListSyncService::markListModified(std::string id, std::optional<UtcTime> time, bool isNewList) {
    // Records an edit in memory, patches the sync record and schedules the upload; nothing in here
    // waits for the network. A new list is tried at once, an edited one after the debounce.
    if (belongsToAnotherAccount(id)) {
        // Edited here, it is still the other account's: it syncs when that account signs in.
        Log::info(std::string(kTag) + "List " + id + " belongs to another account; its edit is not synced with this one");
        co_return;
    }
    // Without a given time the file's own modification time is used, so a mark set late still
    // carries the time of the edit. The current time is used only when there is no file to ask.
    if (!time) {
        if (auto path = filePathOf(id); path && QFileInfo::exists(*path))
            time = UtcTime::fromMillis(QFileInfo(*path).lastModified().toMSecsSinceEpoch());
        else
            time = deps_.clock->now();
    }
    lastModifiedTimes_[id] = time->micros;
    // Made or edited under this account: from now on it is this account's list.
    if (!accountKey_.empty()) {
        listAccounts_.claim(id, accountKey_);
        listAccounts_.save();
    }
    pendingSyncs_.insert(id);
    pendingSyncCount_.set(pendingSyncs_.size());
    // Also raises the list's generation, which is how an upload already under way learns that its
    // text is no longer the newest.
    markDirty(id);
    addListsToAllListsFolder({id});
    if (isNewList) {
        newListIds_.insert(id);
        Log::info("New list detected: " + id + " - will sync immediately");
    }
    const std::string stamp = iso(time->micros);
    // The stamp and the pending ids are copied now and captured by value, because the change to
    // the record may run after this function has returned and the members have moved on.
    const std::vector<std::string> pending(pendingSyncs_.begin(), pendingSyncs_.end());
    deps_.storage
        ->mutateSyncData([id, stamp, pending](nlohmann::json& r) {
            // The record may lack the object or hold another type under the key; indexing into
            // that by list id would throw. Only the two named fields are touched, so the rest of
            // the record is kept.
            if (!r.contains("lastModifiedTimes") || !r["lastModifiedTimes"].is_object()) r["lastModifiedTimes"] = nlohmann::json::object();
            r["lastModifiedTimes"][id] = stamp;
            r["pendingSyncs"] = pending;
        })
        .detach();
    if (isNewList)
        syncNewListImmediately(id).detach();
    else
        debouncedSyncSingleList(id);
    co_return;
}

// Each edit cancels the timer of the one before, so a list is synced one kDebounce after its last
// edit: ten quick saves lead to one request. Timers are kept per list, so editing one does not
// hold back another. The entry is erased when the timer fires, so a handle already used is not
// cancelled later.
void ListSyncService::debouncedSyncSingleList(const std::string& id) {
    if (auto it = listTimers_.find(id); it != listTimers_.end()) deps_.clock->cancel(it->second);
    listTimers_[id] = deps_.clock->schedule(kDebounce, [this, id] {
        listTimers_.erase(id);
        syncSingleListOnly(id).detach();
    });
}

// While a list is open, server copies are not written over it. Closing it starts the sync that was
// held back, but only if the list still waits for one; looking at a list without editing it causes
// no traffic.
void ListSyncService::unmarkListBeingEdited(const std::string& id) {
    listsBeingEdited_.erase(id);
    if (pendingSyncs_.count(id)) {
        Log::info("List " + id + " finished editing - triggering sync");
        debouncedSyncSingleList(id);
    }
}

// Offline, the list is queued once: an entry with the same id is not added again. Online, the
// outcome decides whether it still counts as new: only an upload clears it, and after a skip or a
// failure it stays in newListIds_.
Future<void> ListSyncService::syncNewListImmediately(std::string id) {
    if (!co_await lifetime_.guard(online())) {
        Log::info("Device offline - queueing new list " + id + " for sync when online");
        bool queued = false;
        for (const auto& e : offlineQueue_) queued = queued || e.id == id;
        if (!queued) offlineQueue_.push_back({id, true, iso(deps_.clock->now().micros)});
        co_await lifetime_.guard(saveOfflineQueue());
        co_return;
    }
    // The list stays pending and dirty, so a manual sync still picks it up.
    if (!automaticSyncEnabled_) co_return;
    const SyncResult r = co_await lifetime_.guard(syncSingleListOnly(id));
    if (r == SyncResult::createdRemote || r == SyncResult::localUploaded) newListIds_.erase(id);
    else if (r == SyncResult::failed) Log::warning("Immediate sync failed for new list " + id + " - will retry via periodic sync");
}

// Syncs one list outside a full pass, under the same lock, and does not wait: if a full sync holds
// the lock, the list is left to it or to a later one. No watchdog runs here. Failures come back as
// a result and not as an exception, because most callers detach the call.
Future<SyncResult> ListSyncService::syncSingleListOnly(std::string id) {
    const std::string prefix = std::string(kTag) + "singleListSync " + id + ": ";
    if (belongsToAnotherAccount(id)) {
        Log::info(prefix + "skipped (the list belongs to another account)");
        co_return SyncResult::noChange;
    }
    if (lock_.isLocked()) {
        Log::debug(std::string(kTag) + "Single-list sync skipped for " + id + " — full sync in progress");
        co_return SyncResult::noChange;
    }
    if (!co_await lifetime_.guard(online())) {
        Log::info(prefix + "skipped (offline)");
        co_return SyncResult::noChange;
    }
    if (!automaticSyncEnabled_) {
        Log::info(prefix + "skipped (automatic sync disabled)");
        co_return SyncResult::noChange;
    }
    // Asked a second time because a full sync may have taken the lock while online() was waiting.
    // Nothing suspends between this check and the acquire below.
    if (lock_.isLocked()) {
        Log::debug(std::string(kTag) + "Single-list sync skipped for " + id + " — full sync started during checks");
        co_return SyncResult::noChange;
    }
    co_await lifetime_.guard(lock_.acquire());  // free: taken at once
    isSyncing_.set(true);
    syncCompleted_.set(false);
    conflictCopyNames_.clear();
    SyncResult result = SyncResult::failed;
    try {
        auto detail = co_await lifetime_.guard(deps_.api->getListDetail(id));
        // A list the server has no detail for, or one that carries a version, goes by version.
        // Only a detail without a version falls back to comparing times. This split is also what
        // lets singleListDecision() dereference listVersion once a detail is present.
        if (!detail || detail->listVersion) {
            auto pendingDecision = singleListDecision(id, std::move(detail));
            result = co_await lifetime_.guard(pendingDecision);
        } else {
            auto pendingComparison = timeComparison(id, *detail);
            result = co_await lifetime_.guard(pendingComparison);
        }
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error(prefix + "failed: " + describeCurrentError());
        result = SyncResult::failed;
    }
    // The lock is released by hand and not through endPass(), since no watchdog was started. The
    // flag goes first here too, so the next holder's own setting is not overwritten.
    isSyncing_.set(false);
    lock_.release();
    if (result == SyncResult::createdRemote || result == SyncResult::localUploaded || result == SyncResult::remoteDownloaded) {
        noteModified(id);
        syncCompleted_.set(true);
    }
    if (!conflictCopyNames_.empty()) showOverwrittenSnackbar();
    co_return result;
}

// Recognises a server version that this device produced itself but never got the answer for. Say
// version 4 was known, an upload on base 4 was noted and the connection broke, and the server now
// reports 5: if the note matches, 5 becomes the known version and no conflict arises. Returns
// false and changes nothing when the note does not fit.
bool ListSyncService::reclaimLostUpload(const std::string& id, std::int64_t server, const std::optional<UtcTime>& serverCma) {
    std::optional<std::int64_t> known;
    if (auto k = knownVersions_.find(id); k != knownVersions_.end()) known = k->second;
    const auto cma = serverCma ? std::optional<std::int64_t>(serverCma->micros) : std::nullopt;
    if (!pendingUploads_.isOwnLostUpload(id, known, cma, server)) return false;
    knownVersions_[id] = server;
    // The server holds exactly what this device sent: that text, not the file as it is now (it may
    // have been edited since, before a restart too), is agreed. An entry of an older record that
    // carries no hash marks nothing agreed, so the list keeps its conflict copy if it must.
    if (auto sent = pendingUploads_.resolve(id); sent && !sent->hash.empty()) agreedHashes_[id] = sent->hash;
    saveOccState().detach();
    Log::warning(fmt::format("{}listSync decision=reclaim-lost-upload listId={} known={} server={}", kTag, id, versionText(known), server));
    return true;
}

// The versioned path for one list. With no server detail, an existing file is sent as a new list.
// Otherwise the adopting cases leave the switch and share the download below it, while upload and
// "nothing" return from within.
Future<SyncResult> ListSyncService::singleListDecision(std::string id, std::optional<SyncedListDetail> detail) {
    const std::string prefix = std::string(kTag) + "singleListSync " + id + ": ";
    if (!detail) {
        if (!readListFile(id)) co_return SyncResult::noChange;
        co_return co_await lifetime_.guard(uploadVersioned(id, 0, true));
    }
    const std::int64_t server = *detail->listVersion;
    std::optional<std::int64_t> known;
    if (auto k = knownVersions_.find(id); k != knownVersions_.end()) known = k->second;
    // An unknown version also compares unequal, so a first upload whose answer was lost can be
    // reclaimed as well. The dirty mark is read afterwards and is not changed by this: an edit
    // made since that upload is judged against equal versions and not as a clash.
    if (known != server && reclaimLostUpload(id, server, detail->clientModifiedAt)) known = server;
    const bool dirty = listsDirty_.count(id) > 0;
    switch (decideSingleList(known, server, dirty)) {
    case SingleListAction::adoptTransition:
        Log::info(prefix + "adopt-transition (occ) serverVersion=" + std::to_string(server) + " dirty=" + boolText(dirty));
        break;
    case SingleListAction::serverWinsDiscardedLocalDirty:
        Log::warning(prefix + "server-wins-discarded-local-dirty (occ) known=" + versionText(known) + " server=" + std::to_string(server));
        break;
    case SingleListAction::adopt:
        Log::info(prefix + "adopt (occ) known=" + versionText(known) + " server=" + std::to_string(server));
        break;
    case SingleListAction::upload:
        // A dirty mark without a readable file can never be uploaded. It is cleared, or it would
        // come up again at each sync.
        if (!readListFile(id)) {
            clearDirty(id);
            co_return SyncResult::noChange;
        }
        co_return co_await lifetime_.guard(uploadVersioned(id, *known, false));
    case SingleListAction::nothing:
        co_return SyncResult::noChange;
    }
    // Taken from the state before the download, because writeServerCopy() drops the dirty mark. A
    // list without a known version is left out of the "changes were replaced" set, as it was never
    // synced from here.
    const bool discarding = known && dirty;
    if (!co_await lifetime_.guard(downloadFromDetail(id, *detail))) co_return SyncResult::noChange;
    if (discarding) overwrittenListIds_.insert(id);
    clearDirty(id);
    co_await lifetime_.guard(saveLastModifiedTimes());
    co_await lifetime_.guard(saveOccState());
    co_return SyncResult::remoteDownloaded;
}

// Sends one list with the version it is based on (0 for a new one) and acts on the plan for the
// kind of answer. planUploadAnswer() decides which steps apply and which result is reported; the
// steps are carried out here.
Future<SyncResult> ListSyncService::uploadVersioned(std::string id, std::int64_t base, bool isCreate) {
    const std::string prefix = std::string(kTag) + "singleListSync " + id + ": ";
    const std::int64_t generation = generationOf(id);
    auto payload = buildUploadPayload(id);
    if (!payload) {
        Log::warning(prefix + (isCreate ? "create branch but data missing (occ)" : "upload branch but data missing (occ)"));
        co_return SyncResult::noChange;
    }
    (*payload)["baseVersion"] = base;
    // Noted and saved before sending, as in uploadChunks(), so that an answer lost with the
    // connection or the process can be reclaimed later.
    noteUpload(*payload);
    co_await lifetime_.guard(saveOccState());
    // Kept apart from the file, which may be edited before the answer arrives: the server agreed
    // to this text, and its hash is what gets recorded.
    const std::string sentText = (*payload)["rosterData"].get<std::string>();
    const auto answer = co_await lifetime_.guard(deps_.api->upsertListWithOcc(id, *payload));
    const UploadAnswerKind kind = !answer ? UploadAnswerKind::none
                                  : answer->asSuccess() ? UploadAnswerKind::success
                                  : answer->asConflict() ? UploadAnswerKind::conflict
                                                         : UploadAnswerKind::deleted;
    const UploadAnswerPlan plan = planUploadAnswer(kind, isCreate);
    if (plan.resolvePending) pendingUploads_.resolve(id);
    if (plan.applyResult) {
        const auto& ok = *answer->asSuccess();
        lastModifiedTimes_[id] = timeOf(ok.clientModifiedAt, ok.updatedAt);
        if (ok.listVersion) knownVersions_[id] = *ok.listVersion;
        recordAgreedText(id, sentText);
        clearDirtyIfUnchanged(id, generation);
        pendingSyncs_.erase(id);
        pendingSyncCount_.set(pendingSyncs_.size());
        co_await lifetime_.guard(saveLastModifiedTimes());
        co_await lifetime_.guard(saveOccState());
        Log::info(prefix + (isCreate ? "createdRemote (occ) newVersion=" : "uploaded (occ) newVersion=") + versionText(ok.listVersion) +
                  " bytes=" + versionText(ok.r2Bytes));
        co_return plan.result;
    }
    if (plan.applyDeletedVerdict) {
        co_await lifetime_.guard(applyServerDeletedVerdict(id));
        co_return plan.result;
    }
    if (plan.overwriteFromConflict) {
        const ListUpsertConflict conflict = *answer->asConflict();
        // The overwrite can be put off by an open editor or a failed download. The version and the
        // dirty mark are left as they are in that case, so the conflict comes back at the next
        // sync and is not taken as settled.
        if (!co_await lifetime_.guard(overwriteFromConflict(id, conflict))) co_return plan.resultIfStepFails;
        if (conflict.listVersion > 0) knownVersions_[id] = conflict.listVersion;
        clearDirty(id);
        if (plan.markOverwritten) overwrittenListIds_.insert(id);
        co_await lifetime_.guard(saveLastModifiedTimes());
        co_await lifetime_.guard(saveOccState());
        Log::warning(prefix + (isCreate ? "server-wins-on-create-race (occ) serverVersion=" + std::to_string(conflict.listVersion)
                                        : "server-wins-on-upload (occ) serverVersion=" + std::to_string(conflict.listVersion) +
                                              " sentBaseVersion=" + std::to_string(base)));
        co_return plan.result;
    }
    co_return plan.result;  // no answer: the note stays, to reclaim or resend next time
}

// The path for a detail without a version: the newer side wins. Uploads from here carry no
// baseVersion and leave no note, since there is no version by which a lost one could be
// recognised.
Future<SyncResult> ListSyncService::timeComparison(std::string id, SyncedListDetail detail) {
    const std::string prefix = std::string(kTag) + "singleListSync " + id + ": ";
    const auto local = lastModifiedTimes_.count(id) ? std::optional<std::int64_t>(lastModifiedTimes_[id]) : std::nullopt;
    switch (compareListTimes(local, detail.updatedAt.micros)) {
    case TimeComparison::download: {
        std::optional<std::string> text;
        if (detail.payloadUrl) text = co_await lifetime_.guard(deps_.api->downloadRosterXml(*detail.payloadUrl));
        // The editor is checked after the download because the list may have been opened during
        // it. Whichever condition fails, the recorded time stays as it was, so the next comparison
        // comes out the same way and the download is tried again.
        if (!text || isListBeingEdited(id) || !writeServerCopy(id, *text)) {
            Log::warning(prefix + "download branch but no payload");
            co_return SyncResult::noChange;
        }
        lastModifiedTimes_[id] = timeOf(detail.clientModifiedAt, detail.updatedAt);
        clearDirty(id);
        co_await lifetime_.guard(saveLastModifiedTimes());
        co_await lifetime_.guard(saveOccState());
        Log::info(prefix + "downloaded serverVersion=null");
        co_return SyncResult::remoteDownloaded;
    }
    case TimeComparison::upload: {
        const std::int64_t generation = generationOf(id);
        auto payload = buildUploadPayload(id);
        std::optional<SyncUpsertResult> answer;
        // With no payload no request is made, so `answer` stays empty and covers both cases, a
        // file that cannot be sent and a server that gave no result.
        if (payload) answer = co_await lifetime_.guard(deps_.api->upsertList(id, *payload));
        if (!answer) {
            Log::warning(prefix + "upload branch but file/data/result missing");
            co_return SyncResult::noChange;
        }
        lastModifiedTimes_[id] = timeOf(answer->clientModifiedAt, answer->updatedAt);
        if (answer->listVersion) knownVersions_[id] = *answer->listVersion;
        clearDirtyIfUnchanged(id, generation);
        co_await lifetime_.guard(saveLastModifiedTimes());
        co_await lifetime_.guard(saveOccState());
        Log::info(prefix + "uploaded newVersion=" + versionText(answer->listVersion) + " bytes=" + versionText(answer->r2Bytes));
        co_return SyncResult::localUploaded;
    }
    case TimeComparison::equal:
        // `local` is dereferenced here, so compareListTimes() may answer "equal" only when a local
        // time exists.
        Log::info(prefix + "noChange (timestamps equal local=" + iso(*local) + " remote=" + iso(detail.updatedAt.micros) + ")");
        co_return SyncResult::noChange;
    }
    co_return SyncResult::noChange;
}

// The download step of the versioned single-list path. On false neither the recorded time nor the
// version has moved, so the next sync reaches the same decision. Saving the record is left to the
// caller.
Future<bool> ListSyncService::downloadFromDetail(std::string id, SyncedListDetail detail) {
    const std::string prefix = std::string(kTag) + "singleListSync " + id + ": ";
    if (isListBeingEdited(id)) {
        Log::info(prefix + "download deferred — open in editor");
        co_return false;
    }
    if (!detail.payloadUrl) {
        Log::warning(prefix + "download branch but no payload (occ)");
        co_return false;
    }
    const auto text = co_await lifetime_.guard(deps_.api->downloadRosterXml(*detail.payloadUrl));
    if (!text) {
        Log::warning(prefix + "payload download failed (occ)");
        co_return false;
    }
    if (!writeServerCopy(id, *text)) co_return false;
    lastModifiedTimes_[id] = timeOf(detail.clientModifiedAt, detail.updatedAt);
    if (detail.listVersion) knownVersions_[id] = *detail.listVersion;
    co_return true;
}

// Replaces the local text with the server's after a refused upload. The caller records the
// conflict's version and clears the dirty mark, and must do so only on true; otherwise the device
// would claim a version whose text it does not hold.
Future<bool> ListSyncService::overwriteFromConflict(std::string id, ListUpsertConflict conflict) {
    if (isListBeingEdited(id)) {
        Log::info(std::string(kTag) + "conflict overwrite deferred for " + id + " — open in editor");
        co_return false;
    }
    std::optional<std::string> text;
    if (conflict.payloadUrl) text = co_await lifetime_.guard(deps_.api->downloadRosterXml(*conflict.payloadUrl));
    if (!text) {
        // The answer may carry no payload address, or its download may fail; asking for the list's
        // detail gives a second address to try.
        const auto detail = co_await lifetime_.guard(deps_.api->getListDetail(id));
        if (detail && detail->payloadUrl) text = co_await lifetime_.guard(deps_.api->downloadRosterXml(*detail->payloadUrl));
    }
    if (!text) {
        Log::warning(std::string(kTag) + "_overwriteLocalFromConflict(" + id + "): could not fetch server XML");
        co_return false;
    }
    if (!writeServerCopy(id, *text)) co_return false;
    // A conflict without an update time leaves the earlier recorded time in place; the text itself
    // has been replaced all the same.
    if (conflict.updatedAt) lastModifiedTimes_[id] = timeOf(conflict.clientModifiedAt, *conflict.updatedAt);
    noteModified(id);
    co_return true;
}

// ---- Deletions ----------------------------------------------------------------------------------

Future<void> ListSyncService::markListDeleted(std::string id) {
    // Must be asked before forget(), which drops the ownership entry the answer rests on. Asked
    // afterwards, another account's list would look unclaimed and a deletion would be sent for it.
    const bool otherAccounts = belongsToAnotherAccount(id);
    listAccounts_.forget(id);
    listAccounts_.save();
    // This account's server never had it: there is nothing to delete there.
    if (otherAccounts) co_return;
    pendingSyncs_.erase(id);
    deletedLists_.insert(id);
    lastModifiedTimes_.erase(id);
    knownVersions_.erase(id);
    listsDirty_.erase(id);
    agreedHashes_.erase(id);
    pendingSyncCount_.set(pendingSyncs_.size());
    co_await lifetime_.guard(saveAll());
    // Deleting a list changes the folders too, so both steps are requested together, and the
    // deletion runs first.
    deletedListsSyncPending_ = true;
    folderSyncPending_ = true;
    // Both timers are replaced by one: a burst of deletions restarts the wait each time and ends
    // in a single run, and a folder sync that was already scheduled is taken along by it.
    for (auto* t : {&deletedTimer_, &folderTimer_}) {
        if (*t) deps_.clock->cancel(**t);
        t->reset();
    }
    deletedTimer_ = deps_.clock->schedule(kDebounce, [this] {
        deletedTimer_.reset();
        if (!deletedListsSyncPending_) return;
        deletedListsSyncPending_ = false;
        // The coroutine is a lambda without captures and gets the object as a parameter. Captures
        // live in the lambda object, which is gone at the end of this statement, while parameters
        // are copied into the coroutine's own frame.
        [](ListSyncService* self) -> Future<void> {
            co_await self->lifetime_.guard(self->syncDeletedListsOnly());
            // Looked at only after the deletions are through: a folder timer set by
            // triggerFolderSync() in the meantime may have fired and done this work already, and
            // it clears the flag when it does.
            if (self->folderSyncPending_) {
                self->folderSyncPending_ = false;
                co_await self->lifetime_.guard(self->syncFolderStructureOnly());
            }
        }(this).detach();
    });
}

// Sends the deletions but leaves deletedLists_ untouched, confirmed ones included. The ids are
// dropped in localDeletions(), where a manifest shows what the server still holds; until then a
// deletion may be sent again.
Future<void> ListSyncService::syncDeletedListsOnly() {
    Log::info(std::string(kTag) + "Deleted lists sync start");
    if (!co_await lifetime_.guard(online())) co_return;
    int confirmed = 0;
    // Copied, because the user may delete another list while one of the requests is awaited, and
    // that would change the set under the loop.
    const std::vector<std::string> ids(deletedLists_.begin(), deletedLists_.end());
    for (const auto& id : ids)
        if (co_await lifetime_.guard(deps_.api->deleteList(id))) ++confirmed;
    if (!ids.empty()) Log::info(fmt::format("{}Synced {}/{} deletions to server", kTag, confirmed, ids.size()));
}

// Settles the deletions of this device against the manifest. Only ids the server still lists as
// live are sent; ids the manifest itself reports as deleted count as confirmed without a request.
Future<void> ListSyncService::localDeletions(const SyncManifest& m) {
    std::set<std::string> live;
    for (const auto& [id, meta] : m.lists) live.insert(id);
    std::set<std::string> confirmed;
    int sent = 0;
    for (const auto& id : std::vector<std::string>(deletedLists_.begin(), deletedLists_.end())) {
        if (!live.count(id)) continue;
        ++sent;
        if (co_await lifetime_.guard(deps_.api->deleteList(id))) confirmed.insert(id);
    }
    if (sent) Log::info(fmt::format("{}Sent {} deletions to server ({} confirmed)", kTag, sent, confirmed.size()));
    for (const auto& id : m.deletedListIds) confirmed.insert(id);
    int legacy = 0;
    // An id stays only while the server has it live and has not confirmed its deletion. With A, B
    // and C deleted here, A and B live and only A confirmed: A goes, B is kept for the next pass,
    // and C goes as well and is counted as legacy, because the server does not know it.
    for (auto it = deletedLists_.begin(); it != deletedLists_.end();) {
        const bool isLive = live.count(*it) > 0;
        if (!isLive && !confirmed.count(*it)) ++legacy;
        if (confirmed.count(*it) || !isLive) it = deletedLists_.erase(it);
        else ++it;
    }
    if (legacy) Log::info(fmt::format("{}Cleared {} legacy deleted IDs not on server", kTag, legacy));
}

// Removes files, summaries and folder references for lists deleted elsewhere. The host's folders
// are read once, changed in memory and written back once if a reference was really removed. A
// failure in one list is logged and the others go on. Versions, times and hashes are left to the
// caller.
Future<void> ListSyncService::applyDeletedListsLocally(std::vector<std::string> ids) {
    if (ids.empty()) co_return;
    Log::info(fmt::format("Applying deleted lists locally: count={}", ids.size()));
    int files = 0, entries = 0, references = 0;
    bool foldersChanged = false;
    std::vector<Folder> repo = deps_.host ? deps_.host->repositoryFolders() : std::vector<Folder>{};
    for (const auto& id : ids) {
        try {
            const auto text = readListFile(id);
            // A list edited here and never agreed: keep the edits as a copy before it goes.
            keepConflictCopyIfUnsynced(id, std::nullopt);
            if (text) {
                // filePathOf() can be dereferenced because text was read through the same path.
                // The remove comes after the conflict copy, which is made from this file.
                QFile::remove(*filePathOf(id));
                ++files;
            }
            if (deps_.host) deps_.host->listFileRemoved(id);
            listAccounts_.forget(id);
            if (deps_.host && deps_.host->removeSummary(id)) ++entries;
            for (auto& folder : repo) {
                if (folder.listIds().contains(QString::fromStdString(id))) {
                    folder.removeArmyListId(QString::fromStdString(id));
                    ++references;
                    foldersChanged = true;
                }
            }
            // folders_ is a separate copy of the tree, so it gets the same change; otherwise the
            // next comparison with the snapshot would still see the list in its folder.
            for (auto& folder : folders_) folder.removeArmyListId(QString::fromStdString(id));
        } catch (const std::exception& e) {
            Log::error("Error applying deletion for list " + id + ": " + e.what());
        }
    }
    if (foldersChanged && deps_.host) deps_.host->saveRepositoryFolders(repo);
    Log::info(fmt::format("Applied deleted lists locally: {} files deleted, {} metadata removed, {} folder references removed", files,
                          entries, references));
}

Future<void> ListSyncService::applyServerDeletedVerdict(std::string id) {
    Log::info(std::string(kTag) + "listSync decision=server-deleted listId=" + id + " — removing local copy");
    std::vector<std::string> one{id};
    auto pendingApply = applyDeletedListsLocally(std::move(one));
    co_await lifetime_.guard(pendingApply);
    // Erased only now because applyDeletedListsLocally() decides about a conflict copy with the
    // help of the known version, the agreed hash and the dirty mark. Cleared earlier, a list
    // already in step with the server could not be recognised as such.
    knownVersions_.erase(id);
    lastModifiedTimes_.erase(id);
    agreedHashes_.erase(id);
    pendingUploads_.resolve(id);
    pendingSyncs_.erase(id);
    clearDirty(id);
    co_await lifetime_.guard(saveLastModifiedTimes());
    co_await lifetime_.guard(saveOccState());
}

// ---- Corrupt lists ------------------------------------------------------------------------------

void ListSyncService::recoverCorruptLists(std::vector<std::string> ids) {
    // One recovery at a time. A request made during a running one is dropped and not queued; a
    // list passed over that way is reported again when buildUploadPayload() next meets its file.
    if (ids.empty() || recovering_) return;
    recovering_ = true;
    // Runs detached. The object and the ids are passed as parameters so that they live in the
    // coroutine's frame and not in the temporary lambda.
    [](ListSyncService* self, std::vector<std::string> ids) -> Future<void> {
        int restored = 0;
        try {
            const bool isOnline = co_await self->lifetime_.guard(self->online());
            for (const auto& id : ids) {
                if (self->deletedLists_.count(id) || !ListId::isValid(id)) continue;
                if (self->belongsToAnotherAccount(id)) continue;  // this account's server copy is not its
                // Offline, nobody has been asked for a better copy, so the file is left alone. It
                // is set aside only after the server has been tried.
                if (!isOnline) {
                    Log::warning(std::string(kTag) + "Corrupt list " + id + ": offline, deferring");
                    continue;
                }
                if (co_await self->lifetime_.guard(self->adoptServerList(id))) {
                    Log::info(std::string(kTag) + "Recovered corrupt list from server: " + id);
                    ++restored;
                } else if (self->readListFile(id)) {
                    self->quarantine(id);
                }
            }
            if (restored) {
                co_await self->lifetime_.guard(self->saveAll());
                if (self->deps_.host) co_await self->lifetime_.guard(self->deps_.host->refreshArmyListMetadata());
            }
        } catch (...) {
            rethrowIfOwnerGone();
            Log::warning(std::string(kTag) + "corrupt list recovery failed: " + describeCurrentError());
        }
        self->recovering_ = false;
    }(this, std::move(ids)).detach();
}

// Moves the damaged file aside so that it no longer passes for a list, and takes the id off the
// pending set whether or not a move took place. The recorded version and time are not changed
// here.
void ListSyncService::quarantine(const std::string& id) {
    const auto path = filePathOf(id);
    if (!path) return;
    // An earlier quarantined copy of the same list stays beside it; the user hears of it once.
    if (StoreRecovery::shared().setAside(*path, "a saved list", "no usable server copy"))
        Log::warning(std::string(kTag) + "Quarantined corrupt list " + id + " (no usable server copy) -> " + path->toStdString() +
                     ".corrupt");
    pendingSyncs_.erase(id);
}

// ---- Files --------------------------------------------------------------------------------------

std::optional<QString> ListSyncService::filePathOf(const std::string& id) const {
    // Empty for an id that cannot be turned into a path. Callers treat this like a list without a
    // file, so such an id neither reads nor writes anything.
    return ListId::filePath(deps_.listsDirectory, id);
}

// No value means there is no path or the file cannot be opened; an empty file gives an empty
// string. The difference matters: the first is a list that is not here, the second a damaged one
// that recovery should deal with. The bytes come back unaltered, so hashes of them can be compared
// with sent text.
std::optional<std::string> ListSyncService::readListFile(const std::string& id) const {
    const auto path = filePathOf(id);
    if (!path) return std::nullopt;
    QFile f(*path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll().toStdString();
}

std::vector<std::string> ListSyncService::localListIds() const {
    std::vector<std::string> ids;
    const QDir dir(deps_.listsDirectory);
    for (const QString& name : dir.entryList({"*.xml"}, QDir::Files, QDir::Name)) {
        // Cuts ".xml" off: "abc.xml" gives "abc". Files whose names are not valid list ids are
        // passed over, so something foreign in the directory is not uploaded. Temporaries of
        // atomic writes end in ".tmp" and do not match the filter.
        const std::string id = name.chopped(4).toStdString();
        if (!id.empty() && ListId::isValid(id)) ids.push_back(id);
    }
    return ids;
}

// Builds what is sent for one list, or nothing when the file is absent or damaged. baseVersion is
// not set here: the versioned callers add it, and the time-based ones send without it. A side
// effect is that a list without a recorded time may be given one.
std::optional<Json> ListSyncService::buildUploadPayload(const std::string& id) {
    const auto text = readListFile(id);
    if (!text) return std::nullopt;
    if (!isUsableRosterPayload(*text)) {
        Log::warning(std::string(kTag) + "_buildListUploadData(" + id + "): corrupt file (empty, truncated, or nameless roster), cleaning up");
        // The upload is given up and the damaged file handed to the recovery, which runs on its
        // own; sending it would replace a good server copy with an unusable one.
        recoverCorruptLists({id});
        return std::nullopt;
    }
    const std::string gameSystemId = extractGameSystemFromXml(*text);
    Json payload;
    payload["id"] = id;
    const auto summary = deps_.host ? deps_.host->summaryOf(id) : std::nullopt;
    if (summary) {
        payload["name"] = summary->name;
        payload["gameSystemId"] = gameSystemId;
        payload["gameSystemName"] = summary->gameSystemName;
        payload["points"] = summary->points;
        payload["detachment"] = summary->detachment ? Json(*summary->detachment) : Json();
    } else {
        std::string name = xmlUnescape(extractListNameFromXml(*text));
        // Used when the host has no summary of the list. An empty name and the placeholder
        // "Unknown List" both become "Unnamed List", and the text is unescaped first because it
        // comes straight out of XML.
        if (name.empty() || name == "Unknown List") name = "Unnamed List";
        payload["name"] = name;
        payload["gameSystemId"] = gameSystemId;
        payload["gameSystemName"] = gameSystemId;
        payload["points"] = 0;
        payload["detachment"] = nullptr;
    }
    payload["rosterData"] = *text;
    // A list whose time was lost (a crash before the time reached the sync record) takes its
    // file's time: an upload without one leaves no note, so a lost answer to it could not be told
    // from another device's change and the device would keep a conflict copy of its own list.
    if (!lastModifiedTimes_.count(id))
        if (auto path = filePathOf(id))
            if (const QDateTime modified = QFileInfo(*path).lastModified(); modified.isValid())
                lastModifiedTimes_[id] = UtcTime::fromMillis(modified.toMSecsSinceEpoch()).micros;
    if (auto t = lastModifiedTimes_.find(id); t != lastModifiedTimes_.end()) payload["clientModifiedAt"] = iso(t->second);
    return payload;
}

// Saves the local text as a new list before it is replaced or removed. `incoming` is the server
// text about to be written, or nothing when the list is about to go altogether. True means that a
// copy now exists; it is a list of its own with a new id and name, not a version of the old one.
bool ListSyncService::keepConflictCopyIfUnsynced(const std::string& id, const std::optional<std::string>& incoming) {
    const auto local = readListFile(id);
    // A damaged local text is not worth keeping, so a corrupt file can be replaced without leaving
    // a copy.
    if (!local || !isUsableRosterPayload(*local)) return false;
    const bool hasAgreed = knownVersions_.count(id) > 0;
    if (!needsConflictCopy(local, incoming, listsDirty_.count(id) > 0, hasAgreed)) return false;
    // Text the server already holds (an agreed text) needs no copy.
    if (auto h = agreedHashes_.find(id); h != agreedHashes_.end() && h->second == Sha1::hexOf(*local)) return false;
    const std::string newId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const auto summary = deps_.host ? deps_.host->summaryOf(id) : std::nullopt;
    const std::string name = conflictCopyName(summary ? summary->name : xmlUnescape(extractListNameFromXml(*local)));
    const auto path = filePathOf(newId);
    if (!path) return false;
    try {
        // The roster is rewritten with the new id and name before it is stored. This is a write to
        // a new path; the original file is untouched until the caller replaces it.
        writeStringAtomic(*path, renamedRoster(*local, newId, name));
    } catch (const std::exception& e) {
        Log::error(std::string(kTag) + "could not keep a conflict copy of " + id + ": " + e.what());
        return false;
    }
    Log::warning(std::string(kTag) + "listSync kept unsynced local edits of " + id + " as " + newId + " ‘" + name + "’");
    conflictCopyNames_.push_back(name);
    noteModified(newId);
    // From here on the copy is an ordinary edited list and will be uploaded as one. It is passed
    // as not new so that it takes the debounced route: an immediate sync would be turned away
    // while a pass holds lock_.
    markListModified(newId, deps_.clock->now(), false).detach();
    // The home list shows the copy at once, on this device too.
    if (deps_.host) deps_.host->listFileWritten(newId);
    return true;
}

// The one place where server text is written over a list. The order is fixed: check the text,
// check the editor, keep unsynced edits, write atomically, and only then record the agreement. It
// never suspends, so within it nothing can open or edit the list between the check and the write.
bool ListSyncService::writeServerCopy(const std::string& id, const std::string& text) {
    if (!isUsableRosterPayload(text)) {
        ++unusablePayloadCount_;
        Log::debug(std::string(kTag) + "_writeLocalListFile(" + id + "): refusing to write unusable roster payload (empty/truncated/nameless)");
        return false;
    }
    QDir().mkpath(deps_.listsDirectory);
    // Callers may have checked already, but a download lies in between, and the list may have been
    // opened during it.
    if (isListBeingEdited(id)) {
        Log::info(std::string(kTag) + "_writeLocalListFile(" + id + "): deferred, opened in editor during download");
        return false;
    }
    const auto path = filePathOf(id);
    if (!path) return false;
    // Must come before the write, since it reads the local file, and before the dirty mark is
    // erased, since the mark is part of the decision.
    keepConflictCopyIfUnsynced(id, text);
    try {
        writeStringAtomic(*path, text);
    } catch (const std::exception& e) {
        Log::warning(std::string(kTag) + "_writeLocalListFile(" + id + ") failed: " + e.what());
        return false;
    }
    // Recorded only after the write has succeeded. A failed write returns above with the old file,
    // its old hash and its dirty mark still matching one another.
    recordAgreedText(id, text);
    listsDirty_.erase(id);
    Log::debug(std::string(kTag) + "Wrote local file for list: " + id);
    // The home list shows the server's version, not the one it replaced.
    if (deps_.host) deps_.host->listFileWritten(id);
    return true;
}

// The hash stands for the text both sides hold. init() compares files with it to find edits whose
// mark was lost, and keepConflictCopyIfUnsynced() to spare a copy of text the server already has.
void ListSyncService::recordAgreedText(const std::string& id, const std::string& text) { agreedHashes_[id] = Sha1::hexOf(text); }

// ---- Dirty marks --------------------------------------------------------------------------------

void ListSyncService::markDirty(const std::string& id) {
    // The generation rises with each edit, even when the list is dirty already, because an upload
    // under way must notice a second edit too. The record is saved only when the mark is new, so
    // repeated edits do not each cause a write.
    generations_[id] = generationOf(id) + 1;
    if (listsDirty_.insert(id).second) saveOccState().detach();
}

void ListSyncService::clearDirty(const std::string& id) {
    if (listsDirty_.erase(id)) saveOccState().detach();
}

// Guards against an edit made during the upload. If generation 3 was current when the text was
// read and the user has saved once since, it is 4 now: the server has the older text and the mark
// has to stay. With 3 still current, the sent text is the newest and the mark can go.
void ListSyncService::clearDirtyIfUnchanged(const std::string& id, std::int64_t generation) {
    if (generationOf(id) == generation) clearDirty(id);
    else Log::info(std::string(kTag) + id + " edited during upload — keeping dirty for next cycle");
}

// Looks up without creating an entry, so a list never edited in this session counts as generation
// 0. The numbers live in memory only; they are compared within one run and mean nothing after a
// restart.
std::int64_t ListSyncService::generationOf(const std::string& id) const {
    auto it = generations_.find(id);
    return it == generations_.end() ? 0 : it->second;
}

// Reads the values back out of the finished payload, so the note matches what the server receives.
// The client time goes through the same ISO text, so a precision lost in that text is lost in the
// note as well and the two still compare equal.
void ListSyncService::noteUpload(const Json& payload) {
    const std::string id = payload.at("id").get<std::string>();
    std::int64_t base = 0;
    if (auto b = payload.find("baseVersion"); b != payload.end() && b->is_number_integer()) base = b->get<std::int64_t>();
    std::optional<std::int64_t> cma;
    if (auto c = payload.find("clientModifiedAt"); c != payload.end() && c->is_string())
        if (auto t = UtcTime::parseIso8601(QString::fromStdString(c->get<std::string>()))) cma = t->micros;
    std::string hash;
    if (auto t = payload.find("rosterData"); t != payload.end() && t->is_string()) hash = Sha1::hexOf(t->get<std::string>());
    pendingUploads_.note(id, base, cma, std::move(hash));
}

// ---- Persistence --------------------------------------------------------------------------------

nlohmann::json ListSyncService::occStateJson() const {
    // The version state is written together so that versions, dirty marks, notes and hashes in the
    // record belong to the same moment. A version stored without its dirty mark, for instance,
    // could make an edited list look synced after a restart.
    nlohmann::json j;
    j["lastSyncedListVersions"] = versionsToJson(knownVersions_);
    j["listsDirty"] = idsToJson(listsDirty_);
    j["rejectedListVersions"] = versionsToJson(rejectedVersions_);
    j["pendingListUploads"] = pendingUploads_.toJson();
    nlohmann::json hashes = nlohmann::json::object();
    for (const auto& [id, h] : agreedHashes_) hashes[id] = h;
    j["agreedListHashes"] = hashes;
    return j;
}

// Patches the sync record: the given fields are set, the dropped keys removed and the rest left
// alone. The arguments are taken by value, so the coroutine owns what it writes and later changes
// to the members do not slip into it. A failed write is logged and not thrown; the state in memory
// stays valid and a later save writes it again.
Future<void> ListSyncService::saveFields(nlohmann::json fields, std::vector<std::string> dropped, std::string failure,
                                         LogLevel failureLevel, std::string saved) {
    try {
        const std::function<void(nlohmann::json&)> change = [fields, dropped](nlohmann::json& r) {
            for (const auto& [key, value] : fields.items()) r[key] = value;
            for (const std::string& key : dropped) r.erase(key);
        };
        co_await lifetime_.guard(deps_.storage->mutateSyncData(change));
        if (!saved.empty()) Log::debug(saved);
    } catch (...) {
        rethrowIfOwnerGone();
        Log::write(failureLevel, failure + describeCurrentError());
    }
}

Future<void> ListSyncService::saveOccState() { return saveFields(occStateJson(), {}, "Error saving lists OCC state: "); }

Future<void> ListSyncService::saveLastModifiedTimes() {
    nlohmann::json fields;
    fields["lastModifiedTimes"] = timesToJson(lastModifiedTimes_);
    fields["pendingSyncs"] = idsToJson(pendingSyncs_);
    return saveFields(std::move(fields), {}, tagged("_saveLastModifiedTimes failed: "), LogLevel::warning,
                      tagged("Saved all modified timestamps"));
}

// Stores what the next folder merge needs: the agreed version, the snapshot belonging to it, the
// dirty flag and the intended deletions. They are written in one change, because a version paired
// with another version's snapshot would give a wrong merge base.
Future<void> ListSyncService::saveFoldersState() {
    nlohmann::json snapshot = nlohmann::json::array();
    for (const auto& f : folderSnapshot_) snapshot.push_back(toCore(f.toJson()));
    nlohmann::json fields;
    std::vector<std::string> dropped;
    // An unknown version is stored by removing the key, so that a reader finds "absent" and
    // neither null nor a version left from before.
    if (knownFoldersVersion_) fields["lastSyncedFoldersVersion"] = *knownFoldersVersion_;
    else dropped.push_back("lastSyncedFoldersVersion");
    fields["lastSyncedFoldersSnapshot"] = std::move(snapshot);
    fields["foldersDirty"] = foldersDirty_;
    if (intentionallyDeletedFolderIds_.empty()) dropped.push_back("intentionallyDeletedFolderIds");
    else fields["intentionallyDeletedFolderIds"] = idsToJson(intentionallyDeletedFolderIds_);
    fields["lastFolderUpdate"] = iso(lastFolderUpdate_);
    return saveFields(std::move(fields), std::move(dropped), "Error saving folders OCC state: ");
}

// Writes the list state in full. It is also the only save here that includes deletedLists, so a
// change to that set reaches the record through this call alone. The folder version and snapshot
// are not part of it; saveFoldersState() stores those.
Future<void> ListSyncService::saveAll() {
    nlohmann::json state = occStateJson();
    state["lastModifiedTimes"] = timesToJson(lastModifiedTimes_);
    state["pendingSyncs"] = idsToJson(pendingSyncs_);
    state["deletedLists"] = idsToJson(deletedLists_);
    state["lastSyncTime"] = iso(deps_.clock->now().micros);
    state["lastFolderUpdate"] = iso(lastFolderUpdate_);
    return saveFields(std::move(state), {"undownloadedLists"}, "Error saving sync state: ", LogLevel::error,
                      "Local sync state saved successfully");
}

Future<void> ListSyncService::saveOfflineQueue() {
    std::vector<OfflineSyncEntry> entries;
    for (const auto& e : offlineQueue_) entries.push_back({e.id, e.isNewList, e.timestamp});
    nlohmann::json fields;
    fields["offlineSyncQueue"] = offlineQueueToJson(entries);
    return saveFields(std::move(fields), {}, "Error saving offline queue: ");
}

// Builds one message from both sets: the replaced lists first, by name if there is one and by
// number if there are more, then the names of the copies that were kept. With copies but no
// replaced list the message consists of the second part alone.
void ListSyncService::showOverwrittenSnackbar() {
    if (!deps_.host || (overwrittenListIds_.empty() && conflictCopyNames_.empty())) return;
    std::string message;
    if (overwrittenListIds_.size() == 1) {
        const std::string id = *overwrittenListIds_.begin();
        const auto summary = deps_.host->summaryOf(id);
        message = "‘" + (summary ? summary->name : id) +
                  "’ was updated from another device — your unsaved local changes were replaced.";
    } else if (overwrittenListIds_.size() > 1) {
        message = std::to_string(overwrittenListIds_.size()) +
                  " lists were updated from another device — your unsaved local changes were replaced.";
    }
    // The space goes in only when something precedes it, so a message that starts with a kept copy
    // has no leading blank.
    for (const auto& name : conflictCopyNames_) message += (message.empty() ? "" : " ") + std::string("Your version was kept as ‘") + name + "’.";
    overwrittenListIds_.clear();
    deps_.host->showSnackbar("Lists Synced", message);
}

// ---- Folders ------------------------------------------------------------------------------------

std::vector<Folder> ListSyncService::syncableFolders() const {
    // The "All Lists" folder belongs to the device. Leaving it out here keeps it out of
    // fingerprints, merges and uploads alike; a place that forgot to would see a difference from
    // the server at each sync.
    std::vector<Folder> out;
    for (const auto& f : folders_)
        if (f.id != Folder::allFolderId) out.push_back(f);
    return out;
}

// An empty answer from the host is ignored and the previous tree kept, because taking it over
// would look like the deletion of all folders to the steps that follow.
void ListSyncService::refreshFoldersFromHost() {
    if (!deps_.host) return;
    auto repo = deps_.host->repositoryFolders();
    if (!repo.empty()) folders_ = std::move(repo);
}

// Recomputed from the trees and not just switched on, so it also falls back to clean when an edit
// is undone. It compares with the last agreed snapshot and so relies on refreshFoldersFromHost()
// having run first when the host may have changed.
void ListSyncService::markFoldersDirty() {
    const bool was = foldersDirty_;
    foldersDirty_ = foldersFingerprint(syncableFolders()) != foldersFingerprint(folderSnapshot_);
    // Only the change from clean to dirty is saved at once, as that is the mark a crash must not
    // lose. Other changes are written by the saves at the end of a folder sync.
    if (!was && foldersDirty_) saveFoldersState().detach();
}

// The folder counterpart of the list debounce: each call restarts the wait. The pending flag is
// tested when the timer fires, because the run started by markListDeleted() may have taken the
// work over.
void ListSyncService::triggerFolderSync() {
    refreshFoldersFromHost();
    folderSyncPending_ = true;
    if (folderTimer_) deps_.clock->cancel(*folderTimer_);
    folderTimer_ = deps_.clock->schedule(kDebounce, [this] {
        folderTimer_.reset();
        if (!folderSyncPending_) return;
        folderSyncPending_ = false;
        syncFolderStructureOnly().detach();
    });
}

// The id is recorded as intended so that folderLossGuard() can tell a wanted deletion from folders
// that went missing by accident. It is held in memory until the next saveFoldersState(). Failures
// are logged, as deleting the folder itself must not hang on them.
Future<void> ListSyncService::handleFolderDeletion(const QString& folderId) {
    try {
        intentionallyDeletedFolderIds_.insert(folderId.toStdString());
        std::vector<Folder> repo = deps_.host ? deps_.host->repositoryFolders() : std::vector<Folder>{};
        if (isLastFolderDeletion(repo, folderId)) {
            Log::info("User is deleting their last folder - setting confirmation flag");
            co_await lifetime_.guard(markUserConfirmedEmptyFolders());
        }
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error("Failed to handle folder deletion: " + describeCurrentError());
    }
}

// True when no syncable folder other than the given one is left: deleting A from {All Lists, A} is
// the last deletion, deleting it from {All Lists, A, B} is not. As the id itself is passed over,
// the answer is the same whether or not the folder has already been taken out.
bool ListSyncService::isLastFolderDeletion(const std::vector<Folder>& folders, const QString& folderId) {
    return std::none_of(folders.begin(), folders.end(),
                        [&](const Folder& f) { return f.id != Folder::allFolderId && f.id != folderId; });
}

namespace {

// Whole units of an age in microseconds, cut towards zero.
std::int64_t wholeDays(std::int64_t micros) { return micros / (86400LL * 1000000); }
// 90 minutes are 5,400,000,000 microseconds; divided by 3,600,000,000 that gives 1. Used for log
// texts only; the expiry test compares microseconds.
std::int64_t wholeHours(std::int64_t micros) { return micros / (3600LL * 1000000); }

}  // namespace

namespace {
// Class-wide: the confirmation outlives the instance that recorded it.
bool confirmedEmptyFolders = false;
}  // namespace

bool ListSyncService::userConfirmedEmptyFolders() { return confirmedEmptyFolders; }

void ListSyncService::resetUserConfirmedEmptyFoldersForTests() { confirmedEmptyFolders = false; }

// The confirmation is kept in three places: in memory first, so that it holds at once, then in the
// local record, then in the remote metadata. Each save has its own handler, so a failed local
// write does not stop the remote one and neither takes back the flag in memory.
Future<void> ListSyncService::markUserConfirmedEmptyFolders() {
    confirmedEmptyFolders = true;
    Log::info("User confirmed intentional folder deletion - empty folder sync will be allowed");
    try {
        const std::string now = iso(deps_.clock->now().micros);
        const std::function<void(nlohmann::json&)> change = [now](nlohmann::json& record) {
            record["user_confirmed_empty_folders"] = true;
            record["user_confirmed_empty_folders_time"] = now;
        };
        co_await lifetime_.guard(deps_.storage->mutateSyncData(change));
        Log::debug("User confirmation flag saved to secure storage with timestamp: " + now);
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error("Failed to save user confirmation flag: " + describeCurrentError());
    }
    // The remote copy needs both functions: writing without reading first would drop the other
    // fields of the document.
    if (!deps_.readSyncMetadata || !deps_.writeSyncMetadata) co_return;
    try {
        // Read before writing: the document's other fields go back as they were.
        std::optional<Json> read = co_await lifetime_.guard(deps_.readSyncMetadata());
        Json metadata = read && read->is_object() ? *read : Json::object();
        const std::string at = iso(deps_.clock->now().micros);
        metadata["userConfirmedEmptyFolders"] = true;
        metadata["emptyFoldersConfirmationTime"] = at;
        Future<void> written = deps_.writeSyncMetadata(std::move(metadata));
        co_await lifetime_.guard(written);
        Log::info("User confirmation flag stored in remote metadata with timestamp: " + at);
        Log::info("Flag will expire in 3 days");
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error("Failed to store confirmation flag in remote metadata: " + describeCurrentError());
    }
}

// Combines the local and the remote confirmation; either one is enough. An expired local flag is
// also erased from the record, while an expired remote one is only ignored. A failure while
// reading the remote side leaves the local answer standing, whereas a failure of the local part
// sets the result to false.
Future<void> ListSyncService::loadUserConfirmationFlag() {
    const std::int64_t life = std::chrono::duration_cast<std::chrono::microseconds>(kConfirmationLife).count();
    bool local = false;
    bool remote = false;
    try {
        const std::optional<Json> record = co_await lifetime_.guard(deps_.storage->getSyncData());
        if (record && record->is_object()) {
            const auto flag = record->find("user_confirmed_empty_folders");
            local = flag != record->end() && flag->is_boolean() && flag->get<bool>();
            const auto time = record->find("user_confirmed_empty_folders_time");
            if (local && time != record->end() && time->is_string()) {
                const auto at = UtcTime::parseIso8601(QString::fromStdString(time->get<std::string>()));
                // A time that does not parse counts as age 0, so the flag then stands. Only a time
                // that can be read and is older than the limit makes it expire.
                const std::int64_t age = at ? deps_.clock->now().micros - at->micros : 0;
                if (age > life) {
                    Log::warning("Local confirmation flag is too old (" + std::to_string(wholeDays(age)) + " days), ignoring");
                    const std::function<void(nlohmann::json&)> forget = [](nlohmann::json& r) {
                        r.erase("user_confirmed_empty_folders");
                        r.erase("user_confirmed_empty_folders_time");
                    };
                    co_await lifetime_.guard(deps_.storage->mutateSyncData(forget));
                    local = false;
                }
            }
        }
        if (deps_.readSyncMetadata) {
            try {
                const std::optional<Json> doc = co_await lifetime_.guard(deps_.readSyncMetadata());
                if (doc && doc->is_object()) {
                    const auto flag = doc->find("userConfirmedEmptyFolders");
                    remote = flag != doc->end() && flag->is_boolean() && flag->get<bool>();
                    const auto time = doc->find("emptyFoldersConfirmationTime");
                    if (remote && time != doc->end() && time->is_string()) {
                        const auto at = UtcTime::parseIso8601(QString::fromStdString(time->get<std::string>()));
                        const std::int64_t age = at ? deps_.clock->now().micros - at->micros : 0;
                        if (age > life) {
                            Log::warning("Remote confirmation flag is too old (" + std::to_string(wholeDays(age)) + " days), ignoring");
                            remote = false;
                        } else {
                            Log::debug("Remote confirmation flag is valid (" + std::to_string(wholeHours(age)) + "h old, expires in " +
                                       std::to_string(wholeHours(life - age)) + "h)");
                        }
                    }
                }
            } catch (...) {
                rethrowIfOwnerGone();
                Log::debug("Could not check remote confirmation flag: " + describeCurrentError());
                remote = false;
            }
        }
        confirmedEmptyFolders = local || remote;
        Log::debug(std::string("User confirmation flag loaded - Local: ") + boolText(local) + ", Remote: " + boolText(remote) +
                   ", Final: " + boolText(confirmedEmptyFolders));
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error("Failed to load user confirmation flag: " + describeCurrentError());
        confirmedEmptyFolders = false;
    }
}

Future<void> ListSyncService::syncFolderStructureOnly() { return runFolderSync(false); }

// Syncs the folders outside the list pass, under folderLock_ alone, so it can run beside a
// single-list sync. `rethrow` is set by syncAll(), which has to react to authentication failures;
// other callers have the error logged and swallowed.
Future<void> ListSyncService::runFolderSync(bool rethrow) {
    // One folder sync at a time: two would each upload on the same base and one would be refused.
    co_await lifetime_.guard(folderLock_.acquire());
    // Frees the lock on each way out, the early return and a rethrown error included.
    AsyncLock::Held held(folderLock_);
    Log::info(std::string(kTag) + "Folder sync start");
    try {
        // The tree is read from the host before the dirty mark is worked out, as the mark compares
        // that tree with the snapshot and the decision below relies on it.
        refreshFoldersFromHost();
        markFoldersDirty();
        // Limited like the full pass's: the folder lock is held meanwhile, and a manifest that
        // never comes would keep every later folder sync waiting.
        auto pendingBoundedWait = boundedWait(*deps_.clock, deps_.api->getManifest(), kManifestLimit);
        const auto manifest = co_await lifetime_.guard(pendingBoundedWait);
        if (!manifest || !*manifest) {
            Log::error(std::string(kTag) + (manifest ? "Failed to fetch manifest for folder sync"
                                                     : "Manifest fetch for folder sync timed out after 45s"));
            // A manifest that did not arrive is logged and not thrown, so the caller goes on even
            // when it asked for errors. The dirty mark stays, and the next folder sync tries
            // again.
            co_return;
        }
        co_await lifetime_.guard(reconcileFoldersOcc(**manifest));
        co_await lifetime_.guard(saveFoldersState());
        reconciledFolders_ = folders_;
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error(std::string(kTag) + "Folder sync failed: " + describeCurrentError());
        if (rethrow) throw;
    }
}

// Errors arrive here as plain text, so they are recognised by their wording, case included: a
// message containing "401" matches, one that only says "unauthenticated" in small letters does
// not. Changing the wording of an API error can therefore change what syncAll() does with it.
bool ListSyncService::isAuthenticationFailure(const std::string& errorText) {
    for (const char* mark : {"401", "UNAUTHENTICATED", "Missing or invalid authentication"})
        if (errorText.find(mark) != std::string::npos) return true;
    return false;
}

// Empties the pending set and its counter, but leaves the dirty marks and versions alone. Edited
// lists are therefore still found and uploaded by the first full pass after the user has signed in
// again.
Future<void> ListSyncService::clearPendingSyncsAfterAuthFailure(const std::string& ending) {
    if (pendingSyncs_.empty()) co_return;
    Log::warning("Clearing " + std::to_string(pendingSyncs_.size()) + ending);
    pendingSyncs_.clear();
    pendingSyncCount_.set(0);
    nlohmann::json fields;
    fields["pendingSyncs"] = nlohmann::json::array();
    auto saving = saveFields(std::move(fields), {}, "Error saving pending syncs: ", LogLevel::error, "Saved pending syncs: 0 lists");
    co_await lifetime_.guard(saving);
}

// Compares the number of folders, their ids, and then their names. Which lists lie in a folder is
// not compared, so moving a list does not count as a change here.
bool ListSyncService::hasFolderStructureChanged(const std::vector<Folder>& before, const std::vector<Folder>& after) {
    if (before.size() != after.size()) {
        Log::info("Folder count changed: " + std::to_string(before.size()) + " -> " + std::to_string(after.size()));
        return true;
    }
    std::set<QString> beforeIds, afterIds;
    for (const auto& f : before) beforeIds.insert(f.id);
    for (const auto& f : after) afterIds.insert(f.id);
    if (beforeIds != afterIds) return true;
    // Names are compared by position, which is in range because the sizes are equal. A new order
    // shows up too if the names differ: [X, Y] against [Y, X] has the same ids but differs at
    // position 0.
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i].name != after[i].name) return true;
    return false;
}

// All objects are parsed before anything is replaced, so one that cannot be read leaves folders_
// and the host as they were and gives false. Callers must then not record the server's version as
// known, since its tree was not taken over.
bool ListSyncService::adoptRemoteFolders(const std::vector<Json>& objects) {
    std::vector<Folder> adopted;
    try {
        for (const auto& o : objects) {
            Folder f = Folder::fromJson(o);
            if (f.id != Folder::allFolderId) adopted.push_back(std::move(f));
        }
    } catch (const std::exception& e) {
        Log::error(std::string(kTag) + "Failed to adopt remote folders: " + e.what());
        return false;
    }
    // "All Lists" stays on the device.
    std::vector<Folder> next;
    // The device's own folder is carried over from the current tree, because the server's objects
    // had theirs filtered out above.
    for (const auto& f : folders_)
        if (f.id == Folder::allFolderId) next.push_back(f);
    for (auto& f : adopted) next.push_back(f);
    folders_ = next;
    if (deps_.host) deps_.host->saveRepositoryFolders(next);
    return true;
}

// Brings the local and the server tree together for one manifest. Callers hold folderLock_ and
// have just refreshed the tree and the dirty mark, on both of which decideFolderRow() relies.
// Versions say who moved, the dirty mark says whether this device did, and the fingerprints spare
// a transfer when the trees are equal anyway.
Future<void> ListSyncService::reconcileFoldersOcc(const SyncManifest& m) {
    const std::vector<Folder> local = syncableFolders();
    std::vector<Folder> remote;
    int remoteCount = 0;
    for (const auto& o : m.folders) {
        // Counted before parsing, so remoteCount includes folders that cannot be read. The loss
        // guard and the log therefore go by what the server holds and not by what could be parsed.
        if (o.value("id", Json()) == Folder::allFolderId) continue;
        ++remoteCount;
        try {
            remote.push_back(Folder::fromJson(o));
        } catch (const std::exception&) {
        }
    }
    const auto server = m.foldersVersion;
    const auto known = knownFoldersVersion_;
    const bool fpEqual = foldersFingerprint(local) == foldersFingerprint(remote);
    const std::string fp = shortFingerprint(foldersFingerprint(local).toStdString());
    const FolderDecision decision = decideFolderRow(server, known, foldersDirty_, fpEqual, remote.empty(), local.empty());
    const std::string line = fmt::format("{}folderSync decision={} platform={} version={} known={} dirty={} local={} remote={} fp={}", kTag,
                                         folderDecisionName(decision), deps_.platform, versionText(server), versionText(known),
                                         boolText(foldersDirty_), local.size(), remoteCount, fp);
    // Marks the server's tree as the common state. It must run only after that tree has been taken
    // over, or when the two were equal; otherwise the next merge would start from a base this
    // device never had.
    auto agreeOnRemote = [&] {
        folderSnapshot_ = remote;
        foldersDirty_ = false;
        if (m.foldersUpdatedAt) lastFolderUpdate_ = m.foldersUpdatedAt->micros;
    };
    // Puts the merged tree in place here and at the host, but does not touch the snapshot. That
    // moves only when the server has accepted the upload, so if the upload fails the next merge
    // still starts from the last state both sides shared.
    auto mergeInto = [&](const std::vector<Folder>& base, const std::vector<Folder>& theirs) {
        FolderMergeResult merged = mergeFolders(base, local, theirs, deps_.clock->now());
        Log::info(tagged("folderMerge stats=" + merged.stats.toMap().dump()));
        std::vector<Folder> next;
        for (const auto& f : folders_)
            if (f.id == Folder::allFolderId) next.push_back(f);
        for (auto& f : merged.folders) next.push_back(f);
        folders_ = next;
        if (deps_.host) deps_.host->saveRepositoryFolders(next);
    };
    switch (decision) {
    case FolderDecision::legacy: {
        // No versions here: the decision rests on the two update times and on whether this device
        // ever saw a version. foldersUpdatedAt is dereferenced in the adopt branch, so that
        // decision must come only with a server time present.
        const auto legacy = decideLegacyFolders(m.foldersUpdatedAt ? std::optional<std::int64_t>(m.foldersUpdatedAt->micros) : std::nullopt,
                                                known.has_value(), lastFolderUpdate_);
        Log::info(fmt::format("{}folderSync decision={} (legacy-lww) platform={} local={} remote={} fp={}", kTag,
                              legacyFolderDecisionName(legacy), deps_.platform, local.size(), remoteCount, fp));
        if (legacy == LegacyFolderDecision::adoptLegacy) {
            adoptRemoteFolders(m.folders);
            lastFolderUpdate_ = m.foldersUpdatedAt->micros;
        } else if (legacy == LegacyFolderDecision::uploadLegacy || legacy == LegacyFolderDecision::uploadLegacyEmpty) {
            auto pendingUploadFolders = uploadFolders(std::nullopt, 0);
            co_await lifetime_.guard(pendingUploadFolders);
        }
        break;
    }
    case FolderDecision::adoptTransition:
        Log::info(line);
        // Equal trees need no write; only the version is taken over. If the trees differ and the
        // server's cannot be read, the version stays unknown and the next sync gets here again.
        if (!fpEqual && !adoptRemoteFolders(m.folders)) break;
        knownFoldersVersion_ = server;
        agreeOnRemote();
        break;
    case FolderDecision::uploadTransitionEmptyServer:
        Log::info(line);
        // The version from the manifest goes along as the base, so a change another device makes
        // in between is refused with a conflict and not overwritten. The retry counter starts at
        // 0.
        co_await lifetime_.guard(uploadFolders(server, 0));
        break;
    case FolderDecision::mergeTransition:
        // Two devices that built trees before their first versioned sync: keep both.
        Log::info(line);
        mergeInto({}, remote);
        co_await lifetime_.guard(uploadFolders(server, 0));
        break;
    case FolderDecision::skipStaleManifest:
        Log::warning(line + " — manifest is older than the last synced version; ignoring it to avoid rolling back folder state");
        break;
    case FolderDecision::mergeUpload:
        Log::info(line);
        // A three-way merge with the last agreed snapshot as base. Say the base held A and B, this
        // device removed B and the server added C: B can be recognised as deleted here and C as
        // new there, which a comparison of the two trees alone could not tell.
        mergeInto(folderSnapshot_, remote);
        co_await lifetime_.guard(uploadFolders(server, 0));
        break;
    case FolderDecision::adopt:
        Log::info(line);
        if (adoptRemoteFolders(m.folders)) {
            knownFoldersVersion_ = server;
            agreeOnRemote();
        }
        break;
    // Local folder edits would normally be uploaded, but a tree that has lost folders for no known
    // reason is first put to folderLossGuard(). With a snapshot of A, B and C and only A left
    // here, B and C are missing; if the user deleted both, their ids are in the intentional set
    // and the upload goes ahead.
    case FolderDecision::uploadOrAdoptSafety: {
        std::vector<std::string> localIds, snapshotIds;
        for (const auto& f : local) localIds.push_back(f.id.toStdString());
        for (const auto& f : folderSnapshot_) snapshotIds.push_back(f.id.toStdString());
        const auto guard = folderLossGuard(localIds, snapshotIds, remoteCount, intentionallyDeletedFolderIds_);
        if (guard.adoptSafety) {
            Log::warning(fmt::format("{}folderSync decision=adopt-safety platform={} version={} dirty=true local={} remote={} snapshot={} missing={} intentional={} fp={} — local appears to have lost folders since last sync; adopting server instead of uploading",
                                     kTag, deps_.platform, versionText(server), local.size(), remoteCount, guard.snapshotCount,
                                     guard.missing, guard.intentional, fp));
            if (adoptRemoteFolders(m.folders)) agreeOnRemote();
        } else {
            if (guard.suppressed)
                Log::info(fmt::format("{}folderSync adopt-safety suppressed — all {} missing folder(s) were intentionally deleted by the user; uploading",
                                      kTag, guard.missing));
            Log::info(line);
            co_await lifetime_.guard(uploadFolders(server, 0));
        }
        break;
    }
    case FolderDecision::noOp:
        Log::info(line);
        break;
    }
    // An intentional deletion is kept until the agreed snapshot no longer holds the folder.
    for (auto it = intentionallyDeletedFolderIds_.begin(); it != intentionallyDeletedFolderIds_.end();) {
        bool inSnapshot = false;
        for (const auto& f : folderSnapshot_) inSnapshot = inSnapshot || f.id.toStdString() == *it;
        if (!inSnapshot) it = intentionallyDeletedFolderIds_.erase(it);
        else ++it;
    }
}

// Uploads the current tree and, after a conflict, merges and calls itself again with the server's
// newer version. retryCount limits the depth. Success moves the version, the snapshot and the
// update time; an answer without a result changes nothing. The caller saves the state and must
// hold folderLock_ throughout.
Future<void> ListSyncService::uploadFolders(std::optional<std::int64_t> baseVersion, int retryCount) {
    std::vector<Json> objects;
    for (const auto& f : syncableFolders()) objects.push_back(f.toJson());
    auto pendingUpdateFolders = deps_.api->updateFolders(std::move(objects), baseVersion);
    const auto answer = co_await lifetime_.guard(pendingUpdateFolders);
    if (!answer) {
        Log::warning(std::string(kTag) + "Folder upload returned no result");
        co_return;
    }
    if (const auto* conflict = answer->asConflict()) {
        // Giving up leaves the merged tree in place and the version and snapshot as they were, so
        // the folders still differ from the snapshot and a later sync takes them up again.
        if (!shouldRetryFolderUpload(retryCount)) {
            Log::error(fmt::format("{}Folder upload gave up after {} retries (server version={})", kTag, retryCount, conflict->foldersVersion));
            co_return;
        }
        Log::warning(fmt::format("{}Folder upload 409 — server at version={}, re-merging and retrying (attempt {}/{})", kTag,
                                 conflict->foldersVersion, retryCount + 1, maxFolderUploadRetries));
        std::vector<Folder> theirs;
        for (const auto& o : conflict->folders) {
            try {
                Folder f = Folder::fromJson(o);
                if (f.id != Folder::allFolderId) theirs.push_back(std::move(f));
            } catch (const std::exception&) {
            }
        }
        // The base is still the last agreed snapshot, in each retry too, since none of the refused
        // attempts was agreed. The local side is read afresh and so holds the result of an earlier
        // merge as well as edits that reached folders_ during the request.
        FolderMergeResult merged = mergeFolders(folderSnapshot_, syncableFolders(), theirs, deps_.clock->now());
        Log::info(std::string(kTag) + "folderMerge (retry) stats=" + merged.stats.toMap().dump());
        std::vector<Folder> next;
        for (const auto& f : folders_)
            if (f.id == Folder::allFolderId) next.push_back(f);
        for (auto& f : merged.folders) next.push_back(f);
        folders_ = next;
        if (deps_.host) deps_.host->saveRepositoryFolders(next);
        // The base is now the version reported by the conflict, which is the one just merged in.
        // Sending the old base again would only be refused once more.
        co_await lifetime_.guard(uploadFolders(conflict->foldersVersion, retryCount + 1));
        co_return;
    }
    const auto& ok = *answer->asSuccess();
    lastFolderUpdate_ = ok.foldersUpdatedAt.micros;
    // Without a version the server compares by time, and the update time stored above is all there
    // is to remember. With one, the snapshot has to move along with it, and the tree the server
    // returns is preferred because it is what the server really stored.
    if (ok.foldersVersion) {
        knownFoldersVersion_ = ok.foldersVersion;
        folderSnapshot_.clear();
        if (ok.folders) {
            for (const auto& o : *ok.folders) {
                try {
                    Folder f = Folder::fromJson(o);
                    if (f.id != Folder::allFolderId) folderSnapshot_.push_back(std::move(f));
                } catch (const std::exception&) {
                }
            }
        } else {
            folderSnapshot_ = syncableFolders();
        }
        // Worked out again against the new snapshot. If the tree was edited during the upload, or
        // the server stored something different, the folders stay dirty and go out at the next
        // sync.
        markFoldersDirty();
    }
    Log::info(std::string(kTag) + "Folders uploaded version=" + versionText(ok.foldersVersion) + " ts=" + iso(ok.foldersUpdatedAt.micros));
}

// Makes sure that each given list appears under "All Lists", creating that folder if the tree has
// none. It changes folders_ only and does not write to the host.
void ListSyncService::addListsToAllListsFolder(const std::vector<std::string>& ids) {
    auto all = std::find_if(folders_.begin(), folders_.end(), [](const Folder& f) { return f.id == Folder::allFolderId; });
    if (all == folders_.end()) {
        folders_.push_back(Folder{Folder::allFolderId, "All Lists", QStringList(), std::nullopt, std::nullopt});
        // Looked up again because push_back may move the vector's storage, which makes the
        // iterator from the search unusable.
        all = folders_.end() - 1;
    }
    for (const auto& id : ids) all->addArmyListId(QString::fromStdString(id));
}

}  // namespace tallyhorn
