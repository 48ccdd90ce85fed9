#pragma once

#include "ui/base/page.h"

// Qt headers first (moc reads this header in C++17 mode).
#include "app/account/secure_storage_service.h"
#include "app/games/match_history_api_service.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/roster/army_list_metadata.h"
#include "core/social/profile_records.h"

#include <nlohmann/json_fwd.hpp>

#include <QtCore/QPointer>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QTimer;
class QToolButton;
class QWidget;

namespace tallyhorn {


class ListLibrary;
class BottomSheet;
class PublicListIds;
class PublicProfileApiService;

// What the own profile screen asks of the rest of the program; tests replace them.
struct OwnProfileHooks {
    using ShareCache = std::map<std::string, SecureStorageService::ShareCacheEntry>;
    using MatchSummaries = std::map<std::string, MatchSummary>;

    std::function<Future<bool>()> isOffline;
    // The signed-in account's record ("localId", "isAnonymous", "username"), or none.
    std::function<Future<std::optional<nlohmann::ordered_json>>()> currentUser;
    // The account id of the current token, or none.
    std::function<Future<std::optional<std::string>>()> currentUserId;
    // Refreshes the token of the signed-in account before a publication.
    std::function<Future<void>()> refreshToken;
    // Uploads a list's roster text as a profile share; gives the share's link.
    std::function<Future<std::string>(std::string rosterXml)> createShare;
    std::function<Future<ShareCache>()> loadShareCache;
    std::function<Future<void>(ShareCache)> saveShareCache;
    // The user's public match records per list; none without the match-history client.
    std::function<Future<std::optional<MatchSummaries>>(std::string userId)> matchSummary;
    // The installed game-system directory names.
    std::function<Future<QStringList>()> installedGameSystems;
    std::function<bool(const std::string& gameSystemName, const std::string& catalogue)> isHomebrewPackMissing;
    // Calls `onOnline` each time the connection comes back; the subscription ends with `context`.
    std::function<void(QObject* context, std::function<void()> onOnline)> watchConnectivity;
    // The base of the maker's public share pages.
    std::function<QString()> shareBase;

    // The program's own services.
    static OwnProfileHooks defaults();
};

// The signed-in user's public profile ("/own-profile", the Profile tab's first page): the header
// with name, handle, bio, links and counts, the posted lists, publishing with shares made or
// reused, the edit-profile sheet, the link dialog and the share dialog. It reloads when the
// account or the connection changes and polls its counts every 10 seconds.
class OwnProfileScreen : public Page {
    Q_OBJECT
public:
    static constexpr int kPollSeconds = 10;

    explicit OwnProfileScreen(OwnProfileHooks hooks = OwnProfileHooks::defaults(), QWidget* parent = nullptr);
    ~OwnProfileScreen() override;

    // State, for the drawing and for tests.
    bool loading() const { return loading_; }
    bool offline() const { return offline_; }
    bool signedOut() const { return signedOut_; }
    bool publishing() const { return publishing_; }
    bool changed() const { return changed_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<ProfileMetadata>& profile() const { return profile_; }
    const std::optional<std::string>& userId() const { return userId_; }
    const std::optional<std::string>& usernameError() const { return usernameError_; }
    const std::vector<ProfileLink>& links() const { return links_; }
    int unreadCount() const { return unreadCount_; }
    const OwnProfileHooks::MatchSummaries& matchSummary() const { return matchSummary_; }
    const OwnProfileHooks::ShareCache& shareCache() const { return shareCache_; }
    QLineEdit* usernameField() const { return username_; }
    QLineEdit* displayNameField() const { return displayName_; }
    QPlainTextEdit* bioField() const { return bio_; }
    // The posts the section shows (server posts or local previews), before the game filter.
    std::vector<PostFeedItem> shownPosts() const;
    const std::string& postGameFilter() const { return postGameFilter_; }
    void setPostGameFilter(std::string game);

    Future<void> loadProfile();
    Future<void> pollMetadata();
    Future<void> checkAuthChanged();
    Future<void> loadUnreadCount();
    Future<void> loadMatchSummary();
    // One tick of the 10-second poll.
    void pollTick();
    Future<bool> ensureOnline(QString message);
    Future<void> publish(bool detailOnly = false);
    Future<void> confirmRemovePost(ArmyListMetadata list);
    Future<void> openList(ArmyListMetadata list);
    Future<bool> checkGameSystemForList(ArmyListMetadata list);
    void showAddToPublicProfilePopup();
    void openCommunityFeed();

    // The edit-profile sheet, the link dialog and the share dialog.
    void showEditProfileSheet();
    // Adds (no index) or replaces the link at `editIndex`; a refused URL changes nothing and
    // gives false.
    bool applyLink(const QString& url, const QString& label, std::optional<int> editIndex);
    void removeLink(int index);
    void showAddLinkDialog(std::optional<int> editIndex, std::function<void()> rebuildLinks = {});
    Future<void> showShareProfileDialog();
    // Marks the form changed (the text fields call it on every change).
    void markDirty();
    void onUsernameEdited();
    // The edit sheet's bottom button: closes the sheet, then publishes the details when changed.
    void finishEditing();
    // The profile page's address for the typed username.
    QString profileLink() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Redraws now when shown, else when shown next (a tab not in front).
    void rebuildWhenShown();
    bool staleWhileCovered_ = false;
    Future<bool> isLikelyOffline(std::exception_ptr failure);
    // After a publication: the server's profile replaces the shown one and "Updated" shows.
    Future<void> takePublishedProfile(std::string userId, bool refreshPosts);
    PublicProfileApiService* client() const;
    ListLibrary* library() const;
    // The lists shown on the profile and their captions (registered), or null.
    PublicListIds* profileLists() const;
    std::vector<ArmyListMetadata> publicLists() const;
    void clearSignedOut();
    void fillFromProfile(const ProfileMetadata& profile);
    // On the next turn; `force` draws it again even when it would look the same (a restyle).
    void rebuild(bool force = false);
    QWidget* buildBody();
    QWidget* buildStateBody();
    QWidget* buildProfileHeader();
    QWidget* buildPostsSection();
    QWidget* buildPostRow(const PostFeedItem& post, const ArmyListMetadata* list);
    QWidget* buildLinksEditor(QWidget* parent, std::function<void()> rebuildLinks);
    void refreshBadge();
    void snack(const QString& message, int seconds = 3);

    OwnProfileHooks hooks_;
    QLineEdit* displayName_ = nullptr;
    QPlainTextEdit* bio_ = nullptr;
    QLineEdit* username_ = nullptr;
    std::optional<ProfileMetadata> profile_;
    bool loading_ = true;
    std::optional<std::string> error_;
    bool offline_ = false;
    bool signedOut_ = false;
    bool publishing_ = false;
    bool changed_ = false;
    std::optional<std::string> lastPublished_;
    std::vector<ProfileLink> links_;
    std::optional<std::string> userId_;
    std::string postGameFilter_;
    std::optional<std::string> lastSeenUserId_;
    OwnProfileHooks::MatchSummaries matchSummary_;
    int unreadCount_ = 0;
    OwnProfileHooks::ShareCache shareCache_;
    bool shareCacheLoaded_ = false;
    std::optional<std::string> usernameError_;

    QTimer* pollTimer_ = nullptr;
    QToolButton* bell_ = nullptr;
    QToolButton* explore_ = nullptr;
    QWidget* content_ = nullptr;
    QPointer<BottomSheet> editSheet_;
    bool rebuildQueued_ = false;
    bool forceQueued_ = false;
    // The print of the body shown, as built.
    QString shownPrint_;
    // The service whose own posts the page follows.
    const PublicProfileApiService* watchedPosts_ = nullptr;
    Lifetime lifetime_;
};

void registerOwnProfileScreens();

}  // namespace tallyhorn
