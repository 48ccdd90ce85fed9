#pragma once

#include "app/gamedata/data_update_gate.h"
#include "app/base/rx_value_cell.h"
#include "app/base/snackbar_requests.h"
#include "app/lists/list_file_writer.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"
#include "app/util/clock.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "app/util/utc_time.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QObject;

namespace tallyhorn {

class ListEdit;

class FolderRepository;
class ListSync;

// The saved army lists: one roster file per list in "army_lists" of the application-data
// directory, and one summary per file in memory. A scan reads only files whose modification time
// changed since this store last read them, and only up to "</roster>". Saves are atomic and skip
// identical text. A list id becomes a file name only when it passes ListId; a file whose root id
// differs from its name is keyed by its file name, so open, save and delete act on one file.
class ListStore {
public:
    struct Dependencies {
        DataUpdateGate* gate = nullptr;                 // required
        Clock* clock = nullptr;                         // Clock::system() when null
        AppDataDirectory* dataDirectory = nullptr;      // AppDataDirectory::shared() when null
        FileOps* fileOps = nullptr;                     // FileOps::standard() when null
        std::function<ListSync*()> sync;                // the sync service, or null while absent
        std::function<FolderRepository*()> folders;     // the folder repository, or null
        RxValueCell<std::optional<QString>>* errorMessage = nullptr;  // required
        RxValueCell<std::int64_t>* totalPoints = nullptr;             // required
        // Whether a list is under edit: its points are then its own, and reading a file leaves them.
        std::function<bool()> isListUnderEdit;
        // Started, not awaited, after each scan that read the directory (the disposition backfill).
        std::function<void()> afterScan;
        // Told once a list's file is gone, before the home screen hears of it: the open copies
        // of the list close then, so nothing that ends right after can write it back.
        std::function<void(const std::string& id)> closeOpenCopies;
        // The one write path by list id (an open list's document, else its file); when not given,
        // the store edits the file itself.
        std::function<Future<bool>(const std::string& id, std::shared_ptr<ListEdit> edit)> writeById;
        SnackbarRequests* snackbars = nullptr;                        // messages for the user, or none
        // Where list files are written; when not given, off the event loop's thread on the
        // system clock, and inside the save on any other clock (a test's clock steps the retries,
        // and so it steps the writes).
        std::optional<ListFileWriter::Mode> writes;
        // The installed game system a list stored under `key` is built on, given the game-system id
        // it names, its forces' catalogue ids and its catalogue: another of the key's folder's game
        // systems where the folder holds several (lists stored before those were told apart);
        // when not given, or for any other key, the key itself.
        std::function<std::string(const std::string& key, const std::string& gameSystemId,
                                  const std::vector<std::string>& catalogueIds, const std::string& catalogue)>
            systemKeyOfList;
    };

    // What the last scan or refresh did (tests and benchmarks read it).
    struct ScanCounts {
        int processed = 0, valid = 0, parseErrors = 0, deletedSkipped = 0, deletedRemoved = 0, emptyName = 0,
            emptyId = 0, invalidRoster = 0, filesRead = 0;
    };

    explicit ListStore(Dependencies deps);
    ~ListStore();
    ListStore(const ListStore&) = delete;
    ListStore& operator=(const ListStore&) = delete;

    RxValueCell<std::vector<ArmyListMetadata>>& armyListMetadata() { return metadata_; }
    RxValueCell<std::set<std::string>>& corruptListIds() { return corrupt_; }
    RxValueCell<bool>& listsLoaded() { return listsLoaded_; }
    const ScanCounts& lastScan() const { return lastScan_; }
    bool isLoadingLists() const { return isLoadingLists_; }

    QString directory() const;
    // The file of a list id, or nothing when the id fails ListId.
    std::optional<QString> filePathOf(const std::string& id) const;

    // A call while a scan runs waits for one more scan, started once the running one ends, so
    // that the summaries it awaits reflect the files as they were when it asked.
    Future<void> loadArmyLists(bool isReload = false);
    Future<void> refreshArmyListMetadata();
    // Never fails; failures end in the error message. The text is made at once, the file is
    // written off the event loop's thread; the future completes once it is on disk.
    Future<void> saveArmyList(std::shared_ptr<ArmyList> list, bool isReload = false, bool skipFolderSync = true,
                              GateContext context = {});
    // The save of an edit the player just made: as saveArmyList, but when the files are written
    // off the event loop's thread its text is made a moment later (kEditSaveAfter), once the
    // click's frame is on screen, not inside the click. Until then the list counts as waiting to
    // be saved: readers wait for it and the end of the program writes it. A later edit's save
    // asked meanwhile joins it, and the newest list is rendered once for them all.
    Future<void> saveEditedList(std::shared_ptr<ArmyList> list);
    // A list just read and brought up to date (opened in the editor, or read again): saved as a
    // reload, except that a file already holding exactly its text is left alone, so that opening
    // a list moves neither its file nor its time (the home sorts by it).
    Future<void> saveReadList(std::shared_ptr<ArmyList> list);
    // Longer than a click's redraw takes, short enough that a player never waits for the file.
    static constexpr std::chrono::milliseconds kEditSaveAfter{50};
    // The list as it was last saved, a copy of its own: with a save of it still on its way (being
    // written, queued, waiting for its frame or the gate, or kept after a failed write) the newest
    // list handed in, not the older file. Fails with "Failed to load army list: <error>".
    Future<std::shared_ptr<ArmyList>> loadFullArmyList(std::string id);
    // How many whole lists were read and parsed so far (a probe: a road reads a list once).
    std::uint64_t fullReads() const { return fullReads_; }
    // True when the list is gone; a failed deletion keeps the list and its summary and sets the
    // error message "Failed to delete army list: <error>".
    Future<bool> deleteArmyList(std::string id);
    // The text of the list as it was last saved, as loadFullArmyList reads it.
    Future<std::string> getRosterXml(std::string id);
    // Saves of the list still running.
    int pendingSaveCount(const std::string& id) const;
    // Ids of the lists whose last save failed: they are tried again until written (or deleted).
    std::vector<std::string> unsavedListIds() const;
    // The same ids, observed: a screen showing such a list says it is not saved.
    RxValueCell<std::set<std::string>>& unsavedLists() { return unsavedLists_; }
    // Completes once no save of the list is running (at once when none is).
    Future<void> whenSavesSettled(const std::string& id);
    // Blocks until every save handed in is on disk and has noted what it wrote (the program is
    // closing); runs when the application quits and before the controller lets go of sync.
    void finishPendingSaves();
    // Writes every text handed in or held at the gate, and the file edits still waiting, without
    // resuming anyone (the process ends past the event loop). What was handed to the writer's
    // thread lands first; the rest is written on the calling thread, each file once.
    void writeOutHandedIn();

    // An edit of a list's file that waits before it reads the file (for the saves asked before
    // it): it counts as waiting from the call, so that an end of the program that comes first
    // reads the file, applies it and writes it. Whoever applies it takes it first.
    struct WaitingFileEdit {
        std::string id;
        std::shared_ptr<ListEdit> edit;
        bool changed = false;  // the end of the program applied it, and it changed the list
    };
    std::shared_ptr<WaitingFileEdit> holdFileEdit(std::string id, std::shared_ptr<ListEdit> edit);
    // True when the caller applies the edit now; false when the end of the program already did.
    bool takeFileEdit(const std::shared_ptr<WaitingFileEdit>& waiting);
    // Appends "[<local time>] <message>" to "app_log.txt"; failures are ignored.
    void logToFile(const QString& message);

    std::optional<UtcTime> fileTimestamp(const std::string& id) const;
    // Drops top-level daemon visibility toggles that an 11th-edition force does not use (in
    // memory; the next save writes it).
    static void removeOrphanDaemonToggles(ArmyList& list);
    // Folds notices less than 100 ms apart into one notification of the summaries.
    void debouncedMetadataRefresh();
    // Replaces the list's summary (keeping its last-modified) and notifies; nothing without one.
    void refreshListMetadataFor(const ArmyList& list);
    // Replaces the summary with the same id or appends it, with last-modified as for creation.
    void putSummaryForNewList(const ArmyList& list);
    // Replaces the entry with the list's id by a summary keeping its last-modified, without
    // notifying; false when there is none.
    bool replaceSummaryKeepingTime(const ArmyList& list);

    // The test for unchanged files compares modification times; reads counted for benchmarks.
    int filesReadTotal() const { return filesReadTotal_; }
    // The texts the saves made (one per save written; the edits of a burst share one).
    int saveTextsMade() const { return saveTextsMade_; }

private:
    // `leaveIdentical`: a reload that writes nothing over identical text.
    Future<void> save(std::shared_ptr<ArmyList> list, bool isReload, bool skipFolderSync, GateContext context, bool afterFrame,
                      bool leaveIdentical = false);
    Future<void> saveInner(std::shared_ptr<ArmyList> list, bool isReload, bool skipFolderSync, std::uint64_t epoch,
                           bool leaveIdentical);
    Future<void> loadArmyListsInner(bool isReload);
    // Runs a scan and then, while callers asked for one during it, one more.
    Future<void> runScans(bool isReload);
    // Writes one list's file at the end of the program, on this thread: the held save's text (or
    // the file as it is) with the waiting edits of the list applied on top, once.
    void writeAtEnd(const std::string& id, const std::shared_ptr<ArmyList>& held,
                    const std::vector<std::shared_ptr<WaitingFileEdit>>& edits);
    void noteSavedTime(const std::string& id, UtcTime stamp);
    // Copies each unreadable list file beside itself and tells the user once per copy, before a
    // recovery from the server (or nothing, signed out) decides what becomes of it.
    void keepCorruptListsAside(const std::set<std::string>& ids);
    std::optional<UtcTime> syncTimeOf(const std::string& id) const;
    ListSync* sync() const { return deps_.sync ? deps_.sync() : nullptr; }
    void recordFailure(const std::string& logText, const std::string& userText);
    // A save that failed all its attempts: the player is told once, and the list is saved again
    // later, until a save of it lands.
    void keepUnsaved(const std::shared_ptr<ArmyList>& list, const std::error_code& code);
    void forgetUnsaved(const std::string& id);
    // Another program's version of the list's file was kept as a list of its own before the save
    // replaced it: the player is told, and the copy is listed.
    void tellKeptOther(const std::string& id, const std::string& name, const ListFileWriter::KeptCopy& kept);
    // A save of the list landed: a list that was unsaved is told saved again.
    void noteSaved(const std::string& id, const std::string& name);
    void scheduleUnsavedRetry();
    void retryUnsaved();
    // Whether the list was deleted after `epoch` (the deletion count when a save was asked).
    bool deletedSince(const std::string& id, std::uint64_t epoch) const;

    Dependencies deps_;
    Clock& clock_;
    AppDataDirectory& dataDirectory_;
    FileOps& fileOps_;
    RxValueCell<std::vector<ArmyListMetadata>> metadata_;
    RxValueCell<std::set<std::string>> corrupt_;
    RxValueCell<bool> listsLoaded_{false};
    bool isLoadingLists_ = false;
    std::optional<UtcTime> lastMetadataRefresh_;
    std::optional<Clock::TimerId> debounceTimer_;
    std::map<std::string, int> pendingSaveCounts_;
    std::map<std::string, std::vector<Promise<void>>> settledWaiters_;  // id -> whenSavesSettled callers
    std::map<std::string, std::uint64_t> saveSerials_;  // id -> serial of the newest text handed in
    std::map<std::string, std::int64_t> listFileTimes_;  // id -> modification time (ms, UTC)
    struct HeldSave {
        std::shared_ptr<ArmyList> list;     // the newest list whose save waits
        std::shared_ptr<bool> writtenAtEnd;  // the end of the program wrote it: its saves write nothing more
    };
    std::map<std::string, HeldSave> heldAtGate_;  // id -> the save that waits for the gate (or its frame)
    // An edit's save waiting for its frame, per list id, which later edits of the list join.
    struct FramedSave {
        Promise<void> done;
        std::uint64_t epoch = 0;  // the deletion count when the newest edit of it was asked
        std::shared_ptr<bool> writtenAtEnd;  // the mark of its held save
    };
    std::map<std::string, FramedSave> framedSaves_;
    std::map<std::string, std::shared_ptr<ArmyList>> unsaved_;     // id -> list whose last save failed
    RxValueCell<std::set<std::string>> unsavedLists_;              // its ids
    // id -> the newest text handed to the writer, until the list's saves are all over.
    std::map<std::string, std::shared_ptr<const std::string>> textsOnTheirWay_;
    // The text the list's file will hold once its saves are over, when one is on its way.
    std::optional<std::string> textOnItsWay(const std::string& id) const;
    QByteArray savedText(const std::string& id) const;
    std::vector<std::shared_ptr<WaitingFileEdit>> waitingFileEdits_;  // in the order they were asked
    std::optional<Clock::TimerId> unsavedRetry_;                   // the next try of the unsaved lists
    std::chrono::milliseconds unsavedRetryWait_{0};                // grows while the failures go on
    std::uint64_t deletions_ = 0;                                  // lists deleted in this run
    std::map<std::string, std::uint64_t> deletedAt_;               // id -> `deletions_` at its deletion
    struct FollowUpScan {
        Promise<void> done;
        bool isReload = true;
    };
    std::optional<FollowUpScan> followUpScan_;  // asked for while a scan ran
    std::unique_ptr<ListFileWriter> writer_;
    bool writesOffThread_ = false;  // the writer has a thread of its own: an edit's save can wait for its frame
    std::unique_ptr<QObject> quitWatch_;  // finishes the saves when the application quits
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);  // for work the store hands out
    ScanCounts lastScan_;
    std::uint64_t fullReads_ = 0;
    int filesReadTotal_ = 0;
    int saveTextsMade_ = 0;
    // Last: a save waiting out its retry or the sync's answer is given up, not resumed, once the
    // store is gone.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
