#pragma once

#include "app/lists/folder.h"
#include "app/base/rx_value_cell.h"
#include "core/roster/army_list_metadata.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

class AppPreferences;
class EditPipeline;
class GameDataService;
class ListLibrary;
class SyncLifecycle;
struct AppStatus;
class SyncStatusIcon;
class ArmyListTile;
class CollapsibleCard;
class DataUpdatePrompt;
class PreferenceStore;
struct GameProfile;
struct TournamentSubmission;

// The roster library: every saved list in collapsible sections ("All Lists" with search, sort and
// the game filter, the tournament submissions, the user's folders, the faction sections), the app
// bar of settings, hobby, sync, game-system and update buttons, and the "+" button of the create
// and import options. Everything it shows comes from its services' observable values; it
// rebuilds (once per event-loop turn) when one of them changes.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    // What the screen shows and works through; every one is required.
    struct Services {
        ListLibrary* library = nullptr;         // the saved lists, their store and folders
        GameDataService* gameData = nullptr;    // the installed game systems
        SyncLifecycle* sync = nullptr;          // the sign-in and the list sync
        AppPreferences* preferences = nullptr;  // the sort of All Lists
        EditPipeline* pipeline = nullptr;       // a list opened from home is put under edit
        AppStatus* status = nullptr;            // the last error, told when a deletion fails
        // The registered ones; throws when one is missing.
        static Services registered();
    };

    // Over the registered services.
    explicit HomeScreen(QWidget* parent = nullptr);
    explicit HomeScreen(Services services, QWidget* parent = nullptr);
    ~HomeScreen() override;

    const Services& services() const { return services_; }

    // ---- State ---------------------------------------------------------------------------------
    // True for one second after a list sync finished; the sync icon shows it.
    RxValueCell<bool> syncJustCompleted{false};
    QString gameFilter() const { return gameFilter_; }
    void setGameFilter(const QString& key);
    QString allListsQuery() const { return allListsQuery_; }
    QLineEdit* searchField() const { return search_; }
    // The games in view and the effective game filter, as the last rebuild saw them.
    QStringList gameKeysInView() const { return gameKeysInView_; }
    QString effectiveGameFilter() const { return effectiveFilter_; }

    // Sections start collapsed; their keys are "all_lists_folder", "folder_<id>".
    bool isSectionExpanded(const QString& key) const { return expanded_.contains(key); }
    void setSectionExpanded(const QString& key, bool expanded);
    // The section card of a key (null when not shown).
    CollapsibleCard* section(const QString& key) const;
    // The section keys shown now, top to bottom.
    QStringList sectionKeys() const;
    // The tiles of a section, in shown order (empty while it is collapsed).
    std::vector<ArmyListTile*> tilesOf(const QString& sectionKey) const;
    // Runs a pending rebuild now (and catches up with what changed while hidden).
    void rebuildNow();

    // ---- Actions -------------------------------------------------------------------------------
    void handleMenuSelection(const QString& value, const ArmyListMetadata& list, const Folder& folder);
    void handleFolderMenuSelection(const QString& value, const Folder& folder);
    // Whether the list may be opened: its game system is installed (else the download is offered)
    // and its homebrew pack is present.
    Future<bool> checkGameSystemForList(ArmyListMetadata list);
    Future<void> moveFolder(Folder folder, bool up);
    // A tile of a user folder dropped from shown position o to n (counted before removal).
    void dropTileInFolder(const QString& folderId, int oldIndex, int newIndex);
    void setAllListsSortBy(const QString& sortBy);
    void setAllListsSortAscending(bool ascending);
    void showCreateOptions();
    void showAddGameSystemModal(std::optional<QString> gameSystemLink = std::nullopt);
    void openSubmission(const TournamentSubmission& submission);
    // The game-data update check of the set-up and the update button's status popup.
    DataUpdatePrompt& dataUpdatePrompt() const { return *dataUpdates_; }
    void showUpdateStatusPopup();
    // The program came back to the foreground: the game-data check runs again once a day
    // (counted from the last check that found the computer online). Whether it started.
    bool handleResumed();

    // ---- Start and links -----------------------------------------------------------------------
    // The set-up run after the first frame (run once per screen).
    Future<void> setupOnce();
    // Lights the sync icon when the current list sync service finishes a sync; made again when
    // the service comes or goes with the sign-in.
    void followSyncCompletion();
    // Handles an import text staged by the deep-link service.
    Future<void> tryConsumeDeepLinkImport();
    bool isConsumingDeepLink() const { return consumingDeepLink_; }
    // The first showing's set-up (its list scan and its listeners) has run.
    bool isSetUp() const { return setUp_; }
    // The blocking overlay shown while a link import waits for the lists (null when absent).
    QWidget* deepLinkOverlay() const { return overlay_; }
    // How long a link import waits for the lists, and how often it looks (tests shorten them).
    static void setLinkWaitForTests(std::chrono::milliseconds timeout, std::chrono::milliseconds poll);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildFrame();
    void watchState();
    void scheduleRebuild();
    void rebuild();
    // A change of the lists' details: hidden, the screen only notes it and redraws when shown.
    void followLists();
    // A change of anything else it shows.
    void followState();
    // Catches up with the changes seen while hidden: the tiles of the lists whose details changed
    // are replaced in place when every section would hold the same lists in the same order,
    // else the screen is rebuilt.
    void catchUp();
    bool patchTiles();
    // The sections and the lists each shows, in order, as a rebuild would draw them now.
    QString layoutNow() const;
    void rebuildAllListsTiles();
    // Adds the next batch of "All Lists" tiles; a long library fills in over a few event-loop
    // turns instead of freezing the window.
    void addMoreAllListsTiles(int count);
    void continueAllListsTiles(int generation);
    QWidget* buildGameFilterRow(const std::vector<GameProfile>& games);
    CollapsibleCard* buildAllListsSection();
    CollapsibleCard* buildFolderSection(const Folder& folder, std::vector<ArmyListMetadata> lists,
                                        const std::vector<Folder>* visibleFolders);
    CollapsibleCard* buildTournamentSection();
    QWidget* buildSubmissionTile(const TournamentSubmission& submission);
    ArmyListTile* buildArmyListTile(const ArmyListMetadata& list, const Folder& folder, const QString& key,
                                    bool enableReordering = false, std::optional<QString> tournamentName = std::nullopt);
    CollapsibleCard* makeSection(const QString& key, const QString& title);
    Future<QStringList> installedSystems();
    void showPreparingOverlay();
    void closePreparingOverlay();
    void placeAddButton();
    void openAllListsForNewLists(const std::vector<ArmyListMetadata>& inView);

    // The lists the game filter lets through, as the store has them now: a copy kept from the
    // last rebuild went stale when a tile was patched (a rename shown, then a search cleared).
    std::vector<ArmyListMetadata> listsInView() const;

    Services services_;
    PreferenceStore& prefs_;
    QString gameFilter_;
    QString allListsQuery_;
    QStringList gameKeysInView_;
    QString effectiveFilter_;
    QSet<QString> expanded_;
    // The ids of the lists the "All Lists" section held at the last rebuild, once lists are loaded.
    std::optional<QSet<QString>> knownListIds_;

    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPointer<QWidget> allListsTiles_;
    std::vector<ArmyListMetadata> pendingTiles_;  // "All Lists" tiles still to be added
    std::size_t pendingNext_ = 0;
    int tilesGeneration_ = 0;
    QPushButton* addButton_ = nullptr;
    SyncStatusIcon* syncIcon_ = nullptr;
    bool rebuildPending_ = false;
    bool stale_ = false;        // hidden when a list's details changed
    bool staleLayout_ = false;  // hidden when something else changed
    QString builtLayout_;       // layoutNow() at the last rebuild
    // The list tiles of the last rebuild with what each was built from.
    struct BuiltTile {
        QPointer<ArmyListTile> tile;
        ArmyListMetadata list;
        Folder folder;
        QString key;
        bool reordering = false;
        std::optional<QString> tournament;
    };
    std::vector<BuiltTile> builtTiles_;
    bool setupStarted_ = false;
    bool consumingDeepLink_ = false;
    bool setUp_ = false;
    QPointer<QWidget> overlay_;
    bool overlayCloseRequested_ = false;
    std::vector<QMetaObject::Connection> workers_;
    DataUpdatePrompt* dataUpdates_ = nullptr;
    QTimer* metadataRefreshTimer_ = nullptr;  // 300 ms after a finished sync
    QMetaObject::Connection syncCompletion_;   // to the current sync service's completion flag
};

}  // namespace tallyhorn
