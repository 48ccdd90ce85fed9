#pragma once

#include "app/lists/folder.h"
#include "app/lists/folder_repository.h"
#include "app/base/rx_value_cell.h"
#include "app/lists/list_sync.h"
#include "app/sync/list_accounts.h"
#include "app/sync/list_sync_editing.h"
#include "app/util/async_lock.h"
#include "app/util/clock.h"
#include "app/util/json.h"
#include "app/util/lifetime.h"
#include "core/sync/list_sync_decisions.h"
#include "core/sync/pending_list_uploads.h"
#include "core/util/log.h"

#include <QtCore/QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

namespace tallyhorn {

class AuthSessionState;
class ListSyncApiService;
class ListSyncHost;
class SecureStorageService;
struct ListUpsertConflict;
struct SyncManifest;
struct SyncedListDetail;

// Keeps the saved lists and the folder tree of a signed-in user in step with the maker's server,
// by version: each list and the folder tree carry the server version they were last agreed on,
// a dirty mark for local edits since, and a note of uploads in flight. Nothing unsynced is thrown
// away: a local list that the server's copy would replace or remove while it holds edits the
// server never agreed to is kept as "<name> (conflict copy)" first.
class ListSyncService : public ListSync, public FolderSyncTarget, public ListSyncEditing {
public:
    struct Dependencies {
        ListSyncApiService* api = nullptr;
        SecureStorageService* storage = nullptr;
        ListSyncHost* host = nullptr;
        Clock* clock = nullptr;  // else Clock::system()
        QString listsDirectory;  // "army_lists" of the application-data directory
        std::function<Future<bool>()> isOnline;
        // A token refresh; nothing when it failed.
        std::function<Future<std::optional<std::string>>(bool force)> refreshToken;
        AuthSessionState* session = nullptr;  // optional
        std::string platform = "linux";
        // The account's sync-metadata document (nothing when there is none) and its write; both
        // may fail. Unset: no remote copy of the empty-folders confirmation.
        std::function<Future<std::optional<Json>>()> readSyncMetadata;
        std::function<Future<void>(Json)> writeSyncMetadata;
        // The signed-in user the service syncs for. Lists made under or synced with another
        // account on this device are left alone: never uploaded into this one, never overwritten.
        std::string accountUid;
        // Where the lists' accounts are kept; else "list_accounts.json" beside the lists directory.
        QString listAccountsFile;
    };

    static constexpr std::chrono::seconds kPeriod{300};
    static constexpr std::chrono::seconds kDebounce{5};
    static constexpr std::chrono::seconds kWatchdog{300};
    static constexpr std::chrono::seconds kOnlineLimit{5};
    static constexpr std::chrono::seconds kManifestLimit{45};
    static constexpr std::chrono::seconds kTokenLimit{15};
    // How long the user's confirmation of an empty folder tree counts.
    static constexpr std::chrono::seconds kConfirmationLife{259200};

    explicit ListSyncService(Dependencies deps);
    ~ListSyncService() override;

    // ---- ListSync
    std::set<std::string> deletedLists() const override { return deletedLists_; }
    std::optional<UtcTime> lastModifiedTime(const std::string& id) const override;
    Future<void> markListModified(std::string id, std::optional<UtcTime> time, bool isNewList) override;
    Future<void> markListDeleted(std::string id) override;
    void recoverCorruptLists(std::vector<std::string> ids) override;
    Future<void> syncAll() override { return syncAll(false, false); }
    Future<void> syncPendingUploads() override { return syncAll(false, false); }
    void stopSyncTimer() override;
    Future<void> init() override;
    void startSyncTimer() override;
    bool isSyncing() const override { return isSyncing_.value(); }
    FolderSyncTarget* folderTarget() override { return this; }

    // ---- FolderSyncTarget
    std::vector<Folder> folders() const override { return folders_; }
    void setFolders(std::vector<Folder> folders) override { folders_ = std::move(folders); }
    void setLastFolderUpdate(UtcTime time) override { lastFolderUpdate_ = time.micros; }
    void triggerFolderSync() override;
    Future<void> handleFolderDeletion(const QString& folderId) override;
    // True when no syncable folder other than `folderId` remains.
    static bool isLastFolderDeletion(const std::vector<Folder>& folders, const QString& folderId);
    // Records that the user emptied the folder tree on purpose: in the sync record and in the
    // account's sync-metadata document (read first, so its other fields are written back).
    Future<void> markUserConfirmedEmptyFolders();
    // Reads the confirmation back: local or remote, each for 3 days.
    Future<void> loadUserConfirmationFlag();
    // Shared by every instance of the service and kept when one is replaced (a later sign-in).
    static bool userConfirmedEmptyFolders();
    static void resetUserConfirmedEmptyFoldersForTests();
    // True when the folder count, the set of ids or a name at some position differs.
    static bool hasFolderStructureChanged(const std::vector<Folder>& before, const std::vector<Folder>& after);

    // ---- Syncs
    // Folders, then one list pass, then the deletions. Fails with "Authentication failed: ..."
    // when the token cannot be had. The pass reconciles the folders from its own manifest, so
    // the folder sync runs apart only when the pass stopped before asking for one. A manual sync
    // runs the list pass also while automatic sync is off, and fails with "Lists not synced: ..."
    // when the pass did not go through, so that nobody is told the lists were synced.
    Future<void> syncAll(bool isManualSync, bool isPeriodicSync);
    Future<SyncResult> syncSingleListOnly(std::string id) override;
    void debouncedSyncSingleList(const std::string& id);
    Future<void> syncFolderStructureOnly();
    // The error texts that mark a failed sign-in ("401", "UNAUTHENTICATED", ...).
    static bool isAuthenticationFailure(const std::string& errorText);
    Future<void> syncDeletedListsOnly();
    Future<void> setAutomaticSyncEnabled(bool enabled);
    void onClose();

    // ---- The editor
    void markListBeingEdited(const std::string& id) override { listsBeingEdited_.insert(id); }
    void unmarkListBeingEdited(const std::string& id) override;
    bool isListBeingEdited(const std::string& id) const { return listsBeingEdited_.count(id) > 0; }

    // ---- Observable state
    RxValueCell<bool>& isSyncingRx() { return isSyncing_; }
    RxValueCell<bool>& syncCompleted() { return syncCompleted_; }
    RxValueCell<std::size_t>& pendingSyncCount() { return pendingSyncCount_; }
    // Why the last sync did not go through ("" once one has): offline, no answer, a failure.
    RxValueCell<std::string>& lastSyncProblem() { return lastSyncProblem_; }
    bool automaticSyncEnabled() const { return automaticSyncEnabled_; }
    std::set<std::string> getModifiedListIds() const { return modifiedListIds_; }
    // False when a full pass starts, true once a pass uploads, downloads or creates a list.
    RxValueCell<bool>& listsChanged() { return listsChanged_; }
    RxValueCell<bool>* syncCompletedFlag() override { return &syncCompleted_; }
    RxValueCell<bool>* listsChangedFlag() override { return &listsChanged_; }
    const std::set<std::string>& listsDirty() const { return listsDirty_; }
    const std::map<std::string, std::int64_t>& lastSyncedListVersions() const { return knownVersions_; }
    const PendingListUploads& pendingListUploads() const { return pendingUploads_; }
    std::optional<std::int64_t> lastSyncedFoldersVersion() const { return knownFoldersVersion_; }
    const std::vector<Folder>& lastSyncedFoldersSnapshot() const { return folderSnapshot_; }
    // Names of the conflict copies made by the last list pass or single-list sync.
    const std::vector<std::string>& lastConflictCopies() const { return conflictCopyNames_; }
    // Whether the list belongs to another account of this device (and so stays out of this sync).
    bool belongsToAnotherAccount(const std::string& id) const;

private:
    void removeLeftoverTemporaries();
    struct Collected {
        std::string id;
        Json payload;
        std::int64_t generation = 0;
        std::int64_t base = 0;
    };

    // Lock and checks
    Future<bool> online();
    Future<bool> verifyToken();
    void startWatchdog();
    void endPass();
    // Passes and decisions
    struct PassOutcome {
        // The pass reconciled the folders from its manifest, or asked and got none; false when it
        // stopped before asking or failed before the folders.
        bool foldersSeen = false;
        // Why the lists were not synced; empty when the pass went through.
        std::string listsNotSynced;
    };
    Future<PassOutcome> listPass(bool isManualSync);
    Future<void> reconcileListsOcc(const SyncManifest& manifest);
    Future<void> reconcileListsLegacy(const SyncManifest& manifest);
    Future<void> uploadChunks(std::vector<Collected> collected);
    Future<bool> adoptServerList(std::string id);
    Future<SyncResult> singleListDecision(std::string id, std::optional<SyncedListDetail> detail);
    Future<SyncResult> uploadVersioned(std::string id, std::int64_t base, bool isCreate);
    Future<SyncResult> timeComparison(std::string id, SyncedListDetail detail);
    Future<bool> downloadFromDetail(std::string id, SyncedListDetail detail);
    Future<bool> overwriteFromConflict(std::string id, ListUpsertConflict conflict);
    bool reclaimLostUpload(const std::string& id, std::int64_t server, const std::optional<UtcTime>& serverCma);
    Future<void> syncNewListImmediately(std::string id);
    // Deletions
    Future<void> applyDeletedListsLocally(std::vector<std::string> ids);
    Future<void> applyServerDeletedVerdict(std::string id);
    Future<void> localDeletions(const SyncManifest& manifest);
    // Folders
    Future<void> reconcileFoldersOcc(const SyncManifest& manifest);
    Future<void> uploadFolders(std::optional<std::int64_t> baseVersion, int retryCount);
    bool adoptRemoteFolders(const std::vector<Json>& objects);
    void markFoldersDirty();
    std::vector<Folder> syncableFolders() const;
    void refreshFoldersFromHost();
    // The folder sync; `rethrow` hands a failure on (after logging it) instead of ending there.
    Future<void> runFolderSync(bool rethrow);
    Future<void> clearPendingSyncsAfterAuthFailure(const std::string& ending);
    void addListsToAllListsFolder(const std::vector<std::string>& ids);
    // Files
    std::optional<QString> filePathOf(const std::string& id) const;
    std::optional<std::string> readListFile(const std::string& id) const;
    std::optional<Json> buildUploadPayload(const std::string& id);
    // Writes a server copy; keeps a conflict copy of unsynced local text first.
    bool writeServerCopy(const std::string& id, const std::string& text);
    bool keepConflictCopyIfUnsynced(const std::string& id, const std::optional<std::string>& incoming);
    void recordAgreedText(const std::string& id, const std::string& text);
    void quarantine(const std::string& id);
    std::vector<std::string> localListIds() const;
    // Dirty marks
    void markDirty(const std::string& id);
    void clearDirty(const std::string& id);
    void clearDirtyIfUnchanged(const std::string& id, std::int64_t generation);
    std::int64_t generationOf(const std::string& id) const;
    // Persistence
    // Every save of the sync record: `fields` set and `dropped` erased in one change of the record.
    // A failure is logged, never thrown: what is in memory stays, and the next save writes it.
    Future<void> saveFields(nlohmann::json fields, std::vector<std::string> dropped, std::string failure,
                            LogLevel failureLevel = LogLevel::error, std::string saved = {});
    Future<void> saveOccState();
    Future<void> saveLastModifiedTimes();
    Future<void> saveFoldersState();
    Future<void> saveAll();
    Future<void> saveOfflineQueue();
    nlohmann::json occStateJson() const;
    void noteUpload(const Json& payload);
    void showOverwrittenSnackbar();
    // The lists this account's sync record tracks are this account's.
    void claimTrackedLists();
    // Tells once per sign-in that lists of another account stay on this device unsynced.
    void noteOtherAccountsLists(std::size_t count);

    Dependencies deps_;
    ListAccounts listAccounts_;
    std::string accountKey_;  // empty: no account named, every list counts as this account's
    bool otherAccountsToldOf_ = false;
    // List state
    std::map<std::string, std::int64_t> lastModifiedTimes_;
    std::set<std::string> pendingSyncs_;
    std::set<std::string> listsDirty_;
    std::set<std::string> deletedLists_;
    std::map<std::string, std::int64_t> knownVersions_;
    std::map<std::string, std::int64_t> rejectedVersions_;
    std::map<std::string, std::string> agreedHashes_;
    PendingListUploads pendingUploads_;
    std::map<std::string, std::int64_t> generations_;
    std::set<std::string> modifiedListIds_;
    RxValueCell<bool> listsChanged_{false};
    void noteModified(const std::string& id) {
        modifiedListIds_.insert(id);
        listsChanged_.set(true);
    }
    std::set<std::string> overwrittenListIds_;
    std::vector<std::string> conflictCopyNames_;
    std::set<std::string> listsBeingEdited_;
    std::set<std::string> newListIds_;
    struct QueueEntry {
        std::string id;
        bool isNewList = false;
        std::string timestamp;
    };
    std::vector<QueueEntry> offlineQueue_;
    bool automaticSyncEnabled_ = true;
    int unusablePayloadCount_ = 0;
    bool recovering_ = false;
    // Folder state
    std::vector<Folder> folders_;
    std::vector<Folder> folderSnapshot_;
    // The folders as the last folder reconciliation left them (the full sync's re-check).
    std::optional<std::vector<Folder>> reconciledFolders_;
    std::optional<std::int64_t> knownFoldersVersion_;
    bool foldersDirty_ = false;
    std::int64_t lastFolderUpdate_ = 0;
    std::set<std::string> intentionallyDeletedFolderIds_;
    bool folderSyncPending_ = false;
    bool deletedListsSyncPending_ = false;
    // The one sync lock: list passes queue for it in order; a single-list sync takes it only when
    // free. The watchdog asks a holder that overstays to stop; it never frees the lock itself.
    AsyncLock lock_;
    bool stopRequested_ = false;
    AsyncLock folderLock_;
    std::optional<std::int64_t> lastSyncCompletion_;
    int consecutiveSyncCount_ = 0;
    std::optional<std::int64_t> lastTokenVerification_;
    // Timers
    std::optional<Clock::TimerId> syncTimer_, initialSyncTimer_, watchdog_, folderTimer_, deletedTimer_;
    std::map<std::string, Clock::TimerId> listTimers_;
    RxValueCell<bool> isSyncing_{false};
    RxValueCell<bool> syncCompleted_{false};
    RxValueCell<std::size_t> pendingSyncCount_{0};
    RxValueCell<std::string> lastSyncProblem_{std::string()};
    Lifetime lifetime_;
};

}  // namespace tallyhorn
