/*
 * Stores and restores the player's modifiers and targets as JSON, and runs the calculation of one
 * weapon against one defender. Loading is lenient with modifiers, where a bad value falls back to
 * a default, but refuses a target that lacks its identity. The calculation takes modifiers in by
 * two routes: engaged, overwatch and fog go into the context from which the plan is built, and the
 * rest are laid over the finished plan as adjustments. That one adjusted plan then feeds both the
 * roll table and the damage distribution, so the two describe the same attack.
 */
#include "core/drumvale/combat/dru_calculator.h"

#include "core/drumvale/combat/dru_json.h"
#include "core/drumvale/combat/dru_text.h"
#include "core/util/ascii_case.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tallyhorn {

namespace {

using DruCalculatorOJson = nlohmann::ordered_json;

const DruCalculatorOJson* druCalculatorMember(const DruCalculatorOJson& object, const char* key) { return DruJson::member(object, key); }

std::optional<int> integerOf(const DruCalculatorOJson& object, const char* key) { return DruJson::integer(object, key); }

bool flagOf(const DruCalculatorOJson& object, const char* key) {
    const DruCalculatorOJson* value = druCalculatorMember(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// Keeps a missing text apart from an empty one, which lets DruCalcTarget::fromJson refuse a target
// without a name yet accept one whose name is empty.
std::optional<std::string> textOf(const DruCalculatorOJson& object, const char* key) {
    const DruCalculatorOJson* value = druCalculatorMember(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// A missing or misshapen list reads as empty. Elements are converted one for one, so the result
// has as many entries as the JSON array.
std::vector<std::string> textListOf(const DruCalculatorOJson& object, const char* key) {
    std::vector<std::string> list;
    const DruCalculatorOJson* value = druCalculatorMember(object, key);
    if (!value || !value->is_array()) return list;
    for (const auto& element : *value) list.push_back(DruJson::text(&element));
    return list;
}

// A stored 3 becomes 7, a stored 20 becomes 12, and a missing or non-integer value becomes 12,
// which means no change.
int critOnOf(const DruCalculatorOJson& object, const char* key) { return std::clamp(integerOf(object, key).value_or(12), 7, 12); }

}  // namespace

// The keys here must match those in fromJson; a key changed on one side alone would make that
// modifier load as its default.
DruCalculatorOJson DruCalcModifiers::toJson() const {
    DruCalculatorOJson json = DruCalculatorOJson::object();
    json["hit"] = hit;
    json["wound"] = wound;
    json["armor"] = armor;
    json["attacks"] = attacks;
    json["damage"] = damage;
    json["autoHit"] = autoHit;
    json["engaged"] = engaged;
    json["overwatch"] = overwatch;
    json["fog"] = fog;
    json["hitCritOn"] = hitCritOn;
    json["woundCritOn"] = woundCritOn;
    json["armorCritOn"] = armorCritOn;
    return json;
}

DruCalcModifiers DruCalcModifiers::fromJson(const DruCalculatorOJson& json) {
    DruCalcModifiers m;
    if (!json.is_object()) return m;
    m.hit = integerOf(json, "hit").value_or(0);
    m.wound = integerOf(json, "wound").value_or(0);
    m.armor = integerOf(json, "armor").value_or(0);
    m.attacks = integerOf(json, "attacks").value_or(0);
    m.damage = integerOf(json, "damage").value_or(0);
    m.autoHit = flagOf(json, "autoHit");
    m.engaged = flagOf(json, "engaged");
    m.overwatch = flagOf(json, "overwatch");
    m.fog = flagOf(json, "fog");
    m.hitCritOn = critOnOf(json, "hitCritOn");
    m.woundCritOn = critOnOf(json, "woundCritOn");
    m.armorCritOn = critOnOf(json, "armorCritOn");
    return m;
}

// Counts settings, not their size: hit +2, fog and a wound crit-on of 11 give 3 for a ranged Hit
// roll and 2 otherwise, since fog then has no effect.
int DruCalcModifiers::activeCount(bool rangedHitRoll) const {
    int count = 0;
    for (int value : {hit, wound, armor, attacks, damage}) count += value != 0;
    count += autoHit;
    if (rangedHitRoll) count += engaged + overwatch + fog;
    for (int critOn : {hitCritOn, woundCritOn, armorCritOn}) count += critOn != 12;
    return count;
}

// Carries the modifiers that change the plan directly. Engaged, overwatch and fog are absent
// because computeDruCalc passes them through the plan context; adding them here as well would
// count them twice.
DruAttackPlan::Adjustments DruCalcModifiers::planAdjustments(bool defenderIsSwarm) const {
    DruAttackPlan::Adjustments by;
    by.armor = armor;
    by.armorCritThreshold = druCritThreshold(armorCritOn);
    by.attacks = attacks;
    by.damage = defenderIsSwarm ? 0 : damage;
    by.hit = hit;
    by.hitCritThreshold = druCritThreshold(hitCritOn);
    // Written only when switched on, so that without auto-hit the field keeps its default instead
    // of becoming an explicit false.
    if (autoHit) by.skipHitStage = true;
    by.wound = wound;
    by.woundCritThreshold = druCritThreshold(woundCritOn);
    return by;
}

std::optional<int> druCritThreshold(int critOn) {
    // This test must come before the clamp, because 12 is inside the range and would otherwise
    // come back as a real threshold. An input of 11 gives 11, and 3 gives 7.
    if (critOn == 12) return std::nullopt;
    return std::clamp(critOn, 7, 12);
}

const char* toString(DruCalcTargetKind kind) {
    switch (kind) {
    case DruCalcTargetKind::preset: return "preset";
    case DruCalcTargetKind::picked: return "picked";
    case DruCalcTargetKind::custom: return "custom";
    }
    // Reached only by a value outside the enumerators. The switch has no default case, so a
    // compiler can warn when a new kind is left out.
    return "custom";
}

// Writes the stats as flat keys and leaves aim out. A preset is written like the others, but
// fromJson refuses its kind.
DruCalculatorOJson DruCalcTarget::toJson() const {
    DruCalculatorOJson json = DruCalculatorOJson::object();
    json["id"] = id;
    json["name"] = name;
    json["kind"] = toString(kind);
    json["martial"] = stats.martial;
    json["dodge"] = stats.dodge;
    json["durability"] = stats.durability;
    json["armor"] = stats.armor;
    json["health"] = stats.health;
    json["keywords"] = keywords;
    json["meleeWeaponKeywords"] = meleeWeaponKeywords;
    // Unset optionals leave no key, so they read back as absent and not as zero or an empty text.
    if (points) json["points"] = *points;
    if (entryId) json["entryId"] = *entryId;
    if (faction) json["faction"] = *faction;
    if (category) json["category"] = *category;
    return json;
}

// The identity is checked first: a missing or empty id, a missing name or an unknown kind rejects
// the whole target. After that, bad values only fall back, stats to 0 and health to 1.
std::optional<DruCalcTarget> DruCalcTarget::fromJson(const DruCalculatorOJson& json) {
    if (!json.is_object()) return std::nullopt;
    const auto id = textOf(json, "id");
    const auto name = textOf(json, "name");
    const auto kind = textOf(json, "kind");
    if (!id || id->empty() || !name || !kind) return std::nullopt;
    DruCalcTarget target;
    if (*kind == "picked")
        target.kind = DruCalcTargetKind::picked;
    else if (*kind == "custom")
        target.kind = DruCalcTargetKind::custom;
    else
        return std::nullopt;
    target.id = *id;
    target.name = *name;
    target.stats = DruStatLine().copyWith(integerOf(json, "martial").value_or(0), integerOf(json, "dodge").value_or(0),
                                          integerOf(json, "durability").value_or(0), integerOf(json, "armor").value_or(0),
                                          integerOf(json, "health").value_or(1));
    target.keywords = textListOf(json, "keywords");
    target.meleeWeaponKeywords = textListOf(json, "meleeWeaponKeywords");
    target.points = integerOf(json, "points");
    target.entryId = textOf(json, "entryId");
    target.faction = textOf(json, "faction");
    target.category = textOf(json, "category");
    return target;
}

// Name, stats and keywords come from the unit that was read; points, faction, category and entry
// id come from where it was picked.
DruCalcTarget DruCalcTarget::fromDefender(const DruCalcDefender& defender, const PickedFrom& from) {
    DruCalcTarget target;
    // An entry id of "abc" gives "unit:abc", which keeps picked units apart from the "preset:"
    // ids.
    target.id = "unit:" + from.entryId.value_or("");
    target.name = defender.name;
    target.kind = DruCalcTargetKind::picked;
    target.stats = defender.stats;
    target.keywords = defender.keywords;
    target.meleeWeaponKeywords = defender.meleeWeaponKeywords;
    target.points = from.points;
    target.entryId = from.entryId;
    target.faction = from.faction;
    target.category = from.category;
    return target;
}

bool DruCalcTarget::hasKeyword(std::string_view keyword) const {
    // The keyword asked for is lowered first, so "Flying" and "flying" ask the same question.
    return DruText::containsKeyword(keywords, toLowerAscii(keyword));
}

bool DruCalcInput::defenderIsSwarm() const { return DruText::containsKeyword(defenderKeywords, "swarm"); }

// Copies both stat lines into the plan builder's types, builds and adjusts the plan, then derives
// the results from it.
DruCalcResult computeDruCalc(const DruCalcInput& input) {
    DruAttacker attacker;
    attacker.martial = input.attackerStats.martial;
    attacker.aim = input.attackerStats.aim;
    attacker.maxHealth = input.attackerStats.health;
    // Damage taken is held between 0 and one less than full health, so the attacker keeps at least
    // 1: with health 5, damage 7 leaves 1 and damage -2 leaves 5. The inner max keeps the upper
    // bound from going below 0, as std::clamp needs ordered bounds.
    attacker.health = input.attackerStats.health -
                      std::clamp(input.damageTaken, 0, std::max(input.attackerStats.health - 1, 0));
    attacker.keywords = input.attackerKeywords;

    DruDefender defender;
    defender.martial = input.defenderStats.martial;
    defender.dodge = input.defenderStats.dodge;
    defender.durability = input.defenderStats.durability;
    defender.armor = input.defenderStats.armor;
    // At health 0 distributionFromPmf would report certain destruction whatever the attack does,
    // so at least 1 is used. The same value is returned in the result.
    defender.health = std::max(1, input.defenderStats.health);
    defender.keywords = input.defenderKeywords;
    defender.meleeWeaponKeywords = input.defenderMeleeWeaponKeywords;

    const auto& m = input.modifiers;
    DruPlanContext context;
    // The penalties add up: overwatch in fog gives -3.
    context.aimModifier = (m.overwatch ? -2 : 0) + (m.fog ? -1 : 0);
    context.attackerEngaged = m.engaged;
    const auto plan = buildDruAttackPlan(attacker, defender, input.weapon.forPlan(), context)
                          .adjusted(m.planAdjustments(input.defenderIsSwarm()));

    DruCalcResult result;
    result.plan = plan;
    result.stages = deriveStageBreakdown(plan);
    result.distribution = computeDamageDistribution(plan, defender.health);
    result.health = defender.health;
    return result;
}

}  // namespace tallyhorn
