#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/gamedata/profile.h"

namespace tallyhorn {

struct Selection;

// One row of a summary table.
struct SummaryRowData {
    std::string name;                            // the first column
    std::string source;                          // the unit or model the row came from
    std::int64_t count = 1;
    std::vector<std::string> values;             // one per column, in column order
    std::string keywords;                        // empty for statistic rows

    // Name, values and keywords joined by "::": rows with equal signatures are the same row.
    std::string signature() const;
    bool operator==(const SummaryRowData&) const = default;
};

// The profiles summary of a whole list: unit statistics, ranged and melee weapons.
struct ArmySummaryData {
    std::vector<SummaryRowData> unitRows;        // "M", "T", "Sv", "InSv", "W", "Ld", "OC"
    std::vector<SummaryRowData> rangedRows;      // "Range", "A", "BS", "S", "AP", "D"
    std::vector<SummaryRowData> meleeRows;       // "A", "WS", "S", "AP", "D"
};

// The summary of one unit block (a unit, or a unit with the units attached to it).
struct UnitSummaryData {
    std::vector<SummaryRowData> statRows;
    std::vector<SummaryRowData> weaponRows;      // "Range", "A", "BS" or "WS", "S", "AP", "D"
    std::vector<Profile> otherProfiles;
    bool multiRow = false;                       // the statistics table needs a name column
};

// Builders of the summary tables from roster selections. Stateless, pure and never failing:
// the share dialog, the summary text and the PDF export all build on them.
namespace army_summary {

ArmySummaryData buildArmySummaryData(const std::vector<const Selection*>& units);
UnitSummaryData buildUnitSummaryData(const std::vector<const Selection*>& block);
// Entries, numbers, types and costs all the way down, whatever the ids, names or child order.
std::string selectionContentSignature(const Selection& selection);

// A table cell: "■" as "-", "**" and "^^" markers dropped.
std::string cleanSummaryValue(std::string_view text);
// A rule text: "■" as a line break and "-", the same markers dropped.
std::string cleanSummaryDescription(std::string_view text);

// The cleaned value of the first characteristic of that name (any letter case), "*" appended
// when a modifier changed it; "" when absent.
std::string charValue(const Profile& profile, std::string_view name);
// The invulnerable save named by the first qualifying "Invulnerable Save" profile, "-" when none.
std::string summaryInvulnValue(const std::vector<Profile>& otherProfiles);
// Merges rows of equal signature; rows sharing a name get their main source's name appended.
std::vector<SummaryRowData> dedupSummaryRows(const std::vector<SummaryRowData>& rows);

}  // namespace army_summary

}  // namespace tallyhorn
