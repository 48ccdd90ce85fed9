/*
 * Sorts a profile's characteristics into keywords, short grid values and long texts, and works out
 * the grid's columns. `of` fills the three parts, and hasGrid then reads the short values. gridFor
 * depends on its arguments alone.
 */
#include "core/view/generic_profile_layout.h"

#include <algorithm>
#include <cmath>

#include "core/util/text_utils.h"
#include "core/util/utf16.h"

namespace tallyhorn {

bool GenericProfileLayout::isBlank(const Characteristic& c) {
    const auto v = TextUtils::trim(c.value);
    return v.empty() || v == "-";
}

GenericProfileLayout GenericProfileLayout::of(const Profile& profile) {
    GenericProfileLayout out;
    std::vector<Characteristic> shorts;
    for (const auto& c : profile.characteristics) {
        if (c.name == "Keywords") {
            if (!isBlank(c)) out.keywords = c;
            continue;
        }
        const auto trimmed = TextUtils::trim(c.value);
        // The length is that of the trimmed value, but the line feed is sought in the whole value,
        // so "4\n" counts as long.
        const bool isShort = utf16::length(trimmed) <= 14 && c.value.find('\n') == std::string::npos;
        (isShort ? shorts : out.longTexts).push_back(c);
    }
    const bool anyLong = std::any_of(out.longTexts.begin(), out.longTexts.end(), [](const auto& c) { return !isBlank(c); });
    // Blank short values give way only when there is long text to show.
    if (anyLong) std::erase_if(shorts, [](const auto& c) { return isBlank(c); });
    out.shortValues = std::move(shorts);
    // Runs after anyLong is taken, so a text that merely repeats the name still counts there.
    std::erase_if(out.longTexts, [&](const auto& c) { return isBlank(c) || TextUtils::trim(c.value) == profile.name; });
    return out;
}

bool GenericProfileLayout::hasGrid() const {
    return std::any_of(shortValues.begin(), shortValues.end(), [](const auto& c) { return !isBlank(c); });
}

GenericProfileLayout::Grid GenericProfileLayout::gridFor(double width, std::size_t cells, bool iconMode, double widestCell) {
    const double target = std::max(iconMode ? 36.0 : 60.0, widestCell);
    const double least = std::max(iconMode ? 30.0 : 52.0, widestCell);
    const int most = iconMode ? 16 : 12;
    int k = std::clamp(static_cast<int>(std::floor(width / target)), 1, most);
    // Squeezes all cells into one row if they stay wide enough: width 400 gives 6 columns at 60,
    // but 7 cells get 57.1 each, above 52, so 7 columns.
    if (cells > static_cast<std::size_t>(k) && cells > 0 && width / static_cast<double>(cells) >= least)
        k = static_cast<int>(cells);
    return Grid{k, width / k};
}

}  // namespace tallyhorn
