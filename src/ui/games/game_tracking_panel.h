#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "core/games/deck_mission_table.h"
#include "core/games/game_score_state.h"
#include "core/gamedata/reference_records.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tallyhorn {

class BattleLogList;
class CollapsibleCard;
class GameTrackingController;

// The in-game scoring panel of the game in progress: the deployment view while the game is in
// deployment, else the battle view. It shows the game its host hands it and turns every touch
// into one controller operation; it keeps no score of its own.
class GameTrackingPanel : public QWidget {
public:
    GameTrackingPanel(GameScoreState game, bool showLayoutButton,
                      std::optional<Future<PrimaryMissionData>> primaryMissions = std::nullopt,
                      std::optional<Future<SecondaryMissionData>> secondaryMissions = std::nullopt, QWidget* parent = nullptr);
    ~GameTrackingPanel() override;

    // The host passes the controller's game again after every change.
    void setGame(GameScoreState game);
    const GameScoreState& game() const { return game_; }
    bool layoutAvailable() const { return layoutAvailable_; }
    // Rebuilds now (the benchmark times it).
    void rebuild();

    // Forgets the shared start-request flag (tests).
    static void resetForTests();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followWidth();
    double sectionWidth() const;
    void refreshLayoutAvailable();
    bool readOnly(bool isOpponent) const;
    // Fills the view's sections; true when any was built again.
    bool battleView();
    bool deploymentView();
    // Builds section `index` again when its key differs from the one it was built with.
    bool section(std::size_t index, const std::string& key, const std::function<QWidget*()>& build);
    std::string primaryKey(bool scoring) const;
    std::string secondariesKey() const;
    QWidget* bottomButtons();
    QWidget* deploymentSetup();
    QWidget* turnBar();
    QWidget* summary();
    QWidget* commandPoints();
    QWidget* primarySection(bool scoring);
    QWidget* secondarySection();
    QWidget* secondarySide(bool isOpponent);
    QWidget* deploymentSecondaries(bool isOpponent);
    bool battleLogSection(std::size_t index);
    QWidget* bothPlayers(QWidget* player, QWidget* opponent, bool divider);
    QWidget* whoChips(const QString& heading, std::optional<bool> value, bool deployed);
    QWidget* startBlock();

    Future<void> gainExtraCp(bool isOpponent);
    Future<void> scorePrimary(bool isOpponent, PrimaryMission mission);
    Future<void> recordDraw(bool isOpponent);
    Future<void> openDiscardPile(bool isOpponent);
    Future<void> cardAction(bool isOpponent, SecondaryCardEntry card, int action);
    Future<void> scoreCard(bool isOpponent, SecondaryCardEntry card, SecondaryMission mission);
    Future<void> confirmDeleteEvent(GameEvent event);
    Future<void> pickApproach(bool isOpponent, SecondaryApproach approach);
    Future<void> manageFixed(bool isOpponent);
    Future<void> confirmBeginBattle(bool requested);
    Future<void> answerStartRequest();
    void deckExhausted();

    const PrimaryMissionData* primaryData() const;
    const SecondaryMissionData* secondaryData() const;
    // False once the secondary mission data has failed to load: the game may start without it.
    bool secondariesAvailable() const;
    // Asks the reference for the secondary mission data again.
    void retrySecondaries();

    GameTrackingController* controller_;
    GameScoreState game_;
    bool showLayoutButton_;
    Future<PrimaryMissionData> primaryLoad_;
    Future<SecondaryMissionData> secondaryLoad_;
    std::optional<PrimaryMissionData> primary_;
    std::optional<SecondaryMissionData> secondary_;
    DeckMissionTable deck_;
    bool layoutAvailable_ = false;
    bool wide_ = false;
    std::string layoutKey_;
    std::map<std::string, bool> expanded_;
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    bool contentIsDeployment_ = false;
    struct Slot {
        QPointer<QWidget> widget;         // none: the section shows nothing
        std::optional<std::string> key;   // none: not built yet
    };
    std::vector<Slot> slots_;
    QPointer<CollapsibleCard> logCard_;
    QPointer<BattleLogList> log_;
    QPointer<QLabel> logEmpty_;
};

}  // namespace tallyhorn
