// The ability damage side file, the abilities offered to an attacker and their damage.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <numeric>

#include "core/drumvale/combat/dru_ability_damage.h"

namespace tallyhorn {
namespace {

using OJson = nlohmann::ordered_json;

// The text must be well-formed JSON, as parse throws otherwise. A false result therefore comes
// from the event rules and not from the syntax.
bool valid(const char* event) { return druAbilityEventFromJson(OJson::parse(event)).has_value(); }

TEST(DruAbilityEventJson, ValidityRules) {
    // Damage and the values under "against" must be non-negative integers, and 2.0 is refused
    // because JSON stores it as a float. An attack names either a weapon or a full profile, not
    // both. A profile must also say how it hits, by "skipHit" true or by "as". A "hit" bonus needs
    // an attack that is certain to be ranged and has a Hit roll, so plain melee and
    // melee-or-ranged are refused. An empty or null "add" counts as absent.
    struct {
        const char* json;
        bool valid;
    } cases[] = {
        {R"({"type":"fixed","damage":2})", true},
        {R"({"type":"fixed","damage":0,"against":{"flying":4}})", true},
        {R"({"type":"fixed","damage":-1})", false},
        {R"({"type":"fixed","damage":2.0})", false},
        {R"({"type":"fixed"})", false},
        {R"({"type":"fixed","damage":1,"against":{"flying":-1}})", false},
        {R"({"type":"fixed","damage":1,"against":[4]})", false},
        {R"({"type":"attack","weapon":"melee"})", true},
        {R"({"type":"attack","weapon":"sword"})", false},
        {R"({"type":"attack"})", false},
        {R"({"type":"attack","weapon":"melee","profile":{"attacks":1,"strength":1,"piercing":1,"damage":1},"skipHit":true})", false},
        {R"({"type":"attack","profile":{"attacks":1,"strength":1,"piercing":1,"damage":1}})", false},
        {R"({"type":"attack","profile":{"attacks":1,"strength":1,"piercing":1,"damage":1},"skipHit":true})", true},
        {R"({"type":"attack","profile":{"attacks":1,"strength":1,"piercing":1,"damage":1},"skipHit":"true"})", false},
        {R"({"type":"attack","profile":{"attacks":1,"strength":1,"piercing":1,"damage":1},"as":"ranged","hit":1})", true},
        {R"({"type":"attack","profile":{"attacks":1,"strength":1,"piercing":1},"as":"ranged"})", false},
        {R"({"type":"attack","profile":{"attacks":1,"strength":1,"piercing":1,"damage":1.5},"as":"melee"})", false},
        {R"({"type":"attack","profile":{"attacks":1,"strength":1,"piercing":1,"damage":1},"as":"melee","add":{"attacks":1}})", false},
        {R"({"type":"attack","profile":{"attacks":1,"strength":1,"piercing":1,"damage":1},"as":"melee","add":{}})", true},
        {R"({"type":"attack","weapon":"melee","hit":1})", false},
        {R"({"type":"attack","weapon":"melee-or-ranged","hit":1})", false},
        {R"({"type":"attack","weapon":"ranged","hit":1})", true},
        {R"({"type":"attack","weapon":"ranged","hit":1,"skipHit":true})", false},
        {R"({"type":"attack","weapon":"ranged","hit":1.0})", false},
        {R"({"type":"attack","weapon":"melee","as":"ranged","hit":-1})", true},
        {R"({"type":"attack","weapon":"ranged","as":"flying"})", false},
        {R"({"type":"attack","weapon":"ranged","add":{"range":2}})", false},
        {R"({"type":"attack","weapon":"ranged","set":{"damage":"3"}})", false},
        {R"({"type":"attack","weapon":"ranged","add":null,"set":{"damage":3}})", true},
        {R"({"type":"heal","damage":1})", false},
        {R"([])", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid(c.json), c.valid) << c.json;
}

TEST(DruAbilityFile, SchemaAndEntriesDecideWhatIsKept) {
    // A file is refused as a whole when the schema is missing or not 1, when it is not an object,
    // or when no ability is left after the invalid ones are dropped.
    EXPECT_FALSE(DruAbilityDamageFile::parse(OJson::parse(R"({"schema":2,"abilities":{"a":[{"type":"fixed","damage":1}]}})")));
    EXPECT_FALSE(DruAbilityDamageFile::parse(OJson::parse(R"({"abilities":{"a":[{"type":"fixed","damage":1}]}})")));
    EXPECT_FALSE(DruAbilityDamageFile::parse(OJson::parse(R"({"schema":1,"abilities":{},"standardAbilities":{}})")));
    EXPECT_FALSE(DruAbilityDamageFile::parse(OJson::parse(R"({"schema":1,"abilities":{"a":[],"b":{"type":"fixed"}}})")));
    EXPECT_FALSE(DruAbilityDamageFile::parse(OJson::parse(R"([1])")));

    // A single bad event removes its whole ability: "broken" starts with a valid fixed event, but
    // keeping just that one would understate the ability. Schema 1.0 counts as 1, although a
    // damage of 2.0 is not accepted as 2.
    const auto file = DruAbilityDamageFile::parse(OJson::parse(R"({"schema":1.0,
        "abilities":{"broken":[{"type":"fixed","damage":1},{"type":"attack"}],"fine":[{"type":"fixed","damage":1}]},
        "standardAbilities":{"overwatch":[{"type":"attack","weapon":"ranged"}]}})"));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->abilities.size(), 1u);
    EXPECT_EQ(file->abilities[0].first, "fine");
    ASSERT_EQ(file->standardAbilities.size(), 1u);
    // The flag comes from the section the ability stands in, since its JSON has no such field.
    EXPECT_TRUE(file->standardAbilities[0].second.standard);
}

// Keep the order of the entries: tests reach "brawl" as the third standard ability, and the
// offered list follows the file's order for the standard ones. "widows-bite" appears both plain
// and under a faction, with damage 1 and 5, to tell the two lookups apart.
const char* fixtureJson = R"({"schema":1,
  "abilities":{
    "widows-bite":[{"type":"fixed","damage":1}],
    "spiders/widows-bite":[{"type":"fixed","damage":5}],
    "volley":[{"type":"attack","weapon":"ranged","add":{"attacks":1},"hit":1}],
    "cleave":[{"type":"attack","weapon":"melee","set":{"damage":3}}],
    "burst":[{"type":"fixed","damage":2,"against":{"flying":4}}],
    "lunge":[{"type":"attack","weapon":"melee-or-ranged"}],
    "quake":[{"type":"attack","profile":{"attacks":2,"strength":4,"piercing":1,"damage":3},"skipHit":true,"summed":true}],
    "spikes":[{"type":"attack","profile":{"attacks":3,"strength":4,"piercing":1,"damage":3},"skipHit":true}],
    "storm":[{"type":"fixed","damage":1},{"type":"attack","weapon":"ranged"}]
  },
  "standardAbilities":{
    "overwatch":[{"type":"attack","weapon":"ranged"}],
    "counter-attack":[{"type":"attack","weapon":"melee"}],
    "brawl":[{"type":"attack","weapon":"melee","as":"ranged","hit":-1}]
  }})";

// The result is dereferenced unchecked, so the fixture must stay valid. Callers keep the returned
// file in a local variable while they use the pointers that abilityNamed gives them.
DruAbilityDamageFile fixtureFile() { return *DruAbilityDamageFile::parse(OJson::parse(fixtureJson)); }

DruCalcWeapon weapon(std::string name, bool melee, int attacks, int strength, int piercing, int damage,
                     std::vector<std::string> keywords = {}) {
    DruCalcWeapon w;
    w.name = std::move(name);
    w.isMelee = melee;
    // The range is a text, and melee weapons hold the word instead of a distance.
    w.range = melee ? "Melee" : "18";
    w.attacks = attacks;
    w.strength = strength;
    w.piercing = piercing;
    w.damage = damage;
    w.keywords = std::move(keywords);
    return w;
}

DruCalcAttacker attacker(bool withRanged = true) {
    DruCalcAttacker a;
    a.name = "Wardens";
    // The expected Hit modifiers below start from these numbers: 2 for melee attacks and 3 for
    // ranged ones.
    a.stats = {2, 3, 0, 0, 0, 4};
    // The axe must stay first: one test erases the first weapon to get an attacker with only a
    // bow.
    a.weapons.push_back(weapon("Axe", true, 2, 4, 1, 2));
    if (withRanged) a.weapons.push_back(weapon("Bow", false, 2, 3, 0, 1));
    // "Unknown" has no entry in the fixture file and must drop out of the offered list. Cleave is
    // also tied to an upgrade id, which must survive into that list.
    a.abilities = {"Widow's Bite", "Volley", "Lunge", "Unknown", "Cleave"};
    a.abilityUpgrades = {{"Cleave", "upgrade-axe"}};
    return a;
}

DruCalcTarget target(std::vector<std::string> keywords = {}, int health = 3) {
    DruCalcTarget t;
    t.id = "custom:t";
    t.name = "Target";
    // Expected plan numbers subtract these values: 3 from the strength for the Wound roll, and 1
    // from the piercing for the armor roll. The dodge of 1 lowers the Hit modifier, so the axe
    // hits with 2 - 1 and the bow with 3 - 1.
    t.stats = DruStatLine{}.copyWith(1, 1, 3, 1, health);
    t.keywords = std::move(keywords);
    return t;
}

TEST(DruAbilityFile, NamesMatchByKeyAndFaction) {
    const auto file = fixtureFile();
    EXPECT_EQ(druAbilityKey("Widow's Bite"), "widows-bite");
    EXPECT_EQ(druAbilityKey("  --Storm of Blades!! "), "storm-of-blades");
    // The entry under the faction's prefix is tried first and beats the plain one. For "wolves" no
    // such entry exists, so the plain one answers, as it does without a faction.
    const auto* own = file.abilityNamed("Widow's Bite", std::string("spiders"));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->name, "spiders/widows-bite");
    const auto* fallback = file.abilityNamed("Widow's Bite", std::string("wolves"));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->name, "widows-bite");
    EXPECT_EQ(file.abilityNamed("Widow's Bite", std::nullopt)->name, "widows-bite");
    EXPECT_FALSE(file.abilityNamed("Overwatch", std::nullopt));  // standard abilities are not named
}

TEST(DruAbilityFile, OffersWhatTheAttackersWeaponsAllow) {
    const auto file = fixtureFile();
    const auto names = [](const std::vector<DruAttackerAbility>& list) {
        // The upgrade id is appended after an @, so one text comparison covers both the name and
        // the upgrade.
        std::vector<std::string> out;
        for (const auto& a : list) out.push_back(a.name + (a.upgradeId ? "@" + *a.upgradeId : ""));
        return out;
    };
    // The attacker's own abilities come first, in the attacker's order, followed by the standard
    // ones in file order.
    EXPECT_EQ(names(file.forAttacker(attacker(), std::nullopt)),
              (std::vector<std::string>{"Widow's Bite", "Volley", "Lunge", "Cleave@upgrade-axe", "Overwatch", "Counter Attack", "brawl"}));
    // Without the bow, Volley and Overwatch disappear because they need a ranged weapon. Lunge
    // stays, as the axe is enough for it.
    EXPECT_EQ(names(file.forAttacker(attacker(false), std::nullopt)),
              (std::vector<std::string>{"Widow's Bite", "Lunge", "Cleave@upgrade-axe", "Counter Attack", "brawl"}));
}

TEST(DruAbilityFile, AdjacencyAndWeaponNeeds) {
    const auto file = fixtureFile();
    // Returns a copy and dereferences the lookup directly, so it may be called only with keys that
    // exist in the fixture.
    const auto ability = [&](const char* key) { return *file.abilityNamed(key, std::nullopt); };
    // Being next to the target matters here because it decides which weapon is used. For Volley it
    // matters because it changes the Hit roll.
    EXPECT_TRUE(ability("lunge").dependsOnAdjacency());
    EXPECT_TRUE(ability("volley").dependsOnAdjacency());   // ranged with a Hit roll
    EXPECT_FALSE(ability("spikes").dependsOnAdjacency());  // no Hit roll
    EXPECT_FALSE(ability("cleave").dependsOnAdjacency());
    EXPECT_TRUE(ability("cleave").needsMelee());
    // Lunge can also be made with a ranged weapon, so it does not need a melee one.
    EXPECT_FALSE(ability("lunge").needsMelee());
    // One of Storm's two events is a ranged attack, and that is enough to make the whole ability
    // need a ranged weapon.
    EXPECT_TRUE(ability("storm").needsRanged());
}

// Holds one attack setup with defaults that a test overrides before calling of(), which computes
// with the values at that moment.
struct Scenario {
    // The qualified name is needed because inside the struct the plain name means the member, not
    // the helper function.
    DruCalcAttacker attacker = tallyhorn::attacker();
    DruCalcModifiers modifiers;
    DruCalcTarget target = tallyhorn::target();

    std::optional<DruAbilityResult> of(const DruDamagingAbility& ability) const {
        // The two null pointers mean that no weapon has been picked, so the first suitable one in
        // the attacker's list is used.
        return computeDruAbility(ability, DruAbilityContext{attacker, 0, nullptr, nullptr, modifiers, target});
    }
};

TEST(DruComputeAbility, FixedDamageAgainstKeywords) {
    const auto file = fixtureFile();
    const auto& burst = *file.abilityNamed("Burst", std::nullopt);
    Scenario run;
    // The index in pmf is the damage and the entry its probability, so this says exactly 2 damage
    // with certainty.
    EXPECT_EQ(run.of(burst)->distribution.pmf, (std::vector<double>{0, 0, 1.0}));
    // The keyword has a leading blank and other case than "flying" in the file, and still has to
    // match. The amount 4 replaces the 2 instead of being added, and with 4 health it destroys the
    // target for certain.
    run.target = target({" FLYING"}, 4);
    const auto flying = run.of(burst);
    EXPECT_EQ(flying->distribution.pmf, (std::vector<double>{0, 0, 0, 0, 1.0}));
    EXPECT_EQ(flying->distribution.destroy, 1.0);
    EXPECT_FALSE(flying->result);  // no attack event
    EXPECT_EQ(druAbilitySummary(burst), "2 damage, no roll · 4 against flying");

    run.modifiers.damage = 3;  // fixed events are not adjusted
    run.modifiers.attacks = 2;
    // Five entries are the damages 0 to 4, so neither the extra damage nor the extra attacks have
    // changed the total.
    EXPECT_EQ(run.of(burst)->distribution.pmf.size(), 5u);
}

TEST(DruComputeAbility, SwarmTargetsTakeOneHealthPerDamageEvent) {
    const auto file = fixtureFile();
    Scenario run;
    // With 5 health the target's own health does not limit the results to the small sizes expected
    // below; the swarm rule does.
    run.target = target({"Swarm"}, 5);
    run.modifiers.damage = 2;

    const auto summed = run.of(*file.abilityNamed("Quake", std::nullopt));
    ASSERT_TRUE(summed);
    // Quake sums its attacks into one damage event, and a swarm loses at most 1 health to it. Only
    // 0 and 1 remain possible, hence two entries.
    EXPECT_EQ(summed->events[0].distribution.pmf.size(), 2u);
    EXPECT_NEAR(std::accumulate(summed->distribution.pmf.begin(), summed->distribution.pmf.end(), 0.0), 1.0, 1e-12);

    const auto spikes = run.of(*file.abilityNamed("Spikes", std::nullopt));
    ASSERT_TRUE(spikes);
    const auto& plan = spikes->events[0].plan;
    EXPECT_EQ(plan.damageBase, 1);       // the damage modifier does not count against a swarm
    EXPECT_EQ(plan.damageCritBonus, 0);  // and a critical pierce takes no more
    // Three separate attacks take at most 1 health each, so the damage runs from 0 to 3, which is
    // four entries at most.
    EXPECT_LE(spikes->distribution.pmf.size(), 4u);

    // Against anything else the summed event keeps its own total.
    run.target = target({}, 5);
    EXPECT_GT(run.of(*file.abilityNamed("Quake", std::nullopt))->distribution.pmf.size(), 2u);
}

TEST(DruComputeAbility, CustomRollPlanNumbers) {
    const auto file = fixtureFile();
    const auto result = Scenario{}.of(*file.abilityNamed("Spikes", std::nullopt));
    const auto& plan = result->events[0].plan;
    // A profile without "as" counts as ranged, and as it has no weapon behind it, the event
    // carries no weapon name.
    EXPECT_FALSE(plan.isMelee);
    EXPECT_TRUE(plan.skipHitStage);
    EXPECT_EQ(plan.attackCount, 3);
    // The differences are written out to show their sources: the profile's strength 4 against the
    // target's 3, and below it piercing 1 against armor 1.
    EXPECT_EQ(plan.woundBase, 4 - 3);
    EXPECT_EQ(plan.armorBase, 1 - 1);
    EXPECT_EQ(plan.damageBase, 3);
    EXPECT_EQ(plan.armorCritBonus, 1);
    EXPECT_FALSE(result->events[0].weaponName);
}

TEST(DruComputeAbility, FixedAndAttackEventsAddUp) {
    const auto file = fixtureFile();
    Scenario run;
    const auto storm = run.of(*file.abilityNamed("Storm", std::nullopt));
    ASSERT_TRUE(storm);
    ASSERT_EQ(storm->events.size(), 2u);
    ASSERT_TRUE(storm->result);
    // The ability's result is that of its attack event, not of the fixed one that stands first.
    EXPECT_EQ(storm->result->plan, storm->events[1].plan);
    EXPECT_EQ(storm->events[1].weaponName, "Bow");
    // One sure damage shifts the attack's distribution by one.
    const auto& attack = storm->events[1].distribution.pmf;
    // Adding a certain 1 to each possible damage needs one more entry, and leaves damage 0
    // impossible. The chance of 0 from the attack becomes the chance of 1 in total.
    ASSERT_EQ(storm->distribution.pmf.size(), attack.size() + 1);
    EXPECT_EQ(storm->distribution.pmf[0], 0.0);
    for (std::size_t i = 0; i < attack.size(); ++i) EXPECT_NEAR(storm->distribution.pmf[i + 1], attack[i], 1e-15);
    EXPECT_NEAR(storm->distribution.mean, 1.0 + storm->events[1].distribution.mean, 1e-12);

    // Without a ranged weapon the ability cannot be made at all.
    run.attacker = attacker(false);
    // An ability is computed whole or not at all: the sure damage is not given alone when the
    // attack event has no weapon.
    EXPECT_FALSE(run.of(*file.abilityNamed("Storm", std::nullopt)));
}

TEST(DruComputeAbility, MeleeOrRangedFollowsEngagedAndTheWeapons) {
    const auto file = fixtureFile();
    const auto& lunge = *file.abilityNamed("Lunge", std::nullopt);
    // When both weapons are there, engaged alone decides between the axe and the bow.
    struct {
        bool engaged;
        bool hasRanged;
        bool melee;
        const char* weapon;
    } cases[] = {{false, true, false, "Bow"}, {true, true, true, "Axe"}, {true, false, true, "Axe"}};
    for (const auto& c : cases) {
        Scenario run;
        run.attacker = attacker(c.hasRanged);
        run.modifiers.engaged = c.engaged;
        const auto result = run.of(lunge);
        // The result is optional and is dereferenced next, so a missing one has to end the test
        // here.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->events[0].plan.isMelee, c.melee) << c.engaged;
        EXPECT_EQ(result->events[0].weaponName, c.weapon) << c.engaged;
    }
    // Not engaged and no ranged weapon: nothing to attack with.
    Scenario none;
    none.attacker = attacker(false);
    EXPECT_FALSE(none.of(lunge));

    // A weapon that is not engaged and has no melee weapon takes the ranged one.
    Scenario rangedOnly;
    // Removes the axe, which leaves the bow as the only weapon.
    rangedOnly.attacker.weapons.erase(rangedOnly.attacker.weapons.begin());
    rangedOnly.modifiers.engaged = true;
    EXPECT_EQ(rangedOnly.of(lunge)->events[0].weaponName, "Bow");
}

TEST(DruComputeAbility, WeaponChangesAndModifiers) {
    const auto file = fixtureFile();
    Scenario run;
    const auto volley = run.of(*file.abilityNamed("Volley", std::nullopt))->events[0].plan;
    EXPECT_EQ(volley.attackCount, 3);            // Bow's 2 plus one
    EXPECT_EQ(volley.hitMod, 1 + 3 - 1);         // the event's aim bonus, aim 3, dodge 1
    run.modifiers.engaged = true;
    run.modifiers.fog = true;
    run.modifiers.overwatch = true;              // not for abilities
    // Engaged and fog together take 3 from the Hit modifier, bringing it from 3 to 0. If overwatch
    // counted as well, the sum would differ.
    EXPECT_EQ(run.of(*file.abilityNamed("Volley", std::nullopt))->events[0].plan.hitMod, 1 + 3 - 1 - 2 - 1);

    Scenario melee;
    melee.modifiers.fog = true;                  // no effect on melee
    melee.modifiers.damage = 1;
    const auto cleave = melee.of(*file.abilityNamed("Cleave", std::nullopt))->events[0];
    EXPECT_EQ(cleave.plan.hitMod, 2 - 1);
    // The order matters: the set value 3 replaces the axe's 2 first, then the damage modifier of 1
    // goes on top, giving 4.
    EXPECT_EQ(cleave.plan.damageBase, 3 + 1);   // "set" replaces the weapon's damage
    EXPECT_EQ(cleave.weaponName, "Axe");

    // The chosen weapon beats the first one.
    const DruCalcWeapon other = weapon("Maul", true, 1, 6, 2, 2);
    const auto chosen = computeDruAbility(*file.abilityNamed("Cleave", std::nullopt),
                                          DruAbilityContext{run.attacker, 0, &other, nullptr, DruCalcModifiers{}, target()});
    EXPECT_EQ(chosen->events[0].weaponName, "Maul");
    EXPECT_EQ(chosen->events[0].plan.woundBase, 6 - 3);

    // "as" makes a melee weapon's attack a ranged one.
    const auto brawl = Scenario{}.of(file.standardAbilities[2].second)->events[0].plan;
    EXPECT_FALSE(brawl.isMelee);
    // As a ranged attack it starts from the attacker's 3, not from the melee 2: -1 + 3 - 1 = 1.
    EXPECT_EQ(brawl.hitMod, -1 + 3 - 1);
}

TEST(DruComputeAbility, ATargetWithoutHealthCountsAsOne) {
    const auto file = fixtureFile();
    Scenario run;
    run.target.stats.health = 0;  // as read from a unit profile whose Health is 0
    // An ability of 0 damage tests the lower limit: measured against 0 health it would already
    // destroy the target. Counting the health as 1 gives a chance of 0 here, while the 2 damage of
    // Burst still destroys for certain.
    const auto nothing = run.of(DruDamagingAbility{"none", {DruAbilityFixed{0, {}}}, false});
    EXPECT_EQ(nothing->health, 1);
    EXPECT_EQ(nothing->distribution.destroy, 0.0);
    const auto burst = run.of(*file.abilityNamed("Burst", std::nullopt));
    EXPECT_EQ(burst->distribution.destroy, 1.0);
}

TEST(DruComputeAbility, EmptyAbilityIsNoDamage) {
    DruDamagingAbility empty{"none", {}, false};
    const auto result = Scenario{}.of(empty);
    ASSERT_TRUE(result);
    // No events means a certain 0 damage, the neutral start for adding up events. The ability
    // still has a result, unlike one whose weapon is missing.
    EXPECT_EQ(result->distribution.pmf, std::vector<double>{1.0});
    EXPECT_EQ(result->distribution.destroy, 0.0);
}

TEST(DruAbilitySummaryTest, OneLinePerAbility) {
    const auto file = fixtureFile();
    // The parts of an event and the events of an ability are joined by the same separator. Added
    // values carry a sign, while set values stand without one, so Cleave reads "3 damage" and
    // Volley "+1 attacks".
    struct {
        const char* key;
        const char* summary;
    } cases[] = {
        {"volley", "Ranged weapon · +1 attacks · +1 to Hit"},
        {"cleave", "Melee weapon · 3 damage"},
        {"lunge", "Melee next to it, else ranged"},
        {"quake", "2 attacks · No Hit roll · One damage total"},
        {"storm", "1 damage, no roll · Ranged weapon"},
    };
    for (const auto& c : cases) EXPECT_EQ(druAbilitySummary(*file.abilityNamed(c.key, std::nullopt)), c.summary) << c.key;
    EXPECT_EQ(druAbilitySummary(file.standardAbilities[2].second), "Melee weapon · as a ranged attack · -1 to Hit");
    const auto negative = DruAbilityDamageFile::parse(OJson::parse(
        R"({"schema":1,"abilities":{"x":[{"type":"attack","weapon":"melee","add":{"piercing":-1,"strength":0}}]}})"));
    // A change of 0 that the file spells out is still shown, with a plus sign.
    EXPECT_EQ(druAbilitySummary(negative->abilities[0].second), "Melee weapon · -1 piercing · +0 strength");
}

}  // namespace
}  // namespace tallyhorn

namespace tallyhorn {
namespace {

TEST(DruAbilityPlanning, SwarmsTakeOneHealthPerDamageEvent) {
    DruDefender swarm;
    // The keyword is matched after trimming and need not be the first one.
    swarm.keywords = {"Beast", " Swarm "};
    const DruDefender other;
    struct {
        int base, bonus;
        int swarmBase, swarmBonus;
    } cases[] = {{3, 1, 1, 0}, {1, 1, 1, 0}, {0, 2, 0, 1}, {-1, 1, -1, 1}, {0, 0, 0, 0}};
    // A base of 1 or more drops to 1 and loses its critical bonus, so 3 + 1 becomes 1 + 0. With a
    // base of 0 only a critical does damage, so the bonus is what gets limited: 0 + 2 becomes 0 +
    // 1. A total that is not above 1, such as -1 + 1, stays as it is.
    for (const auto& c : cases) {
        DruAttackPlan plan;
        plan.damageBase = c.base;
        plan.damageCritBonus = c.bonus;
        const auto against = druPlanAgainstDefender(plan, swarm);
        EXPECT_EQ(against.damageBase, c.swarmBase) << c.base << "+" << c.bonus;
        EXPECT_EQ(against.damageCritBonus, c.swarmBonus) << c.base << "+" << c.bonus;
        // Against a defender without the keyword the plan must come back equal in all its fields.
        EXPECT_EQ(druPlanAgainstDefender(plan, other), plan);
    }
    // The same limit for a single amount of damage, outside a plan.
    EXPECT_EQ(druDamageEventTaken(5, swarm), 1);
    EXPECT_EQ(druDamageEventTaken(5, other), 5);
}

TEST(DruAbilityPlanning, FixedAmountsAndPlans) {
    const DruAbilityFixed fixed{2, {{"Flying", 4}, {"beast", 3}}};
    DruDefender defender;
    // Without a matching keyword the plain amount of 2 applies.
    EXPECT_EQ(druFixedDamageAgainst(fixed, defender), 2);
    // Both entries match now, and the defender lists the beast keyword first, so the result shows
    // that the ability's order counts and not the defender's.
    defender.keywords = {"BEAST", "flying "};
    EXPECT_EQ(druFixedDamageAgainst(fixed, defender), 4);  // the first entry in file order wins

    // Fixed damage is expressed as an attack plan so that it has the same form as a rolled event:
    // one attack, no Hit stage and the amount as base damage. The fixed flag tells it apart from a
    // real attack.
    const auto plan = druFixedDamagePlan(3);
    EXPECT_TRUE(plan.fixed);
    EXPECT_TRUE(plan.skipHitStage);
    EXPECT_EQ(plan.attackCount, 1);
    EXPECT_EQ(plan.damageBase, 3);
    EXPECT_EQ(plan.damageCritBonus + plan.woundCritBonus + plan.armorCritBonus + plan.woundBase + plan.armorBase, 0);
}

}  // namespace
}  // namespace tallyhorn
