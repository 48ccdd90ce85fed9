/*
 * Reads damaging abilities from JSON and works out how much health each is likely to cost a
 * target. Reading is strict, and planning relies on it: an attack names either a weapon or its own
 * numbers, so later code takes the weapon without testing when there are no numbers. An ability's
 * events are planned, adjusted by the modifiers and turned into distributions one at a time, then
 * convolved into a total. The swarm limit is applied at one of two points: on the plan for
 * ordinary events, or on the finished distribution for summed ones.
 */
#include "core/drumvale/combat/dru_ability_damage.h"

#include "core/drumvale/combat/dru_json.h"
#include "core/drumvale/combat/dru_text.h"
#include "core/util/ascii_case.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace tallyhorn {

namespace {

using OJson = nlohmann::ordered_json;

// The order is fixed: attackFromJson reads a profile by index and fills DruAttackNumbers by
// position. These are also the names that "add" and "set" may use, which is why numberOf and
// slotOf can treat whatever is left over as damage.
constexpr std::array<const char*, 4> numberNames{"attacks", "strength", "piercing", "damage"};

const OJson* member(const OJson& object, const char* key) { return DruJson::member(object, key); }

// A member that is there and not null.
const OJson* given(const OJson& object, const char* key) {
    const OJson* value = member(object, key);
    return value && !value->is_null() ? value : nullptr;
}

std::optional<int> strictInt(const OJson* value) { return DruJson::integer(value); }

// An absent member, null, 1 or "true" all read as false here and do not reject the event.
bool exactlyTrue(const OJson& object, const char* key) {
    const OJson* value = member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

bool isNumberName(const std::string& key) {
    return std::any_of(numberNames.begin(), numberNames.end(), [&](const char* n) { return key == n; });
}

// "add" and "set": absent, null or an object of number names to integers.
std::optional<DruNumberChanges> changesOf(const OJson& event, const char* key) {
    const OJson* value = given(event, key);
    // An empty list means no changes, while nullopt means malformed input; callers must keep the
    // two apart. One unknown name or non-integer amount rejects the whole object.
    DruNumberChanges changes;
    if (!value) return changes;
    if (!value->is_object()) return std::nullopt;
    for (const auto& [name, amount] : value->items()) {
        const auto number = strictInt(&amount);
        if (!isNumberName(name) || !number) return std::nullopt;
        changes.emplace_back(name, *number);
    }
    return changes;
}

std::optional<DruAbilityEvent> fixedFromJson(const OJson& json) {
    DruAbilityFixed fixed;
    const auto damage = strictInt(member(json, "damage"));
    // Damage is required and may be 0, but not negative.
    if (!damage || *damage < 0) return std::nullopt;
    fixed.damage = *damage;
    if (const OJson* against = given(json, "against")) {
        if (!against->is_object()) return std::nullopt;
        for (const auto& [keyword, amount] : against->items()) {
            const auto value = strictInt(&amount);
            if (!value || *value < 0) return std::nullopt;
            // File order is kept because druFixedDamageAgainst takes the first keyword that
            // matches.
            fixed.against.emplace_back(keyword, *value);
        }
    }
    return fixed;
}

std::optional<DruAbilityEvent> attackFromJson(const OJson& json) {
    DruAbilityAttack attack;
    const OJson* weapon = given(json, "weapon");
    const OJson* profile = given(json, "profile");
    // Refuses both cases, neither given and both given. Planning dereferences the weapon kind on
    // the strength of this.
    if ((weapon != nullptr) == (profile != nullptr)) return std::nullopt;
    if (weapon) {
        if (!weapon->is_string()) return std::nullopt;
        const auto& kind = weapon->get_ref<const std::string&>();
        if (kind == "melee")
            attack.weapon = DruAbilityWeapon::melee;
        else if (kind == "ranged")
            attack.weapon = DruAbilityWeapon::ranged;
        else if (kind == "melee-or-ranged")
            attack.weapon = DruAbilityWeapon::meleeOrRanged;
        else
            return std::nullopt;
    } else {
        if (!profile->is_object()) return std::nullopt;
        std::array<int, 4> numbers{};
        for (std::size_t i = 0; i < numberNames.size(); ++i) {
            // All four numbers are required; a profile has no weapon to take a missing one from.
            const auto value = strictInt(member(*profile, numberNames[i]));
            if (!value) return std::nullopt;
            numbers[i] = *value;
        }
        attack.profile = DruAttackNumbers{numbers[0], numbers[1], numbers[2], numbers[3]};
    }
    auto add = changesOf(json, "add");
    auto set = changesOf(json, "set");
    if (!add || !set) return std::nullopt;
    // Changes are meant for a chosen weapon's numbers. A profile states its own, so it may not
    // carry any.
    if (profile && (!add->empty() || !set->empty())) return std::nullopt;
    attack.add = std::move(*add);
    attack.set = std::move(*set);
    // Without "as", asMelee stays empty and the attack keeps the kind of the weapon it uses.
    if (const OJson* as = given(json, "as")) {
        if (!as->is_string()) return std::nullopt;
        const auto& kind = as->get_ref<const std::string&>();
        if (kind == "melee")
            attack.asMelee = true;
        else if (kind == "ranged")
            attack.asMelee = false;
        else
            return std::nullopt;
    }
    attack.skipHit = exactlyTrue(json, "skipHit");
    attack.summed = exactlyTrue(json, "summed");
    // With a Hit roll the plan differs for melee and ranged, so a profile must say which it is.
    // Without the roll, druCustomRollPlan serves both kinds.
    if (profile && !attack.skipHit && !attack.asMelee) return std::nullopt;
    if (const OJson* hit = given(json, "hit")) {
        const auto value = strictInt(hit);
        // A Hit modifier needs an attack that is certain to be ranged and does roll to hit. A
        // melee weapon used as "ranged" may have one; "melee-or-ranged" without "as" may not,
        // since its kind is not known until the weapon is chosen.
        const bool ranged = attack.asMelee ? !*attack.asMelee : attack.weapon == DruAbilityWeapon::ranged;
        if (!value || !ranged || attack.skipHit) return std::nullopt;
        attack.hit = *value;
    }
    return attack;
}

std::vector<std::pair<std::string, DruDamagingAbility>> abilitiesOf(const OJson& json, const char* key, bool standard) {
    std::vector<std::pair<std::string, DruDamagingAbility>> out;
    const OJson* map = member(json, key);
    if (!map || !map->is_object()) return out;
    for (const auto& [name, list] : map->items()) {
        // An ability without events has nothing to work out, so it is left out of the list.
        if (!list.is_array() || list.empty()) continue;
        DruDamagingAbility ability{name, {}, standard};
        bool valid = true;
        for (const auto& element : list) {
            auto event = druAbilityEventFromJson(element);
            if (!event) {
                // One bad event drops the whole ability, because keeping the rest would report too
                // little damage. Other abilities in the table are not affected.
                valid = false;
                break;
            }
            ability.events.push_back(std::move(*event));
        }
        if (valid) out.emplace_back(name, std::move(ability));
    }
    return out;
}

// "guard/heavy-blow" gives "heavy-blow"; a key without a slash is returned whole.
std::string lastSegment(const std::string& key) {
    const auto at = key.rfind('/');
    return at == std::string::npos ? key : key.substr(at + 1);
}

// Fixed events are passed over, so an ability made of fixed damage alone answers false to every
// test.
template <class F>
bool anyAttack(const DruDamagingAbility& ability, F&& test) {
    return std::any_of(ability.events.begin(), ability.events.end(), [&](const DruAbilityEvent& event) {
        const auto* attack = std::get_if<DruAbilityAttack>(&event);
        return attack && test(*attack);
    });
}

// A "melee-or-ranged" attack asks for neither kind here, so such an ability is let through even
// when no weapon fits; that shows when its event is planned.
bool weaponsAllow(const DruDamagingAbility& ability, bool hasMelee, bool hasRanged) {
    return !(ability.needsMelee() && !hasMelee) && !(ability.needsRanged() && !hasRanged);
}

int numberOf(const DruWeapon& weapon, const std::string& name) {
    if (name == "attacks") return weapon.attacks;
    if (name == "strength") return weapon.strength;
    if (name == "piercing") return weapon.piercing;
    return weapon.damage;
}

// Gives the address of the field inside the weapon passed in, so the caller can write the new
// number straight to it. The names must match those in numberOf.
int* slotOf(DruWeapon& weapon, const std::string& name) {
    if (name == "attacks") return &weapon.attacks;
    if (name == "strength") return &weapon.strength;
    if (name == "piercing") return &weapon.piercing;
    return &weapon.damage;
}

// The chosen weapon of an event without its own numbers.
const DruWeapon* chosenWeapon(DruAbilityWeapon kind, const DruAbilityEventSide& side) {
    switch (kind) {
    case DruAbilityWeapon::melee: return side.melee;
    case DruAbilityWeapon::ranged: return side.ranged;
    // Engaged with a melee weapon takes that one. Engaged without one, or not engaged, takes the
    // ranged weapon, which may be null.
    case DruAbilityWeapon::meleeOrRanged: return side.engaged && side.melee ? side.melee : side.ranged;
    }
    return nullptr;
}

}  // namespace

std::optional<DruWeapon> druAbilityAttackWeapon(const DruAbilityAttack& attack, const DruAbilityEventSide& side) {
    DruWeapon base;
    if (attack.profile) {
        base.isMelee = attack.asMelee.value_or(false);
        base.attacks = attack.profile->attacks;
        base.strength = attack.profile->strength;
        base.piercing = attack.profile->piercing;
        base.damage = attack.profile->damage;
    } else {
        // A null weapon means the side has nothing to make this attack with, and the caller gives
        // up on the event.
        const DruWeapon* weapon = chosenWeapon(*attack.weapon, side);
        if (!weapon) return std::nullopt;
        base = *weapon;
    }
    DruWeapon out = base;
    // Changes how the attack is resolved, not what it is made with: apart from "add" and "set",
    // everything else stays as on the chosen weapon.
    if (attack.asMelee) out.isMelee = *attack.asMelee;
    for (const char* name : numberNames) {
        const std::string key = name;
        // "set" wins over "add" for the same number. Strength 4 with add 2 gives 6, but with set 5
        // as well it gives 5. Reading from `base` while writing to `out` keeps each result tied to
        // the weapon's own number.
        const auto set = std::find_if(attack.set.begin(), attack.set.end(), [&](const auto& c) { return c.first == key; });
        const auto add = std::find_if(attack.add.begin(), attack.add.end(), [&](const auto& c) { return c.first == key; });
        *slotOf(out, key) = set != attack.set.end() ? set->second
                                                      : numberOf(base, key) + (add != attack.add.end() ? add->second : 0);
    }
    return out;
}

int druFixedDamageAgainst(const DruAbilityFixed& fixed, const DruDefender& defender) {
    // Keywords are normalized on both sides before they are compared. The first match in file
    // order replaces the base damage rather than adding to it: damage 2 with beast 3 and swarm 4
    // costs a target with both keywords 3, before the swarm limit.
    const auto keywords = DruText::normalizedSet(defender.keywords);
    for (const auto& [keyword, amount] : fixed.against)
        if (keywords.contains(DruText::normalized(keyword))) return amount;
    return fixed.damage;
}

DruAttackPlan druFixedDamagePlan(int amount) {
    DruAttackPlan plan;
    plan.isMelee = true;
    // A single attack without a Hit stage, with the critical bonuses set to 0 so that a critical
    // adds nothing to the amount.
    plan.attackCount = 1;
    plan.skipHitStage = true;
    plan.woundCritBonus = 0;
    plan.armorCritBonus = 0;
    plan.damageBase = amount;
    plan.damageCritBonus = 0;
    plan.fixed = true;
    return plan;
}

// Uses the weapon's four numbers and the defender's durability and armor; the attacker's stats and
// the weapon's keywords play no part.
DruAttackPlan druCustomRollPlan(const DruWeapon& weapon, const DruDefender& defender) {
    DruAttackPlan plan;
    plan.isMelee = false;
    // Keeps the count within 1 to 12, so 0 attacks still count as 1 and 20 as 12.
    plan.attackCount = std::clamp(weapon.attacks, 1, 12);
    plan.skipHitStage = true;
    // May go below zero: strength 3 against durability 5 gives -2.
    plan.woundBase = weapon.strength - defender.durability;
    plan.armorBase = weapon.piercing - defender.armor;
    plan.damageBase = weapon.damage;
    return plan;
}

// Against a swarm every damage event costs it exactly one health.
int druDamageEventTaken(int damage, const DruDefender& defender) {
    // The test for damage above 0 keeps an event that deals nothing at 0 instead of raising it to
    // 1.
    return damage > 0 && DruText::containsKeyword(defender.keywords, "swarm") ? 1 : damage;
}

DruAttackPlan druPlanAgainstDefender(const DruAttackPlan& plan, const DruDefender& defender) {
    const auto taken = [&](int x) { return druDamageEventTaken(x, defender); };
    DruAttackPlan out = plan;
    out.damageBase = taken(plan.damageBase);
    // The bonus is what a critical still adds after the limit. Base 3 with bonus 2 becomes base 1
    // and bonus 0 against a swarm; base 0 with bonus 2 becomes 0 and 1. Limiting the bonus by
    // itself would make the first case cost 2.
    out.damageCritBonus = taken(plan.damageBase + plan.damageCritBonus) - taken(plan.damageBase);
    return out;
}

std::optional<DruAbilityEventPlan> druAbilityEventPlan(const DruAbilityEvent& event, const DruAbilityEventSide& side) {
    if (const auto* fixed = std::get_if<DruAbilityFixed>(&event))
        return DruAbilityEventPlan{druPlanAgainstDefender(druFixedDamagePlan(druFixedDamageAgainst(*fixed, side.defender)), side.defender),
                         false};
    const auto& attack = std::get<DruAbilityAttack>(event);
    const auto weapon = druAbilityAttackWeapon(attack, side);
    if (!weapon) return std::nullopt;
    DruAttackPlan plan;
    if (attack.skipHit) {
        plan = druCustomRollPlan(*weapon, side.defender);
    } else if (weapon->isMelee) {
        plan = buildDruAttackPlan(side.attacker, side.defender, *weapon);
    } else {
        DruPlanContext context;
        context.aimModifier = attack.hit.value_or(0);
        // There is one engaged flag for the pair, so it is set for both sides. The event's Hit
        // modifier goes in as an aim modifier.
        context.attackerEngaged = side.engaged;
        context.defenderEngaged = side.engaged;
        plan = buildDruAttackPlan(side.attacker, side.defender, *weapon, context);
    }
    // A summed plan keeps its full damage here. Limiting it now would count each attack as an
    // event of its own, so druAbilityDistribution does it on the total.
    if (attack.summed) return DruAbilityEventPlan{plan, true};
    return DruAbilityEventPlan{druPlanAgainstDefender(plan, side.defender), false};
}

DruDamageDistribution druAbilityDistribution(const DruAbilityEventPlan& planned, const DruDefender& defender) {
    auto distribution = computeDamageDistribution(planned.plan, defender.health);
    if (!planned.summed || !DruText::containsKeyword(defender.keywords, "swarm")) return distribution;
    // One damage event in all: a swarm loses at most one health to it.
    std::vector<double> pmf{distribution.pmf.empty() ? 1.0 : distribution.pmf[0], 0.0};
    // Moves the chance of losing anything at all to a loss of 1: {0.5, 0.3, 0.2} becomes {0.5,
    // 0.5}. If no loss was possible, the zero entry is trimmed again below.
    for (std::size_t i = 1; i < distribution.pmf.size(); ++i) pmf[1] += distribution.pmf[i];
    while (pmf.size() > 1 && pmf.back() == 0.0) pmf.pop_back();
    // Built anew from the changed chances, so the figures derived from them fit the limited loss.
    return distributionFromPmf(std::move(pmf), defender.health);
}

namespace {

// Zero is written "+0"; a negative number brings its own minus sign.
std::string signedNumber(int value) { return (value >= 0 ? "+" : "") + std::to_string(value); }

}  // namespace

bool DruAbilityAttack::isRanged() const {
    // The order of the tests decides: "as" overrides the weapon, and a profile without "as" counts
    // as ranged, in line with druAbilityAttackWeapon. A "melee-or-ranged" weapon without "as"
    // answers false although it may end up ranged.
    if (asMelee) return !*asMelee;
    if (profile) return true;
    return weapon == DruAbilityWeapon::ranged;
}

std::optional<DruAbilityEvent> druAbilityEventFromJson(const OJson& json) {
    if (!json.is_object()) return std::nullopt;
    const OJson* type = member(json, "type");
    if (!type || !type->is_string()) return std::nullopt;
    const auto& kind = type->get_ref<const std::string&>();
    if (kind == "fixed") return fixedFromJson(json);
    if (kind == "attack") return attackFromJson(json);
    // An unknown type counts as malformed, so abilitiesOf drops the ability that holds it.
    return std::nullopt;
}

bool DruDamagingAbility::needsMelee() const {
    // Asks which weapon is used, not how the attack is resolved: a melee weapon used as "ranged"
    // still needs a melee weapon. A profile has no weapon kind and so never matches.
    return anyAttack(*this, [](const DruAbilityAttack& a) { return a.weapon == DruAbilityWeapon::melee; });
}

bool DruDamagingAbility::needsRanged() const {
    return anyAttack(*this, [](const DruAbilityAttack& a) { return a.weapon == DruAbilityWeapon::ranged; });
}

bool DruDamagingAbility::dependsOnAdjacency() const {
    return anyAttack(*this, [](const DruAbilityAttack& a) {
        // Being engaged matters in two places: in choosing the weapon, and in the plan of a ranged
        // attack that rolls to hit. Without that roll, druCustomRollPlan is used, and it takes no
        // engagement.
        return a.weapon == DruAbilityWeapon::meleeOrRanged || (a.isRanged() && !a.skipHit);
    });
}

std::optional<DruAbilityDamageFile> DruAbilityDamageFile::parse(const OJson& json) {
    if (!json.is_object()) return std::nullopt;
    const OJson* schema = member(json, "schema");
    // Compared as a double, so both 1 and 1.0 are accepted.
    if (!schema || !schema->is_number() || schema->get<double>() != 1.0) return std::nullopt;
    DruAbilityDamageFile file;
    file.abilities = abilitiesOf(json, "abilities", false);
    file.standardAbilities = abilitiesOf(json, "standardAbilities", true);
    // A file from which no ability could be read is treated like an unreadable one.
    if (file.abilities.empty() && file.standardAbilities.empty()) return std::nullopt;
    return file;
}

std::string druAbilityKey(std::string_view name) {
    // Apostrophes go before the slug is made, so "Foe's End" is passed on as "Foes End" and the
    // word is not split.
    std::string withoutApostrophes;
    for (char c : name)
        if (c != '\'') withoutApostrophes += c;
    return DruText::slug(withoutApostrophes);
}

std::string druStandardAbilityName(const std::string& key) {
    if (key == "overwatch") return "Overwatch";
    if (key == "counter-attack") return "Counter Attack";
    // Any other key is shown as it stands, so a new standard ability needs its own line above to
    // get a display name.
    return key;
}

const DruDamagingAbility* DruAbilityDamageFile::abilityNamed(std::string_view name,
                                                             const std::optional<std::string>& factionKey) const {
    const std::string key = druAbilityKey(name);
    // The faction's own entry is tried first. If it has none, or no faction is given, the first
    // entry of any faction with the same last segment is used. Standard abilities are not
    // searched. The result points into `abilities`, so it lasts only while that list is left
    // unchanged.
    if (factionKey) {
        const std::string full = *factionKey + "/" + key;
        for (const auto& [entryKey, ability] : abilities)
            if (entryKey == full) return &ability;
    }
    for (const auto& [entryKey, ability] : abilities)
        if (lastSegment(entryKey) == key) return &ability;
    return nullptr;
}

std::vector<DruAttackerAbility> DruAbilityDamageFile::forAttacker(const DruCalcAttacker& attacker,
                                                                  const std::optional<std::string>& factionKey) const {
    const bool hasMelee = !attacker.weaponsOf(true).empty();
    const bool hasRanged = !attacker.weaponsOf(false).empty();
    std::vector<DruAttackerAbility> offered;
    // The attacker's own abilities come first, in the attacker's order, and the standard ones
    // follow in file order. A name without a known damaging ability is skipped.
    for (const auto& name : attacker.abilities) {
        const DruDamagingAbility* ability = abilityNamed(name, factionKey);
        if (!ability || !weaponsAllow(*ability, hasMelee, hasRanged)) continue;
        std::optional<std::string> upgradeId;
        if (const auto it = attacker.abilityUpgrades.find(name); it != attacker.abilityUpgrades.end())
            upgradeId = it->second;
        // Keeps the name as the attacker writes it, not the key it was found by. The ability is
        // copied, so the offer does not depend on this file staying alive.
        offered.push_back(DruAttackerAbility{name, *ability, upgradeId});
    }
    for (const auto& [key, ability] : standardAbilities)
        if (weaponsAllow(ability, hasMelee, hasRanged))
            offered.push_back(DruAttackerAbility{druStandardAbilityName(key), ability, std::nullopt});
    return offered;
}

std::optional<DruAbilityResult> computeDruAbility(const DruDamagingAbility& ability, const DruAbilityContext& context) {
    const auto& stats = context.attacker.stats;
    const auto& target = context.target;
    const auto& m = context.modifiers;

    DruAttacker attacker;
    attacker.martial = stats.martial;
    attacker.aim = stats.aim;
    attacker.maxHealth = stats.health;
    // Damage taken leaves at least 1 health: with 5 health, 9 taken is held at 4. The inner max
    // keeps the upper bound from falling below 0 when health is 0, as std::clamp is undefined if
    // its bounds cross. Negative damage counts as 0.
    attacker.health = stats.health - std::clamp(context.damageTaken, 0, std::max(stats.health - 1, 0));
    attacker.keywords = context.attacker.keywords;

    DruDefender defender;
    defender.martial = target.stats.martial;
    defender.dodge = target.stats.dodge;
    defender.durability = target.stats.durability;
    defender.armor = target.stats.armor;
    // As for weapons, a target without health counts as 1: otherwise any ability, even one that
    // deals nothing, would be reported as sure to destroy it.
    defender.health = std::max(1, target.stats.health);
    defender.keywords = target.keywords;
    defender.meleeWeaponKeywords = target.meleeWeaponKeywords;

    // A weapon chosen in the context wins; otherwise the attacker's first weapon of that kind is
    // used.
    const auto firstOf = [&](bool melee) -> std::optional<DruWeapon> {
        const DruCalcWeapon* chosen = melee ? context.meleeWeapon : context.rangedWeapon;
        if (chosen) return chosen->forPlan();
        for (const auto& weapon : context.attacker.weapons)
            if (weapon.isMelee == melee) return weapon.forPlan();
        return std::nullopt;
    };
    // Must follow the same choice as firstOf, or the result would name a different weapon from the
    // one the numbers came from.
    const auto firstName = [&](bool melee) -> std::optional<std::string> {
        const DruCalcWeapon* chosen = melee ? context.meleeWeapon : context.rangedWeapon;
        if (chosen) return chosen->name;
        for (const auto& weapon : context.attacker.weapons)
            if (weapon.isMelee == melee) return weapon.name;
        return std::nullopt;
    };
    const auto melee = firstOf(true);
    const auto ranged = firstOf(false);
    // The side points into `melee` and `ranged`, so both have to stay alive and unchanged until
    // the last event is planned.
    const DruAbilityEventSide side{attacker, defender, melee ? &*melee : nullptr, ranged ? &*ranged : nullptr, m.engaged};
    const bool swarmTarget = target.hasKeyword("swarm");

    DruAbilityResult result;
    result.health = defender.health;
    std::optional<std::vector<double>> total;
    for (const auto& event : ability.events) {
        auto planned = druAbilityEventPlan(event, side);
        // One event that cannot be planned voids the whole result, since a total without it would
        // be too low.
        if (!planned) return std::nullopt;
        std::optional<std::string> weaponName;
        if (const auto* attack = std::get_if<DruAbilityAttack>(&event)) {
            // The modifiers apply to attack events; fixed damage skips this block. A summed attack
            // is not reported as being against a swarm here, because its limit comes later, in
            // druAbilityDistribution.
            auto by = m.planAdjustments(swarmTarget && !planned->summed);
            // Fog costs 1 on the Hit roll, so it is left out for melee and for attacks that do not
            // roll to hit.
            if (m.fog && !planned->plan.isMelee && !planned->plan.skipHitStage) by.hit -= 1;
            planned->plan = planned->plan.adjusted(by);
            if (!attack->profile) {
                // Repeats the choice made in chosenWeapon, including the fall back to ranged when
                // there is no melee weapon. If one changes, the other must too.
                const bool useMelee = *attack->weapon == DruAbilityWeapon::melee ||
                                      (*attack->weapon == DruAbilityWeapon::meleeOrRanged && m.engaged && melee);
                weaponName = firstName(useMelee);
            }
        }
        // Has to come after the adjustments, or the modifiers would not show in the chances.
        auto distribution = druAbilityDistribution(*planned, defender);
        // The first attack event also fills the single-attack result, stage breakdown included. An
        // ability with fixed damage alone leaves it empty.
        if (std::holds_alternative<DruAbilityAttack>(event) && !result.result)
            result.result = DruCalcResult{planned->plan, deriveStageBreakdown(planned->plan), distribution, result.health};
        // The first event's chances are taken as they are. Each later one is convolved in, which
        // treats the events as independent: {0.5, 0.5} twice gives {0.25, 0.5, 0.25}.
        total = total ? druConvolve(*total, distribution.pmf) : distribution.pmf;
        // The distribution is moved away here, so this must stay the last step that uses it.
        result.events.push_back(DruAbilityEventResult{event, planned->plan, std::move(distribution), std::move(weaponName)});
    }
    // With no events the total is a certain loss of 0.
    result.distribution = distributionFromPmf(total.value_or(std::vector<double>{1.0}), result.health);
    return result;
}

std::string druAbilitySummary(const DruDamagingAbility& ability) {
    std::vector<std::string> parts;
    for (const auto& event : ability.events) {
        if (const auto* fixed = std::get_if<DruAbilityFixed>(&event)) {
            parts.push_back(std::to_string(fixed->damage) + " damage, no roll");
            // Gives lines such as "2 damage, no roll · 3 against beast".
            for (const auto& [keyword, amount] : fixed->against)
                parts.push_back(std::to_string(amount) + " against " + keyword);
            continue;
        }
        const auto& attack = std::get<DruAbilityAttack>(event);
        if (attack.profile) {
            parts.push_back(std::to_string(attack.profile->attacks) + " attacks");
        } else {
            switch (*attack.weapon) {
            case DruAbilityWeapon::melee: parts.emplace_back("Melee weapon"); break;
            case DruAbilityWeapon::ranged: parts.emplace_back("Ranged weapon"); break;
            case DruAbilityWeapon::meleeOrRanged: parts.emplace_back("Melee next to it, else ranged"); break;
            }
        }
        // The sign tells the two kinds of change apart: "+2 strength" is added, while "5 strength"
        // replaces the weapon's number.
        for (const auto& [key, value] : attack.add) parts.push_back(signedNumber(value) + " " + key);
        for (const auto& [key, value] : attack.set) parts.push_back(std::to_string(value) + " " + key);
        // Mentioned for weapon attacks only; a profile's kind is left out of the summary.
        if (attack.asMelee && attack.weapon)
            parts.push_back(std::string("as a ") + (*attack.asMelee ? "melee" : "ranged") + " attack");
        if (attack.hit) parts.push_back(signedNumber(*attack.hit) + " to Hit");
        if (attack.skipHit) parts.emplace_back("No Hit roll");
        if (attack.summed) parts.emplace_back("One damage total");
    }
    std::string line;
    // The separator goes before every part but the first, so a single part stands alone and no
    // parts give an empty line.
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? " · " : "") + parts[i];
    return line;
}

}  // namespace tallyhorn
