// Screens and dialogs whose texts and icons sit on a surface other than the one their colour was
// worked out for (a card's secondary text on a mid-tone card, a selected mode's label on its
// tint, a dialog's note made for the card colour, a field's hint), or whose colours were taken
// once when they were built: the Appearance tiles, the match statistics, the Reference search,
// the Import List dialog, the calculator's toggles, a secondary card's actions, the hobby status
// dialog, a homebrew dialog and the home search. Each is brought up in each palette, and again
// after a switch with it still shown.
#include "app/base/service_registry.h"
#include "app/games/game_tracking_controller.h"
#include "app/games/match_history_service.h"
#include "app/reference/reference_game_selection.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "core/gamedata/reference_records.h"
#include "core/games/live_records.h"
#include "core/games/match_fixtures.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "support/servers/reference_site_stand_in.h"
#include "ui/base/navigation_service.h"
#include "ui/games/game_tracking_screen.h"
#include "ui/list_editor/list_editor_screen.h"
#include "ui/reference/reference_hit_list.h"
#include "ui/support/palette_cases.h"
#include "ui/support/ui_async.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <string>
#include <vector>

namespace tallyhorn::test {
namespace {

using namespace std::chrono_literals;

class ScreenSurfacesLookTest : public PaletteCaseTest {
protected:
    void SetUp() override {
        startWithList("Surfaces", {"Necron Warriors", "Immortals"}, [](ShippedProgram& program) {
            program.referenceSite().bundle = QByteArray::fromStdString(readFile(fixturesDir() / "reference" / "bundle.js"));
        }, {"wh40k-10e"});
        if (!program_ || HasFatalFailure()) return;
        // Two recorded games, for the statistics' charts.
        auto* history = ServiceRegistry::shared().find<MatchHistoryService>();
        ASSERT_TRUE(history);
        // The secondary missions the reference serves, for the tracking screen's cards.
        GameTrackingScreen::setMissionLoads([] { return Future<PrimaryMissionData>::ready(PrimaryMissionData{}); }, [] {
            SecondaryMissionData data;
            SecondaryMission m;
            m.id = "a";
            m.name = "Assassinate";
            SecondaryObjective o;
            o.name = "Objective";
            o.scorings = {{"standard", "Destroy a character", 4, 8, false}};
            m.objectives = {o};
            data.missions = {m};
            return Future<SecondaryMissionData>::ready(data);
        });
        for (const auto& [mine, theirs, day] : {std::tuple{60, 45, 1}, std::tuple{40, 70, 8}}) {
            GameScoreState game = gameWith(mine, theirs, false, "recorded");
            game.player.faction = "Necrons";
            game.opponent.faction = "Orks";
            awaitValue(history->addRecord(MatchRecord::fromGame(game, utc(2026, 3, day))));
        }
    }

    void TearDown() override {
        PaletteCaseTest::TearDown();
        GameTrackingScreen::setMissionLoads(nullptr, nullptr);
        ReferenceGameSelection::clear();
    }

    QWidget* settingsTile(const QString& text) {
        QWidget* tile = nullptr;
        p().settle([&] {
            for (QWidget* w : p().visibleWidgets(QStringLiteral("settingsRailTile")))
                if (static_cast<QAbstractButton*>(w)->text() == text) tile = w;
            return tile != nullptr;
        }, kWait);
        return tile;
    }

    // The list's editor, opened from the Lists tab unless it is shown.
    ListEditorScreen* editor() {
        if (!p().visible<ListEditorScreen>()) {
            tab(0);
            NavigationService::toNamed(QStringLiteral("/edit-roster"), ListEditorScreen::argumentsFor(list_));
        }
        ListEditorScreen* screen = nullptr;
        if (!p().settle([&] { return (screen = p().visible<ListEditorScreen>()) && screen->loaded().isReady(); }, kWait)) return nullptr;
        return screen;
    }

    // A tactical game of this list in its first round, with a card in hand that has scored.
    void tacticalGameWithAScoredCard() {
        auto* games = ServiceRegistry::shared().find<GameTrackingController>();
        ASSERT_TRUE(games);
        if (!games->game()) {
            GameSetup setup;
            setup.listId = list_->id;
            setup.name = "Surfaces vs Orks";
            setup.player.label = "Me";
            setup.opponent.label = "Orks";
            games->startGame(setup);
        }
        GameScoreState g = *games->game();
        if (!g.player.secondaries.empty()) return;
        g.inDeployment = false;
        g.player.approachPending = g.opponent.approachPending = false;
        g.player.approach = SecondaryApproach::tactical;
        g.playerWentFirst = true;
        SecondaryCardEntry card;
        card.missionId = "a";
        card.name = "Assassinate";
        card.roundDrawn = 1;
        card.scoredVp = 5;
        card.roundScores = {{1, 5}};
        g.player.secondaries = {card};
        games->adoptGame(g);
    }

    std::vector<Case> cases() {
        return {
            // The Appearance section's theme tiles, from the Settings tab's rail.
            {"theme_tiles",
             [this]() -> QWidget* {
                 if (!p().visible<QWidget>(QStringLiteral("themeSelector"))) {
                     tab(4);
                     QWidget* tile = settingsTile(QStringLiteral("Appearance"));
                     if (!tile || !p().click(tile)) return nullptr;
                 }
                 return waitVisible(QStringLiteral("themeSelector")) ? p().window() : nullptr;
             },
             [](QWidget*) {},
             {QStringLiteral("themeSwatch")}},
            // The match statistics and their charts, from the Play tab's match history.
            {"match_stats",
             [this]() -> QWidget* {
                 if (!p().visible<QWidget>(QStringLiteral("matchStatsScreen"))) {
                     tab(2);
                     if (!clickNamed(QStringLiteral("matchStatsButton"))) return nullptr;
                 }
                 return waitVisible(QStringLiteral("matchStatsScreen")) ? p().window() : nullptr;
             },
             [](QWidget*) {},
             {QStringLiteral("matchStatsChart")}},
            // The Reference tab's search for a word, its hits on cards with their subtitles.
            {"reference_search",
             [this]() -> QWidget* {
                 // The 10th edition's reference, which the site serves, picked from the tab's title.
                 ReferenceGameSelection::pick(p().installedKey(QStringLiteral("wh40k-10e")));
                 tab(1);
                 auto* field = qobject_cast<QLineEdit*>(waitVisible(QStringLiteral("referenceSearchField")));
                 if (!field) return nullptr;
                 if (field->text().isEmpty()) {
                     EXPECT_TRUE(p().click(field)) << p().lastInputProblem().toStdString();
                     p().type(QStringLiteral("Necron"));
                 }
                 ReferenceHitList* hits = nullptr;
                 p().settle([&] { return (hits = p().visible<ReferenceHitList>(QStringLiteral("referenceHits"))) && hits->cardCount() > 0; }, 60s);
                 return hits ? p().window() : nullptr;
             },
             [](QWidget*) {},
             {QStringLiteral("referenceHits")}},
            // The Import List dialog from the Lists tab's add button, in each of its two modes.
            {"import_share_code",
             [this]() -> QWidget* {
                 tab(0);
                 if (!clickNamed(QStringLiteral("homeAddButton")) || !clickNamed(QStringLiteral("importListOption"))) return nullptr;
                 return waitShown(QStringLiteral("importListDialog"));
             },
             cancelled(QStringLiteral("importListDialog"))},
            {"import_text",
             [this]() -> QWidget* {
                 tab(0);
                 if (!clickNamed(QStringLiteral("homeAddButton")) || !clickNamed(QStringLiteral("importListOption"))) return nullptr;
                 QWidget* dialog = waitShown(QStringLiteral("importListDialog"));
                 QWidget* text = dialog ? dialog->findChild<QWidget*>(QStringLiteral("importMode:text")) : nullptr;
                 if (!text || !p().click(text)) return nullptr;
                 return dialog;
             },
             cancelled(QStringLiteral("importListDialog"))},
            // The calculator's toggles, from the list view's tile (it stays open between palettes).
            {"calculator_toggles",
             [this]() -> QWidget* {
                 if (!p().visible<QWidget>(QStringLiteral("mathhammer.toggle"))) {
                     if (!view()) return nullptr;
                     if (!clickNamed(QStringLiteral("calculatorButton"))) return nullptr;
                 }
                 QWidget* toggle = waitVisible(QStringLiteral("mathhammer.toggle"));
                 if (!toggle) return nullptr;
                 p().reveal(toggle);  // scrolled down to, as the player scrolls
                 return p().window();
             },
             [](QWidget*) {},
             {QStringLiteral("mathhammer.toggle"), QStringLiteral("mathhammer.withinRange"), QStringLiteral("mathhammer.reset")}},
            // A scored tactical card's actions on the tracking screen, from the Play tab, with the deck's
            // buttons, the turn line and the score cards' lines beside them.
            {"secondary_card_actions",
             [this]() -> QWidget* {
                 tacticalGameWithAScoredCard();
                 if (!p().visible<QWidget>(QStringLiteral("cardSendOff"))) {
                     tab(2);
                     auto opened = NavigationService::toNamed(QStringLiteral("/game-tracking"));
                     if (opened) opened->detach();
                 }
                 QWidget* sendOff = waitVisible(QStringLiteral("cardSendOff"));
                 if (!sendOff) return nullptr;
                 p().reveal(sendOff);
                 return p().window();
             },
             [](QWidget*) {},
             {QStringLiteral("cardReturn"), QStringLiteral("cardRecycle"), QStringLiteral("cardDiscard"), QStringLiteral("cardSendOff"),
              QStringLiteral("cardScore"), QStringLiteral("cardExpand"), QStringLiteral("drawCard"), QStringLiteral("recordDraw"),
              QStringLiteral("summaryLine"), QStringLiteral("whoseTurn")}},
            // The hobby status dialog from a unit's hobby chip in the list editor.
            {"hobby_status",
             [this]() -> QWidget* {
                 if (!PreferenceStore::to().get(Prefs::showHobbyStatus)) awaitValue(PreferenceStore::to().set(Prefs::showHobbyStatus, true));
                 if (!editor()) return nullptr;
                 if (!clickNamed(QStringLiteral("hobbyChip"))) return nullptr;
                 return waitShown(QStringLiteral("hobbyStatusPicker"));
             },
             cancelled(QStringLiteral("hobbyStatusPicker"))},
            // The homebrew packs' New pack dialog, from the screen the settings link to.
            {"homebrew_new_pack",
             [this]() -> QWidget* {
                 if (!p().visible<QWidget>(QStringLiteral("hbNewPack"))) {
                     tab(0);
                     NavigationService::toNamed(QStringLiteral("/homebrew"));
                 }
                 if (!clickNamed(QStringLiteral("hbNewPack"))) return nullptr;
                 return waitShown(QStringLiteral("hbNewPackDialog"));
             },
             cancelled(QStringLiteral("hbNewPackDialog"))},
            // The Lists tab's search field, empty: its hint.
            {"home_search",
             [this]() -> QWidget* {
                 tab(0);
                 QWidget* search = waitVisible(QStringLiteral("allListsSearch"));
                 if (!search) return nullptr;
                 p().reveal(search);
                 return p().window();
             },
             [](QWidget*) {},
             {QStringLiteral("allListsSearch")}},
        };
    }
};

TEST_P(ScreenSurfacesLookTest, EveryTextReadsInEachPaletteAndAfterASwitchWithItShown) {
    readsInEachPalette(cases());
}

constexpr const char* kCaseNames[] = {"ThemeTiles", "MatchStats", "ReferenceSearch", "ImportShareCode", "ImportText",
                                      "CalculatorToggles", "SecondaryCardActions", "HobbyStatus", "HomebrewNewPack", "HomeSearch"};

INSTANTIATE_TEST_SUITE_P(Screens, ScreenSurfacesLookTest, ::testing::Range(0, static_cast<int>(std::size(kCaseNames))),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kCaseNames[info.param]); });

}  // namespace
}  // namespace tallyhorn::test
