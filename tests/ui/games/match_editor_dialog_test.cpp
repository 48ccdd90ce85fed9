/*
 * Drives the match editor as a user would and checks what reaches the match history. The fixture
 * stores one finished game as m1 and opens the editor through runMatchEditor, whose future gives
 * true after a save and false after Cancel, dismissal or the loss of the screen it was opened
 * from. Edits gather in the dialog's working values and are written on Save, which first asks for
 * scores in a sheet when the outcome is a concession or final scores. The round editors take a
 * game and hand back an edited copy, so their changes pass through those working values too.
 * Dialogs and sheets appear through the event loop, which is why the tests poll for them before
 * touching them.
 */
#include "ui/games/match_editor_dialog.h"

#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include "app/games/match_history_service.h"
#include "app/reference/reference_data_provider.h"
#include "app/shell/app_controller.h"
#include "app/lists/list_store.h"
#include "core/roster/army_list_metadata.h"
#include "app/base/service_registry.h"
#include "ui/games/game_tracking_widgets.h"
#include "ui/games/match_controls.h"
#include "ui/games/match_round_editors.h"
#include "ui/games/tag_editor.h"
#include "ui/games/game_start_support.h"
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_async.h"

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::shownDialog;
using test::waitUntil;

// Setting the flag converts nothing: the stored time value stays as fromLocalFields made it.
DateTime utcAt(int y, int mo, int d, int h, int mi, int sec) {
    DateTime t = DateTime::fromLocalFields(y, mo, d, h, mi, sec);
    t.isUtc = true;
    return t;
}

// A reference whose detachments carry the given disposition labels, or that fails.
class DispositionProvider : public ReferenceDataProvider {
public:
    // Read when the labels are requested, so a test can still set it after SetUp, as long as the
    // editor is not open yet.
    bool fail = false;
    // Pairs of a detachment name and the disposition labels it offers.
    std::vector<std::pair<std::string, std::vector<std::string>>> labels;
    Future<std::vector<std::pair<std::string, std::vector<std::string>>>> getDetachmentDispositionLabels() override {
        // Thrown from the call itself rather than delivered through the future, so the caller
        // meets it before it has anything to wait for.
        if (fail) throw std::runtime_error("reference offline");
        return Future<std::vector<std::pair<std::string, std::vector<std::string>>>>::ready(labels);
    }
};

// A finished game: Ann (Orks, "Bold") against Bob (Necrons), 30 to 20 over two rounds.
GameScoreState annVsBob() {
    // Index 0 is round 1. Ann's total is 10 + 12 + 8 = 30 and Bob's 15 + 5 = 20; Ann also gains 1
    // + 1 = 2 command points in round 1. Later tests count on these sums.
    PlayerScore ann = PlayerScore::fresh({"Ann", "Orks", {"War Horde"}, "Bold"});
    PlayerScore bob = PlayerScore::fresh({"Bob", "Necrons", {"Awakened"}, std::nullopt});
    ann.rounds[0].primary = 10;
    ann.rounds[1].primary = 12;
    ann.rounds[1].secondary = 8;
    ann.rounds[0].cpAuto = 1;
    ann.rounds[0].cpExtra = 1;
    bob.rounds[0].primary = 15;
    bob.rounds[1].secondary = 5;
    // The fixture saves no army list, so list-1 points at nothing unless a test adds it. The
    // disposition "Bold" matters as well, since it becomes an option in the editor's boxes.
    GameScoreState g = GameScoreState::initial({.matchId = "m1", .name = "Ann vs Bob", .listId = "list-1", .player = ann, .opponent = bob,
                                                .tags = {"league"}});
    // The two answers differ on purpose of coverage: one chip pair starts on "You" and the other
    // on "Opponent".
    g.playerDeployedFirst = true;
    g.playerWentFirst = false;
    g.notes = "Close one";
    return g;
}

// Gives each test a history with one match and a plain widget in the role of the history screen.
// The editor is opened from that widget, so deleting it imitates the user leaving the screen.
class MatchEditorTest : public test::ShellFixture {
protected:
    void SetUp() override {
        // The base goes first because root_, the parent of the screen below, comes from it.
        ShellFixture::SetUp();
        provider = std::make_shared<DispositionProvider>();
        // The empty label is there to be dropped: it must not turn up as an item in the
        // disposition boxes.
        provider->labels = {{"War Horde", {"Bold", "Cunning"}}, {"Awakened", {"Patient", ""}}};
        // Set on the class, not on one dialog, so it would carry over into later tests if TearDown
        // did not reset it.
        MatchEditorDialog::setProviderForTests(provider);
        MatchHistoryService::Dependencies deps;
        deps.isOnline = [] { return Future<bool>::ready(false); };
        deps.directory = dataDir.path() + "/match_history";
        // The registry holds the service; this is a plain pointer into it and must not be deleted.
        history = &ServiceRegistry::shared().put(std::make_shared<MatchHistoryService>(deps));
        screen = new QWidget(root_);
        // The 15 seconds are there so that a save which rounds the time to minutes is noticed.
        record = std::make_unique<MatchRecord>(store(annVsBob(), utcAt(2025, 3, 7, 18, 30, 15)));
    }
    void TearDown() override {
        MatchEditorDialog::setProviderForTests(nullptr);
        ShellFixture::TearDown();
    }
    // Waits until the history has taken the record and returns the record as built. Tests compare
    // that copy with stored() to show that nothing was written.
    MatchRecord store(const GameScoreState& g, const DateTime& at) {
        MatchRecord r = MatchRecord::fromGame(g, at);
        test::waitFor(history->addRecord(r));
        return r;
    }
    // The reference points into the history's own list, so an add, update or delete can invalidate
    // it. Copy the record when it must survive a change, as the Cancel test does with its starting
    // version. An unknown id throws, which fails the test.
    const MatchRecord& stored(const std::string& id = "m1") const {
        for (const auto& r : history->records.value())
            if (r.id() == id) return r;
        throw std::runtime_error("no record " + id);
    }
    // Opens the editor on the record and waits for it.
    MatchEditorDialog* open(Future<bool>& done, std::optional<MatchRecord> which = std::nullopt) {
        // Without a second argument the editor gets the copy made in SetUp, even if the stored
        // match has changed since. Pass stored() to continue from the latest version.
        done = runMatchEditor(screen, which ? *which : *record);
        // Gives null after ten seconds without a visible editor, so callers assert on the result
        // before using it.
        if (!waitUntil([] { return shownDialog<MatchEditorDialog>(QStringLiteral("matchEditorDialog")) != nullptr; }, 10s)) return nullptr;
        return shownDialog<MatchEditorDialog>(QStringLiteral("matchEditorDialog"));
    }
    template <class T = QWidget>
    static T* in(QWidget* scope, const QString& name) {
        // A null scope gives null, so lookups can be chained and one assertion covers a missing
        // dialog and a missing widget.
        return scope ? scope->findChild<T*>(name) : nullptr;
    }
    // Reports false for a button that is missing or disabled instead of failing later. Events are
    // processed after the click so that its effects can be checked at once; the scope is not
    // touched again, because the click may have closed it.
    static bool tap(QWidget* scope, const QString& name) {
        auto* b = in<QAbstractButton>(scope, name);
        if (!b || !b->isEnabled()) return false;
        b->click();
        test::processEvents();
        return true;
    }
    // The button must exist. A property that was never set reads as false.
    static bool selected(QWidget* scope, const QString& name) { return in<QPushButton>(scope, name)->property("selected").toBool(); }
    // Waits up to five seconds for a visible sheet with exactly this title and gives null if none
    // comes. Matching the title keeps it from picking up another sheet that is still around.
    GameSheet* sheet(const QString& title) {
        GameSheet* found = nullptr;
        waitUntil([&] {
            for (QWidget* w : root_->findChildren<QWidget*>(QStringLiteral("gameSheet")))
                if (w->isVisible() && w->findChild<QLabel*>(QStringLiteral("gameSheetTitle"))->text() == title) found = static_cast<GameSheet*>(w);
            return found != nullptr;
        }, 5s);
        return found;
    }
    // Confirms the stepper sheet of that title with a value.
    bool step(const QString& title, std::int64_t value) {
        GameSheet* s = sheet(title);
        if (!s) return false;
        // Stepped as a user steps it: the sheet hears each step.
        for (QWidget* w : s->findChildren<QWidget*>(QStringLiteral("bigValueEditor"))) {
            // Goes up or down one step at a time: from 10 to 14 takes four increments and no
            // decrement. The limit of 200 ends the loop when the editor refuses to go further, for
            // instance at its own lowest or highest value.
            auto* e = static_cast<BigValueEditor*>(w);
            for (int guard = 0; e->value() < value && guard < 200; ++guard) e->increment();
            for (int guard = 0; e->value() > value && guard < 200; ++guard) e->decrement();
        }
        // The value takes effect through Confirm; until then it lives in the sheet alone.
        return tap(s, QStringLiteral("sheetDone:Confirm"));
    }

    test::TemporaryDataDirectory dataDir;
    std::shared_ptr<DispositionProvider> provider;
    MatchHistoryService* history = nullptr;
    // Becomes null by itself when a test deletes the widget.
    QPointer<QWidget> screen;
    std::unique_ptr<MatchRecord> record;
};

TEST_F(MatchEditorTest, CancelAndDismissalChangeNothingAndSaveWritesOneNewVersion) {
    // A copy, since the later save replaces the stored record.
    const MatchRecord before = stored();
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "dismissed" : "Cancel");
        Future<bool> done;
        MatchEditorDialog* d = open(done);
        ASSERT_NE(d, nullptr);
        // A text field, a chip, the list link and a tag are all changed, so a cancelled edit that
        // leaks through any of them shows up below.
        in<QLineEdit>(d, QStringLiteral("matchNameField"))->setText(QStringLiteral("Renamed"));
        ASSERT_TRUE(tap(d, QStringLiteral("scoringChip:WTC")));
        ASSERT_TRUE(tap(d, QStringLiteral("unlinkButton")));
        in<TagEditor>(d, QStringLiteral("matchTagEditor"))->addFrom("grudge");
        // Called through QDialog, where reject is public; being virtual, it still reaches an
        // override.
        if (escape) static_cast<QDialog*>(d)->reject();  // Escape, the back action
        else ASSERT_TRUE(tap(d, QStringLiteral("matchEditorCancel")));
        EXPECT_FALSE(test::awaitValue(done, 5s));
        // Compares whole records, not just the fields edited above.
        EXPECT_EQ(stored(), before);
    }
    // Saving without changes: the same match, a new update time.
    Future<bool> done;
    MatchEditorDialog* d = open(done);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(tap(d, QStringLiteral("matchEditorSave")));
    EXPECT_TRUE(test::awaitValue(done, 5s));
    // Saving replaces the record with the same id instead of adding a second one.
    ASSERT_EQ(history->records.value().size(), 1u);
    const MatchRecord& after = stored();
    // Compared part by part, because the update time is meant to differ.
    EXPECT_EQ(after.game(), before.game());
    EXPECT_EQ(after.name(), before.name());
    EXPECT_EQ(after.completedAt(), before.completedAt()) << "whole seconds survive the local round trip";
    EXPECT_GT(after.updatedAt().micros, before.updatedAt().micros);
}

TEST_F(MatchEditorTest, EveryWorkingValueReachesTheSavedGame) {
    Future<bool> done;
    MatchEditorDialog* d = open(done);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Edit match"));
    auto* name = in<QLineEdit>(d, QStringLiteral("matchNameField"));
    name->clear();
    name->insert(QString(81, QLatin1Char('n')));  // as a paste would
    EXPECT_EQ(name->text().size(), 80) << "an 81st character cannot be typed";
    EXPECT_EQ(in<QLabel>(d, QStringLiteral("matchNameCounter"))->text(), QStringLiteral("80/80"));
    // Tapping the selected chip unsets the value; the other side's chip sets it.
    EXPECT_TRUE(selected(d, QStringLiteral("deployedFirstChip:You")));
    // The value has three states: you, opponent or unset. After this tap neither chip is selected,
    // and the saved game holds an empty optional instead of false.
    ASSERT_TRUE(tap(d, QStringLiteral("deployedFirstChip:You")));
    EXPECT_FALSE(selected(d, QStringLiteral("deployedFirstChip:You")));
    EXPECT_FALSE(selected(d, QStringLiteral("deployedFirstChip:Opponent")));
    EXPECT_TRUE(selected(d, QStringLiteral("firstTurnChip:Opponent")));
    // From "Opponent" straight to "You": the other chip replaces the value without unsetting it
    // first.
    ASSERT_TRUE(tap(d, QStringLiteral("firstTurnChip:You")));
    ASSERT_TRUE(tap(d, QStringLiteral("scoringChip:WTC")));
    EXPECT_FALSE(selected(d, QStringLiteral("scoringChip:Normal")));
    in<QCheckBox>(d, QStringLiteral("eventGameSwitch"))->setChecked(true);
    in<PublicMatchSwitch>(d, QStringLiteral("publicMatchSwitch"))->box()->setChecked(true);
    in<MatchNotesField>(d, QStringLiteral("matchNotesField"))->setText(QStringLiteral("   \n  "));
    // The tag is tidied on entry: the hash goes and the double space becomes one, giving "Grudge
    // match" after the existing "league".
    in<TagEditor>(d, QStringLiteral("matchTagEditor"))->addFrom("#Grudge  match");
    // Dispositions: the reference's labels, the stored records' and this one's, sorted.
    auto* mine = in<QComboBox>(d, QStringLiteral("dispositionBox:player"));
    auto* theirs = in<QComboBox>(d, QStringLiteral("dispositionBox:opponent"));
    ASSERT_TRUE(mine && theirs);
    QStringList items;
    for (int i = 0; i < mine->count(); ++i) items << mine->itemText(i);
    // "None" comes first, ahead of the sorted labels. "Bold" is offered by the reference and also
    // held by the record, yet it is listed once, and the empty label is gone.
    EXPECT_EQ(items, (QStringList{"None", "Bold", "Cunning", "Patient"}));
    EXPECT_EQ(mine->currentText(), QStringLiteral("Bold"));
    EXPECT_EQ(theirs->currentText(), QStringLiteral("None"));
    // Index 0 is "None", which clears the disposition in the saved game.
    mine->setCurrentIndex(0);
    // On a box that cannot be typed into, this selects the matching item and does nothing if there
    // is none.
    theirs->setCurrentText(QStringLiteral("Patient"));
    ASSERT_TRUE(tap(d, QStringLiteral("unlinkButton")));
    EXPECT_EQ(d->linkedListText(), QStringLiteral("Not linked"));
    EXPECT_FALSE(in<QWidget>(d, QStringLiteral("unlinkButton"))->isVisible());
    ASSERT_TRUE(tap(d, QStringLiteral("matchEditorSave")));
    EXPECT_TRUE(test::awaitValue(done, 5s));

    const MatchRecord& saved = stored();
    const GameScoreState& g = saved.game();
    EXPECT_EQ(saved.name(), std::string(80, 'n'));
    // The name is kept both in the record and in its game, and a rename must reach both.
    EXPECT_EQ(g.name, saved.name());
    EXPECT_FALSE(g.playerDeployedFirst.has_value());
    EXPECT_EQ(g.playerWentFirst, std::optional<bool>(true));
    EXPECT_TRUE(g.wtcScoring);
    EXPECT_TRUE(g.isEvent);
    EXPECT_TRUE(g.isPublic);
    EXPECT_FALSE(g.notes.has_value()) << "blank notes are cleared";
    EXPECT_EQ(g.tags, (std::vector<std::string>{"league", "Grudge match"}));
    EXPECT_FALSE(g.player.disposition.has_value());
    EXPECT_EQ(g.opponent.disposition, std::optional<std::string>("Patient"));
    // No link is stored as an empty string, not as an empty optional.
    EXPECT_EQ(g.listId, "");
}

TEST_F(MatchEditorTest, ABlankNameKeepsTheNameAndListNamesFollowTheSavedLists) {
    Future<bool> done;
    MatchEditorDialog* d = open(done);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->linkedListText(), QStringLiteral("Unknown list (deleted)")) << "no saved list has that id";
    // Blanks alone count as no name, so the save goes through with the old one.
    in<QLineEdit>(d, QStringLiteral("matchNameField"))->setText(QStringLiteral("   "));
    ASSERT_TRUE(tap(d, QStringLiteral("matchEditorSave")));
    EXPECT_TRUE(test::awaitValue(done, 5s));
    EXPECT_EQ(stored().name(), "Ann vs Bob");
    EXPECT_EQ(stored().game().listId, "list-1") << "a deleted list stays linked until changed";
}

TEST_F(MatchEditorTest, OutcomesOpenFromTheRecordAndAskForTheScoresOnEverySave) {
    struct Case {
        const char* what;
        // 0 means the player conceded and 1 the opponent; the last case shows that 7 is also read
        // as the opponent. A concession decides the chip even when an override is set, and an
        // override alone selects "final scores".
        std::optional<std::int64_t> concededBy;
        std::optional<std::int64_t> override;
        QString selectedChip;
    };
    const Case cases[] = {
        {"played out", std::nullopt, std::nullopt, "outcomeChip:played"},
        {"final scores", std::nullopt, 41, "outcomeChip:finalScores"},
        {"you conceded", 0, 3, "outcomeChip:youConceded"},
        {"opponent conceded", 1, 50, "outcomeChip:opponentConceded"},
        {"another concession value", 7, std::nullopt, "outcomeChip:opponentConceded"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameScoreState g = annVsBob();
        // Ids run from o0 to o4, so the cases never collide with each other or with m1.
        g.matchId = "o" + std::to_string(n++);
        g.concededBy = c.concededBy;
        g.player.finalScoreOverride = c.override;
        const MatchRecord r = store(g, utcAt(2025, 3, 8, 12, 0, 0));
        Future<bool> done;
        MatchEditorDialog* d = open(done, r);
        ASSERT_NE(d, nullptr);
        // All four chips are checked, which proves that exactly one is selected.
        for (const char* chip : {"outcomeChip:played", "outcomeChip:finalScores", "outcomeChip:youConceded", "outcomeChip:opponentConceded"})
            EXPECT_EQ(selected(d, chip), c.selectedChip == chip) << chip;
        // The label uses the player's name from the record.
        EXPECT_EQ(in<QPushButton>(d, QStringLiteral("outcomeChip:youConceded"))->text(), QStringLiteral("Ann conceded"));
        d->pressCancel();
        EXPECT_FALSE(test::awaitValue(done, 5s));
    }

    // A concession saved without changes asks again, starting from the scores entered before;
    // closing the sheet without an answer stores nothing.
    GameScoreState g = annVsBob();
    g.matchId = "c1";
    g.concededBy = 1;
    g.player.finalScoreOverride = 50;
    g.opponent.finalScoreOverride = 12;
    const MatchRecord conceded = store(g, utcAt(2025, 3, 9, 12, 0, 0));
    Future<bool> done;
    MatchEditorDialog* d = open(done, conceded);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(tap(d, QStringLiteral("matchEditorSave")));
    GameSheet* s = sheet(QStringLiteral("Confirm concession"));
    ASSERT_NE(s, nullptr);
    // The sheet starts from the stored overrides, 50 and 12, not from the round totals of 30 and
    // 20.
    EXPECT_EQ(in<QLineEdit>(s, QStringLiteral("concessionPlayerScore"))->text(), QStringLiteral("50"));
    EXPECT_EQ(in<QLineEdit>(s, QStringLiteral("concessionOpponentScore"))->text(), QStringLiteral("12"));
    ASSERT_TRUE(tap(s, QStringLiteral("sheetCancel")));
    // Cancelling the sheet ends the whole edit: the future gives false although nobody pressed the
    // editor's own Cancel.
    EXPECT_FALSE(test::awaitValue(done, 5s));
    EXPECT_EQ(stored("c1"), conceded);

    // The same concession answered: the scores entered, conceded by the opponent.
    d = open(done, conceded);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(tap(d, QStringLiteral("matchEditorSave")));
    s = sheet(QStringLiteral("Confirm concession"));
    ASSERT_NE(s, nullptr);
    in<QLineEdit>(s, QStringLiteral("concessionPlayerScore"))->setText(QStringLiteral("44"));
    in<QLineEdit>(s, QStringLiteral("concessionOpponentScore"))->setText(QStringLiteral("9"));
    // The button names the winner, so with the opponent conceding it has to be Ann.
    ASSERT_TRUE(tap(s, QStringLiteral("sheetDone:Confirm Ann wins")));
    EXPECT_TRUE(test::awaitValue(done, 5s));
    EXPECT_EQ(stored("c1").game().concededBy, std::optional<std::int64_t>(1));
    EXPECT_EQ(stored("c1").game().player.finalScoreOverride, std::optional<std::int64_t>(44));
    EXPECT_EQ(stored("c1").game().opponent.finalScoreOverride, std::optional<std::int64_t>(9));

    // From a concession to "Played out": both overrides and the concession go, totals come from the rounds.
    d = open(done, stored("c1"));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(tap(d, QStringLiteral("outcomeChip:played")));
    // "Played out" needs no scores, so this save finishes without a sheet.
    ASSERT_TRUE(tap(d, QStringLiteral("matchEditorSave")));
    EXPECT_TRUE(test::awaitValue(done, 5s));
    const GameScoreState& played = stored("c1").game();
    EXPECT_FALSE(played.concededBy.has_value());
    EXPECT_FALSE(played.player.finalScoreOverride.has_value());
    EXPECT_FALSE(played.opponent.finalScoreOverride.has_value());
    EXPECT_EQ(stored("c1").playerTotal(), 30);
    EXPECT_EQ(stored("c1").opponentTotal(), 20);
}

TEST_F(MatchEditorTest, RoundScoresEditedFirstFeedTheFinalScoresSheetAndYouConcededSetsZero) {
    Future<bool> done;
    MatchEditorDialog* d = open(done);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(tap(d, QStringLiteral("roundScoresButton")));
    ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("roundScoresDialog")) != nullptr; }, 5s));
    QDialog* rounds = shownDialog(QStringLiteral("roundScoresDialog"));
    ASSERT_TRUE(tap(rounds, QStringLiteral("primaryCell:player:1")));
    ASSERT_TRUE(step(QStringLiteral("Primary \u00B7 Round 1"), 14)) << "the scoreboard's own stepper";
    ASSERT_TRUE(waitUntil([&] { return rounds->isVisible(); }, 5s)) << "the editor comes back after its sheet";
    ASSERT_TRUE(tap(rounds, QStringLiteral("roundEditorDone")));
    // Polled, because the round editor hands its result back after it has closed.
    ASSERT_TRUE(waitUntil([&] { return d->values().game.player.roundFor(1).primary == 14; }, 5s));
    EXPECT_EQ(stored().game().player.roundFor(1).primary, 10) << "nothing is stored before Save";
    // Ann's round 1 primary went from 10 to 14, so the line shows 14 + 12 + 8 = 34.
    EXPECT_TRUE(in<QLabel>(d, QStringLiteral("matchScoreLine"))->text().contains(QStringLiteral("34")));

    ASSERT_TRUE(tap(d, QStringLiteral("outcomeChip:finalScores")));
    ASSERT_TRUE(tap(d, QStringLiteral("matchEditorSave")));
    GameSheet* s = sheet(QStringLiteral("Final scores"));
    ASSERT_NE(s, nullptr);
    // With no overrides stored, the sheet is filled from the working rounds, including the edit
    // that has not been saved yet.
    EXPECT_EQ(in<QLineEdit>(s, QStringLiteral("concessionPlayerScore"))->text(), QStringLiteral("34"));
    EXPECT_EQ(in<QLineEdit>(s, QStringLiteral("concessionOpponentScore"))->text(), QStringLiteral("20"));
    in<QLineEdit>(s, QStringLiteral("concessionOpponentScore"))->setText(QStringLiteral("36"));
    ASSERT_TRUE(tap(s, QStringLiteral("sheetDone:Confirm final scores")));
    EXPECT_TRUE(test::awaitValue(done, 5s));
    EXPECT_EQ(stored().game().player.roundFor(1).primary, 14);
    // Both scores become overrides on confirming, even this one, which was left as offered and
    // equals the round total.
    EXPECT_EQ(stored().game().player.finalScoreOverride, std::optional<std::int64_t>(34));
    EXPECT_EQ(stored().game().opponent.finalScoreOverride, std::optional<std::int64_t>(36));
    EXPECT_FALSE(stored().game().concededBy.has_value());

    // Opened on the stored version; the fixture's own copy still has the old scores.
    d = open(done, stored());
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(tap(d, QStringLiteral("outcomeChip:youConceded")));
    ASSERT_TRUE(tap(d, QStringLiteral("matchEditorSave")));
    s = sheet(QStringLiteral("Confirm concession"));
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(tap(s, QStringLiteral("sheetDone:Confirm Bob wins")));
    EXPECT_TRUE(test::awaitValue(done, 5s));
    EXPECT_EQ(stored().game().concededBy, std::optional<std::int64_t>(0));
    EXPECT_EQ(stored().result(), MatchResult::loss);
}

TEST_F(MatchEditorTest, TheDatePickerKeepsTheTimeOfDayAndOpensOnTheNearestAllowedDay) {
    const DateTime now = DateTime::now();
    // One moment is used for the range and for the starting days, so both are worked out from the
    // same clock reading.
    const auto [first, last] = pickerRange(now);
    EXPECT_EQ(first, QDate(2020, 1, 1));
    EXPECT_EQ(last, QDate::currentDate().addDays(1)) << "the 24-hour allowance reaches tomorrow";

    // The picker's own day for dates inside and outside its range.
    struct Case {
        const char* what;
        DateTime date;
        // A date inside the range is its own starting day; one before it moves to the first
        // allowed day and one after it to the last.
        QDate start;
    };
    const Case cases[] = {
        {"inside", DateTime::fromLocalFields(2024, 6, 2, 9, 15, 0), QDate(2024, 6, 2)},
        {"the epoch", toLocal(DateTime{0, true}), QDate(2020, 1, 1)},
        {"far ahead", DateTime::fromLocalFields(last.year() + 3, 1, 1, 12), last},
    };
    for (const auto& c : cases) EXPECT_EQ(pickerStartDay(c.date, now), c.start) << c.what;

    // A record read with the epoch as its completion time: the picker opens on 1 January 2020,
    // and without a pick the date stays the epoch.
    GameScoreState g = annVsBob();
    g.matchId = "epoch";
    // Zero microseconds in UTC, which is the epoch.
    const MatchRecord epoch = store(g, DateTime{0, true});
    Future<bool> done;
    MatchEditorDialog* d = open(done, epoch);
    ASSERT_NE(d, nullptr);
    // Kept rather than awaited here: it completes after the picker is answered, so waiting now
    // would hang until the timeout.
    const Future<void> picking = d->pickDate();
    ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("matchDatePicker")) != nullptr; }, 5s));
    QDialog* picker = shownDialog(QStringLiteral("matchDatePicker"));
    EXPECT_EQ(in<QCalendarWidget>(picker, QStringLiteral("matchDateCalendar"))->selectedDate(), QDate(2020, 1, 1));
    ASSERT_TRUE(tap(picker, QStringLiteral("datePickerCancel")));
    test::awaitValue(picking, 5s);
    // Cancelling does not adopt the day the calendar opened on, so the button still shows the
    // epoch and not 2020.
    EXPECT_EQ(in<QPushButton>(d, QStringLiteral("matchDateButton"))->text(), matchDateLabel(toLocal(DateTime{0, true})));
    ASSERT_TRUE(tap(d, QStringLiteral("matchEditorSave")));
    EXPECT_TRUE(test::awaitValue(done, 5s));
    EXPECT_EQ(stored("epoch").completedAt().micros, 0) << "kept unless the user picks a day";

    // Picking a day keeps the time of day of the completion (to the second).
    d = open(done);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(in<QPushButton>(d, QStringLiteral("matchDateButton"))->text(), QStringLiteral("Mar 7, 2025"));
    const Future<void> again = d->pickDate();
    ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("matchDatePicker")) != nullptr; }, 5s));
    picker = shownDialog(QStringLiteral("matchDatePicker"));
    auto* calendar = in<QCalendarWidget>(picker, QStringLiteral("matchDateCalendar"));
    EXPECT_EQ(calendar->selectedDate(), QDate(2025, 3, 7));
    // The last allowed day, which also shows that the end of the range can be picked.
    calendar->setSelectedDate(last);
    ASSERT_TRUE(tap(picker, QStringLiteral("datePickerOk")));
    test::awaitValue(again, 5s);
    ASSERT_TRUE(tap(d, QStringLiteral("matchEditorSave")));
    EXPECT_TRUE(test::awaitValue(done, 5s));
    // Both times are turned into local fields, because the calendar deals in local days. Fractions
    // of a second are left out of the comparison.
    const DateTime::Fields was = toLocal(record->completedAt()).fields();
    const DateTime::Fields is = toLocal(stored().completedAt()).fields();
    EXPECT_EQ(QDate(is.year, is.month, is.day), last);
    EXPECT_EQ(std::tie(is.hour, is.minute, is.second), std::tie(was.hour, was.minute, was.second));
}

TEST_F(MatchEditorTest, ThereAreNoDispositionsWithoutOptionsAndAFailedReferenceIsLogged) {
    provider->fail = true;
    GameScoreState g = annVsBob();
    g.matchId = "plain";
    // Options come from three places: the reference, the stored matches and this match. The
    // reference fails, so this value and the stored m1 have to go too, or "Bold" would still be
    // offered.
    g.player.disposition.reset();
    test::waitFor(history->deleteRecord("m1"));
    const MatchRecord plain = store(g, utcAt(2025, 3, 8, 12, 0, 0));
    // Has to exist before the editor opens, as the message is logged while the options load.
    test::LogCapture log;
    Future<bool> done;
    MatchEditorDialog* d = open(done, plain);
    ASSERT_NE(d, nullptr);
    // The text after the last colon comes from the exception. The failure does not stop the editor
    // from opening.
    EXPECT_TRUE(log.contains("Edit match: disposition options load failed: reference offline"));
    // The section is not built at all, as opposed to being hidden.
    EXPECT_EQ(in<QWidget>(d, QStringLiteral("dispositionsSection")), nullptr);
    d->pressCancel();
    EXPECT_FALSE(test::awaitValue(done, 5s));
}

TEST_F(MatchEditorTest, NothingIsStoredOnceTheHistoryScreenIsGone) {
    // Gone while the editor is open.
    Future<bool> done;
    MatchEditorDialog* d = open(done);
    ASSERT_NE(d, nullptr);
    in<QLineEdit>(d, QStringLiteral("matchNameField"))->setText(QStringLiteral("Renamed"));
    // The editor is not destroyed along with the screen, so Save can still be pressed, but the
    // edit then ends with false.
    delete screen.data();
    ASSERT_TRUE(tap(d, QStringLiteral("matchEditorSave")));
    EXPECT_FALSE(test::awaitValue(done, 5s));
    EXPECT_EQ(stored().name(), "Ann vs Bob");

    // Gone while the final-scores sheet asks.
    screen = new QWidget(root_);
    GameScoreState g = annVsBob();
    // An override without a concession opens the editor on "final scores", so Save brings up the
    // sheet without a chip being tapped.
    g.player.finalScoreOverride = 40;
    test::waitFor(history->updateRecord(MatchRecord::fromGame(g, utcAt(2025, 3, 7, 18, 30, 15))));
    // A copy to compare with after the refused save.
    const MatchRecord withScores = stored();
    d = open(done, withScores);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(tap(d, QStringLiteral("matchEditorSave")));
    GameSheet* s = sheet(QStringLiteral("Final scores"));
    ASSERT_NE(s, nullptr);
    // The screen disappears after Save was pressed and before the sheet is answered. Looking for
    // the screen just once, at the start of the save, would let this write through.
    delete screen.data();
    ASSERT_TRUE(tap(s, QStringLiteral("sheetDone:Confirm final scores")));
    EXPECT_FALSE(test::awaitValue(done, 5s));
    EXPECT_EQ(stored(), withScores);
}

TEST_F(MatchEditorTest, ASaveOfAMatchDeletedMeanwhileStoresNothing) {
    Future<bool> done;
    MatchEditorDialog* d = open(done);
    ASSERT_NE(d, nullptr);
    // Deletes the match behind the open editor, which still holds its own copy.
    test::waitFor(history->deleteRecord("m1"));
    ASSERT_TRUE(tap(d, QStringLiteral("matchEditorSave")));
    // The result is not checked, just that the save comes to an end; what counts is that it does
    // not bring the match back.
    test::awaitValue(done, 5s);
    EXPECT_TRUE(history->records.value().empty());
}

TEST_F(MatchEditorTest, TheDialogFitsTheWindowWithEverySectionShown) {
    // A record as a league night leaves it, linked to a saved list.
    AppController& app = test::registerAppController(test::registerGameDataServices());
    ArmyListMetadata saved;
    saved.id = "list-1";
    saved.name = "Speed Freeks 2000";
    saved.gameSystemName = "wh40k-11e_main";
    saved.gameSystemId = "wh40k-11e";
    // Set before the editor opens, so that list-1 resolves to a name on the link button instead of
    // the text for a deleted list.
    app.listStore().armyListMetadata().set({saved});
    GameScoreState g = annVsBob();
    g.matchId = "league";
    g.name = "Ann vs Bob – League night 4";
    // Labels, three tags and notes are filled in so that the size is measured with real content in
    // the sections.
    g.player.label = "Waaagh! Speed Freeks";
    g.opponent.label = "Bob (Necrons)";
    g.tags = {"league", "grudge", "practice"};
    g.wtcScoring = true;
    g.isEvent = true;
    g.notes = "Lost the centre in round 3; the Kommandos won it back.";
    test::waitFor(history->deleteRecord("m1"));
    const MatchRecord league = store(g, utcAt(2025, 11, 21, 20, 45, 0));
    resizeWindow(1280, 900);
    Future<bool> done;
    MatchEditorDialog* d = open(done, league);
    ASSERT_NE(d, nullptr);
    // Gives the layout time to settle before it is measured.
    test::processEvents(50);
    // In width, 24 pixels of the window must stay free; in height the dialog may fill it.
    EXPECT_LE(d->width(), root_->width() - 24);
    EXPECT_LE(d->height(), root_->height());
    // These have to exist somewhere in the dialog; of them, Save is also required to be visible.
    for (const char* name : {"matchNameField", "matchDateButton", "scoringChip:WTC", "eventGameSwitch", "deployedFirstChip:You",
                             "firstTurnChip:Opponent", "dispositionsSection", "linkedListButton", "outcomeChip:played",
                             "roundScoresButton", "commandPointsButton", "matchTagEditor", "matchNotesField", "publicMatchSwitch",
                             "matchEditorSave", "matchEditorCancel"})
        EXPECT_NE(in<QWidget>(d, name), nullptr) << name;
    EXPECT_TRUE(in<QWidget>(d, QStringLiteral("matchEditorSave"))->isVisible());
    EXPECT_EQ(in<QPushButton>(d, QStringLiteral("linkedListButton"))->text(), QStringLiteral("Speed Freeks 2000"));
    // Pictures are taken only when the variable names a folder. The folder has to exist already:
    // saving does not create it, and the result is not checked.
    if (const QByteArray dir = qgetenv("TALLYHORN_SCREENSHOT_DIR"); !dir.isEmpty()) {
        d->grab().save(QString::fromLocal8Bit(dir) + "/match_editor.png");
        const Future<void> cp = d->editCommandPoints();
        ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("commandPointsDialog")) != nullptr; }, 5s));
        test::processEvents(50);
        shownDialog(QStringLiteral("commandPointsDialog"))->grab().save(QString::fromLocal8Bit(dir) + "/match_editor_cp.png");
        // The future below completes once this dialog is closed, so it is dismissed first.
        static_cast<QDialog*>(shownDialog(QStringLiteral("commandPointsDialog")))->reject();
        test::awaitValue(cp, 5s);
    }
    d->pressCancel();
    EXPECT_FALSE(test::awaitValue(done, 5s));
}

// ---- the round editors ----

class RoundEditorsTest : public MatchEditorTest {};

TEST_F(RoundEditorsTest, CommandPointCellsEditOneSideAndTheTotalsFollow) {
    GameScoreState g = annVsBob();
    // A fresh game has a row for each of five rounds; dropping the last leaves the opponent with
    // four.
    g.opponent.rounds.pop_back();  // no row for round 5
    // Called directly, without a match editor around it; the edited game arrives through the
    // future.
    const Future<std::optional<GameScoreState>> result = editCommandPoints(g);
    ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("commandPointsDialog")) != nullptr; }, 5s));
    auto* d = shownDialog<CommandPointsDialog>(QStringLiteral("commandPointsDialog"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Edit command points"));
    auto text = [&](const QString& name) {
        auto* w = d->findChild<QWidget*>(name);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        return QStringLiteral("<none>");
    };
    EXPECT_EQ(text("cpCell:gained:player:1"), "2") << "gained is automatic plus extra";
    EXPECT_EQ(text("cpCell:gained:opponent:5"), "0") << "a side without a row shows 0";

    // A gained cell with automatic and extra points keeps only the automatic part.
    ASSERT_TRUE(tap(d, QStringLiteral("cpCell:gained:player:1")));
    ASSERT_TRUE(step(QStringLiteral("CP gained \u00B7 Round 1"), 3));
    ASSERT_TRUE(waitUntil([&] { return text("cpCell:gained:player:1") == "3"; }, 5s));
    // The cell held 1 automatic and 1 extra; after setting it to 3, the whole amount sits in the
    // automatic part.
    EXPECT_EQ(d->game().player.roundFor(1).cpAuto, 3);
    EXPECT_EQ(d->game().player.roundFor(1).cpExtra, 0);
    // Spending more than was gained is allowed.
    ASSERT_TRUE(tap(d, QStringLiteral("cpCell:spent:player:2")));
    ASSERT_TRUE(step(QStringLiteral("CP spent \u00B7 Round 2"), 7));
    ASSERT_TRUE(waitUntil([&] { return text("cpTotal:spent:player") == "7"; }, 5s));
    // The 3 points of round 1 are all that was gained, and spending 7 leaves that total alone.
    EXPECT_EQ(text("cpTotal:gained:player"), "3");
    // A round without a row changes nothing.
    ASSERT_TRUE(tap(d, QStringLiteral("cpCell:spent:opponent:5")));
    // The sheet opens and confirms even though there is no row to write to; the value is then
    // dropped.
    ASSERT_TRUE(step(QStringLiteral("CP spent \u00B7 Round 5"), 4));
    // A fixed wait, since no change is expected that could be polled for.
    test::processEvents(50);
    EXPECT_EQ(text("cpCell:spent:opponent:5"), "0");
    // Equal to the starting side, so no row for round 5 was added either.
    EXPECT_EQ(d->game().opponent, g.opponent);
    // The editor steps aside for its sheet and has to be back before Done is pressed.
    ASSERT_TRUE(waitUntil([&] { return d->isVisible(); }, 5s));
    d->pressDone();
    const std::optional<GameScoreState> edited = test::awaitValue(result, 5s);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->player.cpSpentTotal(), 7);
    EXPECT_EQ(edited->opponent, g.opponent);
}

TEST_F(RoundEditorsTest, CancelAfterChangesKeepsTheEditorsWorkingGame) {
    Future<bool> done;
    MatchEditorDialog* d = open(done);
    ASSERT_NE(d, nullptr);
    // A copy of the working game to compare with after the round editor is cancelled.
    const GameScoreState before = d->values().game;
    const Future<void> editing = d->editCommandPoints();
    ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("commandPointsDialog")) != nullptr; }, 5s));
    QDialog* cp = shownDialog(QStringLiteral("commandPointsDialog"));
    ASSERT_TRUE(tap(cp, QStringLiteral("cpCell:spent:player:1")));
    ASSERT_TRUE(step(QStringLiteral("CP spent \u00B7 Round 1"), 5));
    ASSERT_TRUE(waitUntil([&] { return cp->isVisible(); }, 5s));
    // The 5 was already confirmed in the stepper, so this shows that a confirmed cell still
    // belongs to the round editor alone until Done.
    ASSERT_TRUE(tap(cp, QStringLiteral("roundEditorCancel")));
    test::awaitValue(editing, 5s);
    EXPECT_EQ(d->values().game, before);

    // The editors start from each other's result.
    const Future<void> first = d->editCommandPoints();
    ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("commandPointsDialog")) != nullptr; }, 5s));
    cp = shownDialog(QStringLiteral("commandPointsDialog"));
    ASSERT_TRUE(tap(cp, QStringLiteral("cpCell:spent:player:1")));
    // A different number from the abandoned 5, so the checks below can tell which edit survived.
    ASSERT_TRUE(step(QStringLiteral("CP spent \u00B7 Round 1"), 2));
    ASSERT_TRUE(waitUntil([&] { return cp->isVisible(); }, 5s));
    ASSERT_TRUE(tap(cp, QStringLiteral("roundEditorDone")));
    test::awaitValue(first, 5s);
    const Future<void> second = d->editRoundScores();
    ASSERT_TRUE(waitUntil([] { return shownDialog<RoundScoresDialog>(QStringLiteral("roundScoresDialog")) != nullptr; }, 5s));
    auto* rounds = shownDialog<RoundScoresDialog>(QStringLiteral("roundScoresDialog"));
    // The score editor is given the working game, with the command points just accepted in the
    // other editor.
    EXPECT_EQ(rounds->game().player.roundFor(1).cpSpent, 2);
    static_cast<QDialog*>(rounds)->reject();  // dismissed
    test::awaitValue(second, 5s);
    // Dismissing the second editor drops its own changes but keeps the first editor's result.
    EXPECT_EQ(d->values().game.player.roundFor(1).cpSpent, 2);
    d->pressCancel();
    EXPECT_FALSE(test::awaitValue(done, 5s));
    // Both round editors fed the working values alone, so cancelling the match editor leaves the
    // stored match at 0 spent.
    EXPECT_EQ(stored().game().player.roundFor(1).cpSpent, 0);
}

}  // namespace
}  // namespace tallyhorn
