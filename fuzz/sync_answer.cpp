// The list sync's server answers: the manifest, a list's detail, an upload's result, a conflict
// or a deletion, the batch answers and the folder answers, and the list payload text a download
// gives. Each reader gives its record or throws std::exception (the client's neutral result);
// every version read lies within the range of outside numbers, and the payload checks that keep
// a broken download from replacing a list agree with each other.

#include "app/sync/list_sync_answers.h"
#include "core/sync/list_payload.h"
#include "core/util/outside_numbers.h"
#include "fuzz_support.h"

#include <exception>
#include <nlohmann/json.hpp>

namespace {

void syncVersion(const std::optional<std::int64_t>& version) {
    if (version && (*version > tallyhorn::kOutsideIntegerLimit || *version < -tallyhorn::kOutsideIntegerLimit))
        tallyhorn::fuzz::broken("a server version lies outside the range of outside numbers");
}

template <class Read>
void syncRead(Read read) {
    try {
        read();
    } catch (const std::exception&) {
    }
}

void syncAnswer(const tallyhorn::Json& answer) {
    using namespace tallyhorn;
    syncRead([&] {
        const SyncManifest manifest = SyncManifest::fromJson(answer);
        syncVersion(manifest.foldersVersion);
        if (manifest.listVersions)
            for (const auto& [id, version] : *manifest.listVersions) syncVersion(version);
        for (const auto& [id, meta] : manifest.lists)
            if (manifest.find(id) == nullptr) fuzz::broken("a manifest list is not found by its id");
    });
    syncRead([&] { syncVersion(SyncedListDetail::fromJson(answer).listVersion); });
    syncRead([&] { syncVersion(SyncUpsertResult::fromJson(answer).listVersion); });
    syncRead([&] { syncVersion(ListUpsertConflict::fromJson(answer).listVersion); });
    syncRead([&] { (void)readListUpsertDeleted(answer); });
    syncRead([&] {
        for (const auto& r : readListBatchResults(answer)) syncVersion(r.listVersion);
    });
    syncRead([&] {
        for (const auto& r : readListOccBatchResults(answer)) (void)r.id();
    });
    syncRead([&] { syncVersion(readFolderSyncSuccess(answer).foldersVersion); });
    syncRead([&] { syncVersion(readFolderSyncConflict(answer).foldersVersion); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const auto text = fuzz::asText(data, size);

    // A downloaded list payload: only a usable one may replace a list, and a usable one has a name.
    const std::string name = extractListNameFromXml(text);
    if (isUsableRosterPayload(text) && name.find_first_not_of(" \t\r\n") == std::string::npos)
        fuzz::broken("a usable payload gives a blank list name");
    (void)extractGameSystemFromXml(text);

    const Json answer = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (answer.is_discarded()) return 0;
    syncAnswer(answer);
    return 0;
}
