/*
 * Assembles what the reference holds about one datasheet into a UnitDetails map, by joining the
 * loaded tables on their id columns. getUnitDetails finds the datasheet row, then fills the map
 * key by key; addWargear and addRelations add the gear and the leader and support links. Rows used
 * as stored are shared with the tables, while changed or composed entries are owned copies. The
 * scans run through a few helpers that compare cells by their text form, and a table that is not a
 * list makes the call throw instead of giving partial details. attachTargetNames reuses the
 * rule-line parsing for a bare text.
 */
#include "core/reference/reference_queries.h"
#include "core/reference/reference_text.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace tallyhorn {

namespace rows = reference_rows;

// ---- the details map ----

std::vector<std::string> UnitDetails::keys() const {
    // Keys come in the order they were first set, since set appends new ones at the end.
    std::vector<std::string> out;
    for (const auto& [key, _] : entries_) out.push_back(key);
    return out;
}

// The answer points into entries_, so it must not be kept across a later set.
const UnitDetails::Value* UnitDetails::find(std::string_view key) const {
    for (const auto& [k, v] : entries_)
        if (k == key) return &v;
    return nullptr;
}

// Null both when the key is missing and when it holds a list of rows; the rows method answers for
// the latter.
const ReferenceJson* UnitDetails::json(std::string_view key) const {
    const Value* v = find(key);
    const ReferenceRow* row = v ? std::get_if<ReferenceRow>(v) : nullptr;
    return row ? row->get() : nullptr;
}

const UnitDetails::Rows* UnitDetails::rows(std::string_view key) const {
    const Value* v = find(key);
    return v ? std::get_if<Rows>(v) : nullptr;
}

// A known key keeps its place and only its value changes, so writing twice never gives two entries
// or a new order.
void UnitDetails::set(std::string key, Value value) {
    for (auto& [k, v] : entries_)
        if (k == key) {
            v = std::move(value);
            return;
        }
    entries_.emplace_back(std::move(key), std::move(value));
}

// Copies everything out, so the result no longer depends on the shared tables. A null single row
// becomes JSON null, but the rows inside a list must not be null.
ReferenceJson UnitDetails::toJson() const {
    ReferenceJson out = ReferenceJson::object();
    for (const auto& [key, value] : entries_) {
        if (const auto* row = std::get_if<ReferenceRow>(&value)) {
            out[key] = *row ? **row : ReferenceJson();
        } else {
            ReferenceJson list = ReferenceJson::array();
            for (const auto& r : std::get<Rows>(value)) list.push_back(*r);
            out[key] = std::move(list);
        }
    }
    return out;
}

namespace {

constexpr const char* kReferenceUnitDetailsPrefix = "[StratagemService] ";

using Text = std::optional<std::string>;
using IdSet = std::unordered_set<std::string>;

// The rows of a table; a table present but not a list fails the call.
const ReferenceJson& tableOf(const ReferenceJson& tables, const char* name) {
    // find on tables that are not an object gives end, so such tables read as empty lists; only a
    // present table of the wrong type throws.
    auto it = tables.find(name);
    if (it != tables.end() && !it->is_array()) throw std::runtime_error(std::string("table ") + name + " is not a list");
    return rows::table(tables, name);
}

// Passes the row through so that the check can sit inside an expression: a row that is not an
// object stops the call with the table's name in the message. Some later loops over an already
// checked table leave it out.
const ReferenceJson& object(const ReferenceJson& row, const char* table) {
    if (!row.is_object()) throw std::runtime_error(std::string("a row of ") + table + " is not a map");
    return row;
}

bool inSet(const IdSet& set, const Text& id) { return id && set.count(*id) > 0; }

// The row's cell, found without building a key string (the scans below run per row).
const ReferenceJson* cell(const ReferenceJson& row, std::string_view column) {
    // A row that is not an object has no cell here; callers that want a failure wrap the row in
    // `object`.
    if (!row.is_object()) return nullptr;
    for (const auto& [key, value] : row.get_ref<const ReferenceJson::object_t&>())
        if (key == column) return &value;
    return nullptr;
}

// Whether the cell's text form is one of the set, without copying a text cell.
bool inSetAt(const IdSet& set, const ReferenceJson& row, std::string_view column) {
    const ReferenceJson* v = cell(row, column);
    if (!v || v->is_null()) return false;
    if (v->is_string()) return set.count(v->get_ref<const std::string&>()) > 0;
    // A numeric id is matched by its JSON form: a stored 12 is found when the set holds "12".
    return set.count(v->dump()) > 0;
}

// Whether the cell's text form is the given text, without copying the cell.
bool textIs(const ReferenceJson& row, std::string_view column, std::string_view want) {
    const ReferenceJson* v = cell(row, column);
    if (!v || v->is_null()) return false;
    if (v->is_string()) return v->get_ref<const std::string&>() == want;
    return v->dump() == want;
}

// The same where an absent text equals only an absent cell.
bool textIsOpt(const ReferenceJson& row, std::string_view column, const Text& want) {
    // An absent `want` matches rows whose cell is missing or null, so it is not a wildcard.
    if (!want) {
        const ReferenceJson* v = cell(row, column);
        return !v || v->is_null();
    }
    return textIs(row, column, *want);
}

std::string clean(const Text& text) { return cleanReferenceText(text); }

// The first hit in table order wins, and rows after it are not checked. Null when nothing matches;
// the pointer goes into the table, so it lives only as long as the tables do. An absent `value`
// finds the first row that lacks the column.
const ReferenceJson* firstWith(const ReferenceJson& table, const char* column, const Text& value, const char* name) {
    for (const auto& row : table)
        if (textIsOpt(object(row, name), column, value)) return &row;
    return nullptr;
}

// `names` must not be empty, since the last one is read unconditionally. One name stands alone,
// two give "A and B", three give "A, B and C".
std::string joinNames(const std::vector<std::string>& names) {
    if (names.size() == 1) return names.front();
    std::string out;
    for (std::size_t k = 0; k + 1 < names.size(); ++k) out += (k ? ", " : "") + names[k];
    return out + " and " + names.back();
}

bool referenceUnitDetailsContains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// ---- wargear ----

std::string abilityDescription(const ReferenceJson& t, const ReferenceJson& ability) {
    // The ability's own rules win. Only when they clean to nothing is the text gathered from the
    // components of its first rule container.
    std::string description = clean(rows::text(ability, "rules"));
    if (!description.empty()) return description;
    const ReferenceJson* container = firstWith(tableOf(t, "rule_container"), "wargearAbilityId", rows::text(ability, "id"), "rule_container");
    if (!container) return {};
    const Text containerId = rows::text(*container, "id");
    const ReferenceJson& components = tableOf(t, "rule_container_component");
    std::vector<std::string> texts;
    // Components that name the container in "ruleContainerId" come first, then those that name it
    // in "ruleContainerComponentId", each group in table order.
    for (const char* column : {"ruleContainerId", "ruleContainerComponentId"})
        for (const auto& c : components) {
            if (!textIsOpt(object(c, "rule_container_component"), column, containerId)) continue;
            std::string text = clean(rows::text(c, "textContent"));
            // Falls back to the other column also when the first holds only markup, since the
            // cleaned result is tested.
            if (text.empty()) text = clean(rows::text(c, "text"));
            if (!text.empty()) texts.push_back(std::move(text));
        }
    for (const auto& text : texts) description += (description.empty() ? "" : " ") + text;
    return description;
}

ReferenceJson textOrNull(const Text& text) { return text ? ReferenceJson(*text) : ReferenceJson(); }

// Follows the unit's loadout from choice sets to choices to choice items to wargear items,
// gathering ids at each step for the next. The choice rows themselves are kept too, as the option
// texts further down need them. The lists are set even when empty, unlike those of addRelations.
void addWargear(UnitDetails& details, const ReferenceJson& t, const std::string& unitId) {
    IdSet sets;
    for (const auto& row : tableOf(t, "loadout_choice_set"))
        if (textIs(object(row, "loadout_choice_set"), "datasheetId", unitId))
            if (auto id = rows::text(row, "id")) sets.insert(*id);
    std::vector<const ReferenceJson*> choices;
    IdSet choiceIds;
    for (const auto& row : tableOf(t, "loadout_choice"))
        if (inSetAt(sets, object(row, "loadout_choice"), "loadoutChoiceSetId")) {
            choices.push_back(&row);
            if (auto id = rows::text(row, "id")) choiceIds.insert(*id);
        }
    const ReferenceJson& choiceItems = tableOf(t, "loadout_choice_wargear_item");
    IdSet itemIds;
    for (const auto& row : choiceItems)
        if (inSetAt(choiceIds, object(row, "loadout_choice_wargear_item"), "loadoutChoiceId"))
            if (auto id = rows::text(row, "wargearItemId")) itemIds.insert(*id);

    const ReferenceJson& items = tableOf(t, "wargear_item");
    const ReferenceJson& profiles = tableOf(t, "wargear_item_profile");
    const ReferenceJson& abilityLinks = tableOf(t, "wargear_item_profile_wargear_ability");
    const ReferenceJson& abilities = tableOf(t, "wargear_ability");
    ReferenceJson weapons = ReferenceJson::array(), other = ReferenceJson::array();
    IdSet taken;
    for (const auto& item : items) {
        const Text id = rows::text(object(item, "wargear_item"), "id");
        // The insert comes last so that an id is marked as taken only for an item the unit can
        // have; a second row with the same id is dropped. The output follows the order of the item
        // table, not that of the choices.
        if (!id || !itemIds.count(*id) || !taken.insert(*id).second) continue;
        ReferenceJson entry = ReferenceJson::object();
        entry["id"] = *id;
        entry["name"] = clean(rows::text(item, "name"));
        const Text type = rows::text(item, "wargearType");
        entry["wargearType"] = textOrNull(type);
        ReferenceJson profileList = ReferenceJson::array();
        for (const auto& profile : profiles) {
            if (!textIsOpt(object(profile, "wargear_item_profile"), "wargearItemId", id)) continue;
            const Text profileId = rows::text(profile, "id");
            IdSet abilityIds;
            for (const auto& link : abilityLinks)
                if (textIsOpt(object(link, "wargear_item_profile_wargear_ability"), "wargearItemProfileId", profileId))
                    if (auto aid = rows::text(link, "wargearAbilityId")) abilityIds.insert(*aid);
            ReferenceJson abilityList = ReferenceJson::array();
            if (!abilityIds.empty())
                for (const auto& ability : abilities) {
                    const Text aid = rows::text(object(ability, "wargear_ability"), "id");
                    if (!inSet(abilityIds, aid)) continue;
                    ReferenceJson a = ReferenceJson::object();
                    a["id"] = textOrNull(aid);
                    a["name"] = clean(rows::text(ability, "name"));
                    a["description"] = abilityDescription(t, ability);
                    abilityList.push_back(std::move(a));
                }
            ReferenceJson p = ReferenceJson::object();
            p["id"] = textOrNull(profileId);
            p["name"] = referenceWeaponProfileName(profile);
            for (const char* column : {"type", "range", "attacks", "ballisticSkill", "weaponSkill", "strength", "armourPenetration", "damage"})
                p[column] = clean(rows::text(profile, column));
            p["abilities"] = std::move(abilityList);
            profileList.push_back(std::move(p));
        }
        entry["profiles"] = std::move(profileList);
        if (const ReferenceJson& rule = rows::value(item, "ruleText"); !rule.is_null()) entry["ruleText"] = rule;
        (type == "weapon" ? weapons : other).push_back(std::move(entry));
    }
    details.setOwned("weapons", std::move(weapons));
    details.setOwned("otherWargear", std::move(other));

    ReferenceJson rules = ReferenceJson::array();
    for (const auto& row : tableOf(t, "wargear_rule")) {
        if (!textIs(object(row, "wargear_rule"), "datasheetId", unitId)) continue;
        const Text rulesText = rows::text(row, "rulesText");
        // The second column is read only when the first is absent; a present but empty text does
        // not fall back, and the rule is then left out.
        std::string text = clean(rulesText ? rulesText : rows::text(row, "rules"));
        if (!text.empty()) rules.push_back(std::move(text));
    }
    details.setOwned("wargearRules", std::move(rules));

    ReferenceJson options = ReferenceJson::array();
    for (const ReferenceJson* choice : choices) {
        const Text text = rows::text(*choice, "text");
        const std::string optionText = clean(text ? text : rows::text(*choice, "description"));
        const std::string name = clean(rows::text(*choice, "name"));
        if (optionText.empty() && name.empty()) continue;
        const Text choiceId = rows::text(*choice, "id");
        ReferenceJson sub = ReferenceJson::array();
        for (const auto& row : choiceItems) {
            // No `object` check is needed, because the first pass over this table has already
            // thrown on any row that is not an object.
            if (!textIsOpt(row, "loadoutChoiceId", choiceId)) continue;
            const ReferenceJson* item = firstWith(items, "id", rows::text(row, "wargearItemId"), "wargear_item");
            std::string itemName = item ? clean(rows::text(*item, "name")) : std::string();
            if (!itemName.empty()) sub.push_back(std::move(itemName));
        }
        ReferenceJson option = ReferenceJson::object();
        // A choice with neither text nor name was skipped above, so this is never empty.
        option["text"] = optionText.empty() ? name : optionText;
        option["subOptions"] = std::move(sub);
        options.push_back(std::move(option));
    }
    details.setOwned("wargearOptions", std::move(options));

    IdSet groups;
    for (const auto& row : tableOf(t, "wargear_option_group"))
        if (textIs(object(row, "wargear_option_group"), "datasheetId", unitId))
            if (auto id = rows::text(row, "id")) groups.insert(*id);
    std::vector<std::pair<std::string, std::int64_t>> costs;
    for (const auto& row : tableOf(t, "wargear_option")) {
        // The number check runs before the group filter, so a text value in any unit's row fails
        // the call.
        const ReferenceJson& pointsValue = rows::value(object(row, "wargear_option"), "points");
        if (!pointsValue.is_null() && !pointsValue.is_number())
            throw std::runtime_error("wargear option points are not a number: " + pointsValue.dump());
        // Cuts towards zero: 4.9 counts as 4, and 0.5 becomes 0 and is dropped with the missing
        // and negative ones below.
        const std::int64_t points = pointsValue.is_null() ? 0 : static_cast<std::int64_t>(std::trunc(pointsValue.get<double>()));
        if (points < 1 || !inSetAt(groups, row, "wargearOptionGroupId")) continue;
        const ReferenceJson* item = firstWith(items, "id", rows::text(row, "wargearItemId"), "wargear_item");
        std::string name = item ? clean(rows::text(*item, "name")) : std::string();
        if (name.empty()) continue;
        // Only the same name at the same points is a duplicate; one name at two prices keeps both
        // entries, and the stable sort leaves those in table order.
        if (std::find(costs.begin(), costs.end(), std::make_pair(name, points)) != costs.end()) continue;
        costs.emplace_back(std::move(name), points);
    }
    std::stable_sort(costs.begin(), costs.end(), [](const auto& a, const auto& b) { return referenceTextLess(a.first, b.first); });
    ReferenceJson costList = ReferenceJson::array();
    for (auto& [name, points] : costs) costList.push_back(ReferenceJson{{"name", name}, {"points", points}});
    details.setOwned("wargearCosts", std::move(costList));
}

// ---- leader and support relations ----

constexpr const char* kExcludedPublications[] = {"vUMAdjkfDBc", "Cw8Q6-20t5I"};

std::string ruleText(const ReferenceJson& rule) {
    std::string text = rows::text(rule, "rules").value_or("");
    // The doubled backslash goes first: replacing the single form first would match inside it and
    // leave a stray backslash on the line.
    text = replaceAll(std::move(text), "\\\\n", "\n");
    return replaceAll(std::move(text), "\\n", "\n");
}

// The lines after the rule's "can be attached to the following units" header.
std::vector<std::string> targetLines(const ReferenceJson& rule) {
    // "Can be attached to the following units:\n■ Alpha\n■ Beta" gives "■ Alpha" and "■ Beta". The
    // header line itself is not returned, and once it is found all later lines that are not blank
    // count as targets. Without a header the result is empty.
    std::vector<std::string> lines;
    const std::string text = ruleText(rule);
    bool header = false;
    std::size_t start = 0;
    // `<=` gives the last line a pass even without a closing line feed; `start` then passes the
    // size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line(TextUtils::trim(std::string_view(text).substr(start, end - start)));
        start = end + 1;
        if (line.empty()) continue;
        if (header) {
            lines.push_back(line);
            continue;
        }
        const std::string lower = referenceLowerCase(line);
        header = referenceUnitDetailsContains(lower, "following units") || referenceUnitDetailsContains(lower, "can be attached");
    }
    return lines;
}

// One leading bullet (■, •, -, *) and the blanks after it.
std::string_view withoutBullet(std::string_view line) {
    // Only the first bullet that fits is cut, so "- - Alpha" leaves "- Alpha". The result is a
    // view of the caller's characters.
    for (std::string_view bullet : {"\u25A0", "\u2022", "-", "*"})
        if (line.substr(0, bullet.size()) == bullet) {
            line.remove_prefix(bullet.size());
            while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
            break;
        }
    return line;
}

// Lookup data for one unit's leader and support links, built once and then queried for each rule.
// It holds references and raw row pointers, so the tables, the id and the name must outlive it.
// `sameFaction` is the narrow list that is searched first, `datasheets` the full list that serves
// as a fallback with `eligible` as the filter.
struct Relations {
    const ReferenceJson& t;
    const std::string& unitId;
    const std::string& unitName;
    std::unordered_map<std::string, IdSet> factionsOf;  // datasheet id -> faction keyword ids
    IdSet unitFactions;
    std::vector<const ReferenceJson*> sameFaction;
    std::vector<const ReferenceJson*> datasheets;
    std::unordered_map<std::string, const ReferenceJson*> publications;  // first row per id
    // Const lookups write to this cache, so one object must not be used from several threads at
    // once.
    mutable std::unordered_map<const ReferenceJson*, std::string> lowerNames;  // cleaned, lower case; filled as asked

    const std::string& lowerNameOf(const ReferenceJson& row) const {
        auto it = lowerNames.find(&row);
        if (it == lowerNames.end()) it = lowerNames.emplace(&row, referenceLowerCase(clean(rows::text(row, "name")))).first;
        // References to elements of this map survive later inserts, so the answer stays valid
        // while further names are added.
        return it->second;
    }

    Relations(const ReferenceJson& tables, const std::string& id, const std::string& name, const ReferenceJson& unitRow)
        : t(tables), unitId(id), unitName(name) {
        // The faction map and then the unit's own factions must be ready before the datasheet
        // loop, because sharesFaction reads both.
        for (const auto& row : tableOf(t, "datasheet_faction_keyword")) {
            const Text ds = rows::text(object(row, "datasheet_faction_keyword"), "datasheetId");
            const Text f = rows::text(row, "factionKeywordId");
            if (ds && f) factionsOf[*ds].insert(*f);
        }
        if (auto it = factionsOf.find(unitId); it != factionsOf.end()) unitFactions = it->second;
        for (const auto& row : tableOf(t, "publication"))
            if (auto pid = rows::text(object(row, "publication"), "id")) publications.emplace(*pid, &row);
        const Text unitPublication = rows::text(unitRow, "publicationId");
        for (const auto& row : tableOf(t, "datasheet")) {
            datasheets.push_back(&object(row, "datasheet"));
            if (rows::flag(row, "isCombatPatrol") || !sharesFaction(row)) continue;
            // When the unit has a publication, only rows of that same publication stay, and a row
            // without one is left out. A unit without one puts no limit here.
            if (unitPublication && rows::text(row, "publicationId") != unitPublication) continue;
            sameFaction.push_back(&row);
        }
    }

    // A unit without factions shares none, so `sameFaction` stays empty and `eligible` refuses
    // every row.
    bool sharesFaction(const ReferenceJson& row) const {
        const Text id = rows::text(row, "id");
        auto it = id ? factionsOf.find(*id) : factionsOf.end();
        if (it == factionsOf.end()) return false;
        return std::any_of(it->second.begin(), it->second.end(), [&](const std::string& f) { return unitFactions.count(f) > 0; });
    }

    bool eligible(const ReferenceJson& row) const {
        if (rows::flag(row, "isCombatPatrol")) return false;
        // A row without a publication skips these tests and is judged by its faction alone. An id
        // that matches no publication row passes the name test as well.
        if (const Text pub = rows::text(row, "publicationId")) {
            for (const char* excluded : kExcludedPublications)
                if (*pub == excluded) return false;
            if (auto it = publications.find(*pub); it != publications.end()) {
                const std::string name = referenceLowerCase(rows::text(*it->second, "name").value_or(""));
                if (referenceUnitDetailsContains(name, "combat patrol") || referenceUnitDetailsContains(name, "boarding action")) return false;
            }
        }
        return sharesFaction(row);
    }

    // `lowerName` must be in lower case already. The first match in list order wins; with
    // `checkEligible` an ineligible row of that name is passed over and the search goes on.
    const ReferenceJson* byName(const std::vector<const ReferenceJson*>& list, const std::string& lowerName, bool checkEligible) const {
        for (const ReferenceJson* row : list)
            if (lowerNameOf(*row) == lowerName && (!checkEligible || eligible(*row))) return row;
        return nullptr;
    }

    const ReferenceJson* byId(const std::vector<const ReferenceJson*>& list, const std::string& id, bool checkEligible) const {
        for (const ReferenceJson* row : list)
            if (textIs(*row, "id", id) && (!checkEligible || eligible(*row))) return row;
        return nullptr;
    }

    // Turns the listed lines into id and name pairs. A known unit appears under the name of its
    // datasheet; an unknown one keeps the written name with a null id, once per spelling
    // regardless of case. Lines "Zeta", "Gamma" and "Alpha", with no datasheet for "Gamma", come
    // out as Alpha, Zeta, Gamma, since entries with an id sort first.
    ReferenceJson extractAttachTargets(const std::vector<const ReferenceJson*>& rules) const {
        std::vector<std::pair<Text, std::string>> entries;
        for (const ReferenceJson* rule : rules)
            for (const std::string& line : targetLines(*rule)) {
                const std::string target = clean(std::string(TextUtils::trim(withoutBullet(line))));
                if (target.empty()) continue;
                const std::string lower = referenceLowerCase(target);
                // The narrow list is tried first, so a namesake elsewhere cannot win over it; the
                // full list is searched only after that and needs the eligibility check.
                const ReferenceJson* found = byName(sameFaction, lower, false);
                if (!found) {
                    if (Log::debugEnabled()) Log::debug(std::string(kReferenceUnitDetailsPrefix) + "Attach target not among same-faction datasheets: " + target);
                    found = byName(datasheets, lower, true);
                }
                if (found) {
                    const Text id = rows::text(*found, "id");
                    if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first && e.first == id; }))
                        entries.emplace_back(id, clean(rows::text(*found, "name")));
                } else if (std::none_of(entries.begin(), entries.end(),
                                        [&](const auto& e) { return !e.first && referenceLowerCase(e.second) == lower; })) {
                    entries.emplace_back(std::nullopt, target);
                }
            }
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
            return referenceTextLess(a.second, b.second);
        });
        ReferenceJson out = ReferenceJson::array();
        for (auto& [id, name] : entries) out.push_back(ReferenceJson{{"id", textOrNull(id)}, {"name", name}});
        return out;
    }

    // Works from the other side: looks through the given rules of all datasheets for those that
    // list this unit. The name is searched as part of a line, so bullets and added words do not
    // matter. An empty name would be found in every line, which is why getUnitDetails skips the
    // relations then.
    ReferenceJson findAttachersListingThisUnit(const std::vector<const ReferenceJson*>& rules) const {
        const std::string pattern = referenceLowerCase(unitName);
        ReferenceJson out = ReferenceJson::array();
        IdSet listed;
        for (const ReferenceJson* rule : rules) {
            const std::string text = ruleText(*rule);
            // Cheap test before the text is split into lines. The line test below is still needed,
            // as the name may stand only in the header or in front of it.
            if (text.empty() || !referenceUnitDetailsContains(referenceLowerCase(text), pattern)) continue;
            const auto lines = targetLines(*rule);
            if (std::none_of(lines.begin(), lines.end(), [&](const std::string& l) { return referenceUnitDetailsContains(referenceLowerCase(l), pattern); }))
                continue;
            const Text datasheetId = rows::text(*rule, "datasheetId");
            if (!datasheetId) continue;
            const ReferenceJson* ds = byId(sameFaction, *datasheetId, false);
            if (!ds) ds = byId(datasheets, *datasheetId, true);
            // The id is marked as listed only once its datasheet is found, and a second rule of
            // the same datasheet adds nothing.
            if (!ds || !listed.insert(*datasheetId).second) continue;
            out.push_back(ReferenceJson{{"id", *datasheetId}, {"name", clean(rows::text(*ds, "name"))}});
        }
        return out;
    }
};

void addRelations(UnitDetails& details, const ReferenceJson& t, const std::string& unitId, const ReferenceJson& unitRow,
                  const std::string& unitName) {
    Relations relations(t, unitId, unitName, unitRow);
    // The first three lists hold this unit's own rules, the last two those of every datasheet,
    // which the reverse search needs.
    std::vector<const ReferenceJson*> leaderRules, supportRules, attachmentRules, allLeader, allSupport;
    for (const auto& rule : tableOf(t, "datasheet_rule")) {
        object(rule, "datasheet_rule");
        const std::string name = rows::text(rule, "name").value_or("");
        if (name == "Leader") allLeader.push_back(&rule);
        if (name == "Support") allSupport.push_back(&rule);
        if (!textIs(rule, "datasheetId", unitId)) continue;
        if (name == "Leader") leaderRules.push_back(&rule);
        if (name == "Support") supportRules.push_back(&rule);
        const std::string lower = referenceLowerCase(rows::text(rule, "rules").value_or(""));
        // A "Leader" rule that speaks of attaching is collected too, but the list reaches the
        // details only when the unit has no leader rule.
        if (name != "Support" && (name == "Attached Unit" || referenceUnitDetailsContains(lower, "can be attached") || referenceUnitDetailsContains(lower, "attached to")))
            attachmentRules.push_back(&rule);
    }
    if (Log::debugEnabled())
        for (const ReferenceJson* rule : attachmentRules)
            Log::debug(std::string(kReferenceUnitDetailsPrefix) + "Attachment rule " + rows::text(*rule, "name").value_or("Unknown") + ": " +
                       rows::text(*rule, "rules").value_or(""));
    // Leaves the key out for an empty list, so readers must treat a missing key as none.
    auto setNonEmpty = [&](const char* key, ReferenceJson list) {
        if (!list.empty()) details.setOwned(key, std::move(list));
    };
    if (!leaderRules.empty()) setNonEmpty("unitsCanLead", relations.extractAttachTargets(leaderRules));
    setNonEmpty("leadersCanLeadThis", relations.findAttachersListingThisUnit(allLeader));
    if (!supportRules.empty()) setNonEmpty("unitsCanSupport", relations.extractAttachTargets(supportRules));
    setNonEmpty("supportersCanSupportThis", relations.findAttachersListingThisUnit(allSupport));
    // Only the first attachment rule in table order is used; one without text sets neither key.
    if (!attachmentRules.empty() && leaderRules.empty()) {
        const ReferenceJson& rule = *attachmentRules.front();
        if (!rows::text(rule, "rules").value_or("").empty()) {
            details.setOwned("attachedUnitRule", clean(ruleText(rule)));
            details.setOwned("attachedUnitRuleName", rows::text(rule, "name").value_or("Attached Unit"));
        }
    }
}

// Any column whose name starts with "required" and holds something is a condition. Null and "" do
// not count, but the boolean false does, as its text form is "false".
bool isUngatedConditionalKeyword(const ReferenceJson& row) {
    for (const auto& [column, value] : row.items())
        if (column.rfind("required", 0) == 0 && !value.is_null() && !rows::text(row, column).value_or("").empty()) return false;
    return true;
}

}  // namespace

// Wraps the text in a row with a "rules" cell so that targetLines can read it. Names come in the
// order written, repeats included, and are not matched against any datasheet.
std::vector<std::string> ReferenceQueries::attachTargetNames(const std::string& ruleText) {
    ReferenceJson rule = {{"rules", ruleText}};
    std::vector<std::string> names;
    for (const std::string& line : targetLines(rule)) {
        std::string target = cleanReferenceText(std::string(TextUtils::trim(withoutBullet(line))));
        if (!target.empty()) names.push_back(std::move(target));
    }
    return names;
}

// `tables` must not be null. An unknown id logs a warning and gives empty details, while a table
// that is not a list throws, so callers have to expect both.
UnitDetails ReferenceQueries::getUnitDetails(const ReferenceTablesPtr& tables, const std::string& unitId) const {
    const ReferenceJson& t = *tables;
    const ReferenceJson* unit = nullptr;
    for (const auto& row : tableOf(t, "datasheet"))
        if (textIs(object(row, "datasheet"), "id", unitId)) {
            unit = &row;
            break;
        }
    if (!unit) {
        Log::warning(std::string(kReferenceUnitDetailsPrefix) + "Datasheet with ID " + unitId + " not found");
        return {};
    }
    // Shares ownership of the whole tables, so the returned details stay valid after the caller
    // lets go of them.
    auto share = [&](const ReferenceJson& value) { return rows::share(tables, value); };
    auto ofUnit = [&](const char* table) {
        UnitDetails::Rows list;
        for (const auto& row : tableOf(t, table))
            if (textIs(object(row, table), "datasheetId", unitId)) list.push_back(share(row));
        return list;
    };

    UnitDetails details;
    details.set("datasheet", share(*unit));

    // Models: the base loadout's first, then the unit's own, each id once.
    IdSet loadout;
    for (const auto& row : tableOf(t, "base_miniature_loadout"))
        if (textIs(object(row, "base_miniature_loadout"), "datasheetId", unitId))
            if (auto id = rows::text(row, "miniatureId")) loadout.insert(*id);
    const ReferenceJson& miniatureTable = tableOf(t, "miniature");
    UnitDetails::Rows models;
    std::vector<std::string> modelIds;
    IdSet modelIdSet;
    // `modelIds` and `models` grow together, and the keyword restrictions below read them by the
    // same index. A model without an id is left out.
    auto addModel = [&](const ReferenceJson& row) {
        const Text id = rows::text(row, "id");
        if (!id || !modelIdSet.insert(*id).second) return;
        modelIds.push_back(*id);
        models.push_back(share(row));
    };
    for (const auto& row : miniatureTable)
        if (inSetAt(loadout, object(row, "miniature"), "id")) addModel(row);
    for (const auto& row : miniatureTable)
        if (textIs(row, "datasheetId", unitId)) addModel(row);
    details.set("miniatures", models);
    details.set("datasheetDamages", ofUnit("datasheet_damage"));
    details.set("invulnerableSaves", ofUnit("invulnerable_save"));

    // Abilities, each with its rule text where the data has one.
    IdSet abilityIds;
    for (const auto& row : tableOf(t, "datasheet_datasheet_ability"))
        if (textIs(object(row, "datasheet_datasheet_ability"), "datasheetId", unitId))
            if (auto id = rows::text(row, "datasheetAbilityId")) abilityIds.insert(*id);
    std::vector<const ReferenceJson*> abilities;
    for (const auto& row : tableOf(t, "datasheet_ability"))
        if (inSetAt(abilityIds, object(row, "datasheet_ability"), "id")) abilities.push_back(&row);
    const ReferenceJson& datasheetRules = tableOf(t, "datasheet_rule");
    const ReferenceJson& containers = tableOf(t, "rule_container");
    const ReferenceJson& components = tableOf(t, "rule_container_component");
    ReferenceJson abilityEntries = ReferenceJson::array();
    for (const ReferenceJson* ability : abilities) {
        // A copy, because the tables are read-only and the rule text is added to it.
        ReferenceJson entry = *ability;
        const ReferenceJson* rule = firstWith(datasheetRules, "datasheetAbilityId", rows::text(*ability, "id"), "datasheet_rule");
        if (rule) {
            // The container text comes first as a fallback; the rule's own text below overwrites
            // it when there is one.
            if (const ReferenceJson* container = firstWith(containers, "ruleId", rows::text(*rule, "id"), "rule_container")) {
                const Text containerId = rows::text(*container, "id");
                std::string joined;
                for (const auto& c : components) {
                    if (!textIsOpt(object(c, "rule_container_component"), "ruleContainerId", containerId)) continue;
                    std::string text = clean(rows::text(c, "textContent"));
                    if (text.empty()) text = clean(rows::text(c, "text"));
                    if (!text.empty()) joined += (joined.empty() ? "" : " ") + text;
                }
                if (!joined.empty()) entry["rule"] = joined;
            }
            const Text text = rows::text(*rule, "text");
            // An absent "text" falls back to "rules"; an empty one does not, and then the
            // container text stays.
            const Text source = text ? text : rows::text(*rule, "rules");
            if (source && !source->empty()) {
                const std::string cleaned = clean(source);
                entry["rule"] = cleaned;
                entry["rules"] = cleaned;
            }
        }
        abilityEntries.push_back(std::move(entry));
    }
    details.setOwned("abilities", std::move(abilityEntries));
    // The whole tables, not only this unit's rows, shared at no copying cost.
    details.set("ruleContainers", share(containers));
    details.set("ruleContainerComponents", share(components));

    UnitDetails::Rows subAbilities;
    for (const auto& row : tableOf(t, "datasheet_sub_ability")) {
        const Text abilityId = rows::text(object(row, "datasheet_sub_ability"), "datasheetAbilityId");
        // Linked either to the datasheet itself or to one of its abilities.
        if (textIs(row, "datasheetId", unitId) || (abilityId && !abilityId->empty() && abilityIds.count(*abilityId)))
            subAbilities.push_back(share(row));
    }
    details.set("subAbilities", std::move(subAbilities));

    // Keywords of the unit's factions, its models and its ungated conditions.
    std::vector<std::string> factionIds;
    IdSet factionIdSet;
    for (const auto& row : tableOf(t, "datasheet_faction_keyword"))
        if (textIs(object(row, "datasheet_faction_keyword"), "datasheetId", unitId))
            if (auto id = rows::text(row, "factionKeywordId"); id && factionIdSet.insert(*id).second) factionIds.push_back(*id);
    const ReferenceJson& factionTable = tableOf(t, "faction_keyword");
    const ReferenceJson& keywordTable = tableOf(t, "keyword");
    std::vector<std::string> keywordTexts;
    for (const auto& row : factionTable)
        if (inSetAt(factionIdSet, object(row, "faction_keyword"), "id")) keywordTexts.push_back(clean(rows::text(row, "name")));
    std::vector<std::string> modelKeywordIds;
    IdSet modelKeywordSet;
    std::unordered_map<std::string, IdSet> keywordsOfModel;
    for (const auto& row : tableOf(t, "miniature_keyword")) {
        const Text model = rows::text(object(row, "miniature_keyword"), "miniatureId");
        const Text keyword = rows::text(row, "keywordId");
        // Only models gathered above count; `*model` below is set because inSet is false for an
        // absent id.
        if (!inSet(modelIdSet, model) || !keyword) continue;
        if (modelKeywordSet.insert(*keyword).second) modelKeywordIds.push_back(*keyword);
        keywordsOfModel[*model].insert(*keyword);
    }
    IdSet conditionalIds;
    for (const auto& row : tableOf(t, "conditional_keyword"))
        if (row.is_object() && textIs(row, "datasheetId", unitId) && isUngatedConditionalKeyword(row))
            if (auto id = rows::text(row, "keywordId")) conditionalIds.insert(*id);
    // Model keywords and conditional ones may repeat each other; the sort and unique below remove
    // the doubles.
    for (const IdSet* ids : {&modelKeywordSet, &conditionalIds})
        for (const auto& row : keywordTable)
            if (inSetAt(*ids, object(row, "keyword"), "id")) keywordTexts.push_back(clean(rows::text(row, "name")));
    if (rows::flag(*unit, "isLegends")) keywordTexts.push_back("Legends");

    ReferenceJson restrictions = ReferenceJson::object();
    // A single model carries all of its keywords, so there is nothing to restrict.
    if (models.size() >= 2) {
        std::vector<std::string> modelNames;
        for (const auto& m : models) {
            std::string name = clean(rows::text(*m, "name"));
            if (!name.empty() && std::find(modelNames.begin(), modelNames.end(), name) == modelNames.end()) modelNames.push_back(name);
        }
        for (const std::string& keywordId : modelKeywordIds) {
            std::vector<std::string> listed;
            bool everyModel = true;
            for (std::size_t k = 0; k < models.size(); ++k) {
                auto it = keywordsOfModel.find(modelIds[k]);
                if (it == keywordsOfModel.end() || !it->second.count(keywordId)) {
                    everyModel = false;
                    continue;
                }
                std::string name = clean(rows::text(*models[k], "name"));
                if (!name.empty() && std::find(listed.begin(), listed.end(), name) == listed.end()) listed.push_back(std::move(name));
            }
            // A note is made only for a keyword that splits the names. With a Sergeant and two
            // Troopers, a keyword on the Sergeant alone gives "Sergeant"; one on the Sergeant and
            // a single Trooper lists 2 of 2 names and says nothing.
            if (everyModel || listed.empty() || listed.size() == modelNames.size()) continue;
            const ReferenceJson* keyword = firstWith(keywordTable, "id", keywordId, "keyword");
            const std::string key = keyword ? clean(rows::text(*keyword, "name")) : std::string();
            if (key.empty()) continue;
            restrictions[key] = joinNames(listed);
        }
    }
    details.setOwned("keywordModelRestrictions", std::move(restrictions));
    // unique drops only neighbouring repeats, so the sort has to come first.
    std::sort(keywordTexts.begin(), keywordTexts.end(), referenceTextLess);
    keywordTexts.erase(std::unique(keywordTexts.begin(), keywordTexts.end()), keywordTexts.end());
    details.setOwned("keywords", keywordTexts);

    // Composition lines.
    const ReferenceJson& compositionModels = tableOf(t, "unit_composition_miniature");
    ReferenceJson composition = ReferenceJson::array();
    for (const auto& row : tableOf(t, "unit_composition")) {
        if (!textIs(object(row, "unit_composition"), "datasheetId", unitId)) continue;
        const Text compositionId = rows::text(row, "id");
        // Starts from a copy of the row, so its own columns stay in the entry beside the ones
        // added below, which replace a column of the same name.
        ReferenceJson line = row;
        ReferenceJson modelLines = ReferenceJson::array();
        std::string text;
        for (const auto& m : compositionModels) {
            if (!textIsOpt(object(m, "unit_composition_miniature"), "unitCompositionId", compositionId)) continue;
            const ReferenceJson* model = firstWith(miniatureTable, "id", rows::text(m, "miniatureId"), "miniature");
            if (!model) continue;
            auto either = [&](const char* a, const char* b) -> ReferenceJson {
                const ReferenceJson& x = rows::value(m, a);
                return x.is_null() ? rows::value(m, b) : x;
            };
            ReferenceJson min = either("min", "minCount");
            if (min.is_null()) min = 1;
            const ReferenceJson max = either("max", "maxCount");
            auto textOf = [](const ReferenceJson& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
            // A minimum of 4 and a maximum of 9 give "Trooper (x4-9)"; equal limits or a missing
            // maximum give the minimum alone, as in "Sergeant (x1)". Comparing the text forms
            // makes a stored "1" and 1 equal.
            std::string count = textOf(min);
            if (!max.is_null() && textOf(max) != count) count += "-" + textOf(max);
            std::string name = clean(rows::text(*model, "name"));
            text += (text.empty() ? "" : ", ") + name + " (x" + count + ")";
            modelLines.push_back(ReferenceJson{{"name", name}, {"min", min}, {"max", max}, {"count", count}});
        }
        // With no model line found, the points stand in, as in "90 points"; without points the
        // text stays empty.
        if (modelLines.empty())
            if (const Text points = rows::text(row, "points")) text = *points + " points";
        if (rows::flag(row, "isDefault")) text = "\u2022 " + text;
        // Follows a link table from this composition row to the cleaned names of its targets, in
        // link order; links without a target id or a name are dropped.
        auto namesVia = [&](const char* linkTable, const char* column, const ReferenceJson& targets, const char* targetName) {
            ReferenceJson names = ReferenceJson::array();
            for (const auto& link : tableOf(t, linkTable)) {
                if (!textIsOpt(object(link, linkTable), "unitCompositionId", compositionId)) continue;
                const Text target = rows::text(link, column);
                if (!target) continue;
                const ReferenceJson* hit = firstWith(targets, "id", target, targetName);
                std::string name = hit ? clean(rows::text(*hit, "name")) : std::string();
                if (!name.empty()) names.push_back(std::move(name));
            }
            return names;
        };
        std::string grouping;
        // The text "null" counts as no grouping, like an absent or empty id.
        if (const Text groupingId = rows::text(row, "referenceGroupingKeywordId"); groupingId && !groupingId->empty() && *groupingId != "null")
            if (const ReferenceJson* keyword = firstWith(keywordTable, "id", groupingId, "keyword")) grouping = clean(rows::text(*keyword, "name"));
        line["text"] = text;
        line["miniatures"] = std::move(modelLines);
        line["requiredFactionKeywords"] = namesVia("unit_composition_required_faction_keyword", "factionKeywordId", factionTable, "faction_keyword");
        line["requiredDetachments"] = namesVia("unit_composition_required_detachment", "detachmentId", tableOf(t, "detachment"), "detachment");
        line["groupingKeyword"] = grouping;
        composition.push_back(std::move(line));
    }
    details.setOwned("unitComposition", std::move(composition));

    ReferenceJson steps = ReferenceJson::array();
    for (const auto& row : tableOf(t, "datasheet_points_step"))
        if (textIs(object(row, "datasheet_points_step"), "datasheetId", unitId))
            steps.push_back(ReferenceJson{{"stepAt", rows::value(row, "stepAt")}, {"stepPoints", rows::value(row, "stepPoints")}});
    details.setOwned("pointsSteps", std::move(steps));

    addWargear(details, t, unitId);

    // `mandatory` is limited to the unit's factions, while `allegiance` takes the ids of the whole
    // table.
    IdSet mandatory, allegiance;
    for (const auto& row : tableOf(t, "faction_keyword_mandatory_allegiance_ability"))
        if (inSetAt(factionIdSet, object(row, "faction_keyword_mandatory_allegiance_ability"), "factionKeywordId"))
            if (auto id = rows::text(row, "allegianceAbilityId")) mandatory.insert(*id);
    for (const auto& row : tableOf(t, "allegiance_ability"))
        if (auto id = rows::text(object(row, "allegiance_ability"), "id")) allegiance.insert(*id);
    UnitDetails::Rows factionAbilities, datasheetAbilities;
    for (const ReferenceJson* ability : abilities) {
        const Text id = rows::text(*ability, "id");
        // Any one of the three signs makes it a faction ability, so each ability lands in exactly
        // one list. These are the stored rows, without the rule text added to "abilities".
        const bool faction = rows::text(*ability, "abilityType") == "faction" || inSet(mandatory, id) || inSet(allegiance, id);
        (faction ? factionAbilities : datasheetAbilities).push_back(share(*ability));
    }
    details.set("factionAbilities", std::move(factionAbilities));
    details.set("datasheetAbilities", std::move(datasheetAbilities));

    // The first of the unit's factions in the order of the faction table gives the name; without a
    // match the key is not set.
    for (const auto& row : factionTable)
        if (inSetAt(factionIdSet, row, "id")) {
            const Text common = rows::text(row, "commonName");
            details.setOwned("factionName", clean(common && !common->empty() ? common : rows::text(row, "name")));
            break;
        }

    const std::string unitName = clean(rows::text(*unit, "name"));
    if (!unitName.empty()) addRelations(details, t, unitId, *unit, unitName);

    ReferenceJson transport = ReferenceJson::array();
    for (const auto& rule : datasheetRules) {
        // The name is cleaned and lower-cased before the comparison, so markup or capitals in it
        // do not hide the rule.
        if (!textIs(rule, "datasheetId", unitId) || referenceLowerCase(clean(rows::text(rule, "name"))) != "transport") continue;
        ReferenceJson copy = rule;
        const Text rulesText = rows::text(rule, "rules");
        // Here "rules" wins over "text", the other way round from the abilities above.
        const Text source = rulesText ? rulesText : rows::text(rule, "text");
        if (source && !source->empty()) copy["rules"] = clean(source);
        transport.push_back(std::move(copy));
    }
    details.setOwned("transportRules", std::move(transport));
    return details;
}

}  // namespace tallyhorn
