/*
 * Builds game ids from a clock and a random generator held in one process-wide source, which a
 * scoped object can replace and later put back under the same mutex.
 */
#include "core/games/game_id.h"

#include <chrono>
#include <mutex>
#include <random>

#include <fmt/format.h>

namespace tallyhorn {
namespace {

std::mutex& sourceMutex() {
    static std::mutex m;
    return m;
}

// Callers hold sourceMutex() while they use the returned reference.
GameIdSource& currentSource() {
    static GameIdSource source = GameIdSource::system();
    return source;
}

}  // namespace

GameIdSource GameIdSource::system() {
    GameIdSource s;
    s.microsecondsSinceEpoch = [] {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    };
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    // Copies of the source share this engine and its lock, so ids made concurrently draw from one
    // sequence instead of repeating numbers from duplicated engines.
    auto guard = std::make_shared<std::mutex>();
    s.random32 = [engine, guard] {
        std::lock_guard lock(*guard);
        return static_cast<std::uint32_t>(std::uniform_int_distribution<std::uint32_t>{}(*engine));
    };
    return s;
}

// Prefix "game", 1700 and 42 give "game_1700_42".
std::string formatGameId(std::string_view prefix, std::int64_t microseconds, std::uint32_t random) {
    return fmt::format("{}_{}_{}", prefix, microseconds, random);
}

std::string generateGameId(std::string_view prefix) {
    GameIdSource source;
    {
        // Only the copy is made under the lock; the callbacks run after its release.
        std::lock_guard lock(sourceMutex());
        source = currentSource();
    }
    return formatGameId(prefix, source.microsecondsSinceEpoch(), source.random32());
}

ScopedGameIdSource::ScopedGameIdSource(GameIdSource source) {
    std::lock_guard lock(sourceMutex());
    previous_ = std::move(currentSource());
    currentSource() = std::move(source);
}

// Overlapping scopes must end in reverse order, since each restores the source it displaced.
ScopedGameIdSource::~ScopedGameIdSource() {
    std::lock_guard lock(sourceMutex());
    currentSource() = std::move(previous_);
}

}  // namespace tallyhorn
