#pragma once

#include <QtWidgets/QFrame>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/social/profile_records.h"
#include "core/social/social_records.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

class ArmyList;

// The public match record of a posted list.
struct PostMatchRecord {
    int draws = 0;
    int losses = 0;
    int wins = 0;
};

// The signed-in user's record from the identity client ("localId", "username", "isAnonymous"),
// or none when nobody is signed in or the client is not registered.
Future<std::optional<nlohmann::ordered_json>> currentIdentityUser();

// What the card asks of the rest of the program; tests replace them.
struct PostCardHooks {
    // The signed-in user's record ("localId", "username", "isAnonymous"), or none.
    std::function<Future<std::optional<nlohmann::ordered_json>>()> currentUser;
    // The installed game-system folders.
    std::function<Future<QStringList>()> installedSystems;
    // The list a share holds, or null.
    std::function<Future<std::shared_ptr<ArmyList>>(std::string shareId)> loadSharedList;
    // Told of the list before the read-only view opens it; none by default, as the view reads
    // the list through a document of its own and never makes it the list under edit.
    std::function<void(std::shared_ptr<ArmyList>)> makeWorkingList;
    // The "show detachments on 11th-edition tiles" setting.
    std::function<bool()> showDetachmentsOn11eTiles;

    // The identity client, the game-system service and the application controller.
    static PostCardHooks defaults();
};

// What the card's user gives it besides the post; fixed while the card is shown.
struct PostCardOptions {
    std::optional<std::string> currentUserId{};  // none: signed out, likes and comments ask to sign in
    std::function<void()> onProfileTap{};        // the author's avatar or name
    std::function<void()> onListTap{};           // replaces the built-in opening of the list
    std::function<void()> onEdit{};              // "Edit post" in the card's menu
    std::function<void()> onRemove{};            // "Remove post" in the card's menu
    std::optional<PostMatchRecord> matchRecord{};
    bool initiallyShowComments = false;
};

// The card of one post: author, caption, the posted list with its badges, likes (changed at once
// and rolled back when the server refuses) and the threaded comments with their input. The card
// owns its like and comment state; the rest follows the post it is given.
class ProfilePostCard : public QFrame {
    Q_OBJECT
public:
    ProfilePostCard(PostFeedItem post, PostCardOptions options = {}, PostCardHooks hooks = PostCardHooks::defaults(),
                    QWidget* parent = nullptr);
    ~ProfilePostCard() override;

    // A newer copy of the same post (a refresh): what the user's own taps changed stays.
    void setPost(PostFeedItem post);
    const PostFeedItem& post() const { return post_; }

    // State, for drawing and tests.
    bool liked() const { return liked_; }
    int shownLikeCount() const { return likeCount_.value_or(post_.totalLikes); }
    int shownCommentCount() const;
    bool commentsShown() const { return showComments_; }
    const std::optional<std::vector<ProfileComment>>& comments() const { return comments_; }
    bool loadingComments() const { return loadingComments_; }
    bool submittingComment() const { return submittingComment_; }
    const std::optional<ProfileComment>& replyingTo() const { return replyingTo_; }
    QLineEdit* commentInput() const { return input_; }

    // The heart: inverts the like at once and sends it; a refusal restores the earlier state.
    Future<void> likeTapped();
    void toggleComments();
    Future<void> loadComments();
    // Answering a comment: the input starts with "@name ".
    void setReplyingTo(const ProfileComment& comment);
    void clearReplyingTo();
    Future<void> submitComment(const QString& typed);
    // The list box: the given callback, else the posted list in the read-only list view.
    Future<void> listTapped();

private:
    void rebuild();
    QWidget* buildHeader();
    QWidget* buildListBox();
    QWidget* buildActions();
    QWidget* buildComments();
    QWidget* buildCommentBar(QWidget* parent);
    void updateCommentBar();
    Future<std::string> commenterName();

    PostFeedItem post_;
    PostCardOptions options_;
    PostCardHooks hooks_;
    bool liked_ = false;
    bool likeInFlight_ = false;
    std::optional<int> likeCount_;
    std::optional<int> commentCount_;
    bool showComments_ = false;
    std::optional<std::vector<ProfileComment>> comments_;
    bool loadingComments_ = false;
    bool submittingComment_ = false;
    std::optional<ProfileComment> replyingTo_;

    QVBoxLayout* column_ = nullptr;
    QWidget* top_ = nullptr;
    QWidget* commentsBox_ = nullptr;
    QFrame* bar_ = nullptr;
    QWidget* replyLine_ = nullptr;
    QLabel* replyLabel_ = nullptr;
    QLineEdit* input_ = nullptr;
    QToolButton* send_ = nullptr;
    QProgressBar* sending_ = nullptr;
    Lifetime lifetime_;
};

// Before `made` takes the place of `shown` (null: nothing shown yet): each post card of `made` that
// would look and act as a card of `shown` did when that was made gives way to it, so a redraw for a
// new count or another post neither closes the comments a player opened nor drops what they were
// typing. The cards of `made` that stay remember how they looked for the next redraw.
void keepShownPostCards(QWidget* shown, QWidget* made);

}  // namespace tallyhorn
