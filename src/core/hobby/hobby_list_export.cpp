/*
 * Sums up how far the models of one army list have got in the hobby pipeline and renders that as
 * share-card content and plain text. aggregateListHobbyBuckets comes first: it spreads the
 * allocated models of each unit over one bucket per active stage, puts the rest under untracked
 * and returns the non-empty buckets. listHobbyExportContent takes that result and builds the chart
 * maps, the sections and, through hobbyListTextExport, the share text. Both steps read the active
 * pipeline, so an aggregate must be made again after the stages change.
 */
#include "core/hobby/hobby_list_export.h"

#include "core/gamedata/game_data_ids.h"
#include "core/hobby/hobby_figures.h"
#include "core/roster/army_list.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"

#include "core/util/ascii_case.h"
#include "core/util/text_utils.h"

#include <algorithm>
#include <cmath>

namespace tallyhorn {
namespace {

// "3x Name" lines of a bucket's groups, by name ignoring case.
std::vector<std::pair<std::string, std::int64_t>> sortedGroups(const HobbyCounts& groups) {
    std::vector<std::pair<std::string, std::int64_t>> out(groups.begin(), groups.end());
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return toLowerAscii(a.first) < toLowerAscii(b.first); });
    return out;
}

// Buckets carry "__untracked__" while the donut looks up "untracked"; without this mapping
// hobbyDonutCategories would miss those models.
std::string stageKeyOf(const HobbyStageBucket& bucket) {
    return bucket.stageId == kHobbyUntrackedBucketId ? std::string(kHobbyUntrackedKey) : bucket.stageId;
}

// Adds up models, or points, from the named stage to the end of the pipeline. The untracked bucket
// has index -1 and so falls below a valid start; a stage missing from the pipeline yields 0, since
// a start of -1 would let every bucket through.
std::int64_t atOrBeyond(const std::vector<HobbyStageBucket>& buckets, std::string_view stageId, bool points) {
    const int from = hobbyStageIndex(stageId);
    if (from < 0) return 0;
    std::int64_t sum = 0;
    for (const auto& b : buckets) {
        if (hobbyStageIndex(b.stageId) < from) continue;
        if (!points) sum += b.count;
        else if (b.points > 0) sum += b.points;
    }
    return sum;
}

}  // namespace

HobbyListAggregate aggregateListHobbyBuckets(const ArmyList& list, const HobbyCollectionReader& store, bool countPoints) {
    std::vector<HobbyStageBucket> buckets;
    const auto& stages = kHobbyStages();
    for (auto s = stages.rbegin(); s != stages.rend(); ++s) buckets.push_back({s->id, s->label, 0, 0, {}});
    buckets.push_back({std::string(kHobbyUntrackedBucketId), std::string(kHobbyUntrackedLabel), 0, 0, {}});
    // Stays valid because no bucket is added after this line; another push_back could move the
    // storage and leave the reference dangling.
    HobbyStageBucket& untracked = buckets.back();
    const auto bucketFor = [&](std::string_view stageId) -> HobbyStageBucket* {
        // Stops before the last bucket, so models reach untracked only through the subtraction
        // below, never through a stage id.
        for (std::size_t i = 0; i + 1 < buckets.size(); ++i)
            if (buckets[i].stageId == stageId) return &buckets[i];
        return nullptr;
    };

    std::int64_t total = 0;
    // A copy: asking for model groups below may empty the shared cache when no clearing is scheduled.
    const std::vector<HobbyAllocation> allocations = allocateForListCached(list, store);
    // Summarised for saved lists of any game system: points as the list's own cost lines name them.
    const CostNames names = CostNames::ofList(list);
    for (const HobbyAllocation& allocation : allocations) {
        const Selection& unit = *allocation.selection;
        const std::vector<HobbyModelGroup>& groups = hobbyModelGroupsFor(unit);
        std::int64_t models = 0;
        for (const auto& g : groups) models += g.count;
        const std::int64_t unitPoints = countPoints ? CostService::calculateSelectionPoints(unit, names) : 0;
        // Rounded per model before it is multiplied, so stage points are estimates: a 100-point
        // unit of 3 models gives 33 each and 99 for all three. A unit without models gives 0
        // instead of a division by zero.
        const std::int64_t perModel =
            models < 1 ? 0 : static_cast<std::int64_t>(std::llround(static_cast<double>(unitPoints) / static_cast<double>(models)));
        const auto groupName = [&](const std::string& groupId) {
            for (const auto& g : groups)
                if (g.groupId == groupId) return g.label;
            // Reached when the counts name a group id that matches none of the unit's groups.
            return unit.name;
        };
        const InsertionOrderedMap<HobbyCounts> split = hobbyCountsByGroup(allocation.counts);
        for (const auto& [groupId, byStage] : split) {
            const std::string name = groupName(groupId);
            for (const auto& [stageId, k] : byStage) {
                if (k <= 0) continue;
                HobbyStageBucket* bucket = bucketFor(stageId);
                if (!bucket) continue;
                bucket->count += k;
                bucket->points += k * perModel;
                addHobbyCount(bucket->groups, name, k);
            }
        }
        // What the allocation leaves open counts as untracked, group by group: 5 models with 3
        // allotted leave 2. A group with more allotted than it holds gives a negative rest, which
        // is ignored and does not offset another group.
        for (const auto& g : groups) {
            std::int64_t allotted = 0;
            if (const HobbyCounts* byStage = split.find(g.groupId))
                for (const auto& [stageId, k] : *byStage)
                    if (k > 0) allotted += k;
            const std::int64_t missing = g.count - allotted;
            if (missing >= 1) {
                untracked.count += missing;
                untracked.points += missing * perModel;
                addHobbyCount(untracked.groups, g.label, missing);
            }
        }
        total += models;
    }
    HobbyListAggregate out;
    for (auto& b : buckets)
        if (b.count > 0) out.buckets.push_back(std::move(b));
    out.totalModels = total;
    return out;
}

std::uint32_t hobbyListBucketColor(std::string_view stageId) {
    if (stageId == kHobbyUntrackedBucketId) return kHobbyUntrackedColour;
    if (auto stage = hobbyStageById(stageId)) return stage->color;
    return kHobbyUntrackedColour;
}

// Takes the text between the first and the second separator: "A - B - C" and "A - B" both give
// "B", and a name without a separator comes back whole. Outer spaces stay, so callers trim the
// result.
std::string hobbySimplifiedFaction(std::string_view name) {
    static constexpr std::string_view sep = " - ";
    const auto first = name.find(sep);
    if (first == std::string_view::npos) return std::string(name);
    const std::string_view rest = name.substr(first + sep.size());
    return std::string(rest.substr(0, rest.find(sep)));
}

std::string hobbyCumulativeTextLine(std::string_view label, std::int64_t count, std::int64_t total, std::int64_t points) {
    std::string out = std::string(label) + ": " + std::to_string(count) + " (" + std::to_string(hobbyPercent(count, total)) + "%)";
    if (points >= 1) out += " \u00B7 ~" + std::to_string(points) + " pts";
    return out;
}

std::string hobbyListTextExport(const std::string& title, const std::vector<HobbyStageBucket>& buckets, std::int64_t totalModels) {
    std::string out = "Tallyhorn Hobby Summary\n" + title + "\n\n";
    for (const auto& b : buckets) {
        out += b.label + " (" + std::to_string(b.count);
        if (b.points >= 1) out += ", ~" + std::to_string(b.points) + " pts";
        out += "):\n";
        for (const auto& [name, n] : sortedGroups(b.groups)) out += "  - " + std::to_string(n) + "x " + name + "\n";
        out += "\n";
    }
    out += hobbyModelsText(totalModels) + " total\n";
    // The two closing figures are cumulative and overlap: in the built-in order the painted models
    // are part of Built+ as well.
    out += hobbyCumulativeTextLine("Built+", atOrBeyond(buckets, "built", false), totalModels, atOrBeyond(buckets, "built", true)) + "\n";
    out += hobbyCumulativeTextLine("Painted+", atOrBeyond(buckets, "painted", false), totalModels,
                                   atOrBeyond(buckets, "painted", true)) +
           "\n";
    return out;
}

HobbyExportContent listHobbyExportContent(const ArmyList& list, const HobbyListAggregate& aggregate) {
    HobbyExportContent out;
    const std::int64_t n = aggregate.totalModels;
    out.title = homebrewListDisplayName(list.name, list.catalogue);
    // The first force alone names the faction; without a force, or when trimming leaves nothing,
    // the subtitle stays unset.
    if (!list.forces().empty()) {
        std::string faction(TextUtils::trim(hobbySimplifiedFaction(list.forces().front()->catalogueName)));
        if (!faction.empty()) out.subtitle = std::move(faction);
    }
    for (const auto& b : aggregate.buckets) {
        if (b.count <= 0) continue;
        out.stageCounts.set(stageKeyOf(b), b.count);
        if (b.points > 0) out.stagePoints.set(stageKeyOf(b), b.points);
    }
    // Measured against all models, untracked ones included: 3 painted of 12 give 25%, even if 4 of
    // the 12 are untracked.
    out.centreText = std::to_string(hobbyPercent(atOrBeyond(aggregate.buckets, "painted", false), n)) + "%";
    for (const auto& b : aggregate.buckets) {
        HobbyExportSection section{b.label, hobbyListBucketColor(b.stageId), b.count, b.points, {}};
        for (const auto& [name, k] : sortedGroups(b.groups)) section.lines.push_back(std::to_string(k) + "x " + name);
        out.sections.push_back(std::move(section));
    }
    out.summaryLine = hobbyModelsText(n) + " total";
    out.shareText = hobbyListTextExport(out.title, aggregate.buckets, n);
    return out;
}

}  // namespace tallyhorn
