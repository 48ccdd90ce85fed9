/*
 * Converts a pack unit and the records inside it to and from JSON, and works out the unit's size
 * from its fields. HbUnit::fromJson is the root: it reads plain fields itself and passes each list
 * of records to that record type's fromJson, down through models to their wargear slots; toJson
 * walks the same tree. Values are stored as read, with no check of one against another, such as
 * min against max. Size options take precedence over minModels and maxModels, so a unit's real
 * bounds come from effectiveMinModels and effectiveMaxModels and not from the raw fields.
 */
#include "core/homebrew/hb_unit.h"

#include <algorithm>

#include "core/homebrew/hb_json.h"

namespace tallyhorn {

using hbjson::Json;

// Lists the characteristics with empty texts, so that the keys exist before a value is entered.
// HbModelType::fromJson does not fill gaps from it.
HbStats hbDefaultModelStats() {
    return HbStats{{"M", ""}, {"T", ""}, {"Sv", ""}, {"W", ""}, {"LD", ""}, {"OC", ""}, {"InSv", ""}};
}

HbAbility HbAbility::fromJson(const Json& json) {
    HbAbility a{.id = hbjson::id(json)};
    a.name = hbjson::text(json, "name");
    a.description = hbjson::text(json, "description");
    return a;
}

Json HbAbility::toJson() const { return Json{{"id", id}, {"name", name}, {"description", description}}; }

HbConditionalRule HbConditionalRule::fromJson(const Json& json) {
    return HbConditionalRule{hbjson::text(json, "rule"), hbjson::text(json, "whenLedBy")};
}

Json HbConditionalRule::toJson() const { return Json{{"rule", rule}, {"whenLedBy", whenLedBy}}; }

HbSizeCount HbSizeCount::fromJson(const Json& json) {
    return HbSizeCount{hbjson::text(json, "modelName"), hbjson::integer(json, "min", 0),
                       hbjson::integer(json, "max", 0), hbjson::integer(json, "pts", 0)};
}

Json HbSizeCount::toJson() const {
    return Json{{"modelName", modelName}, {"min", min}, {"max", max}, {"pts", pts}};
}

std::int64_t HbSizeOption::minModels() const {
    std::int64_t sum = 0;
    for (const HbSizeCount& c : counts) sum += c.min;
    return sum;
}

std::int64_t HbSizeOption::maxModels() const {
    std::int64_t sum = 0;
    // A max of 0 means the count is fixed at min. With counts {min 1, max 0} and {min 4, max 9}
    // this gives 1 + 9 = 10, while minModels gives 1 + 4 = 5.
    for (const HbSizeCount& c : counts) sum += c.max > 0 ? c.max : c.min;
    return sum;
}

HbSizeOption HbSizeOption::fromJson(const Json& json) {
    HbSizeOption o{.id = hbjson::id(json)};
    o.name = hbjson::text(json, "name");
    o.counts = hbjson::records<HbSizeCount>(json, "counts");
    o.pts = hbjson::integer(json, "pts", 0);
    return o;
}

Json HbSizeOption::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["counts"] = hbjson::array(counts);
    // Left out at 0, the value the reader puts in for a missing key.
    if (pts > 0) j["pts"] = pts;
    return j;
}

HbPointsTier HbPointsTier::fromJson(const Json& json) {
    return HbPointsTier{hbjson::integer(json, "minModels", 1), hbjson::integer(json, "pts", 0)};
}

Json HbPointsTier::toJson() const { return Json{{"minModels", minModels}, {"pts", pts}}; }

HbPointsChange HbPointsChange::fromJson(const Json& json) {
    return HbPointsChange{.pts = hbjson::integer(json, "pts", 0),
                          .catalogueId = hbjson::text(json, "catalogueId"),
                          .otherMainCatalogue = hbjson::flag(json, "otherMainCatalogue", false)};
}

Json HbPointsChange::toJson() const {
    return Json{{"pts", pts}, {"catalogueId", catalogueId}, {"otherMainCatalogue", otherMainCatalogue}};
}

HbModelType HbModelType::fromJson(const Json& json) {
    HbModelType m{.id = hbjson::id(json)};
    m.name = hbjson::text(json, "name");
    m.min = hbjson::integer(json, "min", 0);
    m.max = hbjson::integer(json, "max", 0);
    m.perModels = hbjson::integer(json, "perModels", 0);
    m.isDefault = hbjson::flag(json, "isDefault", false);
    m.pts = hbjson::integer(json, "pts", 0);
    // Replaces whatever stats a new model type starts with, so the model ends up with just the
    // characteristics the document names.
    m.stats = HbStats();
    if (const Json* stats = hbjson::member(json, "stats")) {
        // Stricter than the record lists, which read as empty when the value is not an array: here
        // a wrong type fails the read, so a profile is not lost without notice.
        if (!stats->is_object()) hbjson::wrongType("stats", "an object of texts", *stats);
        for (const auto& [name, value] : stats->items()) {
            // The values are visited directly and not through member, so a null fails here too.
            // The error names the characteristic, as in "stats.T".
            if (!value.is_string()) hbjson::wrongType("stats." + name, "a text", value);
            m.stats.set(name, value.get<std::string>());
        }
    }
    m.keywords = hbjson::textList(json, "keywords");
    m.wargear = hbjson::records<HbWargearSlot>(json, "wargear");
    return m;
}

Json HbModelType::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["min"] = min;
    j["max"] = max;
    j["perModels"] = perModels;
    j["isDefault"] = isDefault;
    j["pts"] = pts;
    Json statsJson = Json::object();
    for (const auto& [name, value] : stats) statsJson[name] = value;
    j["stats"] = std::move(statsJson);
    j["keywords"] = hbjson::array(keywords);
    j["wargear"] = hbjson::array(wargear);
    return j;
}

std::int64_t HbUnit::effectiveMinModels() const {
    if (sizeOptions.empty()) return minModels;
    // Starts from the first option and not from 0, which would beat every positive size. Options
    // of 5 and 10 models give 5, whatever minModels says.
    std::int64_t least = sizeOptions.front().minModels();
    for (const HbSizeOption& o : sizeOptions) least = std::min(least, o.minModels());
    return least;
}

std::int64_t HbUnit::effectiveMaxModels() const {
    if (sizeOptions.empty()) return maxModels;
    // Options of exactly 5 and exactly 10 models give 10, though 7 lies between the two bounds and
    // fits neither option.
    std::int64_t most = sizeOptions.front().maxModels();
    for (const HbSizeOption& o : sizeOptions) most = std::max(most, o.maxModels());
    return most;
}

// One size option is enough to rule this out, even one of a single model. A unit without model
// types still counts, as does a maxModels of 0.
bool HbUnit::isSingleModel() const { return sizeOptions.empty() && maxModels <= 1 && models.size() <= 1; }

bool HbUnit::isCharacter() const {
    // The comparison is exact, so "character" does not count, unlike keyword comparisons that go
    // through hbKeywordKey.
    return std::find(categories.begin(), categories.end(), "Character") != categories.end();
}

HbUnit HbUnit::fromJson(const Json& json) {
    HbUnit u{.id = hbjson::id(json)};
    u.name = hbjson::text(json, "name");
    // Stays unset when missing, which differs from a present but empty text; toJson keeps the
    // difference by testing whether it is set and not whether it is empty.
    u.replacesEntryId = hbjson::optionalText(json, "replacesEntryId");
    u.replacesName = hbjson::text(json, "replacesName");
    u.categories = hbjson::textList(json, "categories");
    u.keywords = hbjson::textList(json, "keywords");
    u.abilities = hbjson::records<HbAbility>(json, "abilities");
    u.coreAbilities = hbjson::textList(json, "coreAbilities");
    u.conditionalRules = hbjson::records<HbConditionalRule>(json, "conditionalRules");
    u.factionRules = hbjson::textList(json, "factionRules");
    u.weapons = hbjson::records<HbWeapon>(json, "weapons");
    u.models = hbjson::records<HbModelType>(json, "models");
    u.sizeOptions = hbjson::records<HbSizeOption>(json, "sizeOptions");
    u.minModels = hbjson::integer(json, "minModels", 1);
    u.maxModels = hbjson::integer(json, "maxModels", 1);
    u.basePoints = hbjson::integer(json, "basePoints", 0);
    u.pointsTiers = hbjson::records<HbPointsTier>(json, "pointsTiers");
    u.pointsChanges = hbjson::records<HbPointsChange>(json, "pointsChanges");
    u.duplicateTaxPts = hbjson::integer(json, "duplicateTaxPts", 0);
    u.duplicateTaxFromCopy = hbjson::integer(json, "duplicateTaxFromCopy", 3);
    u.maxPerArmy = hbjson::integer(json, "maxPerArmy", 3);
    u.epicHero = hbjson::flag(json, "epicHero", false);
    u.mustBeWarlord = hbjson::flag(json, "mustBeWarlord", false);
    u.leaderTargets = hbjson::textList(json, "leaderTargets");
    u.weaponBuffs = hbjson::records<HbWeaponBuff>(json, "weaponBuffs");
    u.transportCapacity = hbjson::text(json, "transportCapacity");
    u.hiddenWhenKeywords = hbjson::textList(json, "hiddenWhenKeywords");
    return u;
}

Json HbUnit::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    // Each conditional key in this method is left out just when fromJson would put the same value
    // back: unset, an empty text, an empty list or false. A new optional field needs the same
    // match between its condition here and its fallback there, or it changes on a round trip.
    if (replacesEntryId) j["replacesEntryId"] = *replacesEntryId;
    if (!replacesName.empty()) j["replacesName"] = replacesName;
    j["categories"] = hbjson::array(categories);
    j["keywords"] = hbjson::array(keywords);
    j["abilities"] = hbjson::array(abilities);
    j["coreAbilities"] = hbjson::array(coreAbilities);
    j["conditionalRules"] = hbjson::array(conditionalRules);
    j["factionRules"] = hbjson::array(factionRules);
    j["weapons"] = hbjson::array(weapons);
    j["models"] = hbjson::array(models);
    j["sizeOptions"] = hbjson::array(sizeOptions);
    j["minModels"] = minModels;
    j["maxModels"] = maxModels;
    j["basePoints"] = basePoints;
    j["pointsTiers"] = hbjson::array(pointsTiers);
    if (!pointsChanges.empty()) j["pointsChanges"] = hbjson::array(pointsChanges);
    j["duplicateTaxPts"] = duplicateTaxPts;
    j["duplicateTaxFromCopy"] = duplicateTaxFromCopy;
    j["maxPerArmy"] = maxPerArmy;
    j["epicHero"] = epicHero;
    if (mustBeWarlord) j["mustBeWarlord"] = true;
    j["leaderTargets"] = hbjson::array(leaderTargets);
    if (!weaponBuffs.empty()) j["weaponBuffs"] = hbjson::array(weaponBuffs);
    j["transportCapacity"] = transportCapacity;
    if (!hiddenWhenKeywords.empty()) j["hiddenWhenKeywords"] = hbjson::array(hiddenWhenKeywords);
    return j;
}

}  // namespace tallyhorn
