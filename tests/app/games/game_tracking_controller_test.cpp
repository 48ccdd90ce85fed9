/*
 * Plays tabletop games through the controller's public calls and checks the score state it holds
 * and the text it saves in a key-value store. One table of steps serves two tests: the first
 * checks the state after each row, the second hands the game to a new controller part way and
 * compares the end with an uninterrupted run. That comparison needs repeatable identifiers and
 * card picks, so both are replaced by fixed sources. The other tests cover unreadable saved games,
 * ending a game, change notifications, the lock on the opponent's side and the fields of a new
 * game.
 */
#include "app/games/game_tracking_controller.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "app/settings/key_value_store.h"
#include "app/base/store_recovery.h"
#include "core/games/game_id.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

using C = GameTrackingController;

// The order matters: the script takes the fixed mission by index 2, and a picker that returns 0
// draws "a".
DeckMissionTable missions() {
    return {{{"a", "Area Denial", false, {{{{"tactical", 5}}}}},
             {"b", "Bring It Down", false, {{{{"tactical", 8}}}}},
             {"fx", "Fixed Duty", true, {{{{"fixed", 6}}}}}}};
}

// Both sides are battle-ready, which is where the 10 points each in the first row come from. The
// two tags differ only in case and the leading #, and the game keeps them as the single tag
// "club".
GameSetup setup() {
    GameSetup s;
    s.listId = "list1";
    s.name = "Friday game";
    s.opponentKey = C::opponentKeyForFaction("Orks", {"Waaagh"}, "");
    s.tags = {"#club", "Club"};
    s.player = {.label = "Me", .faction = "Custodes", .detachments = {"Shield Host"}, .disposition = {}, .unitCounts = {}, .battleReady = true};
    s.opponent = {.label = "Them", .faction = "Orks", .detachments = {"Waaagh"}, .disposition = {}, .unitCounts = {}, .battleReady = true};
    return s;
}

// Returns a reference into the side's own list, so use it before the game changes again. A missing
// card throws, which fails the test at that step instead of scoring some other card.
const SecondaryCardEntry& firstInHand(const PlayerScore& side) {
    for (const auto& c : side.secondaries)
        if (c.status == SecondaryCardStatus::inHand) return c;
    throw std::runtime_error("no card in hand");
}

// Takes the first match in list order, or an empty string when there is none.
std::string eventIdOfType(const GameScoreState& g, GameEventType type) {
    for (const auto& e : g.events)
        if (e.type == type) return e.id;
    return {};
}

// One row of the scripted game: what is done, then what the game shows.
struct Step {
    const char* what;
    std::function<void(C&)> run;
    // The values expected right after the step. CP is the balance and gained is the running
    // income, so spending lowers the first alone: after the stratagem in round 1 the player has 0
    // CP with 1 gained. The refund likewise lifts the balance from 2 to 3 and leaves gained at 3.
    std::int64_t playerTotal, opponentTotal, playerCp, opponentCp, playerGained, opponentGained;
    // The primary score as cut at 45, with a star once the real sum is higher.
    const char* playerPrimaryLabel;
};

// Rows build on each other: each starts from the state the previous one left, so inserting or
// moving a row shifts the numbers after it. The resume test also splits the table by index.
std::vector<Step> script() {
    return {
        {"battle-ready sides start with 1 CP", [](C& c) { c.startGame(setup()); }, 10, 10, 1, 1, 1, 1, "0"},
        {"deployment and confirm",
         [](C& c) {
             c.setApproach(false, SecondaryApproach::tactical);
             c.setApproach(true, SecondaryApproach::fixed);
             c.confirmStart();  // refused: the fixed side has no card, nobody deployed yet
             // With a fixed card added and both turn-order questions answered, the second
             // confirmation goes through and ends deployment.
             c.addFixedSecondary(true, missions().missions[2]);
             c.setDeployedFirst(false);
             c.setWentFirst(true);
             c.confirmStart();
         },
         10, 10, 1, 1, 1, 1, "0"},
        {"round 1: primary 15 and a 1 CP stratagem",
         [](C& c) {
             // 10 battle-ready points and 15 primary make 25, and the stratagem takes the single
             // starting CP.
             c.setRoundPrimary(false, 1, 15);
             c.recordStratagemUse(1, false, "Fire Overwatch", "strat-overwatch");
         },
         25, 10, 0, 1, 1, 1, "15"},
        {"1-b", [](C& c) { c.advanceTurn(); }, 25, 10, 1, 2, 2, 2, "15"},
        {"2-t and primary 15",
         [](C& c) {
             // Moving from 1-b to 2-t gives both sides 1 CP. The primaries of two rounds add up to
             // 30, so the total is 10 + 30 = 40.
             c.advanceTurn();
             c.setRoundPrimary(false, 2, 15);
         },
         40, 10, 2, 3, 3, 3, "30"},
        {"the round-1 stratagem deleted and refunded",
         [](C& c) { c.deleteEventAndRefund(eventIdOfType(*c.game(), GameEventType::stratagem)); }, 40, 10, 3, 3, 3, 3, "30"},
        {"kills logged twice and one unlogged",
         [](C& c) {
             // Three entries are logged: Boyz, then Boyz and Nob. Unlogging takes back one Boyz
             // entry, the newer, and passes over the identifier that was not logged. Kills leave
             // score and CP alone.
             c.logUnitKilled(true, "Boyz", "sel-boyz");
             c.logUnitsKilled(true, {{"sel-boyz", "Boyz"}, {"sel-nob", "Nob"}});
             c.unlogUnitsKilled(true, {"sel-boyz", "never-logged"});
         },
         40, 10, 3, 3, 3, 3, "30"},
        {"3-t, primary 15 and 7 more: 52 capped",
         [](C& c) {
             // Two turns bring 2 CP, from 3 to 5. The primaries 15 + 15 + 15 + 7 make 52 but count
             // as 45, so the total is 10 + 45 = 55. Round 4 is scored while the game is still in
             // round 3.
             c.advanceTurn();
             c.advanceTurn();
             c.setRoundPrimary(false, 3, 15);
             c.setRoundPrimary(false, 4, 7);
         },
         55, 10, 5, 5, 5, 5, "45*"},
        {"the opponent scores 4 on its fixed card",
         [](C& c) { c.setSecondaryScore(true, firstInHand(c.game()->opponent), 4, false); }, 55, 14, 5, 5, 5, 5, "45*"},
        {"a paid recycle",
         [](C& c) {
             // The row as a whole costs 1 CP, from 5 to 4, and gained stays at 5. The recycle
             // draws a replacement, which is the same mission again because the picker returns 0.
             EXPECT_TRUE(c.drawSecondary(false, missions()));
             EXPECT_TRUE(c.recycleSecondary(false, firstInHand(c.game()->player), missions()));
             c.spendCp(false);
         },
         55, 14, 4, 5, 5, 5, "45*"},
        {"to 5-b",
         [](C& c) {
             // Five of the six calls move on, through 3-b, 4-t, 4-b and 5-t to 5-b, and bring 5
             // CP: the player goes from 4 to 9, the opponent from 5 to 10.
             for (int i = 0; i < 6; ++i) c.advanceTurn();  // the sixth, past 5-b, does nothing
         },
         55, 14, 9, 10, 10, 10, "45*"},
        {"the opponent concedes", [](C& c) { c.applyConcession(1, 70, -3); }, 70, 0, 9, 10, 10, 10, "45*"},
    };
}

// Compares the game with the row, then sends it through its text form and back. Checking both the
// decoded game and its second encoding catches a field that is lost and a text that is not stable.
void checkRow(const C& c, const Step& s) {
    const GameScoreState* g = c.game();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->player.totalScore(), s.playerTotal);
    EXPECT_EQ(g->opponent.totalScore(), s.opponentTotal);
    EXPECT_EQ(g->player.cp(), s.playerCp);
    EXPECT_EQ(g->opponent.cp(), s.opponentCp);
    EXPECT_EQ(g->player.cpGainedTotal(), s.playerGained);
    EXPECT_EQ(g->opponent.cpGainedTotal(), s.opponentGained);
    EXPECT_EQ(cappedScoreLabel(g->player.primaryTotal(), 45), s.playerPrimaryLabel);
    const std::string text = g->encode();
    auto back = GameScoreState::tryDecode(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *g);
    EXPECT_EQ(back->encode(), text);
}

// Known identifiers, the same sequence for every run.
GameIdSource countingIds() {
    // The counter is shared, so copies of the lambda continue one sequence. Each call of this
    // function starts a new one, whose first number is 1.
    auto n = std::make_shared<std::uint32_t>(0);
    return {[] { return std::int64_t{1718000000123456}; }, [n] { return ++*n; }};
}

TEST(GameTrackingScript, AScriptedGameShowsTheTableAfterEveryRow) {
    ScopedGameIdSource ids(countingIds());
    auto store = KeyValueStore::memory();
    C c(store.get());
    c.drawPicker = [](std::size_t) { return std::size_t{0}; };
    const auto steps = script();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.run(c);
        checkRow(c, s);
        // The game is already saved when the step returns; nothing has to be awaited first.
        EXPECT_EQ(store->getString(C::storageKey), c.game()->encode());
    }
    const GameScoreState& g = *c.game();
    EXPECT_EQ(g.matchId, "m_1718000000123456_1");
    EXPECT_FALSE(g.inDeployment);
    EXPECT_EQ(g.tags, (std::vector<std::string>{"club"}));
    // The concession was given as 70 and -3, and the last row expects 70 and 0: a negative score
    // ends as 0.
    EXPECT_EQ(g.concededBy, 1);
    // The game starts in 1-t and nine of the ten advances in the script take effect, which gives
    // ten turns. The refused one adds no entry.
    EXPECT_EQ(g.visitedTurns, (std::vector<std::string>{"1-t", "1-b", "2-t", "2-b", "3-t", "3-b", "4-t", "4-b", "5-t", "5-b"}));
    std::vector<std::string> kills;
    for (const auto& e : g.events)
        if (e.type == GameEventType::unitKilled) kills.push_back(*e.refId);
    EXPECT_EQ(kills, (std::vector<std::string>{"sel-boyz", "sel-nob"}));  // the newer Boyz entry was taken back
    // The recycled card stays in the history and its mission was drawn again.
    ASSERT_EQ(g.player.secondaries.size(), 2u);
    EXPECT_EQ(g.player.secondaries[0].status, SecondaryCardStatus::recycled);
    EXPECT_EQ(g.player.secondaries[1].missionId, "a");
    // Index 2 is round 3, the round being played when the opponent's card was scored.
    EXPECT_EQ(g.opponent.rounds[2].secondary, 4);
}

TEST(GameTrackingScript, ANewControllerOnTheSameStoreFinishesTheSameGame) {
    const auto steps = script();
    std::string uninterrupted;
    {
        // Ends with the block, before the next source is installed, so that the second run counts
        // from 1 again.
        ScopedGameIdSource ids(countingIds());
        auto store = KeyValueStore::memory();
        C c(store.get());
        c.drawPicker = [](std::size_t) { return std::size_t{0}; };
        for (const Step& s : steps) s.run(c);
        uninterrupted = c.game()->encode();
    }
    // Covers both controllers below, so the second goes on counting where the first stopped.
    // Restarting the count in between would make the final texts differ.
    ScopedGameIdSource ids(countingIds());
    auto store = KeyValueStore::memory();
    {
        C first(store.get());
        // The first six rows end with the refund. None of them draws a card, so this controller
        // needs no picker.
        for (std::size_t i = 0; i < 6; ++i) steps[i].run(first);
    }
    C second(store.get());
    second.drawPicker = [](std::size_t) { return std::size_t{0}; };
    // A new controller does not pick up the stored game by itself; it has to be loaded.
    EXPECT_FALSE(second.hasActiveGame());
    second.load().result();
    ASSERT_TRUE(second.hasActiveGame());
    for (std::size_t i = 6; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].what);
        steps[i].run(second);
        checkRow(second, steps[i]);
    }
    // Equal text means that scores, events and identifiers all came through the change of
    // controller.
    EXPECT_EQ(second.game()->encode(), uninterrupted);
}

// Covers text that is no JSON, JSON of the wrong kind, and an object with too little in it.
// Loading must not remove the text, and an edit without a game must not write over it.
TEST(GameTrackingStorage, UnreadableTextLeavesNoGameAndStaysStored) {
    for (const char* text : {"{broken", "[]", "{\"player\":{}}"}) {
        SCOPED_TRACE(text);
        auto store = KeyValueStore::memory();
        store->setString(C::storageKey, text);
        C c(store.get());
        c.load().result();
        EXPECT_FALSE(c.hasActiveGame());
        EXPECT_EQ(store->getString(C::storageKey), text);
        c.setNotes("no game: nothing written");
        EXPECT_EQ(store->getString(C::storageKey), text);
    }
}

// On disk an unreadable game is copied beside its file before a new game may replace it, once
// however often it is loaded, and the copy outlives the new game.
TEST(GameTrackingStorage, UnreadableStoredGameIsKeptAsideBeforeANewGameReplacesIt) {
    for (const bool endFirst : {false, true}) {
        SCOPED_TRACE(endFirst ? "ended first" : "new game at once");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        auto store = KeyValueStore::inDirectory(dir.path());
        const std::string broken = "{\"matchId\":\"m-1\",\"player\":";  // a game cut short
        store->setString(C::storageKey, broken);
        const QString copy = store->filePathOf(C::storageKey) + ".corrupt";
        // The recovery list is shared by the whole process and outlives each pass of the loop, so
        // the check is on growth and not on an absolute count.
        const auto keptBefore = StoreRecovery::shared().keptAside().size();
        // Two controllers load the same broken text, and only one copy may be reported.
        for (int run = 0; run < 2; ++run) {
            C c(store.get());
            c.load().result();
            EXPECT_FALSE(c.hasActiveGame());
        }
        EXPECT_EQ(StoreRecovery::shared().keptAside().size(), keptBefore + 1) << "told once";
        QFile aside(copy);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll().toStdString(), broken);
        aside.close();

        C c(store.get());
        c.load().result();
        // Ending is tried although no game was loaded: this path too must leave the copy in place.
        if (endFirst) c.endGame().result();
        c.startGame(setup());
        const auto stored = store->getString(C::storageKey);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(GameScoreState::tryDecode(*stored)) << "the new game is stored";
        // Opened again to read what is on disk now, after the new game was stored.
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll().toStdString(), broken) << "the copy stays";
    }
}

TEST(GameTrackingStorage, EndGameEmptiesFirstAndNoLaterWriteBringsTheGameBack) {
    auto store = KeyValueStore::memory();
    C c(store.get());
    c.startGame(setup());
    bool storedWhenObserved = false;
    // Notes whether the text was still stored when the game turned null. The flag starts as false,
    // so the check below also fails if no such notification came.
    QObject::connect(&c.activeGame(), &RxValueCellBase::changed, [&] {
        if (!c.activeGame().value()) storedWhenObserved = store->contains(C::storageKey);
    });
    c.setNotes("  kept  ");
    EXPECT_EQ(c.game()->notes, "kept");
    c.endGame().result();
    EXPECT_TRUE(storedWhenObserved);  // observers saw no game before the removal
    EXPECT_FALSE(store->contains(C::storageKey));
    // These edits come after the end. Were one to save, the finished game would be back at the
    // next load.
    c.setRoundPrimary(false, 1, 5);
    c.advanceTurn();
    c.logUnitKilled(false, "x", "y");
    EXPECT_FALSE(store->contains(C::storageKey));
    EXPECT_FALSE(c.hasActiveGame());
}

// Setting a value that is already there must cause no notification and no new game object, since
// observers would take either for a change.
TEST(GameTrackingStorage, ObserversRunInsideTheChangeAndAnUnchangedGameKeepsItsObject) {
    auto store = KeyValueStore::memory();
    C c(store.get());
    c.startGame(setup());
    int notified = 0;
    const GameScoreState* seen = nullptr;
    QObject::connect(&c.activeGame(), &RxValueCellBase::changed, [&] {
        ++notified;
        // Read during the notification; the comparison below shows that the new game was already
        // in place by then.
        seen = c.game();
    });
    const auto before = c.activeGame().value();
    c.setLayout("");
    c.setRoundPrimary(false, 1, 0);  // already 0
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(c.activeGame().value(), before);
    c.setLayout("crucible");
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(seen, c.game());
    EXPECT_EQ(c.game()->layoutBaseImage, "crucible");
}

TEST(GameTrackingLock, OpponentEditsAreRefusedAndTurnsFollowTheOwnTurn) {
    auto store = KeyValueStore::memory();
    C c(store.get());
    int notices = 0;
    c.onLockedEdit = [&] { ++notices; };
    c.startGame(setup());
    c.setWentFirst(true);
    c.liveLocked().set(true);
    // The text before the refused edits. A refusal must leave it exactly as it is, so it serves as
    // the reference for all of them.
    const std::string stored = *store->getString(C::storageKey);

    struct Refused {
        const char* what;
        std::function<void(C&)> run;
    };
    // Edits that touch the opponent, each of which must raise exactly one notice. A batch with a
    // single opponent event is refused as a whole, its own-side event included.
    const std::vector<Refused> refused = {
        {"primary", [](C& x) { x.setRoundPrimary(true, 1, 5); }},
        {"spend", [](C& x) { x.spendCpAmount(true, 1); }},
        {"extra CP", [](C& x) { x.gainExtraCp(true); }},
        {"approach", [](C& x) { x.setApproach(true, SecondaryApproach::fixed); }},
        {"kill", [](C& x) { x.logUnitKilled(true, "Boyz", "b"); }},
        {"stratagem", [](C& x) { x.recordStratagemUse(2, true, "s", "s"); }},
        {"mixed events", [](C& x) { x.logEvents({x.buildEvent(false, "mine", "m", GameEventType::unitKilled),
                                                 x.buildEvent(true, "theirs", "t", GameEventType::unitKilled)}); }},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        const int before = notices;
        r.run(c);
        EXPECT_EQ(notices, before + 1);
        EXPECT_EQ(*store->getString(C::storageKey), stored);
    }
    EXPECT_TRUE(c.game()->events.empty());
    c.setRoundPrimary(false, 1, 5);  // the own side is never refused
    EXPECT_EQ(c.game()->player.rounds[0].primary, 5);

    // Player went first: tops are the player's turns.
    c.advanceTurn();
    EXPECT_EQ(c.game()->visitedTurns.size(), 2u) << "1-t is the player's: ending it is allowed";
    EXPECT_EQ(GameScoreState::turnKey(c.game()->currentRound, c.game()->bottomOfRound), "1-b");
    // Under the lock the advance credits the player alone: 1 CP from the start and 1 for the turn
    // make 2, and the opponent stays at 1. In the unlocked script both sides gain.
    EXPECT_EQ(c.game()->player.rounds[0].cpAuto, 2);
    EXPECT_EQ(c.game()->opponent.rounds[0].cpAuto, 1);
    const int before = notices;
    c.advanceTurn();  // 1-b is the opponent's to end
    EXPECT_EQ(notices, before + 1);
    EXPECT_TRUE(c.game()->bottomOfRound);
    c.retreatTurn();  // back into the player's own turn
    EXPECT_FALSE(c.game()->bottomOfRound);
    c.retreatTurn();  // at the player's own turn: going back is refused
    EXPECT_EQ(notices, before + 2);
    EXPECT_EQ(c.game()->currentRound, 1);

    // Locked start: the first confirmation waits for the opponent's.
    c.mutate([](GameScoreState g) {
        g.player.approachPending = g.opponent.approachPending = false;
        g.playerDeployedFirst = true;
        return g;
    });
    // With the opponent's answer still open this records the player's confirmation and stays in
    // deployment.
    c.confirmStart();
    EXPECT_TRUE(c.game()->inDeployment);
    EXPECT_TRUE(c.game()->playerStartConfirmed);
    c.mutate([](GameScoreState g) {
        g.opponentStartConfirmed = true;
        return g;
    });
    // Now that both have confirmed, the game leaves deployment and clears the two flags.
    c.confirmStart();
    EXPECT_FALSE(c.game()->inDeployment);
    EXPECT_FALSE(c.game()->playerStartConfirmed || c.game()->opponentStartConfirmed);
}

TEST(GameTrackingStart, NewGameFields) {
    auto store = KeyValueStore::memory();
    C c(store.get());
    c.startGame(setup());
    const GameScoreState& g = *c.game();
    EXPECT_EQ(g.matchId.rfind("m_", 0), 0u);
    EXPECT_EQ(g.player.bonusPoints, 10);
    EXPECT_EQ(g.visitedTurns, (std::vector<std::string>{"1-t"}));
    EXPECT_TRUE(g.inDeployment);
    // Round 1 holds the starting CP; later rounds stay at 0 until their turns are reached.
    for (const auto* side : {&g.player, &g.opponent})
        for (const auto& row : side->rounds) EXPECT_EQ(row.cpAuto, row.round == 1 ? 1 : 0);
    // The key joins faction, detachments and a third part with double colons. Empty parts keep
    // their separators, so an entirely empty key is "fac:" and four more colons.
    EXPECT_EQ(g.opponentKey, "fac:Orks::Waaagh::");
    EXPECT_EQ(C::opponentKeyForFaction("", {}, ""), "fac:::::");
    EXPECT_EQ(C::opponentKeyForList("abc"), "list:abc");
    EXPECT_TRUE(c.matches("list1", "fac:Orks::Waaagh::"));
    EXPECT_FALSE(c.advancedCaptureActiveFor("", "fac:Orks::Waaagh::"));
}

}  // namespace
}  // namespace tallyhorn
