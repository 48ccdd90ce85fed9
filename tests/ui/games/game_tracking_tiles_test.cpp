// The six tiles and controls of the tracking panel and the primary mission matchup, each on its
// own: what they show for the cases at the edges, and that an action left out hides its control.
#include "ui/games/game_tracking_widgets.h"
#include "ui/games/primary_mission_matchup.h"
#include "ui/theme/app_icons.h"

#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>

#include "ui/support/ui_test_support.h"

namespace tallyhorn {
namespace {

using Tokens = std::vector<std::string>;

// Both rich and plain label texts go through the HTML parser, so tags and entities vanish and the
// expected tokens can be written as the words a reader sees.
std::string plainText(const QString& html) { return QTextDocumentFragment::fromHtml(html).toPlainText().toStdString(); }

// Declared ahead because the two walkers call each other: tokenOf hands a widget's layout to
// tokensOf, which hands the widgets inside it back to tokenOf.
void tokensOf(QLayout* layout, Tokens& out);

// What a column shows, top to bottom: "gap N" for a fixed space, else the widget's object name,
// with the label's plain text after ": " (a badge row: its badge text).
void tokenOf(QWidget* w, Tokens& out) {
    const std::string name = w->objectName().toStdString();
    // Labels are tested before the composite names, so a label gives one token and is not searched
    // for a layout. A label without an object name yields a token that starts with ": ".
    if (auto* label = qobject_cast<QLabel*>(w)) {
        out.push_back(name + ": " + plainText(label->text()));
        return;
    }
    // These three are containers whose text sits in a label inside them. They must hold at least
    // one label, because the result of findChild is used directly.
    if (name == "missionVpBadge" || name == "missionModeLabel" || name == "missionOrSeparator") {
        out.push_back(name + ": " + plainText(w->findChild<QLabel*>()->text()));
        return;
    }
    // Other widgets add no token of their own, just those of their layout. A button without a
    // layout therefore leaves no trace, which keeps the chevron and action buttons out of the
    // lists.
    if (w->layout()) tokensOf(w->layout(), out);
}

void tokensOf(QLayout* layout, Tokens& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        // A layout item is either a widget, a nested layout or a spacer. Spacers of height 0, such
        // as a stretch or a horizontal space, are dropped, so tokens show just the vertical gaps
        // that a reader would notice.
        if (QWidget* w = item->widget()) tokenOf(w, out);
        else if (QLayout* inner = item->layout()) tokensOf(inner, out);
        else if (QSpacerItem* gap = item->spacerItem(); gap && gap->sizeHint().height() > 0)
            out.push_back("gap " + std::to_string(gap->sizeHint().height()));
    }
}

// A null widget or one without a layout gives an empty list. A box that was not built then fails
// as a readable comparison with the expected tokens instead of crashing the run.
Tokens tokens(QWidget* w) {
    Tokens out;
    if (w && w->layout()) tokensOf(w->layout(), out);
    return out;
}

// Tests here build tiles on the stack without a shell window. The UI state is reset on both sides
// of each test, so neither an earlier suite nor a later one sees what a tile changed.
class GameTrackingTilesTest : public ::testing::Test {
protected:
    void SetUp() override { test::resetUiState(); }
    void TearDown() override {
        // Pending deletes are settled before the reset, so the reset is the last thing to touch
        // the UI state, as it is the first in SetUp.
        test::settleDeletes();
        test::resetUiState();
    }
};

// ---- SecondaryCardTile ----

SecondaryCardEntry card(std::optional<std::int64_t> scoredVp = std::nullopt, RoundScores rounds = {}) {
    SecondaryCardEntry c;
    c.missionId = "a";
    c.name = "Assassinate";
    c.scoredVp = scoredVp;
    // With both arguments left out, the card has no score and no rounds: the "absent" case of the
    // scored line. The rounds arrive by value and are moved in.
    c.roundScores = std::move(rounds);
    return c;
}

TEST_F(GameTrackingTilesTest, TheScoredLineListsRoundsOnlyWhenMoreThanOne) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> scoredVp;
        RoundScores rounds;
        const char* line;  // "" when there is none
    };
    // Rounds are written as {round, VP}. The first case gives round 3 before round 1 and expects
    // "R1: 2, R3: 4", whose parts add up to the 6 in front. With a single round the list would
    // only repeat the total, so it is left out. A score of 0 and no score both give no line.
    const Case cases[] = {
        {"two rounds, listed in ascending order", 6, {{3, 4}, {1, 2}}, "Scored 6 VP (R1: 2, R3: 4)"},
        {"one round", 6, {{2, 6}}, "Scored 6 VP"},
        {"none scored", 0, {}, ""},
        {"absent", std::nullopt, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No mission and no actions are passed, so the scored line must come from the card entry
        // alone.
        SecondaryCardTile tile(card(c.scoredVp, c.rounds), std::nullopt, {});
        auto* line = tile.findChild<QLabel*>(QStringLiteral("secondaryScoredLine"));
        // A missing label is read as the empty string, so "" in the table accepts either no label
        // or an empty one.
        EXPECT_EQ(line ? line->text().toStdString() : std::string(), c.line);
    }
}

TEST_F(GameTrackingTilesTest, ASecondaryTileShowsExactlyTheActionsItIsGiven) {
    struct Case {
        const char* name;
        bool back, recycle, discard, sendOff, score;
    };
    const Case cases[] = {
        {"all five", true, true, true, true, true},
        {"a fixed card: score only", false, false, false, false, true},
        {"read-only: none", false, false, false, false, false},
        {"tactical, nothing scored: no send off", true, true, true, false, true},
    };
    // Index i ties three lists together: this one, the counters in calls and the flags in given. A
    // new action needs a place at the same position in each.
    const std::pair<const char*, const char*> buttons[] = {{"cardReturn", "Return"},
                                                           {"cardRecycle", "Recycle"},
                                                           {"cardDiscard", "Discard"},
                                                           {"cardSendOff", "Confirm and send off"},
                                                           {"cardScore", "Score"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroed for each case, so a click counted in one case cannot satisfy the next.
        int calls[5] = {};
        SecondaryCardTile::Actions actions;
        // An action not set stays an empty function, and that alone tells the tile to leave the
        // button out; there is no separate flag for visibility.
        if (c.back) actions.onReturnCard = [&] { ++calls[0]; };
        if (c.recycle) actions.onRecycleCard = [&] { ++calls[1]; };
        if (c.discard) actions.onDiscardCard = [&] { ++calls[2]; };
        if (c.sendOff) actions.onSendOff = [&] { ++calls[3]; };
        if (c.score) actions.onScoreCard = [&] { ++calls[4]; };
        // The card has 4 VP scored in each case, even where the case name says nothing is scored.
        // The send off button thus has to follow the action given and not the score; deciding when
        // to offer it is left to the caller.
        SecondaryCardTile tile(card(4, {{1, 4}}), std::nullopt, actions);
        const bool given[] = {c.back, c.recycle, c.discard, c.sendOff, c.score};
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(buttons[i].first);
            auto* b = tile.findChild<QPushButton*>(QString::fromLatin1(buttons[i].first));
            // A mismatch ends the test here, so the code below meets either a button that should
            // exist or a null that is expected and skipped.
            ASSERT_EQ(b != nullptr, given[i]);
            if (!b) continue;
            EXPECT_EQ(b->toolTip(), QString::fromLatin1(buttons[i].second));
            // click() runs a directly connected slot before it returns, so the count can be read
            // at once. A button wired to another's action leaves its own counter at 0.
            b->click();
            EXPECT_EQ(calls[i], 1);
        }
    }
}

SecondaryMission mixedMission() {
    SecondaryMission m;
    m.id = "a";
    m.name = "Assassinate";
    // The first objective has rows of two types, so it needs a heading for each group; the second
    // has one type and needs none. Rows read as type, text, VP, optional maximum and the flag for
    // "OR": 3 with a maximum of 9 shows as "3 VP (max 9)", while 5 without one shows as "5 VP".
    SecondaryObjective mixed;
    mixed.name = "Kill a character";
    mixed.whenText = "End of your turn";
    // The first row of each group carries the flag too: it is never preceded by "OR".
    mixed.scorings = {{"fixed", "Each character", 3, 9, true},
                      {"fixed", "The warlord", 5, std::nullopt, true},
                      {"tactical", "One character", 4, std::nullopt, true}};
    SecondaryObjective single;
    single.name = "Bonus";
    single.scorings = {{"standard", "A monster", 3, std::nullopt, false}};
    m.objectives = {mixed, single};
    return m;
}

TEST_F(GameTrackingTilesTest, AnOpenSecondaryTileGroupsItsRowsByTypeOnlyWhenThereAreSeveral) {
    SecondaryCardTile tile(card(), mixedMission(), {});
    ASSERT_FALSE(tile.isExpanded());
    // The same pointer is used after opening, so the tile must keep this button and swap its icon;
    // rebuilding the header on each toggle would leave the pointer dangling.
    auto* chevron = tile.findChild<QPushButton*>(QStringLiteral("cardExpand"));
    ASSERT_NE(chevron, nullptr);
    // Icon names are compared just when the icon set has them, so the test also passes where the
    // icons are not available.
    if (AppIcons::has(QStringLiteral("chevron-down"))) {
        EXPECT_EQ(AppIcons::attachedName(chevron), "chevron-down");
    }
    // The tile is opened by its name and closed further down by the chevron, which covers both
    // controls in one pass.
    tile.findChild<QPushButton*>(QStringLiteral("secondaryCardName"))->click();
    ASSERT_TRUE(tile.isExpanded()) << "the name opens a tile whose mission is known";
    if (AppIcons::has(QStringLiteral("chevron-up"))) {
        EXPECT_EQ(AppIcons::attachedName(chevron), "chevron-up");
    }
    const Tokens shown = tokens(&tile);
    // In the fixed group "OR" stands before "The warlord" but not before "Each character",
    // although both carry the flag. The tactical row is flagged as well and, being first in its
    // own group, gets none. "Bonus" follows after an 8 pixel gap with no mode heading.
    const Tokens expected = {
        "missionRichText: Kill a character",      "missionLabeled: When: End of your turn",
        "missionModeLabel: AS A FIXED MISSION",   "missionVpBadge: 3 VP (max 9)",
        "missionRichText: Each character",        "missionOrSeparator: OR",
        "missionVpBadge: 5 VP",                   "missionRichText: The warlord",
        "missionModeLabel: AS A TACTICAL MISSION", "missionVpBadge: 4 VP",
        "missionRichText: One character",         "gap 8",
        "missionRichText: Bonus",                 "missionVpBadge: 3 VP",
        "missionRichText: A monster",
    };
    // The header and the scored line come first; the body is the rest.
    ASSERT_GE(shown.size(), expected.size());
    // Just the last 15 tokens are compared, so a change to the header does not break this check.
    // The size test above must stop the run when fewer are shown, or the start would lie before
    // the first element.
    EXPECT_EQ(Tokens(shown.end() - static_cast<std::ptrdiff_t>(expected.size()), shown.end()), expected);
    chevron->click();
    EXPECT_FALSE(tile.isExpanded());
}

TEST_F(GameTrackingTilesTest, ATileWhoseMissionIsUnknownNeverOpensButItsActionsWork) {
    int scored = 0;
    // Just the scoring action is set; the other four stay empty.
    SecondaryCardTile tile(card(), std::nullopt, {.onScoreCard = [&] { ++scored; }});
    EXPECT_EQ(tile.findChild<QPushButton*>(QStringLiteral("cardExpand")), nullptr);
    // The name is still a button here, merely disabled, so layout and lookup stay the same with or
    // without a mission.
    EXPECT_FALSE(tile.findChild<QPushButton*>(QStringLiteral("secondaryCardName"))->isEnabled());
    // Hiding the chevron is not enough: a direct call has to be refused by the tile too, since
    // there is no mission text to show.
    tile.setExpanded(true);
    EXPECT_FALSE(tile.isExpanded());
    tile.findChild<QPushButton*>(QStringLiteral("cardScore"))->click();
    EXPECT_EQ(scored, 1);
}

// ---- PrimaryMissionBlock ----

PrimaryMission primaryMission() {
    PrimaryMission m;
    m.id = "pm";
    m.name = "Storm the Lines";
    MissionObjective hold;
    hold.name = "Hold";
    hold.whenText = "End of your turn";
    // Rows read as text, VP and the exclusive flag. Flagged first, flagged later and unflagged
    // last are the three positions that decide where "OR" goes.
    hold.scorings = {{"One objective", 5, true}, {"Two objectives", 10, true}, {"More", 15, false}};
    m.objectives = {hold};
    return m;
}

TEST_F(GameTrackingTilesTest, APrimaryTileOffersScoringOnlyWithAMission) {
    struct Case {
        const char* name;
        bool mission;
        bool action;
        const char* shownName;
        bool chevron;
        bool score;
    };
    // The chevron depends on the mission alone, the score button on both mission and action. An
    // action without a mission shows neither, and the name becomes a dash.
    const Case cases[] = {
        {"no mission, an action given", false, true, "\u2014", false, false},
        {"a mission and an action", true, true, "Storm the Lines", true, true},
        {"a mission, no action", true, false, "Storm the Lines", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int scored = 0;
        std::function<void()> action;
        if (c.action) action = [&] { ++scored; };
        // Wrapping the mission in an optional gives both branches of the conditional a common
        // type; nullopt and a bare mission have none.
        PrimaryMissionBlock tile(QStringLiteral("Your Primary Mission"), c.mission ? std::optional(primaryMission()) : std::nullopt, action);
        // The title is passed in mixed case and read back in capitals, so the tile changes the
        // text itself and does not leave it to the font.
        EXPECT_EQ(tile.findChild<QLabel*>(QStringLiteral("primaryTileCaption"))->text(), "YOUR PRIMARY MISSION");
        EXPECT_EQ(tile.findChild<QLabel*>(QStringLiteral("primaryTileName"))->text().toStdString(), c.shownName);
        EXPECT_EQ(tile.findChild<QPushButton*>(QStringLiteral("primaryExpand")) != nullptr, c.chevron);
        auto* score = tile.findChild<QPushButton*>(QStringLiteral("scorePrimary"));
        ASSERT_EQ(score != nullptr, c.score);
        if (score) {
            score->click();
            EXPECT_EQ(scored, 1);
        }
        // Forced open in each case: a mission without a score action still opens for reading,
        // while a tile without a mission stays shut.
        tile.setExpanded(true);
        EXPECT_EQ(tile.isExpanded(), c.mission);
    }
}

TEST_F(GameTrackingTilesTest, AnOpenPrimaryTilePutsOrBeforeLaterExclusiveRowsOnly) {
    // No score action is given, as for a tile that can just be read. "Two objectives" must get its
    // "OR" while "More", which follows flagged rows without a flag of its own, must not.
    PrimaryMissionBlock tile(QStringLiteral("Opponent's Primary Mission"), primaryMission(), {});
    tile.findChild<QPushButton*>(QStringLiteral("primaryExpand"))->click();
    ASSERT_TRUE(tile.isExpanded());
    const Tokens shown = tokens(&tile);
    const Tokens expected = {"missionRichText: Hold",      "missionLabeled: When: End of your turn",
                             "missionVpBadge: 5 VP",       "missionRichText: One objective",
                             "missionOrSeparator: OR",     "missionVpBadge: 10 VP",
                             "missionRichText: Two objectives", "missionVpBadge: 15 VP",
                             "missionRichText: More"};
    ASSERT_GE(shown.size(), expected.size());
    EXPECT_EQ(Tokens(shown.end() - static_cast<std::ptrdiff_t>(expected.size()), shown.end()), expected);
}

// ---- BattleLogList ----

GameEvent event(std::string id, GameEventType type, std::int64_t round, std::string name, std::optional<std::int64_t> cost = std::nullopt,
                bool opponent = false, bool bottom = false) {
    GameEvent e;
    e.id = std::move(id);
    e.type = type;
    e.round = round;
    e.name = std::move(name);
    // By default an event belongs to the player, costs nothing and falls in the top half of the
    // round, so the tests spell out just what differs.
    e.cpCost = cost;
    e.isOpponent = opponent;
    e.bottomOfRound = bottom;
    return e;
}

// The log's rows as "heading" or "line / side line", top to bottom.
Tokens logRows(QWidget* log) {
    Tokens out;
    QLayout* column = log->layout();
    for (int i = 0; i < column->count(); ++i) {
        QWidget* w = column->itemAt(i)->widget();
        // Spacers and nested layouts have no widget and say nothing about the rows.
        if (!w) continue;
        if (w->objectName() == "battleLogRound") {
            // The cast is unchecked, so a widget with this name has to be a label.
            out.push_back(static_cast<QLabel*>(w)->text().toStdString());
            continue;
        }
        // Labels come in the order in which they were added to the row, so the main line must be
        // created before the side line for "line / side line" to hold.
        const QList<QLabel*> labels = w->findChildren<QLabel*>();
        QStringList texts;
        // Empty labels are skipped, or a row with nothing in one of them would gain a stray " / ".
        for (QLabel* l : labels)
            if (!l->text().isEmpty()) texts << l->text();
        out.push_back(texts.join(QStringLiteral(" / ")).toStdString());
    }
    return out;
}

TEST_F(GameTrackingTilesTest, TheBattleLogWritesEachKindOfEvent) {
    struct Case {
        GameEvent event;
        const char* row;
    };
    // A cost of 0 and no cost read the same, and just a cost above that adds ", 2 CP". The
    // opponent flag picks Bob instead of Ann and the bottom flag picks "Bottom"; e3 sets both, e4
    // and e5 one each, so a mix-up of the two would show.
    const Case cases[] = {
        {event("e1", GameEventType::stratagem, 1, "Fire Overwatch", 0), "Fire Overwatch / Ann \u00B7 Top"},
        {event("e2", GameEventType::stratagem, 1, "Fire Overwatch"), "Fire Overwatch / Ann \u00B7 Top"},
        {event("e3", GameEventType::stratagem, 1, "Fire Overwatch", 2, true, true), "Fire Overwatch, 2 CP / Bob \u00B7 Bottom"},
        {event("e4", GameEventType::unitKilled, 1, "Intercessors", std::nullopt, true), "Intercessors destroyed / Bob \u00B7 Top"},
        {event("e5", GameEventType::oneShotWeapon, 1, "Hunter-killer missile", std::nullopt, false, true), "Hunter-killer missile fired / Ann \u00B7 Bottom"},
        {event("e6", GameEventType::oncePerBattleAbility, 1, "Rites of Battle"), "Rites of Battle used / Ann \u00B7 Top"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        BattleLogList log({c.event}, "Ann", "Bob", {});
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(logRows(&log), (Tokens{"Round 1", c.row}));
        EXPECT_EQ(log.findChild<QPushButton*>(QStringLiteral("battleLogDelete")), nullptr) << "no delete action given";
    }
    // Without events there must be no round heading either.
    BattleLogList empty({}, "Ann", "Bob", {});
    EXPECT_TRUE(logRows(&empty).empty());
}

TEST_F(GameTrackingTilesTest, TheBattleLogGroupsByRoundInLoggedOrderAndKeepsItsRows) {
    // Logged as rounds 3, 1, 3. The headings are sorted by round, but inside round 3 "First" stays
    // ahead of "Third" as they were logged.
    std::vector<GameEvent> events = {event("a", GameEventType::unitKilled, 3, "First"), event("b", GameEventType::unitKilled, 1, "Second"),
                                     event("c", GameEventType::unitKilled, 3, "Third")};
    std::vector<std::string> deleted;
    BattleLogList log(events, "Ann", "Bob", [&](const GameEvent& e) { deleted.push_back(e.name); });
    EXPECT_EQ(logRows(&log), (Tokens{"Round 1", "Second destroyed / Ann \u00B7 Top", "Round 3", "First destroyed / Ann \u00B7 Top",
                                     "Third destroyed / Ann \u00B7 Top"}));
    // Rows are found by the event id they carry and not by their text, because the steps below
    // change that text.
    auto rowOf = [&](const char* id) -> QWidget* {
        for (QWidget* row : log.findChildren<QWidget*>(QStringLiteral("battleLogRow")))
            if (row->property("eventId").toString() == QLatin1String(id)) return row;
        return nullptr;
    };
    // Held as a raw pointer over all the steps to show that the very same widget survives.
    // Comparing texts could not tell a kept row from a rebuilt one.
    QWidget* first = rowOf("a");
    ASSERT_NE(first, nullptr);

    struct Step {
        const char* name;
        std::function<void(std::vector<GameEvent>&)> edit;
        bool moved;  // rows came, went or moved
        Tokens rows;
    };
    // The steps build on each other, since each one edits the same list: the name given in the
    // second step still shows in the fourth. Changing their order means changing the expected
    // rows.
    const Step steps[] = {
        {"the same log", [](std::vector<GameEvent>&) {}, false,
         {"Round 1", "Second destroyed / Ann \u00B7 Top", "Round 3", "First destroyed / Ann \u00B7 Top", "Third destroyed / Ann \u00B7 Top"}},
        {"a renamed event", [](std::vector<GameEvent>& e) { e[0].name = "Renamed"; }, false,
         {"Round 1", "Second destroyed / Ann \u00B7 Top", "Round 3", "Renamed destroyed / Ann \u00B7 Top", "Third destroyed / Ann \u00B7 Top"}},
        {"a new event in a new round", [](std::vector<GameEvent>& e) { e.push_back(event("d", GameEventType::unitKilled, 2, "Fourth")); }, true,
         {"Round 1", "Second destroyed / Ann \u00B7 Top", "Round 2", "Fourth destroyed / Ann \u00B7 Top", "Round 3",
          "Renamed destroyed / Ann \u00B7 Top", "Third destroyed / Ann \u00B7 Top"}},
        {"the only event of round 1 gone", [](std::vector<GameEvent>& e) { e.erase(e.begin() + 1); }, true,
         {"Round 2", "Fourth destroyed / Ann \u00B7 Top", "Round 3", "Renamed destroyed / Ann \u00B7 Top", "Third destroyed / Ann \u00B7 Top"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit(events);
        // The result tells the caller whether the set or order of rows changed. A new name alone
        // rewrites a row in place and returns false.
        EXPECT_EQ(log.setEvents(events, "Ann", "Bob"), step.moved);
        // Settled before the lookups, so that a removed row still waiting for its deletion cannot
        // be found by its id.
        test::settleDeletes();
        EXPECT_EQ(logRows(&log), step.rows);
        EXPECT_EQ(rowOf("a"), first) << "the row of an event that stays is kept";
    }
    EXPECT_EQ(rowOf("b"), nullptr);
    // Delete hands over the event as it is now shown.
    first->findChild<QPushButton*>(QStringLiteral("battleLogDelete"))->click();
    EXPECT_EQ(deleted, std::vector<std::string>{"Renamed"});
}

// ---- StepperControl, ApproachToggle, HeroTotal ----

TEST_F(GameTrackingTilesTest, AStepperEnablesOnlyTheButtonsWithAnAction) {
    struct Case {
        const char* name;
        bool decrement, increment;
    };
    const Case cases[] = {{"both", true, true}, {"no decrement", false, true}, {"no increment", true, false}, {"neither", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int down = 0;
        int up = 0;
        // Left empty when the case has no action, which is how the stepper learns that a side is
        // off.
        std::function<void()> onDown;
        std::function<void()> onUp;
        if (c.decrement) onDown = [&] { ++down; };
        if (c.increment) onUp = [&] { ++up; };
        StepperControl stepper(QStringLiteral("3"), 32, QStringLiteral("minus"), onDown, QStringLiteral("plus"), onUp);
        EXPECT_EQ(stepper.valueLabel()->text(), "3");
        EXPECT_EQ(stepper.decrementButton()->isEnabled(), c.decrement);
        EXPECT_EQ(stepper.incrementButton()->isEnabled(), c.increment);
        // The keys step as the buttons do, and only where a button is enabled.
        for (int key : {Qt::Key_Minus, Qt::Key_Left, Qt::Key_Plus, Qt::Key_Right}) {
            // Sent straight to the stepper, so the test needs neither a visible window nor the
            // keyboard focus.
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(&stepper, &press);
        }
        // Two keys lead each way, Minus and Left down, Plus and Right up, which makes 2 calls
        // where there is an action. With none, the keys must not call an empty function, which
        // would throw.
        EXPECT_EQ(down, c.decrement ? 2 : 0);
        EXPECT_EQ(up, c.increment ? 2 : 0);
    }
}

TEST_F(GameTrackingTilesTest, TheApproachToggleReportsEveryTapAndShowsOnlyTheChosenSegment) {
    struct Case {
        const char* name;
        std::optional<SecondaryApproach> selected;
        bool tactical, fixed;  // shown selected
    };
    // With nothing selected yet, neither segment may look chosen; there is no default.
    const Case cases[] = {{"pending", std::nullopt, false, false},
                          {"tactical", SecondaryApproach::tactical, true, false},
                          {"fixed", SecondaryApproach::fixed, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SecondaryApproach> picked;
        ApproachToggle toggle(c.selected, [&](SecondaryApproach a) { picked.push_back(a); });
        auto* tactical = toggle.findChild<QPushButton*>(QStringLiteral("approach:Tactical"));
        auto* fixed = toggle.findChild<QPushButton*>(QStringLiteral("approach:Fixed"));
        ASSERT_TRUE(tactical && fixed);
        EXPECT_EQ(tactical->isChecked(), c.tactical);
        EXPECT_EQ(fixed->isChecked(), c.fixed);
        // Both segments are tapped in each case, so one of the taps may land on the segment
        // already chosen. That one is reported too.
        tactical->click();
        fixed->click();
        EXPECT_EQ(picked, (std::vector<SecondaryApproach>{SecondaryApproach::tactical, SecondaryApproach::fixed}));
        // A checkable button flips its own state on a click, so the toggle has to put the given
        // selection back after reporting.
        EXPECT_EQ(tactical->isChecked(), c.tactical) << "a tap reports; the caller decides what is selected";
        EXPECT_EQ(fixed->isChecked(), c.fixed);
    }
}

TEST_F(GameTrackingTilesTest, TheHeroTotalIsTheDecimalValue) {
    for (std::int64_t total : {0, 7, 105}) {
        // The label comes back as a plain pointer without a parent, so the test has to own and
        // free it.
        std::unique_ptr<QLabel> hero(heroTotal(total));
        EXPECT_EQ(hero->text(), QString::number(total));
    }
}

// ---- PrimaryMissionMatchup ----

TEST_F(GameTrackingTilesTest, TheMatchupShowsACardForEachTitleGiven) {
    struct Case {
        const char* name;
        std::optional<QString> playerTitle, opponentTitle;
        Tokens titles;
    };
    // A title left out removes that side's card, though both missions are passed in each case.
    // With both titles the player's card comes first, and each title is shown in capitals.
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, {}},
        {"the opponent's only", std::nullopt, QStringLiteral("Opponent's Primary Mission (Hold)"), {"OPPONENT'S PRIMARY MISSION (HOLD)"}},
        {"both", QStringLiteral("Yours"), QStringLiteral("Theirs"), {"YOURS", "THEIRS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrimaryMissionMatchup matchup(primaryMission(), primaryMission(), c.playerTitle, c.opponentTitle);
        Tokens titles;
        for (QLabel* l : matchup.findChildren<QLabel*>(QStringLiteral("matchupTitle"))) titles.push_back(l->text().toStdString());
        EXPECT_EQ(titles, c.titles);
    }
}

TEST_F(GameTrackingTilesTest, TheMatchupRulesBoxFollowsTheMissionsContent) {
    MissionAction effectOnly;
    effectOnly.name = "Sabotage";
    effectOnly.effectText = "Place a marker.";
    // The second row is flagged and the first is not. In this box no "OR" is expected between
    // them.
    MissionObjective unnamed;
    unnamed.whenText = "Any turn";
    unnamed.scorings = {{"Hold it", 5, false}, {"Hold more", 8, true}};
    MissionObjective quoted;
    quoted.name = "\u2018Seize\u2019 the \u201Ccentre\u201D";
    struct Case {
        const char* name;
        std::optional<std::string> description;
        std::vector<MissionObjective> objectives;
        std::vector<MissionAction> actions;
        Tokens box;
    };
    // The expected lists also fix the spacing. After a description come 10 pixels, then 2 above
    // the "When" line and 4 above each row; with actions alone the caption comes first, without a
    // gap above it.
    const Case cases[] = {
        {"nothing at all", std::nullopt, {}, {}, {"matchupNoDetails: See the mission pack for full details."}},
        {"an empty description counts as none", std::string(), {}, {}, {"matchupNoDetails: See the mission pack for full details."}},
        {"actions only: no gap above the caption",
         std::nullopt,
         {},
         {effectOnly},
         {"matchupActionsCaption: ACTIONS", "gap 6", "missionRichText: Sabotage", "missionLabeled: Effect: Place a marker."}},
        {"an unnamed objective: its when line and rows, no OR between them",
         std::string("Hold the line."),
         {unnamed},
         {},
         {"missionRichText: Hold the line.", "gap 10", "gap 2", "missionLabeled: When: Any turn", "gap 4", "missionVpBadge: 5 VP",
          "missionRichText: Hold it", "gap 4", "missionVpBadge: 8 VP", "missionRichText: Hold more"}},
        {"curly quotes made straight", std::nullopt, {quoted}, {}, {"missionRichText: 'Seize' the \"centre\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrimaryMission m;
        m.name = "Mission";
        m.description = c.description;
        m.objectives = c.objectives;
        m.actions = c.actions;
        // Leaving out the opponent's title leaves one card, so the lookups by name below can find
        // just one mission name and one rules box.
        PrimaryMissionMatchup matchup(m, std::nullopt, QStringLiteral("Yours"), std::nullopt);
        EXPECT_EQ(matchup.findChild<QLabel*>(QStringLiteral("matchupMissionName"))->text(), "Mission");
        EXPECT_EQ(tokens(matchup.findChild<QWidget*>(QStringLiteral("matchupRules"))), c.box);
    }
    // A title without a mission keeps its card: the name turns into a dash, a notice takes the
    // place of the rules and no box is built.
    PrimaryMissionMatchup none(std::nullopt, std::nullopt, QStringLiteral("Yours"), std::nullopt);
    EXPECT_EQ(none.findChild<QLabel*>(QStringLiteral("matchupMissionName"))->text(), "\u2014");
    EXPECT_NE(none.findChild<QLabel*>(QStringLiteral("matchupNoMission")), nullptr);
    EXPECT_EQ(none.findChild<QWidget*>(QStringLiteral("matchupRules")), nullptr);
}

}  // namespace
}  // namespace tallyhorn
