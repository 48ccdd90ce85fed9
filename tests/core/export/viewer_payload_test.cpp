/*
 * Checks two ways of packing text into base64 gzip: ViewerPayload, which writes tokens, and
 * LiveListCodec, which also reads them back under size limits. Fixed byte strings pin the exact
 * output, and the system's gzip serves as an independent reader where the machine has one. The
 * limit tests build members whose packed or unpacked size falls on or just past a cap, then expect
 * decode or encode to return nothing. Random inputs come from seeded generators, so a failing run
 * can be repeated.
 */
#include "core/export/live_list_codec.h"
#include "core/export/viewer_payload.h"
#include "core/util/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace tallyhorn {
namespace {

// The unsigned cast matters: where char is signed, 0x8B would be negative and the shift would
// index before the digits table. Bytes 1F 8B come out as "1F 8B".
std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The bytes the system's gzip gives back for a member, or nothing when it refuses it.
std::optional<std::string> systemGunzip(const std::string& member) {
    // An empty optional means there is no gzip here, which the caller turns into a skip.
    if (std::system("command -v gzip > /dev/null 2>&1") != 0) return std::nullopt;
    // The process id keeps test processes running at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("viewer_payload_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto in = dir / "member.gz";
    const auto out = dir / "member.out";
    // The unnamed stream closes at the end of this statement, so the file is complete before gzip
    // opens it.
    std::ofstream(in, std::ios::binary) << member;
    const std::string command = "gzip -dc '" + in.string() + "' > '" + out.string() + "' 2>/dev/null";
    const int rc = std::system(command.c_str());
    std::ifstream result(out, std::ios::binary);
    std::stringstream text;
    text << result.rdbuf();
    std::filesystem::remove_all(dir);
    // A refusal returns a marker text instead of an empty optional, so it fails the comparison and
    // is not mistaken for a missing gzip.
    if (rc != 0) return std::string("<refused>");
    return text.str();
}

TEST(ViewerPayload, AbcGivesTheKnownMemberAndToken) {
    // Ten header bytes, five of deflate data, then the CRC 0x352441C2 and the length 3, both
    // little-endian: 23 bytes, hence 32 base64 characters with one pad.
    EXPECT_EQ(hex(ViewerPayload::gzipMember("abc")),
              "1F 8B 08 00 00 00 00 00 00 03 4B 4C 4A 06 00 C2 41 24 35 03 00 00 00");
    EXPECT_EQ(ViewerPayload::encode("abc"), "H4sIAAAAAAAAA0tMSgYAwkEkNQMAAAA=");
    EXPECT_EQ(ViewerPayload::crc32("abc"), 0x352441C2u);
    EXPECT_EQ(ViewerPayload::encode(""), "");
}

TEST(ViewerPayload, CrcMatchesKnownValues) {
    const struct {
        std::string_view bytes;
        std::uint32_t crc;
    } cases[] = {{"", 0u}, {"a", 0xE8B7BE43u}, {"123456789", 0xCBF43926u}, {"\xC3\xA9", 0x0E048D3Eu}};
    for (const auto& c : cases) EXPECT_EQ(ViewerPayload::crc32(c.bytes), c.crc) << c.bytes;
}

TEST(ViewerPayload, HeaderIsFixedAndTrailerCoversUtf8Bytes) {
    const std::string text = "Caf\xC3\xA9 \xE2\x80\x93 2000 pts";  // é and an en dash: 5 extra bytes
    const std::string member = ViewerPayload::gzipMember(text);
    EXPECT_EQ(hex(member.substr(0, 10)), "1F 8B 08 00 00 00 00 00 00 03");
    // Reads four bytes, lowest first: C2 41 24 35 gives 0x352441C2. Without the unsigned cast a
    // byte above 0x7F would sign-extend and spoil the higher bits.
    const auto le = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(member[at + i])) << (8 * i);
        return v;
    };
    EXPECT_EQ(le(member.size() - 8), ViewerPayload::crc32(text));
    EXPECT_EQ(le(member.size() - 4), text.size());
    // Every token begins the same way, and a token is stable.
    EXPECT_EQ(ViewerPayload::encode(text).substr(0, 13), "H4sIAAAAAAAAA");
    EXPECT_EQ(ViewerPayload::encode(text), ViewerPayload::encode(text));
}

TEST(ViewerPayload, SystemGzipReadsPayloadsAndCodecOutputByteForByte) {
    std::mt19937 random(11);
    std::string longJson = "{\"roster\":[";
    for (int i = 0; i < 5000; ++i) longJson += "{\"name\":\"Unit " + std::to_string(random() % 997) + "\",\"pts\":" + std::to_string(i) + "},";
    longJson += "{}]}";
    // Random bytes give the compressor nothing to shorten, and 70,000 is more than the 65,535
    // bytes that one stored deflate block can hold.
    std::string noise(70'000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    for (const std::string& text : {std::string("abc"), longJson, noise}) {
        const std::optional<std::string> viewer = systemGunzip(*fromBase64(ViewerPayload::encode(text)));
        if (!viewer) GTEST_SKIP() << "no gzip on this machine";
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole payload.
        EXPECT_TRUE(*viewer == text) << "viewer payload of " << text.size() << " bytes";
        const auto packed = LiveListCodec::encode(text);
        if (!packed) continue;  // noise past the size cap
        EXPECT_TRUE(*systemGunzip(*fromBase64(*packed)) == text) << "codec payload of " << text.size() << " bytes";
    }
}

// A gzip member of stored (uncompressed) deflate blocks, so its size is exact.
std::string storedMember(const std::string& text) {
    // Each block is a flag byte, the length, its complement, both low byte first, and the raw
    // bytes. 153,567 bytes make blocks of 65,535, 65,535 and 22,497. The text must not be empty,
    // or no block would carry the final flag.
    std::string deflated;
    for (std::size_t at = 0; at < text.size(); at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, text.size() - at);
        deflated += static_cast<char>(at + n == text.size() ? 1 : 0);
        deflated += static_cast<char>(n & 0xFF);
        deflated += static_cast<char>(n >> 8);
        deflated += static_cast<char>(~n & 0xFF);
        deflated += static_cast<char>((~n >> 8) & 0xFF);
        deflated.append(text, at, n);
    }
    return ViewerPayload::gzipMember(text, deflated);
}

TEST(LiveListCodecLimits, PackedLengthBoundaryHoldsOnBothSides) {
    // 204,800 base64 characters are 153,600 bytes: 18 of frame and 15 of three block heads.
    const std::string text(153'600 - 18 - 15, 'a');
    const std::string exact = toBase64(storedMember(text));
    ASSERT_EQ(exact.size(), LiveListCodec::maxPayloadChars);
    EXPECT_EQ(LiveListCodec::decode(exact), text);
    const std::string longer = toBase64(storedMember(text + "bb"));  // 204,804 characters
    EXPECT_EQ(LiveListCodec::decode(longer), std::nullopt);
    EXPECT_EQ(LiveListCodec::decode(exact + "A"), std::nullopt);  // 204,801

    // Encoding: random bytes barely compress; grow them until the packed text passes the cap.
    std::mt19937 random(3);
    // Starts a few hundred bytes under the 153,600 that fit, so the loop crosses the cap one byte
    // at a time.
    std::string noise(153'300, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::optional<std::string> lastFit;
    for (int step = 0; step < 4000; ++step) {
        const auto packed = LiveListCodec::encode(noise);
        if (!packed) break;
        lastFit = packed;
        noise += static_cast<char>(random());
    }
    ASSERT_TRUE(lastFit);
    // Base64 lengths are multiples of 4, so only 204,796 and 204,800 pass this check and the next.
    EXPECT_GT(lastFit->size(), LiveListCodec::maxPayloadChars - 8);
    EXPECT_LE(lastFit->size(), LiveListCodec::maxPayloadChars);
    // The loop leaves before growing the text again, so noise is still the one that was refused.
    EXPECT_FALSE(LiveListCodec::encode(noise));
}

TEST(LiveListCodecLimits, UnpackedCapAndBombs) {
    // Both pack to very little, and encode accepts both: the unpacked cap is enforced by decode.
    const auto exact = LiveListCodec::encode(std::string(LiveListCodec::maxUnpackedBytes, 'x'));
    const auto over = LiveListCodec::encode(std::string(LiveListCodec::maxUnpackedBytes + 1, 'x'));
    ASSERT_TRUE(exact && over);
    EXPECT_EQ(LiveListCodec::decode(*exact)->size(), LiveListCodec::maxUnpackedBytes);
    EXPECT_EQ(LiveListCodec::decode(*over), std::nullopt);
    // A bomb of some 90,000 base64 characters that would unpack to 64 MiB is refused.
    const auto bomb = ViewerPayload::gzipMember(std::string(64u << 20, '\0'));
    const std::string token = toBase64(bomb);
    // The token must pass the packed-length limit, or the refusal below would say nothing about
    // the unpacked cap.
    ASSERT_LE(token.size(), LiveListCodec::maxPayloadChars);
    std::size_t inflated = 0;
    EXPECT_EQ(LiveListCodec::decode(token, &inflated), std::nullopt);
    // It stopped at the cap, not after unpacking the whole 64 MiB.
    EXPECT_GT(inflated, LiveListCodec::maxUnpackedBytes - (64u << 10));
    EXPECT_LE(inflated, LiveListCodec::maxUnpackedBytes);
    // Malformed UTF-8 inside a good member is refused too.
    EXPECT_EQ(LiveListCodec::decode(*LiveListCodec::encode("ok \xC3\x28")), std::nullopt);
    // C3 A9 is a complete two-byte character, so the refusal above comes from the stray 28 and not
    // from C3 itself.
    EXPECT_EQ(LiveListCodec::decode(*LiveListCodec::encode("ok \xC3\xA9")), "ok \xC3\xA9");
}

}  // namespace
}  // namespace tallyhorn
