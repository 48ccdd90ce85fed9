// Texts whose colour was fixed in the code or taken from the palette once, each read where the
// player meets it (a list's shared text, a renamed question, the view's VS and lock, a conceded
// game's chip, a pack's compile warnings, a game's amber texts and chosen chip, the allocation
// table, a snackbar): brought up in each palette, and again after a switch with it still shown.
// A colour that reads on one surface only, or that stays behind from the palette it was made in,
// fails one of the two.
#include "app/base/service_registry.h"
#include "app/games/game_tracking_controller.h"
#include "app/games/match_history_service.h"
#include "app/games/opponent_list_store.h"
#include "app/homebrew/homebrew_pack_store.h"
#include "core/games/deck_mission_table.h"
#include "core/games/live_records.h"
#include "core/games/match_fixtures.h"
#include "core/homebrew/hb_unit.h"
#include "core/homebrew/homebrew_pack.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "ui/base/app_snackbar.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/homebrew/homebrew_route_args.h"
#include "ui/list_editor/list_editor_screen.h"
#include "ui/support/palette_cases.h"
#include "ui/support/ui_async.h"
#include "ui/view/view_roster_screen.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tallyhorn::test {
namespace {

using namespace std::chrono_literals;

class FixedColoursLookTest : public PaletteCaseTest {
protected:
    void SetUp() override { startWithList("Fixed colours", {"Necron Warriors", "Immortals"}); }

    // The list's editor, opened from the Horn tab unless it is shown.
    ListEditorScreen* editor() {
        if (!p().visible<ListEditorScreen>()) {
            tab(0);
            NavigationService::toNamed(QStringLiteral("/edit-roster"), ListEditorScreen::argumentsFor(list_));
        }
        ListEditorScreen* screen = nullptr;
        if (!p().settle([&] { return (screen = p().visible<ListEditorScreen>()) && screen->loaded().isReady(); }, 20s)) return nullptr;
        return screen;
    }

    // An entry of the share menu's tree, clicked as the player opens its category and picks the
    // row.
    bool shareAs(const QString& entry) {
        if (!clickNamed(QStringLiteral("shareButton"))) return false;
        auto* tree = qobject_cast<QTreeWidget*>(waitVisible(QStringLiteral("exportCategories")));
        if (!tree) return false;
        for (int c = 0; c < tree->topLevelItemCount(); ++c) {
            QTreeWidgetItem* category = tree->topLevelItem(c);
            for (int i = 0; i < category->childCount(); ++i) {
                if (category->child(i)->text(0) != entry) continue;
                if (!category->isExpanded()) {
                    tree->scrollToItem(category);
                    p().settle();
                    const QRect row = tree->visualItemRect(category);
                    EXPECT_TRUE(p().clickAt(tree->viewport(), QPoint(row.left() - tree->indentation() / 2, row.center().y())))
                        << p().lastInputProblem().toStdString();
                }
                if (!p().settle([&] { return category->isExpanded(); }, 20s)) return false;
                tree->scrollToItem(category->child(i));
                p().settle();
                EXPECT_TRUE(p().clickAt(tree->viewport(), tree->visualItemRect(category->child(i)).center())) << p().lastInputProblem().toStdString();
                return true;
            }
        }
        ADD_FAILURE() << "no entry " << entry.toStdString();
        return false;
    }

    // A game of this list in progress.
    GameTrackingController* gameStarted() {
        auto* games = ServiceRegistry::shared().find<GameTrackingController>();
        EXPECT_TRUE(games);
        if (games && !games->game()) {
            GameSetup setup;
            setup.listId = list_->id;
            setup.name = "Colours vs Orks";
            setup.player.label = "Me";
            setup.opponent.label = "Orks";
            games->startGame(setup);
        }
        return games;
    }
    // The tracking screen, opened from the Play tab.
    void tracking() {
        tab(2);
        auto opened = NavigationService::toNamed(QStringLiteral("/game-tracking"));
        if (opened) opened->detach();
    }
    // The game's scoreboard: beside the tracking screen on a wide window, else behind its action.
    bool scoreboard() {
        if (p().visible<QWidget>(QStringLiteral("scoreboardGrid"))) return true;
        tracking();
        if (waitVisible(QStringLiteral("scoreboardGrid"))) return true;
        return clickNamed(QStringLiteral("actionScoreboard")) && waitVisible(QStringLiteral("scoreboardGrid"));
    }
    // Leaves a game sheet by its Cancel and waits until `shown` is gone with it.
    std::function<void(QWidget*)> sheetCancelled(const QString& shown) {
        return [this, shown](QWidget*) {
            if (QWidget* cancel = waitVisible(QStringLiteral("sheetCancel"))) {
                EXPECT_TRUE(p().click(cancel)) << p().lastInputProblem().toStdString();
            }
            p().settle([&] { return p().visible<QWidget>(shown) == nullptr; }, 20s);
        };
    }

    // A finished simulation of the calculator's first target, opened from the list's view.
    QWidget* monteCarloResults() {
        if (!p().visible<QWidget>(QStringLiteral("monteCarlo.share"))) {
            if (!p().visible<QWidget>(QStringLiteral("mathhammer.monteCarlo"))) {
                if (!view()) return nullptr;
                if (!clickNamed(QStringLiteral("calculatorButton"))) return nullptr;
            }
            if (!clickNamed(QStringLiteral("mathhammer.monteCarlo"))) return nullptr;
        }
        QWidget* results = nullptr;
        p().settle([&] { return (results = p().visible<QWidget>(QStringLiteral("monteCarlo.results"))) != nullptr; }, 60s);
        return results ? p().visible<QWidget>(QStringLiteral("monteCarlo.view")) : nullptr;
    }

    std::vector<Case> cases() {
        return {
            // The list's text in the share dialog's box, from the editor's share menu.
            {"share_text",
             [this]() -> QWidget* {
                 if (!editor()) return nullptr;
                 if (!shareAs(QStringLiteral("Simple Text"))) return nullptr;
                 return waitShown(QStringLiteral("shareContentDialog"));
             },
             closedBy(QStringLiteral("Close"), QStringLiteral("shareContentDialog"))},
            // The view's Track button asks whether to play the opponent chosen before: a question
            // named for its caller, whose description is drawn for the question's surface.
            {"renamed_question",
             [this]() -> QWidget* {
                 if (!view()) return nullptr;
                 if (!clickNamed(QStringLiteral("trackGameButton"))) return nullptr;
                 return waitShown(QStringLiteral("confirmOpponentDialog"));
             },
             closedBy(QStringLiteral("Cancel"), QStringLiteral("confirmOpponentDialog"))},
            // The view turned to the opponent's list (VS in its amber) and locked (the lock in
            // its green), both on the page.
            {"vs_and_lock",
             [this]() -> QWidget* {
                 ViewRosterScreen* screen = view();
                 if (!screen) return nullptr;
                 if (!screen->isViewingOpponent()) {
                     if (!clickNamed(QStringLiteral("vsButton"))) return nullptr;
                     if (!p().settle([&] { return screen->isViewingOpponent() && p().visible<QWidget>(QStringLiteral("vsButton")); }, 20s))
                         return nullptr;
                 }
                 auto* lock = qobject_cast<QAbstractButton*>(waitVisible(QStringLiteral("lockButton")));
                 if (lock && !lock->isChecked()) {
                     clickNamed(QStringLiteral("lockButton"));
                     p().settle([&] {
                         auto* now = qobject_cast<QAbstractButton*>(p().visible<QWidget>(QStringLiteral("lockButton")));
                         return now && now->isChecked();
                     }, 20s);
                 }
                 return p().window();
             },
             [](QWidget*) {},
             {QStringLiteral("vsButton"), QStringLiteral("lockButton")}},
            // A conceded game's chip on its tile in the Play tab's match history.
            {"conceded_chip",
             [this]() -> QWidget* {
                 auto* history = ServiceRegistry::shared().find<MatchHistoryService>();
                 if (!history) return nullptr;
                 if (history->records.value().empty()) {
                     GameScoreState game = gameWith(20, 45, false, "conceded");
                     game.player.faction = "Necrons";
                     game.opponent.faction = "Orks";
                     game.concededBy = 0;
                     awaitValue(history->addRecord(MatchRecord::fromGame(game, utc(2026, 3, 1))));
                 }
                 if (!p().visible<QWidget>(QStringLiteral("concededChip"))) tab(2);
                 return waitVisible(QStringLiteral("concededChip")) ? p().window() : nullptr;
             },
             [](QWidget*) {},
             {QStringLiteral("concededChip")}},
            // A homebrew pack whose unit names a category the game data lacks: the pack's screen
            // lists the compiler's warning under its orange title, beside the sections' and the
            // pack list's icon buttons.
            {"compile_warnings",
             [this]() -> QWidget* {
                 if (!p().visible<QWidget>(QStringLiteral("hbPackWarnings"))) {
                     auto pack = std::make_shared<HomebrewPack>();
                     pack->name = "Colour pack";
                     pack->gameSystemId = p().installedKey(QStringLiteral("wh40k-11e")).toStdString();
                     pack->baseCatalogueName = "Necrons";
                     HbUnit unit;
                     unit.name = "Tinted Warden";
                     unit.categories = {"Infantry", "No Such Category"};
                     pack->units.push_back(unit);
                     awaitValue(HomebrewPackStore::save(pack, true));
                     tab(0);
                     HomebrewRouteArgs args;
                     args.pack = pack;
                     NavigationService::toNamed(QStringLiteral("/homebrew-pack"), homebrewRouteArgument(args));
                 }
                 return waitVisible(QStringLiteral("hbPackWarnings")) ? p().window() : nullptr;
             },
             [](QWidget*) {},
             {QStringLiteral("hbPackWarnings"), QStringLiteral("hbPackIssue"), QStringLiteral("hbButton")}},
            // A round's primary above what the game's cap leaves it (four rounds of 15), from its
            // cell on the scoreboard: the value and its cap line in the amber.
            {"above_cap",
             [this]() -> QWidget* {
                 GameTrackingController* games = gameStarted();
                 if (!games->game()->player.roundFor(4).primary)
                     for (int round = 1; round <= 4; ++round) games->setRoundPrimary(false, round, 15);
                 if (!scoreboard() || !clickNamed(QStringLiteral("primaryCell:player:1"))) return nullptr;
                 QWidget* value = waitVisible(QStringLiteral("valueText"));
                 return value && value->property("aboveCap").toBool() ? p().window() : nullptr;
             },
             sheetCancelled(QStringLiteral("valueText"))},
            // A scored secondary's record on the scoreboard opens its editor, whose "Return to
            // hand" is outlined in the amber.
            {"return_to_hand",
             [this]() -> QWidget* {
                 GameTrackingController* games = gameStarted();
                 if (games->game()->player.secondaries.empty()) {
                     DeckMission mission;
                     mission.id = "held";
                     mission.name = "Hold the Line";
                     mission.isFixedSecondary = true;
                     games->addFixedSecondary(false, mission);
                     games->setSecondaryScore(false, games->game()->player.secondaries.front(), 5, true);
                 }
                 if (!scoreboard()) return nullptr;
                 const QString record = QStringLiteral("secondaryRecord:player:1:held");
                 if (!p().visible<QWidget>(record) && !clickNamed(QStringLiteral("scoreboardRound:1"))) return nullptr;
                 if (!clickNamed(record)) return nullptr;
                 return waitVisible(QStringLiteral("sheetReturn")) ? p().window() : nullptr;
             },
             sheetCancelled(QStringLiteral("sheetReturn"))},
            // The unit editor's allocation table of a unit whose models choose their weapons,
            // opened from the unit's card in the list editor: its actions in the accent, and the
            // cards' constraint marks beside it.
            {"loadout_table",
             [this]() -> QWidget* {
                 if (!p().visible<QWidget>(QStringLiteral("loadoutHeader"))) {
                     if (!editor()) return nullptr;
                     std::string unitId;
                     for (const auto& selection : list_->forces().front()->selections)
                         if (selection->name == "Immortals") unitId = selection->id;
                     QWidget* row = waitVisible(QStringLiteral("selection_") + QString::fromStdString(unitId));
                     QWidget* card = row ? row->findChild<QWidget*>(QStringLiteral("unitCard")) : nullptr;
                     if (!card) return nullptr;
                     p().reveal(card);
                     EXPECT_TRUE(p().click(card)) << p().lastInputProblem().toStdString();
                     // The model's tile opened, and one of the five given the other weapon.
                     QWidget* model = waitVisible(QStringLiteral("entryTile:Immortal"));
                     QWidget* expand = model ? model->findChild<QWidget*>(QStringLiteral("tileExpand")) : nullptr;
                     if (!expand) return nullptr;
                     EXPECT_TRUE(p().click(expand)) << p().lastInputProblem().toStdString();
                     QWidget* blaster = nullptr;
                     p().settle([&] { return (blaster = p().visible<QWidget>(QStringLiteral("entryTile:Gauss blaster"))) != nullptr; }, 20s);
                     QWidget* plus = blaster ? blaster->findChild<QWidget*>(QStringLiteral("optionPlus")) : nullptr;
                     if (!plus) return nullptr;
                     p().reveal(plus);
                     EXPECT_TRUE(p().click(plus)) << p().lastInputProblem().toStdString();
                 }
                 if (!p().visible<QWidget>(QStringLiteral("loadoutAction:Spread")) && !clickNamed(QStringLiteral("loadoutHeader"))) return nullptr;
                 // Scrolled to, as the player scrolls down to the table's actions.
                 QWidget* spread = waitVisible(QStringLiteral("loadoutAction:Spread"));
                 if (!spread) return nullptr;
                 p().reveal(spread);
                 return p().window();
             },
             [](QWidget*) {},
             {QStringLiteral("loadout"), QStringLiteral("unitViolationMark")}},
            // Before the start, "Deployed first: You" chosen on the tracking screen: the chosen
            // chip filled with the accent.
            {"chosen_chip",
             [this]() -> QWidget* {
                 gameStarted();
                 if (!p().visible<QWidget>(QStringLiteral("deployedFirst:You"))) tracking();
                 auto* you = qobject_cast<QAbstractButton*>(waitVisible(QStringLiteral("deployedFirst:You")));
                 if (!you) return nullptr;
                 if (!you->isChecked()) {
                     clickNamed(QStringLiteral("deployedFirst:You"));
                     p().settle([&] {
                         auto* now = qobject_cast<QAbstractButton*>(p().visible<QWidget>(QStringLiteral("deployedFirst:You")));
                         return now && now->isChecked();
                     }, 20s);
                 }
                 return p().window();
             },
             [](QWidget*) {},
             {QStringLiteral("deployedFirst")}},
            // The End game question's "Me concedes": the concession sheet says at once, in the
            // amber, that the winner's score must be higher.
            {"concession_message",
             [this]() -> QWidget* {
                 gameStarted();
                 if (!p().visible<QWidget>(QStringLiteral("actionEndGame"))) tracking();
                 if (!clickNamed(QStringLiteral("actionEndGame"))) return nullptr;
                 QWidget* question = waitShown(QStringLiteral("endGameDialog"));
                 QWidget* concede = question ? question->findChild<QWidget*>(QStringLiteral("endGameChoice:2")) : nullptr;
                 if (!concede) return nullptr;
                 EXPECT_TRUE(p().click(concede)) << p().lastInputProblem().toStdString();
                 return waitVisible(QStringLiteral("concessionMessage")) ? p().window() : nullptr;
             },
             sheetCancelled(QStringLiteral("concessionMessage"))},
            // The About screen's Clear Logs answers in a snackbar on the card's colour.
            {"log_snackbar",
             [this]() -> QWidget* {
                 // From the Settings tab's info action.
                 if (!p().visible<QWidget>(QStringLiteral("aboutClearLogs"))) {
                     tab(4);
                     if (!clickNamed(QStringLiteral("settingsInfoAction"))) return nullptr;
                 }
                 if (!clickNamed(QStringLiteral("aboutClearLogs"))) return nullptr;
                 return waitVisible(QStringLiteral("snackbarText")) ? p().window() : nullptr;
             },
             [this](QWidget*) {
                 AppSnackbar::dismissAll();
                 p().settle();
             },
             {QStringLiteral("snackbar")}},
            // The share menu's profiles summary: a card of section titles, column headers and
            // keyword lines in the accent and the secondary text, on the list editor's colour.
            {"profiles_summary",
             [this]() -> QWidget* {
                 if (!editor()) return nullptr;
                 if (!shareAs(QStringLiteral("Profiles Summary"))) return nullptr;
                 return waitShown(QStringLiteral("armySummaryShareDialog"));
             },
             [this](QWidget* d) {
                 auto* close = d->findChild<QWidget*>(QStringLiteral("Close"));
                 EXPECT_TRUE(close && p().click(close)) << p().lastInputProblem().toStdString();
                 waitGone(QStringLiteral("armySummaryShareDialog"));
             }},
            // The calculator's summary card, from its Export summary: the unit's names, the
            // weapons and the figures on the list editor's colour. Opened from a tile of the
            // list's view.
            {"calculator_summary",
             [this]() -> QWidget* {
                 if (!p().visible<QWidget>(QStringLiteral("mathhammer.export"))) {
                     if (!view()) return nullptr;
                     if (!clickNamed(QStringLiteral("calculatorButton"))) return nullptr;
                 }
                 if (!clickNamed(QStringLiteral("mathhammer.export"))) return nullptr;
                 return waitShown(QStringLiteral("mathhammer.summaryDialog"));
             },
             [this](QWidget* d) {
                 auto* close = d->findChild<QWidget*>(QStringLiteral("mathhammer.summaryClose"));
                 EXPECT_TRUE(close && p().click(close)) << p().lastInputProblem().toStdString();
                 waitGone(QStringLiteral("mathhammer.summaryDialog"));
             }},
            // The share card of a target's Monte Carlo simulation on the calculator (the
            // simulation stays open between the palettes).
            {"monte_carlo_summary",
             [this]() -> QWidget* {
                 if (!monteCarloResults()) return nullptr;
                 if (!clickNamed(QStringLiteral("monteCarlo.share"))) return nullptr;
                 return waitShown(QStringLiteral("monteCarlo.exportDialog"));
             },
             [this](QWidget* d) {
                 auto* close = d->findChild<QWidget*>(QStringLiteral("monteCarlo.exportClose"));
                 EXPECT_TRUE(close && p().click(close)) << p().lastInputProblem().toStdString();
                 waitGone(QStringLiteral("monteCarlo.exportDialog"));
             }},
        };
    }
};

// The case is brought up in each palette and read; then, with it still shown, the palette is
// switched to the next one and it is read again before it is left and brought up anew there.
TEST_P(FixedColoursLookTest, EveryTextReadsInEachPaletteAndAfterASwitchWithItShown) {
    readsInEachPalette(cases());
}

constexpr const char* kCaseNames[] = {"ShareText",    "RenamedQuestion", "VsAndLock",  "ConcededChip",      "CompileWarnings", "AboveCap",
                                      "ReturnToHand", "LoadoutTable",    "ChosenChip", "ConcessionMessage", "LogSnackbar",     "ProfilesSummary",
                                      "CalculatorSummary", "MonteCarloSummary"};

INSTANTIATE_TEST_SUITE_P(Texts, FixedColoursLookTest, ::testing::Range(0, static_cast<int>(std::size(kCaseNames))),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kCaseNames[info.param]); });

}  // namespace
}  // namespace tallyhorn::test
