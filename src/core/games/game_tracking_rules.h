#pragma once

// Rules of the game tracking screens that need no window: which primary objectives a round
// offers, the caps of the score sheets, the concession check, what deployment still lacks, the
// layout letter, the record-draw choice and the lines the tiles and the scoreboard print.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/games/deck_mission_table.h"
#include "core/games/game_score_state.h"
#include "core/gamedata/game_profiles.h"
#include "core/gamedata/reference_records.h"

namespace tallyhorn {

// Whether the objective can be scored in the battle round: its scorable periods when the data
// gives them, else what its name says ("second battle round onwards", "first to third", ...).
bool primaryObjectiveVisibleInRound(const MissionObjective& objective, std::int64_t round);
bool primaryObjectiveIsEndOfBattle(const MissionObjective& objective);

// The primary sheet's two caps. The end-of-battle part shows in round 5 when an end-of-battle
// objective has rows; then the round cap is the joint room less the end-of-battle score (0..15).
bool primarySheetShowsEndOfBattle(const PrimaryMission& mission, std::int64_t round);
std::int64_t primaryRoundCap(bool endOfBattleShown, std::int64_t roundCap, std::int64_t jointRoom,
                             std::int64_t endOfBattleScore);
std::int64_t primaryEndOfBattleCap(std::int64_t jointRoom, std::int64_t roundScore);
// A tapped scoring row adds its points, never past the larger of the cap and the current value.
std::int64_t addTappedPoints(std::int64_t current, std::int64_t points, std::optional<std::int64_t> cap);
// The secondary sheet's cap: the room given, or the card's own cap when smaller.
std::int64_t secondaryCapInForce(std::int64_t limit, std::optional<std::int64_t> cardCap);
// The rows a secondary objective offers for the approach ("standard" rows when none of its key).
std::vector<SecondaryScoring> secondaryRowsFor(const SecondaryObjective& objective, SecondaryApproach approach);
// The round chips of a moved secondary record: a round is offered when it is the record's own,
// or its budget holds the value. The budget of a round is 15 less the side's secondary there.
std::int64_t secondaryMoveBudget(const PlayerScore& side, std::int64_t round);
bool moveRoundOffered(std::int64_t round, std::int64_t moveRound, std::optional<std::int64_t> budget, std::int64_t value);

// The concession sheet's check of its two texts; none when they may be confirmed. `winnerLabel`
// is only used in a concession (who conceded is set: true the opponent, false the player).
struct ConcessionCheck {
    std::optional<std::string> message;
    std::optional<std::int64_t> playerScore;
    std::optional<std::int64_t> opponentScore;
};
ConcessionCheck checkConcession(std::optional<bool> opponentConceded, std::string_view playerText,
                                std::string_view opponentText, const std::string& playerLabel,
                                const std::string& opponentLabel);
// Decimal digits with an optional sign, blanks around; none for anything else or a number too
// large for a score.
std::optional<std::int64_t> parseScoreText(std::string_view text);

// Deployment: the phrases still to choose, in order, and the start states of a live game.
// Without the secondary mission data there are no secondaries to choose, so they are not asked.
std::vector<std::string> deploymentMissing(const GameScoreState& game, bool secondariesAvailable = true);
// "Still to choose: a, b." or empty when nothing is missing.
std::string stillToChooseLine(const std::vector<std::string>& missing);
// "Tactical", "Fixed" or "Fixed: A, B".
std::string secondariesSummary(const PlayerScore& side);
// The upper-case letter of "_layout_<x>" in the image name, or none.
std::optional<std::string> layoutLetter(const std::optional<std::string>& layoutBaseImage);
// Whose turn: none while undecided, true for the player's.
std::optional<bool> isPlayersTurn(const GameScoreState& game);

// Record draw: a checked id joins only while fewer than two are checked; unchecking removes it.
void toggleRecordDraw(std::vector<std::string>& checked, const std::string& missionId);
bool recordDrawRowEnabled(const std::vector<std::string>& checked, const std::string& missionId);
// The candidates sorted by lower-cased name.
std::vector<DeckMission> recordDrawOrder(std::vector<DeckMission> candidates);

// The deck table of the reference's secondary missions.
DeckMissionTable deckTableOf(const SecondaryMissionData& data);
// A reference mission as the deck sees it.
DeckMission deckMissionOf(const SecondaryMission& mission);

// Lines of the tiles, the discard pile and the battle log.
std::string scoredLine(const SecondaryCardEntry& card);          // "" when nothing scored
std::string discardPileSubtitle(const SecondaryCardEntry& card);  // "" when none
std::string eventLine(const GameEvent& event);
std::string eventSideLine(const GameEvent& event, const std::string& playerLabel, const std::string& opponentLabel);
// A side's total as the summary and grid write it: capped at 45 unless an override is set.
std::string totalLabel(const PlayerScore& side, std::int64_t total);
bool showsCapNote(const PlayerScore& side);
// The scoreboard's record of a card in a round (the card's scoreForRound rule).
std::optional<std::int64_t> recordInRound(const SecondaryCardEntry& card, std::int64_t round);

// The games the Play tab offers for the installed game-system ids: Warhammer 40,000 (11th
// edition) unless only the companion game is installed, then the companion game when installed.
std::vector<GameProfile> playGames(const std::vector<std::string>& installedIds);
// The picked game when offered, else the active system's game, else the first.
GameProfile currentPlayGame(const std::vector<std::string>& installedIds, const std::string& activeId,
                            const std::string& picked);
// "Match History", or with several games and a current game other than Warhammer 40,000
// "Match History " and its short name.
std::string playGameTitle(const GameProfile& current, bool several);

}  // namespace tallyhorn
