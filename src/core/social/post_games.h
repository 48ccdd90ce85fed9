#pragma once

#include "core/gamedata/game_profiles.h"
#include "core/social/profile_records.h"

#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// The game choice over posts already loaded (a profile's posts). A post without a game, or with
// an empty one, counts as "wh40k".
struct PostGames {
    // The game key a post counts under.
    static std::string keyOf(const PostFeedItem& post);
    // The distinct games of the posts: Warhammer 40,000 first when present, then the others in
    // order of first appearance.
    static std::vector<GameProfile> of(const std::vector<PostFeedItem>& posts);
    // The selected key when the posts span two games or more and one of them has it, else "".
    static std::string effective(const std::vector<PostFeedItem>& posts, std::string_view selectedKey);
    // The posts of the effective key, in order; all of them when it is "".
    static std::vector<PostFeedItem> shown(const std::vector<PostFeedItem>& posts, std::string_view selectedKey);
};

}  // namespace tallyhorn
