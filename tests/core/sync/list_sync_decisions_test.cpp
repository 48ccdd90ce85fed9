/*
 * Pins the sync rules for lists and folders as functions from plain facts to an action, without
 * files or network. Most tests are tables whose rows compare the version last agreed with the
 * server to the server's present one, together with whether local edits are waiting. Older rules
 * that compare times, conflict copies, upload answers and retry delays are covered the same way.
 * Where several facts hold at once, the rows fix which one takes precedence.
 */
#include "core/sync/list_sync_decisions.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using V = std::optional<std::int64_t>;
// One second in microseconds. The 64-bit type matters in products such as `1'700'000'000 *
// second`, which would overflow a 32-bit int.
constexpr std::int64_t second = 1000 * 1000;

struct ListRowCase {
    const char* name;
    ListRowFacts facts;
    ListRowAction expected;
};

// The usual starting point: the list exists on both sides and its local file is present. A test
// then changes a single fact, so the action that results can be put down to that fact.
ListRowFacts versioned(V known, std::int64_t server, bool dirty) {
    ListRowFacts f;
    f.isLocal = f.localFileExists = f.inManifest = true;
    f.known = known;
    f.server = server;
    f.dirty = dirty;
    return f;
}

TEST(ListRowDecisionTest, Table) {
    // With 4 against 5 and local edits this would be serverWinsDiscardedLocalDirty; the local
    // deletion outranks that and gives none.
    auto deleted = versioned(4, 5, true);
    deleted.deletedLocally = true;
    // Would be a plain adopt if it had not been handled in this pass, so the flag prevents a
    // second action on the same list.
    auto handled = versioned(4, 5, false);
    handled.handledThisPass = true;
    ListRowFacts unusableRemote;
    unusableRemote.inManifest = true;
    unusableRemote.server = 7;
    // The rejected version equals the server's, so fetching it again would bring the same unusable
    // text. The skip applies just to that version: with server 8 the list is tried again.
    unusableRemote.rejected = 7;
    // A local copy lifts the skip. With no agreed version the row then falls through to
    // adoptTransition.
    auto unusableButLocal = versioned(std::nullopt, 7, false);
    unusableButLocal.rejected = 7;
    auto newerThanRejected = unusableRemote;
    newerThanRejected.server = 8;
    ListRowFacts corruptUnversioned;
    // Not in the manifest, so there is no server copy to replace the damaged file, and it is
    // quarantined.
    corruptUnversioned.isLocal = corruptUnversioned.localFileExists = corruptUnversioned.corrupt = true;
    auto corruptVersioned = versioned(3, 3, false);
    // Versions 3 and 3 without edits would mean noOp; the damaged file makes the server's copy
    // worth taking although the numbers agree.
    corruptVersioned.corrupt = true;
    ListRowFacts localOnly;
    localOnly.isLocal = localOnly.localFileExists = true;
    auto dirtyMissing = versioned(4, 4, true);
    // 4 against 4 with edits would be an upload, but without a file there is nothing to send, so
    // the dirty mark is cleared.
    dirtyMissing.localFileExists = false;

    const ListRowCase cases[] = {
        {"deleted here", deleted, ListRowAction::none},
        {"handled this pass", handled, ListRowAction::none},
        {"known unusable, no local copy", unusableRemote, ListRowAction::skipKnownUnusable},
        {"known unusable but a local copy exists", unusableButLocal, ListRowAction::adoptTransition},
        {"a newer version than the rejected one", newerThanRejected, ListRowAction::adoptTransition},
        {"corrupt, no versioned copy", corruptUnversioned, ListRowAction::quarantineCorruptLocal},
        {"corrupt, the server has it", corruptVersioned, ListRowAction::adoptCorruptLocal},
        {"only here", localOnly, ListRowAction::create},
        {"K 4 / V 4 clean sends nothing", versioned(4, 4, false), ListRowAction::noOp},
        {"K 4 / V 4 dirty uploads", versioned(4, 4, true), ListRowAction::upload},
        {"dirty but the file is gone", dirtyMissing, ListRowAction::clearDirtyMissingFile},
        {"no agreed version, dirty", versioned(std::nullopt, 2, true), ListRowAction::adoptTransition},
        {"K 6 / V 5 stale manifest", versioned(6, 5, true), ListRowAction::skipStaleManifest},
        {"K 4 / V 5 clean adopts", versioned(4, 5, false), ListRowAction::adopt},
        {"K 4 / V 5 dirty: server wins", versioned(4, 5, true), ListRowAction::serverWinsDiscardedLocalDirty},
    };
    for (const auto& c : cases) EXPECT_EQ(decideListRow(c.facts), c.expected) << c.name;
    EXPECT_STREQ(listRowActionName(ListRowAction::serverWinsDiscardedLocalDirty), "server-wins-discarded-local-dirty");
}

// The arguments are the known version and then the server's. An absent known version counts as
// different, while an absent server version means there is nothing to check against.
TEST(ListRowDecisionTest, ReclaimCheckRunsOnlyWhenVersionsDiffer) {
    EXPECT_TRUE(needsReclaimCheck(4, 5));
    EXPECT_TRUE(needsReclaimCheck(std::nullopt, 1));
    EXPECT_FALSE(needsReclaimCheck(5, 5));
    EXPECT_FALSE(needsReclaimCheck(5, std::nullopt));
}

TEST(ListRowDecisionTest, TwelveListsGoAsTenAndTwo) {
    std::vector<std::string> ids;
    for (int i = 0; i < 12; ++i) ids.push_back("l" + std::to_string(i));
    const auto chunks = chunked(ids, listUploadChunkSize);
    // Order is kept and the last chunk holds the remainder: l0 to l9, then l10 and l11.
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].size(), 10u);
    EXPECT_EQ(chunks[1], (std::vector<std::string>{"l10", "l11"}));
    // Empty input gives zero chunks, not one empty chunk, so a loop over the result sends nothing.
    // Likewise 1000 ids give exactly 100 chunks, with no empty one at the end.
    EXPECT_TRUE(chunked({}, 10).empty());
    EXPECT_EQ(chunked(std::vector<std::string>(1000, "x"), 10).size(), 100u);
}

// Both comparisons are strict, so a difference of one microsecond picks a direction and equal
// times pick none. A list on the server without a local time is downloaded and not uploaded, so
// the two functions do not both claim it.
TEST(LegacyListDecisionTest, LastWriterWinsToTheMicrosecond) {
    const std::int64_t t = 1'700'000'000 * second;
    EXPECT_TRUE(legacyShouldDownload(std::nullopt, t));
    EXPECT_TRUE(legacyShouldDownload(t - 1, t));
    EXPECT_FALSE(legacyShouldDownload(t, t)) << "equal times: neither way";
    EXPECT_FALSE(legacyShouldUpload(true, t, t));
    EXPECT_TRUE(legacyShouldUpload(true, t + 1, t));
    EXPECT_TRUE(legacyShouldUpload(false, std::nullopt, t)) << "not on the server";
    EXPECT_FALSE(legacyShouldUpload(true, std::nullopt, t)) << "on the server without a local time";
}

// A copy is needed when a local text exists, the incoming one differs from it, and the local text
// is either edited or was never agreed. An absent incoming text stands for a removal and counts as
// different.
TEST(ConflictCopyTest, KeepsOnlyWhatTheServerNeverAgreedTo) {
    const std::string local = "<roster name=\"A\"></roster>";
    const std::string other = "<roster name=\"B\"></roster>";
    struct Case {
        const char* name;
        std::optional<std::string> localText, incoming;
        bool dirty, agreed, expected;
    } cases[] = {
        {"dirty, differs", local, other, true, true, true},
        {"dirty, same text", local, local, true, true, false},
        {"clean and agreed", local, other, false, true, false},
        {"no agreed version", local, other, false, false, true},
        {"removal of a dirty list", local, std::nullopt, true, true, true},
        {"removal of an agreed list", local, std::nullopt, false, true, false},
        {"no local file", std::nullopt, other, true, false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(needsConflictCopy(c.localText, c.incoming, c.dirty, c.agreed), c.expected) << c.name;
    EXPECT_EQ(conflictCopyName("Ultramarines 2k"), "Ultramarines 2k (conflict copy)");
}

// Without a known version the server's copy is taken, edited or not. Otherwise equal versions
// leave the dirty flag to choose between upload and nothing, and unequal ones bring in the
// server's copy.
TEST(SingleListDecisionTest, Table) {
    struct Case {
        V known;
        std::int64_t server;
        bool dirty;
        SingleListAction expected;
    } cases[] = {
        {std::nullopt, 3, false, SingleListAction::adoptTransition},
        {std::nullopt, 3, true, SingleListAction::adoptTransition},
        {4, 5, true, SingleListAction::serverWinsDiscardedLocalDirty},
        {4, 5, false, SingleListAction::adopt},
        {6, 5, false, SingleListAction::adopt},  // any inequality is adopted here
        {5, 5, true, SingleListAction::upload},
        {5, 5, false, SingleListAction::nothing},
    };
    // In the failure label -1 stands for an absent known version.
    for (const auto& c : cases)
        EXPECT_EQ(decideSingleList(c.known, c.server, c.dirty), c.expected)
            << "known=" << c.known.value_or(-1) << " server=" << c.server << " dirty=" << c.dirty;
}

TEST(SingleListDecisionTest, TimeComparison) {
    // No local time is treated as older than any server time.
    EXPECT_EQ(compareListTimes(std::nullopt, 5), TimeComparison::download);
    EXPECT_EQ(compareListTimes(4, 5), TimeComparison::download);
    EXPECT_EQ(compareListTimes(6, 5), TimeComparison::upload);
    EXPECT_EQ(compareListTimes(5, 5), TimeComparison::equal);
}

// An upload can be answered in four ways, each tried for a create and for an update. The plan
// tells the caller what to report and which follow-up steps to take.
TEST(UploadAnswerTest, Table) {
    struct Case {
        UploadAnswerKind answer;
        bool isCreate;
        // The second result is reported when a follow-up step fails. It differs from the first
        // just for a conflict: the server's copy was to replace the local one, so if that fails
        // nothing has changed.
        SyncResult result, ifStepFails;
        // The pending entry stays when no answer came, so the upload can be tried again.
        // Overwritten is marked for a conflict on an update, not on a create.
        bool resolve, overwritten;
    } cases[] = {
        {UploadAnswerKind::none, true, SyncResult::failed, SyncResult::failed, false, false},
        {UploadAnswerKind::none, false, SyncResult::failed, SyncResult::failed, false, false},
        {UploadAnswerKind::success, true, SyncResult::createdRemote, SyncResult::createdRemote, true, false},
        {UploadAnswerKind::success, false, SyncResult::localUploaded, SyncResult::localUploaded, true, false},
        {UploadAnswerKind::deleted, true, SyncResult::remoteDownloaded, SyncResult::remoteDownloaded, true, false},
        {UploadAnswerKind::deleted, false, SyncResult::remoteDownloaded, SyncResult::remoteDownloaded, true, false},
        {UploadAnswerKind::conflict, true, SyncResult::remoteDownloaded, SyncResult::noChange, true, false},
        {UploadAnswerKind::conflict, false, SyncResult::remoteDownloaded, SyncResult::noChange, true, true},
    };
    for (const auto& c : cases) {
        const auto plan = planUploadAnswer(c.answer, c.isCreate);
        // A scoped enum has no stream output, so the label shows its number.
        const auto label = std::to_string(static_cast<int>(c.answer)) + (c.isCreate ? " create" : " update");
        EXPECT_EQ(plan.result, c.result) << label;
        EXPECT_EQ(plan.resultIfStepFails, c.ifStepFails) << label;
        EXPECT_EQ(plan.resolvePending, c.resolve) << label;
        EXPECT_EQ(plan.markOverwritten, c.overwritten) << label;
    }
    // These flags name the follow-up step itself: act on the deletion, or replace the local text
    // with the one the conflict brought.
    EXPECT_TRUE(planUploadAnswer(UploadAnswerKind::deleted, false).applyDeletedVerdict);
    EXPECT_TRUE(planUploadAnswer(UploadAnswerKind::conflict, false).overwriteFromConflict);
    EXPECT_EQ(syncResultText(SyncResult::remoteDownloaded), "SyncResult.remoteDownloaded");
}

TEST(FolderDecisionTest, Table) {
    struct Case {
        // The server's version comes first here, while decideSingleList takes the known one first.
        // Both are integers or optionals of them, so swapped arguments would still compile.
        V server, known;
        // These matter mostly when no version is agreed yet. Equal fingerprints adopt even with
        // edits, an empty server gets the local folders, and two differing filled sides are
        // merged.
        bool dirty, fpEqual, remoteEmpty, localEmpty;
        FolderDecision expected;
    } cases[] = {
        {std::nullopt, 3, true, false, false, false, FolderDecision::legacy},
        {4, std::nullopt, true, true, false, false, FolderDecision::adoptTransition},
        {4, std::nullopt, true, false, true, false, FolderDecision::uploadTransitionEmptyServer},
        {4, std::nullopt, true, false, false, false, FolderDecision::mergeTransition},
        {4, std::nullopt, false, false, false, true, FolderDecision::adoptTransition},
        {4, 5, true, false, false, false, FolderDecision::skipStaleManifest},
        {6, 5, true, false, false, false, FolderDecision::mergeUpload},
        {6, 5, false, false, false, false, FolderDecision::adopt},
        {5, 5, true, false, false, false, FolderDecision::uploadOrAdoptSafety},
        {5, 5, false, true, false, false, FolderDecision::noOp},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decideFolderRow(c.server, c.known, c.dirty, c.fpEqual, c.remoteEmpty, c.localEmpty), c.expected)
            << folderDecisionName(c.expected);
}

// Guards against uploading a folder set that has lost entries by accident. The arguments are the
// folders here, those last agreed, the server's count, and the ids deleted on purpose.
TEST(FolderDecisionTest, LossGuard) {
    const std::vector<std::string> snapshot{"a", "b", "c"};
    auto g = folderLossGuard({"a", "b"}, snapshot, 3, {});
    EXPECT_TRUE(g.adoptSafety) << "3 agreed, 2 here, 3 on the server";
    // Counts agreed folders absent here: of a, b and c, only c is gone.
    EXPECT_EQ(g.missing, 1);

    g = folderLossGuard({"a", "b"}, snapshot, 3, {"c"});
    EXPECT_FALSE(g.adoptSafety);
    EXPECT_TRUE(g.suppressed) << "the user deleted it here";

    g = folderLossGuard({"a", "b"}, snapshot, 2, {});
    EXPECT_FALSE(g.adoptSafety) << "the server lost it too: an upload";

    // Missing is 2 (b and c) and intentional is 1, so one loss stays unexplained and the server's
    // set is adopted.
    g = folderLossGuard({"a"}, snapshot, 3, {"c"});
    EXPECT_TRUE(g.adoptSafety) << "only one of two missing folders was deleted on purpose";
    EXPECT_EQ(g.intentional, 1);

    // The extra folder d is an addition; none of the agreed ones is missing, so neither flag is
    // set.
    g = folderLossGuard({"a", "b", "c", "d"}, snapshot, 3, {});
    EXPECT_FALSE(g.adoptSafety);
    EXPECT_FALSE(g.suppressed);
}

TEST(FolderDecisionTest, LegacyAndRetries) {
    // With no first value the flag decides between doing nothing and uploading. Otherwise the
    // first and third values are compared: 6 against 5 adopts, 4 against 5 uploads, equal values
    // do nothing.
    EXPECT_EQ(decideLegacyFolders(std::nullopt, false, 5), LegacyFolderDecision::noOpNoKnownVersion);
    EXPECT_EQ(decideLegacyFolders(std::nullopt, true, 5), LegacyFolderDecision::uploadLegacyEmpty);
    EXPECT_EQ(decideLegacyFolders(6, false, 5), LegacyFolderDecision::adoptLegacy);
    EXPECT_EQ(decideLegacyFolders(4, false, 5), LegacyFolderDecision::uploadLegacy);
    EXPECT_EQ(decideLegacyFolders(5, true, 5), LegacyFolderDecision::noOpLegacy);
    // Starts at 1 for the first upload, which is not a retry. Retries 0, 1 and 2 are allowed and 3
    // is refused, which makes four.
    int uploads = 1;
    for (int retry = 0; shouldRetryFolderUpload(retry); ++retry) ++uploads;
    EXPECT_EQ(uploads, 4) << "one upload and three re-merges";
}

TEST(FolderDecisionTest, ShortFingerprint) {
    // Empty text gets a word instead of a row of zeros.
    EXPECT_EQ(shortFingerprint(""), "empty");
    // The code of `a` is 97, or 0x61, padded with zeros to eight digits.
    EXPECT_EQ(shortFingerprint("a"), "00000061");
    // 31-multiplier hash of "ab": 97 * 31 + 98 = 3105 = 0xc21.
    EXPECT_EQ(shortFingerprint("ab"), "00000c21");
    // For a realistic folder text only the shape is checked: eight lower-case hex digits.
    const auto fp = shortFingerprint("f1|Tournament|l1,l2;f2|Casual|;~f3|");
    EXPECT_EQ(fp.size(), 8u);
    EXPECT_EQ(fp.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_LT(std::stoul(fp, nullptr, 16), 0x80000000ul) << "low 31 bits";
    // One code point above U+FFFF counts as two UTF-16 units.
    EXPECT_EQ(shortFingerprint("\xF0\x9F\x98\x80"), [] {
        // The four bytes are one emoji, which UTF-16 writes as the units D83D and DE00. Hashing
        // gives 55357 * 31 + 56832 = 1772899, or 001b0d63; hashing the UTF-8 bytes would give
        // another value.
        std::uint32_t h = 0xD83D;
        h = h * 31 + 0xDE00;
        // Eight digits and the terminating zero.
        char buf[9];
        std::snprintf(buf, sizeof buf, "%08x", h & 0x7FFFFFFFu);
        return std::string(buf);
    }());
}

// The rows show a wait of 2 s for a count of 1 and 10 s for a count of 3, less the time already
// passed: 1.5 s ago leaves 0.5 s, and 4 s ago leaves 6 s.
TEST(SyncBackoffTest, Table) {
    const std::int64_t now = 1'000 * second;
    struct Case {
        V last;
        int count;
        V delay;
        // The count survives the end of the wait: 3 s after a count of 1 there is no delay but the
        // count stays. At exactly 10 s it is still kept, and at 11 s it is back to 0, as it is
        // with no earlier time at all.
        int countAfter;
    } cases[] = {
        {std::nullopt, 5, std::nullopt, 0},
        {now - 1'500'000, 1, 500'000, 1},
        {now - 4 * second, 3, 6 * second, 3},
        {now - 11 * second, 3, std::nullopt, 0},
        {now - 3 * second, 1, std::nullopt, 1},
        {now - 10 * second, 3, std::nullopt, 3},
    };
    for (const auto& c : cases) {
        const auto b = syncBackoffDelay(c.last, c.count, now);
        EXPECT_EQ(b.delayMicros, c.delay) << "count " << c.count;
        EXPECT_EQ(b.consecutiveCount, c.countAfter) << "count " << c.count;
    }
}

}  // namespace
}  // namespace tallyhorn
