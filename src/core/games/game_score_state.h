#pragma once

// The score of one tracked game: both sides round by round, their secondary cards, command
// points, the turn reached, the deployment state and the battle log. Values are plain structs
// held as `std::shared_ptr<const GameScoreState>`: a change builds a new value, never edits one
// that others hold. The stored JSON form is the one form that every holder stores and sends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tallyhorn {

enum class SecondaryApproach { tactical, fixed };
enum class SecondaryCardStatus { inHand, scored, discarded, recycled, retired };
enum class GameEventType { stratagem, unitKilled, oneShotWeapon, oncePerBattleAbility };

std::string_view nameOf(SecondaryApproach value);
std::string_view nameOf(SecondaryCardStatus value);
std::string_view nameOf(GameEventType value);

// Points of a card per battle round, in the order the rounds were first scored.
using RoundScores = std::vector<std::pair<std::int64_t, std::int64_t>>;

// One battle round of one side.
struct BattleRoundRow {
    std::int64_t round = 1;
    std::int64_t primary = 0;
    std::int64_t secondary = 0;
    std::int64_t cpAuto = 0;       // command points gained automatically in the round
    std::int64_t cpExtra = 0;      // further command points gained in the round
    std::int64_t cpSpent = 0;

    bool operator==(const BattleRoundRow&) const = default;
    static BattleRoundRow fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
};

// One secondary mission card of one side.
struct SecondaryCardEntry {
    std::string missionId{};
    std::string name{};
    std::optional<std::int64_t> roundDrawn{};
    std::optional<std::int64_t> roundResolved{};     // the round it was scored or discarded in
    SecondaryCardStatus status = SecondaryCardStatus::inHand;
    std::optional<std::int64_t> scoredVp{};          // running total of roundScores, never below 0
    RoundScores roundScores{};

    bool operator==(const SecondaryCardEntry&) const = default;
    // The card's points in that round; cards stored before per-round points report scoredVp for
    // their resolution round.
    std::optional<std::int64_t> scoreForRound(std::int64_t round) const;
    static SecondaryCardEntry fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
};

// One entry of the battle log.
struct GameEvent {
    std::string id{};
    GameEventType type = GameEventType::stratagem;
    std::int64_t round = 1;
    bool bottomOfRound = false;
    bool isOpponent = false;                        // whose stratagem, unit, weapon or ability
    std::string name{};
    std::optional<std::string> detail{};
    std::optional<std::string> refId{};               // the list item it refers to; finds it to undo
    std::optional<std::int64_t> cpCost{};

    bool operator==(const GameEvent&) const = default;
    static std::string generateId();
    static GameEvent fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
};

// How many of one unit a side's list holds.
struct UnitCount {
    std::string name;
    std::int64_t count = 0;

    bool operator==(const UnitCount&) const = default;
    static UnitCount fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
};

// One side of a game.
struct PlayerScore {
    std::string label;
    std::optional<std::string> faction;
    std::vector<std::string> detachments;
    std::optional<std::string> disposition;
    SecondaryApproach approach = SecondaryApproach::tactical;
    bool approachPending = false;                   // the side has not chosen its approach yet
    std::vector<BattleRoundRow> rounds;             // five rows, rounds 1 to 5
    std::vector<SecondaryCardEntry> secondaries;    // in the order drawn or chosen: the card history
    std::int64_t bonusPoints = 0;                   // 10 for a battle-ready army
    std::int64_t endOfBattlePrimary = 0;
    std::optional<std::int64_t> finalScoreOverride; // replaces the computed total when set
    std::vector<UnitCount> unitCounts;

    bool operator==(const PlayerScore&) const = default;

    struct Fresh {
        std::string label{};
        std::optional<std::string> faction{};
        std::vector<std::string> detachments{};
        std::optional<std::string> disposition{};
        std::int64_t bonusPoints = 0;
        std::vector<UnitCount> unitCounts{};
    };
    // A new side: five zero rows, tactical approach still pending, no cards.
    static PlayerScore fresh(Fresh args);

    static PlayerScore fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    // Derived values; none is stored.
    std::int64_t primaryTotal() const;
    std::int64_t cappedPrimaryTotal() const;
    std::int64_t secondaryTotal() const;
    std::int64_t cappedSecondaryTotal() const;
    std::int64_t totalScore() const;
    bool isCapped() const;
    std::int64_t cp() const;                        // command points held, never below 0
    std::int64_t cpGainedTotal() const;
    std::int64_t cpSpentTotal() const;
    BattleRoundRow roundFor(std::int64_t round) const;
    std::int64_t maxPrimaryFor(std::int64_t round) const;
    std::int64_t primaryRoomWithEndOfBattle(std::int64_t round) const;
    std::int64_t maxEndOfBattlePrimary() const;
    std::int64_t maxSecondaryAddFor(const SecondaryCardEntry& card, std::int64_t round) const;
    std::int64_t maxSecondarySetFor(const SecondaryCardEntry& card, std::int64_t round) const;
    std::vector<SecondaryCardEntry> hand() const;
    std::vector<SecondaryCardEntry> discardPile() const;
    bool secondariesReady() const;
    std::string factionKey() const;
};

// One tracked game.
struct GameScoreState {
    std::string matchId;
    std::string name;
    std::string listId;
    std::string opponentKey;                        // "list:<id>" or the side's factionKey form
    std::int64_t schemaVersion = 3;
    std::int64_t currentRound = 1;
    bool bottomOfRound = false;
    std::optional<bool> playerWentFirst;
    std::optional<bool> playerDeployedFirst;
    std::vector<std::string> visitedTurns;          // turn keys in the order first reached
    bool wtcScoring = false;
    bool isEvent = false;
    std::optional<std::string> layoutBaseImage;
    std::optional<std::int64_t> concededBy;         // 0 the player, 1 the opponent
    std::vector<std::string> tags;                  // always normalised
    std::optional<std::string> notes;
    bool isPublic = false;
    std::optional<std::string> opponentUserId;
    std::optional<std::string> opponentUsername;
    std::vector<GameEvent> events;                  // oldest first
    bool inDeployment = false;
    bool playerStartConfirmed = false;
    bool opponentStartConfirmed = false;
    PlayerScore player;                             // this device's user
    PlayerScore opponent;

    bool operator==(const GameScoreState&) const = default;

    struct Initial {
        std::string matchId{};
        std::string name{};
        std::string listId{};
        std::string opponentKey{};
        PlayerScore player{};
        PlayerScore opponent{};
        bool wtcScoring = false;
        bool isEvent = false;
        bool isPublic = false;
        std::optional<std::string> layoutBaseImage{};
        std::vector<std::string> tags{};
        std::optional<std::string> opponentUserId{};
        std::optional<std::string> opponentUsername{};
    };
    // A new game at the top of round 1, tags normalised.
    static GameScoreState initial(Initial args);

    // Throws FormatError where the reading rules fail the decode.
    static GameScoreState fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    // The compact JSON text.
    std::string encode() const;
    // The game of a stored text, or nothing for any failure.
    static std::optional<GameScoreState> tryDecode(std::string_view text);

    // The same game seen from the other seat.
    GameScoreState mirrored() const;
    static std::vector<std::string> normalizeTags(const std::vector<std::string>& tags);

    std::string turnLabel() const;
    static std::string turnKey(std::int64_t round, bool bottom);
};

// The cap followed by "*" when the value is above it, else the value.
std::string cappedScoreLabel(std::int64_t value, std::int64_t cap);

}  // namespace tallyhorn
