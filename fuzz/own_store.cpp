// The program's own stores as it reads them at start, from files a crash, a full disk or an
// older or newer version may have left in any state: the preferences file and every setting's
// decoder (unit defaults are one such family), the list sync's record with its pending uploads,
// the game in progress, and the small values of the list view and the live game (usage counts,
// the stored opponent's detachments, the live game's stamps). Nothing throws out of a reader but where its caller catches; what
// the sync record and the pending uploads write back reads as the same state, and a game read is
// stored as itself.

#include <nlohmann/json.hpp>

#include "app/games/live_game_stamps.h"
#include "app/games/opponent_detachments.h"
#include "app/settings/preference_file.h"
#include "app/settings/prefs.h"
#include "core/games/game_score_state.h"
#include "core/sync/pending_list_uploads.h"
#include "core/sync/sync_data_record.h"
#include "core/view/in_game_usage.h"
#include "fuzz_support.h"

#include <exception>

namespace {

constexpr std::int64_t kStoreNow = 1'700'000'000'000'000;

void storeSyncRecord(const nlohmann::json& record) {
    using namespace tallyhorn;
    const SyncDataRecord read = readSyncDataRecord(record, kStoreNow);
    // The record as the list sync writes it back.
    const nlohmann::json written = {{"automaticSyncEnabled", read.automaticSyncEnabled},
                                    {"lastModifiedTimes", timesToJson(read.lastModifiedTimes)},
                                    {"lastSyncedListVersions", versionsToJson(read.lastSyncedListVersions)},
                                    {"rejectedListVersions", versionsToJson(read.rejectedListVersions)},
                                    {"deletedLists", idsToJson(read.deletedLists)},
                                    {"pendingListUploads", read.pendingListUploads.toJson()},
                                    {"offlineSyncQueue", offlineQueueToJson(read.offlineSyncQueue)}};
    const SyncDataRecord again = readSyncDataRecord(nlohmann::json::parse(written.dump()), kStoreNow);
    if (again.lastModifiedTimes != read.lastModifiedTimes || again.lastSyncedListVersions != read.lastSyncedListVersions ||
        again.rejectedListVersions != read.rejectedListVersions || again.deletedLists != read.deletedLists ||
        again.pendingListUploads.entries() != read.pendingListUploads.entries() ||
        again.offlineSyncQueue.size() != read.offlineSyncQueue.size())
        fuzz::broken("a written sync record reads as another state");
}

void storePreferences(const std::string& text) {
    using namespace tallyhorn;
    PreferenceFile file;
    try {
        file = readPreferenceFile(text);
    } catch (const std::exception&) {
        return;  // the store sets such a file aside
    }
    for (const auto& [key, entry] : file.entries) {
        if (const Pref* pref = Prefs::byKey(key)) (void)pref->decode(entry.value);
        (void)Prefs::collectionFor(key);
    }
}

// The small values each key holds; what is read and written back reads as the same value.
void storeSmallValues(std::string_view text) {
    using namespace tallyhorn;
    const UsageCountMap counts = InGameUsage::parseCounts(text);
    for (const auto& [id, count] : counts)
        if (id.empty() || count < 1) fuzz::broken("a usage count under an empty id or below one");
    const std::string countsText = InGameUsage::formatCounts(counts);
    if (InGameUsage::formatCounts(InGameUsage::parseCounts(countsText)) != countsText)
        fuzz::broken("written usage counts read as others");

    const std::vector<std::string> detachments = readOpponentDetachments(text);
    try {
        if (readOpponentDetachments(opponentDetachmentsText(detachments)) != detachments)
            fuzz::broken("written opponent detachments read as others");
    } catch (const nlohmann::json::exception&) {
        // Names that are not UTF-8 cannot be written; the save reports it and keeps the old value.
    }

    if (const auto stamps = readLiveGameStamps(text)) {
        if (stamps->mineAt < 0 || stamps->theirsAt < 0) fuzz::broken("a live stamp before the epoch");
        if (readLiveGameStamps(liveGameStampsText(*stamps)) != stamps) fuzz::broken("written live stamps read as others");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const std::string text(fuzz::asText(data, size));

    // The game in progress ("active_game").
    if (const auto game = GameScoreState::tryDecode(text)) {
        const auto again = GameScoreState::tryDecode(game->encode());
        if (!again || !(*again == *game)) fuzz::broken("a stored game does not open as itself");
    }
    storePreferences(text);
    storeSmallValues(text);

    const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return 0;
    storeSyncRecord(json);
    // Every stored value through every setting's decoder, as a value of another kind may be stored.
    for (const Pref& pref : Prefs::all()) (void)pref.decode(Json::parse(text, nullptr, false));
    PendingListUploads pending;
    pending.loadJson(json);
    PendingListUploads again;
    again.loadJson(nlohmann::json::parse(pending.toJson().dump()));
    if (again.entries() != pending.entries()) fuzz::broken("written pending uploads read as others");
    return 0;
}
