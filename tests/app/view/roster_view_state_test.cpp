/*
 * Checks two things a list view must not lose: usage counts, which go out to a key-value store
 * under a key built from kind, side and list id, and kill sets, which can be refilled from a
 * tracked game. The store tests save through one InGameUsageStore, then look at the raw text or
 * load it through the same memory store again. The view-state tests replace the game with a fake
 * whose events and active flag they set, so each outcome follows from the few lines before it.
 */
#include "app/view/roster_view_state.h"

#include <gtest/gtest.h>

#include "app/settings/key_value_store.h"

namespace tallyhorn {
namespace {

TEST(InGameUsageStoreTest, SavesUnderTheSideKeyAndLoadsInANewStore) {
    auto kv = KeyValueStore::memory();
    InGameUsageStore store(kv.get());
    // Counts are changed in memory first; the key-value store sees nothing of them until a save
    // call names the side and the list.
    ASSERT_TRUE(InGameUsage::increment(store.usedWeaponCounts, "unit::entry::profile", 1));
    store.saveUsedWeapons(false, "L1");
    // The key holds colons itself, so the count is what follows the last one:
    // "unit::entry::profile:1" is that key used once.
    EXPECT_EQ(kv->getString("used_weapons_player1_L1"), std::optional<std::string>("unit::entry::profile:1"));
    InGameUsageStore fresh(kv.get());
    EXPECT_EQ(fresh.loadUsedWeaponCounts("L1", false).size(), 1u);
    // The side is part of the stored key, so the player's saved count must not turn up for the
    // opponent.
    EXPECT_TRUE(fresh.loadUsedWeaponCounts("L1", true).empty());

    store.usedAbilityCounts.set("a::b::c", 2);
    store.saveUsedAbilities(true, "L1");
    EXPECT_EQ(kv->getString("used_abilities_opponent_L1"), std::optional<std::string>("a::b::c:2"));
    store.saveUsedWeapons(false, "");   // no list id: nothing written
    EXPECT_EQ(kv->keys().size(), 2u);
}

TEST(InGameUsageStoreTest, ReadsTheOlderKeyUntilTheNextSave) {
    auto kv = KeyValueStore::memory();
    kv->setString("used_weapons_L2", "x::y::z:2");
    // Both keys exist now, and the load below must still take its count of 2 from the older key,
    // the one without a side.
    kv->setString("used_weapons_player1_L2", "");
    InGameUsageStore store(kv.get());
    store.usedWeaponCounts = store.loadUsedWeaponCounts("L2", false);
    EXPECT_EQ(store.weaponUsedCount("x::y::z"), 2);
    store.saveUsedWeapons(false, "L2");
    EXPECT_EQ(kv->getString("used_weapons_player1_L2"), std::optional<std::string>("x::y::z:2"));
    // With the two keys already there, these make six for L2: weapons and abilities, each under
    // the older, the player's and the opponent's key. The one for L9 shows that clearing goes by
    // list id.
    for (const char* key : {"used_weapons_opponent_L2", "used_abilities_L2", "used_abilities_player1_L2",
                            "used_abilities_opponent_L2", "used_weapons_L9"})
        kv->setString(key, "q:1");
    store.clearPersisted("L2");
    EXPECT_EQ(kv->keys(), (std::vector<std::string>{"used_weapons_L9"}));
}

class FakeTracking : public GameTrackingHooks {
public:
    bool active = true;
    std::vector<std::pair<bool, std::string>> events;
    // Two ways to be refused: a list other than "L", or the active flag switched off.
    bool advancedCaptureActiveFor(const std::string& listId, const std::string&) override { return active && listId == "L"; }
    void logUnitKilled(bool, const std::string&, const std::string&) override {}
    void logUnitsKilled(bool, const std::vector<std::pair<std::string, std::string>>&) override {}
    void unlogUnitKilled(bool, const std::string&) override {}
    void unlogUnitsKilled(bool, const std::vector<std::string>&) override {}
    void logUsage(bool, UsageEvent, const std::string&, const std::string&) override {}
    void removeLatestUsage(bool, UsageEvent, const std::string&) override {}
    std::int64_t cpOf(bool) override { return 0; }
    void recordStratagemUse(std::int64_t, bool, const std::string&, const std::string&) override {}
    std::vector<std::pair<bool, std::string>> unitKilledEvents() override { return events; }
};

TEST(RosterViewStateTest, ResetThenKillsComeBackFromTheTrackedGame) {
    auto kv = KeyValueStore::memory();
    RosterViewState state(kv.get());
    FakeTracking tracking;
    tracking.events = {{false, "u1"}, {true, "o1"}, {false, ""}};
    state.tracking = &tracking;
    state.player.killedUnitIds = {"u1", "u2"};
    state.player.usage.usedWeaponCounts.set("a", 1);
    state.player.usage.saveUsedWeapons(false, "L");
    state.resetInGameTrackingForList("L", "manual");
    EXPECT_TRUE(state.player.killedUnitIds.empty());
    EXPECT_TRUE(state.player.usage.usedWeaponCounts.empty());
    // The reset reaches past memory: the counts saved for the list are gone from the store too, so
    // a later load cannot bring them back.
    EXPECT_TRUE(kv->keys().empty());

    EXPECT_FALSE(state.rehydrateKillsFromGame("other", ""));
    EXPECT_TRUE(state.rehydrateKillsFromGame("L", ""));
    // u2 was killed before the reset but no event names it, so it stays out; the flag in each
    // event picks the side.
    EXPECT_EQ(state.player.killedUnitIds, (std::set<std::string>{"u1"}));
    EXPECT_EQ(state.opponent.killedUnitIds, (std::set<std::string>{"o1"}));
    EXPECT_FALSE(state.rehydrateKillsFromGame("L", ""));   // nothing new; never removes
    tracking.active = false;
    // No event knows u3. With tracking off the call must leave the set alone, which keeps u1 and
    // u3, hence the size of 2.
    state.player.killedUnitIds.insert("u3");
    EXPECT_FALSE(state.rehydrateKillsFromGame("L", ""));
    EXPECT_EQ(state.player.killedUnitIds.size(), 2u);
}

TEST(RosterViewStateTest, CollapseAllRaisesTheTileGeneration) {
    auto kv = KeyValueStore::memory();
    RosterViewState state(kv.get());
    state.expandedUnits["a"] = true;
    state.collapseAllUnits();
    EXPECT_TRUE(state.expandedUnits.empty());
    EXPECT_EQ(state.tileGeneration, 1);
}

}  // namespace
}  // namespace tallyhorn
