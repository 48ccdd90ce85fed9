/*
 * Turns facts about local and server copies into decisions for syncing lists and folders, leaving
 * the work itself to the caller. Where both sides have a version number, the versions and the
 * dirty flag decide; the legacy variants compare timestamps instead. The order of the tests
 * carries the priority, and early returns also protect later reads of optional values. The rest
 * are text helpers for conflict copies and logs, and the wait between syncs.
 */
#include "core/sync/list_sync_decisions.h"

#include "core/util/utf16.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tallyhorn {

ListRowAction decideListRow(const ListRowFacts& f) {
    if (f.deletedLocally || f.handledThisPass) return ListRowAction::none;
    const bool versioned = f.inManifest && f.server.has_value();
    // The server value is tested first because two empty optionals compare equal. A rejected
    // version is skipped until the server's number changes, unless isLocal is set.
    if (f.server && f.rejected == f.server && !f.isLocal) return ListRowAction::skipKnownUnusable;
    // Standing before the create and upload branches, this keeps a corrupt file from reaching
    // either.
    if (f.corrupt && f.localFileExists)
        return versioned ? ListRowAction::adoptCorruptLocal : ListRowAction::quarantineCorruptLocal;
    // Without a manifest row that carries a version there is nothing to compare, so an existing
    // file is offered as new.
    if (!versioned) return f.localFileExists ? ListRowAction::create : ListRowAction::none;
    const std::int64_t v = *f.server;
    if (f.known == v) {
        if (!f.dirty) return ListRowAction::noOp;
        // A dirty row without a file has nothing to upload, so just the flag is cleared.
        return f.localFileExists ? ListRowAction::upload : ListRowAction::clearDirtyMissingFile;
    }
    // Must precede the next test, which reads the known version.
    if (!f.known) return ListRowAction::adoptTransition;
    // With 7 known and 5 in the manifest, the manifest is older than what was already seen, and
    // acting on it would go backwards.
    if (v < *f.known) return ListRowAction::skipStaleManifest;
    // The server is ahead here, so it wins even over local edits; the separate action lets the
    // caller tell that case apart.
    return f.dirty ? ListRowAction::serverWinsDiscardedLocalDirty : ListRowAction::adopt;
}

const char* listRowActionName(ListRowAction action) {
    switch (action) {
    case ListRowAction::none: return "none";
    case ListRowAction::skipKnownUnusable: return "skip-known-unusable";
    case ListRowAction::quarantineCorruptLocal: return "quarantine-corrupt-local";
    case ListRowAction::adoptCorruptLocal: return "adopt-corrupt-local";
    case ListRowAction::create: return "create";
    case ListRowAction::noOp: return "no-op";
    case ListRowAction::upload: return "upload";
    case ListRowAction::clearDirtyMissingFile: return "clear-dirty-missing-file";
    case ListRowAction::adoptTransition: return "adopt-transition";
    case ListRowAction::skipStaleManifest: return "skip-stale-manifest";
    case ListRowAction::adopt: return "adopt";
    case ListRowAction::serverWinsDiscardedLocalDirty: return "server-wins-discarded-local-dirty";
    }
    // The switch has no default label, so compilers can warn about an enumerator it lacks; this
    // return serves values outside the enum.
    return "none";
}

bool needsReclaimCheck(const std::optional<std::int64_t>& known, const std::optional<std::int64_t>& server) {
    // An unknown local version differs from any server version, so it also asks for the check.
    return server.has_value() && known != server;
}

bool legacyShouldDownload(const std::optional<std::int64_t>& localTime, std::int64_t remoteUpdatedAt) {
    // Equal times do not download, and legacyShouldUpload does not upload on them either, so a tie
    // leaves both sides alone.
    return !localTime || remoteUpdatedAt > *localTime;
}

bool legacyShouldUpload(bool inManifest, const std::optional<std::int64_t>& localTime, std::int64_t remoteUpdatedAt) {
    if (!inManifest) return true;
    return localTime && *localTime > remoteUpdatedAt;
}

std::vector<std::vector<std::string>> chunked(const std::vector<std::string>& ids, std::size_t size) {
    std::vector<std::vector<std::string>> out;
    // A size of zero would never advance the loop. With size 2, five ids give chunks of 2, 2 and
    // 1.
    if (size == 0) size = 1;
    for (std::size_t i = 0; i < ids.size(); i += size)
        out.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(i),
                         ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), i + size)));
    return out;
}

bool needsConflictCopy(const std::optional<std::string>& localText, const std::optional<std::string>& incomingText,
                       bool dirty, bool hasAgreedVersion) {
    if (!localText) return false;
    // Clean text at an agreed version is already known to the server, so overwriting it loses
    // nothing. Without an agreed version even a clean list goes on to the comparison.
    if (!dirty && hasAgreedVersion) return false;
    // Missing incoming text counts as different, while identical text needs no copy.
    return !incomingText || *incomingText != *localText;
}

std::string conflictCopyName(std::string_view listName) {
    return std::string(listName) + " (conflict copy)";
}

std::string renamedRoster(const std::string& xml, const std::string& newId, const std::string& newName) {
    const auto start = xml.find("<roster");
    if (start == std::string::npos) return xml;
    const auto end = xml.find('>', start);
    if (end == std::string::npos) return xml;
    // The tag is cut before its ">", so an attribute appended to it still lands inside the tag.
    std::string tag = xml.substr(start, end - start);
    auto replaceAttr = [&tag](const std::string& attr, const std::string& value) {
        // The leading space keeps the match from starting inside a longer attribute name: " name="
        // is not found in "typename=".
        const std::string needle = " " + attr + "=\"";
        const auto at = tag.find(needle);
        if (at == std::string::npos) {
            tag += needle + value + "\"";
            return;
        }
        const auto from = at + needle.size();
        const auto to = tag.find('"', from);
        if (to != std::string::npos) tag.replace(from, to - from, value);
    };
    // Escaping keeps a quote in the name from ending the attribute early. An ampersand is escaped
    // too, so a name that literally holds "&lt;" survives xmlUnescape.
    std::string escaped;
    for (char c : newName) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    replaceAttr("id", newId);
    replaceAttr("name", escaped);
    return xml.substr(0, start) + tag + xml.substr(end);
}

std::string xmlUnescape(std::string s) {
    // The ampersand comes last: "&amp;lt;" must become "&lt;", whereas decoding it first would go
    // on to yield "<".
    const std::pair<const char*, const char*> entities[] = {{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities)
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, std::strlen(from), to);
    return s;
}

std::string syncResultText(SyncResult result) {
    switch (result) {
    case SyncResult::noChange: return "SyncResult.noChange";
    case SyncResult::remoteDownloaded: return "SyncResult.remoteDownloaded";
    case SyncResult::localUploaded: return "SyncResult.localUploaded";
    case SyncResult::createdRemote: return "SyncResult.createdRemote";
    case SyncResult::failed: return "SyncResult.failed";
    }
    return "SyncResult.failed";
}

SingleListAction decideSingleList(const std::optional<std::int64_t>& known, std::int64_t server, bool dirty) {
    if (!known) return SingleListAction::adoptTransition;
    // Any difference makes the server win, even a lower server version, which decideListRow would
    // skip as stale.
    if (*known != server) return dirty ? SingleListAction::serverWinsDiscardedLocalDirty : SingleListAction::adopt;
    return dirty ? SingleListAction::upload : SingleListAction::nothing;
}

TimeComparison compareListTimes(const std::optional<std::int64_t>& localTime, std::int64_t remoteUpdatedAt) {
    if (!localTime || remoteUpdatedAt > *localTime) return TimeComparison::download;
    if (*localTime > remoteUpdatedAt) return TimeComparison::upload;
    return TimeComparison::equal;
}

UploadAnswerPlan planUploadAnswer(UploadAnswerKind answer, bool isCreate) {
    // Each case sets just the fields that matter to it; the others keep the defaults of the
    // struct.
    UploadAnswerPlan plan;
    switch (answer) {
    case UploadAnswerKind::none:
        plan.result = plan.resultIfStepFails = SyncResult::failed;
        break;
    case UploadAnswerKind::success:
        plan.resolvePending = true;
        plan.applyResult = true;
        plan.result = plan.resultIfStepFails = isCreate ? SyncResult::createdRemote : SyncResult::localUploaded;
        break;
    case UploadAnswerKind::deleted:
        plan.resolvePending = true;
        plan.applyDeletedVerdict = true;
        plan.result = plan.resultIfStepFails = SyncResult::remoteDownloaded;
        break;
    case UploadAnswerKind::conflict:
        plan.resolvePending = true;
        plan.overwriteFromConflict = true;
        // An overwritten mark makes sense where a list was being updated, not where one was being
        // created.
        plan.markOverwritten = !isCreate;
        plan.result = SyncResult::remoteDownloaded;
        // If taking over the server's copy fails, the outcome is reported as no change, not as a
        // download.
        plan.resultIfStepFails = SyncResult::noChange;
        break;
    }
    return plan;
}

FolderDecision decideFolderRow(const std::optional<std::int64_t>& server, const std::optional<std::int64_t>& known,
                               bool dirty, bool fingerprintsEqual, bool remoteEmpty, bool localEmpty) {
    if (!server) return FolderDecision::legacy;
    // First contact between two trees. Equal trees, or an empty local one, take the server's
    // state; an empty server receives ours; two different filled trees are merged.
    if (!known) {
        if (fingerprintsEqual) return FolderDecision::adoptTransition;
        if (remoteEmpty) return FolderDecision::uploadTransitionEmptyServer;
        // Nothing here to keep: the server's tree is taken as it is.
        if (localEmpty) return FolderDecision::adoptTransition;
        return FolderDecision::mergeTransition;
    }
    if (*server < *known) return FolderDecision::skipStaleManifest;
    // Unlike lists, folders with local edits are merged when the server is ahead: known 5, server
    // 7 and dirty gives mergeUpload.
    if (*server > *known) return dirty ? FolderDecision::mergeUpload : FolderDecision::adopt;
    return dirty ? FolderDecision::uploadOrAdoptSafety : FolderDecision::noOp;
}

const char* folderDecisionName(FolderDecision decision) {
    switch (decision) {
    case FolderDecision::legacy: return "legacy";
    case FolderDecision::adoptTransition: return "adopt-transition";
    case FolderDecision::uploadTransitionEmptyServer: return "upload-transition-empty-server";
    case FolderDecision::mergeTransition: return "merge-transition";
    case FolderDecision::skipStaleManifest: return "skip-stale-manifest";
    case FolderDecision::mergeUpload: return "merge-upload";
    case FolderDecision::adopt: return "adopt";
    // Prints the plain "upload", so the text does not show that this decision may also end in
    // adopting the server's tree.
    case FolderDecision::uploadOrAdoptSafety: return "upload";
    case FolderDecision::noOp: return "no-op";
    }
    return "no-op";
}

// Tells an accidental loss of local folders from deletions the user made. Suspicion needs fewer
// local ids than the snapshot while the server still has at least as many. With a snapshot of 5, 3
// local and 5 remote, two are missing: if both were deleted on purpose the guard is suppressed, if
// just one was, adoptSafety is set.
FolderLossGuard folderLossGuard(const std::vector<std::string>& localIds, const std::vector<std::string>& snapshotIds,
                                int remoteCount, const std::set<std::string>& intentionallyDeleted) {
    FolderLossGuard g;
    g.snapshotCount = static_cast<int>(snapshotIds.size());
    const int localCount = static_cast<int>(localIds.size());
    const bool lossSuspected = localCount < g.snapshotCount && remoteCount >= g.snapshotCount;
    const std::set<std::string> local(localIds.begin(), localIds.end());
    for (const auto& id : snapshotIds) {
        if (local.count(id)) continue;
        ++g.missing;
        if (intentionallyDeleted.count(id)) ++g.intentional;
    }
    // Without the first test, zero missing ids would equal zero intentional ones and count as
    // deliberate.
    const bool allIntentional = g.missing > 0 && g.intentional == g.missing;
    g.adoptSafety = lossSuspected && !allIntentional;
    g.suppressed = lossSuspected && allIntentional;
    return g;
}

LegacyFolderDecision decideLegacyFolders(const std::optional<std::int64_t>& serverUpdatedAt, bool hasKnownVersion,
                                         std::int64_t lastFolderUpdate) {
    // With no server time, a known version shows that this side has synced before, and that alone
    // decides whether to upload.
    if (!serverUpdatedAt)
        return hasKnownVersion ? LegacyFolderDecision::uploadLegacyEmpty : LegacyFolderDecision::noOpNoKnownVersion;
    if (*serverUpdatedAt > lastFolderUpdate) return LegacyFolderDecision::adoptLegacy;
    if (lastFolderUpdate > *serverUpdatedAt) return LegacyFolderDecision::uploadLegacy;
    return LegacyFolderDecision::noOpLegacy;
}

const char* legacyFolderDecisionName(LegacyFolderDecision decision) {
    switch (decision) {
    case LegacyFolderDecision::noOpNoKnownVersion: return "no-op-legacy-no-known-version";
    case LegacyFolderDecision::uploadLegacyEmpty: return "upload-legacy-empty";
    case LegacyFolderDecision::adoptLegacy: return "adopt-legacy";
    case LegacyFolderDecision::uploadLegacy: return "upload-legacy";
    case LegacyFolderDecision::noOpLegacy: return "no-op-legacy";
    }
    return "no-op-legacy";
}

// Retries stop as soon as the count reaches the limit.
bool shouldRetryFolderUpload(int retryCount) { return retryCount < maxFolderUploadRetries; }

std::string shortFingerprint(std::string_view fp) {
    if (fp.empty()) return "empty";
    std::uint32_t hash = 0;
    // Multiply by 31 and add, wrapping modulo 2^32, the scheme of Java's String.hashCode. For "ab"
    // it gives 97 * 31 + 98 = 3105, printed as 00000c21.
    auto mix = [&hash](std::uint32_t unit) { hash = hash * 31u + unit; };
    for (std::size_t pos = 0; pos < fp.size();) {
        const auto cp = utf16::decodeAt(fp, pos);
        pos += cp.bytes;
        // Characters beyond 0xFFFF are mixed in as their two UTF-16 surrogates, so the hash runs
        // over UTF-16 units and not UTF-8 bytes: U+1F600 becomes D83D and DE00.
        if (cp.value > 0xFFFF) {
            const std::uint32_t v = static_cast<std::uint32_t>(cp.value) - 0x10000;
            mix(0xD800 + (v >> 10));
            mix(0xDC00 + (v & 0x3FF));
        } else {
            mix(static_cast<std::uint32_t>(cp.value));
        }
    }
    // Eight hex digits and the terminating zero.
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", hash & 0x7FFFFFFFu);
    return buf;
}

// Times are in microseconds. The first value is the time still to wait, if any, and the second the
// count to carry on with.
SyncBackoff syncBackoffDelay(const std::optional<std::int64_t>& lastCompletion, int count, std::int64_t now) {
    constexpr std::int64_t second = 1000 * 1000;
    if (!lastCompletion) return {std::nullopt, 0};
    const std::int64_t elapsed = now - *lastCompletion;
    // A quiet spell of more than ten seconds resets the count. At exactly ten seconds there is no
    // wait, but the count is kept.
    if (elapsed > 10 * second) return {std::nullopt, 0};
    // From a count of 3 on, syncs are held ten seconds apart: 4 seconds after the last one, 6
    // remain. Lower counts need a two-second gap, so after half a second 1.5 remain.
    if (count > 2 && elapsed < 10 * second) return {10 * second - elapsed, count};
    if (elapsed < 2 * second) return {2 * second - elapsed, count};
    return {std::nullopt, count};
}

}  // namespace tallyhorn
