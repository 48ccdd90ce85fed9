#pragma once

#include <cstdint>

namespace tallyhorn {

// The dice engines' pseudo-random source: xoshiro256** seeded through splitmix64. Small, fast
// and good enough for dice; draws below a bound are unbiased (Lemire's multiply-and-reject).
class DiceRandom {
public:
    explicit DiceRandom(std::uint64_t seed) {
        for (auto& word : state_) {
            seed += 0x9E3779B97F4A7C15ull;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
    }

    std::uint64_t next() {
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

    // A uniform whole number from 0 to bound - 1 (bound at least 1).
    std::uint32_t below(std::uint32_t bound) {
        unsigned __int128 m = static_cast<unsigned __int128>(next()) * bound;
        auto low = static_cast<std::uint64_t>(m);
        if (low < bound) {
            const std::uint64_t threshold = (0 - static_cast<std::uint64_t>(bound)) % bound;
            while (low < threshold) {
                m = static_cast<unsigned __int128>(next()) * bound;
                low = static_cast<std::uint64_t>(m);
            }
        }
        return static_cast<std::uint32_t>(m >> 64);
    }

    // One die of the given sides: 1 to sides.
    int die(int sides = 6) { return sides < 1 ? 0 : static_cast<int>(below(static_cast<std::uint32_t>(sides))) + 1; }

    // A uniform real number from 0 (included) to 1 (excluded).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t state_[4];
};

}  // namespace tallyhorn
