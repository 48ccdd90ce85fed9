#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tallyhorn {

// One point of a distribution chart.
struct ChartDataPoint {
    double value = 0;        // the step's value (a whole number)
    double percentage = 0;   // share of runs with exactly this value, in percent
    double cumulative = 0;   // share of runs with this value or more, in percent, within 0..100

    bool operator==(const ChartDataPoint&) const = default;
};

// One point per distinct run value, ascending; empty for no runs.
std::vector<ChartDataPoint> chartDataPoints(const std::vector<int>& runValues);
// The points on the chart's category axis: every whole value from the lowest to the highest,
// a value no run reached standing as a zero bar with the share of runs above it.
std::vector<ChartDataPoint> chartCategoryPoints(const std::vector<ChartDataPoint>& points);

// The label of a step key ("failedSaves" -> "Failed Saves"); the key itself when unknown.
std::string monteCarloStepLabel(std::string_view step);
// The median as shown: one decimal for "damage", else the whole number toward zero.
std::string monteCarloMedianText(std::string_view step, double median);
// Share of runs at or above the median, in percent; 0 for no runs.
double chanceAtOrAboveMedian(const std::vector<int>& runValues, double median);
// "Chance ≥ Median (1.5 Damage)".
std::string chanceAtOrAboveMedianLabel(std::string_view step, double median);
// "62.4%": a share in percent with one decimal.
std::string percentText(double percent);

// The short items of a target card, each only when its field is present: "T: 4", "W: 2",
// "Sv: 3+", "Inv: 4+" or "Inv: -", "5 models" (more than one model).
std::vector<std::string> monteCarloTargetItems(const nlohmann::json& target);
// The step of the export card: "damage" for a single model (or no count), else "modelsKilled".
std::string monteCarloExportStep(const nlohmann::json& target);
// The calculator-wide modifiers of the simulation map that the export card lists, in order.
std::vector<std::string> monteCarloModifierChips(const nlohmann::json& modifiers);

}  // namespace tallyhorn
