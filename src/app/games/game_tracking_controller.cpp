/*
 * Keeps the game being scored and turns each edit into a new immutable state that is published
 * first and stored second. An edit of one side goes through mutatePlayer, which asks the lock gate
 * and then calls mutate; mutate builds the next state and setGame puts it in the cell, after which
 * persist writes what the cell holds. Turn, log and whole-game changes call mutate directly, and
 * the log methods ask the gate themselves. load belongs before the first edit, because a stored
 * game overwrites the one in memory. While an undecodable stored text has no copy kept aside,
 * writes to the storage key are held back.
 */
#include "app/games/game_tracking_controller.h"

#include <algorithm>
#include <unordered_map>

#include "app/games/match_archive.h"
#include "app/settings/key_value_store.h"
#include "app/settings/preference_source.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "core/roster/army_list.h"
#include "app/base/service_registry.h"
#include "app/base/store_recovery.h"
#include "core/games/game_id.h"
#include "core/games/score_edit_mutations.h"
#include "core/games/secondary_deck_service.h"
#include "core/games/unit_counts.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"

namespace tallyhorn {
namespace {

// Maps the "empty: none" convention of the setup structs to an absent optional, so the game state
// does not hold an empty text as if it were a value.
std::optional<std::string> nonEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

PlayerScore sideOf(const GameSetupSide& side) {
    PlayerScore s = PlayerScore::fresh({.label = side.label,
                                        .faction = nonEmpty(side.faction),
                                        .detachments = side.detachments,
                                        .disposition = nonEmpty(side.disposition),
                                        .bonusPoints = side.battleReady ? 10 : 0,
                                        .unitCounts = side.unitCounts});
    // Both players begin the game with 1 command point.
    return ScoreEditMutations::withRound(s, 1, [](BattleRoundRow r) {
        // Assigned, not added: this is the point for the opening turn, which startGame marks as
        // visited so that goToTurn does not grant it again.
        r.cpAuto = 1;
        return r;
    });
}

// Takes the side by value, so the append works on a copy and the published game stays untouched.
PlayerScore withCard(PlayerScore s, SecondaryCardEntry card) {
    s.secondaries.push_back(std::move(card));
    return s;
}

// The card as the caller knows it goes to replaceCard together with its successor; the other
// fields of the side are carried over unchanged.
PlayerScore replacingCard(const PlayerScore& s, const SecondaryCardEntry& card, SecondaryCardEntry replacement) {
    PlayerScore out = s;
    out.secondaries = ScoreEditMutations::replaceCard(s.secondaries, card, std::move(replacement));
    return out;
}

// An event without a reference compares as an empty text. buildEvent stores an empty reference as
// absent, so a query with an empty refId still finds such an event.
bool refMatches(const GameEvent& e, bool isOpponent, const std::string& refId, GameEventType type) {
    return e.type == type && e.isOpponent == isOpponent && e.refId.value_or(std::string()) == refId;
}

// Removes the newest event matching; false when none does.
bool removeNewest(std::vector<GameEvent>& events, bool isOpponent, const std::string& refId, GameEventType type) {
    // Events are appended as they are logged, so walking from the back meets the newest first.
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (refMatches(*it, isOpponent, refId, type)) {
            // A reverse iterator's base() points one element further on, hence the std::next. With
            // three events and a match at index 1, it.base() is index 2 and std::next(it).base()
            // is index 1, the one to erase.
            events.erase(std::next(it).base());
            return true;
        }
    return false;
}

}  // namespace

GameTrackingController::GameTrackingController(KeyValueStore* store) : store_(store) {}

// Looked up at each call, not cached, so a controller built without a store follows whichever one
// is registered at that moment.
KeyValueStore& GameTrackingController::store() const { return store_ ? *store_ : KeyValueStore::to(); }

// Without a stored text the cell keeps its value. A failure is logged and the returned future is
// ready all the same, so callers cannot tell it from success.
Future<void> GameTrackingController::load() {
    try {
        const std::optional<std::string> text = store().getString(storageKey);
        // An empty stored game is damaged too: no game is stored as an empty text (none is removed).
        if (text) {
            std::optional<GameScoreState> decoded = text->empty() ? std::nullopt : GameScoreState::tryDecode(*text);
            // An unreadable text stays stored; the next game may replace it only once a copy of
            // it is kept aside.
            if (!decoded) {
                Log::warning("GameTracking: the stored game in progress cannot be read");
                // Remembered before the copy is tried: if the copy fails now, persist and endGame
                // find the text here and try again before they touch the key.
                unreadableStored_ = *text;
                keepUnreadableAside();
            }
            // An unreadable text leaves the cell null, the same as having no game.
            activeGame_.set(decoded ? std::make_shared<const GameScoreState>(std::move(*decoded)) : nullptr);
        }
    } catch (const std::exception& e) {
        Log::error(std::string("GameTracking: load failed: ") + e.what());
    }
    return Future<void>::ready();
}

// The player's side is editable at any time; the lock closes the opponent's side alone.
bool GameTrackingController::canEdit(bool isOpponent) const { return !(isOpponent && liveLocked_.value()); }

// Not a pure query: a refusal runs the lock notice. Ask once per user action, or the user is told
// several times; use canEdit to test silently.
bool GameTrackingController::refused(bool isOpponent) const {
    if (canEdit(isOpponent)) return false;
    if (onLockedEdit) onLockedEdit();
    return true;
}

// Falls back to round 1 without a game, so callers can compute a round before mutate finds that
// there is nothing to change.
std::int64_t GameTrackingController::round() const { return game() ? game()->currentRound : 1; }

// The cell changes before the store does. Observers run inside set, and if one of them edits the
// game, the persist below still writes the newest state because it reads the cell again.
void GameTrackingController::setGame(GamePtr next) {
    activeGame_.set(std::move(next));
    persist();
}

// Once this returns, the previous game may be freed. Pointers from game() and references to cards
// or events inside it must not be used after a change.
void GameTrackingController::mutate(const GameChange& change) {
    // This shared pointer keeps the old state alive while the change reads it and while observers
    // run, even when the caller passed a card that lives in that state.
    GamePtr current = activeGame_.value();
    if (!current) return;
    // The next state is finished before anything is published, so an exception from the change
    // leaves the current game as it was.
    GameScoreState next = change(*current);
    // An edit that changes nothing keeps the same object, so nobody is told; it is stored all the same.
    setGame(next == *current ? current : std::make_shared<const GameScoreState>(std::move(next)));
}

// The gate comes before the check for a game, so a locked edit raises the notice even when no game
// is in progress.
void GameTrackingController::mutatePlayer(bool isOpponent, const SideChange& change) {
    if (refused(isOpponent)) return;
    mutate([&](const GameScoreState& g) {
        // Copying the whole game first keeps the other side and the shared fields; the change sees
        // and returns one side only.
        GameScoreState out = g;
        if (isOpponent)
            out.opponent = change(g.opponent);
        else
            out.player = change(g.player);
        return out;
    });
}

// Returns true when the key may be overwritten: nothing is pending, the copy was made, or the
// store has no file. After a failed copy the text stays pending, so the next write tries again.
bool GameTrackingController::keepUnreadableAside() {
    if (!unreadableStored_) return true;
    const QString path = store().filePathOf(storageKey);
    // A store without files has nothing on disk to lose.
    if (!path.isEmpty() &&
        StoreRecovery::shared()
            .keepAside(path, QByteArray::fromStdString(*unreadableStored_), "the game in progress",
                       unreadableStored_->empty() ? "an empty file" : "not a readable game", StoreRecovery::Loss::whole)
            .isEmpty())
        return false;
    // Forgetting the text ends the hold on the key and keeps the same damaged text from being
    // copied a second time.
    unreadableStored_.reset();
    return true;
}

// The key-value store writes synchronously, so the writes of one key take effect in the order
// the changes were made and the last one wins: a change made before endGame cannot bring the
// game back after it.
void GameTrackingController::persist() {
    // A refused write leaves the change in memory only. The next change comes through here again
    // and stores the whole game, so earlier unsaved edits are included once the copy succeeds.
    if (!keepUnreadableAside()) {
        Log::error("GameTracking: the unreadable stored game could not be kept aside; the change is not stored");
        return;
    }
    try {
        KeyValueStore& kv = store();
        // Reads the cell instead of taking the game as an argument, so what is stored is what
        // observers last saw.
        const GamePtr current = activeGame_.value();
        if (!current)
            kv.remove(storageKey);
        else
            kv.setString(storageKey, current->encode());
    } catch (const std::exception& e) {
        Log::error(std::string("GameTracking: persist failed: ") + e.what());
    }
}

// Replaces a game in progress without archiving it; archiveAndEndGame has to run first if that
// game should be recorded.
void GameTrackingController::startGame(const GameSetup& setup) {
    GameScoreState g = GameScoreState::initial({.matchId = setup.matchId.empty() ? generateGameId("m") : setup.matchId,
                                                .name = setup.name,
                                                .listId = setup.listId,
                                                .opponentKey = setup.opponentKey,
                                                .player = sideOf(setup.player),
                                                .opponent = sideOf(setup.opponent),
                                                .wtcScoring = setup.wtcScoring,
                                                .isEvent = setup.isEvent,
                                                .isPublic = setup.isPublic,
                                                .layoutBaseImage = nonEmpty(setup.layoutBaseImage),
                                                .tags = setup.tags,
                                                .opponentUserId = nonEmpty(setup.opponentUserId),
                                                .opponentUsername = nonEmpty(setup.opponentUsername)});
    // The top of round 1 counts as visited from the start. Otherwise going to its bottom and back
    // would add a second point for a turn that sideOf has already paid.
    g.visitedTurns = {GameScoreState::turnKey(1, false)};
    g.inDeployment = true;
    setGame(std::make_shared<const GameScoreState>(std::move(g)));
}

// Takes the game as given, with neither the gate nor any start values, and publishes and stores it
// in place of the current one.
void GameTrackingController::adoptGame(const GameScoreState& game) { setGame(std::make_shared<const GameScoreState>(game)); }

// The cell is emptied even if the removal fails or is held back; such a failure is only logged. An
// unreadable text without a copy therefore stays stored after the game has ended.
Future<void> GameTrackingController::endGame() {
    activeGame_.set(nullptr);
    try {
        if (keepUnreadableAside()) store().remove(storageKey);
    } catch (const std::exception& e) {
        Log::error(std::string("GameTracking: clear active failed: ") + e.what());
    }
    return Future<void>::ready();
}

Future<void> GameTrackingController::archiveAndEndGame(const QDateTime& completedAt) {
    // Holds its own reference to the game and hands it over before endGame empties the cell. An
    // exception from addGame leaves the game in progress.
    if (const GamePtr g = activeGame_.value()) {
        if (MatchArchive* archive = MatchArchive::registered())
            archive->addGame(*g, completedAt);
        else
            Log::info("GameTracking: no match history registered; the game ends unrecorded");
    }
    return endGame();
}

// Writes both sides through mutate, so the lock on the opponent's side does not apply. concededBy
// is stored as passed.
void GameTrackingController::applyConcession(std::int64_t concededBy, std::int64_t playerFinal, std::int64_t opponentFinal) {
    // The by-value parameter is the working copy: mutate hands over a const reference, and the
    // published game is not altered.
    mutate([&](GameScoreState g) {
        g.concededBy = concededBy;
        // Negative totals are raised to 0, so -5 is stored as 0. The result is an override next to
        // the round rows, which keep their own scores.
        g.player.finalScoreOverride = std::max<std::int64_t>(0, playerFinal);
        g.opponent.finalScoreOverride = std::max<std::int64_t>(0, opponentFinal);
        return g;
    });
}

// Sets the same two overrides as applyConcession but leaves concededBy alone, so a concession
// recorded earlier stays.
void GameTrackingController::applyFinalScores(std::int64_t playerFinal, std::int64_t opponentFinal) {
    mutate([&](GameScoreState g) {
        g.player.finalScoreOverride = std::max<std::int64_t>(0, playerFinal);
        g.opponent.finalScoreOverride = std::max<std::int64_t>(0, opponentFinal);
        return g;
    });
}

void GameTrackingController::setNotes(const std::string& notes) {
    // Trimmed before the empty test in the change, so notes that trim to nothing are stored as
    // absent.
    const std::string trimmed(TextUtils::trim(notes));
    mutate([&](GameScoreState g) {
        g.notes = nonEmpty(trimmed);
        return g;
    });
}

void GameTrackingController::setTags(const std::vector<std::string>& tags) {
    mutate([&](GameScoreState g) {
        g.tags = GameScoreState::normalizeTags(tags);
        return g;
    });
}

// An empty name is ignored, so this can replace a layout but not clear it.
void GameTrackingController::setLayout(const std::string& layoutBaseImage) {
    if (layoutBaseImage.empty()) return;
    mutate([&](GameScoreState g) {
        g.layoutBaseImage = layoutBaseImage;
        return g;
    });
}

bool GameTrackingController::matches(const std::string& listId, const std::string& opponentKey) const {
    return game() && game()->listId == listId && game()->opponentKey == opponentKey;
}

bool GameTrackingController::advancedCaptureActiveFor(const std::string& listId, const std::string& opponentKey) const {
    PreferenceSource* settings = ServiceRegistry::shared().find<PreferenceSource>();
    if (!settings) return false;
    // The empty-list test matters because matches compares plain texts: an empty listId would
    // equal that of a game started without a list.
    return settings->preferences().boolRx(Prefs::advancedGameTracking).value() && hasActiveGame() && !listId.empty() && matches(listId, opponentKey);
}

std::string GameTrackingController::opponentKeyForList(const std::string& listId) { return "list:" + listId; }

// Fills a throwaway side and asks it for its key, so the key is formed by the same rule as for a
// side inside a game.
std::string GameTrackingController::opponentKeyForFaction(const std::string& faction, const std::vector<std::string>& detachments,
                                                          const std::string& disposition) {
    PlayerScore side;
    side.faction = faction;
    side.detachments = detachments;
    side.disposition = disposition;
    return side.factionKey();
}

// The namespace qualifier selects the free function. Without it the name would resolve to this
// member, which would call itself without end.
std::vector<UnitCount> GameTrackingController::snapshotUnitCounts(const ArmyList* list) { return tallyhorn::snapshotUnitCounts(list); }

// --- score edits ---

void GameTrackingController::setRoundPrimary(bool isOpponent, std::int64_t r, std::int64_t vp) {
    // The round comes from the caller, so an earlier round can be corrected while a later one is
    // being played. setSecondaryScore, by contrast, uses the current round.
    mutatePlayer(isOpponent, [&](const PlayerScore& s) { return ScoreEditMutations::setRoundPrimary(s, r, vp); });
}

void GameTrackingController::setEndOfBattlePrimary(bool isOpponent, std::int64_t vp) {
    mutatePlayer(isOpponent, [&](const PlayerScore& s) { return ScoreEditMutations::setEndOfBattlePrimary(s, vp); });
}

void GameTrackingController::editScoredSecondary(bool isOpponent, const SecondaryCardEntry& card, std::int64_t r, std::int64_t vp) {
    mutatePlayer(isOpponent, [&](const PlayerScore& s) { return ScoreEditMutations::editScoredSecondary(s, card, r, vp); });
}

void GameTrackingController::returnScoredSecondary(bool isOpponent, const SecondaryCardEntry& card, std::int64_t r) {
    mutatePlayer(isOpponent, [&](const PlayerScore& s) { return ScoreEditMutations::returnScoredSecondary(s, card, r); });
}

void GameTrackingController::moveSecondaryScoreRound(bool isOpponent, const SecondaryCardEntry& card, std::int64_t from,
                                                     std::int64_t to) {
    mutatePlayer(isOpponent, [&](const PlayerScore& s) { return ScoreEditMutations::moveSecondaryScoreRound(s, card, from, to); });
}

// --- turns and deployment ---

namespace {
// The current turn is the player's when playerWentFirst equals "top of the round".
bool playersTurn(const GameScoreState& g) { return g.playerWentFirst && *g.playerWentFirst == !g.bottomOfRound; }
// Mirror of playersTurn. If the player went first, the bottom half is the opponent's (true ==
// true); if the player went second, the top half is (false == false). While the order is undecided
// both helpers return false.
bool opponentsTurn(const GameScoreState& g) { return g.playerWentFirst && *g.playerWentFirst == g.bottomOfRound; }
}  // namespace

// While linked, the opponent's turn is ended from the opponent's side. Without a game or a decided
// order this returns true.
bool GameTrackingController::canAdvanceTurn() const {
    if (!liveLocked_.value()) return true;
    return !(game() && opponentsTurn(*game()));
}

// Blocks the player's own turn, not the opponent's: turns alternate, so stepping back from the
// player's turn would reopen one of the opponent's.
bool GameTrackingController::canRetreatTurn() const {
    if (!liveLocked_.value()) return true;
    return !(game() && playersTurn(*game()));
}

void GameTrackingController::advanceTurn() {
    const GameScoreState* g = game();
    if (!g) return;
    if (!canAdvanceTurn()) {
        // Turn moves go through mutate, which has no gate, so the notice is raised here by hand.
        if (onLockedEdit) onLockedEdit();
        return;
    }
    // Round 2 top goes to round 2 bottom and then to round 3 top. At the bottom of round 5 neither
    // branch applies and the game stays where it is.
    if (!g->bottomOfRound)
        goToTurn(g->currentRound, true);
    else if (g->currentRound < 5)
        goToTurn(g->currentRound + 1, false);
}

void GameTrackingController::retreatTurn() {
    const GameScoreState* g = game();
    if (!g) return;
    if (!canRetreatTurn()) {
        if (onLockedEdit) onLockedEdit();
        return;
    }
    // The reverse path: round 3 top goes back to round 2 bottom, and the top of round 1 stays put.
    if (g->bottomOfRound)
        goToTurn(g->currentRound, false);
    else if (g->currentRound > 1)
        goToTurn(g->currentRound - 1, true);
}

// Does not check the range of r; advanceTurn and retreatTurn keep it between 1 and 5.
void GameTrackingController::goToTurn(std::int64_t r, bool bottom) {
    const bool locked = liveLocked_.value();
    mutate([&](GameScoreState g) {
        const std::string key = GameScoreState::turnKey(r, bottom);
        // Points are granted on the first visit to a turn only. Going from round 2 top back to
        // round 1 bottom and forward again leaves round 2 with the single point from the first
        // visit.
        if (std::find(g.visitedTurns.begin(), g.visitedTurns.end(), key) == g.visitedTurns.end()) {
            g.visitedTurns.push_back(key);
            const auto gain = [](BattleRoundRow row) {
                // Adds to the row of the target round, so a round with both halves visited has 2
                // automatic points for each side that is counted here.
                row.cpAuto += 1;
                return row;
            };
            g.player = ScoreEditMutations::withRound(g.player, r, gain);
            // While linked, the opponent's own device counts the opponent's points.
            if (!locked) g.opponent = ScoreEditMutations::withRound(g.opponent, r, gain);
        }
        // The position moves even when the turn was visited before; only the points depend on the
        // visit.
        g.currentRound = r;
        g.bottomOfRound = bottom;
        return g;
    });
}

bool GameTrackingController::canBeginBattle(bool withoutSecondaries) const {
    const GameScoreState* g = game();
    // The two order fields are tested for being decided, not for their value: a player who deploys
    // or goes second has false there and can still begin.
    return g && (withoutSecondaries || (g->player.secondariesReady() && g->opponent.secondariesReady())) && g->playerDeployedFirst &&
           g->playerWentFirst;
}

void GameTrackingController::confirmStart(bool withoutSecondaries) {
    if (!canBeginBattle(withoutSecondaries)) return;
    const bool locked = liveLocked_.value();
    mutate([&](GameScoreState g) {
        // Returning the state unchanged makes a repeated confirmation harmless once the battle has
        // begun.
        if (!g.inDeployment) return g;
        // While linked, both sides must confirm. The first confirmation is only recorded here;
        // with the opponent's already present, or without a link, the battle begins at once.
        if (locked && !g.opponentStartConfirmed) {
            g.playerStartConfirmed = true;
            return g;
        }
        g.inDeployment = false;
        // Both confirmations are used up, so a deployment that is reopened later has to be
        // confirmed afresh.
        g.playerStartConfirmed = false;
        g.opponentStartConfirmed = false;
        return g;
    });
}

void GameTrackingController::clearStartConfirms() {
    const GameScoreState* g = game();
    // Leaves early because mutate stores the game even when nothing changes; this spares a
    // pointless write.
    if (!g || !(g->playerStartConfirmed || g->opponentStartConfirmed)) return;
    mutate([](GameScoreState s) {
        s.playerStartConfirmed = false;
        s.opponentStartConfirmed = false;
        return s;
    });
}

void GameTrackingController::setWentFirst(bool value) {
    mutate([&](GameScoreState g) {
        g.playerWentFirst = value;
        // A confirmation applied to the previous order, so changing the order takes back both.
        g.playerStartConfirmed = g.opponentStartConfirmed = false;
        return g;
    });
}

void GameTrackingController::setDeployedFirst(bool value) {
    mutate([&](GameScoreState g) {
        g.playerDeployedFirst = value;
        g.playerStartConfirmed = g.opponentStartConfirmed = false;
        return g;
    });
}

// Keeps the round, the visited turns and the points, so starting the battle again does not grant
// points twice for the same turn.
void GameTrackingController::reopenDeployment() {
    mutate([](GameScoreState g) {
        g.inDeployment = true;
        g.playerStartConfirmed = g.opponentStartConfirmed = false;
        return g;
    });
}

// Changes the approach and keeps the cards and their scores; switchApproach is the variant that
// starts the secondaries over.
void GameTrackingController::setApproach(bool isOpponent, SecondaryApproach approach) {
    mutatePlayer(isOpponent, [&](PlayerScore s) {
        s.approach = approach;
        s.approachPending = false;
        return s;
    });
    // The confirmations belong to the whole game, which a side change cannot reach, so clearing
    // them is a second change with its own store write.
    clearStartConfirms();
}

void GameTrackingController::switchApproach(bool isOpponent, SecondaryApproach approach) {
    mutatePlayer(isOpponent, [&](PlayerScore s) {
        s.approach = approach;
        s.approachPending = false;
        s.secondaries.clear();
        // The rows hold secondary points apart from the cards, so removing the cards alone would
        // leave their points in the rounds. Primary scores and command points stay.
        for (auto& row : s.rounds) row.secondary = 0;
        return s;
    });
    clearStartConfirms();
}

// --- secondary cards ---

bool GameTrackingController::drawSecondary(bool isOpponent, const DeckMissionTable& table) {
    const GameScoreState* g = game();
    if (!g) return false;
    std::optional<SecondaryCardEntry> card =
        SecondaryDeckService::drawRandom(table, isOpponent ? g->opponent : g->player, g->currentRound, drawPicker);
    // False means that no card could be drawn, and the game is untouched.
    if (!card) return false;
    mutatePlayer(isOpponent, [&](const PlayerScore& s) { return withCard(s, *card); });
    return true;  // also when refused: the lock notice has told the user
}

// Adds the requested missions that can still be drawn and returns how many there were. Asking for
// three ids of which one is not drawable gives 2.
int GameTrackingController::drawSpecificSecondaries(bool isOpponent, const DeckMissionTable& table,
                                                    const std::vector<std::string>& missionIds) {
    const GameScoreState* g = game();
    if (!g) return 0;
    std::unordered_map<std::string, DeckMission> drawable;
    // The candidates are copied into a map of their own, so looking up each id does not depend on
    // the game staying the same.
    for (auto& m : SecondaryDeckService::drawableCandidates(table, isOpponent ? g->opponent : g->player)) drawable.emplace(m.id, m);
    std::vector<SecondaryCardEntry> cards;
    for (const auto& id : missionIds) {
        auto it = drawable.find(id);
        if (it == drawable.end()) continue;
        SecondaryCardEntry c;
        c.missionId = it->second.id;
        c.name = it->second.name;
        c.roundDrawn = g->currentRound;
        cards.push_back(std::move(c));
    }
    // With nothing to add, the gate is not asked and nothing is stored.
    if (cards.empty()) return 0;
    mutatePlayer(isOpponent, [&](PlayerScore s) {
        s.secondaries.insert(s.secondaries.end(), cards.begin(), cards.end());
        return s;
    });
    return static_cast<int>(cards.size());
}

void GameTrackingController::addFixedSecondary(bool isOpponent, const DeckMission& mission) {
    const GameScoreState* g = game();
    if (!g) return;
    const PlayerScore& side = isOpponent ? g->opponent : g->player;
    // Blocks a second copy of a mission only while the first is in hand; one already scored or
    // discarded does not stop it from being added again.
    for (const auto& c : side.secondaries)
        if (c.missionId == mission.id && c.status == SecondaryCardStatus::inHand) return;
    SecondaryCardEntry card;
    card.missionId = mission.id;
    card.name = mission.name;
    card.roundDrawn = g->currentRound;
    mutatePlayer(isOpponent, [&](const PlayerScore& s) { return withCard(s, card); });
}

void GameTrackingController::discardSecondary(bool isOpponent, const SecondaryCardEntry& card) {
    SecondaryCardEntry next = card;
    next.status = SecondaryCardStatus::discarded;
    next.roundResolved = round();
    mutatePlayer(isOpponent, [&](const PlayerScore& s) { return replacingCard(s, card, next); });
}

// Differs from a discard in the status alone, but that decides the card's future: recoverSecondary
// takes back discarded cards and ignores recycled ones.
void GameTrackingController::returnSecondary(bool isOpponent, const SecondaryCardEntry& card) {
    SecondaryCardEntry next = card;
    next.status = SecondaryCardStatus::recycled;
    next.roundResolved = round();
    mutatePlayer(isOpponent, [&](const PlayerScore& s) { return replacingCard(s, card, next); });
}

bool GameTrackingController::recycleSecondary(bool isOpponent, const SecondaryCardEntry& card, const DeckMissionTable& table) {
    const SecondaryCardEntry copy = card;  // the caller's card may live in the game being replaced
    // The return must come first, so that the draw works on a game in which this card is already
    // recycled. If the draw then finds nothing, the card stays returned and the result is false.
    returnSecondary(isOpponent, copy);
    return drawSecondary(isOpponent, table);
}

void GameTrackingController::finalizeSecondary(bool isOpponent, const SecondaryCardEntry& card) {
    if (card.status != SecondaryCardStatus::inHand) return;
    SecondaryCardEntry next = card;
    next.status = SecondaryCardStatus::scored;
    // A card is resolved in the round it last scored, not the round it is closed. With its latest
    // score in round 2, closing it in round 3 records 2; without a score the current round is
    // used.
    next.roundResolved = ScoreEditMutations::latestScoredRound(card).value_or(round());
    mutatePlayer(isOpponent, [&](const PlayerScore& s) { return replacingCard(s, card, next); });
}

// Leaves roundResolved as it was, unlike discarding or returning, and accepts a card of any
// status.
void GameTrackingController::retireSecondary(bool isOpponent, const SecondaryCardEntry& card) {
    SecondaryCardEntry next = card;
    next.status = SecondaryCardStatus::retired;
    mutatePlayer(isOpponent, [&](const PlayerScore& s) { return replacingCard(s, card, next); });
}

void GameTrackingController::recoverSecondary(bool isOpponent, const SecondaryCardEntry& card) {
    // Scored cards have points to undo, which recoverScoredSecondary handles; the code below deals
    // with discarded ones.
    if (card.status == SecondaryCardStatus::scored) {
        mutatePlayer(isOpponent, [&](const PlayerScore& s) { return ScoreEditMutations::recoverScoredSecondary(s, card); });
        return;
    }
    if (card.status != SecondaryCardStatus::discarded) return;
    SecondaryCardEntry next;
    // A card that never scored is rebuilt from its mission and draw round, so the round set by the
    // discard is dropped with everything else.
    if (card.roundScores.empty() && !card.scoredVp) {
        next.missionId = card.missionId;
        next.name = card.name;
        next.roundDrawn = card.roundDrawn;
    } else {
        next = card;
        next.status = SecondaryCardStatus::inHand;
        // Puts back the round of the latest score in place of the discard round. If a card
        // discarded in round 4 last scored in round 3, it returns with 3.
        if (auto latest = ScoreEditMutations::latestScoredRound(card)) next.roundResolved = latest;
    }
    mutatePlayer(isOpponent, [&](const PlayerScore& s) { return replacingCard(s, card, next); });
}

void GameTrackingController::setSecondaryScore(bool isOpponent, const SecondaryCardEntry& card, std::int64_t vp, bool markScored) {
    const std::int64_t r = round();
    mutatePlayer(isOpponent, [&](const PlayerScore& s) { return ScoreEditMutations::setSecondaryScore(s, card, r, vp, markScored); });
}

// --- command points and events ---

std::int64_t GameTrackingController::cpOf(bool isOpponent) const {
    const GameScoreState* g = game();
    if (!g) return 0;
    return (isOpponent ? g->opponent : g->player).cp();
}

// Spends one point and does nothing at a balance of 0, which is also what cpOf reports without a
// game.
void GameTrackingController::spendCp(bool isOpponent) {
    if (cpOf(isOpponent) == 0) return;
    spendCpAmount(isOpponent, 1);
}

// Checks the amount, not the balance, which is left to the caller. Zero and negative amounts are
// ignored, so this cannot be used to give points back.
void GameTrackingController::spendCpAmount(bool isOpponent, std::int64_t amount) {
    if (amount <= 0) return;
    const std::int64_t r = round();
    mutatePlayer(isOpponent, [&](const PlayerScore& s) {
        return ScoreEditMutations::withRound(s, r, [amount](BattleRoundRow row) {
            row.cpSpent += amount;
            return row;
        });
    });
}

void GameTrackingController::gainExtraCp(bool isOpponent) {
    const std::int64_t r = round();
    mutatePlayer(isOpponent, [&](const PlayerScore& s) {
        return ScoreEditMutations::withRound(s, r, [](BattleRoundRow row) {
            row.cpExtra += 1;
            return row;
        });
    });
}

// Looks at the current round alone, so the answer returns to false when a new round begins.
// gainExtraCp does not consult it; callers ask first.
bool GameTrackingController::hasGainedExtraCp(bool isOpponent) const {
    const GameScoreState* g = game();
    if (!g) return false;
    return (isOpponent ? g->opponent : g->player).roundFor(g->currentRound).cpExtra > 0;
}

// Builds the event without logging it. Round and half are taken at this moment, so build it before
// moving the turn.
GameEvent GameTrackingController::buildEvent(bool isOpponent, const std::string& name, const std::string& refId, GameEventType type,
                                             std::optional<std::int64_t> cpCost) const {
    GameEvent e;
    e.id = GameEvent::generateId();
    e.type = type;
    e.round = game() ? game()->currentRound : 1;
    e.bottomOfRound = game() ? game()->bottomOfRound : false;
    e.isOpponent = isOpponent;
    e.name = name;
    e.refId = nonEmpty(refId);
    e.cpCost = cpCost;
    return e;
}

void GameTrackingController::logEvent(const GameEvent& event) {
    if (refused(event.isOpponent)) return;
    mutate([&](GameScoreState g) {
        g.events.push_back(event);
        return g;
    });
}

// One change for the whole batch, so observers run once and the game is stored once.
void GameTrackingController::logEvents(const std::vector<GameEvent>& events) {
    if (events.empty()) return;
    for (const auto& e : events)
        if (refused(e.isOpponent)) return;  // all or none
    mutate([&](GameScoreState g) {
        g.events.insert(g.events.end(), events.begin(), events.end());
        return g;
    });
}

void GameTrackingController::recordStratagemUse(std::int64_t cpCost, bool isOpponent, const std::string& name, const std::string& refId) {
    // Asked up front so that a refusal raises one notice. Without it, both the logging and the
    // spending below would be refused and each would raise its own.
    if (refused(isOpponent)) return;
    logEvent(buildEvent(isOpponent, name, refId, GameEventType::stratagem, cpCost));
    // The cost is kept in the event and spent in the same round, which is what lets
    // deleteEventAndRefund return it to the right row. A use that costs 0 is logged without
    // spending.
    if (cpCost > 0) spendCpAmount(isOpponent, cpCost);
}

void GameTrackingController::logUnitKilled(bool isOpponent, const std::string& name, const std::string& refId) {
    logEvent(buildEvent(isOpponent, name, refId, GameEventType::unitKilled));
}

void GameTrackingController::logUnitsKilled(bool isOpponent, const std::vector<KilledUnit>& units) {
    std::vector<GameEvent> events;
    for (const auto& u : units) events.push_back(buildEvent(isOpponent, u.name, u.id, GameEventType::unitKilled));
    logEvents(events);
}

void GameTrackingController::unlogUnitKilled(bool isOpponent, const std::string& refId) {
    removeLatestEventWhere(isOpponent, refId, GameEventType::unitKilled);
}

void GameTrackingController::unlogUnitsKilled(bool isOpponent, const std::vector<std::string>& refIds) {
    std::vector<EventQuery> queries;
    for (const auto& id : refIds) queries.push_back({isOpponent, id, GameEventType::unitKilled});
    removeLatestEventsWhere(queries);
}

void GameTrackingController::removeLatestEventWhere(bool isOpponent, const std::string& refId, GameEventType type) {
    removeLatestEventsWhere({EventQuery{isOpponent, refId, type}});
}

void GameTrackingController::removeLatestEventsWhere(const std::vector<EventQuery>& queries) {
    if (queries.empty()) return;
    // The sides of the whole list are checked before anything is removed, so one locked side stops
    // the entire request.
    for (const auto& q : queries)
        if (refused(q.isOpponent)) return;
    mutate([&](GameScoreState g) {
        // Each query works on what the previous one left, so the same unit listed twice removes
        // its two newest events. A query without a match is skipped.
        for (const auto& q : queries) removeNewest(g.events, q.isOpponent, q.refId, q.type);
        return g;
    });
}

// Finds the side of the event to ask the gate for it. An unknown id counts as not refused; the
// deletion then finds no such event and changes nothing.
bool GameTrackingController::refusedEvent(const std::string& eventId) const {
    const GameScoreState* g = game();
    if (!g) return false;
    for (const auto& e : g->events)
        if (e.id == eventId) return refused(e.isOpponent);
    return false;
}

void GameTrackingController::deleteEventAndRefund(const std::string& eventId) {
    if (refusedEvent(eventId)) return;
    mutate([&](GameScoreState g) {
        auto it = std::find_if(g.events.begin(), g.events.end(), [&](const GameEvent& e) { return e.id == eventId; });
        if (it == g.events.end()) return g;
        // Copied before the erase, which invalidates the iterator; the refund below still needs
        // the type, side, round and cost.
        const GameEvent removed = *it;
        g.events.erase(it);
        if (removed.type == GameEventType::stratagem && removed.cpCost.value_or(0) > 0) {
            PlayerScore& side = removed.isOpponent ? g.opponent : g.player;
            const std::int64_t cost = *removed.cpCost;
            // The refund goes to the round in which the stratagem was used, even if the game has
            // moved on since.
            side = ScoreEditMutations::withRound(side, removed.round, [cost](BattleRoundRow row) {
                // Held at 0 in case the row was changed in the meantime: 3 spent less a cost of 2
                // leaves 1, while 1 spent less 2 gives 0, not -1.
                row.cpSpent = std::max<std::int64_t>(0, row.cpSpent - cost);
                return row;
            });
        }
        return g;
    });
}

}  // namespace tallyhorn
