#pragma once

#include "core/drumvale/combat/dru_attack_plan.h"
#include "core/drumvale/combat/dru_calculator.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tallyhorn {

// Damage dealt without a roll; "against" gives other amounts against defenders with a keyword.
struct DruAbilityFixed {
    int damage = 0;
    std::vector<std::pair<std::string, int>> against;  // in file order

    bool operator==(const DruAbilityFixed&) const = default;
};

struct DruAttackNumbers {
    int attacks = 0;
    int strength = 0;
    int piercing = 0;
    int damage = 0;

    bool operator==(const DruAttackNumbers&) const = default;
};

// Which of the attacker's weapons an attack event uses.
enum class DruAbilityWeapon { melee, ranged, meleeOrRanged };

// Changes of the four weapon numbers, by name ("attacks", "strength", "piercing", "damage").
using DruNumberChanges = std::vector<std::pair<std::string, int>>;

// An attack made with one of the attacker's weapons or with numbers of its own.
struct DruAbilityAttack {
    std::optional<DruAbilityWeapon> weapon;
    std::optional<DruAttackNumbers> profile;
    DruNumberChanges add;
    DruNumberChanges set;
    std::optional<bool> asMelee;  // "as": made as a melee (true) or ranged (false) attack
    std::optional<int> hit;       // aim modifier of the Hit roll
    bool skipHit = false;
    bool summed = false;          // all damage of the event counts as one damage event

    bool isRanged() const;

    bool operator==(const DruAbilityAttack&) const = default;
};

using DruAbilityEvent = std::variant<DruAbilityFixed, DruAbilityAttack>;

// One element of an ability's event list, or nothing when it breaks a rule of the file.
std::optional<DruAbilityEvent> druAbilityEventFromJson(const nlohmann::ordered_json& json);

struct DruDamagingAbility {
    std::string name;  // its key in the file
    std::vector<DruAbilityEvent> events;
    bool standard = false;  // open to every attacker

    bool needsMelee() const;
    bool needsRanged() const;
    // Whether being next to the target changes the result.
    bool dependsOnAdjacency() const;
};

// An ability the calculator offers for one attacker.
struct DruAttackerAbility {
    std::string name;  // display name
    DruDamagingAbility ability;
    std::optional<std::string> upgradeId;  // the roster upgrade that grants it
};

// The damaging abilities of one game system's side file.
struct DruAbilityDamageFile {
    std::vector<std::pair<std::string, DruDamagingAbility>> abilities;          // file order
    std::vector<std::pair<std::string, DruDamagingAbility>> standardAbilities;  // file order

    // Nothing unless the JSON is an object with "schema" 1 and at least one valid entry.
    static std::optional<DruAbilityDamageFile> parse(const nlohmann::ordered_json& json);

    // The ability of a name shown on a unit: first under the faction key, then any entry whose
    // last "/" segment is the ability's key. Standard abilities are never matched by name.
    const DruDamagingAbility* abilityNamed(std::string_view name, const std::optional<std::string>& factionKey) const;
    // The unit's own damaging abilities that its weapons allow, then the standard ones.
    std::vector<DruAttackerAbility> forAttacker(const DruCalcAttacker& attacker,
                                                const std::optional<std::string>& factionKey) const;
};

// The key of an ability name: lower case, apostrophes removed, other runs of characters
// outside a-z and 0-9 turned into "-", no "-" at either end ("Widow's Bite" -> "widows-bite").
std::string druAbilityKey(std::string_view name);
// How a standard ability's key is shown ("overwatch" -> "Overwatch").
std::string druStandardAbilityName(const std::string& key);

struct DruAbilityEventResult {
    DruAbilityEvent event;
    DruAttackPlan plan;  // after the calculator's modifiers
    DruDamageDistribution distribution;  // this event alone
    std::optional<std::string> weaponName;  // the attacker's weapon the event used
};

struct DruAbilityResult {
    DruDamageDistribution distribution;  // all events together
    std::optional<DruCalcResult> result;  // of the first attack event
    int health = 1;
    std::vector<DruAbilityEventResult> events;
};

// What an ability needs besides the ability itself.
struct DruAbilityContext {
    const DruCalcAttacker& attacker;
    int damageTaken = 0;
    const DruCalcWeapon* meleeWeapon = nullptr;   // the chosen one; null: the first the attacker has
    const DruCalcWeapon* rangedWeapon = nullptr;
    const DruCalcModifiers& modifiers;
    const DruCalcTarget& target;
};

// The two sides and the weapons of one event's plan.
struct DruAbilityEventSide {
    const DruAttacker& attacker;
    const DruDefender& defender;
    const DruWeapon* melee;   // the chosen melee weapon, or null
    const DruWeapon* ranged;  // the chosen ranged weapon, or null
    bool engaged;             // next to the target
};

struct DruAbilityEventPlan {
    DruAttackPlan plan;
    bool summed = false;
};

// The amount of a fixed event against the defender: the first "against" keyword it has, else
// the event's damage.
int druFixedDamageAgainst(const DruAbilityFixed& fixed, const DruDefender& defender);
// One sure hit of `amount` damage without any roll.
DruAttackPlan druFixedDamagePlan(int amount);
// An attack without a Hit roll and without keyword rules.
DruAttackPlan druCustomRollPlan(const DruWeapon& weapon, const DruDefender& defender);
// Damage a defender takes from one damage event: a swarm never more than 1.
int druDamageEventTaken(int damage, const DruDefender& defender);
// The plan with its damage as the defender takes it.
DruAttackPlan druPlanAgainstDefender(const DruAttackPlan& plan, const DruDefender& defender);
// The weapon an attack event uses, with its changes; none when the attacker lacks it.
std::optional<DruWeapon> druAbilityAttackWeapon(const DruAbilityAttack& attack, const DruAbilityEventSide& side);
// The plan of one event; none when it cannot be made.
std::optional<DruAbilityEventPlan> druAbilityEventPlan(const DruAbilityEvent& event, const DruAbilityEventSide& side);
// The event's own distribution; a summed event takes a swarm's health at most once.
DruDamageDistribution druAbilityDistribution(const DruAbilityEventPlan& planned, const DruDefender& defender);

// The whole ability against the target, or nothing when an event needs a weapon the attacker
// does not have.
std::optional<DruAbilityResult> computeDruAbility(const DruDamagingAbility& ability, const DruAbilityContext& context);

// The ability in one line: the parts of its events joined by " · ".
std::string druAbilitySummary(const DruDamagingAbility& ability);

}  // namespace tallyhorn
