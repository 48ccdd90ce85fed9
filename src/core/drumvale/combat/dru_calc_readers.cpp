#include "core/drumvale/combat/dru_calc_readers.h"

#include "core/drumvale/combat/dru_json.h"
#include "core/gamedata/profile.h"
#include "core/roster/selection.h"
#include "core/util/ascii_case.h"

#include <algorithm>
#include <set>

namespace tallyhorn {

namespace {

using OJson = nlohmann::ordered_json;

const OJson* member(const OJson& object, const char* key) { return DruJson::member(object, key); }

std::string lastSegment(const std::string& entryId) {
    const auto at = entryId.rfind("::");
    return at == std::string::npos ? entryId : entryId.substr(at + 2);
}

std::string weaponIdentity(const DruCalcWeapon& weapon) {
    return weapon.isMelee ? weapon.name + " (melee)" : weapon.name + " (range " + weapon.range + ")";
}

bool mentionsWeapon(std::string_view typeName) { return toLowerAscii(typeName).find("weapon") != std::string::npos; }

struct AttackerWalk {
    explicit AttackerWalk(DruCalcAttacker& into) : out(into) {}

    DruCalcAttacker& out;
    const Profile* unitProfile = nullptr;
    std::set<std::string> seenWeapons;

    void visit(const Selection& selection, bool isUnit) {
        const std::string upgradeId = isUnit ? std::string() : lastSegment(selection.entryId);
        if (selection.profiles) {
            for (const auto& profile : *selection.profiles) {
                if (profile.typeName == "Unit") {
                    if (!unitProfile) unitProfile = &profile;
                } else if (mentionsWeapon(profile.typeName)) {
                    auto weapon = DruCalcWeapon::fromCharacteristics(profile.name, druCharacteristics(profile), profile.typeName);
                    if (seenWeapons.insert(weaponIdentity(weapon)).second) out.weapons.push_back(std::move(weapon));
                } else if (profile.typeName == "Abilities") {
                    if (std::find(out.abilities.begin(), out.abilities.end(), profile.name) != out.abilities.end()) continue;
                    out.abilities.push_back(profile.name);
                    if (!isUnit) out.abilityUpgrades[profile.name] = upgradeId;
                }
            }
        }
        for (const auto& child : selection.children()) visit(*child, false);
    }
};

DruCharacteristics characteristicsOf(const OJson& profile) {
    DruCharacteristics values;
    const auto it = profile.find("characteristics");
    if (it == profile.end() || !it->is_array()) return values;
    for (const auto& c : *it) {
        if (!c.is_object()) continue;
        values[DruJson::text(member(c, "name"))] = DruJson::text(member(c, "value"));
    }
    return values;
}

void appendObjects(const OJson* list, std::vector<const OJson*>& into) {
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

DruCalcDefender DruCalcDefender::fromUnitDetails(const OJson& details) {
    DruCalcDefender defender;
    std::vector<const OJson*> profiles;
    appendObjects(member(details, "profiles"), profiles);
    const OJson* unitProfile = nullptr;
    for (const auto* profile : profiles) {
        const OJson* type = member(*profile, "typeName");
        if (type && type->is_string() && type->get<std::string>() == "Unit") {
            unitProfile = profile;
            break;
        }
    }
    if (const OJson* groups = member(details, "optionGroups"); groups && groups->is_array()) {
        for (const auto& group : *groups) {
            const OJson* defaultId = member(group, "defaultOptionId");
            if (!defaultId || defaultId->is_null()) continue;
            const OJson* options = member(group, "options");
            if (!options || !options->is_array()) continue;
            for (const auto& option : *options) {
                const OJson* id = member(option, "id");
                if (id && *id == *defaultId) appendObjects(member(option, "profiles"), profiles);
            }
        }
    }

    std::set<std::string> seen;
    for (const auto* profile : profiles) {
        const std::string typeName = DruJson::text(member(*profile, "typeName"));
        if (!mentionsWeapon(typeName)) continue;
        const auto weapon = DruCalcWeapon::fromCharacteristics(DruJson::text(member(*profile, "name")),
                                                               characteristicsOf(*profile), typeName);
        if (!weapon.isMelee) continue;
        for (const auto& keyword : weapon.keywords)
            if (seen.insert(keyword).second) defender.meleeWeaponKeywords.push_back(keyword);
    }

    defender.name = DruJson::text(member(details, "name"));
    if (unitProfile) defender.stats = DruStatLine::fromCharacteristics(characteristicsOf(*unitProfile));
    if (const OJson* keywords = member(details, "keywords"); keywords && keywords->is_array())
        for (const auto& keyword : *keywords) defender.keywords.push_back(DruJson::text(&keyword));
    return defender;
}

}  // namespace tallyhorn
