/*
 * Turns weapons, weapon references, options and slots into ordered JSON and back, and builds the
 * one-line weapon summaries. Reading follows the nesting: a slot reads its options, an option its
 * weapon references and stat changes, a weapon its profiles. The readers also accept two older
 * layouts, while the writers produce only the current one, so an older document changes form once
 * it is read and written again.
 */
#include "core/homebrew/hb_wargear.h"

#include "core/homebrew/hb_json.h"
#include "core/util/text_utils.h"

namespace tallyhorn {

using hbjson::Json;

namespace {
constexpr const char* separator = " \u00b7 ";
}  // namespace

std::string HbWeaponProfile::summary() const {
    // Characteristics are pasted as written, so the plus of a skill or the minus of an AP must
    // already be in the text: attacks "3" with skill "3+" gives "A3 WS3+". A melee profile leaves
    // out its range even when one is set. "Melee" is wrapped in a std::string because two
    // character pointers cannot be added.
    std::string out = melee ? std::string("Melee") + separator + "A" + attacks + " WS" + skill
                            : range + separator + "A" + attacks + " BS" + skill;
    out += " S" + strength + " AP" + ap + " D" + damage;
    if (!keywords.empty()) out += separator + keywords;
    return out;
}

HbWeaponProfile HbWeaponProfile::fromJson(const Json& json) {
    // Starts with the construction defaults, which every assignment below replaces. A field added
    // to the struct needs its own line here, or it would keep its default whatever the document
    // says.
    HbWeaponProfile p;
    p.name = hbjson::text(json, "name");
    p.melee = hbjson::flag(json, "melee", false);
    p.range = hbjson::text(json, "range");
    p.attacks = hbjson::text(json, "attacks");
    p.skill = hbjson::text(json, "skill");
    p.strength = hbjson::text(json, "strength");
    p.ap = hbjson::text(json, "ap");
    p.damage = hbjson::text(json, "damage");
    p.keywords = hbjson::text(json, "keywords");
    return p;
}

Json HbWeaponProfile::toJson() const {
    return Json{{"name", name},         {"melee", melee}, {"range", range},   {"attacks", attacks},
                {"skill", skill},       {"strength", strength}, {"ap", ap}, {"damage", damage},
                {"keywords", keywords}};
}

std::string HbWeapon::summary() const {
    std::string out;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        if (i > 0) out += " | ";
        out += profiles[i].summary();
    }
    return out;
}

HbWeapon HbWeapon::fromJson(const Json& json) {
    // Passing the id in the initializer keeps the member's default, hbNewId(), from running.
    HbWeapon w{.id = hbjson::id(json)};
    w.name = hbjson::text(json, "name");
    w.selectOne = hbjson::flag(json, "selectOne", false);
    w.maxPerUnit = hbjson::integer(json, "maxPerUnit", 0);
    w.perModels = hbjson::integer(json, "perModels", 0);
    // A non-empty "profiles" list wins, and characteristics on the weapon object are then ignored.
    // The fallback reads the weapon object as if it were a profile, so the profile also takes over
    // the weapon's name.
    w.profiles = hbjson::records<HbWeaponProfile>(json, "profiles");
    // Older documents kept a single firing mode on the weapon object itself.
    if (w.profiles.empty() && json.contains("attacks")) w.profiles.push_back(HbWeaponProfile::fromJson(json));
    // Reached with neither layout present. This profile has the construction defaults, such as
    // attacks "1" and skill "4+", not empty texts.
    if (w.profiles.empty()) w.profiles.emplace_back();
    return w;
}

Json HbWeapon::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["selectOne"] = selectOne;
    // `perModels` qualifies the cap, so it is written only together with one. A cap of 0 with
    // `perModels` 5 reads back as 0 and 0.
    if (maxPerUnit > 0) {
        j["maxPerUnit"] = maxPerUnit;
        if (perModels > 0) j["perModels"] = perModels;
    }
    j["profiles"] = hbjson::array(profiles);
    return j;
}

HbWeaponRef HbWeaponRef::fromJson(const Json& json) {
    return HbWeaponRef{hbjson::optionalText(json, "weaponId"), hbjson::optionalText(json, "baseWeaponName"),
                       hbjson::optionalText(json, "baseWeaponId")};
}

Json HbWeaponRef::toJson() const {
    Json j = Json::object();
    // An unset field leaves its key out instead of writing null; a field set to an empty text is
    // still written.
    if (weaponId) j["weaponId"] = *weaponId;
    if (baseWeaponName) j["baseWeaponName"] = *baseWeaponName;
    if (baseWeaponId) j["baseWeaponId"] = *baseWeaponId;
    return j;
}

bool HbWeaponOption::isUpgrade() const { return !TextUtils::trim(upgradeName).empty(); }

HbWeaponOption HbWeaponOption::fromJson(const Json& json) {
    HbWeaponOption o;
    o.weapons = hbjson::records<HbWeaponRef>(json, "weapons");
    if (o.weapons.empty()) {
        // Older documents held one weapon on the option itself; its entry id was never kept.
        auto weaponId = hbjson::optionalText(json, "weaponId");
        auto baseWeaponName = hbjson::optionalText(json, "baseWeaponName");
        // Either key is enough. With neither, the option keeps no weapons, which is normal for a
        // pure upgrade.
        if (weaponId || baseWeaponName) o.weapons.push_back(HbWeaponRef{weaponId, baseWeaponName, std::nullopt});
    }
    o.upgradeName = hbjson::text(json, "upgradeName");
    o.upgradeText = hbjson::text(json, "upgradeText");
    o.statMods = hbjson::records<HbStatMod>(json, "statMods");
    o.pts = hbjson::integer(json, "pts", 0);
    o.maxPerUnit = hbjson::integer(json, "maxPerUnit", 0);
    return o;
}

Json HbWeaponOption::toJson() const {
    Json j = Json::object();
    j["weapons"] = hbjson::array(weapons);
    j["upgradeName"] = upgradeName;
    j["upgradeText"] = upgradeText;
    j["statMods"] = hbjson::array(statMods);
    j["pts"] = pts;
    // Leaving the key out loses nothing for 0, because the reader falls back to 0.
    if (maxPerUnit > 0) j["maxPerUnit"] = maxPerUnit;
    return j;
}

HbWargearSlot HbWargearSlot::fromJson(const Json& json) {
    HbWargearSlot s{.id = hbjson::id(json)};
    s.name = hbjson::text(json, "name");
    s.optional = hbjson::flag(json, "optional", false);
    s.options = hbjson::records<HbWeaponOption>(json, "options");
    return s;
}

Json HbWargearSlot::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["optional"] = optional;
    j["options"] = hbjson::array(options);
    return j;
}

}  // namespace tallyhorn
