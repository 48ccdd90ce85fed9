/*
 * Tables of inputs and expected results check the rules for tracking a game's score: which rounds
 * an objective shows in, what the point caps leave, which message a concession gets, and how
 * sides, cards and events read as text. Small helpers build an objective, side or card with just
 * the fields a rule reads, the rest staying at their defaults. Loops name the failing row through
 * SCOPED_TRACE or a message, since the rows of a table share the same expectation lines. The
 * deployment, record-draw and cap tests instead change one object step by step, so their
 * statements depend on the order they stand in.
 */
#include "core/games/game_tracking_rules.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

PlayerScore sideNamed(std::string label) {
    PlayerScore::Fresh fresh;
    fresh.label = std::move(label);
    return PlayerScore::fresh(std::move(fresh));
}

MissionObjective named(std::string name) {
    MissionObjective o;
    o.name = std::move(name);
    return o;
}

// The default name holds an ordinal on purpose of the table below: read by name alone it would
// show in round 2, so a row expecting {1, 5} or {5} fails if the periods are ignored.
MissionObjective periods(std::set<int> rounds, bool endOfBattle, std::string name = "Hold the second objective") {
    MissionObjective o = named(std::move(name));
    o.scorableRounds = std::move(rounds);
    o.scorableAtEndOfBattle = endOfBattle;
    return o;
}

// Probes rounds 1 to 5 one at a time, so the result is ascending and can be compared directly with
// a literal list.
std::vector<int> visibleRounds(const MissionObjective& o) {
    std::vector<int> out;
    for (int r = 1; r <= 5; ++r)
        if (primaryObjectiveVisibleInRound(o, r)) out.push_back(r);
    return out;
}

TEST(PrimaryObjectiveRounds, ScorablePeriodsDecideElseTheName) {
    struct Case {
        const char* what;
        MissionObjective objective;
        std::vector<int> rounds;
        bool endOfBattle;
    };
    // With "to" between ordinals, the lowest and highest listed bound a range, whatever their
    // order: fourth, second and first give 1 to 4. Without it only the listed rounds count, so
    // third and fifth leave out 4. "Any battle round" overrides the "first" after it, and a name
    // with no whole-word ordinal shows in every round. End of battle means round 5 and sets the
    // flag as well.
    const std::vector<Case> cases = {
        {"second ... onwards", named("Second battle round onwards"), {2, 3, 4, 5}, false},
        {"first to third", named("First to third battle round"), {1, 2, 3}, false},
        {"to: the first and last listed bound it", named("Fourth, second to first round"), {1, 2, 3, 4}, false},
        {"third and fifth without to", named("Third and fifth battle round"), {3, 5}, false},
        {"no ordinal word", named("Hold more objectives"), {1, 2, 3, 4, 5}, false},
        {"end of battle wins over ordinals", named("Second round or end of battle"), {5}, true},
        {"end of the battle", named("At the END of the battle"), {5}, true},
        {"any battle round", named("Any battle round after the first"), {1, 2, 3, 4, 5}, false},
        {"an ordinal must be a whole word", named("Firstborn's reward"), {1, 2, 3, 4, 5}, false},
        {"repeated ordinal counts again", named("Fifth-fifth"), {5}, false},
        {"periods {2,3} beat the name", periods({2, 3}, false, "Fifth battle round"), {2, 3}, false},
        {"periods with end of battle add round 5", periods({1}, true), {1, 5}, true},
        {"only end of battle", periods({}, true), {5}, true},
        {"an empty set without end of battle is no period: the name decides", periods({}, false, "Third round"), {3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(visibleRounds(c.objective), c.rounds);
        EXPECT_EQ(primaryObjectiveIsEndOfBattle(c.objective), c.endOfBattle);
    }
}

TEST(PrimarySheetCaps, JointRoomSplitsBetweenRoundAndEndOfBattle) {
    // The two want fields belong to two different functions: the round cap depends on the
    // end-of-battle score, and the end-of-battle cap on the round score, both drawing on the same
    // joint room.
    struct Case {
        bool shown;
        std::int64_t roundCap, joint, endScore, roundScore;
        std::int64_t wantRound, wantEnd;
    };
    // Row one: 20 joint less 8 at the end leaves 12, under the cap of 15. Row three: 20 - 25 would
    // be -5 and becomes 0, while the end cap is 20 - 12 = 8. In the last row 20 - 30 is likewise
    // held at 0.
    const Case cases[] = {
        {true, 15, 20, 8, 0, 12, 20},   // round cap follows the end-of-battle score
        {true, 15, 20, 0, 0, 15, 20},   // never past 15
        {true, 15, 20, 25, 12, 0, 8},   // never below 0; end cap is joint less round
        {false, 9, 20, 8, 30, 9, 0},    // no end part: the given cap
    };
    for (const Case& c : cases) {
        EXPECT_EQ(primaryRoundCap(c.shown, c.roundCap, c.joint, c.endScore), c.wantRound);
        EXPECT_EQ(primaryEndOfBattleCap(c.joint, c.roundScore), c.wantEnd);
    }
    // The end-of-battle part needs three things together: round 5, an objective that counts as end
    // of battle, and at least one scoring row on it. The checks take away the round first, then
    // the row.
    PrimaryMission mission;
    MissionObjective end = named("End of battle: hold");
    end.scorings.push_back({"Hold", 5, false});
    mission.objectives = {named("First round"), end};
    EXPECT_TRUE(primarySheetShowsEndOfBattle(mission, 5));
    EXPECT_FALSE(primarySheetShowsEndOfBattle(mission, 4));
    // The objective was copied into the mission, so the rows are cleared on the mission's copy;
    // clearing the local one would change nothing here.
    mission.objectives[1].scorings.clear();
    EXPECT_FALSE(primarySheetShowsEndOfBattle(mission, 5)) << "an end-of-battle objective without rows";
}

TEST(ScoreSheets, TapsAndCapsNeverLowerAValue) {
    struct Case {
        std::int64_t current, points;
        std::optional<std::int64_t> cap;
        std::int64_t want;
    };
    // The cap trims what a tap adds but doesn't pull down a value already above it. 12 + 5 = 17
    // stops at 15, while 18 with a cap of 15 stays 18. Without a cap the sum stands, 3 + 5 = 8.
    const Case cases[] = {{12, 5, 15, 15}, {15, 5, 15, 15}, {18, 5, 15, 18}, {3, 5, std::nullopt, 8}, {0, 4, 10, 4}};
    for (const Case& c : cases) EXPECT_EQ(addTappedPoints(c.current, c.points, c.cap), c.want);
    // The lower of the two limits applies, whichever argument it is; an absent second limit leaves
    // the first alone.
    EXPECT_EQ(secondaryCapInForce(10, 8), 8);
    EXPECT_EQ(secondaryCapInForce(3, 8), 3);
    EXPECT_EQ(secondaryCapInForce(10, std::nullopt), 10);
}

TEST(ScoreSheets, SecondaryRowsFollowTheApproachThenStandard) {
    SecondaryObjective o;
    // Tactical has no rows of its own here, so it falls back to the "standard" ones. Once just
    // "fixed" rows remain it gets an empty list: rows of the other approach are not borrowed.
    o.scorings = {{"fixed", "F", 3, std::nullopt, false}, {"standard", "S", 2, std::nullopt, false}};
    EXPECT_EQ(secondaryRowsFor(o, SecondaryApproach::fixed).front().scoringCriteria, "F");
    EXPECT_EQ(secondaryRowsFor(o, SecondaryApproach::tactical).front().scoringCriteria, "S");
    o.scorings = {{"fixed", "F", 3, std::nullopt, false}};
    EXPECT_TRUE(secondaryRowsFor(o, SecondaryApproach::tactical).empty());
}

TEST(ScoreSheets, AMovedRecordIsOfferedOnlyWhereItFits) {
    PlayerScore side = sideNamed("Me");
    side.rounds[3].secondary = 12;  // round 4
    struct Case {
        std::int64_t round;
        bool offered;
    };
    // The record sits in round 2 and is worth 6. Round 4 already holds 12 and has less than 6
    // left, so it is the one round not offered; the others have no secondary points yet.
    const Case cases[] = {{2, true}, {4, false}, {5, true}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.round);
        EXPECT_EQ(moveRoundOffered(c.round, 2, secondaryMoveBudget(side, c.round), 6), c.offered);
    }
    // A round filled past its room reports a budget of 0, not a negative number. The record's own
    // round is offered even then, so leaving the record where it is remains possible.
    side.rounds[2].secondary = 20;
    EXPECT_EQ(secondaryMoveBudget(side, 3), 0);
    EXPECT_TRUE(moveRoundOffered(3, 3, 0, 6)) << "the record's own round is always offered";
    EXPECT_TRUE(moveRoundOffered(4, 2, std::nullopt, 60)) << "without budgets every round";
}

TEST(Concession, TheFirstBrokenRuleGivesTheMessage) {
    struct Case {
        const char* what;
        std::optional<bool> opponentConceded;
        const char* player;
        const char* opponent;
        std::optional<std::string> message;
    };
    const std::string notNumber = "Enter a final score for both players.";
    // The checks run in a fixed order: both texts must parse, then neither may be negative, then a
    // conceding side must have the lower score. That is why an empty field next to "-3" gets the
    // message about missing scores. The last check is strict, so 30 to 30 fails under a concession
    // but passes when nobody conceded. With true the player is the winner, with false the
    // opponent.
    const std::vector<Case> cases = {
        {"final scores tie is fine", std::nullopt, "40", "40", std::nullopt},
        {"empty field", std::nullopt, "", "3", notNumber},
        {"letters", std::nullopt, "1a", "3", notNumber},
        {"blanks around are trimmed", std::nullopt, "  12 ", "3", std::nullopt},
        {"plus sign", std::nullopt, "+12", "3", std::nullopt},
        {"negative", std::nullopt, "-1", "3", std::string("Scores cannot be negative.")},
        {"empty beats negative", std::nullopt, "", "-3", notNumber},
        {"too large for a score", std::nullopt, "99999999999999999999", "3", notNumber},
        {"a decimal point is not a whole number", std::nullopt, "3.5", "3", notNumber},
        {"a lone sign", std::nullopt, "-", "3", notNumber},
        {"opponent concedes with a tie", true, "30", "30", std::string("Ann wins by concession, so their score must be higher.")},
        {"opponent concedes, player higher", true, "31", "30", std::nullopt},
        {"player concedes, opponent must be higher", false, "31", "30", std::string("Bob wins by concession, so their score must be higher.")},
        {"player concedes, opponent higher", false, "0", "1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConcessionCheck check = checkConcession(c.opponentConceded, c.player, c.opponent, "Ann", "Bob");
        EXPECT_EQ(check.message, c.message);
    }
    // Parsing accepts the full signed 64-bit range. One above the maximum gives no value instead
    // of wrapping round to a negative score, and "-0" is plain 0.
    EXPECT_EQ(parseScoreText(" 12 "), 12);
    EXPECT_EQ(parseScoreText("-0"), 0);
    EXPECT_EQ(parseScoreText("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(parseScoreText("9223372036854775808"), std::nullopt);
}

SecondaryCardEntry card(std::string id, std::string name, SecondaryCardStatus status = SecondaryCardStatus::inHand) {
    SecondaryCardEntry c;
    c.missionId = std::move(id);
    c.name = std::move(name);
    c.status = status;
    return c;
}

TEST(Deployment, TheMissingListAndTheSummaries) {
    GameScoreState::Initial initial;
    initial.player = sideNamed("Me");
    initial.opponent = sideNamed("You");
    GameScoreState game = GameScoreState::initial(std::move(initial));
    // With both approaches pending and neither turn question answered, all four entries appear, in
    // the order the sentence lists them.
    game.player.approachPending = game.opponent.approachPending = true;
    EXPECT_EQ(stillToChooseLine(deploymentMissing(game)),
              "Still to choose: your secondaries, your opponent's secondaries, who deployed first, who has the first turn.");

    game.player.approachPending = false;
    game.player.approach = SecondaryApproach::fixed;
    EXPECT_EQ(deploymentMissing(game).front(), "your secondaries") << "fixed without a card in hand is not ready";
    EXPECT_EQ(secondariesSummary(game.player), "Fixed");
    // The retired card stays in the list but is left out of the summary, which names the cards in
    // hand in their stored order.
    game.player.secondaries = {card("a", "Area Denial"), card("b", "Behind Lines"), card("c", "Gone", SecondaryCardStatus::retired)};
    EXPECT_EQ(secondariesSummary(game.player), "Fixed: Area Denial, Behind Lines");
    // The opponent's approach is not assigned anywhere in this test, so clearing the pending flag
    // reveals the default, tactical. Unlike fixed, it needs no card in hand to count as ready, as
    // the next missing list shows.
    game.opponent.approachPending = false;
    EXPECT_EQ(secondariesSummary(game.opponent), "Tactical");
    // False is an answer, not a gap: the question of who deployed first leaves the missing list as
    // soon as the optional holds either value.
    game.playerDeployedFirst = false;
    EXPECT_EQ(deploymentMissing(game), std::vector<std::string>{"who has the first turn"});
    game.playerWentFirst = true;
    EXPECT_TRUE(deploymentMissing(game).empty());
    EXPECT_EQ(stillToChooseLine({}), "");
}

TEST(Deployment, LayoutLetterAndWhoseTurn) {
    struct Case {
        std::optional<std::string> image;
        std::optional<std::string> letter;
    };
    // The marker is matched in any case and the letter returned in upper case. A marker without a
    // letter after it doesn't end the search: in the last row the digit after the first one is
    // passed over and the second yields D.
    const Case cases[] = {{std::nullopt, std::nullopt},
                          {"hammer_anvil_layout_c.png", "C"},
                          {"Crucible_LAYOUT_B.png", "B"},
                          {"no_letter_here.png", std::nullopt},
                          {"x_layout_.png", std::nullopt},
                          {"a_layout_1_layout_d.png", "D"}};
    for (const Case& c : cases) EXPECT_EQ(layoutLetter(c.image), c.letter) << c.image.value_or("<none>");

    // Until it is known who went first there is no answer. After that it is the player's turn when
    // exactly one of the two flags is true: first in the top half, or second in the bottom half.
    GameScoreState game;
    EXPECT_EQ(isPlayersTurn(game), std::nullopt);
    game.playerWentFirst = true;
    EXPECT_EQ(isPlayersTurn(game), true);
    game.bottomOfRound = true;
    EXPECT_EQ(isPlayersTurn(game), false);
    game.playerWentFirst = false;
    EXPECT_EQ(isPlayersTurn(game), true);
}

TEST(RecordDraw, StopsAtTwoAndKeepsTheCheckOrder) {
    std::vector<std::string> checked;
    // The third toggle does nothing because two ids are already checked. A checked row stays
    // enabled so it can be unchecked, which frees a place for "b"; the list keeps the order of
    // checking, not of the alphabet.
    for (const char* id : {"c", "a", "b"}) toggleRecordDraw(checked, id);
    EXPECT_EQ(checked, (std::vector<std::string>{"c", "a"}));
    EXPECT_FALSE(recordDrawRowEnabled(checked, "b"));
    EXPECT_TRUE(recordDrawRowEnabled(checked, "a"));
    toggleRecordDraw(checked, "c");
    EXPECT_TRUE(recordDrawRowEnabled(checked, "b"));
    toggleRecordDraw(checked, "b");
    EXPECT_EQ(checked, (std::vector<std::string>{"a", "b"}));

    // Sorting ignores case. By plain byte order the lower-case "beta" would come after "Gamma" and
    // the second expectation would fail.
    const auto sorted = recordDrawOrder({{"1", "beta", false, {}}, {"2", "Alpha", false, {}}, {"3", "Gamma", false, {}}});
    EXPECT_EQ(sorted[0].name, "Alpha");
    EXPECT_EQ(sorted[1].name, "beta");
}

TEST(TileLines, ScoredPileAndLogLines) {
    SecondaryCardEntry c = card("a", "A");
    EXPECT_EQ(scoredLine(c), "");
    c.scoredVp = 6;
    // Each pair is a round and its points. The later round is given first, yet the line starts
    // with R1; the breakdown appears just when more than one round scored, so a single entry
    // leaves the bare total.
    c.roundScores = {{3, 4}, {1, 2}};
    EXPECT_EQ(scoredLine(c), "Scored 6 VP (R1: 2, R3: 4)");
    c.roundScores = {{2, 6}};
    EXPECT_EQ(scoredLine(c), "Scored 6 VP");

    struct Pile {
        SecondaryCardStatus status;
        std::optional<std::int64_t> resolved;
        std::optional<std::int64_t> vp;
        const char* line;
    };
    using S = SecondaryCardStatus;
    // A scored card without points reads as 0 VP, and one without a round drops the round part. A
    // discarded card without a round has nothing to tell and gives an empty line.
    const Pile piles[] = {{S::discarded, 2, std::nullopt, "Discarded in round 2"},
                          {S::scored, std::nullopt, 6, "Scored 6 VP"},
                          {S::scored, 3, 6, "Scored 6 VP in round 3"},
                          {S::scored, 3, std::nullopt, "Scored 0 VP in round 3"},
                          {S::discarded, std::nullopt, std::nullopt, ""}};
    for (const Pile& p : piles) {
        SecondaryCardEntry e = card("x", "X", p.status);
        e.roundResolved = p.resolved;
        e.scoredVp = p.vp;
        EXPECT_EQ(discardPileSubtitle(e), p.line);
    }

    struct Log {
        GameEventType type;
        std::optional<std::int64_t> cost;
        const char* line;
    };
    // A stratagem names its cost only when it is above zero, so a cost of 0 and an unknown cost
    // read the same. The other types add a verb to the name instead.
    const Log logs[] = {{GameEventType::stratagem, 2, "Fire, 2 CP"},
                        {GameEventType::stratagem, 0, "Fire"},
                        {GameEventType::stratagem, std::nullopt, "Fire"},
                        {GameEventType::unitKilled, std::nullopt, "Fire destroyed"},
                        {GameEventType::oneShotWeapon, std::nullopt, "Fire fired"},
                        {GameEventType::oncePerBattleAbility, std::nullopt, "Fire used"}};
    for (const Log& l : logs) {
        GameEvent e;
        e.type = l.type;
        e.name = "Fire";
        e.cpCost = l.cost;
        EXPECT_EQ(eventLine(e), l.line);
    }
    GameEvent e;
    e.isOpponent = true;
    e.bottomOfRound = true;
    EXPECT_EQ(eventSideLine(e, "Me", "Them"), "Them \u00B7 Bottom");
}

TEST(TotalsAndCaps, FortyFiveStarUnlessOverridden) {
    PlayerScore side = sideNamed("Me");
    // The rounds add up to 15 + 15 + 18 = 48. The total itself is not capped; only the label cuts
    // it to 45 and adds the star that the cap note explains.
    side.rounds[0].secondary = 15;
    side.rounds[1].secondary = 15;
    side.rounds[2].secondary = 18;
    EXPECT_EQ(side.secondaryTotal(), 48);
    EXPECT_EQ(totalLabel(side, side.secondaryTotal()), "45*");
    EXPECT_TRUE(showsCapNote(side));
    // An override fixes the total score at 30, so the cap no longer matters: the label shows the
    // raw 48 without a star, and the note goes away.
    side.finalScoreOverride = 30;
    EXPECT_EQ(totalLabel(side, side.secondaryTotal()), "48");
    EXPECT_FALSE(showsCapNote(side));
    EXPECT_EQ(side.totalScore(), 30);
}

TEST(PlayGames, OfferedAndCurrentGames) {
    struct Case {
        const char* what;
        std::vector<std::string> installed;
        std::string active;
        std::string picked;
        std::vector<std::string> games;
        std::string current;
        std::string title;
    };
    // The picked game wins if it is offered, then the active one if offered, then the first in the
    // list. A pick that is not offered is ignored, as in the second row. Installed ids that differ
    // only in edition or suffix lead to the same offered id, which is also the fallback when no
    // supported game is installed. The title gains a suffix for the companion game only when there
    // are two games to tell apart.
    const std::vector<Case> cases = {
        {"nothing installed", {}, "", "", {"wh40k-11e"}, "wh40k-11e", "Match History"},
        {"only the companion game, even when wh40k is picked", {"drumvale"}, "drumvale", "wh40k", {"drumvale"}, "drumvale", "Match History"},
        {"both, nothing picked: the active game", {"wh40k-10e", "drumvale"}, "drumvale", "", {"wh40k-11e", "drumvale"}, "drumvale",
         "Match History Dru"},
        {"both, a third game active: the first", {"wh40k-10e", "drumvale"}, "horus-heresy", "", {"wh40k-11e", "drumvale"}, "wh40k-11e",
         "Match History"},
        {"both, picked wins", {"wh40k-11e_main", "drumvale"}, "drumvale", "wh40k", {"wh40k-11e", "drumvale"}, "wh40k-11e", "Match History"},
        {"only other games", {"horus-heresy"}, "horus-heresy", "", {"wh40k-11e"}, "wh40k-11e", "Match History"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> ids;
        for (const GameProfile& g : playGames(c.installed)) ids.emplace_back(g.id);
        EXPECT_EQ(ids, c.games);
        const GameProfile current = currentPlayGame(c.installed, c.active, c.picked);
        EXPECT_EQ(std::string(current.id), c.current);
        EXPECT_EQ(playGameTitle(current, ids.size() >= 2), c.title);
    }
}

}  // namespace
}  // namespace tallyhorn
