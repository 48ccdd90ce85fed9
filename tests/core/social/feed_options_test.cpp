/*
 * Pins down two static text helpers for the feed: one shortens faction paths and turns a batch of
 * them into a sorted option list, the other tells from an error's wording whether the network was
 * at fault.
 */
#include "core/social/feed_options.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

TEST(FeedOptions, FactionNamesAreShortenedDeduplicatedAndSortedByCharacterCode) {
    EXPECT_EQ(FeedOptions::simplifiedFaction(std::nullopt), "");
    EXPECT_EQ(FeedOptions::simplifiedFaction(std::string("Imperium - Adeptus Astartes - Space Wolves")), "Space Wolves");
    EXPECT_EQ(FeedOptions::simplifiedFaction(std::string("Orks")), "Orks");
    EXPECT_EQ(FeedOptions::simplifiedFaction(std::string("T'au-Empire")), "T'au-Empire") << "only a spaced dash splits";
    // Names are compared after shortening, so both Space Marines spellings give one entry, and
    // "Xenos - " shortens to nothing and is dropped like the empty name. Capitals sort before
    // small letters, which puts "orks" last and keeps it apart from "Orks".
    EXPECT_EQ(FeedOptions::factionOptions({"Imperium - Space Marines", "Space Marines", "", "orks", "Orks", "Xenos - "}),
              (std::vector<std::string>{"Orks", "Space Marines", "orks"}));
}

TEST(FeedOptions, NetworkFailuresAreRecognisedInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"SocketException: Connection refused (OS Error)", true},
        {"ClientException with SocketConnection", true},
        {"Failed host lookup: 'api.example'", true},
        {"CONNECTION RESET BY PEER", true},
        {"TimeoutException after 0:00:30", true},
        {"No address associated with hostname", true},
        {"PublicProfileApiException(500): Internal", false},
        {"FormatError: the answer is not JSON", false},
        {"", false},
    };
    for (const auto& [text, network] : cases) EXPECT_EQ(FeedOptions::looksLikeNetworkFailure(text), network) << text;
}

}  // namespace
}  // namespace tallyhorn
