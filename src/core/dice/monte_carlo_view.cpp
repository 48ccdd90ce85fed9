/*
 * Turns simulation results and inputs into what a chart and an export card show: points,
 * percentages, labels and short text items. Run values go through chartDataPoints, whose ascending
 * output is the order chartCategoryPoints relies on when it fills the gaps of the axis. The median
 * label is put together from the helpers that also give the bare median and step name, so the
 * texts agree. Target and modifier JSON is read leniently: a missing entry is skipped or takes a
 * default. Apart from constant label tables the functions share no state.
 */
#include "core/dice/monte_carlo_view.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "core/dice/dice_format.h"

namespace tallyhorn {
namespace {

using nlohmann::json;

// A whole-number entry of the modifiers map; absent, null or of another kind gives `fallback`.
long long intEntry(const json& map, const char* key, long long fallback) {
    if (!map.is_object()) return fallback;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return fallback;
    if (it->is_number_integer()) return it->get<long long>();
    // Cut toward zero, so 1.9 counts as 1 and -1.9 as -1.
    if (it->is_number_float()) return static_cast<long long>(std::trunc(it->get<double>()));
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    return fallback;
}

// Stricter than intEntry: a number 1 or a text "true" does not switch the entry on.
bool trueEntry(const json& map, const char* key) {
    if (!map.is_object()) return false;
    const auto it = map.find(key);
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

// std::to_string writes the minus itself, so just the plus is added: 2 gives "+2", -1 gives "-1".
std::string signedText(long long v) { return (v > 0 ? "+" : "") + std::to_string(v); }

std::string rerollText(long long level) {
    switch (level) {
        case 1: return "Reroll 1s";
        case 2: return "Reroll 1s & 2s";
        case 3: return "Full Rerolls";
        case 4: return "Fish for Crits";
        default: return "None";
    }
}

// A target field as its plain text: a text as it is, anything else as written in JSON.
std::string plainText(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// The text must be exactly "0"; "0+" does not count as zero.
bool isZero(const json& value) {
    if (value.is_number()) return value.get<double>() == 0;
    return value.is_string() && value.get<std::string>() == "0";
}

double asNumber(const json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        try {
            // std::stod reads a leading number and ignores the rest, so "5 models" gives 5. Text
            // without one, or out of range, throws and ends as 0.
            return std::stod(value.get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

}  // namespace

std::vector<ChartDataPoint> chartDataPoints(const std::vector<int>& runValues) {
    if (runValues.empty()) return {};
    // The ordered map both merges equal values and sorts them. Runs {1, 1, 2, 4} give 1:2, 2:1,
    // 4:1, and so the points 1 (50%, cumulative 100), 2 (25%, 50) and 4 (25%, 25).
    std::map<int, int> counts;
    for (int v : runValues) ++counts[v];
    const double n = static_cast<double>(runValues.size());
    std::vector<ChartDataPoint> points(counts.size());
    // From the highest value down: the running sum is the share at or above each value.
    double running = 0;
    std::size_t i = counts.size();
    for (auto it = counts.rbegin(); it != counts.rend(); ++it) {
        const double share = it->second / n * 100.0;
        running += share;
        // The index walks down with the reverse iterator, which leaves the points ascending. The
        // clamp is needed because the summed shares can drift just past 100 through rounding.
        points[--i] = {static_cast<double>(it->first), share, std::clamp(running, 0.0, 100.0)};
    }
    return points;
}

// Needs points in ascending order, since the range comes from the first and last one and `next`
// moves forward only. For the values 1, 2 and 4 it adds 3 with a zero bar and the cumulative share
// of 4.
std::vector<ChartDataPoint> chartCategoryPoints(const std::vector<ChartDataPoint>& points) {
    if (points.empty()) return {};
    const long long low = std::llround(points.front().value), high = std::llround(points.back().value);
    std::vector<ChartDataPoint> out;
    out.reserve(static_cast<std::size_t>(high - low + 1));
    std::size_t next = 0;
    for (long long v = low; v <= high; ++v) {
        while (next < points.size() && std::llround(points[next].value) < v) ++next;
        if (next < points.size() && std::llround(points[next].value) == v) {
            out.push_back(points[next]);
        } else {
            // Nobody reached v: the runs at or above it are those at or above the next value.
            const double above = next < points.size() ? points[next].cumulative : 0.0;
            out.push_back({static_cast<double>(v), 0.0, above});
        }
    }
    return out;
}

std::string monteCarloStepLabel(std::string_view step) {
    static const std::pair<std::string_view, const char*> labels[] = {
        {"attacks", "Attacks"}, {"hits", "Hits"},     {"wounds", "Wounds"},
        {"failedSaves", "Failed Saves"}, {"damage", "Damage"}, {"modelsKilled", "Models Killed"}};
    for (const auto& [key, label] : labels)
        if (key == step) return label;
    return std::string(step);
}

std::string monteCarloMedianText(std::string_view step, double median) {
    if (step == "damage") return formatFixed(median, 1);
    return std::to_string(static_cast<long long>(std::trunc(median)));
}

double chanceAtOrAboveMedian(const std::vector<int>& runValues, double median) {
    if (runValues.empty()) return 0;
    // The run value is compared as a double, so a median of 1.5 counts runs of 2 and more: {1, 1,
    // 2, 4} gives 50%.
    const auto atOrAbove = std::count_if(runValues.begin(), runValues.end(), [median](int v) { return v >= median; });
    return static_cast<double>(atOrAbove) / static_cast<double>(runValues.size()) * 100.0;
}

std::string chanceAtOrAboveMedianLabel(std::string_view step, double median) {
    return "Chance \u2265 Median (" + monteCarloMedianText(step, median) + " " + monteCarloStepLabel(step) + ")";
}

std::string percentText(double percent) { return formatFixed(percent, 1) + "%"; }

std::vector<std::string> monteCarloTargetItems(const json& target) {
    std::vector<std::string> items;
    if (!target.is_object()) return items;
    // A null field is treated like an absent one, so neither yields an item.
    auto field = [&](const char* key) -> const json* {
        const auto it = target.find(key);
        return it == target.end() || it->is_null() ? nullptr : &*it;
    };
    if (const json* t = field("toughness")) items.push_back("T: " + plainText(*t));
    if (const json* w = field("wounds")) items.push_back("W: " + plainText(*w));
    if (const json* sv = field("save")) items.push_back("Sv: " + plainText(*sv) + "+");
    if (const json* inv = field("invul")) items.push_back(isZero(*inv) ? std::string("Inv: -") : "Inv: " + plainText(*inv) + "+");
    // The number is parsed just for the comparison; the item shows the field as written. A count
    // of 1 or an unreadable one (0) adds nothing.
    if (const json* n = field("number"); n && asNumber(*n) > 1) items.push_back(plainText(*n) + " models");
    return items;
}

std::string monteCarloExportStep(const json& target) {
    const json* n = nullptr;
    if (target.is_object()) {
        const auto it = target.find("number");
        if (it != target.end() && !it->is_null()) n = &*it;
    }
    return !n || asNumber(*n) == 1 ? "damage" : "modelsKilled";
}

std::vector<std::string> monteCarloModifierChips(const json& m) {
    std::vector<std::string> chips;
    // The table order is the order of the chips on the card.
    static const std::pair<const char*, const char*> signedKeys[] = {
        {"hitModifier", "Hit: "}, {"woundModifier", "Wound: "}, {"apModifier", "AP: "}, {"damageModifier", "Damage: "},
        {"attacksModifier", "Attacks: "}, {"skillModifier", "Skill: "}, {"strengthModifier", "Strength: "}};
    for (const auto& [key, label] : signedKeys) {
        const long long v = intEntry(m, key, 0);
        if (v == 0) continue;
        // A damage modifier of -2 stands for halved damage and not for a subtraction; -1 still
        // shows as "Damage: -1".
        if (std::string_view(key) == "damageModifier" && v == -2) chips.emplace_back("Damage: Half");
        else chips.push_back(label + signedText(v));
    }
    if (trueEntry(m, "cover")) chips.emplace_back("Cover");
    if (const long long r = intEntry(m, "withinRange", 0); r > 0) chips.push_back("Within " + std::to_string(r) + "\"");
    if (trueEntry(m, "stationary")) chips.emplace_back("Stationary");
    if (trueEntry(m, "devastatingWounds")) chips.emplace_back("Devastating Wounds");
    if (trueEntry(m, "lethalHits")) chips.emplace_back("Lethal Hits");
    if (trueEntry(m, "overwatch")) chips.emplace_back("Overwatch");
    // Values other than 1 and 2 add no chip.
    const long long indirect = intEntry(m, "indirectFire", 0);
    if (indirect == 1) chips.emplace_back("Indirect (Sighted)");
    if (indirect == 2) chips.emplace_back("Indirect (Unsighted)");
    if (trueEntry(m, "charged")) chips.emplace_back("Charged");
    if (const long long l = intEntry(m, "hitRerollLevel", 0); l > 0) chips.push_back("Hit: " + rerollText(l));
    if (const long long l = intEntry(m, "woundRerollLevel", 0); l > 0) chips.push_back("Wound: " + rerollText(l));
    if (const long long s = intEntry(m, "sustainedHits", 0); s > 0) chips.push_back("Sustained Hits " + std::to_string(s));
    // 6 is both the default and the value that needs no mention, so an absent entry and a stored 6
    // look alike; 5 gives "Crit Hit: 5+".
    if (const long long c = intEntry(m, "criticalHitOn", 6); c != 6) chips.push_back("Crit Hit: " + std::to_string(c) + "+");
    if (const long long c = intEntry(m, "criticalWoundOn", 6); c != 6) chips.push_back("Crit Wound: " + std::to_string(c) + "+");
    return chips;
}

}  // namespace tallyhorn
