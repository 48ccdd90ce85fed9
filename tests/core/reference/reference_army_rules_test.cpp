/*
 * Checks which army rules a faction or a detachment gets, in which order and with what text. One
 * JSON fixture, kArmyWorld, is turned into tables for all tests but one, and the tables are passed
 * to the queries with each call. The narrowing of a detachment's factions is tested by itself and
 * shows again in the lists of getArmyRules, where faction candidates, roster detachments and the
 * catalogue name decide what stays. The last test goes through TablesDetachmentReference, which
 * gives the same answers but turns a loading failure into an empty list. Log messages are counted
 * where the result alone would not show what happened.
 */
#include "core/reference/reference_queries.h"
#include "core/reference/tables_detachment_reference.h"

#include "core/util/log.h"

#include <gtest/gtest.h>

#include "reference_test_support.h"

namespace tallyhorn {
namespace {

using test::CapturedReferenceLog;
using test::tablesOf;

using Strings = std::vector<std::string>;


// A parent faction with two sub-factions (each with its own book), a combat patrol book, a
// Necron rule with behaviour types, and detachments for each.
const char* const kArmyWorld = R"({
  "faction_keyword": [
    {"id": "fk-p", "name": "Adeptus Astartes", "commonName": "Space Marines"},
    {"id": "fk-c1", "name": "Black Templars", "parentFactionKeywordId": "fk-p"},
    {"id": "fk-c2", "name": "Space Wolves", "parentFactionKeywordId": "fk-p"},
    {"id": "fk-n", "name": "Necrons"}
  ],
  "publication": [
    {"id": "pub-p", "name": "Codex: Space Marines", "factionKeywordId": "fk-p"},
    {"id": "pub-c1", "name": "Codex Supplement: Black Templars", "factionKeywordId": "fk-c1"},
    {"id": "pub-c2", "name": "Codex Supplement: Wolves", "factionKeywordId": "fk-c2"},
    {"id": "pub-cp", "name": "Combat Patrol: Space Marines", "factionKeywordId": "fk-p"},
    {"id": "pub-n", "name": "Codex: Necrons", "factionKeywordId": "fk-n"}
  ],
  "detachment": [
    {"id": "det-gl", "name": "Gladius Task Force"},
    {"id": "det-rc", "name": "Righteous Crusaders"},
    {"id": "det-sg", "name": "Saga of the Beastslayer"},
    {"id": "det-aw", "name": "Awakened Dynasty"},
    {"id": "det-cf", "name": "Champions of Fenris"}
  ],
  "detachment_faction_keyword": [
    {"detachmentId": "det-gl", "factionKeywordId": "fk-p"},
    {"detachmentId": "det-rc", "factionKeywordId": "fk-p"},
    {"detachmentId": "det-rc", "factionKeywordId": "fk-c1"},
    {"detachmentId": "det-sg", "factionKeywordId": "fk-p"},
    {"detachmentId": "det-sg", "factionKeywordId": "fk-c2"},
    {"detachmentId": "det-aw", "factionKeywordId": "fk-n"},
    {"detachmentId": "det-cf", "factionKeywordId": "fk-c2"}
  ],
  "army_rule": [
    {"id": "ar-oath", "name": "Oath of Moment", "publicationId": "pub-p", "displayOrder": "2"},
    {"id": "ar-cp", "name": "Patrol Rule", "publicationId": "pub-cp"},
    {"id": "ar-kt", "name": "Kill Team Rule", "publicationId": "pub-p"},
    {"id": "ar-doc-p", "name": "Doctrines", "publicationId": "pub-p", "displayOrder": "2.5"},
    {"id": "ar-witch", "name": "Purge", "publicationId": "pub-p", "displayOrder": "4"},
    {"id": "ar-vows", "name": "Templar Vows", "publicationId": "pub-c1", "displayOrder": "3"},
    {"id": "ar-doc-c1", "name": "Doctrines", "publicationId": "pub-c1", "displayOrder": "0"},
    {"id": "ar-sw-oath", "name": "Oath of Moment", "publicationId": "pub-c2", "displayOrder": "2"},
    {"id": "ar-sw", "name": "Wolf Spirits", "publicationId": "pub-c2", "displayOrder": "5"},
    {"id": "ar-orphan", "name": "Orphan Rule", "publicationId": "pub-p", "displayOrder": "1"},
    {"id": "ar-orphan-empty", "name": "Empty Orphan", "publicationId": "pub-p"},
    {"id": "ar-orphan-cp", "name": "Patrol Orphan", "publicationId": "pub-cp"},
    {"id": "ar-rp", "name": "Reanimation Protocols", "publicationId": "pub-n"}
  ],
  "army_rule_faction_keyword": [
    {"armyRuleId": "ar-oath", "factionKeywordId": "fk-p"},
    {"armyRuleId": "ar-cp", "factionKeywordId": "fk-p"},
    {"armyRuleId": "ar-kt", "factionKeywordId": "fk-p"},
    {"armyRuleId": "ar-doc-p", "factionKeywordId": "fk-p"},
    {"armyRuleId": "ar-witch", "factionKeywordId": "fk-p"},
    {"armyRuleId": "ar-oath", "factionKeywordId": "fk-p"},
    {"armyRuleId": "ar-vows", "factionKeywordId": "fk-c1"},
    {"armyRuleId": "ar-doc-c1", "factionKeywordId": "fk-c1"},
    {"armyRuleId": "ar-sw-oath", "factionKeywordId": "fk-c2"},
    {"armyRuleId": "ar-sw", "factionKeywordId": "fk-c2"},
    {"armyRuleId": "ar-rp", "factionKeywordId": "fk-n"}
  ],
  "rule_container_component": [
    {"armyRuleId": "ar-oath", "type": "text", "textContent": "Oath of Moment: select one enemy unit."},
    {"armyRuleId": "ar-cp", "type": "text", "textContent": "Patrol only."},
    {"armyRuleId": "ar-kt", "type": "text", "textContent": "Kill Team units only."},
    {"armyRuleId": "ar-doc-p", "type": "text", "textContent": "Parent doctrines."},
    {"armyRuleId": "ar-witch", "type": "text", "textContent": "Units with Abhor the Witch purge psykers."},
    {"armyRuleId": "ar-vows", "type": "text", "textContent": "Take a vow."},
    {"armyRuleId": "ar-doc-c1", "type": "text", "textContent": "Templar doctrines."},
    {"armyRuleId": "ar-sw-oath", "type": "text", "textContent": "This rule is described in full in Codex: Space Marines."},
    {"armyRuleId": "ar-sw", "type": "text", "textContent": "Wolves hunt."},
    {"armyRuleId": "ar-orphan", "type": "text", "textContent": "Found in the book only."},
    {"armyRuleId": "ar-orphan-cp", "type": "text", "textContent": "Patrol book only."},
    {"armyRuleId": "ar-rp", "type": "text", "displayOrder": 3, "textContent": "Second."},
    {"armyRuleId": "ar-rp", "type": "quote", "displayOrder": 0, "textContent": "Not shown."},
    {"armyRuleId": "ar-rp", "type": "header", "displayOrder": 1, "textContent": "Reanimation"},
    {"armyRuleId": "ar-rp", "type": "text", "displayOrder": 2, "textContent": "First."}
  ],
  "army_rule_behaviour_type": [
    {"armyRuleId": "ar-rp", "behaviourTypeId": "bt-2", "displayOrder": 2},
    {"armyRuleId": "ar-rp", "behaviourTypeId": "bt-missing", "displayOrder": 0},
    {"armyRuleId": "ar-rp", "behaviourTypeId": "bt-1", "displayOrder": 1}
  ],
  "behaviour_type": [
    {"id": "bt-1", "name": "Reanimate", "eligibleIf": "Destroyed models.", "effect": "Roll a <b>D6</b>."},
    {"id": "bt-2", "name": "", "afterFighting": "Stand up."}
  ]
})";

// The id is joined to the name because the fixture has rules of the same name in several books:
// Doctrines/ar-doc-p and Doctrines/ar-doc-c1 would look alike otherwise. The order is kept, so
// comparing the result also checks the sorting.
Strings namesOf(const std::vector<ArmyRule>& rules) {
    Strings out;
    for (const auto& r : rules) out.push_back(r.name + "/" + r.id);
    return out;
}

TEST(ReferenceArmyRules, OfAFaction) {
    CapturedReferenceLog log;
    ReferenceQueries q;
    // Eight fixture rules belong to the parent faction by link or by book, and four come back.
    // ar-cp and ar-orphan-cp go with the combat patrol book, ar-kt goes by its phrase, and
    // ar-orphan-empty has no text. The sort keys of the remaining four are 0, 1, 2 and 4.
    const auto tables = tablesOf(kArmyWorld);
    // Linked rules once each; the combat patrol book and the exclusion phrase (any case) drop
    // rules; the book's unlinked rule with text joins and the list is then by display order
    // ("2.5" counts as 0).
    EXPECT_EQ(namesOf(q.getArmyRulesByFaction(tables, "Space Marines")),
              (Strings{"Doctrines/ar-doc-p", "Orphan Rule/ar-orphan", "Oath of Moment/ar-oath", "Purge/ar-witch"}));
    // A faction is found by its name or its common name, but the case must match; an unknown one
    // gives an empty list and a warning, not an exception.
    EXPECT_EQ(namesOf(q.getArmyRulesByFaction(tables, "Adeptus Astartes")), namesOf(q.getArmyRulesByFaction(tables, "Space Marines")));
    EXPECT_TRUE(q.getArmyRulesByFaction(tables, "space marines").empty());
    EXPECT_EQ(log.count(LogLevel::warning, "Faction \"space marines\" not found"), 1);

    // The component rows are stored with orders 3, 0, 1, 2 and come out sorted. The quote is left
    // out, a header is set bold with one line break after it, and texts are parted by a blank
    // line. The behaviour types follow in their own order: bt-missing has no row and is skipped,
    // bt-1 opens with its name, and bt-2 has an empty name and so adds no heading.
    const auto necrons = q.getArmyRulesByFaction(tables, "Necrons");
    ASSERT_EQ(necrons.size(), 1u);
    EXPECT_EQ(necrons[0].description,
              "**Reanimation**\nFirst.\n\nSecond.\n\n**Reanimate**\n**Eligible if:** Destroyed models.\n\n**Effect:** Roll a D6."
              "\n\n**After fighting:** Stand up.");
}

// Scoping decides which of a detachment's faction ids count for a roster. A parent among the ids
// stays in any case, while its children need a reason to stay, either a faction candidate or a
// detachment of the roster.
TEST(ReferenceArmyRules, ScopingOfADetachmentsFactions) {
    const auto tables = tablesOf(kArmyWorld);
    struct Case {
        Strings ids, factions, detachments, expected;
    };
    // The candidate "black templars" finds fk-c1 in spite of its case, unlike the faction lookup
    // in the test above. The unknown detachment Nowhere is passed over and does not disturb the
    // result.
    const std::vector<Case> cases = {
        {{"fk-p", "fk-c1", "fk-c2"}, {"black templars"}, {}, {"fk-p", "fk-c1"}},
        {{"fk-p", "fk-c1", "fk-c2"}, {}, {}, {"fk-p"}},
        // A detachment of the sub-faction alone names it; one shared with the parent does not.
        {{"fk-p", "fk-c1", "fk-c2"}, {}, {"Champions of Fenris"}, {"fk-p", "fk-c2"}},
        {{"fk-p", "fk-c1", "fk-c2"}, {}, {"Saga of the Beastslayer", "Nowhere"}, {"fk-p"}},
        {{"fk-p", "fk-c1", "fk-c2"}, {"Space Marines"}, {"Gladius Task Force"}, {"fk-p"}},
        {{"fk-c1", "fk-n"}, {}, {}, {"fk-c1", "fk-n"}},  // no parent among them: unchanged
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReferenceQueries::scopeFactionKeywordIds(*tables, c.ids, c.factions, c.detachments), c.expected)
            << c.factions.size() << " " << c.detachments.size();
}

TEST(ReferenceArmyRules, OfADetachmentOfARoster) {
    CapturedReferenceLog log;
    ReferenceQueries q;
    const auto tables = tablesOf(kArmyWorld);
    // A Black Templars list and another list asked side by side: each gets its own phrase set,
    // whatever catalogue the application has open. The sub-faction's "Doctrines" wins over the
    // parent's.
    const auto templars = q.getArmyRules(tables, "Righteous Crusaders", {"Black Templars", "Space Marines"}, {"Righteous Crusaders"}, std::nullopt);
    // The detachment and the tables are the same as in the call before, but the candidates differ,
    // so its answer must not be reused. The templars' phrases drop Oath of Moment and keep Purge;
    // the marines' phrases drop Purge, whose text names Abhor the Witch, and keep the oath.
    const auto marines = q.getArmyRules(tables, "Righteous Crusaders", {"Space Marines"}, {"Righteous Crusaders"}, std::nullopt);
    // The sort keys are 0, 1, 3 and 4. Both Doctrines rules would sort at 0, so it is the id that
    // shows which of them was kept.
    EXPECT_EQ(namesOf(templars), (Strings{"Doctrines/ar-doc-c1", "Orphan Rule/ar-orphan", "Templar Vows/ar-vows", "Purge/ar-witch"}));
    EXPECT_EQ(namesOf(marines), (Strings{"Doctrines/ar-doc-p", "Orphan Rule/ar-orphan", "Oath of Moment/ar-oath"}));

    // The wolves' "Oath of Moment" points at the full rule, which is fetched once from Gladius.
    const auto wolves = q.getArmyRules(tables, "Saga of the Beastslayer", {"Space Wolves"}, {"Saga of the Beastslayer"}, std::nullopt);
    // The text of ar-sw-oath merely refers the reader to the codex, so the full ar-oath stands in
    // its place, still at order 2 between Orphan Rule at 1 and Wolf Spirits at 5.
    EXPECT_EQ(namesOf(wolves), (Strings{"Doctrines/ar-doc-p", "Orphan Rule/ar-orphan", "Oath of Moment/ar-oath", "Wolf Spirits/ar-sw"}));
    EXPECT_EQ(log.count(LogLevel::debug, "fetching from Gladius Task Force"), 1);
    EXPECT_EQ(log.count(LogLevel::debug, "Found Oath of Moment rule from Gladius Task Force"), 1);
    // The name is the same for both rules, so the text is checked as well to prove that the
    // pointer's wording is gone.
    EXPECT_EQ(wolves[2].description, "Oath of Moment: select one enemy unit.");
    // Not on a nested run.
    const auto nested = q.getArmyRules(tables, "Saga of the Beastslayer", {"Space Wolves"}, {"Saga of the Beastslayer"}, std::nullopt, false);
    // With the last argument false the list is the same and still names ar-oath, not the pointer
    // ar-sw-oath.
    EXPECT_EQ(namesOf(nested), (Strings{"Doctrines/ar-doc-p", "Orphan Rule/ar-orphan", "Oath of Moment/ar-oath", "Wolf Spirits/ar-sw"}));

    // An unknown detachment is not an error for the caller: the list is empty and one warning is
    // logged.
    EXPECT_TRUE(q.getArmyRules(tables, "Nowhere", {}, {}, std::nullopt).empty());
    EXPECT_EQ(log.count(LogLevel::warning, "detachment not found"), 1);
}

// A roster without faction candidates is told apart by the name of its own catalogue, not by
// the one the application has open: two such lists asked one after the other get their own rules.
TEST(ReferenceArmyRules, WithoutCandidatesTheRostersCatalogueDecides) {
    ReferenceQueries q;
    const auto tables = tablesOf(kArmyWorld);
    const auto templars = q.getArmyRules(tables, "Righteous Crusaders", {}, {"Righteous Crusaders"},
                                         std::string("Imperium - Black Templars"));
    const auto marines = q.getArmyRules(tables, "Righteous Crusaders", {}, {"Righteous Crusaders"},
                                        std::string("Imperium - Space Marines"));
    const auto none = q.getArmyRules(tables, "Righteous Crusaders", {}, {"Righteous Crusaders"}, std::nullopt);
    // Righteous Crusaders is linked to both fk-p and fk-c1, so without candidates it does not
    // point to the sub-faction, and Templar Vows and the templars' own Doctrines are missing even
    // for their catalogue. The catalogue name shows in the phrases instead: Oath of Moment is
    // dropped and Purge is kept, the reverse of the marines' list.
    EXPECT_EQ(namesOf(templars), (Strings{"Doctrines/ar-doc-p", "Orphan Rule/ar-orphan", "Purge/ar-witch"}));
    EXPECT_EQ(namesOf(marines), (Strings{"Doctrines/ar-doc-p", "Orphan Rule/ar-orphan", "Oath of Moment/ar-oath"}));
    // Having no catalogue name gives the same rules as the Space Marines catalogue.
    EXPECT_EQ(namesOf(none), namesOf(marines));
}

TEST(ReferenceArmyRules, UnlinkedRulesKeepTheLinkOrderWhenNoneJoin) {
    ReferenceQueries q;
    // The display orders run against the link order, so a sort would be noticed: it would put One,
    // at 1, before Two, at 9.
    const auto tables = tablesOf(R"({
      "faction_keyword": [{"id": "f", "name": "F"}],
      "publication": [{"id": "b", "factionKeywordId": "f"}],
      "army_rule": [{"id": "r2", "name": "Two", "displayOrder": "9"}, {"id": "r1", "name": "One", "displayOrder": "1"},
                    {"id": "r3", "name": "Orphan", "publicationId": "b"}],
      "army_rule_faction_keyword": [{"armyRuleId": "r2", "factionKeywordId": "f"}, {"armyRuleId": "r1", "factionKeywordId": "f"}]
    })");
    // The orphan has no text, so nothing joins and the link order stands.
    EXPECT_EQ(namesOf(q.getArmyRulesByFaction(tables, "F")), (Strings{"Two/r2", "One/r1"}));
}

TEST(ReferenceArmyRules, TheRosterStructuresSeamAnswersFromTheTables) {
    CapturedReferenceLog log;
    const auto tables = tablesOf(kArmyWorld);
    // The reference is given a function and not the tables themselves, which is what lets the
    // second one below fail while loading.
    TablesDetachmentReference reference([tables] { return tables; });
    // These are the four rules the direct query gives the templars, although Space Marines is not
    // among the candidates here: the parent's rules come along with the sub-faction's.
    EXPECT_EQ(namesOf(reference.getArmyRules("Righteous Crusaders", {"Black Templars"}, {"Righteous Crusaders"}, std::nullopt)),
              (Strings{"Doctrines/ar-doc-c1", "Orphan Rule/ar-orphan", "Templar Vows/ar-vows", "Purge/ar-witch"}));
    EXPECT_EQ(reference.getArmyRulesByFaction("Necrons").size(), 1u);
    // The return type must be spelled out, because a body that merely throws would be deduced as
    // returning void. The failure does not reach the caller of getArmyRules: the list is empty and
    // the exception's text ends up in the error log.
    TablesDetachmentReference missing([]() -> ReferenceTablesPtr { throw std::runtime_error("Stratagems data file not found"); });
    EXPECT_TRUE(missing.getArmyRules("Righteous Crusaders", {}, {}, std::nullopt).empty());
    EXPECT_EQ(log.count(LogLevel::error, "Error loading army rules: Stratagems data file not found"), 1);
}

}  // namespace
}  // namespace tallyhorn
