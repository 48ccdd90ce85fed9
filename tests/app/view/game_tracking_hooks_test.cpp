// The panel's tracking questions answered by a real game-tracking controller: kills and their
// undo land in the battle log by side, usage events come and go, stratagems spend CP.
#include "app/view/game_tracking_hooks.h"

#include <gtest/gtest.h>

#include "app/games/game_tracking_controller.h"
#include "app/settings/key_value_store.h"

namespace tallyhorn {
namespace {

// Builds equal values on every call, so the last check of the test can call it again just for the
// opponent key.
GameSetup setup() {
    GameSetup s;
    s.listId = "list1";
    s.name = "Panel game";
    s.opponentKey = GameTrackingController::opponentKeyForList("list2");
    s.player = {.label = "Me", .faction = "Space Marines", .battleReady = true};
    s.opponent = {.label = "Them", .faction = "Orks", .battleReady = true};
    return s;
}

// Counts events of one type for both sides together. It reads the current game without a check, so
// a game must have been started.
std::size_t eventsOf(const GameTrackingController& c, GameEventType type) {
    std::size_t n = 0;
    for (const auto& e : c.game()->events) n += e.type == type;
    return n;
}

TEST(ControllerTrackingHooksTest, KillsUsesAndStratagemsReachTheBattleLogOfTheirSide) {
    auto kv = KeyValueStore::memory();
    // The controller and the hooks hold plain pointers, so the order of declaration matters: the
    // hooks go first, then the controller, then the store.
    GameTrackingController controller(kv.get());
    ControllerTrackingHooks hooks(&controller);
    EXPECT_TRUE(hooks.unitKilledEvents().empty()) << "no game, no events";
    controller.startGame(setup());

    hooks.logUnitKilled(false, "Intercessor Squad", "b1");
    // The batch call takes the id before the name, the reverse of the single call above. Events
    // read back carry just side and id, in the order they were logged.
    hooks.logUnitsKilled(true, {{"o1", "Boyz"}, {"o2", "Warboss"}});
    using Events = std::vector<std::pair<bool, std::string>>;
    EXPECT_EQ(hooks.unitKilledEvents(), (Events{{false, "b1"}, {true, "o1"}, {true, "o2"}}));
    // An undo finds its kill by side and id, so the entries around it keep their order.
    hooks.unlogUnitKilled(true, "o1");
    EXPECT_EQ(hooks.unitKilledEvents(), (Events{{false, "b1"}, {true, "o2"}}));
    hooks.unlogUnitsKilled(true, {"o2"});
    hooks.unlogUnitKilled(false, "b1");
    EXPECT_TRUE(hooks.unitKilledEvents().empty());

    hooks.logUsage(false, GameTrackingHooks::UsageEvent::oneShotWeapon, "Hunter-killer missile", "r::m::p");
    hooks.logUsage(false, GameTrackingHooks::UsageEvent::oncePerBattleAbility, "Finest Hour", "c::e::a");
    EXPECT_EQ(eventsOf(controller, GameEventType::oneShotWeapon), 1u);
    // Needs the same side, type and key as the logged use.
    hooks.removeLatestUsage(false, GameTrackingHooks::UsageEvent::oneShotWeapon, "r::m::p");
    EXPECT_EQ(eventsOf(controller, GameEventType::oneShotWeapon), 0u);
    EXPECT_EQ(eventsOf(controller, GameEventType::oncePerBattleAbility), 1u) << "only the matching type is taken back";

    // Read beforehand, so the test doesn't depend on how much CP a new game starts with.
    const std::int64_t before = hooks.cpOf(true);
    hooks.recordStratagemUse(1, true, "Careen!", "s1");
    // The spend stops at zero: a balance of 3 becomes 2, while 0 stays 0 and the use is still
    // logged.
    EXPECT_EQ(hooks.cpOf(true), std::max<std::int64_t>(before - 1, 0));
    EXPECT_EQ(eventsOf(controller, GameEventType::stratagem), 1u);
    // Advanced capture needs the application controller's setting; without it never active.
    EXPECT_FALSE(hooks.advancedCaptureActiveFor("list1", setup().opponentKey));
}

}  // namespace
}  // namespace tallyhorn
