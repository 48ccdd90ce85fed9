#pragma once

// The hobby collection server's fetch answer as the client reads it, apart from the client so
// that it builds on nlohmann/json and the core alone.

#include "app/util/json.h"
#include "core/hobby/hobby_collection_entry.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// One answer of the hobby collection fetch.
struct RemoteHobbyCollection {
    std::vector<HobbyCollectionEntry> entries;     // in answer order
    std::vector<std::string> deletedIds;
    std::map<std::string, DateTime> deletedAt;     // deletion times the server gave (UTC)
    bool notesIncluded = true;                     // no entries, or one of them carries "notes"
    std::optional<std::string> serverTime;         // the cursor of the next delta fetch
    bool delta = false;                            // only the changes since the cursor sent
};

// Throws std::runtime_error on a malformed body; an entry it cannot take is skipped, logged.
RemoteHobbyCollection readHobbyCollectionAnswer(const Json& answer);

}  // namespace tallyhorn
