/*
 * Works out what the tracking and match history screens offer, allow and say: which primary
 * objectives a round shows, how far a tap may raise a score, what deployment still lacks, and the
 * lines for cards and events. The functions share no mutable state and return their results;
 * toggleRecordDraw alone edits a list of the caller's. Objective rules prefer structured scoring
 * periods and fall back to reading the objective's name. The score helpers take most limits as
 * arguments, so the caller must compute the remaining room first and pass the same figure to the
 * paired functions.
 */
#include "core/games/game_tracking_rules.h"

#include "core/util/text_utils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace tallyhorn {
namespace {

// Upper bound for primaryRoundCap while the end-of-battle score is shown, and for a round's
// secondary points in secondaryMoveBudget.
constexpr std::int64_t roundLimit = 15;
constexpr std::int64_t scoreCap = 45;

// tolower is undefined for negative values other than EOF, and char may be signed, hence the cast
// to unsigned char.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool nameSaysEndOfBattle(const std::string& lowerName) {
    return contains(lowerName, "end of the battle") || contains(lowerName, "end of battle");
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace

// Structured periods decide alone when there are any. Otherwise the name is read in a fixed order:
// end of battle, any round, then the ordinals in it. A name that gives no hint shows the objective
// in every round, so it is not hidden by mistake.
bool primaryObjectiveVisibleInRound(const MissionObjective& objective, std::int64_t round) {
    if (objective.hasScorablePeriods()) {
        // The range is checked before the round is narrowed to int for the lookup.
        if (round >= 1 && round <= 5 && objective.scorableRounds->count(static_cast<int>(round))) return true;
        return objective.scorableAtEndOfBattle && round == 5;
    }
    const std::string name = lower(objective.name);
    if (nameSaysEndOfBattle(name)) return round == 5;
    if (contains(name, "any battle round")) return true;
    static constexpr std::string_view ordinals[] = {"first", "second", "third", "fourth", "fifth"};
    std::vector<std::int64_t> listed;
    std::size_t i = 0;
    // Compares whole runs of letters, not substrings; otherwise "secondary" would count as
    // "second".
    while (i < name.size()) {
        if (name[i] < 'a' || name[i] > 'z') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < name.size() && name[end] >= 'a' && name[end] <= 'z') ++end;
        const std::string_view word(name.data() + i, end - i);
        for (std::size_t n = 0; n < 5; ++n)
            if (word == ordinals[n]) listed.push_back(static_cast<std::int64_t>(n + 1));
        i = end;
    }
    if (listed.empty()) return true;
    // "Second battle round onwards" lists only 2 and shows from round 2 on. This comes before the
    // other forms, since the list alone would show round 2 and no later one.
    if (contains(name, "onward")) return round >= *std::min_element(listed.begin(), listed.end());
    if (contains(name, " to ") && listed.size() >= 2) {
        // Only the first and last ordinals count, put in ascending order: "second to fourth"
        // covers rounds 2, 3 and 4.
        const auto [from, to] = std::minmax(listed.front(), listed.back());
        return round >= from && round <= to;
    }
    // Without a range word the ordinals are separate rounds: "second and fourth" leaves out round
    // 3.
    return std::find(listed.begin(), listed.end(), round) != listed.end();
}

bool primaryObjectiveIsEndOfBattle(const MissionObjective& objective) {
    // With structured periods the name is not consulted, even if it mentions the end of the
    // battle.
    if (objective.hasScorablePeriods()) return objective.scorableAtEndOfBattle;
    return nameSaysEndOfBattle(lower(objective.name));
}

bool primarySheetShowsEndOfBattle(const PrimaryMission& mission, std::int64_t round) {
    if (round != 5) return false;
    return std::any_of(mission.objectives.begin(), mission.objectives.end(), [](const MissionObjective& o) {
        // An objective without scoring rows has nothing to enter, so it does not bring up the
        // end-of-battle part.
        return primaryObjectiveIsEndOfBattle(o) && !o.scorings.empty();
    });
}

// The round's score and the end-of-battle score draw on one joint room, so what one has taken is
// subtracted from the other. A room of 18 with 5 taken leaves 13; a room of 25 with 5 taken leaves
// 20, cut to 15. An overdrawn room gives 0.
std::int64_t primaryRoundCap(bool endOfBattleShown, std::int64_t roundCap, std::int64_t jointRoom, std::int64_t endOfBattleScore) {
    if (!endOfBattleShown) return roundCap;
    return std::clamp<std::int64_t>(jointRoom - endOfBattleScore, 0, roundLimit);
}

// The other half of the same room: with 18 in all and 13 scored in the round, 5 remain. Unlike the
// round's share, it has no fixed upper limit.
std::int64_t primaryEndOfBattleCap(std::int64_t jointRoom, std::int64_t roundScore) {
    return std::max<std::int64_t>(0, jointRoom - roundScore);
}

std::int64_t addTappedPoints(std::int64_t current, std::int64_t points, std::optional<std::int64_t> cap) {
    const std::int64_t next = current + points;
    if (!cap) return next;
    // The cap is raised to the current score when that is already higher, so a tap never lowers
    // it. With a cap of 10, 8 plus 5 gives 10, while 12 plus 5 stays at 12.
    return std::min(next, std::max(*cap, current));
}

// A card's own cap can tighten the limit but not widen it: with a limit of 15, a cap of 8 gives 8
// and a cap of 20 gives 15.
std::int64_t secondaryCapInForce(std::int64_t limit, std::optional<std::int64_t> cardCap) {
    return cardCap && *cardCap < limit ? *cardCap : limit;
}

// Rows of the side's own approach win if there are any; an empty group is passed over in favour of
// the "standard" rows. Needs two passes, because the standard group may come first.
std::vector<SecondaryScoring> secondaryRowsFor(const SecondaryObjective& objective, SecondaryApproach approach) {
    const std::string key = approach == SecondaryApproach::fixed ? "fixed" : "tactical";
    const auto groups = objective.scoringByType();
    for (const auto& [type, rows] : groups)
        if (type == key && !rows.empty()) return rows;
    for (const auto& [type, rows] : groups)
        if (type == "standard") return rows;
    return {};
}

std::int64_t secondaryMoveBudget(const PlayerScore& side, std::int64_t round) {
    return std::max<std::int64_t>(0, roundLimit - side.roundFor(round).secondary);
}

// The round that already holds the points is offered whatever the budget, since staying there adds
// nothing. An unset budget means no limit. For a value of 8, a budget of 5 hides the round.
bool moveRoundOffered(std::int64_t round, std::int64_t moveRound, std::optional<std::int64_t> budget, std::int64_t value) {
    return round == moveRound || !budget || *budget >= value;
}

// Accepts a whole number with at most one sign and blanks around it: "+12" gives 12. Anything else
// gives nothing, including a lone sign or a number too large for the type.
std::optional<std::int64_t> parseScoreText(std::string_view text) {
    text = TextUtils::trim(text);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The digit check is needed because from_chars takes a minus sign itself, so "--3" would
    // otherwise pass once the first sign is removed.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::int64_t value = 0;
    // from_chars reports a number too large for the type instead of wrapping it.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

ConcessionCheck checkConcession(std::optional<bool> opponentConceded, std::string_view playerText, std::string_view opponentText,
                                const std::string& playerLabel, const std::string& opponentLabel) {
    // Both scores are returned even when there is a message. The tests run from the most basic to
    // the most specific, so only the first problem is reported.
    ConcessionCheck check;
    check.playerScore = parseScoreText(playerText);
    check.opponentScore = parseScoreText(opponentText);
    if (!check.playerScore || !check.opponentScore) {
        check.message = "Enter a final score for both players.";
    } else if (*check.playerScore < 0 || *check.opponentScore < 0) {
        check.message = "Scores cannot be negative.";
    } else if (opponentConceded) {
        // Reached only once it is known who conceded. A tie is refused as well: at 40 to 40 the
        // winner's score is not higher.
        const bool playerWins = *opponentConceded;
        const std::int64_t winner = playerWins ? *check.playerScore : *check.opponentScore;
        const std::int64_t conceder = playerWins ? *check.opponentScore : *check.playerScore;
        if (winner <= conceder)
            check.message = (playerWins ? playerLabel : opponentLabel) + " wins by concession, so their score must be higher.";
    }
    return check;
}

// The order here is the order in the sentence that stillToChooseLine builds. Secondaries are asked
// for only when they are available.
std::vector<std::string> deploymentMissing(const GameScoreState& game, bool secondariesAvailable) {
    std::vector<std::string> missing;
    if (secondariesAvailable && !game.player.secondariesReady()) missing.emplace_back("your secondaries");
    if (secondariesAvailable && !game.opponent.secondariesReady()) missing.emplace_back("your opponent's secondaries");
    // Tests whether the question was answered, not the answer: a stored false counts as chosen.
    if (!game.playerDeployedFirst) missing.emplace_back("who deployed first");
    if (!game.playerWentFirst) missing.emplace_back("who has the first turn");
    return missing;
}

std::string stillToChooseLine(const std::vector<std::string>& missing) {
    if (missing.empty()) return {};
    return "Still to choose: " + join(missing, ", ") + ".";
}

// A side whose approach is still pending also reads "Tactical", because that is the value it holds
// until it chooses.
std::string secondariesSummary(const PlayerScore& side) {
    if (side.approach == SecondaryApproach::tactical) return "Tactical";
    std::vector<std::string> names;
    for (const SecondaryCardEntry& card : side.hand()) names.push_back(card.name);
    return names.empty() ? "Fixed" : "Fixed: " + join(names, ", ");
}

std::optional<std::string> layoutLetter(const std::optional<std::string>& layoutBaseImage) {
    if (!layoutBaseImage) return std::nullopt;
    const std::string name = lower(*layoutBaseImage);
    static constexpr std::string_view marker = "_layout_";
    // Goes on to the next marker when no letter follows: "a_layout_1_layout_c" gives "C". Lowering
    // the name first makes the search ignore case.
    for (std::size_t at = name.find(marker); at != std::string::npos; at = name.find(marker, at + 1)) {
        const std::size_t letter = at + marker.size();
        if (letter < name.size() && name[letter] >= 'a' && name[letter] <= 'z')
            return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[letter]))));
    }
    return std::nullopt;
}

std::optional<bool> isPlayersTurn(const GameScoreState& game) {
    if (!game.playerWentFirst) return std::nullopt;
    // The first player acts in the top half and the second in the bottom half. Having gone first,
    // the top half gives true != false, so it is the player's turn; having gone second, the bottom
    // half does.
    return *game.playerWentFirst != game.bottomOfRound;
}

// A second tap removes the card, and a third card is ignored while two are checked.
void toggleRecordDraw(std::vector<std::string>& checked, const std::string& missionId) {
    const auto at = std::find(checked.begin(), checked.end(), missionId);
    if (at != checked.end()) checked.erase(at);
    else if (checked.size() < 2) checked.push_back(missionId);
}

// Uses the same limit of two as toggleRecordDraw, so a row is disabled exactly when a tap on it
// would change nothing. The two must change together.
bool recordDrawRowEnabled(const std::vector<std::string>& checked, const std::string& missionId) {
    return checked.size() < 2 || std::find(checked.begin(), checked.end(), missionId) != checked.end();
}

// Sorts its own copy without regard to case; candidates with equal names keep the order they came
// in.
std::vector<DeckMission> recordDrawOrder(std::vector<DeckMission> candidates) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const DeckMission& a, const DeckMission& b) { return lower(a.name) < lower(b.name); });
    return candidates;
}

// Carries over only what the deck needs: of each scoring row, its type and its cap.
DeckMission deckMissionOf(const SecondaryMission& mission) {
    DeckMission deck{mission.id, mission.name, mission.isFixedSecondary, {}};
    for (const SecondaryObjective& objective : mission.objectives) {
        DeckObjective o;
        for (const SecondaryScoring& row : objective.scorings) o.scoring.push_back({row.scoringType, row.victoryPointsCap});
        deck.objectives.push_back(std::move(o));
    }
    return deck;
}

DeckMissionTable deckTableOf(const SecondaryMissionData& data) {
    DeckMissionTable table;
    for (const SecondaryMission& mission : data.missions) table.missions.push_back(deckMissionOf(mission));
    return table;
}

// Gives an empty line below 1 point. The breakdown appears only when points came from several
// rounds, as in "Scored 8 VP (R2: 3, R4: 5)".
std::string scoredLine(const SecondaryCardEntry& card) {
    const std::int64_t scored = card.scoredVp.value_or(0);
    if (scored < 1) return {};
    if (card.roundScores.size() <= 1) return fmt::format("Scored {} VP", scored);
    RoundScores rounds = card.roundScores;
    // Scores are held in the order they were first entered, so a copy is sorted by round for
    // display.
    std::sort(rounds.begin(), rounds.end());
    std::vector<std::string> parts;
    for (const auto& [round, points] : rounds) parts.push_back(fmt::format("R{}: {}", round, points));
    return fmt::format("Scored {} VP ({})", scored, join(parts, ", "));
}

// Any status other than scored reads as discarded, and without a known round that gives an empty
// line.
std::string discardPileSubtitle(const SecondaryCardEntry& card) {
    if (card.status == SecondaryCardStatus::scored) {
        if (card.roundResolved) return fmt::format("Scored {} VP in round {}", card.scoredVp.value_or(0), *card.roundResolved);
        return fmt::format("Scored {} VP", card.scoredVp.value_or(0));
    }
    return card.roundResolved ? fmt::format("Discarded in round {}", *card.roundResolved) : std::string();
}

std::string eventLine(const GameEvent& event) {
    switch (event.type) {
    case GameEventType::stratagem:
        // A missing cost and a cost of 0 both show the name alone.
        return event.cpCost && *event.cpCost >= 1 ? fmt::format("{}, {} CP", event.name, *event.cpCost) : event.name;
    case GameEventType::unitKilled: return event.name + " destroyed";
    case GameEventType::oneShotWeapon: return event.name + " fired";
    case GameEventType::oncePerBattleAbility: return event.name + " used";
    }
    // Reached only by a value outside the enumerators, as the switch handles each of them.
    return event.name;
}

std::string eventSideLine(const GameEvent& event, const std::string& playerLabel, const std::string& opponentLabel) {
    return (event.isOpponent ? opponentLabel : playerLabel) + " \u00B7 " + (event.bottomOfRound ? "Bottom" : "Top");
}

// An entered final score is shown as it stands, without cap or mark; a computed total of 52 shows
// as "45*".
std::string totalLabel(const PlayerScore& side, std::int64_t total) {
    return side.finalScoreOverride ? std::to_string(total) : cappedScoreLabel(total, scoreCap);
}

bool showsCapNote(const PlayerScore& side) { return !side.finalScoreOverride && side.isCapped(); }

std::optional<std::int64_t> recordInRound(const SecondaryCardEntry& card, std::int64_t round) {
    return card.scoreForRound(round);
}

// Several installed systems can map to one game, so they are first reduced to two flags and each
// game is listed at most once. The result is never empty: with neither flag set, wh40k is listed.
std::vector<GameProfile> playGames(const std::vector<std::string>& installedIds) {
    bool wh40k = false;
    bool companion = false;
    for (const std::string& id : installedIds) {
        const GameProfile profile = GameProfiles::forSystemId(id);
        wh40k = wh40k || profile.gameKey == "wh40k";
        companion = companion || profile.playKind == PlayKind::druMatchHistory;
    }
    std::vector<GameProfile> games;
    if (wh40k || !companion) games.push_back(GameProfiles::wh40k11e());
    if (companion) games.push_back(GameProfiles::drumvale());
    return games;
}

// The user's pick comes first, then the game of the active system, then the first one offered. A
// pick that is no longer offered falls through to the next choice.
GameProfile currentPlayGame(const std::vector<std::string>& installedIds, const std::string& activeId, const std::string& picked) {
    const std::vector<GameProfile> games = playGames(installedIds);
    for (const GameProfile& game : games)
        if (game.gameKey == picked) return game;
    const GameProfile active = GameProfiles::forSystemId(activeId);
    for (const GameProfile& game : games)
        if (game.gameKey == active.gameKey) return game;
    // Relies on playGames returning at least one game, as front on an empty vector is undefined.
    return games.front();
}

// The game is named only when there are several to tell apart, it is not wh40k and it has a short
// name.
std::string playGameTitle(const GameProfile& current, bool several) {
    if (!several || current.gameKey == "wh40k" || current.shortName.empty()) return "Match History";
    return "Match History " + std::string(current.shortName);
}

}  // namespace tallyhorn
