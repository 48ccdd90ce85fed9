#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

class QScrollArea;
class QVBoxLayout;

namespace tallyhorn {

class ArmyList;
class EditPipeline;
class RulesState;
class GameDataService;
class ListLifecycle;
class EditSession;
class ListDocument;
struct EditChange;
class ArrowNavList;
class DatasheetFollow;
class RosterViewState;
struct RosterViewSide;
struct Force;
struct Selection;
struct Stratagem;
struct GroupedProfiles;
struct Profile;
struct CategoryEntry;
struct ArmyRule;
struct DetachmentRule;
struct PrimaryMissionData;
struct RuleContainer;
class ReferenceDataProvider;
class ReferenceService;

// The read-only datasheet view of one side's list: sections, category and unit tiles, profile
// tables and the game aids (kills, counters, usage marks, stratagem use, calculator entry).
// Everything that outlives a rebuild lives in the host's RosterViewState; the panel keeps only
// the rules-section flags and the phase filter. What to show is RosterPanelModel's; the widgets
// are RosterPanelBuilder's; the panel follows the list's changes and runs the aids.
class RosterPanel : public QWidget {
    Q_OBJECT
public:
    // The services the panel uses; a null one is the registered one.
    struct Services {
        EditPipeline* pipeline = nullptr;    // the open lists' documents, their points and categories
        GameDataService* gameData = nullptr; // the installed game data, for the list's own reference
        ListLifecycle* lists = nullptr;      // the saved lists' sync, after a counter change
    };

    struct Inputs {
        std::shared_ptr<ArmyList> armyList;             // the list shown; null shows no unit area
        // The open document of the player's list: the panel shows its list while it is open and
        // follows its changes (the list above is then what it held when handed over).
        std::shared_ptr<ListDocument> document;
        // The document whose rules state the lists are read in (the player's list's, also for the
        // opponent's side); null: the player's list's open document's.
        std::shared_ptr<ListDocument> priced;
        bool isOpponent = false;
        RosterViewState* state = nullptr;               // required; owned by the host
        std::string listId;                             // the player's list: usage keys, tracking
        std::string opponentKey;                        // the stored opponent's key, for tracking
        bool isLocked = false;
        bool isProfileView = false;                     // another user's list opened from a profile
        std::function<Future<void>()> onClearOpponentList;  // opponent side only
        std::string sideKey = "player";                 // "player" or "opp"
        std::function<void()> onOverlayUpdate;
        DatasheetFollow* datasheetFollow = nullptr;     // not owned; may be null
        Services services;
        // Force dispositions: the player's only for an 11th-edition list; the stored opponent's.
        std::optional<std::string> playerDisposition;
        std::optional<std::string> opponentDisposition;
        // Where unit datasheets are looked up; null: the active game's reference.
        std::shared_ptr<ReferenceDataProvider> referenceProvider;
        // The primary missions; null: the 11th edition's reference. Asked once per panel.
        std::function<Future<PrimaryMissionData>()> primaryMissions;
        // Descriptions of game terms; null: the game's own data when its reference is made from it.
        std::function<Future<std::optional<RuleContainer>>(std::string term)> termDescriptions;
    };

    explicit RosterPanel(Inputs inputs, QWidget* parent = nullptr);
    ~RosterPanel() override;

    // New inputs from the host; rebuilds.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }
    // The list drawn: the document's while one is given, else the one handed over.
    std::shared_ptr<ArmyList> shownList() const;
    // Rebuilds every section, keeping the scroll position and the focused unit tile.
    void rebuild();

    // Game aids, also what the tiles' buttons run.
    void handleKillTap(const std::string& selectionId);
    void killUnit(const std::string& id, const std::string& name);
    // Marks one more or one fewer use of a one-shot weapon or once-per-battle ability.
    void incrementUsage(bool weapon, const std::string& id, std::int64_t max, const std::string& name);
    void decrementUsage(bool weapon, const std::string& id);
    // Counter rows: the list's own (tile null) or a unit tile's.
    void changeCounter(const Selection* tile, const std::string& key, int delta);
    // The counter of that name on the selection of the id (empty: the list's own).
    void changeCounterOf(const std::string& selectionId, const std::string& name, int delta);
    Future<void> useStratagem(Stratagem stratagem);
    void openCalculator(const Selection& tile);
    // Opens the datasheet of the tile's reference unit, or shows it in the datasheet pane when
    // `follow` is given and its pane is in view; `ahead`: has that pane build the page, hidden,
    // for the tile's click (nothing is shown, and a failure is left to the click to report).
    Future<void> navigateToReference(const Selection& tile, DatasheetFollow* follow = nullptr, bool ahead = false);
    // Whether the list's game has a rules reference (the book icon and the datasheet pane).
    bool hasReference() const;

    // The "Kill which unit?" sheet and the stratagem sheet wait here; tests answer them.
    QWidget* openSheet() const;

    // How many rebuilds ran (tests and the benchmark).
    int buildCount() const { return builds_; }
    // How many changes of the list under edit were drawn by redrawing only what they named.
    int redrawCount() const { return redraws_; }
    ArrowNavList* navList() const { return nav_; }

signals:
    void rebuilt();

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class RosterPanelBuilder;
    // What a tile's buttons hold of the tile: a unit of the list by id, or a combined tile
    // (made by the build, no part of the list) as the build made it.
    struct TileRef {
        std::string id;
        std::shared_ptr<const Selection> combined;
    };
    // Back in play; the members of a "Kill which unit?" sheet's "Kill all".
    void reviveUnit(const std::string& id);
    void killAll(const std::vector<std::string>& ids, const std::vector<std::string>& names);
    // The tile's selection as the list holds it now; null when it is gone.
    const Selection* resolve(const TileRef& ref) const;
    // A change of the list shown: draws again what the model says it reaches, in place where
    // the drawn rows allow it, else everything.
    void followChange(const EditChange& change);
    RosterViewSide& side() const;
    bool isTrackingActive() const;
    // After a counter change: save and sync the player's own list, never another user's.
    void syncCounterChange();
    EditPipeline* pipeline() const;
    // The rules state the panel reads its lists in: the priced document's, else the player's
    // list's open document's, else the loaded data's; null without a pipeline.
    RulesState* rulesState() const;
    GameDataService* gameData() const;
    void refreshOverlay();
    void onTileToggled(const Selection& tile, bool expanded);
    // The primary missions, loaded on first use; a rebuild shows them when they arrive.
    const Future<PrimaryMissionData>& primaryMissionLoad();
    // A game-term tap in the generic layout: the term's description from the game's own data.
    void describeTerm(const std::string& term);
    // The closed tiles' bodies are made and laid out one a turn while the window is idle; a pass
    // from the top after a show or a new width lays out again those made at another width.
    void prepareBodiesLater(bool fromTheTop = false);
    void prepareNextBody();
    // Works out ahead the details of the unit whose datasheet the tile's click shows.
    void prepareDatasheetOf(const Selection& tile);
    bool bodiesQueued_ = false;
    // After a palette or text-size switch nothing is made ahead until the player is back at the
    // list (its show, or the next pointer move, press or key in its window), not in the switch's
    // own frames.
    void waitForPlayer();
    bool waitForPlayer_ = false;
    QPointer<QObject> playerBack_;  // what waits for the player's next input

    Inputs inputs_;
    ArrowNavList* nav_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QPointer<QWidget> sheet_;
    bool armyRulesExpanded_ = true;
    bool detachmentRulesExpanded_ = true;
    std::set<std::string> phaseFilter_;
    int builds_ = 0;
    int redraws_ = 0;
    EditSession* session_ = nullptr;
    QMetaObject::Connection changeFollow_;
    QMetaObject::Connection pagesWanted_;
    // Pages are made ahead again from the first tile when the datasheet tab wants them.
    void followDatasheetTab();
    // Follows the document's changes when one is given, else the list under edit's session.
    void followChanges();
    std::unique_ptr<Future<PrimaryMissionData>> primaryMissionLoad_;
    std::shared_ptr<ReferenceService> referenceService_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tallyhorn
