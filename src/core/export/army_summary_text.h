#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/export/army_summary.h"

namespace tallyhorn {

// One table of the profiles summary as the share card and the text show it.
struct ArmySummarySection {
    std::string title;                           // "Units", "Ranged Weapons", "Melee Weapons"
    std::string nameHeader;                      // "Name" or "Weapon"
    std::vector<std::string> statHeaders;
    std::vector<double> widths;                  // relative widths, the name column first
    bool hasKeywords = false;
    const std::vector<SummaryRowData>* rows = nullptr;
};

namespace army_summary {

// The three sections of a summary, in order, each only when it has rows.
std::vector<ArmySummarySection> sectionsOf(const ArmySummaryData& summary);
// The tab-separated text: "Tallyhorn Profiles Summary", the list's display name, then each
// section (a blank line, its title, its header line, one line per row). Every line ends with a
// line feed.
std::string buildArmySummaryText(std::string_view listDisplayName, const ArmySummaryData& summary);

}  // namespace army_summary

}  // namespace tallyhorn
