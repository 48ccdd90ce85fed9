#pragma once

#include "ui/base/page.h"

// Qt headers first (moc reads this header in C++17 mode).
#include "app/games/match_history_api_service.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/social/profile_records.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace tallyhorn {

// What another user's profile page asks of the rest of the program; tests replace them.
struct PublicProfileViewHooks {
    // The signed-in, non-anonymous viewer's id, or none (a failure counts as none).
    std::function<Future<std::optional<std::string>>()> viewerId;
    // Whether the identity service is registered.
    std::function<bool()> identityAvailable;
    std::function<Future<std::optional<std::map<std::string, MatchSummary>>>(std::string userId)> matchSummary;
    // The base of the maker's public share pages.
    std::function<QString()> shareBase;

    static PublicProfileViewHooks defaults();
};

// Another user's public profile ("/public-profile-view"): the header with name, handle, bio,
// links, the follow button and the counts, and the lists the user posted. It refreshes its
// counts every 10 seconds; follow taps change the counts at once and roll back on failure.
class PublicProfileViewScreen : public Page {
    Q_OBJECT
public:
    static constexpr int kPollSeconds = 10;

    explicit PublicProfileViewScreen(std::string userId, PublicProfileViewHooks hooks = PublicProfileViewHooks::defaults(),
                                     QWidget* parent = nullptr);
    ~PublicProfileViewScreen() override;

    const std::string& userId() const { return userId_; }
    const std::optional<ProfileMetadata>& profile() const { return profile_; }
    const std::vector<PostFeedItem>& posts() const { return posts_; }
    bool loading() const { return loading_; }
    const std::optional<std::string>& error() const { return error_; }
    bool listsFailed() const { return listsFailed_; }
    bool listsLoaded() const { return listsLoaded_; }
    const std::optional<std::string>& viewerId() const { return viewerId_; }
    bool following() const { return following_; }
    bool followBusy() const { return followBusy_; }
    // The follower count the header shows.
    int shownFollowerCount() const;
    bool isOwnProfile() const { return viewerId_ && *viewerId_ == userId_; }
    const std::string& selectedGame() const { return selectedGame_; }
    void selectGame(std::string game);
    const std::map<std::string, MatchSummary>& matchSummary() const { return matchSummary_; }

    Future<void> loadProfile();
    Future<void> loadProfileLists();
    Future<void> loadMatchSummary();
    Future<void> pollStats();
    Future<void> onFollowTap();
    Future<void> openProfileUrl();

private:
    // On the next turn; `force` draws it again even when it would look the same (a restyle).
    void rebuild(bool force = false);
    QWidget* buildBody();
    QWidget* buildHeaderCard(const ProfileMetadata& profile);
    QWidget* buildListsSection();

    std::string userId_;
    PublicProfileViewHooks hooks_;
    std::optional<ProfileMetadata> profile_;
    std::vector<PostFeedItem> posts_;
    std::string selectedGame_;
    bool loading_ = true;
    std::optional<std::string> error_;
    bool listsFailed_ = false;
    bool listsLoaded_ = false;
    std::optional<std::string> viewerId_;
    bool following_ = false;
    bool followBusy_ = false;
    std::optional<int> shownFollowers_;
    std::map<std::string, MatchSummary> matchSummary_;
    QTimer* pollTimer_ = nullptr;
    QWidget* content_ = nullptr;
    bool rebuildQueued_ = false;
    bool forceQueued_ = false;
    // The print of the body shown, as built.
    QString shownPrint_;
    Lifetime lifetime_;
};

void registerPublicProfileViewScreens();

}  // namespace tallyhorn
