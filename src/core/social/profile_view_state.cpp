/*
 * Two pure helpers for a profile page: one steps a follower count after a tap, the other copies
 * polled counts onto a copy of the shown posts.
 */
#include "core/social/profile_view_state.h"

#include <algorithm>
#include <unordered_map>

namespace tallyhorn {

int followerCountAfterTap(int previous, bool nowFollowing) {
    if (nowFollowing) return previous + 1;
    // Unfollowing at 0 gives -1, which is held at 0.
    return std::clamp(previous - 1, 0, 999999);
}

std::vector<PostFeedItem> mergePolledPosts(const std::vector<PostFeedItem>& shown, const std::vector<PostFeedItem>& fresh) {
    if (fresh.empty()) return shown;
    std::unordered_map<std::string, const PostFeedItem*> byShare;
    // The pointers refer into `fresh`, which outlives the map; for a repeated share id the later
    // post wins.
    for (const PostFeedItem& post : fresh) byShare[post.shareId] = &post;
    std::vector<PostFeedItem> out = shown;
    for (PostFeedItem& post : out) {
        auto it = byShare.find(post.shareId);
        if (it == byShare.end()) continue;
        post.postId = it->second->postId;
        post.totalLikes = it->second->totalLikes;
        post.totalFollowers = it->second->totalFollowers;
        post.commentCount = it->second->commentCount;
    }
    return out;
}

}  // namespace tallyhorn
