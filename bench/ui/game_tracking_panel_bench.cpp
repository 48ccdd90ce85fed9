// One rebuild of the game-tracking panel after one edit, on a game in battle with 300 logged
// events (the battle log open), both sides holding cards and points in every round.
#include "app/games/game_tracking_controller.h"
#include "app/settings/key_value_store.h"
#include "app/base/service_registry.h"
#include "ui/games/game_tracking_panel.h"
#include "ui/base/app_root.h"
#include "ui/support/ui_test_support.h"

#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

namespace tallyhorn {
namespace {

SecondaryMissionData missions() {
    SecondaryMissionData data;
    for (int i = 0; i < 18; ++i) {
        SecondaryMission m;
        m.id = "m" + std::to_string(i);
        m.name = "Mission " + std::to_string(i);
        SecondaryObjective o;
        o.name = "Objective";
        o.whenText = "End of your turn";
        o.scorings = {{"tactical", "Do **this** thing", 4, 8, false}, {"fixed", "Do that", 3, std::nullopt, false}};
        m.objectives = {o};
        data.missions.push_back(m);
    }
    return data;
}

GameScoreState game(int eventCount) {
    GameScoreState g;
    g.matchId = "m_bench";
    g.player = PlayerScore::fresh({"Ann", std::nullopt, {}, std::string("Assault"), 10, {}});
    g.opponent = PlayerScore::fresh({"Bob", std::nullopt, {}, std::string("Hold"), 0, {}});
    g.player.approachPending = g.opponent.approachPending = false;
    g.playerWentFirst = true;
    g.currentRound = 3;
    for (int r = 0; r < 5; ++r) {
        g.player.rounds[static_cast<std::size_t>(r)].primary = 5;
        g.opponent.rounds[static_cast<std::size_t>(r)].secondary = 4;
    }
    for (int i = 0; i < 4; ++i) {
        SecondaryCardEntry card;
        card.missionId = "m" + std::to_string(i);
        card.name = "Mission " + std::to_string(i);
        card.roundDrawn = 1;
        g.player.secondaries.push_back(card);
        g.opponent.secondaries.push_back(card);
    }
    for (int i = 0; i < eventCount; ++i) {
        GameEvent e;
        e.id = "e" + std::to_string(i);
        e.type = static_cast<GameEventType>(i % 4);
        e.round = 1 + i % 5;
        e.bottomOfRound = i % 2;
        e.isOpponent = i % 3 == 0;
        e.name = "Event " + std::to_string(i);
        e.cpCost = i % 4 == 0 ? std::optional<std::int64_t>(1) : std::nullopt;
        g.events.push_back(e);
    }
    return g;
}

// The panel on a window as the tracking screen shows it; the edit is handed in as the host would.
template <class Edit>
void timeEdits(benchmark::State& state, Edit edit) {
    test::resetUiState();
    auto kv = KeyValueStore::memory();
    ServiceRegistry::shared().put(std::make_shared<GameTrackingController>(kv.get()));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* root = new AppRoot(&window);
    layout->addWidget(root);
    window.resize(1280, 800);
    window.show();
    GameScoreState g = game(static_cast<int>(state.range(0)));
    auto* panel = new GameTrackingPanel(g, true, Future<PrimaryMissionData>::ready({}), Future<SecondaryMissionData>::ready(missions()), root);
    panel->resize(1000, 800);
    panel->show();
    test::processEvents();
    std::int64_t n = 0;
    for (auto _ : state) {
        edit(g, ++n);
        panel->setGame(g);
        // The old content goes and the new one is laid out within the same edit.
        test::settleDeletes();
        benchmark::DoNotOptimize(panel);
    }
    delete panel;
    test::settleDeletes();
    ServiceRegistry::shared().reset();
}

// One edit: a new primary value in the current round.
void BM_GameTrackingPanelRebuildAfterEdit(benchmark::State& state) {
    timeEdits(state, [](GameScoreState& g, std::int64_t n) { g.player.rounds[2].primary = n % 15; });
}
BENCHMARK(BM_GameTrackingPanelRebuildAfterEdit)->Arg(300)->Arg(0)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One edit that changes the log: a stratagem logged with its command point (then taken back on
// the next edit, so the log stays near its size).
void BM_GameTrackingPanelRebuildAfterLoggedEvent(benchmark::State& state) {
    timeEdits(state, [](GameScoreState& g, std::int64_t n) {
        if (n % 2 == 1) {
            GameEvent e;
            e.id = "e_new";
            e.round = 3;
            e.name = "Fire Overwatch";
            e.cpCost = 1;
            g.events.push_back(e);
            g.player.rounds[2].cpSpent += 1;
        } else {
            g.events.pop_back();
            g.player.rounds[2].cpSpent -= 1;
        }
    });
}
BENCHMARK(BM_GameTrackingPanelRebuildAfterLoggedEvent)->Arg(300)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tallyhorn
