// The match history's and the hobby collection's store files, as a crash or a full disk may
// leave them, and the records inside (the same records the server's answers carry). The reader
// takes what it can and counts the rest; every record it takes is written and read back as
// itself, and the file the store writes from what it took reads again without a fault.

#include <nlohmann/json.hpp>

#include "app/sync/synced_collection_file.h"
#include "core/games/match_record.h"
#include "core/hobby/hobby_collection_entry.h"
#include "fuzz_support.h"

#include <exception>

namespace {

using tallyhorn::Json;
using Tombstones = std::vector<std::pair<std::string, tallyhorn::DateTime>>;

// The file as the store writes it.
std::string syncedStoreText(const char* recordsKey, Json records, const Tombstones& tombstones,
                            const std::optional<std::string>& owner) {
    Json out = Json::object();
    out[recordsKey] = std::move(records);
    Json ids = Json::array();
    Json at = Json::object();
    for (const auto& [id, when] : tombstones) {
        ids.push_back(id);
        at[id] = tallyhorn::toUtc(when).toIso8601();
    }
    out["deletedIds"] = std::move(ids);
    out["deletedAt"] = std::move(at);
    if (owner) out["ownerUid"] = *owner;
    return tallyhorn::compactJson(out);
}

template <class Take>
void syncedStore(std::string_view bytes, const char* recordsKey, Take take) {
    using namespace tallyhorn;
    Json taken = Json::array();
    Tombstones tombstones;
    std::optional<std::string> owner;
    (void)readSyncedCollectionFile(bytes, recordsKey, [&](const Json& item) { return take(item, taken); }, tombstones, owner);

    Json ignored = Json::array();
    Tombstones again;
    std::optional<std::string> ownerAgain;
    const std::string written = syncedStoreText(recordsKey, taken, tombstones, owner);
    const SyncedCollectionFileRead reread =
        readSyncedCollectionFile(written, recordsKey, [&](const Json& item) { return take(item, ignored); }, again, ownerAgain);
    if (reread.damaged) fuzz::broken("the file a store writes does not read again without a fault");
    if (again.size() != tombstones.size() || ownerAgain != owner) fuzz::broken("a written store reads other deletions or owner");
}

bool syncedMatch(const Json& item, Json& taken) {
    using namespace tallyhorn;
    const auto record = MatchRecord::tryDecode(item);
    if (!record) return false;
    const auto again = MatchRecord::tryDecode(Json::parse(record->toJson().dump()));
    if (!again || !(*again == *record)) fuzz::broken("a stored match does not read back as itself");
    taken.push_back(record->toJson());
    return true;
}

bool syncedHobby(const Json& item, Json& taken) {
    using namespace tallyhorn;
    if (!item.is_object()) return false;
    try {
        const HobbyCollectionEntry entry = HobbyCollectionEntry::fromJson(item);
        if (entry.unitId.empty()) return false;
        (void)entry.totalTracked();
        const Json written = entry.toJson();
        if (HobbyCollectionEntry::fromJson(Json::parse(written.dump())).toJson() != written)
            fuzz::broken("a stored hobby entry does not read back as itself");
        taken.push_back(written);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const auto bytes = fuzz::asText(data, size);
    syncedStore(bytes, "records", syncedMatch);
    syncedStore(bytes, "entries", syncedHobby);
    return 0;
}
