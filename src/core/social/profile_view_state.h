#pragma once

// The pure steps of another user's profile page: counts after a follow tap and the refresh of
// the shown posts from a poll.

#include "core/social/profile_records.h"

#include <vector>

namespace tallyhorn {

// The follower count shown at once after a tap: one more when following, one fewer (held
// between 0 and 999999) when unfollowing.
int followerCountAfterTap(int previous, bool nowFollowing);

// The shown posts after a poll: each post with a fresh twin (same share id) takes the twin's
// post id, likes, follower and comment counts and keeps everything else; posts without a twin
// stay; fresh posts that are not shown are not added; the order stays.
std::vector<PostFeedItem> mergePolledPosts(const std::vector<PostFeedItem>& shown, const std::vector<PostFeedItem>& fresh);

}  // namespace tallyhorn
