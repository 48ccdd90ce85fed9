/*
 * Turns a roster unit's selection tree, or the JSON details of a reference unit, into the attacker
 * and defender values of a damage calculation. On the attacker side one walker goes down the tree,
 * adds weapons and abilities as it meets them and remembers the first Unit profile, whose stats
 * are parsed after the walk. On the defender side pointers to profile objects are gathered first
 * and read for melee keywords afterwards, so the JSON must stay unchanged until the read is done.
 * Both sides turn characteristics into a map from name to value before parsing a weapon or a stat
 * line.
 */
#include "core/drumvale/combat/dru_calc_readers.h"

#include "core/drumvale/combat/dru_json.h"
#include "core/gamedata/profile.h"
#include "core/roster/selection.h"
#include "core/util/ascii_case.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

namespace tallyhorn {

namespace {

using DruCalcReadersOJson = nlohmann::ordered_json;

const DruCalcReadersOJson* druCalcReadersMember(const DruCalcReadersOJson& object, const char* key) { return DruJson::member(object, key); }

// Cuts a path of ids down to its last part: "a::b::c" gives "c", and an id without "::" comes back
// whole.
std::string druCalcReadersLastSegment(const std::string& entryId) {
    const auto at = entryId.rfind("::");
    return at == std::string::npos ? entryId : entryId.substr(at + 2);
}

// The key under which two weapon profiles count as the same. A weapon that can both shoot and
// strike keeps two entries, and so does one listed with two different ranges.
std::string weaponIdentity(const DruCalcWeapon& weapon) {
    return weapon.isMelee ? weapon.name + " (melee)" : weapon.name + " (range " + weapon.range + ")";
}

// Matches "weapon" anywhere in the type name and in either case, so "Ranged Weapons" and "Melee
// Weapons" both pass.
bool mentionsWeapon(std::string_view typeName) { return toLowerAscii(typeName).find("weapon") != std::string::npos; }

struct AttackerWalk {
    explicit AttackerWalk(DruCalcAttacker& into) : out(into) {}

    DruCalcAttacker& out;
    // Points into the selection tree, so it must be read while that tree is still alive.
    const Profile* unitProfile = nullptr;
    std::set<std::string> seenWeapons;

    // Walks depth first and handles a selection's own profiles before its children. First seen
    // therefore means nearest the top along a branch, and the unit's own profiles win over those
    // of its upgrades. isUnit is true just for the root call.
    void visit(const Selection& selection, bool isUnit) {
        const std::string upgradeId = isUnit ? std::string() : druCalcReadersLastSegment(selection.entryId);
        if (selection.profiles) {
            for (const auto& profile : *selection.profiles) {
                if (profile.typeName == "Unit") {
                    if (!unitProfile) unitProfile = &profile;
                } else if (mentionsWeapon(profile.typeName)) {
                    auto weapon = DruCalcWeapon::fromCharacteristics(profile.name, druCharacteristics(profile), profile.typeName);
                    // The insert tests and records the key in one step; a repeated weapon is
                    // dropped even if its other characteristics differ.
                    if (seenWeapons.insert(weaponIdentity(weapon)).second) out.weapons.push_back(std::move(weapon));
                } else if (profile.typeName == "Abilities") {
                    // Skipping here also leaves abilityUpgrades alone. An ability first found on
                    // the unit itself gets no upgrade id when an upgrade repeats it, and one found
                    // on two upgrades keeps the id of the first.
                    if (std::find(out.abilities.begin(), out.abilities.end(), profile.name) != out.abilities.end()) continue;
                    out.abilities.push_back(profile.name);
                    if (!isUnit) out.abilityUpgrades[profile.name] = upgradeId;
                }
            }
        }
        for (const auto& child : selection.children()) visit(*child, false);
    }
};

// The JSON counterpart of druCharacteristics. A missing or misshapen list gives an empty map,
// elements that are not objects are passed over, and a later value replaces an earlier one of the
// same name.
DruCharacteristics characteristicsOf(const DruCalcReadersOJson& profile) {
    DruCharacteristics values;
    const auto it = profile.find("characteristics");
    if (it == profile.end() || !it->is_array()) return values;
    for (const auto& c : *it) {
        if (!c.is_object()) continue;
        values[DruJson::text(druCalcReadersMember(c, "name"))] = DruJson::text(druCalcReadersMember(c, "value"));
    }
    return values;
}

// Stores pointers to the elements, not copies, so the list must outlive the vector.
void appendObjects(const DruCalcReadersOJson* list, std::vector<const DruCalcReadersOJson*>& into) {
    if (!list || !list->is_array()) return;
    for (const auto& element : *list)
        if (element.is_object()) into.push_back(&element);
}

}  // namespace

DruCharacteristics druCharacteristics(const Profile& profile) {
    DruCharacteristics values;
    for (const auto& c : profile.characteristics) values[c.name] = c.value;
    return values;
}

DruCalcAttacker DruCalcAttacker::fromSelection(const Selection& unit) {
    DruCalcAttacker attacker;
    attacker.name = unit.name;
    AttackerWalk walk{attacker};
    walk.visit(unit, true);
    if (walk.unitProfile) attacker.stats = DruStatLine::fromCharacteristics(druCharacteristics(*walk.unitProfile));
    // Only the root's categories are read here; the walk does not collect those of child
    // selections.
    if (unit.categories)
        for (const auto& category : *unit.categories)
            if (!category.primary) attacker.keywords.push_back(category.name);
    return attacker;
}

std::vector<DruCalcWeapon> DruCalcAttacker::weaponsOf(bool melee) const {
    std::vector<DruCalcWeapon> list;
    for (const auto& weapon : weapons)
        if (weapon.isMelee == melee) list.push_back(weapon);
    return list;
}

// Works in three steps: find the Unit profile, add the profiles of the default options, then
// collect melee keywords from the combined list.
DruCalcDefender DruCalcDefender::fromUnitDetails(const DruCalcReadersOJson& details) {
    DruCalcDefender defender;
    std::vector<const DruCalcReadersOJson*> profiles;
    appendObjects(druCalcReadersMember(details, "profiles"), profiles);
    const DruCalcReadersOJson* unitProfile = nullptr;
    // This search runs before option profiles are added, so a Unit profile that belongs to an
    // option cannot supply the stats.
    for (const auto* profile : profiles) {
        const DruCalcReadersOJson* type = druCalcReadersMember(*profile, "typeName");
        if (type && type->is_string() && type->get<std::string>() == "Unit") {
            unitProfile = profile;
            break;
        }
    }
    if (const DruCalcReadersOJson* groups = druCalcReadersMember(details, "optionGroups"); groups && groups->is_array()) {
        for (const auto& group : *groups) {
            const DruCalcReadersOJson* defaultId = druCalcReadersMember(group, "defaultOptionId");
            // A group with no default, or a null one, adds no weapons, because nothing in it
            // counts as equipped.
            if (!defaultId || defaultId->is_null()) continue;
            const DruCalcReadersOJson* options = druCalcReadersMember(group, "options");
            if (!options || !options->is_array()) continue;
            for (const auto& option : *options) {
                const DruCalcReadersOJson* id = druCalcReadersMember(option, "id");
                // Adding to the vector may move its storage, but unitProfile points at the JSON
                // object itself and stays valid.
                if (id && *id == *defaultId) appendObjects(druCalcReadersMember(option, "profiles"), profiles);
            }
        }
    }

    std::set<std::string> seen;
    for (const auto* profile : profiles) {
        const std::string typeName = DruJson::text(druCalcReadersMember(*profile, "typeName"));
        if (!mentionsWeapon(typeName)) continue;
        const auto weapon = DruCalcWeapon::fromCharacteristics(DruJson::text(druCalcReadersMember(*profile, "name")),
                                                               characteristicsOf(*profile), typeName);
        // Ranged weapons are passed over before their keywords reach the set, so a keyword shared
        // with a melee weapon is still added when the melee one comes up.
        if (!weapon.isMelee) continue;
        for (const auto& keyword : weapon.keywords)
            if (seen.insert(keyword).second) defender.meleeWeaponKeywords.push_back(keyword);
    }

    defender.name = DruJson::text(druCalcReadersMember(details, "name"));
    // Without a Unit profile the stats keep the defaults of DruStatLine.
    if (unitProfile) defender.stats = DruStatLine::fromCharacteristics(characteristicsOf(*unitProfile));
    if (const DruCalcReadersOJson* keywords = druCalcReadersMember(details, "keywords"); keywords && keywords->is_array())
        for (const auto& keyword : *keywords) defender.keywords.push_back(DruJson::text(&keyword));
    return defender;
}

}  // namespace tallyhorn
