#pragma once

// The live game's two side stamps and the peer's unsent-edit flag, kept beside the game in
// progress so that a restart resumes the exchange where it stood.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallyhorn {

struct LiveGameStamps {
    std::int64_t mineAt = 0;    // milliseconds since the epoch; 0 for none
    std::int64_t theirsAt = 0;
    bool theirsDirty = false;
    bool operator==(const LiveGameStamps&) const = default;
};

// The stored text: {"m": mine, "t": theirs, "d": dirty}.
std::string liveGameStampsText(const LiveGameStamps& stamps);
// Any text: nothing when it is no JSON object; a member that is not a readable stamp counts as
// none, so a broken value only costs the resume of the exchange, never the game.
std::optional<LiveGameStamps> readLiveGameStamps(std::string_view text);

}  // namespace tallyhorn
