/*
 * Checks when a list of posts gets a row of game pills, which pill starts selected and which taps
 * are reported. A post without a game counts as "wh40k", and posts of a single game produce no
 * row.
 */
#include "ui/social/post_game_filter_row.h"

#include "ui/library/create/game_filter_row.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

PostFeedItem postOf(std::optional<std::string> game) {
    PostFeedItem p;
    p.game = std::move(game);
    return p;
}

TEST(PostGameFilterRow, NothingForOneGameElseThePillsOfThePostsGames) {
    // Unset, "wh40k" and empty all come to the same game, so there is nothing to choose between.
    const PostGameFilterRow single({postOf(std::nullopt), postOf("wh40k"), postOf("")}, "wh40k", nullptr);
    EXPECT_EQ(single.row(), nullptr);
    EXPECT_TRUE(single.isHidden());

    std::vector<std::string> picked;
    const std::vector<PostFeedItem> posts{postOf("drumvale"), postOf(std::nullopt)};
    PostGameFilterRow mixed(posts, "drumvale", [&](const std::string& key) { picked.push_back(key); });
    ASSERT_NE(mixed.row(), nullptr);
    EXPECT_EQ(mixed.row()->labels(), (QStringList{"All games", "Warhammer 40,000", GameFilterRow::labelFor(GameProfiles::drumvale())}));
    EXPECT_EQ(mixed.row()->selectedGameKey(), "drumvale");
    // Pill 0 is "All games". Tapping 1 reports "wh40k" but does not move the selection, so tapping
    // 2 hits the still selected "drumvale" and reports nothing.
    mixed.row()->tap(1);
    mixed.row()->tap(2);
    EXPECT_EQ(picked, (std::vector<std::string>{"wh40k"})) << "the selected pill reports nothing";

    const PostGameFilterRow unknown(posts, "moonfall", nullptr);
    ASSERT_NE(unknown.row(), nullptr);
    EXPECT_EQ(unknown.row()->selectedGameKey(), "") << "a key none of the posts has selects all games";
}

}  // namespace
}  // namespace tallyhorn
