/*
 * Writes a calculation as rows of text: weapons with their characteristics, active modifiers and
 * the expected result against each target. generateTextSummary joins the parts, taking weapon rows
 * from summaryWeaponRows, their cells from summaryCell and the target lines from
 * summaryTargetCells. All figures and choices come from the MathhammerCalculation passed in, which
 * is not const where variants are looked up or breakdowns requested.
 */
#include "core/dice/mathhammer_summary.h"

#include <algorithm>
#include <cmath>

#include "core/dice/dice_format.h"
#include "core/dice/dice_text.h"
#include "core/dice/mathhammer_calculation.h"
#include "core/dice/mathhammer_display.h"
#include "core/dice/mathhammer_edits.h"
#include "core/dice/mathhammer_targets.h"
#include "core/gamedata/game_data_ids.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

using nlohmann::json;

// Leading spaces are trimmed first, so an indented name still counts as a variant.
bool isVariant(const Profile& p) { return dice_text::startsWith(dice_text::trim(p.name), "➤"); }

// The count belongs to exactly the profile passed, so a group's row shows the count of its chosen
// variant and not a sum over the group.
std::string withCount(std::string name, const MathhammerCalculation& calc, const Profile& p) {
    const int count = weaponCount(calc.profileCounts, p);
    if (count > 1) name += " (x" + std::to_string(count) + ")";
    return name;
}

std::string textField(const json& t, const char* key) {
    const auto it = t.find(key);
    return it != t.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::vector<SummaryWeaponRow> summaryWeaponRows(MathhammerCalculation& calc) {
    std::vector<Profile> variants, plain;
    for (const Profile& p : calc.weaponProfiles) {
        if (!weaponTypeMatches(p, calc.isRanged) || calc.excludedProfileKeys.count(profileKey(p))) continue;
        (isVariant(p) ? variants : plain).push_back(p);
    }
    // The weapon table's groups, excluded ones included: their positions key the chosen variants.
    const std::vector<std::vector<Profile>> tableGroups = calc.grouping().profileGroups;
    // Finds a profile's group in the full table, or -1. Positions among the included variants
    // would not do: with the table's first group excluded, the second would be at 0 here but at 1
    // in the table, and the wrong choice would be read.
    auto tablePosition = [&](const Profile& member) -> int {
        const std::string key = profileKey(member);
        for (std::size_t g = 0; g < tableGroups.size(); ++g)
            for (const Profile& p : tableGroups[g])
                if (profileKey(p) == key) return static_cast<int>(g);
        return -1;
    };
    std::vector<SummaryWeaponRow> rows, loneVariants;
    for (auto& [base, group] : groupProfilesByBaseName(variants)) {
        // Exclusions can leave a single variant of a group. It is then listed as a single weapon
        // with its name unchanged, and held back so that the real groups come first.
        if (group.size() < 2) {
            loneVariants.push_back({group.front(), withCount(group.front().name, calc, group.front()), false, group});
            continue;
        }
        // The first included variant is the fallback when the table has no such group or the
        // chosen index is out of range.
        const Profile* shown = &group.front();
        if (const int g = tablePosition(group.front()); g >= 0) {
            const int chosen = calc.selectedVariant(g);
            const auto& tableGroup = tableGroups[static_cast<std::size_t>(g)];
            // The chosen index counts within the table's group, excluded variants included, so it
            // must be resolved there and not in the filtered group.
            if (chosen >= 0 && chosen < static_cast<int>(tableGroup.size())) shown = &tableGroup[static_cast<std::size_t>(chosen)];
        }
        rows.push_back({*shown, withCount(plainProfileName(*shown), calc, *shown), true, group});
    }
    for (SummaryWeaponRow& r : loneVariants) rows.push_back(std::move(r));
    for (const Profile& p : plain) rows.push_back({p, withCount(p.name, calc, p), false, {p}});
    return rows;
}

std::string summaryCell(const MathhammerCalculation& calc, const Profile& profile, const std::string& name) {
    std::string v = characteristicValue(profile, name, calc.modifiedCharacteristics);
    if (isCharacteristicModified(profile, name, calc.modifiedCharacteristics)) v += "*";
    return v;
}

std::string exportKeywordsText(const MathhammerCalculation& calc, const Profile& profile) {
    std::vector<std::string> parts = printedKeywordList(characteristicValue(profile, "Keywords", calc.modifiedCharacteristics));
    const auto added = calc.addedKeywords.find(profileKey(profile));
    if (added != calc.addedKeywords.end())
        for (const std::string& k : rowAddedKeywords(parts, added->second)) parts.push_back(k + "*");
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
    return out;
}

// The eight cells must stay in the order of the "Target" heading line in generateTextSummary,
// since only their position links them to it.
std::vector<std::string> summaryTargetCells(MathhammerCalculation& calc, const json& t, int attackerPoints) {
    // As the results section shows them.
    const std::vector<WeaponBreakdown>& breakdowns = calc.breakdownsFor(t);
    // The totals are already limited to the size of the unit, so several weapons together cannot
    // show more kills than it has models.
    const auto totals = breakdownTotals(breakdowns, t);
    const double damage = totals.first, kills = totals.second;
    // Figures beyond the exact calculation are marked as the screen marks them.
    const bool estimated =
        std::any_of(breakdowns.begin(), breakdowns.end(), [](const WeaponBreakdown& b) { return b.estimated; });
    // One estimated weapon is enough to mark both the damage and the kills, because each is a sum
    // over all weapons.
    const std::string approx = estimated ? "≈ " : "";
    const int invul = targetInt(t, "invul", 0);
    // With 2 kills in a unit of 5 models worth 160 points, 64 points are destroyed; for an
    // attacker of 80 points that is 0.8, shown as "80%". Without usable points the cell is "-".
    const std::optional<double> trade = pointsKilledPerPoint(kills, t, attackerPoints);
    return {std::to_string(targetInt(t, "number", 1)) + "x " + textField(t, "name"),
            std::to_string(targetInt(t, "toughness", 1)),
            std::to_string(targetInt(t, "wounds", 1)),
            std::to_string(targetInt(t, "save", 6)) + "+",
            invul == 0 ? std::string("-") : std::to_string(invul) + "+",
            approx + formatFixed(damage, 2),
            approx + formatFixed(kills, 2),
            trade ? formatFixed(*trade * 100.0, 0) + "%" : std::string("-")};
}

std::string generateTextSummary(MathhammerCalculation& calc, int attackerPoints) {
    std::string out;
    // Tabs go between cells only, and one empty cell makes a blank line.
    auto line = [&out](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "\t" : "") + cells[i];
        out += '\n';
    };
    const std::string skill = calc.isRanged ? "BS" : "WS";
    line({"Tallyhorn Mathhammer"});
    line({calc.attackers.allNames()});
    line({calc.isRanged ? "Ranged Summary" : "Melee Summary"});
    line({""});
    // Excluded weapons count here too: if every weapon of the type is excluded, the table heading
    // still appears, without rows.
    const bool anyOfType = std::any_of(calc.weaponProfiles.begin(), calc.weaponProfiles.end(),
                                       [&](const Profile& p) { return weaponTypeMatches(p, calc.isRanged); });
    if (!anyOfType) {
        line({std::string("No ") + (calc.isRanged ? "ranged" : "melee") + " weapons found"});
    } else {
        line({"Name", "A", skill, "S", "AP", "D"});
        for (const SummaryWeaponRow& r : summaryWeaponRows(calc)) {
            std::vector<std::string> cells{r.name};
            // These names must follow the order of the heading above, including the choice of BS
            // or WS.
            for (const std::string& c : {std::string("A"), skill, std::string("S"), std::string("AP"), std::string("D")})
                cells.push_back(summaryCell(calc, r.profile, c));
            line(cells);
        }
    }
    line({""});
    const std::vector<std::string> labels = activeModifierLabels(calc.settings, calc.isRanged, calc.is11eRules);
    if (!labels.empty()) {
        line({"Active Modifiers"});
        for (const std::string& l : labels) line({"\u2022 " + l});
    }
    line({""});
    line({"Damage Results"});
    line({"Target", "T", "W", "Sv", "Invul", "Avg Dmg", "Avg Kills", "Trade"});
    // Has to stay ahead of the loop, whose rows request their breakdowns from the calculation.
    calc.checkCache();
    for (const json& t : calc.targetDefinitions()) {
        // Built-in targets carry no "isCustom" entry, so the default of false keeps them out of
        // the log.
        if (Log::debugEnabled() && t.value("isCustom", false)) {
            const auto ap = t.find("apModifier");
            Log::debug("Export: custom target " + textField(t, "name") + " apModifier " +
                       (ap == t.end() ? std::string("absent") : ap->dump() + " (" + ap->type_name() + ")") + " read as " +
                       std::to_string(targetInt(t, "apModifier", 0)));
        }
        line(summaryTargetCells(calc, t, attackerPoints));
        const std::string modifiers = targetModifiersText(t);
        if (!modifiers.empty()) line({"  " + modifiers});
    }
    return out;
}

}  // namespace tallyhorn
