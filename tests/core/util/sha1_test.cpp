// SHA-1 digests: published test vectors, the padding boundaries around 56 and 64 bytes, UTF-8
// input, and feeding the bytes in pieces.

#include <gtest/gtest.h>

#include <string>

#include "core/util/sha1.h"

namespace tallyhorn {
namespace {

TEST(Sha1, KnownDigests) {
    struct Case {
        std::string input;
        const char* hex;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
        // Padding fits in the last block (55), just does not (56), and a whole block of data (64).
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(119, 'b'), "725c2b5274ff30f1f4c30ba10735e65d3cc7c58b"},
        {"h\xC3\xA9llo \xE2\x9C\x93", "b7c2a1aa52961195ac19331417a20a8b4f202ddb"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) EXPECT_EQ(Sha1::hexOf(c.input), c.hex) << "length " << c.input.size();
}

TEST(Sha1, PiecewiseUpdatesGiveTheSameDigest) {
    const std::string text(200, 'x');
    const std::string whole = Sha1::hexOf(text);
    for (std::size_t piece : {1u, 3u, 63u, 64u, 65u, 199u}) {
        Sha1 sha;
        for (std::size_t at = 0; at < text.size(); at += piece) sha.update(std::string_view(text).substr(at, piece));
        EXPECT_EQ(Sha1::toHex(sha.digest()), whole) << "pieces of " << piece;
    }
    // Reading the digest twice gives the same answer; later bytes do not change it.
    Sha1 sha;
    sha.update("abc");
    const auto first = sha.digest();
    sha.update("more");
    EXPECT_EQ(sha.digest(), first);
}

}  // namespace
}  // namespace tallyhorn
