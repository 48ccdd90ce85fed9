/*
 * Turns a list into one ordered JSON document: small functions each return the value for a cost,
 * rule, profile, selection or force, and build() joins them under "roster" before adding the
 * document's own fields. Group names come from a map that the caller makes beforehand with
 * groupNameMap; without it, selections carry no group path. Cost lines come from RosterCosts,
 * which in turn calls findCostTypeId here to type its points line, so the two depend on each
 * other. Texts that may be numbers, such as costs, limits and revisions, go through parseNumeric.
 */
#include "core/export/roster_json.h"

#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/export/roster_costs.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/army_list.h"
#include "core/roster/selection.h"
#include "core/util/utf16.h"

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// Writes key as an array of toJson(item) when items is not empty; empty lists are left out.
template <class Items, class ToJson>
void putArray(Json& j, const char* key, const Items& items, ToJson toJson) {
    if (items.empty()) return;
    Json a = Json::array();
    for (const auto& item : items) a.push_back(toJson(item));
    j[key] = std::move(a);
}

Json costJson(const Cost& cost) {
    Json j;
    j["name"] = cost.name;
    j["typeId"] = cost.typeId;
    j["value"] = RosterJson::parseNumeric(cost.value);
    return j;
}

Json categoryJson(const Category& c) {
    Json j;
    j["id"] = c.id;
    j["entryId"] = c.entryId;
    j["name"] = c.name;
    j["primary"] = c.primary;
    return j;
}

Json ruleJson(const Rule& r) {
    Json j;
    j["id"] = r.id;
    j["name"] = r.name;
    j["description"] = r.description;
    j["hidden"] = r.hidden;
    return j;
}

Json profileJson(const Profile& p) {
    Json j;
    j["id"] = p.id;
    j["name"] = p.name;
    j["typeId"] = p.typeId;
    j["typeName"] = p.typeName;
    j["hidden"] = p.hidden;
    // Built directly rather than through putArray, so a profile without characteristics still has
    // the key, with an empty array.
    Json characteristics = Json::array();
    for (const auto& c : p.characteristics) {
        Json cj;
        cj["name"] = c.name;
        cj["typeId"] = c.typeId;
        // "$text" stands for the text content that the XML form gives the characteristic element.
        cj["$text"] = c.value;
        characteristics.push_back(std::move(cj));
    }
    j["characteristics"] = std::move(characteristics);
    return j;
}

Json selectionJson(const Selection& s, const RosterJson::GroupNames& names) {
    Json j;
    j["id"] = s.id;
    j["name"] = s.name;
    j["entryId"] = s.entryId;
    j["number"] = s.number;
    const bool fromGroup = !s.entryGroupId.empty();
    if (fromGroup) j["entryGroupId"] = s.entryGroupId;
    j["from"] = fromGroup ? "group" : "entry";
    // "group" appears only when at least one part of the id has a known name; "from" and
    // "entryGroupId" do not depend on the names.
    if (fromGroup)
        if (auto path = RosterJson::groupNamePath(s.entryGroupId, names)) j["group"] = *path;
    if (!s.type.empty()) j["type"] = s.type;
    if (s.categories) putArray(j, "categories", *s.categories, categoryJson);
    putArray(j, "rules", s.rules, ruleJson);
    if (s.profiles) putArray(j, "profiles", *s.profiles, profileJson);
    // The recursion ends at a selection without children, where putArray returns before calling
    // the lambda.
    putArray(j, "selections", s.children(), [&](const auto& c) { return selectionJson(*c, names); });
    // What the selection costs in all, as readers of roster files sum it.
    putArray(j, "costs", RosterCosts::ofSelection(s), costJson);
    // The roster model always carries the flag.
    j["hidden"] = s.hidden;
    return j;
}

Json forceJson(const Force& f, const RosterJson::GroupNames& names) {
    Json j;
    j["id"] = f.id;
    j["name"] = f.name;
    j["entryId"] = f.entryId.empty() ? f.id : f.entryId;
    Json selections = Json::array();
    for (const auto& s : f.selections) selections.push_back(selectionJson(*s, names));
    j["selections"] = std::move(selections);
    if (!f.catalogueId.empty()) j["catalogueId"] = f.catalogueId;
    if (!f.catalogueName.empty()) j["catalogueName"] = f.catalogueName;
    if (!f.catalogueRevision.empty()) j["catalogueRevision"] = RosterJson::parseNumeric(f.catalogueRevision);
    putArray(j, "categories", f.categories, categoryJson);
    return j;
}

std::optional<std::string> costTypeIn(const Selection& s) {
    // value_or gives a temporary vector that lives as long as the loop; the id is returned by
    // value and so outlives it.
    for (const auto& c : s.costs.value_or(std::vector<Cost>{}))
        if (c.name == "pts" && !c.typeId.empty()) return c.typeId;
    for (const auto& child : s.children())
        if (auto id = costTypeIn(*child)) return id;
    return std::nullopt;
}

void collectGroups(std::span<const SelectionEntryGroup> groups, RosterJson::GroupNames& out) {
    for (const auto& g : groups) {
        // A group without an id or name is not entered, yet its nested groups are still visited. A
        // parent goes in before its nested groups, so a nested one with the same id replaces its
        // name.
        if (!g.id.empty() && !g.name.empty()) out[g.id] = g.name;
        collectGroups(g.selectionEntryGroups.items(), out);
    }
}

// Texts of a list may hold bytes that are not UTF-8 (a name set through code); the document
// carries them replaced, so that writing it never fails.
void replaceInvalidUtf8(Json& j) {
    // By default nlohmann's dump() throws on invalid UTF-8. Only values are visited, as the keys
    // are literals in this code.
    if (j.is_string()) {
        auto& text = j.get_ref<std::string&>();
        std::string valid = utf16::toValidUtf8(text);
        if (valid != text) text = std::move(valid);
    } else if (j.is_structured()) {
        for (auto& item : j) replaceInvalidUtf8(item);
    }
}

}  // namespace

Json RosterJson::parseNumeric(std::string_view text) {
    std::int64_t whole = 0;
    const char* end = text.data() + text.size();
    if (!text.empty()) {
        auto [p, ec] = std::from_chars(text.data(), end, whole);
        // from_chars stops at the first character that does not fit, so p == end is what keeps
        // "12a" from becoming 12. "2.0" stops at the dot here and is read below as a double, as is
        // a whole number too large for 64 bits.
        if (ec == std::errc() && p == end) return whole;
        double decimal = 0;
        auto [q, ec2] = std::from_chars(text.data(), end, decimal);
        if (ec2 == std::errc() && q == end) return decimal;
    }
    return std::string(text);
}

RosterJson::GroupNames RosterJson::groupNameMap(std::span<const SelectionEntryGroup> sharedGroups) {
    GroupNames out;
    collectGroups(sharedGroups, out);
    return out;
}

RosterJson::GroupNames RosterJson::groupNameMap(const std::vector<SelectionEntryGroup>& sharedGroups) {
    // The explicit span picks the other overload; passing the vector itself would call this one
    // again without end.
    return groupNameMap(std::span<const SelectionEntryGroup>(sharedGroups));
}

// Splits the id at "::" and skips parts that are empty or have no known name. With a named
// "Weapons", c named "Ranged" and b unknown, "a::b::c" gives "Weapons::Ranged".
std::optional<std::string> RosterJson::groupNamePath(std::string_view entryGroupId, const GroupNames& names) {
    std::string path;
    std::size_t start = 0;
    // start may equal the size, after a trailing "::" or for an empty id; substr then yields an
    // empty part and the loop breaks.
    while (start <= entryGroupId.size()) {
        std::size_t at = entryGroupId.find("::", start);
        const std::string part(entryGroupId.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (!part.empty()) {
            auto it = names.find(part);
            if (it != names.end() && !it->second.empty()) path += (path.empty() ? "" : "::") + it->second;
        }
        if (at == std::string_view::npos) break;
        start = at + 2;
    }
    if (path.empty()) return std::nullopt;
    return path;
}

std::optional<std::string> RosterJson::findCostTypeId(const ArmyList& list) {
    for (const auto& f : list.forces())
        for (const auto& s : f->selections)
            if (auto id = costTypeIn(*s)) return id;
    return std::nullopt;
}

Json RosterJson::build(const ArmyList& list, const GroupNames& groupNames) {
    Json roster;
    roster["name"] = list.name;
    putArray(roster, "costs", RosterCosts::rosterTotals(list), costJson);
    putArray(roster, "costLimits", list.costLimits, [](const auto& l) {
        Json lj;
        lj["name"] = l.name;
        lj["typeId"] = l.id;
        lj["value"] = parseNumeric(l.value);
        return lj;
    });
    // "forces" is there even for a list without forces, while putArray drops empty "costs" and
    // "costLimits".
    Json forces = Json::array();
    for (const auto& f : list.forces()) forces.push_back(forceJson(*f, groupNames));
    roster["forces"] = std::move(forces);

    Json doc;
    doc["roster"] = std::move(roster);
    doc["id"] = list.id;
    doc["name"] = list.name;
    if (!list.battleScribeVersion.empty()) doc["battleScribeVersion"] = parseNumeric(list.battleScribeVersion);
    doc["generatedBy"] = "Tally Horn";
    doc["gameSystemId"] = list.gameSystemId;
    doc["gameSystemName"] = list.gameSystemName;
    if (!list.gameSystemRevision.empty()) doc["gameSystemRevision"] = parseNumeric(list.gameSystemRevision);
    doc["xmlns"] = kNamespace;
    // Has to follow the last assignment, since a text added to the document below this call would
    // not be checked.
    replaceInvalidUtf8(doc);
    return doc;
}

}  // namespace tallyhorn
