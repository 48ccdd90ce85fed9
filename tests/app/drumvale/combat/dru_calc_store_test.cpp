// The calculator's saved targets and modifiers in the preference store.

#include "app/drumvale/combat/dru_calc_store.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"

#include "../../gamedata/game_data_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

// Checks the calculator's store through a real preference store held in memory, so each test sees
// both what the calculator loads and what was actually stored. Targets are kept per game key,
// which is the system id cut at its first underscore, while the modifiers are one record for all
// systems. The tests save through one side and read through the other, or plant raw JSON and load
// it, to pin how limits, empty lists and bad values are handled. The store only borrows the
// preference store's pointer, so each test declares the preferences first and they outlive it.
DruCalcTarget target(std::string id, DruCalcTargetKind kind = DruCalcTargetKind::custom) {
    DruCalcTarget t;
    t.id = id;
    t.name = "Target " + id;
    t.kind = kind;
    t.stats = DruStatLine{}.copyWith(1, 2, 3, 4, 5);
    t.keywords = {"Beast"};
    return t;
}

std::vector<std::string> idsOf(const std::vector<DruCalcTarget>& targets) {
    std::vector<std::string> ids;
    for (const auto& t : targets) ids.push_back(t.id);
    return ids;
}

TEST(DruCalcStoreTest, GameKeysShareTheTargetsOfDataBranches) {
    struct {
        const char* systemId;
        // Only the part before the first underscore counts: "drumvale_a_b" gives "drumvale", and
        // "_x" gives an empty key because nothing stands before the underscore.
        const char* key;
    } cases[] = {{"drumvale", "drumvale"}, {"drumvale_beta", "drumvale"}, {"drumvale_a_b", "drumvale"}, {"", ""}, {"_x", ""}};
    for (const auto& c : cases) EXPECT_EQ(DruCalcStore::gameKey(c.systemId), c.key) << c.systemId;

    auto preferences = PreferenceStore::memory();
    const DruCalcStore store(preferences.get());
    awaitFuture(store.saveTargets("drumvale_beta", {target("a")}));
    EXPECT_EQ(idsOf(awaitFuture(store.loadTargets("drumvale"))), std::vector<std::string>{"a"});
    EXPECT_TRUE(preferences->entryOf(Prefs::druCalcTargets, "drumvale"));
    // Comparing the full key list also shows that the save under "drumvale_beta" left no second
    // entry under its own id.
    EXPECT_EQ(preferences->keys(), std::vector<std::string>{"druCalc.targets/drumvale"});
}

TEST(DruCalcStoreTest, SavesAtMostTwelveAndNeverThePresets) {
    auto preferences = PreferenceStore::memory();
    const DruCalcStore store(preferences.get());
    std::vector<DruCalcTarget> targets;
    // Numbers 0 and 5 are presets, placed inside the first twelve so that the order of cutting and
    // filtering shows in the result.
    for (int i = 0; i < 15; ++i)
        targets.push_back(target("t" + std::to_string(i), i == 0 || i == 5 ? DruCalcTargetKind::preset : DruCalcTargetKind::picked));
    awaitFuture(store.saveTargets("drumvale", targets));
    const auto loaded = awaitFuture(store.loadTargets("drumvale"));
    // The cut to twelve comes before the presets are dropped: t0 to t11 are taken, then t0 and t5
    // go, which leaves ten. Filtering first would also have kept t12 and t13.
    EXPECT_EQ(idsOf(loaded), (std::vector<std::string>{"t1", "t2", "t3", "t4", "t6", "t7", "t8", "t9", "t10", "t11"}));
    EXPECT_EQ(loaded[0], targets[1]);

    // Nothing left to keep removes the member.
    awaitFuture(store.saveTargets("drumvale", {target("p", DruCalcTargetKind::preset)}));
    EXPECT_FALSE(preferences->entryOf(Prefs::druCalcTargets, "drumvale"));
    // Saves real targets again, so that the empty save that follows has an entry to remove.
    awaitFuture(store.saveTargets("drumvale", targets));
    awaitFuture(store.saveTargets("drumvale", {}));
    EXPECT_FALSE(preferences->entryOf(Prefs::druCalcTargets, "drumvale"));
    EXPECT_TRUE(awaitFuture(store.loadTargets("drumvale")).empty());
}

TEST(DruCalcStoreTest, UnreadableStoredTargetsAreSkipped) {
    auto preferences = PreferenceStore::memory();
    const DruCalcStore store(preferences.get());
    // Each bad element fails for one reason: a stored preset, an empty id, a name that is a
    // number, and a plain string instead of an object. The two good ones carry odd values in
    // optional members, which must not cost the whole target.
    const Json stored = Json::parse(R"([{"id":"ok","name":"Ok","kind":"custom","points":12.0},
        {"id":"p","name":"P","kind":"preset"}, {"id":"","name":"E","kind":"custom"}, {"id":"n","name":7,"kind":"picked"},
        "junk", {"id":"ok2","name":"Ok 2","kind":"picked","health":0}])");
    awaitFuture(preferences->setEntry(Prefs::druCalcTargets, "drumvale", stored));
    const auto loaded = awaitFuture(store.loadTargets("drumvale_main"));
    EXPECT_EQ(idsOf(loaded), (std::vector<std::string>{"ok", "ok2"}));
    // The stored 12.0 is a floating-point number and is not taken as points, so the target loads
    // without any.
    EXPECT_FALSE(loaded[0].points);
    // A stored health of 0 is raised to 1.
    EXPECT_EQ(loaded[1].stats.health, 1);

    // An object where the array of targets should be counts as no targets.
    awaitFuture(preferences->setEntry(Prefs::druCalcTargets, "drumvale", Json{{"id", "x"}}));
    EXPECT_TRUE(awaitFuture(store.loadTargets("drumvale")).empty());
}

TEST(DruCalcStoreTest, ModifiersRoundTripAndFallBack) {
    auto preferences = PreferenceStore::memory();
    const DruCalcStore store(preferences.get());
    EXPECT_EQ(awaitFuture(store.loadModifiers()), DruCalcModifiers{});

    DruCalcModifiers m;
    m.hit = 2;
    m.fog = true;
    m.armorCritOn = 9;
    awaitFuture(store.saveModifiers(m));
    EXPECT_EQ(awaitFuture(store.loadModifiers()), m);
    // Looks at the raw record as well, since a round trip alone would not notice a stored form
    // that differs from toJson().
    EXPECT_EQ(compactJson(preferences->get(Prefs::druCalcModifiers.record())), compactJson(m.toJson()));

    // A stored value that is no object reads as the default; bad members fall back one by one.
    awaitFuture(preferences->setByKey("druCalc.modifiers", Json::array({1, 2})));
    EXPECT_EQ(awaitFuture(store.loadModifiers()), DruCalcModifiers{});
    // The text "2" is not converted, so hit keeps its default; wound -1 is accepted as it is; and
    // a hitCritOn of 3 comes back as 7.
    awaitFuture(preferences->setByKey("druCalc.modifiers", Json::parse(R"({"hit":"2","wound":-1,"hitCritOn":3})")));
    DruCalcModifiers expected;
    expected.wound = -1;
    expected.hitCritOn = 7;
    EXPECT_EQ(awaitFuture(store.loadModifiers()), expected);
}

}  // namespace
}  // namespace tallyhorn::test
