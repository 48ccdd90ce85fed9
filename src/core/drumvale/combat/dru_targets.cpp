/*
 * Picks example targets from the reference units in two passes, first one per category and then
 * one per keyword. Both passes choose the unit whose stat line lies closest to the mean of its
 * group. They share a set of used unit ids, which keeps a unit from being picked twice and lets
 * the second pass see what the first has covered. Groups hold pointers into the caller's vector,
 * while the returned targets are built as separate objects.
 */
#include "core/drumvale/combat/dru_targets.h"

#include "core/drumvale/combat/dru_json.h"
#include "core/drumvale/combat/dru_text.h"
#include "core/util/text_utils.h"

#include <algorithm>
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace tallyhorn {

namespace {

using OJson = nlohmann::ordered_json;
using Line = std::array<int, 5>;

// Aim is left out: a target never aims.
Line lineOf(const DruStatLine& s) { return {s.martial, s.dodge, s.durability, s.armor, s.health}; }

// Averages each stat over the whole group, used units included, then takes the unused unit with
// the smallest sum of squared differences. If three units differ only in health, with 1, 2 and 6,
// the mean is 3, the distances are 4, 1 and 9, and the unit with 2 wins. Returns null when the
// group is empty or all its units are used.
const DruPresetUnit* nearestMean(const std::vector<const DruPresetUnit*>& group, const std::set<std::string>& used) {
    if (group.empty()) return nullptr;
    std::array<double, 5> mean{};
    for (const auto* unit : group) {
        const auto line = lineOf(unit->stats);
        for (std::size_t i = 0; i < mean.size(); ++i) mean[i] += line[i];
    }
    for (auto& value : mean) value /= static_cast<double>(group.size());
    const DruPresetUnit* best = nullptr;
    double bestDistance = 0.0;
    for (const auto* unit : group) {
        if (used.contains(unit->id)) continue;
        const auto line = lineOf(unit->stats);
        double distance = 0.0;
        for (std::size_t i = 0; i < mean.size(); ++i) distance += (line[i] - mean[i]) * (line[i] - mean[i]);
        // Equal distances go to the name that sorts first, so the order of the input decides only
        // between equal names.
        if (!best || distance < bestDistance || (distance == bestDistance && unit->name < best->name)) {
            best = unit;
            bestDistance = distance;
        }
    }
    return best;
}

DruCalcTarget example(std::string id, const DruPresetUnit& unit) {
    DruCalcTarget target;
    target.id = std::move(id);
    target.name = unit.name;
    target.kind = DruCalcTargetKind::preset;
    target.stats = unit.stats;
    target.keywords = unit.keywords;
    target.meleeWeaponKeywords = unit.meleeWeaponKeywords;
    target.points = unit.points;
    if (!unit.id.empty()) target.entryId = unit.id;
    if (!unit.factionName.empty()) target.faction = unit.factionName;
    target.category = unit.category;
    return target;
}

std::string rowText(const OJson& row, const char* key) { return DruJson::text(DruJson::member(row, key)); }

}  // namespace

DruPresetUnit DruPresetUnit::fromReference(std::string id, std::string name, const OJson& row, const OJson& details) {
    const auto defender = DruCalcDefender::fromUnitDetails(details);
    DruPresetUnit unit;
    unit.name = std::move(name);
    unit.id = std::move(id);
    unit.factionName = rowText(row, "factionName");
    unit.category = rowText(row, "category");
    unit.stats = defender.stats;
    unit.keywords = defender.keywords;
    unit.meleeWeaponKeywords = defender.meleeWeaponKeywords;
    unit.points = DruJson::integer(row, "points");
    return unit;
}

bool DruPresetUnit::hasKeyword(std::string_view lowerKeyword) const {
    return DruText::containsKeyword(keywords, lowerKeyword);
}

std::vector<DruCalcTarget> druExampleTargets(const std::vector<DruPresetUnit>& units) {
    struct Group {
        std::string category;
        std::vector<const DruPresetUnit*> units;
        double averagePoints = 0.0;
    };
    // A vector with a linear search serves as the map. Categories are compared exactly as written,
    // so spellings that differ in case or blanks form separate groups. Units with a blank category
    // join no group but can still be chosen by keyword below.
    std::vector<Group> groups;
    for (const auto& unit : units) {
        if (TextUtils::trim(unit.category).empty()) continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.category == unit.category; });
        if (it == groups.end()) it = groups.insert(groups.end(), Group{unit.category, {}, 0.0});
        it->units.push_back(&unit);
    }
    for (auto& group : groups) {
        double sum = 0.0;
        int counted = 0;
        for (const auto* unit : group.units)
            if (unit->points) {
                // Units without points stay out of both sum and count: 100, none and 200 average
                // 150. A group with no points at all gets 0 and so sorts ahead of those with a
                // positive average.
                sum += *unit->points;
                ++counted;
            }
        group.averagePoints = counted ? sum / counted : 0.0;
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        if (a.averagePoints != b.averagePoints) return a.averagePoints < b.averagePoints;
        return a.category < b.category;
    });

    std::set<std::string> used;
    std::vector<DruCalcTarget> targets;
    for (const auto& group : groups) {
        if (const auto* unit = nearestMean(group.units, used)) {
            used.insert(unit->id);
            targets.push_back(example("preset:" + DruText::slug(group.category), *unit));
        }
    }
    // A keyword is skipped when a chosen unit already carries it. That includes the swarm chosen
    // one round earlier, so a flying swarm settles both keywords.
    for (const char* keyword : {"swarm", "flying"}) {
        std::vector<const DruPresetUnit*> having;
        for (const auto& unit : units)
            if (unit.hasKeyword(keyword)) having.push_back(&unit);
        if (std::any_of(having.begin(), having.end(), [&](const auto* unit) { return used.contains(unit->id); })) continue;
        if (const auto* unit = nearestMean(having, used)) {
            used.insert(unit->id);
            targets.push_back(example(std::string("preset:") + keyword, *unit));
        }
    }
    return targets;
}

}  // namespace tallyhorn
