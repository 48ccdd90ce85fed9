/*
 * Turns the raw JSON reference tables into stratagems, enhancements, weapon abilities and the
 * details an enhancement grants, and sorts stratagems into phases. Rows are joined by text ids: a
 * scan collects the matching ids or row pointers, and later scans test against them. The pointers
 * refer into the tables passed in, so they are used only during the call. Rows of the stratagem,
 * enhancement and detachment tables must be objects or the query throws, while the weapon and
 * attach-group tables skip anything else. The per-detachment enhancement query fills in full
 * details, whereas the queries over all detachments build lighter entries paired with a detachment
 * name.
 */
#include "core/reference/enhancement_reference_details.h"
#include "core/reference/reference_components.h"
#include "core/reference/reference_queries.h"
#include "core/reference/reference_text.h"
#include "core/reference/stratagem_phase.h"
#include "core/util/log.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace tallyhorn {

namespace rows = reference_rows;
namespace comp = reference_components;

namespace {

// Opens the log messages about enhancements as well as those about stratagems.
constexpr const char* kPrefix = "[StratagemService] ";

// Rows of these tables must be objects: anything else fails the query.
const ReferenceJson& requireObject(const ReferenceJson& row, const char* table) {
    // The exception leaves the calling query, so one malformed row yields no partial result. The
    // table name in the message tells which table to look at.
    if (!row.is_object()) throw std::runtime_error(std::string("a row of ") + table + " is not an object");
    return row;
}

// Maps detachment id to cleaned name. Rows lacking an id or a name are left out, and emplace keeps
// the first name when an id repeats. A name that cleans to nothing still gets an entry, so callers
// that need a real name must test for empty.
std::unordered_map<std::string, std::string> detachmentNamesById(const ReferenceJson& tables) {
    std::unordered_map<std::string, std::string> names;
    for (const auto& row : rows::table(tables, "detachment")) {
        requireObject(row, "detachment");
        const auto id = rows::text(row, "id");
        const auto name = rows::text(row, "name");
        if (id && name) names.emplace(*id, cleanReferenceText(*name));
    }
    return names;
}

// Accepts an optional sign followed by digits only: "+12" gives 12 and "-3" gives -3, while "2D6",
// "1.5", a lone "-" and empty text give nullopt. Callers can thus tell an unreadable cost from a
// cost of 0.
std::optional<std::int64_t> optionalWholeNumber(const ReferenceJson& row, const char* column) {
    const auto text = rows::text(row, column);
    if (!text) return std::nullopt;
    const std::string& t = *text;
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i >= t.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
        // Tests before multiplying, because signed overflow is undefined. With 922337203685477580
        // read so far, a next digit 7 still fits and 8 is rejected. Digits accumulate as a
        // positive number, so the most negative 64-bit value is rejected too.
        if (value > (INT64_MAX - (t[i] - '0')) / 10) return std::nullopt;
        value = value * 10 + (t[i] - '0');
    }
    return negative ? -value : value;
}

// The search is case-sensitive, which is why bucketsFor() lowers both sides before calling it.
bool referenceStratagemsContains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Tries the sources in a fixed order and stops at the first that yields text: rule components,
// then detachment detail bullets, then the row's own "rules" and "description" columns. An
// enhancement with no text anywhere gives an empty string and a warning.
std::string enhancementDescription(const ReferenceJson& tables, const ReferenceJson& row, const std::string& id) {
    std::string description;
    std::unordered_set<std::string> ruleIds;
    for (const auto& r : rows::table(tables, "enhancement_rule"))
        if (rows::text(r, "enhancementId") == id)
            if (auto rid = rows::text(r, "id")) ruleIds.insert(*rid);
    // Two-step join: the rule ids of this enhancement select the components, and only army rule
    // component types are kept. Sorting comes before building, since the text follows the order of
    // the list.
    if (!ruleIds.empty()) {
        comp::RowList parts;
        for (const auto& c : rows::table(tables, "rule_container_component")) {
            const auto rid = rows::text(c, "enhancementRuleId");
            if (rid && ruleIds.count(*rid) && comp::isArmyRuleComponentType(rows::text(c, "type"))) parts.push_back(&c);
        }
        comp::sortNumberedFirst(parts);
        if (!parts.empty()) description = comp::buildDescriptionFromComponents(parts);
    }
    // Testing the text, not the presence of rules, lets components that produce nothing fall
    // through to the bullets.
    if (description.empty()) {
        std::unordered_set<std::string> detailIds;
        for (const auto& d : rows::table(tables, "detachment_detail"))
            if (rows::text(d, "enhancementId") == id)
                if (auto did = rows::text(d, "id")) detailIds.insert(*did);
        if (!detailIds.empty()) {
            comp::RowList bullets;
            for (const auto& b : rows::table(tables, "detachment_detail_bullet_point")) {
                const auto did = rows::text(b, "detachmentDetailId");
                if (did && detailIds.count(*did)) bullets.push_back(&b);
            }
            comp::sortNumberedFirst(bullets);
            std::string joined;
            for (const ReferenceJson* b : bullets) {
                std::string text = cleanReferenceText(rows::text(*b, "text"));
                // Skipping blank bullets before adding the separator keeps empty lines out of the
                // result. If all of them are blank, the description stays empty and the columns
                // below are tried.
                if (text.empty()) continue;
                if (!joined.empty()) joined += "\n";
                joined += text;
            }
            if (!bullets.empty()) description = joined;
        }
    }
    // The check sits inside the loop so that a "rules" text which cleans to nothing still leads on
    // to "description".
    for (const char* column : {"rules", "description"}) {
        if (!description.empty()) break;
        if (auto text = rows::text(row, column); text && !text->empty()) description = cleanReferenceText(*text);
    }
    if (description.empty())
        Log::warning(std::string(kPrefix) + "No description found for enhancement " + rows::text(row, "name").value_or("null") +
                     " (ID: " + id + ")");
    return description;
}

}  // namespace

// ---- phases ----

const std::vector<std::string>& StratagemPhase::phaseKeys() {
    // The order matters to bucketsPresent(), which returns keys in this order, and the number of
    // keys is what bucketsFor() takes as "every phase".
    static const std::vector<std::string> keys = {"commandPhase", "movementPhase", "shootingPhase", "chargePhase", "fightPhase"};
    return keys;
}

std::string StratagemPhase::labelOf(const std::string& key) {
    // The labels are also search terms: bucketsFor() looks for the lower-cased label plus " phase"
    // in the when text, so rewording one changes which stratagems match. An unknown key gives an
    // empty label.
    static const std::unordered_map<std::string, std::string> labels = {{"commandPhase", "Command"},
                                                                        {"movementPhase", "Movement"},
                                                                        {"shootingPhase", "Shooting"},
                                                                        {"chargePhase", "Charge"},
                                                                        {"fightPhase", "Fight"}};
    auto it = labels.find(key);
    return it == labels.end() ? std::string() : it->second;
}

// Uses the listed phases if at least one is a known key, and otherwise reads the when text. For
// example, "Your Shooting phase or the Fight phase" gives shootingPhase and fightPhase. The result
// is never empty, because anyPhase stands in when nothing matched.
std::set<std::string> StratagemPhase::bucketsFor(const Stratagem& stratagem) {
    const auto& keys = phaseKeys();
    std::set<std::string> buckets;
    for (const std::string& phase : stratagem.phases)
        if (std::find(keys.begin(), keys.end(), phase) != keys.end()) buckets.insert(phase);
    if (buckets.empty()) {
        const std::string when = referenceLowerCase(stratagem.whenRules);
        for (const std::string& key : keys)
            if (referenceStratagemsContains(when, referenceLowerCase(labelOf(key)) + " phase")) buckets.insert(key);
    }
    // Naming all five phases restricts nothing, so it counts the same as naming none. Either way
    // anyPhase is the sole bucket, which filter() relies on to keep such stratagems under every
    // selection.
    if (buckets.empty() || buckets.size() == keys.size()) return {anyPhase};
    return buckets;
}

std::vector<Stratagem> StratagemPhase::filter(const std::vector<Stratagem>& stratagems, const std::set<std::string>& selected) {
    // No selection means no filtering, not an empty result.
    if (selected.empty()) return stratagems;
    std::vector<Stratagem> out;
    for (const Stratagem& s : stratagems) {
        const auto buckets = bucketsFor(s);
        // An unrestricted stratagem passes whatever is selected; the others need at least one
        // bucket in common with the selection. Input order is kept.
        bool keep = buckets.count(anyPhase) > 0;
        for (const std::string& key : selected) keep = keep || buckets.count(key) > 0;
        if (keep) out.push_back(s);
    }
    return out;
}

std::vector<std::string> StratagemPhase::bucketsPresent(const std::vector<Stratagem>& stratagems) {
    std::set<std::string> all;
    for (const Stratagem& s : stratagems) {
        auto b = bucketsFor(s);
        all.insert(b.begin(), b.end());
    }
    // The set iterates alphabetically, with chargePhase before commandPhase, so the result is
    // built by walking phaseKeys() instead. Only its keys can appear in the result.
    std::vector<std::string> out;
    for (const std::string& key : phaseKeys())
        if (all.count(key)) out.push_back(key);
    return out;
}

// ---- stratagems ----

std::vector<Stratagem> ReferenceQueries::getGenericStratagems(const ReferenceTablesPtr& tables) {
    // "Core Rules" is also the name getAllStratagemsWithDetachments() gives to stratagems without
    // a detachment id, so the two literals must stay the same.
    return getStratagemsByDetachment(tables, "Core Rules");
}

// Builds one entry per stratagem row in table order, leaving out Combat Patrol detachments. The
// phases field is not filled here; the when text is.
std::vector<std::pair<Stratagem, std::string>> ReferenceQueries::getAllStratagemsWithDetachments(
    const ReferenceTablesPtr& tables) const {
    const auto names = detachmentNamesById(*tables);
    std::vector<std::pair<Stratagem, std::string>> index;
    for (const auto& row : rows::table(*tables, "stratagem")) {
        requireObject(row, "stratagem");
        const std::string detachmentId = rows::text(row, "detachmentId").value_or("");
        // There are three cases: a known id gives its name, an empty or absent id gives "Core
        // Rules", and an id that is not in the map leaves the name empty. The last kind stays in
        // the index, unlike enhancements with an unknown detachment, which are dropped.
        std::string detachment;
        if (auto it = names.find(detachmentId); it != names.end()) detachment = it->second;
        else if (detachmentId.empty()) detachment = "Core Rules";
        if (referenceStratagemsContains(detachment, "Combat Patrol")) continue;
        Stratagem s;
        s.id = rows::text(row, "id").value_or("");
        s.name = cleanReferenceText(rows::text(row, "name"));
        // A missing or unreadable cost becomes 0 here, whereas an enhancement keeps its cost as an
        // optional.
        s.cpCost = optionalWholeNumber(row, "cpCost").value_or(0);
        s.whenRules = cleanReferenceText(rows::text(row, "whenRules"));
        s.targetRules = cleanReferenceText(rows::text(row, "targetRules"));
        s.effectRules = cleanReferenceText(rows::text(row, "effectRules"));
        s.restrictionRules = cleanReferenceText(rows::text(row, "restrictionRules"));
        s.key = rows::text(row, "key").value_or("");
        index.emplace_back(std::move(s), std::move(detachment));
    }
    // The guard avoids building the message when debug logging is off.
    if (Log::debugEnabled())
        Log::debug(std::string(kPrefix) + "Built stratagem search index: " + std::to_string(index.size()) + " entries");
    return index;
}

// ---- enhancements ----

std::vector<Enhancement> ReferenceQueries::getEnhancementsByDetachment(const ReferenceTablesPtr& tables,
                                                                       const std::string& detachmentName) const {
    // Looked up directly so that an absent or non-array table can be told from an empty one. It is
    // reported with the similarly named tables that do exist, and the caller gets an empty list,
    // not an exception.
    const auto found = tables->find("enhancement");
    if (found == tables->end() || !found->is_array()) {
        std::string keys;
        for (const auto& [key, _] : tables->items())
            if (referenceStratagemsContains(key, "enhancement")) keys += (keys.empty() ? "" : ", ") + key;
        Log::warning(std::string(kPrefix) + "No enhancement data found. Available keys: [" + keys + "]");
        return {};
    }
    if (Log::debugEnabled())
        Log::debug(std::string(kPrefix) + "Found " + std::to_string(found->size()) + " total enhancements");
    const ReferenceJson* detachment = findDetachmentByName(*tables, detachmentName);
    if (!detachment) {
        Log::warning(std::string(kPrefix) + "Detachment \"" + detachmentName + "\" not found");
        return {};
    }
    const auto detachmentId = rows::text(*detachment, "id");
    if (!detachmentId) {
        Log::warning(std::string(kPrefix) + "Detachment has no ID");
        return {};
    }
    std::vector<Enhancement> result;
    for (const auto& row : *found) {
        requireObject(row, "enhancement");
        // detachmentId holds a value at this point, so a row without one compares unequal and is
        // skipped. Combat Patrol enhancements are recognised by their own flag, not by the
        // detachment name.
        if (rows::text(row, "detachmentId") != detachmentId || rows::flag(row, "isCombatPatrol")) continue;
        Enhancement e;
        e.id = rows::text(row, "id").value_or("");
        e.name = cleanReferenceText(rows::text(row, "name"));
        e.detachmentId = *detachmentId;
        // The description, weapons and attach groups each scan further tables for this one id, so
        // the work grows with the number of enhancements kept. That is why the query over all
        // detachments leaves these fields out.
        e.description = enhancementDescription(*tables, row, e.id);
        e.basePointsCost = optionalWholeNumber(row, "basePointsCost");
        e.weapons = EnhancementReferenceDetails::weapons(*tables, e.id);
        e.attachGroups = EnhancementReferenceDetails::attachGroups(*tables, e.id);
        e.raw = rows::share(tables, row);
        result.push_back(std::move(e));
    }
    // Stable, so enhancements whose names compare equal stay in table order.
    std::stable_sort(result.begin(), result.end(), [](const Enhancement& a, const Enhancement& b) { return referenceTextLess(a.name, b.name); });
    return result;
}

// Produces entries with name, ids, cost and raw row, in table order; description, weapons and
// attach groups are not filled in. Callers that need those must go through
// getEnhancementsByDetachment().
std::vector<std::pair<Enhancement, std::string>> ReferenceQueries::getAllEnhancementsWithDetachments(
    const ReferenceTablesPtr& tables) const {
    const auto names = detachmentNamesById(*tables);
    std::vector<std::pair<Enhancement, std::string>> index;
    for (const auto& row : rows::table(*tables, "enhancement")) {
        requireObject(row, "enhancement");
        if (rows::flag(row, "isCombatPatrol")) continue;
        const std::string detachmentId = rows::text(row, "detachmentId").value_or("");
        const auto it = names.find(detachmentId);
        // An entry needs a detachment name to be paired with, so unknown ids and blank names are
        // dropped. Combat Patrol is tested twice, by the row's flag above and by the detachment
        // name here, and either one excludes the row.
        if (it == names.end() || it->second.empty() || referenceStratagemsContains(it->second, "Combat Patrol")) continue;
        Enhancement e;
        e.name = cleanReferenceText(rows::text(row, "name"));
        if (e.name.empty()) continue;
        e.id = rows::text(row, "id").value_or("");
        e.detachmentId = detachmentId;
        e.basePointsCost = optionalWholeNumber(row, "basePointsCost");
        e.raw = rows::share(tables, row);
        // The enhancement is moved but the name is copied, because later rows of the same
        // detachment read it from the map again.
        index.emplace_back(std::move(e), it->second);
    }
    if (Log::debugEnabled())
        Log::debug(std::string(kPrefix) + "Built enhancement search index: " + std::to_string(index.size()) + " entries");
    return index;
}

// ---- weapon abilities ----

std::vector<std::pair<std::string, std::string>> ReferenceQueries::getWeaponAbilities(const ReferenceTablesPtr& tables) const {
    // Returns (name, description) pairs with unique names. The text comes from the ability's own
    // "rules" column, or failing that from the components of a linked rule container.
    const ReferenceJson& containers = rows::table(*tables, "rule_container");
    const ReferenceJson& components = rows::table(*tables, "rule_container_component");
    std::vector<std::pair<std::string, std::string>> result;
    std::unordered_map<std::string, std::size_t> place;
    for (const auto& row : rows::table(*tables, "wargear_ability")) {
        if (!row.is_object()) continue;
        std::string name = cleanReferenceText(rows::text(row, "name"));
        if (name.empty()) continue;
        std::string description = cleanReferenceText(rows::text(row, "rules"));
        if (description.empty()) {
            const auto abilityId = rows::text(row, "id").value_or("");
            const ReferenceJson* container = nullptr;
            // Only the first matching container is used. Its non-empty text components are joined
            // with single blanks in table order.
            for (const auto& c : containers)
                if (rows::text(c, "wargearAbilityId").value_or("") == abilityId) {
                    container = &c;
                    break;
                }
            if (container) {
                const std::string containerId = rows::text(*container, "id").value_or("");
                for (const auto& c : components) {
                    if (rows::text(c, "ruleContainerId").value_or("") != containerId) continue;
                    std::string text = cleanReferenceText(rows::text(c, "textContent"));
                    if (text.empty()) continue;
                    if (!description.empty()) description += " ";
                    description += text;
                }
            }
        }
        // A repeated name keeps its first position but takes the later description, even an empty
        // one. Rows A "x", B "y", A "z" give (A, "z"), (B, "y").
        if (auto it = place.find(name); it != place.end()) {
            result[it->second].second = std::move(description);
        } else {
            // The index must be recorded before the next line, which moves the name out and
            // lengthens the result. Positions are stored because growth of the vector would
            // invalidate pointers.
            place.emplace(name, result.size());
            result.emplace_back(std::move(name), std::move(description));
        }
    }
    return result;
}

// ---- what an enhancement grants ----

std::vector<ReferenceJson> EnhancementReferenceDetails::attachGroups(const ReferenceJson& tables, const std::string& enhancementId) {
    // Merges the groups of one enhancement by kind and lists the datasheet and keyword names each
    // kind allows. Two "leader" groups naming A, B and B, C give one entry with A, B, C.
    std::vector<const ReferenceJson*> groups;
    for (const auto& row : rows::table(tables, "enhancement_bodyguard_group"))
        if (row.is_object() && rows::text(row, "enhancementId") == enhancementId) groups.push_back(&row);
    // Leaves before the datasheet and keyword tables are read, which spares that work for
    // enhancements without groups.
    if (groups.empty()) return {};
    // Builds an id-to-name map in which the first row of an id wins. Names are stored raw and
    // cleaned only when a link uses them.
    auto namesOf = [&](const char* table) {
        std::unordered_map<std::string, std::string> names;
        for (const auto& row : rows::table(tables, table)) {
            if (!row.is_object()) continue;
            const auto id = rows::text(row, "id");
            if (id && !names.count(*id)) names.emplace(*id, rows::text(row, "name").value_or(""));
        }
        return names;
    };
    const auto datasheets = namesOf("datasheet");
    const auto keywords = namesOf("keyword");
    std::vector<std::pair<std::string, std::vector<std::string>>> byKind;
    // Follows one link table from a group to its names and appends them in link order. Links to
    // unknown ids, blank names and names already in the list are skipped, so the list stays unique
    // across all groups of a kind.
    auto addNames = [&](std::vector<std::string>& list, const char* table, const char* column,
                        const std::unordered_map<std::string, std::string>& names, const std::string& groupId) {
        for (const auto& link : rows::table(tables, table)) {
            if (!link.is_object() || rows::text(link, "enhancementBodyguardGroupId") != groupId) continue;
            const auto target = rows::text(link, column);
            const auto it = target ? names.find(*target) : names.end();
            if (it == names.end()) continue;
            std::string name = cleanReferenceText(it->second);
            if (!name.empty() && std::find(list.begin(), list.end(), name) == list.end()) list.push_back(std::move(name));
        }
    };
    for (const ReferenceJson* group : groups) {
        // A group without a type counts as "leader". Kinds are held in a vector, not a map, so
        // they come out in the order they first appear.
        const std::string kind = rows::text(*group, "bodyguardType").value_or("leader");
        auto it = std::find_if(byKind.begin(), byKind.end(), [&](const auto& e) { return e.first == kind; });
        if (it == byKind.end()) it = byKind.insert(byKind.end(), {kind, {}});
        const std::string groupId = rows::text(*group, "id").value_or("");
        // Datasheet names go in before keyword names. The iterator stays valid through both calls
        // because they extend only the inner list, not byKind.
        addNames(it->second, "enhancement_bodyguard_group_datasheet", "datasheetId", datasheets, groupId);
        addNames(it->second, "enhancement_bodyguard_group_keyword", "keywordId", keywords, groupId);
    }
    std::vector<ReferenceJson> out;
    // A kind whose links gave no usable name is left out, so each returned object has a non-empty
    // "names" array.
    for (auto& [kind, names] : byKind)
        if (!names.empty()) out.push_back(ReferenceJson{{"type", kind}, {"names", names}});
    return out;
}

namespace {

// A profile map of the weapon tables, with the abilities found for it.
ReferenceJson profileMap(const ReferenceJson& profile, ReferenceJson abilities) {
    // All the keys are set whatever the row holds, with a null id when there is none, so readers
    // can rely on one fixed shape.
    ReferenceJson map = ReferenceJson::object();
    if (auto id = rows::text(profile, "id")) map["id"] = *id;
    else map["id"] = nullptr;
    map["name"] = referenceWeaponProfileName(profile);
    for (const char* column : {"type", "range", "attacks", "ballisticSkill", "weaponSkill", "strength", "armourPenetration", "damage"})
        map[column] = cleanReferenceText(rows::text(profile, column));
    map["abilities"] = std::move(abilities);
    return map;
}

}  // namespace

// Walks from the enhancement to its linked profile ids, from those to the profile rows and their
// items, and then to the abilities linked to the profiles. The output is grouped by item, and an
// item shows only the profiles this enhancement is linked to: if it has two profiles and one is
// linked, one is listed.
std::vector<ReferenceJson> EnhancementReferenceDetails::weapons(const ReferenceJson& tables, const std::string& enhancementId) {
    std::unordered_set<std::string> profileIds;
    for (const auto& row : rows::table(tables, "enhancement_wargear_item_profile"))
        if (row.is_object() && rows::text(row, "enhancementId") == enhancementId)
            if (auto id = rows::text(row, "wargearItemProfileId")) profileIds.insert(*id);
    // Without linked profiles there is nothing to grant, and the larger tables need not be
    // scanned.
    if (profileIds.empty()) return {};
    std::vector<const ReferenceJson*> profiles;
    std::unordered_set<std::string> itemIds;
    for (const auto& row : rows::table(tables, "wargear_item_profile")) {
        if (!row.is_object()) continue;
        const auto id = rows::text(row, "id");
        if (!id || !profileIds.count(*id)) continue;
        profiles.push_back(&row);
        // The owning items are collected along the way; a profile without an item id stays in the
        // list but can never match an item below.
        if (auto item = rows::text(row, "wargearItemId")) itemIds.insert(*item);
    }
    // Link rows are kept as well as ability ids, because the same ability may belong to several
    // profiles and the pairing is needed again when each profile is built.
    std::vector<const ReferenceJson*> links;
    std::unordered_set<std::string> abilityIds;
    for (const auto& row : rows::table(tables, "wargear_item_profile_wargear_ability")) {
        if (!row.is_object()) continue;
        const auto pid = rows::text(row, "wargearItemProfileId");
        if (!pid || !profileIds.count(*pid)) continue;
        links.push_back(&row);
        if (auto aid = rows::text(row, "wargearAbilityId")) abilityIds.insert(*aid);
    }
    std::unordered_map<std::string, const ReferenceJson*> abilities;
    for (const auto& row : rows::table(tables, "wargear_ability")) {
        if (!row.is_object()) continue;
        const auto id = rows::text(row, "id");
        if (id && abilityIds.count(*id)) abilities.emplace(*id, &row);
    }
    std::vector<ReferenceJson> out;
    // The item table sets the order of the weapons, the profile table the order inside each
    // weapon, and the link table the order of the abilities.
    for (const auto& item : rows::table(tables, "wargear_item")) {
        if (!item.is_object()) continue;
        const auto itemId = rows::text(item, "id");
        if (!itemId || !itemIds.count(*itemId)) continue;
        ReferenceJson weapon = ReferenceJson::object();
        weapon["id"] = *itemId;
        weapon["name"] = cleanReferenceText(rows::text(item, "name"));
        if (auto type = rows::text(item, "wargearType")) weapon["wargearType"] = *type;
        else weapon["wargearType"] = nullptr;
        ReferenceJson profileList = ReferenceJson::array();
        for (const ReferenceJson* profile : profiles) {
            if (rows::text(*profile, "wargearItemId") != itemId) continue;
            const auto pid = rows::text(*profile, "id");
            // Created explicitly as an array, since a default JSON value is null and a profile
            // without abilities would then not give an empty list.
            ReferenceJson list = ReferenceJson::array();
            for (const ReferenceJson* link : links) {
                if (rows::text(*link, "wargearItemProfileId") != pid) continue;
                const auto aid = rows::text(*link, "wargearAbilityId");
                const auto a = aid ? abilities.find(*aid) : abilities.end();
                // A link without an ability id, or with one not found in the ability table, is
                // dropped; the profile itself stays.
                if (a == abilities.end()) continue;
                // The JSON library makes an object from a braced list when each element is a pair
                // starting with a string.
                list.push_back(ReferenceJson{{"id", *aid},
                                             {"name", cleanReferenceText(rows::text(*a->second, "name"))},
                                             {"description", cleanReferenceText(rows::text(*a->second, "rules"))}});
            }
            profileList.push_back(profileMap(*profile, std::move(list)));
        }
        weapon["profiles"] = std::move(profileList);
        // Unlike "wargearType", which is written as null when absent, this key is left out
        // altogether. The value is passed on as stored, without text cleaning.
        if (const auto& rule = rows::value(item, "ruleText"); !rule.is_null()) weapon["ruleText"] = rule;
        out.push_back(std::move(weapon));
    }
    return out;
}

}  // namespace tallyhorn
