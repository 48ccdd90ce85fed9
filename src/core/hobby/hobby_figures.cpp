/*
 * Turns model counts and points into the rounded figures, donut segments and heading texts that
 * the hobby charts and exports show. Percentages computed here and those handed in go through the
 * same rounding, so an equal share reads alike in a legend and a heading. No state is kept, but
 * hobbyDonutCategories reads the active pipeline at call time, so its result follows a changed
 * stage configuration.
 */
#include "core/hobby/hobby_figures.h"

#include <cmath>

namespace tallyhorn {

std::int64_t hobbyRoundedPercent(double percentage) { return static_cast<std::int64_t>(std::llround(percentage)); }

// Each share is rounded on its own, so shares of one total need not add up to 100: three stages
// with 1 of 3 models give 33 each, 99 together.
std::int64_t hobbyPercent(std::int64_t count, std::int64_t total) {
    if (total < 1) return 0;
    return hobbyRoundedPercent(static_cast<double>(count) / static_cast<double>(total) * 100.0);
}

std::string hobbyModelsText(std::int64_t count) { return std::to_string(count) + (count == 1 ? " model" : " models"); }

std::vector<HobbyDonutCategory> hobbyDonutCategories(const HobbyCounts& stageCounts, const HobbyCounts& stagePoints) {
    // A stage without points gets 0, which makes hobbyLegendFigures leave the points out.
    const auto pointsOf = [&](std::string_view key) {
        const std::int64_t* p = stagePoints.find(key);
        return p ? *p : 0;
    };
    std::vector<HobbyDonutCategory> out;
    const auto& stages = kHobbyStages();
    for (auto s = stages.rbegin(); s != stages.rend(); ++s)
        if (const std::int64_t* n = stageCounts.find(s->id); n && *n > 0) out.push_back({s->label, *n, s->color, pointsOf(s->id)});
    if (const std::int64_t* n = stageCounts.find(kHobbyUntrackedKey); n && *n > 0)
        out.push_back({std::string(kHobbyUntrackedLabel), *n, kHobbyUntrackedColour, pointsOf(kHobbyUntrackedKey)});
    return out;
}

std::string hobbyLegendFigures(const HobbyDonutCategory& category, std::int64_t totalModels) {
    std::string out = "  " + hobbyModelsText(category.count) + " (" + std::to_string(hobbyPercent(category.count, totalModels)) + "%)";
    if (category.points >= 1) out += " \u00B7 ~" + std::to_string(category.points) + " pts";
    return out;
}

std::string hobbyBreakdownHeading(const HobbyStageBreakdownSection& section) {
    std::string out = section.label + " - " + hobbyModelsText(section.count);
    if (section.percentage) out += " (" + std::to_string(hobbyRoundedPercent(*section.percentage)) + "%)";
    if (section.points > 0) out += " - ~" + std::to_string(section.points) + " pts";
    return out;
}

}  // namespace tallyhorn
