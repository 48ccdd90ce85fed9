/*
 * Checks how the rule books and the mission tables are read. For the books, a publication is found
 * first, its sections form a tree through parentId, containers hang on sections, and components or
 * behaviour types supply the text, either for display or for a search index. ReferenceQueries
 * remembers the core publication it found, and the first test makes sure that this memory ends
 * when other tables are passed in. The mission queries are static and need no such object; they
 * gather objectives, scoring and periods under their missions. Small inline tables cover the odd
 * inputs.
 */
#include "core/reference/reference_queries.h"

#include "core/util/log.h"

#include <gtest/gtest.h>

#include "reference_test_support.h"

namespace tallyhorn {
namespace {

using test::CapturedReferenceLog;
using test::tablesOf;

using Strings = std::vector<std::string>;


// The order is kept, so the comparisons check the sorting as well as the selection.
Strings sectionNames(const std::vector<RuleSection>& sections) {
    Strings out;
    for (const auto& s : sections) out.push_back(s.sectionName);
    return out;
}

// The string is raw for C++ but is still JSON, so the backslash in setupDistance escapes the quote
// for the JSON parser. Some names occur twice: Core Concepts is in two publications, and
// Introduction is both a top section and a child. Chapter Approved goes three levels down, from
// ca-seq to ca-deploy to ca-deep, where its one container sits.
const char* const kBooks = R"({
  "publication": [
    {"id": "pub-named", "name": "Core Rules"},
    {"id": "pub-core", "name": "Warhammer Core", "isCoreRules": true},
    {"id": "pub-ca", "name": "Chapter Approved"}
  ],
  "rule_section": [
    {"id": "s-concepts", "name": "Core Concepts", "publicationId": "pub-core", "displayOrder": 2},
    {"id": "s-round", "name": "The Battle Round", "publicationId": "pub-core", "displayOrder": 1.7},
    {"id": "s-quick", "name": "Quick Start", "publicationId": "pub-core"},
    {"id": "s-quick-sub", "name": "Quick Sub", "parentId": "s-quick"},
    {"id": "s-wrong", "name": "Core Concepts", "publicationId": "pub-named"},
    {"id": "ca-intro", "name": "Introduction", "publicationId": "pub-ca"},
    {"id": "ca-seq", "name": "Mission Sequence", "publicationId": "pub-ca"},
    {"id": "ca-deploy", "name": "Deployment", "parentId": "ca-seq", "displayOrder": 2},
    {"id": "ca-intro-sub", "name": "Introduction", "parentId": "ca-seq", "displayOrder": 1},
    {"id": "ca-deep", "name": "Deep Level", "parentId": "ca-deploy"}
  ],
  "rule_container": [
    {"id": "c-hit", "title": "Hit <b>Rolls</b>", "subtitle": "Shooting", "ruleSectionId": "s-concepts", "displayOrder": 2},
    {"id": "c-intro", "title": "Intro", "containerType": "introduction", "ruleSectionId": "s-concepts"},
    {"id": "c-strat", "title": "Stratagem", "containerType": "stratagem", "ruleSectionId": "s-concepts"},
    {"id": "c-deep", "title": "Deep Strike", "containerType": "behaviourType", "behaviourTypeId": "bt-ds", "ruleSectionId": "s-concepts", "displayOrder": 1},
    {"id": "c-empty", "title": "", "ruleSectionId": "s-concepts", "displayOrder": 3},
    {"id": "c-title", "title": "Title Only", "ruleSectionId": "s-concepts", "displayOrder": 4},
    {"id": "c-quick", "title": "Quick", "ruleSectionId": "s-quick-sub"},
    {"id": "c-ca", "title": "5. Deploy Armies", "ruleSectionId": "ca-deep"}
  ],
  "rule_container_component": [
    {"ruleContainerId": "c-hit", "type": "bullets", "textContent": "-", "displayOrder": 4},
    {"ruleContainerId": "c-hit", "type": "header", "title": "Ignored", "textContent": "Roll", "displayOrder": 1},
    {"ruleContainerId": "c-hit", "textContent": "Roll one <i>D6</i>.", "displayOrder": 2},
    {"ruleContainerId": "c-hit", "type": "loreAccordion", "textContent": "Lore words", "displayOrder": 3},
    {"ruleContainerId": "c-hit", "type": "quote", "textContent": "A saying", "displayOrder": 5},
    {"ruleContainerId": "c-ca", "type": "text", "title": "Step", "textContent": "Place the UNITS."}
  ],
  "behaviour_type": [{"id": "bt-ds", "name": "Deep Strike", "setupDistance": "9\"", "effect": "Arrive later."}]
})";

TEST(ReferenceBooks, SectionsOfEachLevel) {
    CapturedReferenceLog log;
    ReferenceQueries q;
    const auto tables = tablesOf(kBooks);
    // The flagged publication wins over the one named "Core Rules" before it; only the known
    // top-level names are listed, by whole-number display order.
    EXPECT_EQ(q.resolveCoreRulesPublicationId(tables), "pub-core");
    // The order 1.7 is cut to 1 and comes before 2. Quick Start is not among the known names, and
    // the other Core Concepts belongs to pub-named, so neither shows.
    EXPECT_EQ(sectionNames(q.getCoreRuleSections(tables, std::nullopt)), (Strings{"The Battle Round", "Core Concepts"}));
    // Below the top level the parent id decides: Quick Sub has no publication of its own, and its
    // name is not filtered.
    EXPECT_EQ(sectionNames(q.getCoreRuleSections(tables, std::string("s-quick"))), Strings{"Quick Sub"});
    EXPECT_EQ(sectionNames(q.getChapterApprovedSections(tables, std::nullopt)), Strings{"Mission Sequence"});
    // Introduction is listed here as a child, at order 1, while the top section of the same name
    // is left out above.
    EXPECT_EQ(sectionNames(q.getChapterApprovedSections(tables, std::string("ca-seq"))), (Strings{"Introduction", "Deployment"}));
    EXPECT_TRUE(q.hasChapterApproved(tables));
    // The publication name must match in full; a longer name with a year does not count.
    EXPECT_FALSE(q.hasChapterApproved(tablesOf(R"({"publication": [{"id": "x", "name": "Chapter Approved 2025"}]})")));

    ReferenceQueries allTop;
    // An empty name list lifts the filter. Quick Start has no display order, counts as 0 and
    // leads. A second object is used so that q keeps its own names.
    allTop.setCoreRulesTopSectionNames({});
    EXPECT_EQ(sectionNames(allTop.getCoreRuleSections(tables, std::nullopt)), (Strings{"Quick Start", "The Battle Round", "Core Concepts"}));

    // A different table object forgets the stored publication.
    const auto renamed = tablesOf(R"({"publication": [{"id": "other", "name": "Core Rules"}]})");
    // Holding on to pub-core here would send the lookup to a publication that these tables do not
    // have.
    EXPECT_EQ(q.resolveCoreRulesPublicationId(renamed), "other");
    EXPECT_EQ(q.resolveCoreRulesPublicationId(tablesOf(R"({"publication": []})")), std::nullopt);
    EXPECT_EQ(log.count(LogLevel::warning, "Could not resolve core rules publication ID"), 1);
}

TEST(ReferenceBooks, ContainersAndSearchIndexes) {
    CapturedReferenceLog log;
    ReferenceQueries q;
    const auto tables = tablesOf(kBooks);
    // Six containers belong to the section and three are shown, those at orders 1, 2 and 4. The
    // introduction and the stratagem are left out by their type, and c-empty has neither title nor
    // text.
    const auto containers = q.getSectionContainers(tables, "s-concepts");
    ASSERT_EQ(containers.size(), 3u);
    EXPECT_EQ(containers[0].title, "Deep Strike");
    EXPECT_EQ(containers[0].text, "**Set-up distance:** 9\"\n\n**Effect:** Arrive later.");
    EXPECT_EQ(containers[1].title, "Hit Rolls");
    EXPECT_EQ(containers[1].subtitle, "Shooting");
    // The components are taken by display order. The header uses its textContent and ignores its
    // title, the component without a type is read as plain text, the lore and the lone bullet mark
    // are dropped, and the quote is set in underscores.
    EXPECT_EQ(containers[1].text, "**Roll**\nRoll one D6.\n\n_A saying_");
    EXPECT_EQ(containers[2].title, "Title Only");
    EXPECT_EQ(containers[2].text, "");

    const auto core = q.getCoreRulesSearchIndex(tables);
    Strings titles;
    for (const auto& e : core) titles.push_back(e.title + "|" + e.sectionName + "|" + e.rootCategory);
    // The index follows the rows of the container table and not the display order, so Hit Rolls
    // precedes Deep Strike here. Quick is missing because its section lies under Quick Start,
    // which is not a known top section.
    EXPECT_EQ(titles, (Strings{"Hit Rolls|Core Concepts|Core Concepts", "Deep Strike|Core Concepts|Core Concepts",
                               "Title Only|Core Concepts|Core Concepts"}));
    // Raw component texts in lower case; lore adds nothing; behaviour types fill in.
    EXPECT_EQ(core[0].searchText, "hit rolls  - ignored roll  roll one <i>d6</i>.  a saying");
    // The doubled spaces in the text above come from joining title and text for each component,
    // where a missing title leaves its space behind. That text also follows row order, so the
    // bullet at order 4 comes first. Deep Strike has no components and gets its behaviour type's
    // text, bold marks and line breaks included.
    EXPECT_EQ(core[1].searchText, "deep strike **set-up distance:** 9\"\n\n**effect:** arrive later.");

    const auto approved = q.getChapterApprovedSearchIndex(tables);
    ASSERT_EQ(approved.size(), 1u);
    EXPECT_EQ(approved[0].title, "5. Deploy Armies");
    EXPECT_EQ(approved[0].sectionName, "Deep Level");
    // The walk climbs from ca-deep through ca-deploy to ca-seq: the nearest section gives the
    // section name, the topmost one the category.
    EXPECT_EQ(approved[0].rootCategory, "Mission Sequence");
    EXPECT_EQ(approved[0].sectionId, "ca-deep");
    EXPECT_EQ(approved[0].searchText, "5. deploy armies step place the units.");
}

TEST(ReferenceBooks, LoopedSectionsEndTheWalkWithOneWarning) {
    CapturedReferenceLog log;
    ReferenceQueries q;
    // "loop-a" appears twice; the later row makes it a child of its own child.
    const auto tables = tablesOf(R"({
      "publication": [{"id": "ca", "name": "Chapter Approved"}],
      "rule_section": [
        {"id": "loop-a", "name": "Top", "publicationId": "ca"},
        {"id": "loop-b", "name": "Middle", "parentId": "loop-a"},
        {"id": "loop-a", "name": "Again", "parentId": "loop-b"}
      ],
      "rule_container": [{"id": "c", "title": "Inside", "ruleSectionId": "loop-b"}]
    })");
    // From loop-b the walk goes up to loop-a, whose later row points back to loop-b. The container
    // keeps its entry, but as no top is found the category stays empty.
    const auto index = q.getChapterApprovedSearchIndex(tables);
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].sectionName, "Middle");
    EXPECT_EQ(index[0].rootCategory, "");
    EXPECT_EQ(log.count(LogLevel::warning, "form a loop"), 1);
}

TEST(ReferenceBooks, NonNumericDisplayOrderFailsTheCall) {
    ReferenceQueries q;
    // The order is the text "1" and not a number, and section sorting does not convert it. The
    // exception reaches the caller, unlike in the mission queries, where a text order counts as 0.
    const auto tables = tablesOf(R"({"rule_section": [{"id": "a", "parentId": "p", "displayOrder": "1"}]})");
    EXPECT_THROW(q.getCoreRuleSections(tables, std::string("p")), std::exception);
}

// Ids tie these tables together: a matchup names two dispositions and a mission, objectives name
// their mission, and scoring rows and periods name their objective. Several number and flag fields
// hold text, which shows how such values are converted.
const char* const kMissions = R"({
  "force_disposition": [{"id": "fd-a", "name": "Assault"}, {"id": "fd-b", "name": "Guard"}, {"id": "", "name": "No id"}],
  "force_disposition_mission": [
    {"friendlyForceDispositionId": "fd-a", "oppositionForceDispositionId": "fd-b", "primaryMissionId": "pm-1"},
    {"friendlyForceDispositionId": "fd-b", "oppositionForceDispositionId": "fd-a", "primaryMissionId": "pm-2"},
    {"friendlyForceDispositionId": "fd-a", "oppositionForceDispositionId": "fd-a", "primaryMissionId": "pm-gone"},
    {"friendlyForceDispositionId": "fd-a", "oppositionForceDispositionId": "fd-a", "primaryMissionId": "pm-1"},
    {"friendlyForceDispositionId": "fd-a", "primaryMissionId": "pm-1"}
  ],
  "primary_mission": [
    {"id": "pm-1", "name": "Take and Hold", "description": "<b>Hold</b> them."},
    {"id": "pm-2", "name": "Purge", "description": "<p></p>"}
  ],
  "primary_mission_objective": [
    {"id": "o-2", "primaryMissionId": "pm-1", "name": "Later", "displayOrder": 1},
    {"id": "o-1", "primaryMissionId": "pm-1", "name": "Sooner", "displayOrder": "5"},
    {"id": "o-3", "primaryMissionId": "pm-2", "name": "Bad period"}
  ],
  "primary_mission_objective_scoring": [
    {"primaryMissionObjectiveId": "o-2", "scoringCriteria": "b", "victoryPoints": 2.9, "displayOrder": 2},
    {"primaryMissionObjectiveId": "o-2", "scoringCriteria": "a", "victoryPoints": "3", "displayOrder": 1, "isMutuallyExclusive": true},
    {"primaryMissionObjectiveId": "o-2", "scoringCriteria": "c", "victoryPoints": "3.5", "displayOrder": 3, "isMutuallyExclusive": "true"},
    {"primaryMissionObjectiveId": "o-2", "scoringCriteria": "d", "victoryPoints": " 0x10 ", "displayOrder": 4}
  ],
  "primary_mission_objective_scorable_period": [
    {"primaryMissionObjectiveId": "o-2", "scorablePeriod": "thirdBattleRound"},
    {"primaryMissionObjectiveId": "o-2", "scorablePeriod": "endOfBattle"},
    {"primaryMissionObjectiveId": "o-3", "scorablePeriod": "sixthBattleRound"}
  ],
  "primary_mission_action": [{"primaryMissionId": "pm-1", "name": "Cleanse", "effectText": "<b>Done</b>."}],
  "secondary_mission": [
    {"id": "sm-1", "name": "behind Lines"},
    {"id": "sm-2", "name": "Zeal", "isFixedSecondary": true},
    {"id": "sm-3", "name": "Behind lines"},
    {"id": "sm-4", "name": "Assassinate", "isFixedSecondary": "true"},
    {"id": "sm-5", "name": "Bring It Down", "isFixedSecondary": true}
  ],
  "secondary_mission_objective": [
    {"id": "so-2", "secondaryMissionId": "sm-2", "name": "Zeal"},
    {"id": "so-5", "secondaryMissionId": "sm-5", "name": "Down"}
  ],
  "secondary_mission_objective_scoring": [
    {"secondaryMissionObjectiveId": "so-2", "scoringCriteria": "x", "victoryPoints": 4, "victoryPointsCap": "12"},
    {"secondaryMissionObjectiveId": "so-5", "scoringType": "fixed", "victoryPoints": 2, "victoryPointsCap": "many"},
    {"secondaryMissionObjectiveId": "so-5", "scoringType": "special", "victoryPoints": 1},
    {"secondaryMissionObjectiveId": "so-5", "scoringType": "fixed", "victoryPoints": 3}
  ]
})";

TEST(ReferenceMissions, PrimaryMissionsAndMatchups) {
    CapturedReferenceLog log;
    const auto data = ReferenceQueries::getPrimaryMissionData(tablesOf(kMissions));
    // The disposition with an empty id is dropped, leaving two. Of five matchups the one without
    // an opposing side is dropped, while the one naming the unknown pm-gone stays.
    EXPECT_EQ(data.dispositions.size(), 2u);
    EXPECT_EQ(data.matchups.size(), 4u);
    EXPECT_FALSE(data.isEmpty());
    ASSERT_TRUE(data.missionFor("fd-a", "fd-b").has_value());
    // A pair has a direction: fd-a against fd-b gives pm-1, and fd-b against fd-a gives pm-2.
    EXPECT_EQ(data.missionFor("fd-a", "fd-b")->name, "Take and Hold");
    EXPECT_EQ(data.missionFor("fd-b", "fd-a")->name, "Purge");
    // The first matchup of a pair counts even when its mission is unknown.
    EXPECT_FALSE(data.missionFor("fd-a", "fd-a").has_value());
    EXPECT_FALSE(data.missionFor("fd-b", "fd-b").has_value());

    // missionsById is a list of pairs in table order, so 0 and 1 are positions and not ids. The
    // references taken here point into data, which must outlive them.
    const PrimaryMission& hold = data.missionsById.at(0).second;
    EXPECT_EQ(hold.description, "**Hold** them.");
    // Markup with no text inside leaves the description unset, not empty.
    EXPECT_FALSE(data.missionsById.at(1).second.description.has_value());
    ASSERT_EQ(hold.objectives.size(), 2u);
    EXPECT_EQ(hold.objectives[0].name, "Sooner");  // a text display order counts as 0
    const MissionObjective& later = hold.objectives[1];
    std::vector<std::pair<std::string, std::int64_t>> points;
    for (const auto& s : later.scorings) points.emplace_back(s.scoringCriteria, s.victoryPoints);
    // The rows are sorted by display order. The number 2.9 is cut to 2, the text "3" is read as 3,
    // the text "3.5" is not a whole number and becomes 0, and " 0x10 " is trimmed and read as
    // hexadecimal, giving 16.
    EXPECT_EQ(points, (std::vector<std::pair<std::string, std::int64_t>>{{"a", 3}, {"b", 2}, {"c", 0}, {"d", 16}}));
    EXPECT_TRUE(later.scorings[0].isMutuallyExclusive);
    // The flag must be a JSON true; the text "true" does not set it.
    EXPECT_FALSE(later.scorings[2].isMutuallyExclusive);
    // thirdBattleRound becomes the number 3, while endOfBattle sets a flag of its own and adds no
    // round.
    EXPECT_EQ(later.scorableRounds, std::set<int>{3});
    EXPECT_TRUE(later.scorableAtEndOfBattle);
    EXPECT_TRUE(later.hasScorablePeriods());
    // An objective without period rows leaves the rounds unset.
    EXPECT_FALSE(hold.objectives[0].scorableRounds.has_value());
    EXPECT_FALSE(hold.objectives[0].hasScorablePeriods());
    const MissionObjective& bad = data.missionsById.at(1).second.objectives.at(0);
    // Here a period row exists but its value is not recognised, so the rounds are set and empty.
    // Both cases count as having no scorable periods, and the ignored value is named in a warning.
    EXPECT_TRUE(bad.scorableRounds.has_value() && bad.scorableRounds->empty());
    EXPECT_FALSE(bad.hasScorablePeriods());
    EXPECT_EQ(log.count(LogLevel::warning, "Unrecognised scorablePeriod values ignored: sixthBattleRound"), 1);
    ASSERT_EQ(hold.actions.size(), 1u);
    EXPECT_EQ(hold.actions[0].effectText, "**Done**.");

    // A primary_mission table by itself yields no missions and does not count as having them.
    EXPECT_TRUE(ReferenceQueries::getPrimaryMissionData(tablesOf(R"({"primary_mission": [{"id": "p"}]})")).missionsById.empty());
    EXPECT_FALSE(ReferenceQueries::hasPrimaryMissions(tablesOf(R"({"primary_mission": [{"id": "p"}]})")));
    // A matchup and its mission still give empty data when there is no disposition table.
    EXPECT_TRUE(ReferenceQueries::getPrimaryMissionData(
                    tablesOf(R"({"force_disposition_mission": [{"friendlyForceDispositionId": "a", "oppositionForceDispositionId": "b",
                                 "primaryMissionId": "p"}], "primary_mission": [{"id": "p"}]})"))
                    .isEmpty());
    // force_disposition is an object here where a list of rows is expected. The query catches the
    // failure, returns empty data and logs one warning instead of throwing.
    EXPECT_TRUE(ReferenceQueries::getPrimaryMissionData(tablesOf(R"({"force_disposition_mission": [{}], "force_disposition": {}})"))
                    .matchups.empty());
    EXPECT_EQ(log.count(LogLevel::warning, "getPrimaryMissionData failed: "), 1);
}

TEST(ReferenceMissions, SecondaryMissionsFixedFirstThenByName) {
    const auto data = ReferenceQueries::getSecondaryMissionData(tablesOf(kMissions));
    Strings names;
    for (const auto& m : data.missions) names.push_back(m.name);
    // Fixed first; names compared in lower case, equal ones in table order; a text flag is no flag.
    EXPECT_EQ(names, (Strings{"Bring It Down", "Zeal", "Assassinate", "behind Lines", "Behind lines"}));
    const SecondaryMission& down = data.missions[0];
    // A type appears once, in the order first met, though so-5 has two fixed rows with a special
    // one between them.
    EXPECT_EQ(down.scoringTypes(), (Strings{"fixed", "special"}));
    EXPECT_FALSE(down.isTacticalEligible());
    const SecondaryMission& zeal = data.missions[1];
    // A scoring row without a type counts as standard. Zeal has such a row and is tactically
    // eligible as well as fixed, whereas Bring It Down, with fixed and special rows, is not
    // eligible.
    EXPECT_EQ(zeal.objectives[0].scorings[0].scoringType, "standard");
    EXPECT_EQ(zeal.objectives[0].scorings[0].victoryPointsCap, 12);
    EXPECT_TRUE(zeal.isTacticalEligible());
    // A cap that cannot be read as a number is left unset, whereas victory points that cannot be
    // read become 0.
    EXPECT_FALSE(down.objectives[0].scorings[0].victoryPointsCap.has_value());
    // Grouping gathers the two fixed rows, worth 2 and 3, although they are not next to each other
    // in the table.
    const auto byType = down.objectives[0].scoringByType();
    ASSERT_EQ(byType.size(), 2u);
    EXPECT_EQ(byType[0].first, "fixed");
    EXPECT_EQ(byType[0].second.size(), 2u);
    EXPECT_EQ(byType[1].first, "special");
    // The groups overlap: two missions are fixed, the other three form the pool, and the deck of
    // four is that pool plus Zeal.
    EXPECT_EQ(data.fixedMissions().size(), 2u);
    EXPECT_EQ(data.poolMissions().size(), 3u);
    EXPECT_EQ(data.tacticalDeckMissions().size(), 4u);
    // Absent tables are not an error and give empty data.
    EXPECT_TRUE(ReferenceQueries::getSecondaryMissionData(tablesOf("{}")).isEmpty());
    EXPECT_TRUE(ReferenceQueries::hasSecondaryMissions(tablesOf(kMissions)));
}

}  // namespace
}  // namespace tallyhorn
