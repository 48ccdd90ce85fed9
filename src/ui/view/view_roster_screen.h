#pragma once

// Qt headers come first: moc reads this header in C++17 mode.
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include "app/shell/list_game_data.h"
#include "app/util/future.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QStackedLayout;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

class ArmyList;
class EditPipeline;
class GameDataService;
class ListLibrary;
class ListLifecycle;
class DatasheetFollow;
class HorizontalSwipeBlocker;
class KeepScreenAwake;
class ListDocument;
class OpponentListStore;
class OverlayPushSchedule;
class OverlayService;
class RosterPanel;
class RosterViewState;
class SplitPane;
class SplitPaneController;
struct ArmyListMetadata;
struct EditChange;
struct OverlaySources;

// The list view ("/view-roster"): one list read during a game, in its roster panel, with the
// opponent's list beside it in the companion pane, the screen lock, and the source of the stream
// overlay's state. The in-game state lives in a shared RosterViewState so that the overlay's
// state provider can go on reading it after the screen has closed.
class ViewRosterScreen : public QWidget {
    Q_OBJECT
public:
    explicit ViewRosterScreen(const QVariant& arguments, QWidget* parent = nullptr);
    ~ViewRosterScreen() override;

    // The list view shown now (the last started of those visible), else the last started of the
    // views alive; null when none is.
    static ViewRosterScreen* current();
    // Whether any view alive, in any tab, is locked.
    static bool anyLocked();
    // The application is quitting (its quit signal; tests call it to stand for a quit).
    static void noteApplicationQuitting(bool value = true);
    // The player list of the mounted view when it is an 11th-edition list.
    static std::shared_ptr<ArmyList> liveGameList();

    // The opponent dialogs of live games; the defaults pick one of the saved lists.
    struct OpponentDialogs {
        // Stores an opponent in the store; true when one was stored.
        std::function<Future<bool>(OpponentListStore& store, std::shared_ptr<ArmyList> playerList)> show;
        // Asks whether to play against the stored opponent (or sets one); true to go on.
        std::function<Future<bool>(OpponentListStore& store, std::shared_ptr<ArmyList> playerList)> confirm;
    };
    static void setOpponentDialogs(OpponentDialogs dialogs);
    // Starts a tracked game (`navigateToTracking` false: the view stays where it is).
    using GameStartFlow = std::function<Future<void>(QWidget* screen, std::shared_ptr<ArmyList> list,
                                                     OpponentListStore& store, bool navigateToTracking)>;
    static void setGameStartFlow(GameStartFlow flow);

    // ---- What the app bar, the menus and tests drive ------------------------------------------
    bool isLoading() const { return loading_; }
    // Completes when the start-up has ended (also through its failure path).
    Future<void> loaded() const { return loaded_.future(); }
    bool isLocked() const { return locked_; }
    bool isProfileView() const { return profileView_; }
    bool isViewingOpponent() const;
    QString titleText() const;
    QString pointsText() const;
    // The force disposition the header shows, empty when none is shown.
    QString dispositionText() const;
    // Object names of the app bar's actions, in order.
    QStringList appBarActions() const;
    QToolButton* lockButton() const { return lock_; }
    QToolButton* backButton() const { return back_; }
    // Takes horizontal swipes while the view is locked.
    HorizontalSwipeBlocker* swipeBlocker() const { return swipeBlocker_; }
    // Ids of the companion pane's tabs, in order.
    QStringList companionTabIds() const { return companionTabIds_; }

    struct OverflowItem {
        QString value;
        QString label;
        bool enabled = true;
    };
    std::vector<OverflowItem> overflowItems() const;
    void handleOverflowSelection(const QString& value);

    void toggleLock();
    // The back arrow and every back request: refused with "Screen Locked" while locked.
    bool goBack();
    // The VS button.
    Future<void> toggleOpponentView();
    // The VS pane's "Set opponent".
    Future<void> setOpponentFromCompanion();
    // The opponent panel's "Clear Opponent List".
    Future<void> clearOpponentList();
    // After an opponent was stored: its reference texts, its stored counts and the tracked kills.
    Future<void> loadOpponentDataAfterSet();
    Future<void> importProfileList();
    Future<void> openGameTracking();
    Future<void> startGameInPlace();

    RosterPanel* mainPanel() const;
    // The side panel shown in the VS tab, when built.
    RosterPanel* companionPanel() const;
    SplitPaneController* split() const { return split_; }
    RosterViewState& viewState() const;
    OpponentListStore& opponentStore() const;
    std::shared_ptr<ArmyList> playerList() const;
    // What the overlay's state provider reads; shared with the provider.
    std::shared_ptr<OverlaySources> overlaySources() const { return sources_; }
    // Pushes the overlay state now (when the service runs).
    void updateOverlay();

protected:
    void showEvent(QShowEvent* event) override;

private:
    static Future<void> runStart(QPointer<ViewRosterScreen> self, QVariant arguments);
    static Future<void> applyDetachmentReference(bool isOpponent, std::vector<std::string> names,
                                                 std::optional<std::string> catalogue, std::string gameSystemId,
                                                 QPointer<ViewRosterScreen> self);
    Future<void> loadOpponentReferenceData();
    Future<void> reloadOpponentSlot();
    Future<bool> confirmOpponentForNewGame(std::shared_ptr<ArmyList> list);
    void initializeOverlayService();
    void finishLoading();
    void setLoading(bool loading);
    QWidget* buildHeader();
    void updateHeader();
    void showPointsColour();
    void rebuildBody();
    void rebuildPanels();
    // The page's background for the list shown.
    void paintContent();
    QWidget* buildCompanionVsPane();
    QWidget* buildNoGamePane(const QString& tab);
    std::shared_ptr<ArmyList> shownSideList() const;
    std::shared_ptr<ArmyList> opponentList() const;
    bool hasOpponent() const;
    bool is11eList() const;
    std::optional<ArmyListMetadata> ownSavedList() const;
    void showOverflowMenu();
    void exportList();
    // Reads the list through its open document (the editor's when it is under edit, else one of
    // the view's own): the view never puts a list under edit.
    void borrowDocument(const std::shared_ptr<ArmyList>& list);
    // The view's list becomes the document's (the editor's copy while it is under edit).
    void takeDocumentList();
    void followDocument(const EditChange& change);
    // The player's list chose other detachments than its rules and stratagems were looked up
    // for: theirs are looked up and the panels made again with them. False when they are the same.
    bool followDetachments();
    // The list shown was deleted elsewhere: nothing more of it is written; the screen goes.
    void onListDeleted();
    void leaveDeletedList(int tries);
    void fillPanelInputs(RosterPanel* panel, bool isOpponent);
    RosterPanel* newPanel(bool isOpponent, const QString& objectName);

    // The services the view uses, as the program registers them: the open lists' documents and
    // passes, the installed game data, the saved lists, and the import of another user's list.
    EditPipeline* pipeline_ = nullptr;
    GameDataService* gameData_ = nullptr;
    ListLifecycle* lists_ = nullptr;
    ListLibrary* library_ = nullptr;
    std::shared_ptr<OverlaySources> sources_;
    std::shared_ptr<ListDocument> document_;
    // The document the view's list is priced in: its open document, else (another user's list)
    // one of the view's own.
    std::shared_ptr<ListDocument> priced_;
    // The game data the list was opened with (none before its load).
    std::optional<ListGameData> gameDataOfList_;
    QMetaObject::Connection documentFollow_;
    QMetaObject::Connection documentDeleted_;
    QStackedLayout* stack_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    KeepScreenAwake* awake_ = nullptr;
    HorizontalSwipeBlocker* swipeBlocker_ = nullptr;
    QStringList companionTabIds_;
    SplitPaneController* split_ = nullptr;
    DatasheetFollow* datasheet_ = nullptr;
    SplitPane* splitPane_ = nullptr;
    QPointer<RosterPanel> mainPanel_;
    QPointer<RosterPanel> companionPanel_;
    QWidget* header_ = nullptr;
    QToolButton* back_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* points_ = nullptr;
    QLabel* disposition_ = nullptr;
    QToolButton* vs_ = nullptr;
    QToolButton* lock_ = nullptr;
    QStringList actions_;
    std::unique_ptr<OverlayPushSchedule> overlayPushes_;
    bool overlayAttached_ = false;             // the view feeds the overlay service
    std::optional<std::string> lastPlayerLogged_;
    std::optional<std::string> lastOpponentLogged_;
    bool loading_ = true;
    bool locked_ = false;
    bool profileView_ = false;
    bool started_ = false;
    // The detachments the player's side's rules and stratagems were looked up for.
    std::vector<std::string> playerDetachments_;
    QVariant arguments_;
    mutable Promise<void> loaded_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Replaces the "/view-roster" placeholder and wires the navigation, live-join and home hooks.
void registerViewRosterScreens();

}  // namespace tallyhorn
