/*
 * Turns a pack document into a HomebrewPack record and back, and answers questions that take more
 * than reading one field. Reading fills the fields with defaults where needed, then copies older
 * top-level weapons into the units just read; writing uses the current schema. Both exclusive
 * keyword queries rest on one helper that splits each touched group into carried and remaining
 * members. The weapon lookups share one walk through the units and return pointers into the
 * record, valid only while its vectors are not resized or replaced.
 */
#include "core/homebrew/homebrew_pack.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/homebrew/hb_json.h"
#include "core/util/format_error.h"
#include "core/util/text_utils.h"

namespace tallyhorn {

using hbjson::Json;

namespace {

// Appends the text unless the list already holds it.
void addOnce(std::vector<std::string>& set, std::string text) {
    if (std::find(set.begin(), set.end(), text) == set.end()) set.push_back(std::move(text));
}

bool holdsWeapon(const HbUnit& unit, const std::string& weaponId) {
    return std::any_of(unit.weapons.begin(), unit.weapons.end(),
                       [&](const HbWeapon& w) { return w.id == weaponId; });
}

bool refersToWeapon(const HbUnit& unit, const std::string& weaponId) {
    for (const HbModelType& model : unit.models)
        for (const HbWargearSlot& slot : model.wargear)
            for (const HbWeaponOption& option : slot.options)
                for (const HbWeaponRef& ref : option.weapons)
                    if (ref.weaponId == weaponId) return true;
    return false;
}

// Older documents kept the pack's weapons at the top level: each moves into the units whose
// options refer to it, else into the first unit; without units it is lost.
void moveOlderWeapons(const Json& json, std::vector<HbUnit>& units) {
    // A weapon is copied into each referring unit that lacks it, so units own separate objects
    // with the same id. When units A and B both refer to w1 and B already holds it, A alone
    // receives a copy.
    for (const HbWeapon& weapon : hbjson::records<HbWeapon>(json, "weapons")) {
        bool placed = false;
        for (HbUnit& unit : units) {
            if (refersToWeapon(unit, weapon.id) && !holdsWeapon(unit, weapon.id)) {
                unit.weapons.push_back(weapon);
                placed = true;
            }
        }
        if (!placed && !units.empty() && !holdsWeapon(units.front(), weapon.id))
            units.front().weapons.push_back(weapon);
    }
}

// Stamps are texts; a number or flag written in their place is kept as its JSON text.
InsertionOrderedMap<std::string> readStamps(const Json* value) {
    InsertionOrderedMap<std::string> stamps;
    if (!value || !value->is_object()) return stamps;
    for (const auto& [key, stamp] : value->items())
        stamps.set(key, stamp.is_string() ? stamp.get<std::string>() : stamp.dump());
    return stamps;
}

std::vector<std::vector<std::string>> readGroups(const Json* value) {
    std::vector<std::vector<std::string>> groups;
    if (!value || !value->is_array()) return groups;
    // An item that is not an array becomes an empty group, so later groups keep their positions;
    // exclusiveSplit drops empty groups because they have no carried member.
    for (const Json& item : *value)
        groups.push_back(item.is_array() ? hbjson::strings(&item, "exclusiveKeywordGroups") : std::vector<std::string>());
    return groups;
}

// One touched exclusive group: the members the keywords carry and the rest.
struct ExclusiveSplit {
    std::vector<std::string> carried;
    std::vector<std::string> rivals;
};

std::vector<ExclusiveSplit> exclusiveSplit(const std::vector<std::vector<std::string>>& groups,
                                           const std::vector<std::string>& keywords) {
    // Both sides are compared by hbKeywordKey, while the results keep the group's own spelling.
    // With the group A, B, C and the keyword B, carried is B and rivals are A and C.
    std::unordered_set<std::string> held;
    for (const std::string& k : keywords) held.insert(hbKeywordKey(k));
    std::vector<ExclusiveSplit> out;
    for (const std::vector<std::string>& group : groups) {
        // Starts afresh for each group: a member may belong to several groups but counts once
        // within one, so a repeated entry cannot look like a clash.
        std::unordered_set<std::string> seen;
        ExclusiveSplit split;
        for (const std::string& entry : group) {
            std::string member(TextUtils::trim(entry));
            if (member.empty()) continue;
            std::string key = hbKeywordKey(member);
            if (!seen.insert(key).second) continue;  // the first written form wins
            (held.contains(key) ? split.carried : split.rivals).push_back(std::move(member));
        }
        if (!split.carried.empty()) out.push_back(std::move(split));
    }
    return out;
}

}  // namespace

HomebrewPack HomebrewPack::fromJson(const Json& json) {
    if (!json.is_object()) throw FormatError("Homebrew pack: the document is not a JSON object");
    // A document without a version counts as schema 1, so its markEntryNames value is ignored
    // below.
    const std::int64_t documentSchema = hbjson::integer(json, "schemaVersion", 1);
    // Naming id here replaces its default initialiser, so hbNewId does not run for that field.
    HomebrewPack p{.id = hbjson::id(json)};
    p.name = hbjson::text(json, "name");
    p.description = hbjson::text(json, "description");
    p.author = hbjson::text(json, "author");
    p.gameSystemId = hbjson::text(json, "gameSystemId");
    p.baseCatalogueName = hbjson::text(json, "baseCatalogueName");
    p.revision = hbjson::integer(json, "revision", 1);
    p.origin = hbjson::text(json, "origin", "local");
    p.upstreamPackId = hbjson::optionalText(json, "upstreamPackId");
    // Before schema 3 the flag meant something else and is not taken over.
    p.markEntryNames = documentSchema >= 3 && hbjson::flag(json, "markEntryNames", false);
    p.localEdits = hbjson::flag(json, "localEdits", false);
    p.aheadOfReference = hbjson::flag(json, "aheadOfReference", false);
    p.referenceStamps = readStamps(hbjson::member(json, "referenceStamps"));
    p.armyRules = hbjson::records<HbRule>(json, "armyRules");
    p.armyRuleChanges = hbjson::records<HbArmyRuleChange>(json, "armyRuleChanges");
    p.units = hbjson::records<HbUnit>(json, "units");
    p.detachments = hbjson::records<HbDetachment>(json, "detachments");
    p.removedDetachments = hbjson::textList(json, "removedDetachments");
    p.removedUnits = hbjson::textList(json, "removedUnits");
    p.keywords = hbjson::textList(json, "keywords");
    p.exclusiveKeywordGroups = readGroups(hbjson::member(json, "exclusiveKeywordGroups"));
    // Must follow the reading of units, because the older weapons are copied into them.
    moveOlderWeapons(json, p.units);
    return p;
}

Json HomebrewPack::toJson() const {
    Json j = Json::object();
    // Writes the current version whatever version was read; with an older number, fromJson would
    // discard markEntryNames on the next read.
    j["schemaVersion"] = schemaVersion;
    j["id"] = id;
    j["name"] = name;
    j["description"] = description;
    j["author"] = author;
    j["gameSystemId"] = gameSystemId;
    j["baseCatalogueName"] = baseCatalogueName;
    j["revision"] = revision;
    j["origin"] = origin;
    if (upstreamPackId) j["upstreamPackId"] = *upstreamPackId;
    j["markEntryNames"] = markEntryNames;
    j["localEdits"] = localEdits;
    if (aheadOfReference) j["aheadOfReference"] = true;
    if (!referenceStamps.empty()) {
        Json stamps = Json::object();
        for (const auto& [key, stamp] : referenceStamps) stamps[key] = stamp;
        j["referenceStamps"] = std::move(stamps);
    }
    j["armyRules"] = hbjson::array(armyRules);
    j["armyRuleChanges"] = hbjson::array(armyRuleChanges);
    j["units"] = hbjson::array(units);
    j["detachments"] = hbjson::array(detachments);
    j["removedDetachments"] = hbjson::array(removedDetachments);
    j["removedUnits"] = hbjson::array(removedUnits);
    j["keywords"] = hbjson::array(keywords);
    if (!exclusiveKeywordGroups.empty()) {
        Json groups = Json::array();
        for (const auto& group : exclusiveKeywordGroups) groups.push_back(hbjson::array(group));
        j["exclusiveKeywordGroups"] = std::move(groups);
    }
    return j;
}

std::string HomebrewPack::catalogueName() const {
    // Base "Knights" with an empty name gives "Knights -", since only the ends of the joined text
    // are trimmed. HomebrewRegistry builds its lookup key from this result, so a change here also
    // changes the name a pack is found by.
    return std::string(TextUtils::trim(baseCatalogueName + " - " + name));
}

std::vector<std::string> HomebrewPack::removedArmyRules() const {
    std::vector<std::string> names;
    for (const HbArmyRuleChange& change : armyRuleChanges)
        if (change.action == "remove" && !change.name.empty()) addOnce(names, change.name);
    return names;
}

std::vector<std::string> HomebrewPack::exclusiveRivalsOf(const std::vector<std::string>& entryKeywords) const {
    // With the groups A, B and B, C, the keyword A gives B alone, because the second group is
    // untouched; the keyword B gives A and C.
    std::vector<std::string> rivals;
    for (ExclusiveSplit& split : exclusiveSplit(exclusiveKeywordGroups, entryKeywords))
        for (std::string& rival : split.rivals) addOnce(rivals, std::move(rival));
    return rivals;
}

std::vector<std::vector<std::string>> HomebrewPack::exclusiveClashesOf(
    const std::vector<std::string>& entryKeywords) const {
    // Keywords A and B on the group A, B, C give the clash A, B. Writing A twice in the keywords
    // gives none, as the group contributes each member once.
    std::vector<std::vector<std::string>> clashes;
    for (ExclusiveSplit& split : exclusiveSplit(exclusiveKeywordGroups, entryKeywords))
        if (split.carried.size() > 1) clashes.push_back(std::move(split.carried));
    return clashes;
}

std::vector<std::string> HomebrewPack::hiddenOfficialDetachments() const {
    std::vector<std::string> names;
    // Trimming comes before the duplicate check, so " Vanguard" and "Vanguard" count as one. Blank
    // names drop out, which covers detachments that replace nothing.
    auto add = [&](std::string_view name) {
        std::string trimmed(TextUtils::trim(name));
        if (!trimmed.empty()) addOnce(names, std::move(trimmed));
    };
    for (const std::string& name : removedDetachments) add(name);
    for (const HbDetachment& d : detachments) add(d.replacesName);
    return names;
}

std::vector<const HbWeapon*> HomebrewPack::allWeapons() const {
    std::vector<const HbWeapon*> out;
    // The set holds views into the weapons' own ids, which works because nothing changes the units
    // during the walk. When several units hold copies under one id, the first stands for it, and
    // editing that object leaves the other copies as they were.
    std::unordered_set<std::string_view> seen;
    for (const HbUnit& unit : units)
        for (const HbWeapon& weapon : unit.weapons)
            if (seen.insert(weapon.id).second) out.push_back(&weapon);
    return out;
}

std::vector<HbWeapon*> HomebrewPack::allWeapons() {
    std::vector<HbWeapon*> out;
    for (const HbWeapon* weapon : std::as_const(*this).allWeapons()) out.push_back(const_cast<HbWeapon*>(weapon));
    return out;
}

const HbWeapon* HomebrewPack::weaponById(const std::optional<std::string>& weaponId) const {
    // Each lookup rebuilds the whole weapon list, so code resolving many ids does better to call
    // allWeapons once.
    if (!weaponId) return nullptr;
    for (const HbWeapon* weapon : allWeapons())
        if (weapon->id == *weaponId) return weapon;
    return nullptr;
}

HbWeapon* HomebrewPack::weaponById(const std::optional<std::string>& weaponId) {
    return const_cast<HbWeapon*>(std::as_const(*this).weaponById(weaponId));
}

}  // namespace tallyhorn
