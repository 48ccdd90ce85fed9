// The progress screen's roll-up of the collection by faction: grouping, painted counts, stage
// sections and the faction's text export.
#include "core/hobby/hobby_progress.h"

#include <gtest/gtest.h>

namespace tallyhorn::test {
namespace {

HobbyCounts hobbyProgressCounts(std::initializer_list<std::pair<std::string, std::int64_t>> values) {
    HobbyCounts out;
    for (const auto& [k, v] : values) out.set(k, v);
    return out;
}

// Notes, points and groups come here in the reverse of the constructor's order, so that the
// arguments used most often can be given without the rest. The time is fixed at 0.
HobbyCollectionEntry entry(const std::string& id, const std::string& name, const std::string& faction, HobbyCounts stageCounts,
                           std::string notes = "", std::int64_t pointsPerModel = 0, InsertionOrderedMap<std::string> groups = {}) {
    return HobbyCollectionEntry(id, name, faction, "sys", stageCounts, DateTime{0, true}, std::move(groups), pointsPerModel, std::move(notes));
}

std::vector<std::string> names(const std::vector<HobbyFactionGroup>& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) out.push_back(g.name);
    return out;
}

class HobbyProgressTest : public ::testing::Test {
protected:
    // The stage list is shared by the process, and the last test replaces it, so it is put back
    // after each test.
    ~HobbyProgressTest() override { HobbyStageList::shared().reset(); }
};

TEST_F(HobbyProgressTest, FactionsComeFromTheCatalogueTextAndBlankOnesAreLeftOut) {
    // Seven entries give four groups. "d" and "e" have a blank faction, and "f" has nothing after
    // its separator, which counts as blank too.
    const std::vector<HobbyCollectionEntry> entries = {
        entry("a", "A", "Imperium - Space Marines", hobbyProgressCounts({{"built", 1}})),
        entry("b", "B", "Xenos - Aeldari - Craftworlds", hobbyProgressCounts({{"built", 1}})),
        entry("c", "C", "Necrons", hobbyProgressCounts({{"built", 1}})),
        entry("d", "D", "", hobbyProgressCounts({{"built", 1}})),
        entry("e", "E", "   ", hobbyProgressCounts({{"built", 1}})),
        entry("f", "F", "Chaos - ", hobbyProgressCounts({{"built", 1}})),
        entry("g", "G", "necrons", hobbyProgressCounts({{"built", 1}})),
    };
    EXPECT_EQ(names(groupHobbyFactions(entries)), (std::vector<std::string>{"Aeldari", "Necrons", "necrons", "Space Marines"}))
        << "sorted ignoring case; names differing in case stay apart";
}

TEST_F(HobbyProgressTest, NoteOnlyUnitsShowAsNotesOfTrackedFactionsOnly) {
    // An entry without counts does not open a faction. "b" joins Orks as a note because "a" has
    // tracked models there, while Tau has only a note and gets no group. The one tracked entry and
    // the note are kept in separate lists.
    const std::vector<HobbyCollectionEntry> entries = {
        entry("a", "Zeta", "X - Orks", hobbyProgressCounts({{"built", 2}})),
        entry("b", "alpha", "X - Orks", {}, "a note"),
        entry("c", "Gamma", "X - Tau", {}, "only a note"),
    };
    const auto groups = groupHobbyFactions(entries);
    ASSERT_EQ(names(groups), (std::vector<std::string>{"Orks"}));
    ASSERT_EQ(groups[0].entries.size(), 1u);
    ASSERT_EQ(groups[0].noteEntries.size(), 1u);
    EXPECT_EQ(groups[0].noteEntries[0].name, "alpha");
}

TEST_F(HobbyProgressTest, LaterStagesCountAsPainted) {
    // Painted and based together make 3 + 1 = 4 of 10 models. The centre text shows this painted
    // share of 40%; the share at or beyond built would be 100%.
    const std::vector<HobbyCollectionEntry> entries = {
        entry("a", "A", "X - Orks", hobbyProgressCounts({{"boy::painted", 3}, {"boy::based", 1}, {"boy::built", 6}})),
    };
    const auto groups = groupHobbyFactions(entries);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].paintedCount, 4);
    EXPECT_EQ(groups[0].total, 10);
    const HobbyExportContent content = hobbyFactionExportContent(groups[0], false);
    EXPECT_EQ(content.centreText, "40%");
    EXPECT_NE(content.shareText.find("Painted+: 4 (40%)\n"), std::string::npos) << content.shareText;
    // The group prefix "boy" is gone here: the faction's totals are kept per stage only.
    EXPECT_EQ(hobbyFactionStageTotals(groups[0]), hobbyProgressCounts({{"painted", 3}, {"based", 1}, {"built", 6}}));
}

TEST_F(HobbyProgressTest, SectionsRunLatestFirstWithLinesByDisplayName) {
    InsertionOrderedMap<std::string> labels;
    // Only "sgt" has a label. The "boy" group has none and the count of "Boss" has no prefix, so
    // those lines fall back to the name of their entry.
    labels.set("sgt", "Sergeant");
    const std::vector<HobbyCollectionEntry> entries = {
        entry("a", "Squad", "X - Orks", hobbyProgressCounts({{"boy::painted", 4}, {"sgt::painted", 1}, {"boy::built", 2}}), "", 10, labels),
        entry("b", "Boss", "X - Orks", hobbyProgressCounts({{"painted", 1}})),
    };
    const auto groups = groupHobbyFactions(entries);
    const auto sections = hobbyFactionStageSections(groups[0], true);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].label, "Painted");
    // 4 + 1 from the squad and 1 from the boss make 6. Only the squad has an estimate, so the
    // points are 5 * 10 = 50.
    EXPECT_EQ(sections[0].count, 6);
    EXPECT_EQ(sections[0].points, 50) << "points only from the entry with an estimate";
    // Sorted by the name shown, so "Boss" leads although its entry was given last.
    EXPECT_EQ(sections[0].lines, (std::vector<std::pair<std::string, std::int64_t>>{{"Boss", 1}, {"Sergeant", 1}, {"Squad", 4}}));
    EXPECT_EQ(sections[1].label, "Built");
    const auto breakdown = hobbyFactionBreakdownSections(groups[0], sections);
    ASSERT_TRUE(breakdown[0].percentage.has_value());
    // The share is taken over the whole faction: 6 painted of 8 models, with the 2 built ones
    // making up the rest.
    EXPECT_DOUBLE_EQ(*breakdown[0].percentage, 75.0);
    EXPECT_EQ(breakdown[0].lines.front(), "1x Boss");
    for (const auto& s : hobbyFactionStageSections(groups[0], false)) EXPECT_EQ(s.points, 0);
    // With points switched off the map has no keys at all, whereas the sections above stay and
    // carry 0.
    EXPECT_TRUE(hobbyFactionStagePoints(groups[0], false).empty());
}

TEST_F(HobbyProgressTest, TheFactionTextExport) {
    const std::vector<HobbyCollectionEntry> entries = {
        entry("a", "Squad", "X - Orks", hobbyProgressCounts({{"boy::painted", 2}, {"boy::built", 2}}), "", 10),
    };
    const auto groups = groupHobbyFactions(entries);
    // At 10 points a model each section is worth 20. Built+ includes the painted models as well,
    // so it reaches all 4 models and 40 points, while Painted+ stays at 2 and 20.
    EXPECT_EQ(hobbyFactionTextExport(groups[0], true),
              "Tallyhorn Hobby Progress\nOrks\n\n"
              "Painted (2, ~20 pts):\n  - 2x Squad\n\n"
              "Built (2, ~20 pts):\n  - 2x Squad\n\n"
              "4 models tracked (~40 pts)\n"
              "Built+: 4 (100%) \u00B7 ~40 pts\n"
              "Painted+: 2 (50%) \u00B7 ~20 pts\n");
    // The same total is joined by a middle dot here, where the text export puts it in brackets.
    EXPECT_EQ(hobbyFactionExportContent(groups[0], true).summaryLine, "4 models tracked \u00B7 ~40 pts");
    EXPECT_EQ(hobbyFactionTextExport(groups[0], false),
              "Tallyhorn Hobby Progress\nOrks\n\n"
              "Painted (2):\n  - 2x Squad\n\n"
              "Built (2):\n  - 2x Squad\n\n"
              "4 models tracked\n"
              "Built+: 4 (100%)\n"
              "Painted+: 2 (50%)\n");
}

TEST_F(HobbyProgressTest, ACustomStageBetweenUnbuiltAndBuiltCountsForNeither) {
    auto stages = builtInHobbyStages();
    // Position 1 puts the new stage between unbuilt and built. Its 3 models count in the total of
    // 4 but in neither footer line, so the one based model gives 25% for both.
    stages.insert(stages.begin() + 1, HobbyStage{"cabc12", "Sorted", 0x112233, true});
    HobbyStageList::shared().replace(stages);
    const std::vector<HobbyCollectionEntry> entries = {entry("a", "A", "X - Orks", hobbyProgressCounts({{"cabc12", 3}, {"based", 1}}))};
    const auto groups = groupHobbyFactions(entries);
    const std::string text = hobbyFactionTextExport(groups[0], false);
    EXPECT_NE(text.find("Built+: 1 (25%)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Painted+: 1 (25%)\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace tallyhorn::test
