#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The decision tables of list and folder sync as pure functions: the services gather the facts,
// ask here what to do, and carry it out. Versions are the server's integer counters; times are
// microseconds since 1970-01-01 UTC.
namespace tallyhorn {

// ---- Full pass: one list ----------------------------------------------------------------------

// What the full pass knows about one candidate list. `known` is the version the local copy is
// based on, after a lost upload of this device's own has been reclaimed.
struct ListRowFacts {
    bool deletedLocally = false;   // recorded local deletion not yet confirmed
    bool handledThisPass = false;  // already written, uploaded or deleted in this pass
    bool isLocal = false;          // a local list file names this id
    bool localFileExists = false;  // the list's file is on disk
    bool corrupt = false;          // the file failed to load and is not a usable roster
    bool inManifest = false;
    std::optional<std::int64_t> server;    // the manifest's version
    std::optional<std::int64_t> known;     // agreed version
    std::optional<std::int64_t> rejected;  // a server version whose payload proved unusable
    bool dirty = false;
};

enum class ListRowAction {
    none,                           // deleted here, handled already, or nothing to send
    skipKnownUnusable,              // the server still offers a version found unusable
    quarantineCorruptLocal,         // corrupt here, no versioned server copy
    adoptCorruptLocal,              // corrupt here, the server's copy replaces it
    create,                         // upload with base version 0
    noOp,                           // agreed and clean
    upload,                         // dirty on the agreed version: upload with base `known`
    clearDirtyMissingFile,          // dirty but the file is gone
    adoptTransition,                // no agreed version yet: the server's copy wins
    skipStaleManifest,              // the manifest is older than what we agreed
    adopt,                          // newer on the server, clean here
    serverWinsDiscardedLocalDirty,  // newer on the server and edited here
};

ListRowAction decideListRow(const ListRowFacts& facts);
const char* listRowActionName(ListRowAction action);

// Whether the lost-upload test has to run before the row is decided (versions differ).
bool needsReclaimCheck(const std::optional<std::int64_t>& known, const std::optional<std::int64_t>& server);

// Legacy servers (no list versions): last writer wins by modification times, to the microsecond.
bool legacyShouldDownload(const std::optional<std::int64_t>& localTime, std::int64_t remoteUpdatedAt);
bool legacyShouldUpload(bool inManifest, const std::optional<std::int64_t>& localTime, std::int64_t remoteUpdatedAt);

// Uploads go this many lists per batch request.
inline constexpr std::size_t listUploadChunkSize = 10;

// Splits ids into consecutive chunks of at most `size`.
std::vector<std::vector<std::string>> chunked(const std::vector<std::string>& ids, std::size_t size);

// ---- Nothing unsynced is thrown away ----------------------------------------------------------

// Before the server's copy replaces or removes a local file: keep the local text as a conflict
// copy when it holds something the server never agreed to (dirty, or no agreed version at all)
// and it differs from what comes in (absent incoming text: a removal).
bool needsConflictCopy(const std::optional<std::string>& localText, const std::optional<std::string>& incomingText,
                       bool dirty, bool hasAgreedVersion);
// The name of the kept copy.
std::string conflictCopyName(std::string_view listName);
// The roster text with its opening tag's id and name replaced: the text of a kept copy.
std::string renamedRoster(const std::string& xml, const std::string& newId, const std::string& newName);
// The five XML entities of an attribute's text replaced by their characters.
std::string xmlUnescape(std::string s);

// ---- Single-list sync -------------------------------------------------------------------------

enum class SyncResult { noChange, remoteDownloaded, localUploaded, createdRemote, failed };
// "SyncResult.noChange" and so on.
std::string syncResultText(SyncResult result);

enum class SingleListAction { adoptTransition, serverWinsDiscardedLocalDirty, adopt, upload, nothing };
// A server record with a version; `known` after the reclaim test. Any inequality is adopted.
SingleListAction decideSingleList(const std::optional<std::int64_t>& known, std::int64_t server, bool dirty);

enum class TimeComparison { download, upload, equal };
// A server record without a version: whichever side is later wins.
TimeComparison compareListTimes(const std::optional<std::int64_t>& localTime, std::int64_t remoteUpdatedAt);

// The answer of one versioned upload and what to do with it.
enum class UploadAnswerKind { none, success, deleted, conflict };
struct UploadAnswerPlan {
    bool resolvePending = false;        // remove the in-flight note
    bool applyResult = false;           // success: take the new version and times
    bool applyDeletedVerdict = false;   // 410: remove the local copy and its state
    bool overwriteFromConflict = false; // 409: the server's copy replaces the local one
    bool markOverwritten = false;       // name the list in the end-of-pass notice
    SyncResult result = SyncResult::noChange;          // when every step succeeds
    SyncResult resultIfStepFails = SyncResult::noChange;  // when the overwrite is not done
};
UploadAnswerPlan planUploadAnswer(UploadAnswerKind answer, bool isCreate);

// ---- Folder sync ------------------------------------------------------------------------------

enum class FolderDecision {
    legacy,                       // no folder version on the server: decide by times
    adoptTransition,              // first versioned sync, same trees (or nothing here): take the server's
    uploadTransitionEmptyServer,  // first versioned sync, empty server tree
    mergeTransition,              // first versioned sync, two different trees: merge (empty base), upload
    skipStaleManifest,
    mergeUpload,
    adopt,
    uploadOrAdoptSafety,          // agreed version, dirty: the loss guard decides
    noOp,
};
FolderDecision decideFolderRow(const std::optional<std::int64_t>& server, const std::optional<std::int64_t>& known,
                               bool dirty, bool fingerprintsEqual, bool remoteEmpty, bool localEmpty);
const char* folderDecisionName(FolderDecision decision);

struct FolderLossGuard {
    bool adoptSafety = false;  // take the server's tree instead of uploading
    bool suppressed = false;   // a suspected loss that the user made on purpose: upload
    int snapshotCount = 0;
    int missing = 0;
    int intentional = 0;
};
FolderLossGuard folderLossGuard(const std::vector<std::string>& localIds, const std::vector<std::string>& snapshotIds,
                                int remoteCount, const std::set<std::string>& intentionallyDeleted);

enum class LegacyFolderDecision { noOpNoKnownVersion, uploadLegacyEmpty, adoptLegacy, uploadLegacy, noOpLegacy };
LegacyFolderDecision decideLegacyFolders(const std::optional<std::int64_t>& serverUpdatedAt, bool hasKnownVersion,
                                         std::int64_t lastFolderUpdate);
const char* legacyFolderDecisionName(LegacyFolderDecision decision);

// A refused folder upload is merged and sent again at most this many times.
inline constexpr int maxFolderUploadRetries = 3;
bool shouldRetryFolderUpload(int retryCount);

// "empty", or eight hex digits of the 31-multiplier hash of the text's UTF-16 units (log lines).
std::string shortFingerprint(std::string_view fingerprintUtf8);

// ---- Back-off between full syncs --------------------------------------------------------------

struct SyncBackoff {
    std::optional<std::int64_t> delayMicros;  // nothing: no wait
    int consecutiveCount = 0;                 // the counter after the decision
};
SyncBackoff syncBackoffDelay(const std::optional<std::int64_t>& lastCompletion, int consecutiveCount, std::int64_t now);

}  // namespace tallyhorn
