// The damage calculator's working state: modes, choices, targets and the outcomes it computes.

#include "ui/drumvale/calc/dru_calc_session.h"

#include "core/gamedata/profile.h"
#include "core/roster/selection.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// Builds a profile from name and value pairs. Values are passed as text, even numbers, and the
// second characteristic argument is left empty.
Profile profile(std::string name, std::string typeName, std::vector<std::pair<std::string, std::string>> values) {
    Profile p;
    p.name = std::move(name);
    p.typeName = std::move(typeName);
    for (auto& [n, v] : values) p.characteristics.emplace_back(n, "", v);
    return p;
}

// The default of 3 attacks is the base for later expectations, such as 3 + 2 = 5 once the attacks
// modifier is set.
Profile melee(std::string name, std::string attacks = "3") {
    return profile(std::move(name), "Melee Weapons",
                   {{"Range", "Melee"}, {"Attacks", std::move(attacks)}, {"Strength", "4"}, {"Piercing", "1"}, {"Damage", "2"}});
}

Profile ranged(std::string name, std::string range = "12") {
    return profile(std::move(name), "Ranged Weapons",
                   {{"Range", std::move(range)}, {"Attacks", "2"}, {"Strength", "3"}, {"Piercing", "0"}, {"Damage", "1"}});
}

Category category(std::string name, bool primary) {
    Category c;
    c.name = std::move(name);
    c.primary = primary;
    return c;
}

// A unit with a stat line, the given weapon and ability profiles and non-primary keywords.
std::shared_ptr<const Selection> unit(std::vector<Profile> profiles, std::vector<std::string> keywords = {}) {
    auto s = std::make_shared<Selection>("sel-1", "Wardens", "cat::link::unit-wardens", 1);
    // The stat line goes in front and the given profiles keep their order behind it. That order
    // matters, since the session opens in the mode of the first weapon.
    profiles.insert(profiles.begin(), profile("Wardens", "Unit",
                                              {{"Martial", "3"}, {"Aim", "2"}, {"Dodge", "1"}, {"Durability", "3"},
                                               {"Armor", "1"}, {"Health", "6"}}));
    s->profiles = std::move(profiles);
    // Infantry is the primary category; the keywords follow as non-primary ones, which is how the
    // swarm test marks its unit.
    std::vector<Category> cats{category("Infantry", true)};
    for (auto& k : keywords) cats.push_back(category(k, false));
    s->categories = std::move(cats);
    return s;
}

// Targets differ in id, kind and health; the rest of the stat line is fixed. The name is derived
// from the id, so a test can tell a replaced entry from an original one.
DruCalcTarget target(std::string id, DruCalcTargetKind kind = DruCalcTargetKind::custom, int health = 4) {
    DruCalcTarget t;
    t.id = id;
    t.name = "Target " + id;
    t.kind = kind;
    t.stats = DruStatLine{2, 0, 2, 3, 1, health};
    return t;
}

// Three abilities that cover different attack sources: fixed damage plus an attack with its own
// profile, a weapon of either kind, and a ranged weapon. The keys are the lower-case, hyphenated
// forms of the profile names used below, so "either-way" goes with "Either Way". The parse result
// is dereferenced without a check, so the JSON has to stay valid for the parser.
DruAbilityDamageFile abilityFile() {
    const auto json = nlohmann::ordered_json::parse(R"({"schema": 1, "abilities": {
        "broken": [{"type": "fixed", "damage": 1}, {"type": "attack", "as": "ranged", "profile": {"attacks": 2, "strength": 3, "piercing": 0, "damage": 1}}],
        "either-way": [{"type": "attack", "weapon": "melee-or-ranged"}],
        "volley": [{"type": "attack", "weapon": "ranged"}]
    }})");
    return *DruAbilityDamageFile::parse(json);
}

TEST(DruCalcSessionTest, WithoutASelectionThereIsNoAttackerAndNoOutcome) {
    DruCalcSession session(nullptr, "drumvale");
    EXPECT_FALSE(session.attacker());
    EXPECT_FALSE(session.canAttack());
    EXPECT_TRUE(session.available().empty());
    // A saved target alone is not enough for an outcome; without an attacker the list stays empty.
    session.setSavedTargets({target("custom:1")});
    EXPECT_TRUE(session.outcomes().empty());
    EXPECT_FALSE(session.attackName());
}

TEST(DruCalcSessionTest, OpensInTheModeOfTheFirstWeapon) {
    struct Case {
        const char* what;
        std::vector<Profile> profiles;
        DruAttackMode mode;
        std::vector<DruAttackMode> available;
    };
    // The opening mode follows the weapon order, but the available modes do not: ranged is listed
    // before melee in both mixed cases. Without weapons the mode falls back to melee although
    // nothing is available.
    const Case cases[] = {
        {"ranged first", {ranged("Bow"), melee("Blade")}, DruAttackMode::ranged, {DruAttackMode::ranged, DruAttackMode::melee}},
        {"melee first", {melee("Blade"), ranged("Bow")}, DruAttackMode::melee, {DruAttackMode::ranged, DruAttackMode::melee}},
        {"melee only", {melee("Blade")}, DruAttackMode::melee, {DruAttackMode::melee}},
        {"no weapon", {}, DruAttackMode::melee, {}},
    };
    for (const Case& c : cases) {
        DruCalcSession session(unit(c.profiles), "drumvale");
        EXPECT_EQ(session.mode(), c.mode) << c.what;
        EXPECT_EQ(session.available(), c.available) << c.what;
        EXPECT_EQ(session.canAttack(), !c.profiles.empty()) << c.what;
    }
}

TEST(DruCalcSessionTest, ChoicesAreKeptPerModeAndClampedToTheList) {
    DruCalcSession session(unit({melee("Axe"), melee("Blade"), melee("Claw"), ranged("Bow"), ranged("Sling")}), "drumvale");
    session.setMode(DruAttackMode::melee);
    // Indexes count from 0 within the weapons of one mode, so 2 is Claw, the third melee weapon,
    // wherever the ranged ones stand.
    session.choose(DruAttackMode::melee, 2);
    EXPECT_EQ(session.weapon()->name, "Claw");
    session.setMode(DruAttackMode::ranged);
    EXPECT_EQ(session.weapon()->name, "Bow");
    session.choose(DruAttackMode::ranged, 1);
    session.setMode(DruAttackMode::melee);
    // Choosing Sling in ranged mode has not moved the melee choice, so each of the two modes keeps
    // its own index.
    EXPECT_EQ(session.weapon()->name, "Claw");
    EXPECT_EQ(*session.attackName(), "Claw");

    session.choose(DruAttackMode::melee, 9);
    EXPECT_EQ(session.weapon()->name, "Claw");  // beyond the list: the last one
    // A negative index is raised to 0 and gives the first weapon.
    session.choose(DruAttackMode::melee, -3);
    EXPECT_EQ(session.weapon()->name, "Axe");
    // This unit has no abilities, and the index is still 0 and not the -1 that clamping to "size
    // minus one" would give.
    EXPECT_EQ(session.chosenIn(DruAttackMode::ability, 0), 0);
}

TEST(DruCalcSessionTest, OutcomesFollowTheTargetsInOrderAndTheModifiers) {
    DruCalcSession session(unit({melee("Blade")}), "drumvale");
    session.setExampleTargets({target("preset:infantry", DruCalcTargetKind::preset)});
    session.setSavedTargets({target("unit:a", DruCalcTargetKind::picked), target("custom:2")});
    // Example targets come before saved ones, and the saved ones keep the order they were given
    // in.
    auto outcomes = session.outcomes();
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].target.id, "preset:infantry");
    EXPECT_EQ(outcomes[1].target.id, "unit:a");
    EXPECT_EQ(outcomes[2].target.id, "custom:2");
    ASSERT_EQ(outcomes[0].breakdown.events.size(), 1u);
    EXPECT_EQ(outcomes[0].breakdown.events[0].name, "Blade");
    EXPECT_EQ(outcomes[0].breakdown.attacks(), 3);
    ASSERT_TRUE(outcomes[0].result);
    EXPECT_TRUE(outcomes[0].result->plan.isMelee);
    // Kept from the unmodified run as the base for the comparison after the modifiers are set.
    const double plain = outcomes[0].distribution.mean;

    DruCalcModifiers m;
    m.damage = 1;
    m.attacks = 2;
    session.setModifiers(m);
    outcomes = session.outcomes();
    EXPECT_EQ(outcomes[0].breakdown.attacks(), 5);
    // Attacks rise from 3 to 5 and weapon damage from 2 to 3, roughly 5/3 * 3/2 = 2.5 times the
    // damage before any limits. The bound of 1.5 checks that the modifiers have a clear effect
    // without fixing an exact mean.
    EXPECT_GT(outcomes[0].distribution.mean, plain * 1.5);
}

TEST(DruCalcSessionTest, HealthLostCutsASwarmsAttacks) {
    DruCalcSession session(unit({melee("Bites", "6")}, {"Swarm"}), "drumvale");
    EXPECT_TRUE(session.attackerIsSwarm());
    session.setSavedTargets({target("custom:1")});
    EXPECT_EQ(session.outcomes()[0].breakdown.attacks(), 6);
    // Each health lost costs two attacks, up to a cap of 5 that leaves one of the six: losing 3
    // would give 6 - min(6, 5) = 1.
    session.setHealthLost(2);
    EXPECT_EQ(session.outcomes()[0].breakdown.attacks(), 2);  // 6 - min(2 * 2, 5)
    EXPECT_FALSE(DruCalcSession(unit({melee("Bites")}, {"Brave"}), "drumvale").attackerIsSwarm());
}

TEST(DruCalcSessionTest, PuttingAndRemovingTargets) {
    DruCalcSession session(unit({melee("Blade")}), "drumvale");
    // The id unit:a is in the list twice on purpose, to show how replacing and removing treat
    // duplicates.
    session.setSavedTargets({target("unit:a"), target("custom:b"), target("unit:a")});

    DruCalcTarget again = target("unit:a");
    again.name = "Again";
    auto list = session.withTarget(again, std::nullopt);  // the same unit picked twice: replaced in place
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "Again");
    // Just the first entry with the id is replaced; the second unit:a keeps its old name.
    EXPECT_EQ(list[2].name, "Target unit:a");

    DruCalcTarget typed = target("custom:new");
    // The second argument names the entry being edited. It is looked up by that id and not by the
    // new target's, so the edit keeps its place in the list even when the id changes.
    list = session.withTarget(typed, std::string("unit:a"));  // an edit that turned a picked target into a typed one
    EXPECT_EQ(list[0].id, "custom:new");
    EXPECT_EQ(list.size(), 3u);

    // withTarget returns a changed copy and leaves the session's list alone, so this starts again
    // from the original three targets. An id that is not in the list is appended, giving four.
    list = session.withTarget(target("custom:c"), std::nullopt);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list.back().id, "custom:c");

    // Removing takes out both unit:a entries, unlike replacing, which stops at the first. What is
    // left of the original three is custom:b.
    list = session.withoutTarget("unit:a");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "custom:b");
}

TEST(DruCalcSessionTest, AbilitiesArriveWithTheFileAndDecideMeleeAndRangedRolls) {
    DruCalcSession session(unit({melee("Blade"), ranged("Bow"), profile("Broken", "Abilities", {}),
                                 profile("Either Way", "Abilities", {}), profile("Volley", "Abilities", {})}),
                           "drumvale");
    session.matchAbilities(std::nullopt);
    EXPECT_TRUE(session.abilities().empty());  // no file yet
    session.setAbilityFile(abilityFile());
    // The first call found nothing because there was no file, so matching is run again once the
    // file is set.
    session.matchAbilities(std::nullopt);
    std::vector<std::string> names;
    for (const auto& a : session.abilities()) names.push_back(a.name);
    // The choices below use the indexes 0, 1 and 2 in this order, so the test stops here if the
    // order differs.
    ASSERT_EQ(names, (std::vector<std::string>{"Broken", "Either Way", "Volley"}));
    EXPECT_EQ(session.available().back(), DruAttackMode::ability);

    session.setMode(DruAttackMode::ability);
    session.choose(DruAttackMode::ability, 1);  // melee-or-ranged
    EXPECT_EQ(*session.attackName(), "Either Way");
    // An attack with either kind of weapon counts as ranged until the attacker is engaged; setting
    // engaged below turns the same ability into a melee attack.
    EXPECT_FALSE(session.melee());
    DruCalcModifiers m;
    m.engaged = true;
    m.fog = true;
    session.setModifiers(m);
    EXPECT_TRUE(session.melee());  // next to the target with a melee weapon
    EXPECT_FALSE(session.rangedRoll());
    EXPECT_EQ(session.activeModifierCount(), 0);  // Engaged and fog count only for a ranged Hit roll

    session.choose(DruAttackMode::ability, 0);  // fixed damage and a ranged profile attack
    // The fixed damage event does not decide the kind of attack; the ranged profile attack beside
    // it does, so the roll is ranged and both modifiers count.
    EXPECT_FALSE(session.melee());
    EXPECT_TRUE(session.rangedRoll());
    EXPECT_EQ(session.activeModifierCount(), 2);
    session.setSavedTargets({target("custom:1")});
    const auto outcomes = session.outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_EQ(outcomes[0].breakdown.events.size(), 2u);
    // Fixed damage gets a general event name, while the attack with its own profile is named after
    // the ability.
    EXPECT_EQ(outcomes[0].breakdown.events[0].name, "Fixed damage");
    EXPECT_EQ(outcomes[0].breakdown.events[1].name, "Broken");

    session.choose(DruAttackMode::ability, 2);
    // An event that uses one of the unit's weapons is named after that weapon and the way it is
    // used, not after the ability Volley.
    EXPECT_EQ(session.outcomes()[0].breakdown.events[0].name, "Bow, ranged");

    // Melee mode counts no Aim modifier.
    session.setMode(DruAttackMode::melee);
    EXPECT_FALSE(session.rangedRoll());
    EXPECT_EQ(session.activeModifierCount(), 0);
    // The modifiers are still stored after the mode change. They are merely not counted, so going
    // back to a ranged attack would bring them into play again.
    EXPECT_FALSE(session.modifiers().isDefault());
}

TEST(DruCalcSessionTest, AUnitWithoutWeaponsCanAttackOnceAnAbilityIsMatched) {
    // The damage is 2, or 4 against flying. The target used below is given no such keyword, so the
    // expected mean is the plain 2.
    const auto json = nlohmann::ordered_json::parse(R"({"schema": 1, "abilities": {
        "thorn-burst": [{"type": "fixed", "damage": 2, "against": {"flying": 4}}]}})");
    DruCalcSession session(unit({profile("Thorn Burst", "Abilities", {})}), "drumvale");
    EXPECT_FALSE(session.canAttack());
    session.setAbilityFile(DruAbilityDamageFile::parse(json));
    session.matchAbilities(std::nullopt);
    EXPECT_TRUE(session.canAttack());
    session.setMode(DruAttackMode::ability);
    // With no attack event to decide the kind, the session reports melee and no ranged roll.
    EXPECT_TRUE(session.melee());  // no attack event
    EXPECT_FALSE(session.rangedRoll());
    session.setSavedTargets({target("custom:1")});
    const auto outcomes = session.outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    // Fixed damage needs no dice, so there is no attack result and the breakdown has no rolls, yet
    // the distribution is filled in. Its mean is exactly 2, as the target's 4 health leaves room
    // for all of it.
    EXPECT_FALSE(outcomes[0].result);
    EXPECT_FALSE(outcomes[0].breakdown.hasRolls());
    EXPECT_DOUBLE_EQ(outcomes[0].distribution.mean, 2.0);
}

TEST(DruCalcSessionTest, LastSegmentOfAnEntryId) {
    // The text after the last "::" is returned; an id without a separator comes back whole, and an
    // empty one stays empty.
    EXPECT_EQ(druLastSegment("cat::link::unit-a"), "unit-a");
    EXPECT_EQ(druLastSegment("unit-a"), "unit-a");
    EXPECT_EQ(druLastSegment(""), "");
}

}  // namespace
}  // namespace tallyhorn
