#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tallyhorn {

// The versioned uploads sent and not yet answered, so that an upload the server stored but whose
// answer was lost is recognised as this device's own and not taken for another device's change.
class PendingListUploads {
public:
    struct Entry {
        std::int64_t base = 0;  // the "baseVersion" sent
        std::int64_t cma = 0;   // the "clientModifiedAt" sent, microseconds since the epoch (UTC)
        // SHA-1 of the list text sent (empty: unknown), so that a reclaimed upload marks agreed
        // only what the server holds, not edits saved after it was sent.
        std::string hash;
        bool operator==(const Entry&) const = default;
    };

    // Without a time the list's entry is removed (nothing to recognise it by).
    void note(const std::string& id, std::int64_t base, const std::optional<std::int64_t>& cma, std::string hash = {});
    std::optional<Entry> resolve(const std::string& id);
    // True when the server's version is the one this device's unanswered upload would have made:
    // one above the base it was sent on, with the same modification time to the millisecond. An
    // entry sent on another base than `known` is stale and removed.
    bool isOwnLostUpload(const std::string& id, const std::optional<std::int64_t>& known,
                         const std::optional<std::int64_t>& serverCma, std::int64_t server);

    nlohmann::json toJson() const;
    // Replaces every entry; malformed entries are skipped.
    void loadJson(const nlohmann::json& json);

    const std::map<std::string, Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

private:
    std::map<std::string, Entry> entries_;
};

// Whole milliseconds since the epoch, rounded toward negative infinity.
std::int64_t floorMillis(std::int64_t micros);

}  // namespace tallyhorn
