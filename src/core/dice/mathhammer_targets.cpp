/*
 * Prepares the units that weapons are calculated against and works out what the expected kills are
 * worth. loadCustomTargets turns stored members into an ordered list, buildTargetDefinitions
 * merges such a list with the built-in units into uniform records, and customTargetMembers turns
 * the list back into members to store. Records are loose JSON, so the field readers answer a
 * missing or unsuitable entry with a fallback. The "_orderId" of a record links it to the user's
 * saved order. The last functions limit kills and damage to the size of the unit.
 */
#include "core/dice/mathhammer_targets.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/dice/mathhammer_results.h"
#include "core/util/log.h"

namespace tallyhorn {

using nlohmann::json;

// Every recognised option means a modifier of -1 and differs only in the attacks it covers; "none"
// and unknown texts give the default option. The AP option uses the same words and is read here
// too.
HitModifierOption parseHitModifierOption(std::string_view option) {
    if (option == "always") return {-1, "all"};
    if (option == "melee_only") return {-1, "melee"};
    if (option == "ranged_only") return {-1, "ranged"};
    return {};
}

WoundModifierOption parseWoundModifierOption(std::string_view option) {
    // "<type>_<condition>" with the types all/ranged/melee and the conditions always/s_gt_t/s_gte_t.
    static const char* const types[] = {"all", "ranged", "melee"};
    static const char* const conditions[] = {"always", "s_gt_t", "s_gte_t"};
    // Whole texts are built and compared because the conditions contain underscores themselves, so
    // splitting at one would be ambiguous. "ranged_s_gt_t" gives -1 for "ranged" under "s_gt_t".
    for (const char* type : types)
        for (const char* condition : conditions)
            if (option == std::string(type) + "_" + condition) return {-1, type, condition};
    return {};
}

// A name is also the unit's "_orderId" and the text by which it is hidden, so renaming a unit
// detaches it from saved orders and hidden lists. The edition changes only the toughness of two
// units, for example 5 instead of 4 for Elite Infantry.
std::vector<json> builtInMathhammerTargets(bool is11eRules) {
    auto make = [](const char* name, int number, int t, int w, int sv, int invul, int points,
                   std::vector<std::string> keywords) {
        return json{{"name", name},   {"number", number},      {"toughness", t},        {"wounds", w},
                    {"save", sv},     {"invul", invul},        {"feelNoPain", 0},       {"damageModifier", 0},
                    {"points", points}, {"keywords", std::move(keywords)}, {"_orderId", name}};
    };
    return {make("Light Infantry", 20, 3, 1, 5, 0, 145, {"Infantry"}),
            make("Elite Infantry", 10, is11eRules ? 5 : 4, 2, 3, 0, 160, {"Infantry"}),
            make("Heavy Infantry", 5, is11eRules ? 6 : 5, 3, 2, 4, 160, {"Infantry"}),
            make("Light Vehicle", 1, 9, 11, 3, 0, 85, {"Vehicle"}),
            make("Heavy Vehicle", 1, 12, 18, 2, 0, 260, {"Vehicle"}),
            make("Titanic Vehicle", 1, 11, 28, 3, 5, 405, {"Vehicle", "Character", "Titanic"})};
}

// The prefix keeps custom ids apart from the built-in names that share the order list: id "7"
// becomes "custom_7".
std::string customOrderId(std::string_view customId) { return "custom_" + std::string(customId); }

// Fallbacks differ between callers, so a missing field can mean 1 model in one place and "unknown"
// in another.
int targetInt(const json& record, const char* key, int fallback) {
    if (!record.is_object()) return fallback;
    const auto it = record.find(key);
    if (it == record.end()) return fallback;
    if (it->is_number_integer() || it->is_number_unsigned()) return it->get<int>();
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // A whole number stored as 3.0 is accepted as 3, while 3.5 gives the fallback. The finite
        // check is needed because infinity equals its own floor.
        if (std::isfinite(v) && v == std::floor(v)) return static_cast<int>(v);
    }
    return fallback;
}

namespace {

std::string mathhammerTargetsTextField(const json& record, const char* key, const std::string& fallback) {
    if (!record.is_object()) return fallback;
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Only a real boolean true counts; a number 1 or the text "true" reads as false.
bool flagField(const json& record, const char* key) {
    if (!record.is_object()) return false;
    const auto it = record.find(key);
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

// The stored id as text: a number is written in decimal; anything else counts as none.
std::optional<std::string> storedId(const json& target) {
    // On a value that is not an object, find gives end, so such a target simply has no id.
    const auto it = target.find("id");
    if (it == target.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer() || it->is_number_unsigned()) return it->dump();
    return std::nullopt;
}

}  // namespace

std::string customTargetName(const json& target, int position) {
    // A name stored as empty text stays empty; only a missing name or one that is not text is
    // replaced. The number starts at 1, so position 0 gives "Custom Target 1".
    const std::string name = mathhammerTargetsTextField(target, "name", "");
    return name.empty() && !(target.is_object() && target.contains("name") && target["name"].is_string())
               ? "Custom Target " + std::to_string(position + 1)
               : name;
}

std::vector<json> buildTargetDefinitions(const TargetListInputs& inputs) {
    std::vector<json> list;
    for (json& builtIn : builtInMathhammerTargets(inputs.is11eRules)) {
        if (inputs.hiddenTargets && inputs.hiddenTargets->count(builtIn["name"].get<std::string>())) continue;
        list.push_back(std::move(builtIn));
    }
    if (inputs.customTargets) {
        const auto& customs = *inputs.customTargets;
        for (std::size_t i = 0; i < customs.size(); ++i) {
            const json& t = customs[i];
            // The index i still advances past a hidden target, so "customIndex", default names and
            // fallback ids refer to the whole custom list and do not shift when one is hidden.
            if (flagField(t, "hidden")) continue;
            const auto hit = parseHitModifierOption(mathhammerTargetsTextField(t, "hitModifierOption", "none"));
            const auto wound = parseWoundModifierOption(mathhammerTargetsTextField(t, "woundModifierOption", "none"));
            const auto ap = parseHitModifierOption(mathhammerTargetsTextField(t, "apModifierOption", "none"));
            json keywords = json::array();
            const auto kw = t.is_object() ? t.find("keywords") : t.end();
            // An existing list is respected even when empty, with entries that are not text
            // dropped; otherwise the single keyword "Custom" is used. Targets from
            // loadCustomTargets have at least an empty list when none was stored.
            if (t.is_object() && kw != t.end() && kw->is_array()) {
                for (const json& k : *kw)
                    if (k.is_string()) keywords.push_back(k);
            } else {
                keywords.push_back("Custom");
            }
            // Without a stored id the position stands in, so the saved place of such a target
            // holds only while the custom list keeps its order.
            const std::string customId = storedId(t).value_or(std::to_string(i));
            json record{{"name", customTargetName(t, static_cast<int>(i))},
                        {"number", targetInt(t, "number", 1)},
                        {"toughness", targetInt(t, "toughness", 1)},
                        {"wounds", targetInt(t, "wounds", 1)},
                        {"save", targetInt(t, "save", 6)},
                        {"invul", targetInt(t, "invul", 0)},
                        {"invulRanged", targetInt(t, "invulRanged", 0)},
                        {"invulMelee", targetInt(t, "invulMelee", 0)},
                        {"feelNoPain", targetInt(t, "feelNoPain", 0)},
                        {"fnpMortal", targetInt(t, "fnpMortal", 0)},
                        {"fnpPsychic", targetInt(t, "fnpPsychic", 0)},
                        {"points", targetInt(t, "points", 0)},
                        {"damageModifier", targetInt(t, "damageModifier", 0)},
                        {"hitModifier", hit.modifier},
                        {"hitModifierType", hit.type},
                        {"woundModifier", wound.modifier},
                        {"woundModifierType", wound.type},
                        {"woundModifierCondition", wound.condition},
                        {"apModifier", ap.modifier},
                        {"apModifierType", ap.type},
                        {"keywords", std::move(keywords)},
                        {"isCustom", true},
                        {"customIndex", static_cast<int>(i)},
                        {"_customId", customId},
                        {"_orderId", customOrderId(customId)}};
            if (Log::debugEnabled())
                Log::debug("Custom target " + record["name"].get<std::string>() + ": AP option " +
                       mathhammerTargetsTextField(t, "apModifierOption", "none") + " -> " + std::to_string(ap.modifier) + " " + ap.type);
            list.push_back(std::move(record));
        }
    }
    // A null pointer, an unset order and an empty one all leave the built-in units first and the
    // custom ones after them.
    if (inputs.targetOrder && *inputs.targetOrder && !(*inputs.targetOrder)->empty()) {
        const auto& order = **inputs.targetOrder;
        // An id missing from the order ranks as order.size(), behind all listed ones. With only
        // "Heavy Vehicle" in the order, that unit gets 0 and moves to the front, the others get 1,
        // and the stable sort keeps them as they were.
        auto rank = [&order](const json& record) {
            const std::string id = record.value("_orderId", std::string());
            const auto it = std::find(order.begin(), order.end(), id);
            return static_cast<std::size_t>(it - order.begin());
        };
        std::stable_sort(list.begin(), list.end(),
                         [&rank](const json& a, const json& b) { return rank(a) < rank(b); });
    }
    return list;
}

// The position keeps ids apart when several are made within one millisecond: time 1000, position 2
// and random 7 give "1000_2_7", and without a position "1000_7".
std::string makeCustomTargetId(long long nowMs, int random, std::optional<int> position) {
    std::string id = std::to_string(nowMs) + "_";
    if (position) id += std::to_string(*position) + "_";
    return id + std::to_string(random);
}

LoadedCustomTargets loadCustomTargets(const std::vector<std::pair<std::string, json>>& members,
                                      const std::function<std::string(int position)>& newId) {
    LoadedCustomTargets out;
    std::vector<json> values;
    for (const auto& [id, value] : members)
        if (value.is_object()) values.push_back(value);
    // Members arrive without a reliable order, so it is restored from "position". A missing
    // position counts as 0, and ties keep the order of arrival.
    std::stable_sort(values.begin(), values.end(), [](const json& a, const json& b) {
        return targetInt(a, "position", 0) < targetInt(b, "position", 0);
    });
    for (std::size_t i = 0; i < values.size(); ++i) {
        json& t = values[i];
        // From here on the place in the list is the position; customTargetMembers writes the field
        // anew, so a copy kept here would go stale.
        t.erase("position");
        if (!t.contains("keywords")) t["keywords"] = json::array();
        // The migrated flag tells the caller that the list now differs from what is stored. A new
        // id must be saved, or the next load would make another one and lose the target's place in
        // the order.
        if (!storedId(t)) {
            t["id"] = newId(static_cast<int>(i));
            out.migrated = true;
        }
        if (const auto it = t.find("invulCondition"); it != t.end()) {
            const std::string condition = it->is_string() ? it->get<std::string>() : std::string();
            // Older records had one invulnerable save with a condition. A 4 limited to "ranged"
            // becomes "invulRanged" 4 and "invul" 0; with any other condition the general save
            // stays. The old key is removed either way, so the conversion is not repeated.
            if (condition == "ranged" || condition == "melee") {
                t[condition == "ranged" ? "invulRanged" : "invulMelee"] = targetInt(t, "invul", 0);
                t["invul"] = 0;
            }
            t.erase("invulCondition");
            out.migrated = true;
        }
        out.targets.push_back(std::move(t));
    }
    return out;
}

// Changes the caller's list as well: entries that are not objects become empty objects, and new
// ids are written back so that later saves reuse them.
std::vector<std::pair<std::string, json>> customTargetMembers(std::vector<json>& targets,
                                                              const std::function<std::string(int position)>& newId) {
    std::vector<std::pair<std::string, json>> members;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        json& t = targets[i];
        if (!t.is_object()) t = json::object();
        std::optional<std::string> id = storedId(t);
        if (!id) {
            id = newId(static_cast<int>(i));
            t["id"] = *id;
        }
        // The position goes into a copy, which keeps it out of the list in memory.
        json member = t;
        member["position"] = static_cast<int>(i);
        members.emplace_back(*id, std::move(member));
    }
    return members;
}

std::vector<std::string> reorderedTargetIds(std::vector<std::string> ids, int oldIndex, int newIndex) {
    const int size = static_cast<int>(ids.size());
    if (oldIndex < 0 || oldIndex >= size) return ids;
    std::string moved = ids[static_cast<std::size_t>(oldIndex)];
    ids.erase(ids.begin() + oldIndex);
    // newIndex counts places before the removal, so moving down needs one less. For {a, b, c},
    // moving 0 to 3 removes a and inserts at 2, giving {b, c, a}; moving 2 to 0 gives {c, a, b}.
    // The clamp keeps an index outside the list at its nearest end.
    int insertAt = oldIndex < newIndex ? newIndex - 1 : newIndex;
    insertAt = std::clamp(insertAt, 0, static_cast<int>(ids.size()));
    ids.insert(ids.begin() + insertAt, std::move(moved));
    return ids;
}

// 0 means no such roll. When both exist the lower number wins, as it succeeds more often: 5 and 4
// give 4.
int effectiveFeelNoPain(int globalFeelNoPain, int targetFeelNoPain) {
    if (globalFeelNoPain > 0) return targetFeelNoPain > 0 ? std::min(globalFeelNoPain, targetFeelNoPain) : globalFeelNoPain;
    return targetFeelNoPain > 0 ? targetFeelNoPain : 0;
}

double cappedKills(double modelsKilled, const json& target) {
    // The fallback is 0 rather than 1, so a record without a model count is left unlimited instead
    // of being capped at one kill.
    const int models = targetInt(target, "number", 0);
    return models > 0 ? std::min(modelsKilled, static_cast<double>(models)) : modelsKilled;
}

std::pair<double, double> breakdownTotals(const std::vector<WeaponBreakdown>& breakdowns, const json& target) {
    // Each weapon's figures are what it adds on the unit the weapons before it left.
    double damage = 0, kills = 0;
    for (const WeaponBreakdown& b : breakdowns) {
        damage += b.damage;
        kills += b.modelsKilled;
    }
    const int wounds = targetInt(target, "wounds", 0), number = targetInt(target, "number", 0);
    // Five models of 3 wounds limit the damage to 15. The limit needs both numbers, and the
    // product is formed as a double.
    if (wounds > 0 && number > 0) damage = std::min(damage, static_cast<double>(wounds) * number);
    return {damage, cappedKills(kills, target)};
}

std::optional<double> pointsKilledPerPoint(double modelsKilled, const json& target, int attackerPoints) {
    const int points = targetInt(target, "points", 0);
    const int number = targetInt(target, "number", 1);
    // This check also keeps both divisions below away from zero.
    if (attackerPoints < 1 || points < 1 || number < 1) return std::nullopt;
    // Ten models worth 160 points are 16 points each. Twelve expected kills are capped at 10, so
    // 160 points are destroyed, and an attacker of 80 points gets 2.0.
    return cappedKills(modelsKilled, target) * (static_cast<double>(points) / number) / attackerPoints;
}

}  // namespace tallyhorn
