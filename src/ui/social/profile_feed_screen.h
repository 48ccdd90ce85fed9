#pragma once

#include "ui/base/page.h"

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/social/feed_game_filter.h"
#include "core/social/profile_records.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

class OnlineChanges;
class PublicProfileApiService;

// What the feed asks of the rest of the program; tests replace them.
struct ProfileFeedHooks {
    // Whether the device is offline (the connectivity test).
    std::function<Future<bool>()> isOffline;
    // The signed-in, non-anonymous user's id, or none.
    std::function<Future<std::optional<std::string>>()> viewerId;
    // The installed game-system ids.
    std::function<std::vector<std::string>()> installedSystemIds;
    // The online-state changes that reload an offline feed (none: the feed waits for a refresh).
    std::function<OnlineChanges*()> onlineChanges;

    // The program's own: connectivity, the identity client and the application controller.
    static ProfileFeedHooks defaults();
};

// The signed-in, non-anonymous user's id, or none (no identity client, no user, an anonymous one).
Future<std::optional<std::string>> signedInViewerId();

// The offline test of the profile pages: the connectivity probe says so, or the failure's text
// reads as a lost connection.
Future<bool> isLikelyOfflineWith(std::function<Future<bool>()> probe, std::exception_ptr failure);

// Registers the profile client (and the username calls it answers) when none is registered.
// Without the identity client it waits 500 ms once and gives up when that is still missing.
Future<void> ensurePublicProfileApiService();

// The community feed ("/profile"): posted lists sorted by following, new or hot, narrowed by
// game, faction and detachment, a page of 30 at a time as the reader scrolls, with a user search.
class ProfileFeedScreen : public Page {
    Q_OBJECT
public:
    explicit ProfileFeedScreen(ProfileFeedHooks hooks = ProfileFeedHooks::defaults(), QWidget* parent = nullptr);
    ~ProfileFeedScreen() override;

    // State, for the screen's drawing and for tests.
    const std::vector<PostFeedItem>& posts() const { return posts_; }
    bool loading() const { return loading_; }
    bool loadingMore() const { return loadingMore_; }
    bool hasMore() const { return hasMore_; }
    bool offline() const { return offline_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::string& sort() const { return sort_; }
    const FeedGameFilter& gameFilter() const { return gameFilter_; }
    const std::vector<std::string>& factionOptions() const { return factions_; }
    const std::vector<std::string>& detachmentOptions() const { return detachments_; }
    bool factionsLoaded() const { return factionsLoaded_; }
    bool detachmentsLoaded() const { return detachmentsLoaded_; }
    const std::optional<std::string>& viewer() const { return viewer_; }

    // The first page; also what refresh and "Retry" run.
    Future<void> loadFeed();
    Future<void> loadMore();
    Future<void> loadFactions();
    Future<void> loadDetachments();
    Future<void> loadGames();
    // Installs a new game choice: both option lists and chosen sets start again, then reload.
    void applyGames(FeedGameFilter filter);
    // A sort chip's tap: a new sort reloads the feed, the current one does nothing.
    void chooseSort(const std::string& sort);
    void chooseFactions(std::set<std::string> chosen);
    void chooseDetachments(std::set<std::string> chosen);
    // The clear button: default sort, no factions or detachments; the games stay.
    void clearFilters();
    bool clearShown() const;
    // Loads the next page when the list is scrolled to within 200 of its end.
    void onScroll();

    // The filter sheets and the user search.
    void showGameSheet();
    void showFactionSheet();
    void showDetachmentSheet();
    void showUserSearchSheet();

private:
    Future<bool> isLikelyOffline(std::exception_ptr failure);
    PublicProfileApiService* client() const;
    // `force` makes every card again (a new palette); else the cards that would look the same stay.
    void rebuild(bool force = false);
    QWidget* buildFilterBar();
    QWidget* buildStateBody();
    QWidget* buildPostRow(const PostFeedItem& post);
    std::string defaultSort() const;
    std::optional<std::string> joined(const std::set<std::string>& values) const;

    ProfileFeedHooks hooks_;
    std::vector<PostFeedItem> posts_;
    bool loading_ = true;
    bool loadingMore_ = false;
    bool postsShown_ = false;  // the last redraw showed posts (not a state)
    bool hasMore_ = true;
    std::optional<std::string> error_;
    bool offline_ = false;
    std::optional<std::string> viewer_;
    std::string sort_ = "following";
    std::vector<std::string> factions_;
    std::set<std::string> chosenFactions_;
    bool factionsLoaded_ = false;
    std::vector<std::string> detachments_;
    std::set<std::string> chosenDetachments_;
    bool detachmentsLoaded_ = false;
    FeedGameFilter gameFilter_;

    QWidget* filterBarHost_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    Lifetime lifetime_;
};

void registerProfileFeedScreens();

}  // namespace tallyhorn
