#pragma once

#include <QtCore/QDateTime>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/rx_value_cell.h"
#include "app/util/future.h"
#include "core/games/deck_mission_table.h"
#include "core/games/game_score_state.h"

namespace tallyhorn {

class ArmyList;
class KeyValueStore;

// The inputs of a new game for one side.
struct GameSetupSide {
    std::string label{};
    std::string faction{};                      // empty: none
    std::vector<std::string> detachments{};
    std::string disposition{};                  // empty: none
    std::vector<UnitCount> unitCounts{};
    bool battleReady = false;                   // a bonus of 10 points
};

// The inputs of a new game.
struct GameSetup {
    bool isEvent = false;
    bool isPublic = false;
    std::string layoutBaseImage;                // empty: none
    std::string listId;
    std::string matchId;                        // empty: a new id
    std::string name;
    std::string opponentKey;
    bool wtcScoring = false;
    std::vector<std::string> tags;
    std::string opponentUserId;                 // empty: none
    std::string opponentUsername;
    GameSetupSide player;
    GameSetupSide opponent;
};

// A destroyed unit to log: its selection id and name.
struct KilledUnit {
    std::string id;
    std::string name;
};

// Which logged event to take back: the newest of this side, type and reference.
struct EventQuery {
    bool isOpponent = false;
    std::string refId;
    GameEventType type = GameEventType::unitKilled;
};

// Owns the one game in progress on this device and is its only writer. Every change builds a new
// game, sets it (observers run at once, inside the change) and stores it under "active_game".
// Edits of the opponent's side pass a gate that a linked live game closes. Every operation on
// one side takes isOpponent: false the player's side, true the opponent's.
class GameTrackingController {
public:
    using GamePtr = std::shared_ptr<const GameScoreState>;
    using GameChange = std::function<GameScoreState(const GameScoreState&)>;
    using SideChange = std::function<PlayerScore(const PlayerScore&)>;

    static constexpr const char* storageKey = "active_game";

    // `store` null: the registered key-value store at each use.
    explicit GameTrackingController(KeyValueStore* store = nullptr);

    // The game in progress (null without one); a new value is a new pointer.
    RxValueCell<GamePtr>& activeGame() { return activeGame_; }
    const GameScoreState* game() const { return activeGame_.value().get(); }
    // Raised by the live-game service while the opponent's device controls that side.
    RxValueCell<bool>& liveLocked() { return liveLocked_; }
    // Run when an edit is refused (the live-game service's lock notice).
    std::function<void()> onLockedEdit;

    // Restores the stored game. A stored text that is no readable game is copied beside its
    // file (".corrupt", the user told once) before anything may replace it.
    Future<void> load();
    bool hasActiveGame() const { return game() != nullptr; }
    bool canEdit(bool isOpponent) const;

    // Applies a change to the whole game without the gate: shared fields, and the peer's
    // changes applied by the live-game service. Nothing happens without a game.
    void mutate(const GameChange& change);
    // Applies a change to one side through the gate.
    void mutatePlayer(bool isOpponent, const SideChange& change);

    void startGame(const GameSetup& setup);
    void adoptGame(const GameScoreState& game);
    // Empties the game at once, then removes the stored entry. Records nothing.
    Future<void> endGame();
    // Hands the game to the registered match archive (when there is one), then ends it.
    Future<void> archiveAndEndGame(const QDateTime& completedAt);

    void applyConcession(std::int64_t concededBy, std::int64_t playerFinal, std::int64_t opponentFinal);
    void applyFinalScores(std::int64_t playerFinal, std::int64_t opponentFinal);
    void setNotes(const std::string& notes);
    void setTags(const std::vector<std::string>& tags);
    void setLayout(const std::string& layoutBaseImage);

    bool matches(const std::string& listId, const std::string& opponentKey) const;
    bool advancedCaptureActiveFor(const std::string& listId, const std::string& opponentKey) const;
    static std::string opponentKeyForList(const std::string& listId);
    static std::string opponentKeyForFaction(const std::string& faction, const std::vector<std::string>& detachments,
                                             const std::string& disposition);
    static std::vector<UnitCount> snapshotUnitCounts(const ArmyList* list);

    // Score edits; callers bound the values first.
    void setRoundPrimary(bool isOpponent, std::int64_t round, std::int64_t vp);
    void setEndOfBattlePrimary(bool isOpponent, std::int64_t vp);
    void editScoredSecondary(bool isOpponent, const SecondaryCardEntry& card, std::int64_t round, std::int64_t vp);
    void returnScoredSecondary(bool isOpponent, const SecondaryCardEntry& card, std::int64_t round);
    void moveSecondaryScoreRound(bool isOpponent, const SecondaryCardEntry& card, std::int64_t fromRound, std::int64_t toRound);

    // Turns, deployment and the start of battle.
    void advanceTurn();
    void retreatTurn();
    bool canAdvanceTurn() const;
    bool canRetreatTurn() const;
    // `withoutSecondaries`: the secondary mission data could not be had, so the battle may
    // begin with no secondaries chosen.
    bool canBeginBattle(bool withoutSecondaries = false) const;
    void confirmStart(bool withoutSecondaries = false);
    void clearStartConfirms();
    void setWentFirst(bool value);
    void setDeployedFirst(bool value);
    void reopenDeployment();
    void setApproach(bool isOpponent, SecondaryApproach approach);
    void switchApproach(bool isOpponent, SecondaryApproach approach);

    // Secondary cards.
    bool drawSecondary(bool isOpponent, const DeckMissionTable& table);
    int drawSpecificSecondaries(bool isOpponent, const DeckMissionTable& table, const std::vector<std::string>& missionIds);
    void addFixedSecondary(bool isOpponent, const DeckMission& mission);
    void discardSecondary(bool isOpponent, const SecondaryCardEntry& card);
    void returnSecondary(bool isOpponent, const SecondaryCardEntry& card);
    bool recycleSecondary(bool isOpponent, const SecondaryCardEntry& card, const DeckMissionTable& table);
    void finalizeSecondary(bool isOpponent, const SecondaryCardEntry& card);
    void retireSecondary(bool isOpponent, const SecondaryCardEntry& card);
    void recoverSecondary(bool isOpponent, const SecondaryCardEntry& card);
    void setSecondaryScore(bool isOpponent, const SecondaryCardEntry& card, std::int64_t vp, bool markScored);
    // Picks the drawn card's index among the candidates; tests fix it, null draws at random.
    std::function<std::size_t(std::size_t)> drawPicker;

    // Command points and the battle log.
    std::int64_t cpOf(bool isOpponent) const;
    void spendCp(bool isOpponent);
    void spendCpAmount(bool isOpponent, std::int64_t amount);
    void gainExtraCp(bool isOpponent);
    bool hasGainedExtraCp(bool isOpponent) const;
    GameEvent buildEvent(bool isOpponent, const std::string& name, const std::string& refId, GameEventType type,
                         std::optional<std::int64_t> cpCost = std::nullopt) const;
    void logEvent(const GameEvent& event);
    void logEvents(const std::vector<GameEvent>& events);
    void recordStratagemUse(std::int64_t cpCost, bool isOpponent, const std::string& name, const std::string& refId);
    void logUnitKilled(bool isOpponent, const std::string& name, const std::string& refId);
    void logUnitsKilled(bool isOpponent, const std::vector<KilledUnit>& units);
    void unlogUnitKilled(bool isOpponent, const std::string& refId);
    void unlogUnitsKilled(bool isOpponent, const std::vector<std::string>& refIds);
    void removeLatestEventWhere(bool isOpponent, const std::string& refId, GameEventType type);
    void removeLatestEventsWhere(const std::vector<EventQuery>& queries);
    void deleteEventAndRefund(const std::string& eventId);

private:
    std::int64_t round() const;
    bool refused(bool isOpponent) const;
    bool refusedEvent(const std::string& eventId) const;
    void goToTurn(std::int64_t round, bool bottom);
    void setGame(GamePtr game);
    void persist();
    KeyValueStore& store() const;
    // Copies the unreadable stored text aside; false when no copy could be made.
    bool keepUnreadableAside();

    KeyValueStore* store_;
    // The stored text that was no readable game, until a copy of it is kept aside.
    std::optional<std::string> unreadableStored_;
    RxValueCell<GamePtr> activeGame_;
    RxValueCell<bool> liveLocked_{false};
};

}  // namespace tallyhorn
