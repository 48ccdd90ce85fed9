/*
 * Converts a pack's detachments, and the stratagems, enhancements, keyword grants and army rules
 * around them, to and from JSON objects. Reading goes top down: HbDetachment::fromJson hands its
 * record lists to hbjson::records, which calls the nested type's fromJson for each object item,
 * and toJson mirrors this through hbjson::array. A missing or null key takes the fallback given
 * here, which equals the field's initializer in the struct, so a field left out on writing comes
 * back unchanged. A scalar of the wrong type throws out of the whole read, so no half-read record
 * is returned.
 */
#include "core/homebrew/hb_detachment.h"

#include "core/homebrew/hb_json.h"
#include "core/homebrew/hb_unit.h"

namespace tallyhorn {

using hbjson::Json;

HbStratagem HbStratagem::fromJson(const Json& json) {
    // Naming the id in the initializer keeps the struct's own hbNewId() from running, so a random
    // id is drawn only when the object has none.
    HbStratagem s{.id = hbjson::id(json)};
    s.name = hbjson::text(json, "name");
    s.category = hbjson::text(json, "category");
    s.cpCost = hbjson::integer(json, "cpCost", 1);
    s.when = hbjson::text(json, "when");
    s.target = hbjson::text(json, "target");
    s.effect = hbjson::text(json, "effect");
    s.restrictions = hbjson::text(json, "restrictions");
    return s;
}

Json HbStratagem::toJson() const {
    // Each inner pair starts with a text, which is what makes the JSON library build an object
    // here and not an array of arrays.
    return Json{{"id", id},         {"name", name},     {"category", category}, {"cpCost", cpCost},
                {"when", when},     {"target", target}, {"effect", effect},     {"restrictions", restrictions}};
}

HbEnhancement HbEnhancement::fromJson(const Json& json) {
    HbEnhancement e{.id = hbjson::id(json)};
    e.name = hbjson::text(json, "name");
    e.pts = hbjson::integer(json, "pts", 0);
    e.description = hbjson::text(json, "description");
    e.statMods = hbjson::records<HbStatMod>(json, "statMods");
    e.weaponBuffs = hbjson::records<HbWeaponBuff>(json, "weaponBuffs");
    e.extraLeaderTargets = hbjson::textList(json, "extraLeaderTargets");
    e.requiredKeywords = hbjson::textList(json, "requiredKeywords");
    e.isUpgrade = hbjson::flag(json, "isUpgrade", false);
    e.anyKeywords = hbjson::textList(json, "anyKeywords");
    e.excludedKeywords = hbjson::textList(json, "excludedKeywords");
    e.onePerArmy = hbjson::flag(json, "onePerArmy", false);
    return e;
}

Json HbEnhancement::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["pts"] = pts;
    j["description"] = description;
    j["statMods"] = hbjson::array(statMods);
    j["weaponBuffs"] = hbjson::array(weaponBuffs);
    j["extraLeaderTargets"] = hbjson::array(extraLeaderTargets);
    j["requiredKeywords"] = hbjson::array(requiredKeywords);
    j["isUpgrade"] = isUpgrade;
    // These three keys appear only when they hold something. The reader turns a missing list into
    // an empty one and a missing flag into false, so the record still compares equal after a round
    // trip.
    if (!anyKeywords.empty()) j["anyKeywords"] = hbjson::array(anyKeywords);
    if (!excludedKeywords.empty()) j["excludedKeywords"] = hbjson::array(excludedKeywords);
    if (onePerArmy) j["onePerArmy"] = true;
    return j;
}

HbKeywordGrant HbKeywordGrant::fromJson(const Json& json) {
    return HbKeywordGrant{hbjson::text(json, "unitName"), hbjson::text(json, "keyword")};
}

Json HbKeywordGrant::toJson() const { return Json{{"unitName", unitName}, {"keyword", keyword}}; }

std::string HbDetachment::disposition() const { return dispositions.empty() ? std::string() : dispositions.front(); }

HbDetachment HbDetachment::fromJson(const Json& json) {
    HbDetachment d{.id = hbjson::id(json)};
    d.name = hbjson::text(json, "name");
    d.ruleName = hbjson::text(json, "ruleName");
    d.ruleText = hbjson::text(json, "ruleText");
    d.stratagems = hbjson::records<HbStratagem>(json, "stratagems");
    d.replacesName = hbjson::text(json, "replacesName");
    // The list wins whenever its key is present and not null, even as an empty array:
    // {"dispositions": [], "disposition": "A"} reads as no disposition. The single text is looked
    // at only without the list, and an empty one adds no entry, which matters because toJson
    // writes "" for a detachment that has none.
    if (hbjson::member(json, "dispositions")) {
        d.dispositions = hbjson::textList(json, "dispositions");
    } else if (std::string older = hbjson::text(json, "disposition"); !older.empty()) {
        // Older documents allowed one disposition per detachment.
        d.dispositions.push_back(std::move(older));
    }
    d.detachmentPoints = hbjson::integer(json, "detachmentPoints", 3);
    d.enhancements = hbjson::records<HbEnhancement>(json, "enhancements");
    d.weaponBuffs = hbjson::records<HbWeaponBuff>(json, "weaponBuffs");
    d.keywordGrants = hbjson::records<HbKeywordGrant>(json, "keywordGrants");
    d.uniqueKeywords = hbjson::textList(json, "uniqueKeywords");
    d.keywords = hbjson::textList(json, "keywords");
    d.hiddenWhenKeywords = hbjson::textList(json, "hiddenWhenKeywords");
    return d;
}

Json HbDetachment::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["ruleName"] = ruleName;
    j["ruleText"] = ruleText;
    j["replacesName"] = replacesName;
    // Kept for readers that know only the single disposition.
    j["disposition"] = disposition();
    j["dispositions"] = hbjson::array(dispositions);
    j["detachmentPoints"] = detachmentPoints;
    if (!stratagems.empty()) j["stratagems"] = hbjson::array(stratagems);
    j["enhancements"] = hbjson::array(enhancements);
    j["weaponBuffs"] = hbjson::array(weaponBuffs);
    j["keywordGrants"] = hbjson::array(keywordGrants);
    if (!uniqueKeywords.empty()) j["uniqueKeywords"] = hbjson::array(uniqueKeywords);
    if (!keywords.empty()) j["keywords"] = hbjson::array(keywords);
    if (!hiddenWhenKeywords.empty()) j["hiddenWhenKeywords"] = hbjson::array(hiddenWhenKeywords);
    return j;
}

// An army rule has the object of a unit ability.
HbRule HbRule::fromJson(const Json& json) {
    // Reading through HbAbility brings its fallbacks along, including a fresh id when the object
    // has none.
    HbAbility ability = HbAbility::fromJson(json);
    return HbRule{std::move(ability.id), std::move(ability.name), std::move(ability.description)};
}

Json HbRule::toJson() const { return HbAbility{id, name, description}.toJson(); }

HbArmyRuleChange HbArmyRuleChange::fromJson(const Json& json) {
    // An entry without an action counts as "modify". The text is not compared with the known
    // actions here, so an unknown one survives reading and writing.
    return HbArmyRuleChange{hbjson::text(json, "name"), hbjson::text(json, "action", "modify"),
                            hbjson::text(json, "description")};
}

Json HbArmyRuleChange::toJson() const {
    return Json{{"name", name}, {"action", action}, {"description", description}};
}

}  // namespace tallyhorn
