/*
 * Turns an attacker, a defender and one weapon into the roll modifiers and damage numbers of an
 * attack; no dice are rolled here. The builder takes differences of the two sides' stats and then
 * applies keyword rules. Player changes come afterwards, on a copy, so the built plan stays as it
 * was and can be adjusted again.
 */
#include "core/drumvale/combat/dru_attack_plan.h"

#include "core/drumvale/combat/dru_text.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tallyhorn {

namespace {

// Caps built and adjusted plans alike, so a bonus on a full plan is lost: 12 + 3 stays 12.
constexpr int maxAttacks = 12;

}  // namespace

DruAttackPlan DruAttackPlan::adjusted(const Adjustments& by) const {
    DruAttackPlan plan = *this;
    plan.attackCount = std::clamp(attackCount + by.attacks, 1, maxAttacks);
    plan.hitMod += by.hit;
    plan.woundBase += by.wound;
    plan.armorBase += by.armor;
    // The floor applies only to a requested change: 2 - 3 gives 0. The critical bonus is not
    // reduced with it.
    if (by.damage != 0) plan.damageBase = std::max(0, damageBase + by.damage);
    // Thresholds replace the plan's value instead of adding to it, and an empty one cannot clear a
    // threshold already set.
    if (by.hitCritThreshold) plan.hitCritThreshold = by.hitCritThreshold;
    if (by.woundCritThreshold) plan.woundCritThreshold = by.woundCritThreshold;
    if (by.armorCritThreshold) plan.armorCritThreshold = by.armorCritThreshold;
    // An explicit false brings the Hit roll back, which differs from leaving the option empty.
    if (by.skipHitStage) plan.skipHitStage = *by.skipHitStage;
    return plan;
}

nlohmann::ordered_json DruAttackPlan::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["isMelee"] = isMelee;
    json["attackCount"] = attackCount;
    json["hitMod"] = hitMod;
    if (hitCritThreshold) json["hitCritThreshold"] = *hitCritThreshold;
    json["skipHitStage"] = skipHitStage;
    json["woundBase"] = woundBase;
    json["woundCritBonus"] = woundCritBonus;
    if (woundCritThreshold) json["woundCritThreshold"] = *woundCritThreshold;
    json["armorBase"] = armorBase;
    json["armorCritBonus"] = armorCritBonus;
    if (armorCritThreshold) json["armorCritThreshold"] = *armorCritThreshold;
    json["damageBase"] = damageBase;
    json["damageCritBonus"] = damageCritBonus;
    if (fixed) json["fixed"] = true;
    return json;
}

DruAttackPlan buildDruAttackPlan(const DruAttacker& attacker, const DruDefender& defender, const DruWeapon& weapon,
                                 const DruPlanContext& context) {
    const auto weaponKeywords = DruText::normalizedSet(weapon.keywords);
    const auto attackerKeywords = DruText::normalizedSet(attacker.keywords);
    const auto defenderKeywords = DruText::normalizedSet(defender.keywords);
    const auto defenderMeleeKeywords = DruText::normalizedSet(defender.meleeWeaponKeywords);

    int aimModifier = context.aimModifier;
    // The penalty is 2 even when both sides are engaged, and melee ignores the whole aim modifier.
    if (!weapon.isMelee && (context.attackerEngaged || context.defenderEngaged)) aimModifier -= 2;

    // A damaged swarm has fewer bodies left to attack with.
    int attacks = weapon.attacks;
    if (attackerKeywords.contains("swarm")) {
        const int taken = attacker.maxHealth - attacker.health;
        if (taken >= 1) {
            // Each lost health costs a third of the attacks, rounded down: 7 attacks with 2 health
            // lost drop by 4 to 3. Fewer than 3 attacks lose nothing. The cut leaves at least one
            // attack, and the wide type keeps the product from overflowing.
            const long long cut = std::min<long long>(static_cast<long long>(taken) * (attacks / 3), attacks - 1);
            attacks -= static_cast<int>(std::max(0LL, cut));
        }
    }

    DruAttackPlan plan;
    plan.isMelee = weapon.isMelee;
    plan.attackCount = std::clamp(attacks, 1, maxAttacks);
    if (weapon.isMelee) {
        plan.hitMod = attacker.martial - defender.martial;
        if (weaponKeywords.contains("offensive")) plan.hitMod += 1;
        // The defender's own "offensive" melee weapon also helps the attacker, so both bonuses can
        // add up to 2.
        if (defenderMeleeKeywords.contains("offensive")) plan.hitMod += 1;
    } else {
        plan.hitMod = aimModifier + attacker.aim - defender.dodge;
    }
    if (weaponKeywords.contains("unwieldy")) plan.hitMod -= 1;
    plan.woundBase = weapon.strength - defender.durability;
    plan.woundCritBonus = 1;
    plan.armorBase = weapon.piercing - defender.armor;
    plan.armorCritBonus = weaponKeywords.contains("rending") ? 2 : 1;
    // A swarm loses exactly one body per pierced attack, critical or not.
    if (defenderKeywords.contains("swarm")) {
        plan.damageBase = 1;
        plan.damageCritBonus = 0;
    } else {
        plan.damageBase = weapon.damage;
        plan.damageCritBonus = 1;
    }
    return plan;
}

}  // namespace tallyhorn
