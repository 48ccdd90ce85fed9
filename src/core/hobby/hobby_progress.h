#pragma once

#include "core/hobby/hobby_collection_entry.h"
#include "core/hobby/hobby_figures.h"
#include "core/hobby/hobby_list_export.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

// The collection's tracked units of one faction, as the progress screen's card shows them.
struct HobbyFactionGroup {
    std::string name;                             // simplified faction name
    std::vector<HobbyCollectionEntry> entries;    // with tracked models, by name ignoring case
    std::vector<HobbyCollectionEntry> noteEntries;  // with a note, tracked or not, same order
    std::int64_t paintedCount = 0;                // models at "painted" or a later stage
    std::int64_t total = 0;                       // tracked models
};

// One stage of a faction, latest stage first; lines are (display name, models).
struct HobbyFactionStageSection {
    std::string label;
    std::uint32_t color = 0;
    std::int64_t count = 0;
    std::int64_t points = 0;
    std::vector<std::pair<std::string, std::int64_t>> lines;
};

// The faction of an entry's catalogue text: the part after its first " - " (up to the next),
// trimmed; empty for an entry that has none.
std::string hobbyProgressFactionName(std::string_view catalogueText);
// Factions with tracked models, by name ignoring case; a faction with only notes gets none.
std::vector<HobbyFactionGroup> groupHobbyFactions(const std::vector<HobbyCollectionEntry>& entries);
// Stage id -> models of the group's entries.
HobbyCounts hobbyFactionStageTotals(const HobbyFactionGroup& group);
// Stage id -> estimated points; empty when `countPoints` is off.
HobbyCounts hobbyFactionStagePoints(const HobbyFactionGroup& group, bool countPoints);
// The entry's label of a model group, else the unit's name.
std::string hobbyEntryGroupName(const HobbyCollectionEntry& entry, const std::string& groupId);
std::vector<HobbyFactionStageSection> hobbyFactionStageSections(const HobbyFactionGroup& group, bool countPoints);
std::vector<HobbyStageBreakdownSection> hobbyFactionBreakdownSections(const HobbyFactionGroup& group,
                                                                     const std::vector<HobbyFactionStageSection>& sections);
// The plain-text progress of one faction.
std::string hobbyFactionTextExport(const HobbyFactionGroup& group, bool countPoints);
// The share dialog's content for one faction.
HobbyExportContent hobbyFactionExportContent(const HobbyFactionGroup& group, bool countPoints);

}  // namespace tallyhorn
