#pragma once

// What one message of a live-game peer may hold. A real game has five rounds of two turns, a
// few dozen cards and units and a few hundred log events; anything far past that comes from a
// broken or hostile peer and is refused whole before it reaches the merge or the stored game.

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tallyhorn {

struct LiveFrameBounds {
    // Turn keys of one game: five rounds, each with a first and a second half.
    static constexpr std::size_t maxVisitedTurns = 10;
    // Entries of any one list (events, cards, unit counts, tags, detachments...).
    static constexpr std::size_t maxListEntries = 2000;
    // Bytes of any one text (names, notes, details) other than the list payload.
    static constexpr std::size_t maxTextBytes = 64 * 1024;
    // Nesting of objects and lists.
    static constexpr std::size_t maxDepth = 16;

    // Why the message holds more than a game can, or nothing when it fits. Linear in its size.
    static std::optional<std::string> refusal(const nlohmann::ordered_json& message);
    // The same for one top-level member of a message (a "sync" drops such members and keeps the
    // rest, so that one bad record the server keeps cannot stop every later catch-up).
    static std::optional<std::string> memberRefusal(const std::string& key, const nlohmann::ordered_json& value);
};

}  // namespace tallyhorn
