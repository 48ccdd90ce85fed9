#pragma once

#include "core/hobby/hobby_allocation.h"
#include "core/hobby/hobby_stages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

class ArmyList;

// The bucket id of a list's models that no collection entry covers.
inline constexpr std::string_view kHobbyUntrackedBucketId = "__untracked__";

// The models of one list at one stage (or untracked), with their points and model groups.
struct HobbyStageBucket {
    std::string stageId;
    std::string label;
    std::int64_t count = 0;
    std::int64_t points = 0;
    HobbyCounts groups;  // model-group name -> models

    bool operator==(const HobbyStageBucket&) const = default;
};

struct HobbyListAggregate {
    std::vector<HobbyStageBucket> buckets;  // the last stage first, untracked last; empty ones left out
    std::int64_t totalModels = 0;           // models of the list's trackable units
};

// One section of the hobby share card.
struct HobbyExportSection {
    std::string label;
    std::uint32_t color = 0;  // 0xRRGGBB
    std::int64_t count = 0;
    std::int64_t points = 0;  // shown from 1
    std::vector<std::string> lines;

    bool operator==(const HobbyExportSection&) const = default;
};

// Everything the hobby share dialog shows.
struct HobbyExportContent {
    std::string centreText;
    HobbyCounts stagePoints;  // stage id or "untracked" -> points
    HobbyCounts stageCounts;  // stage id or "untracked" -> models
    std::vector<HobbyExportSection> sections;
    std::string shareText;
    std::string title;
    std::string summaryLine;
    std::optional<std::string> subtitle;
};

// The list's models per stage of the active pipeline, from the share of the collection its units
// hold; points only when `countPoints`.
HobbyListAggregate aggregateListHobbyBuckets(const ArmyList& list, const HobbyCollectionReader& store, bool countPoints);
// The untracked grey, else the colour of the active stage (grey for an unknown one).
std::uint32_t hobbyListBucketColor(std::string_view stageId);
// The faction of "Grand faction - Faction - ...": the part after the first " - ".
std::string hobbySimplifiedFaction(std::string_view catalogueName);
// "Built+: 3 (50%) · ~120 pts"-style footer figures shared by the text exports.
std::string hobbyCumulativeTextLine(std::string_view label, std::int64_t count, std::int64_t total, std::int64_t points);
// The plain-text summary of one list.
std::string hobbyListTextExport(const std::string& title, const std::vector<HobbyStageBucket>& buckets,
                                std::int64_t totalModels);
// The share dialog's content for a list.
HobbyExportContent listHobbyExportContent(const ArmyList& list, const HobbyListAggregate& aggregate);

}  // namespace tallyhorn
