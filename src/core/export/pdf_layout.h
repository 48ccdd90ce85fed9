#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/export/army_summary.h"

namespace tallyhorn {

class ArmyList;
struct Selection;

// One table of a PDF: header texts, rows of cell texts and the width factor of each column.
struct PdfTable {
    std::string title;                          // empty: no title line above the table
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::vector<double> widths;                 // one per column, shares of the full width
    std::vector<bool> smallColumns;             // per column: keyword cells written smaller
};

// A heading with an optional sub-line and description (abilities and rules of a unit block).
struct PdfTextEntry {
    std::string heading;
    std::string subLine;                        // written when not empty and not "-"
    std::string description;                    // written when not empty after trimming
};

// One unit block of the list PDF: a unit, a unit with its attached leaders, or identical units.
struct PdfUnitBlock {
    std::vector<const Selection*> selections;   // host first
    std::int64_t count = 1;                     // identical blocks it stands for
    UnitSummaryData summary;
    // Filled by buildUnitBlockContent.
    std::string title;
    std::string info;                           // "10 models  170 pts"
    std::string attachedTo;                     // "Attached to Boyz"; empty: attached to nothing
    PdfTable statTable, weaponTable;            // empty rows: not drawn
    std::vector<PdfTextEntry> entries;          // abilities, then rules
    std::string keywords;                       // lines joined by "\n"; empty: none
};

// The game system's core rules, by which rule texts are left out.
struct CoreRules {
    std::unordered_set<std::string> names;
    std::unordered_set<std::string> ids;
};

// What the two PDFs print, decided without any drawing: which units in which order, the
// merging of identical blocks, the names common to many blocks and each block's texts.
class PdfLayout {
public:
    // The included top-level selections in display order (primary category position among the
    // display categories, -1 first; then by name). "Show/Hide Options" and, in a crusade list,
    // undeployed units are left out.
    static std::vector<const Selection*> collectSortedSelections(const ArmyList& list,
                                                                  const std::vector<std::string>& displayCategories);
    // The merged blocks of the list PDF in print order, with their summaries; attached units
    // share their host's block in an 11th-edition list.
    static std::vector<PdfUnitBlock> buildBlocks(const ArmyList& list, const std::vector<std::string>& displayCategories);
    // Rule and ability names found in at least 10 merged blocks.
    static std::unordered_set<std::string> commonNames(const std::vector<PdfUnitBlock>& blocks);
    // The lines under the list PDF's header (its battle size).
    static std::vector<std::string> headerLines(const ArmyList& list);
    // The title, information, tables, entries and keywords of one block; throws when the
    // block's data cannot be read (the caller leaves the block out and says so).
    static void buildUnitBlockContent(PdfUnitBlock& block, const ArmyList& costList,
                                      const std::unordered_set<std::string>& commonNames, const CoreRules& coreRules);
    static bool isCoreRule(std::string_view name, std::string_view id, const CoreRules& coreRules);

    // The three tables of the summary PDF, those with rows only.
    static std::vector<PdfTable> summaryTables(const ArmySummaryData& data);
};

}  // namespace tallyhorn
