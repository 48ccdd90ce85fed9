#pragma once

#include "app/util/json.h"
#include "core/util/date_time.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyhorn {

// What reading a synced collection's store file found: how much could not be read, and why.
struct SyncedCollectionFileRead {
    bool damaged = false;  // a fault, or a record that could not be taken
    int unreadable = 0;    // records and deletion marks that could not be taken
    std::string fault;     // the fault that stopped the reading; empty when none did
};

// Reads the bytes of a store file ({"<recordsKey>": [...], "deletedIds", "deletedAt",
// "ownerUid"}) as far as they can be read: each record goes to `take` (false: not taken), each
// deletion not yet in `tombstones` is added to it, and a non-empty owner is set. Never throws;
// what is read before a damaged part is kept.
SyncedCollectionFileRead readSyncedCollectionFile(std::string_view bytes, const std::string& recordsKey,
                                                  const std::function<bool(const Json&)>& take,
                                                  std::vector<std::pair<std::string, DateTime>>& tombstones,
                                                  std::optional<std::string>& owner);

}  // namespace tallyhorn
