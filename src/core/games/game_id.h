#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tallyhorn {

// Where game and event identifiers take their time and their random part. The process has one,
// which tests replace with ScopedGameIdSource to get known identifiers.
struct GameIdSource {
    std::function<std::int64_t()> microsecondsSinceEpoch;
    std::function<std::uint32_t()> random32;

    // The system clock and a generator seeded by the platform.
    static GameIdSource system();
};

// prefix "_" microseconds "_" random, all decimal: 'm_1718000000123456_3141592653'.
std::string generateGameId(std::string_view prefix);
std::string formatGameId(std::string_view prefix, std::int64_t microseconds, std::uint32_t random);

// Installs a source for the lifetime of the object and restores the one before.
class ScopedGameIdSource {
public:
    explicit ScopedGameIdSource(GameIdSource source);
    ~ScopedGameIdSource();
    ScopedGameIdSource(const ScopedGameIdSource&) = delete;
    ScopedGameIdSource& operator=(const ScopedGameIdSource&) = delete;

private:
    GameIdSource previous_;
};

}  // namespace tallyhorn
