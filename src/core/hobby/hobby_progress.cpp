/*
 * Gathers the collection's entries into factions and derives each faction's stage figures,
 * breakdown and share texts. groupHobbyFactions runs first and fills in the totals that later
 * functions use as divisor and headline, so a group made any other way needs total and
 * paintedCount set. hobbyFactionStageSections then makes the lines per stage, while the stage
 * totals and points feed the chart and the cumulative lines. Groups hold copies of the entries,
 * and paintedCount depends on the stage order at grouping time, so groups must be rebuilt when the
 * collection or the pipeline changes.
 */
#include "core/hobby/hobby_progress.h"

#include "core/util/ascii_case.h"
#include "core/util/text_utils.h"

#include <algorithm>

namespace tallyhorn {
namespace {

// The sort is stable, so entries whose names differ only in case keep the order they came in.
void sortByName(std::vector<HobbyCollectionEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const HobbyCollectionEntry& a, const HobbyCollectionEntry& b) { return toLowerAscii(a.name) < toLowerAscii(b.name); });
}

std::int64_t sectionPoints(const std::vector<HobbyFactionStageSection>& sections) {
    std::int64_t sum = 0;
    for (const auto& s : sections)
        if (s.points >= 1) sum += s.points;
    return sum;
}

}  // namespace

std::string hobbyProgressFactionName(std::string_view catalogueText) {
    return std::string(TextUtils::trim(hobbySimplifiedFaction(catalogueText)));
}

std::vector<HobbyFactionGroup> groupHobbyFactions(const std::vector<HobbyCollectionEntry>& entries) {
    std::vector<HobbyFactionGroup> groups;
    std::vector<std::pair<std::string, std::vector<HobbyCollectionEntry>>> notesByFaction;
    // Finds the group by its exact name, case included, or appends it. The returned reference
    // holds only until the next new group, since push_back may move the storage; the caller below
    // uses it at once.
    const auto groupOf = [&](const std::string& name) -> HobbyFactionGroup& {
        for (auto& g : groups)
            if (g.name == name) return g;
        groups.push_back({name, {}, {}, 0, 0});
        return groups.back();
    };
    for (const HobbyCollectionEntry& entry : entries) {
        const std::string faction = hobbyProgressFactionName(entry.faction);
        if (faction.empty()) continue;
        // Notes are collected apart from the groups because a note alone must not create a
        // faction; notes of a faction without tracked models end up in no group.
        if (!entry.notes.empty()) {
            auto it = std::find_if(notesByFaction.begin(), notesByFaction.end(), [&](const auto& p) { return p.first == faction; });
            if (it == notesByFaction.end()) it = notesByFaction.insert(notesByFaction.end(), {faction, {}});
            it->second.push_back(entry);
        }
        if (entry.totalTracked() > 0) groupOf(faction).entries.push_back(entry);
    }
    const int painted = hobbyStageIndex("painted");
    for (auto& g : groups) {
        for (auto& [faction, notes] : notesByFaction)
            if (faction == g.name) g.noteEntries = notes;
        sortByName(g.entries);
        sortByName(g.noteEntries);
        for (const auto& e : g.entries) {
            // The index is -1 when the pipeline has no "painted" stage; the painted count then
            // stays 0.
            if (painted >= 0) g.paintedCount += e.atOrBeyond(painted);
            g.total += e.totalTracked();
        }
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const HobbyFactionGroup& a, const HobbyFactionGroup& b) { return toLowerAscii(a.name) < toLowerAscii(b.name); });
    return groups;
}

// Drops the model-group part of the keys, so 2 under "built" and 3 under "g::built" become 5 under
// "built". Stages outside the active pipeline stay in the map; hobbyAtOrBeyondTotal passes over
// them.
HobbyCounts hobbyFactionStageTotals(const HobbyFactionGroup& group) {
    HobbyCounts totals;
    for (const auto& e : group.entries)
        for (const auto& [key, n] : e.stageCounts)
            if (n != 0) addHobbyCount(totals, hobbyStageIdOfKey(key), n);
    return totals;
}

HobbyCounts hobbyFactionStagePoints(const HobbyFactionGroup& group, bool countPoints) {
    HobbyCounts points;
    if (!countPoints) return points;
    for (const auto& e : group.entries) {
        // An entry without an estimate adds no points although its models still count in the
        // totals, so the points may cover just part of a stage.
        if (e.pointsPerModel < 1) continue;
        for (const auto& [key, n] : e.stageCounts)
            if (n != 0) addHobbyCount(points, hobbyStageIdOfKey(key), n * e.pointsPerModel);
    }
    return points;
}

std::string hobbyEntryGroupName(const HobbyCollectionEntry& entry, const std::string& groupId) {
    if (!groupId.empty())
        if (const std::string* label = entry.groupNames.find(groupId); label && !label->empty()) return *label;
    return entry.name;
}

std::vector<HobbyFactionStageSection> hobbyFactionStageSections(const HobbyFactionGroup& group, bool countPoints) {
    // Split once per entry, since the loop over the stages walks all entries each time; split[i]
    // belongs to group.entries[i].
    std::vector<InsertionOrderedMap<HobbyCounts>> split;
    split.reserve(group.entries.size());
    for (const auto& e : group.entries) split.push_back(hobbyCountsByGroup(e.stageCounts));
    std::vector<HobbyFactionStageSection> out;
    const auto& stages = kHobbyStages();
    for (auto s = stages.rbegin(); s != stages.rend(); ++s) {
        HobbyFactionStageSection section{s->label, s->color, 0, 0, {}};
        for (std::size_t i = 0; i < group.entries.size(); ++i) {
            const HobbyCollectionEntry& entry = group.entries[i];
            for (const auto& [groupId, byStage] : split[i]) {
                const std::int64_t* n = byStage.find(s->id);
                if (!n || *n <= 0) continue;
                // One line per unit and model group, not merged by name: two units of the same
                // name give two lines, unlike the list export, which adds up equal names within a
                // bucket.
                section.lines.emplace_back(hobbyEntryGroupName(entry, groupId), *n);
                section.count += *n;
                if (countPoints && entry.pointsPerModel > 0) section.points += *n * entry.pointsPerModel;
            }
        }
        if (section.lines.empty()) continue;
        std::stable_sort(section.lines.begin(), section.lines.end(),
                         [](const auto& a, const auto& b) { return toLowerAscii(a.first) < toLowerAscii(b.first); });
        out.push_back(std::move(section));
    }
    return out;
}

std::vector<HobbyStageBreakdownSection> hobbyFactionBreakdownSections(const HobbyFactionGroup& group,
                                                                     const std::vector<HobbyFactionStageSection>& sections) {
    std::vector<HobbyStageBreakdownSection> out;
    for (const auto& s : sections) {
        HobbyStageBreakdownSection b;
        b.label = s.label;
        b.color = s.color;
        b.count = s.count;
        b.points = s.points;
        // Left unset for a group without models, which makes the heading omit the brackets. The
        // value stays unrounded: 2 of 3 models remain 66.67 until hobbyBreakdownHeading writes
        // 67%.
        if (group.total >= 1) b.percentage = static_cast<double>(s.count) / static_cast<double>(group.total) * 100.0;
        for (const auto& [name, n] : s.lines) b.lines.push_back(std::to_string(n) + "x " + name);
        out.push_back(std::move(b));
    }
    return out;
}

std::string hobbyFactionTextExport(const HobbyFactionGroup& group, bool countPoints) {
    const auto sections = hobbyFactionStageSections(group, countPoints);
    const HobbyCounts totals = hobbyFactionStageTotals(group);
    const HobbyCounts points = hobbyFactionStagePoints(group, countPoints);
    std::string out = "Tallyhorn Hobby Progress\n" + group.name + "\n\n";
    for (const auto& s : sections) {
        out += s.label + " (" + std::to_string(s.count);
        if (s.points >= 1) out += ", ~" + std::to_string(s.points) + " pts";
        out += "):\n";
        for (const auto& [name, n] : s.lines) out += "  - " + std::to_string(n) + "x " + name + "\n";
        out += "\n";
    }
    const std::int64_t n = group.total;
    out += hobbyModelsText(n) + " tracked";
    if (const std::int64_t total = sectionPoints(sections); total >= 1) out += " (~" + std::to_string(total) + " pts)";
    out += "\n";
    // With points switched off the points map is empty, so both sums are 0 and the lines end after
    // the percentage.
    out += hobbyCumulativeTextLine("Built+", hobbyAtOrBeyondTotal(totals, "built"), n, hobbyAtOrBeyondTotal(points, "built")) + "\n";
    out += hobbyCumulativeTextLine("Painted+", hobbyAtOrBeyondTotal(totals, "painted"), n, hobbyAtOrBeyondTotal(points, "painted")) +
           "\n";
    return out;
}

HobbyExportContent hobbyFactionExportContent(const HobbyFactionGroup& group, bool countPoints) {
    HobbyExportContent out;
    const auto sections = hobbyFactionStageSections(group, countPoints);
    out.centreText = std::to_string(hobbyPercent(group.paintedCount, group.total)) + "%";
    out.stagePoints = hobbyFactionStagePoints(group, countPoints);
    out.stageCounts = hobbyFactionStageTotals(group);
    for (const auto& s : sections) {
        HobbyExportSection section{s.label, s.color, s.count, s.points, {}};
        for (const auto& [name, n] : s.lines) section.lines.push_back(std::to_string(n) + "x " + name);
        out.sections.push_back(std::move(section));
    }
    // The text export builds its own sections from the same group; passing the same countPoints
    // keeps card and text in agreement.
    out.shareText = hobbyFactionTextExport(group, countPoints);
    out.title = group.name;
    out.summaryLine = hobbyModelsText(group.total) + " tracked";
    if (const std::int64_t total = sectionPoints(sections); total >= 1) out.summaryLine += " \u00B7 ~" + std::to_string(total) + " pts";
    return out;
}

}  // namespace tallyhorn
