#pragma once

#include "ui/base/page.h"

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/social/profile_records.h"
#include "ui/social/notification_badge_icon.h"
#include "ui/social/profile_post_card.h"

#include <QtCore/QMetaType>
#include <QtCore/QPointer>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class QScrollArea;
class QTimer;

// A post travels as the "post" argument of "/post-detail" by value.
Q_DECLARE_METATYPE(tallyhorn::PostFeedItem)

namespace tallyhorn {


// The page of one post ("/post-detail"): the post's card with its comments open, fetched again
// every 10 seconds while the page is shown. It takes the post itself, or its id and its
// author's id.
class PostDetailScreen : public Page {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kPollInterval{10};

    PostDetailScreen(std::optional<PostFeedItem> post, std::optional<std::int64_t> postId, std::optional<std::string> userId,
                     NotificationBadgeIcon::UserSource currentUser = {}, QWidget* parent = nullptr);
    ~PostDetailScreen() override;

    // Reads "post", "postId" and "userId" from the route's argument map.
    static PostDetailScreen* fromArguments(const QVariant& arguments);

    bool loading() const { return loading_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<PostFeedItem>& shownPost() const { return post_; }
    const std::optional<std::string>& currentUserId() const { return currentUserId_; }
    ProfilePostCard* card() const { return card_; }
    bool polling() const;

    // One refresh of the shown post (what each timer tick runs).
    Future<void> pollPost();

private:
    Future<void> init(std::optional<PostFeedItem> post, std::optional<std::int64_t> postId, std::optional<std::string> userId);
    Future<void> fetchPost(std::int64_t postId, std::string userId);
    void startPolling();
    void showPost(PostFeedItem post);
    void rebuild();

    NotificationBadgeIcon::UserSource currentUser_;
    std::optional<PostFeedItem> post_;
    bool loading_ = true;
    std::optional<std::string> error_;
    std::optional<std::string> currentUserId_;
    QTimer* pollTimer_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPointer<ProfilePostCard> card_;
    Lifetime lifetime_;
};

// Puts "/post-detail" into the route table.
void registerPostDetailScreens();

}  // namespace tallyhorn
