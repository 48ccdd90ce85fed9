#pragma once

#include "core/hobby/hobby_stages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// The key of the models that are not tracked in the stage-count maps of charts and cards.
inline constexpr std::string_view kHobbyUntrackedKey = "untracked";
// Its colour (opaque grey) and label.
inline constexpr std::uint32_t kHobbyUntrackedColour = 0x7E8590;
inline constexpr std::string_view kHobbyUntrackedLabel = "Untracked";

// count / total × 100 rounded half away from zero; 0 when the total is below 1.
std::int64_t hobbyPercent(std::int64_t count, std::int64_t total);
// A percentage already computed, rounded the same way.
std::int64_t hobbyRoundedPercent(double percentage);
// "1 model", "3 models".
std::string hobbyModelsText(std::int64_t count);

// One segment of the donut and one row of its legend.
struct HobbyDonutCategory {
    std::string label;
    std::int64_t count = 0;
    std::uint32_t color = 0;  // 0xRRGGBB
    std::int64_t points = 0;

    bool operator==(const HobbyDonutCategory&) const = default;
};

// The stages of the active pipeline from the last to the first that hold models, then the
// untracked share; other keys are not shown.
std::vector<HobbyDonutCategory> hobbyDonutCategories(const HobbyCounts& stageCounts, const HobbyCounts& stagePoints);
// "Painted  3 models (25%) · ~120 pts" without the label: the legend row's figures.
std::string hobbyLegendFigures(const HobbyDonutCategory& category, std::int64_t totalModels);

// One stage of a breakdown: its heading figures and the lines ("3x Name") under it.
struct HobbyStageBreakdownSection {
    std::string label;
    std::uint32_t color = 0;
    std::int64_t count = 0;
    std::optional<double> percentage;  // not yet rounded
    std::int64_t points = 0;
    std::vector<std::string> lines;
};

// "Painted - 2 models (67%) - ~150 pts".
std::string hobbyBreakdownHeading(const HobbyStageBreakdownSection& section);

}  // namespace tallyhorn
