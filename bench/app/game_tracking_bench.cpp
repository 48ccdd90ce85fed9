// One score edit through the game-tracking controller plus the stored text of the game, on a
// late game with 300 logged events and 40 secondary cards.

#include <benchmark/benchmark.h>

#include "app/games/game_tracking_controller.h"
#include "app/settings/key_value_store.h"

namespace tallyhorn {
namespace {

// Everything before the timed loop is untimed setup, so building the late game does not count
// towards the result.
void BM_GameEditAndEncode(benchmark::State& state) {
    // Declared before the controller, which gets only a raw pointer to it, so the store is
    // destroyed after the controller.
    auto store = KeyValueStore::memory();
    GameTrackingController c(store.get());
    GameSetup setup;
    setup.name = "Bench";
    setup.player.label = "P";
    setup.opponent.label = "O";
    c.startGame(setup);
    // The lambda fills its own by-value state and hands it back, so all the events and cards
    // arrive in one mutation.
    c.mutate([](GameScoreState g) {
        for (int i = 0; i < 300; ++i) {
            GameEvent e;
            e.id = "e_1718000000123456_" + std::to_string(i);
            e.type = i % 2 ? GameEventType::unitKilled : GameEventType::stratagem;
            // Rounds cycle 1 to 5: event 6 is an opponent's stratagem in round 2 costing 1 CP.
            e.round = 1 + i % 5;
            e.isOpponent = i % 3 == 0;
            e.name = "Event " + std::to_string(i);
            e.refId = "ref-" + std::to_string(i % 40);
            if (e.type == GameEventType::stratagem) e.cpCost = 1;
            g.events.push_back(std::move(e));
        }
        for (int i = 0; i < 40; ++i) {
            // Card 7 goes to the player, drawn and resolved in round 3, its single round score
            // matching scoredVp.
            SecondaryCardEntry card{.missionId = "mission-" + std::to_string(i), .name = "Mission " + std::to_string(i),
                                    .roundDrawn = 1 + i % 5, .roundResolved = 1 + i % 5, .status = SecondaryCardStatus::scored,
                                    .scoredVp = 4, .roundScores = {{1 + i % 5, 4}}};
            (i % 2 ? g.player : g.opponent).secondaries.push_back(std::move(card));
        }
        return g;
    });
    std::int64_t vp = 0;
    for (auto _ : state) {
        // The score runs 1 to 14, then 0, so each pass sets a value different from the last.
        c.setRoundPrimary(false, 3, ++vp % 15);  // the controller stores the encoded game
        benchmark::DoNotOptimize(store->getString(GameTrackingController::storageKey));
    }
}
BENCHMARK(BM_GameEditAndEncode)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tallyhorn
