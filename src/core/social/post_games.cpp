/*
 * Narrows loaded posts to one game. keyOf reduces a post to its game key, of turns the distinct
 * keys into profiles, effective tests a selection against those profiles, and shown filters by the
 * outcome. An empty key from effective means no filter to shown, so a selection that no longer
 * fits leaves the full list visible.
 */
#include "core/social/post_games.h"

#include <algorithm>

namespace tallyhorn {

std::string PostGames::keyOf(const PostFeedItem& post) {
    return post.game && !post.game->empty() ? *post.game : std::string("wh40k");
}

std::vector<GameProfile> PostGames::of(const std::vector<PostFeedItem>& posts) {
    std::vector<std::string> keys;
    bool hasWh40k = false;
    for (const PostFeedItem& post : posts) {
        const std::string key = keyOf(post);
        if (key == "wh40k") {
            hasWh40k = true;
            continue;
        }
        // Adding a key on first sight keeps the order of appearance: posts keyed b, wh40k, a, b
        // give wh40k, b, a.
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    std::vector<GameProfile> games;
    if (hasWh40k) games.push_back(GameProfiles::forGameKey("wh40k"));
    for (const std::string& key : keys) games.push_back(GameProfiles::forSystemId(key));
    return games;
}

std::string PostGames::effective(const std::vector<PostFeedItem>& posts, std::string_view selectedKey) {
    const std::vector<GameProfile> games = of(posts);
    if (games.size() < 2) return {};
    for (const GameProfile& game : games)
        if (game.gameKey == selectedKey) return std::string(selectedKey);
    return {};
}

std::vector<PostFeedItem> PostGames::shown(const std::vector<PostFeedItem>& posts, std::string_view selectedKey) {
    const std::string key = effective(posts, selectedKey);
    if (key.empty()) return posts;
    std::vector<PostFeedItem> out;
    for (const PostFeedItem& post : posts)
        if (keyOf(post) == key) out.push_back(post);
    return out;
}

}  // namespace tallyhorn
