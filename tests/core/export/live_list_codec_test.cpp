#include "core/export/live_list_codec.h"

#include <gtest/gtest.h>

#include <random>

namespace tallyhorn {
namespace {

TEST(LiveListCodec, RoundTripsTextAndRefusesBadPayloads) {
    const std::string xml = "<roster name=\"Boyz \xE2\x80\x93 2000\"><forces/></roster>";
    const auto payload = LiveListCodec::encode(xml);
    ASSERT_TRUE(payload);
    EXPECT_EQ(LiveListCodec::decode(*payload), xml);
    EXPECT_EQ(LiveListCodec::decode(*LiveListCodec::encode("")), "");

    std::string truncated = *payload;
    truncated.resize(truncated.size() - 8);
    const std::string bad[] = {"", "@@@@", "abc", truncated, "SGVsbG8=", std::string(LiveListCodec::maxPayloadChars + 4, 'A')};
    for (const std::string& text : bad) EXPECT_FALSE(LiveListCodec::decode(text)) << text.substr(0, 20);
}

TEST(LiveListCodec, BoundsBothDirections) {
    // Random bytes do not compress: 200 KB of them pass the payload limit.
    std::mt19937 random(7);
    std::string noise(200'000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    EXPECT_FALSE(LiveListCodec::encode(noise));

    // A small payload that unpacks past 8 MiB is refused; one just inside is read.
    const auto bomb = LiveListCodec::encode(std::string(LiveListCodec::maxUnpackedBytes + 1, 'a'));
    ASSERT_TRUE(bomb);
    EXPECT_FALSE(LiveListCodec::decode(*bomb));
    const auto fits = LiveListCodec::encode(std::string(LiveListCodec::maxUnpackedBytes, 'a'));
    ASSERT_TRUE(fits);
    EXPECT_EQ(LiveListCodec::decode(*fits)->size(), LiveListCodec::maxUnpackedBytes);
}

}  // namespace
}  // namespace tallyhorn
