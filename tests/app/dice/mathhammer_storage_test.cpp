/*
 * Checks how dice settings, custom targets and the last dice record are stored and loaded again.
 * Modifier changes are gathered behind a timer and written together; a pending change is written
 * when its store object is destroyed. Targets are saved as a whole list, which also removes stored
 * ones missing from it, unless the last load failed. The tests move a fake clock for the timers
 * and call settle() before looking at what was written. The last test sends the record through
 * secure storage and checks that saves, loads and clears take effect in the order requested.
 */
#include "app/dice/mathhammer_storage.h"

#include "app/account/secure_storage_service.h"
#include "app/dice/mathhammer_record_storage.h"
#include "app/gamedata/game_data_test_support.h"
#include "app/support/preference_store_fixture.h"
#include "core/dice/mathhammer_record.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class MathhammerStorageTest : public PreferenceStoreFixture {
protected:
    std::unique_ptr<PreferenceStore> store = makeStore();
    // Reads the raw stored map, so tests see the actual keys and not what load() makes of them.
    Json stored() const { return store->get(Prefs::mathhammerModifiers); }
};

TEST_F(MathhammerStorageTest, ThreeChangesWithinTheDelayWriteOnceWithTheLastValues) {
    MathhammerModifierStore modifiers(*store, clock);
    MathhammerSettings settings;
    // Taken as a baseline, so that only writes made from here on are counted.
    const int before = writes();
    // The changes come at 0, 200 and 400 ms and each restarts the delay. The loop ends 200 ms
    // after the last one, and the 300 ms added below make it 500 ms, when the single write is
    // made.
    for (int hit : {1, -1, 2}) {
        settings.hitModifier = hit;
        modifiers.scheduleSave([&] { return settings; });
        clock.advance(200ms);
    }
    EXPECT_EQ(stored(), Json::object());  // 400 ms after the first change: nothing yet
    settings.cover = true;                 // the values at the firing count, not at the call
    clock.advance(300ms);
    settle();
    EXPECT_EQ(writes() - before, 1);
    EXPECT_EQ(stored()["mathhammer_hitModifier"], 2);
    EXPECT_EQ(stored()["mathhammer_cover"], true);
    EXPECT_FALSE(modifiers.savePending());
}

TEST_F(MathhammerStorageTest, AChangeJustBeforeClosingIsStoredOnDisposal) {
    // Declared outside the inner block because the callback refers to it and is called while the
    // modifier store is being destroyed.
    MathhammerSettings settings;
    settings.lethalHits = true;
    {
        MathhammerModifierStore modifiers(*store, clock);
        modifiers.scheduleSave([&] { return settings; });
        // Well short of the 500 ms delay, so the write can only come from the destructor.
        clock.advance(100ms);
    }
    settle();
    EXPECT_EQ(stored()["mathhammer_lethalHits"], true);
    clock.advance(1s);  // the cancelled timer does not fire into a gone object
    settle();
}

TEST_F(MathhammerStorageTest, OlderRerollKeyLoadsAndTheNextSaveWritesOnlyTheNewKey) {
    // Under the older key the reroll levels are numbered differently: a stored 2 has to load as 3,
    // and it is written back as 3 under the new key.
    settle(store->set(Prefs::mathhammerModifiers, Json{{"mathhammer_hitRerollLevel", 2}}));
    MathhammerModifierStore modifiers(*store, clock);
    MathhammerSettings settings = modifiers.load();
    EXPECT_EQ(settings.hitRerollLevel, 3);
    modifiers.scheduleSave([&] { return settings; });
    clock.advance(500ms);
    settle();
    EXPECT_EQ(stored()["mathhammer_hitRerollLevelV2"], 3);
    EXPECT_FALSE(stored().contains("mathhammer_hitRerollLevel"));
}

TEST_F(MathhammerStorageTest, ResetStoresAnEmptyMap) {
    settle(store->set(Prefs::mathhammerModifiers, encodeMathhammerSettings(MathhammerSettings{.hitModifier = 1})));
    MathhammerModifierStore modifiers(*store, clock);
    settle(modifiers.clear());
    EXPECT_EQ(stored(), Json::object());
    // An empty map loads as the default settings, so a reset needs no stored defaults.
    EXPECT_EQ(modifiers.load(), MathhammerSettings{});
}

TEST_F(MathhammerStorageTest, CustomTargetsSaveLoadAndMigrate) {
    // An older entry: it has no id of its own, and its condition says which invul field the value
    // belongs to, so "melee" with 4 loads as invulMelee 4.
    settle(store->setEntry(Prefs::mathhammerTargets, "old",
                           Json{{"name", "Old"}, {"invulCondition", "melee"}, {"invul", 4}, {"position", 0}}));
    MathhammerTargetStore targets(*store, clock);
    std::vector<json> loaded = targets.loadCustomTargets();
    // Loading an older entry also writes the migrated one back, so those writes must finish before
    // the store is inspected.
    settle();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]["invulMelee"], 4);
    // Migrated: stored back under its new id, without the older field.
    const auto members = store->entriesOf(Prefs::mathhammerTargets);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].first, loaded[0]["id"].get<std::string>());
    EXPECT_FALSE(members[0].second.contains("invulCondition"));
    EXPECT_EQ(members[0].second["position"], 0);

    loaded.push_back(json{{"id", "n2"}, {"name", "Second"}});
    settle(targets.saveCustomTargets(loaded));
    EXPECT_EQ(store->entriesOf(Prefs::mathhammerTargets).size(), 2u);
    // The list passed to a save is the complete set, so leaving the first target out deletes it
    // from the store.
    loaded.erase(loaded.begin());
    settle(targets.saveCustomTargets(loaded));
    const auto after = store->entriesOf(Prefs::mathhammerTargets);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].first, "n2");
}

TEST_F(MathhammerStorageTest, AfterAFailedLoadSavesKeepEveryStoredMember) {
    settle(store->setEntry(Prefs::mathhammerTargets, "a", Json{{"id", "a"}, {"position", 0}}));
    settle(store->setEntry(Prefs::mathhammerTargets, "b", Json{{"id", "b"}, {"position", 1}}));
    bool fail = true;
    // The reader is handed in, so the test can make a load fail while the stored members stay
    // intact.
    MathhammerTargetStore targets(*store, clock, [&]() -> std::vector<MathhammerTargetStore::Member> {
        if (fail) throw std::runtime_error("store unreadable");
        std::vector<MathhammerTargetStore::Member> members;
        for (auto& [id, v] : store->entriesOf(Prefs::mathhammerTargets)) members.emplace_back(id, json::parse(v.dump()));
        return members;
    });
    std::vector<json> loaded = targets.loadCustomTargets();
    EXPECT_TRUE(loaded.empty());
    EXPECT_TRUE(targets.lastLoadFailed());
    // After the failed load the list holds only this new target. Saved as a complete set it would
    // delete a and b, so the store must only add to them, which gives 3 members.
    loaded.push_back(json{{"id", targets.newTargetId()}, {"name", "Custom Target 1"}});
    settle(targets.saveCustomTargets(loaded));
    EXPECT_EQ(store->entriesOf(Prefs::mathhammerTargets).size(), 3u);

    fail = false;
    loaded = targets.loadCustomTargets();
    EXPECT_EQ(loaded.size(), 3u);
    EXPECT_FALSE(targets.lastLoadFailed());
    // The list now reflects the store, so dropping one of 3 targets is a real removal and leaves
    // 2.
    loaded.pop_back();
    settle(targets.saveCustomTargets(loaded));
    EXPECT_EQ(store->entriesOf(Prefs::mathhammerTargets).size(), 2u);  // a good load allows removals again
}

TEST_F(MathhammerStorageTest, OrderAndHiddenNames) {
    MathhammerTargetStore targets(*store, clock);
    EXPECT_FALSE(targets.loadTargetOrder());
    settle(targets.saveTargetOrder(std::nullopt));
    EXPECT_TRUE(store->get(Prefs::mathhammerTargetOrder).isEmpty());
    settle(targets.saveTargetOrder(std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(*targets.loadTargetOrder(), (std::vector<std::string>{"b", "a"}));
    settle(targets.saveHiddenTargets({"Light Infantry"}));
    EXPECT_EQ(targets.loadHiddenTargets(), (std::vector<std::string>{"Light Infantry"}));
}

TEST_F(MathhammerStorageTest, RemoteChangesOfTargetDataReloadOnceAfterTheBurst) {
    MathhammerTargetStore targets(*store, clock);
    int reloads = 0;
    targets.watchRemoteChanges([&] { ++reloads; });
    // The second event comes 100 ms after the first. At 250 ms nothing has been reloaded yet, and
    // at 350 ms there has been one reload for both.
    emit store->remoteChanged(QStringLiteral("mathhammer.targetOrder"));
    clock.advance(100ms);
    emit store->remoteChanged(QStringLiteral("mathhammer.target/abc"));
    clock.advance(150ms);
    EXPECT_EQ(reloads, 0);
    clock.advance(100ms);
    EXPECT_EQ(reloads, 1);
    // Neither of these keys holds target data, so even a full second later no further reload has
    // run.
    emit store->remoteChanged(QStringLiteral("theme"));
    emit store->remoteChanged(QStringLiteral("mathhammer.modifiers"));
    clock.advance(1s);
    EXPECT_EQ(reloads, 1);
}

TEST(MathhammerSecureRecord, SaveLoadAndClearInRequestOrder) {
    auto secure = std::make_shared<SecureStorageService>();
    // A record that was never saved is reported as missing, not as damaged.
    EXPECT_EQ(test::awaitFuture(MathhammerRecordStorage::load(secure)).problem, RecordProblem::missing);
    MathhammerRecord record;
    record.selectionId = "s1";
    record.selectionName = "Squad";
    record.weaponProfiles.resize(1);
    // A save requested before a clear never lands after it.
    MathhammerRecordStorage::save(secure, record).detach();
    // The save was detached and not waited for, so finding the record shows that this load ran
    // after it.
    const DecodedRecord saved = test::awaitFuture(MathhammerRecordStorage::load(secure));
    ASSERT_TRUE(saved.record);
    EXPECT_EQ(saved.record->selectionName, "Squad");
    EXPECT_TRUE(mathhammerRecordUsable(saved));
    MathhammerRecordStorage::save(secure, record).detach();
    // Both are detached and the clear was requested last; if the save could finish after it, the
    // load below would find the record again.
    MathhammerRecordStorage::clear(secure).detach();
    EXPECT_EQ(test::awaitFuture(MathhammerRecordStorage::load(secure)).problem, RecordProblem::missing);
}

}  // namespace
}  // namespace tallyhorn
