/*
 * Reads and writes two small records that other pack records hold, a weapon keyword grant and a
 * characteristic change, and tests a grant's keyword narrowing against a given list of keywords.
 */
#include "core/homebrew/hb_small_records.h"

#include <unordered_set>

#include "core/homebrew/hb_json.h"

namespace tallyhorn {

using hbjson::Json;

bool HbWeaponBuff::matchesKeywords(const std::vector<std::string>& keywords) const {
    if (unitKeywords.empty()) return false;
    // Both sides go through hbKeywordKey, so " Infantry" in the grant matches "INFANTRY" in the
    // list; the set keeps the test to one lookup per keyword.
    std::unordered_set<std::string> wanted;
    for (const std::string& k : unitKeywords) wanted.insert(hbKeywordKey(k));
    for (const std::string& k : keywords)
        if (wanted.contains(hbKeywordKey(k))) return true;
    return false;
}

HbWeaponBuff HbWeaponBuff::fromJson(const Json& json) {
    HbWeaponBuff b;
    b.melee = hbjson::flag(json, "melee", true);
    b.keyword = hbjson::text(json, "keyword");
    b.unitNames = hbjson::textList(json, "unitNames");
    b.unitKeywords = hbjson::textList(json, "unitKeywords");
    return b;
}

Json HbWeaponBuff::toJson() const {
    Json j = Json::object();
    j["melee"] = melee;
    j["keyword"] = keyword;
    if (!unitNames.empty()) j["unitNames"] = hbjson::array(unitNames);
    if (!unitKeywords.empty()) j["unitKeywords"] = hbjson::array(unitKeywords);
    return j;
}

HbStatMod HbStatMod::fromJson(const Json& json) {
    HbStatMod m;
    m.characteristic = hbjson::text(json, "characteristic", "T");
    m.type = hbjson::text(json, "type", "increment");
    // The amount stays a text so that a value such as "2+" fits; a JSON number here fails the
    // read.
    m.value = hbjson::text(json, "value", "1");
    return m;
}

Json HbStatMod::toJson() const {
    return Json{{"characteristic", characteristic}, {"type", type}, {"value", value}};
}

}  // namespace tallyhorn
