/*
 * Computes SHA-1 over input that arrives in pieces of any size. update hands full 64-byte blocks
 * to processBlock, which folds them into state_, and keeps the remainder in buffer_. digest pads
 * that remainder, processes the last one or two blocks and stores the result. Between calls
 * buffered_ stays below 64, which the padding relies on.
 */
#include "core/util/sha1.h"

#include <algorithm>
#include <cstring>

namespace tallyhorn {
namespace {

// `bits` must lie between 1 and 31, as a shift by 32 is undefined.
std::uint32_t rotl(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

}  // namespace

Sha1::Sha1() : state_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u} {}

void Sha1::update(std::string_view bytes) {
    update(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void Sha1::update(const std::uint8_t* data, std::size_t size) {
    if (finished_ || size == 0) return;
    totalBytes_ += size;
    // A started block is completed first, to keep the bytes in order: with 60 buffered and 10
    // arriving, 4 fill the block and 6 start the next.
    if (buffered_ > 0) {
        const std::size_t take = std::min(size, buffer_.size() - buffered_);
        std::memcpy(buffer_.data() + buffered_, data, take);
        buffered_ += take;
        data += take;
        size -= take;
        if (buffered_ < buffer_.size()) return;
        processBlock(buffer_.data());
        buffered_ = 0;
    }
    while (size >= 64) {
        processBlock(data);
        data += 64;
        size -= 64;
    }
    if (size > 0) {
        std::memcpy(buffer_.data(), data, size);
        buffered_ = size;
    }
}

Sha1::Digest Sha1::digest() {
    if (finished_) return digest_;
    const std::uint64_t bitLength = totalBytes_ * 8;
    // Padding: one 0x80 byte, zeros up to 56 mod 64, then the length in bits, big-endian.
    buffer_[buffered_++] = 0x80;
    // The length needs the last 8 bytes. A remainder of 55 bytes becomes 56 with the marker and
    // fits; 56 becomes 57, so this block is zero-filled and the length goes into another.
    if (buffered_ > 56) {
        std::memset(buffer_.data() + buffered_, 0, buffer_.size() - buffered_);
        processBlock(buffer_.data());
        buffered_ = 0;
    }
    std::memset(buffer_.data() + buffered_, 0, 56 - buffered_);
    for (int i = 0; i < 8; ++i) buffer_[56 + i] = static_cast<std::uint8_t>(bitLength >> (56 - 8 * i));
    processBlock(buffer_.data());
    for (std::size_t i = 0; i < state_.size(); ++i)
        for (int b = 0; b < 4; ++b) digest_[i * 4 + b] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * b));
    finished_ = true;
    return digest_;
}

std::string Sha1::toHex(const Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0f];
    }
    return out;
}

std::string Sha1::hexOf(std::string_view bytes) {
    Sha1 sha;
    sha.update(bytes);
    return toHex(sha.digest());
}

// Reads exactly 64 bytes. Words are assembled by shifts, so neither the block's alignment nor the
// host's byte order matters: 61 62 63 80 gives 0x61626380.
void Sha1::processBlock(const std::uint8_t* block) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = (std::uint32_t(block[4 * i]) << 24) | (std::uint32_t(block[4 * i + 1]) << 16) |
               (std::uint32_t(block[4 * i + 2]) << 8) | std::uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        // Computed before the shuffle below overwrites a and e. The sums rely on unsigned
        // wrap-around modulo 2^32.
        const std::uint32_t next = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = next;
    }
    // Adding to the old state, not replacing it, chains each block to those before it.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
}

}  // namespace tallyhorn
