#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallyhorn {

// SHA-1 digests for fingerprints the core stores and compares (not for security: SHA-1 is
// broken for that). Feed bytes with update() any number of times, then read the digest once.
class Sha1 {
public:
    using Digest = std::array<std::uint8_t, 20>;

    Sha1();

    void update(std::string_view bytes);
    void update(const std::uint8_t* data, std::size_t size);
    // Finishes the computation; further updates start nothing new and are ignored.
    Digest digest();

    // The digest of the bytes as 40 lowercase hexadecimal digits.
    static std::string hexOf(std::string_view bytes);
    static std::string toHex(const Digest& digest);

private:
    void processBlock(const std::uint8_t* block);

    std::array<std::uint32_t, 5> state_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t totalBytes_ = 0;
    bool finished_ = false;
    Digest digest_{};
};

}  // namespace tallyhorn
