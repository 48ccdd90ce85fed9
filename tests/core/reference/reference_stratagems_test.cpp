/*
 * Checks how stratagem, enhancement and weapon ability records are built from reference tables,
 * which come either from small JSON texts written inline or from the shared fixture file. Most
 * tests hand a tables pointer to a ReferenceQueries object and compare the records it returns; the
 * phase buckets and the enhancement grants are also called directly, without a query object. A
 * CapturedReferenceLog has to exist before the query runs, since it collects just the lines
 * written while it lives. Expected lists are compared in order, so a changed sort fails as surely
 * as changed content.
 */
#include "core/reference/enhancement_reference_details.h"
#include "core/reference/reference_queries.h"
#include "core/reference/stratagem_phase.h"

#include "core/util/log.h"
#include "support/test_data.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "reference_test_support.h"

namespace tallyhorn {
namespace {

using test::CapturedReferenceLog;
using test::tablesOf;

using Strings = std::vector<std::string>;
using KeySet = std::set<std::string>;

// Parses the file again on each call and so returns a new table object each time. A test that
// compares row addresses must keep one pointer and use it for both the query and the comparison.
ReferenceTablesPtr referenceStratagemsFixtureTables() {
    const auto path = std::filesystem::path(TALLYHORN_TEST_FIXTURES) / "reference" / "tables.json";
    return std::make_shared<const ReferenceTables>(ReferenceTables::parse(test::readFile(path)));
}


Stratagem stratagem(Strings phases, std::string when = "") {
    Stratagem s;
    s.phases = std::move(phases);
    s.whenRules = std::move(when);
    return s;
}

// A cost may be a number or a text that is a number as a whole: "2" and 2 both give 2, while "2CP"
// gives 0 and not 2. A missing or null cost also gives 0.
TEST(ReferenceStratagemRows, CommandPointsAndPhasesFromTheRow) {
    struct Case {
        const char* row;
        std::int64_t cp;
        std::int64_t extra;
    };
    const std::vector<Case> cases = {
        {R"({"id":"a","cpCost":"2"})", 2, 0},
        {R"({"id":"a","cpCost":2,"secondaryEffectAdditionalCPCost":1})", 2, 1},
        {R"({"id":"a","cpCost":"2CP"})", 0, 0},
        {R"({"id":"a"})", 0, 0},
        {R"({"id":"a","cpCost":null,"secondaryEffectAdditionalCpCost":3})", 0, 0},  // the column is spelled "CP"
    };
    ReferenceQueries q;
    // Both link rows carry the id "a", as do the case rows, so the expected phases stay the same
    // whatever the cost fields hold.
    const auto tables = tablesOf(R"({"stratagem_phase":[{"stratagemId":"a","phase":"shootingPhase"},{"stratagemId":"a","phase":"fightPhase"}]})");
    for (const auto& c : cases) {
        const Stratagem s = q.stratagemFromRaw(tables, ReferenceJson::parse(c.row));
        EXPECT_EQ(s.cpCost, c.cp) << c.row;
        EXPECT_EQ(s.secondaryEffectAdditionalCpCost, c.extra) << c.row;
        EXPECT_EQ(s.phases, (Strings{"shootingPhase", "fightPhase"}));
        EXPECT_EQ(StratagemPhase::bucketsFor(s), (KeySet{"shootingPhase", "fightPhase"}));
    }
    // A new table object rebuilds the phase index.
    const auto other = tablesOf(R"({"stratagem_phase":[{"stratagemId":"a","phase":"chargePhase"}]})");
    // The same query object has already answered for the first tables, so an index kept from them
    // would still give the shooting and fight phases here.
    EXPECT_EQ(q.stratagemFromRaw(other, ReferenceJson::parse(R"({"id":"a"})")).phases, Strings{"chargePhase"});
}

// Known stored phases win over the rule text: "movementPhase" with "Your Charge phase." stays in
// the movement bucket. Without a known stored phase the text is searched in any letter case, and
// if that finds nothing the record falls into "anyPhase".
TEST(ReferenceStratagemPhases, BucketsFilterAndPresence) {
    // Taken from the code under test and not written out, so the case built from it still means
    // every phase when a key is added. A record with all the phases collapses into the single
    // bucket "anyPhase".
    const Strings all = StratagemPhase::phaseKeys();
    struct Case {
        Stratagem s;
        KeySet buckets;
    };
    const std::vector<Case> cases = {
        {stratagem({"shootingPhase", "fightPhase"}), {"shootingPhase", "fightPhase"}},
        {stratagem({}, "Your SHOOTING PHASE or the Fight Phase."), {"shootingPhase", "fightPhase"}},
        {stratagem({}, "Start of any turn."), {"anyPhase"}},
        {stratagem(all), {"anyPhase"}},
        {stratagem({"notAPhase"}, "Your Charge phase."), {"chargePhase"}},  // unknown phase texts are ignored
        {stratagem({"movementPhase"}, "Your Charge phase."), {"movementPhase"}},
    };
    for (const auto& c : cases) EXPECT_EQ(StratagemPhase::bucketsFor(c.s), c.buckets) << c.s.whenRules;

    std::vector<Stratagem> list = {stratagem({"chargePhase"}), stratagem({"shootingPhase"}), stratagem({}, "Any time.")};
    list[0].name = "charge";
    list[1].name = "shoot";
    list[2].name = "any";
    Strings kept;
    // Filtering by charge keeps "any" as well as "charge", because a record without a definite
    // phase passes the filter too; "shoot" is dropped.
    for (const auto& s : StratagemPhase::filter(list, {"chargePhase"})) kept.push_back(s.name);
    EXPECT_EQ(kept, (Strings{"charge", "any"}));
    // An empty set of wanted phases means no filter, not an empty result.
    EXPECT_EQ(StratagemPhase::filter(list, {}).size(), 3u);
    // "anyPhase" is left out of the buckets present, although list[2] falls into it.
    EXPECT_EQ(StratagemPhase::bucketsPresent({list[1], list[2]}), Strings{"shootingPhase"});
    // The result follows the order of the phases, not of the list: the charge record comes first
    // in the list, yet shooting is named first.
    EXPECT_EQ(StratagemPhase::bucketsPresent(list), (Strings{"shootingPhase", "chargePhase"}));
}

TEST(ReferenceStratagemLists, GenericStratagemsAndTheSearchIndex) {
    CapturedReferenceLog log;
    ReferenceQueries q;
    const auto tables = referenceStratagemsFixtureTables();
    const auto generic = q.getGenericStratagems(tables);
    ASSERT_EQ(generic.size(), 1u);
    EXPECT_EQ(generic[0].name, "Command Re-roll");

    // Name and detachment are joined into one text so that a single comparison checks names,
    // filing and order. Index records are light: phases and secondary effect stay empty, so they
    // cannot stand in for the full records.
    Strings filed;
    for (const auto& [s, detachment] : q.getAllStratagemsWithDetachments(tables)) {
        filed.push_back(s.name + "=" + detachment);
        EXPECT_TRUE(s.phases.empty());
        EXPECT_TRUE(s.secondaryEffect.empty());
    }
    // No detachment id: "Core Rules"; an unknown id: the empty name; combat patrols left out.
    EXPECT_EQ(filed, (Strings{"Armour of Contempt=Gladius Task Force", "Adaptive Strategy=Gladius Task Force",
                              "Command Re-roll=Core Rules", "Ironstorm Fury=Ironstorm Spearhead", "Insane Bravery=Core Rules",
                              "Lost Stratagem="}));

    EXPECT_TRUE(q.getStratagemsByDetachment(tables, "Nowhere").empty());
    EXPECT_EQ(log.count(LogLevel::error, "ERROR: Detachment \"Nowhere\" not found"), 1);
    // Tables without a stratagem array give an empty list and do not throw.
    EXPECT_TRUE(q.getGenericStratagems(tablesOf(R"({"detachment":[]})")).empty());
}

TEST(ReferenceEnhancements, DescriptionChainSortAndGrants) {
    CapturedReferenceLog log;
    ReferenceQueries q;
    const auto tables = referenceStratagemsFixtureTables();
    const auto list = q.getEnhancementsByDetachment(tables, "Gladius Task Force");
    struct Expected {
        const char* name;
        const char* description;
        std::optional<std::int64_t> points;
    };
    // Capitals sort first; components beat the description column; bullet points come in
    // display order; the combat patrol flag drops "Patrol Relic".
    const std::vector<Expected> expected = {
        {"Adept of the Codex", "**Master Tactician**\nOnce per battle.", 20},
        {"Artificer Armour", "A 2+ save.", std::nullopt},
        {"Bolter Discipline", "", std::nullopt},
        {"artificer armour", "First line.\nSecond line.", 10},
    };
    // Stops the test on a size mismatch, as the loop below uses one index for both lists and would
    // run past the shorter one.
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        EXPECT_EQ(list[k].name, expected[k].name);
        EXPECT_EQ(list[k].description.value_or("<none>"), expected[k].description) << list[k].name;
        EXPECT_EQ(list[k].basePointsCost, expected[k].points) << list[k].name;
        EXPECT_EQ(list[k].detachmentId, "det-gl");
        // The record keeps its own row of the loaded tables, not a copy.
        const ReferenceJson* row = nullptr;
        // The loop variable has to be a reference. With a copy, the address taken would be that of
        // the copy, and the comparison with the record's own row could not hold.
        for (const auto& r : (*tables)["enhancement"])
            if (r["id"] == list[k].id) row = &r;
        EXPECT_EQ(list[k].raw.get(), row);
    }
    EXPECT_EQ(log.count(LogLevel::warning, "No description found for enhancement Bolter Discipline (ID: en-5)"), 1);
    EXPECT_EQ(list[0].weapons.size(), 1u);
    EXPECT_EQ(list[0].attachGroups.size(), 1u);  // the support group names nothing known
    EXPECT_TRUE(list[1].weapons.empty());

    // Only the flag counts in a detachment's own list: a text "true" keeps the enhancement.
    const auto spearhead = q.getEnhancementsByDetachment(tables, "Ironstorm Spearhead");
    ASSERT_EQ(spearhead.size(), 1u);
    EXPECT_EQ(spearhead[0].description, "Kept: the flag is text.");
    EXPECT_TRUE(q.getEnhancementsByDetachment(tables, "Nowhere").empty());
    EXPECT_EQ(log.count(LogLevel::warning, "Detachment \"Nowhere\" not found"), 1);

    // Here "artificer armour" comes before "Artificer Armour", the reverse of the detachment's own
    // list, so the two queries do not share one order. Descriptions have no value at all in the
    // index, unlike the empty text above.
    Strings index;
    for (const auto& [e, detachment] : q.getAllEnhancementsWithDetachments(tables)) {
        index.push_back(e.name + "=" + detachment);
        EXPECT_FALSE(e.description.has_value());
        EXPECT_TRUE(e.weapons.empty() && e.attachGroups.empty());
    }
    EXPECT_EQ(index, (Strings{"Adept of the Codex=Gladius Task Force", "artificer armour=Gladius Task Force",
                              "Artificer Armour=Gladius Task Force", "Bolter Discipline=Gladius Task Force",
                              "Spearhead Relic=Ironstorm Spearhead"}));
}

TEST(ReferenceEnhancements, WhatAnEnhancementGrants) {
    const auto tables = referenceStratagemsFixtureTables();
    const auto groups = EnhancementReferenceDetails::attachGroups(*tables, "en-1");
    // Two "leader" groups (one without a type) share one list; names that match nothing add nothing.
    ASSERT_EQ(groups.size(), 1u);
    // Comparing the dumped text fixes the order of the keys and of the names, not just their
    // values.
    EXPECT_EQ(groups[0].dump(), R"({"type":"leader","names":["Intercessor Squad","Battleline"]})");
    const auto weapons = EnhancementReferenceDetails::weapons(*tables, "en-1");
    ASSERT_EQ(weapons.size(), 1u);
    EXPECT_EQ(weapons[0]["name"], "Bolt rifle");
    ASSERT_EQ(weapons[0]["profiles"].size(), 2u);
    EXPECT_EQ(weapons[0]["profiles"][0]["name"], "Bolt rifle");
    EXPECT_EQ(weapons[0]["profiles"][1]["name"], "Bolt rifle (Heavy)");
    EXPECT_EQ(weapons[0]["profiles"][1]["abilities"][0]["description"], "Add 1 to hit when stationary.");
    EXPECT_EQ(weapons[0]["ruleText"], "");  // an empty rule text keeps its key
    EXPECT_TRUE(EnhancementReferenceDetails::weapons(*tables, "en-2").empty());
    EXPECT_TRUE(EnhancementReferenceDetails::attachGroups(*tables, "en-2").empty());
}

TEST(ReferenceWeaponAbilities, FromRulesOrRuleContainers) {
    ReferenceQueries q;
    const auto abilities = q.getWeaponAbilities(referenceStratagemsFixtureTables());
    // A vector of pairs is used because the order counts: "Heavy" keeps its first place after its
    // text is replaced. An ability without text, such as "Pistol", is still listed.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Assault", "Can shoot after Advancing."},  // two container texts joined with one blank
        {"Heavy", "Replaced text."},                // a later name replaces the text, keeps the place
        {"Pistol", ""},
    };
    EXPECT_EQ(abilities, expected);
}

}  // namespace
}  // namespace tallyhorn
