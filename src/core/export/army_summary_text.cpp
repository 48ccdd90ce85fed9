/*
 * Turns the army summary's row lists into titled sections and prints them as tab-separated text.
 * The section builder alone decides which tables appear and which columns they have; the text
 * builder just walks what it returns, so a new table needs a change in one place only. Sections
 * point at the summary's rows instead of copying them, so the summary must outlive them.
 */
#include "core/export/army_summary_text.h"

namespace tallyhorn::army_summary {
namespace {

// A cell never breaks the line or the columns it stands in.
std::string cell(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

}  // namespace

// widths holds the name column plus one entry per stat header, for example 1 + 6 = 7 for ranged
// weapons. The Keywords column gets no entry, even where hasKeywords is true.
std::vector<ArmySummarySection> sectionsOf(const ArmySummaryData& summary) {
    std::vector<ArmySummarySection> out;
    if (!summary.unitRows.empty())
        out.push_back({"Units", "Name", {"M", "T", "Sv", "InSv", "W", "Ld", "OC"}, {3.0, 1.0, 1.0, 1.0, 1.2, 1.0, 1.0, 1.0}, false,
                       &summary.unitRows});
    if (!summary.rangedRows.empty())
        out.push_back({"Ranged Weapons", "Weapon", {"Range", "A", "BS", "S", "AP", "D"}, {3.2, 1.1, 0.7, 0.7, 0.7, 0.8, 0.8}, true,
                       &summary.rangedRows});
    if (!summary.meleeRows.empty())
        out.push_back({"Melee Weapons", "Weapon", {"A", "WS", "S", "AP", "D"}, {3.2, 0.7, 0.7, 0.7, 0.8, 0.8}, true,
                       &summary.meleeRows});
    return out;
}

std::string buildArmySummaryText(std::string_view listDisplayName, const ArmySummaryData& summary) {
    std::string out = "Tallyhorn Profiles Summary\n";
    out += cell(std::string(listDisplayName));
    out += "\n";
    for (const auto& section : sectionsOf(summary)) {
        out += "\n" + section.title + "\n";
        std::string header = section.nameHeader;
        for (const auto& h : section.statHeaders) header += "\t" + h;
        if (section.hasKeywords) header += "\tKeywords";
        out += header + "\n";
        for (const auto& row : *section.rows) {
            std::string line = cell(row.name);
            for (const auto& v : row.values) line += "\t" + cell(v);
            if (section.hasKeywords) line += "\t" + cell(row.keywords);
            out += line + "\n";
        }
    }
    return out;
}

}  // namespace tallyhorn::army_summary
