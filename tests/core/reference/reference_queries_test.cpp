/*
 * Runs the reference queries against a fixture file and a few inline tables, and compares the
 * resulting names in order. Each test makes its own ReferenceQueries object, which caches per
 * table object, and passes it a shared pointer to parsed tables. Units point back into those
 * tables instead of carrying their own rows. The name lookups differ in strictness: units by
 * faction ignore case, detachments by faction do not, and a single detachment is found under
 * several spellings.
 */
#include "core/reference/reference_queries.h"

#include "core/util/log.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using Strings = std::vector<std::string>;

// Parses the file anew on each call, so two calls give two separate table objects. Tests that
// depend on the same rows or the same cache entry keep one result in a local variable.
ReferenceTablesPtr fixtureTables() {
    const auto path = std::filesystem::path(TALLYHORN_TEST_FIXTURES) / "reference" / "tables.json";
    return std::make_shared<const ReferenceTables>(ReferenceTables::parse(test::readFile(path)));
}

ReferenceTablesPtr tablesOf(const char* json) { return std::make_shared<const ReferenceTables>(ReferenceTables::parse(json)); }

Strings names(const std::vector<Unit>& units) {
    Strings out;
    for (const auto& u : units) out.push_back(u.name);
    return out;
}

// Holds a sink that drops the log lines it receives. It must be a named local, because an unnamed
// temporary would be gone at the end of its own statement.
struct Quiet {
    ScopedLogSink sink{[](LogLevel, std::string_view) {}};
};

TEST(ReferenceFactions, OnlyFactionsWithDetachmentsByDisplayName) {
    Quiet quiet;
    ReferenceQueries q;
    EXPECT_EQ(q.getAllFactions(fixtureTables()), (Strings{"Necrons", "Space Marines"}));
    // Two keyword ids that share the display name "X" give one entry, not two.
    EXPECT_EQ(q.getAllFactions(tablesOf(R"({"faction_keyword":[{"id":"a","name":"X"},{"id":"b","name":"X"}],
        "detachment_faction_keyword":[{"factionKeywordId":"a"},{"factionKeywordId":"b"}]})")),
              Strings{"X"});
}

TEST(ReferenceUnits, FactionUnitListsHonourTheirFilters) {
    Quiet quiet;
    ReferenceQueries q;
    const auto tables = fixtureTables();
    // "captain" (legends) loses to the current "Captain"; the combat patrol book and the
    // excluded publication never appear; the flagged combat patrol unit still does here.
    EXPECT_EQ(names(q.getUnitsByFaction(tables, "Space Marines")), (Strings{"Assault Intercessors", "Captain", "Intercessor Squad"}));
    // The third argument lets Legends units in, which adds "Relic Contemptor"; the lower-case
    // faction name finds the same faction.
    EXPECT_EQ(names(q.getUnitsByFaction(tables, "space marines", true)),
              (Strings{"Assault Intercessors", "Captain", "Intercessor Squad", "Relic Contemptor"}));
    EXPECT_EQ(names(q.getUnitsByFaction(tables, "ADEPTUS ASTARTES")), names(q.getUnitsByFaction(tables, "Space Marines")));
    // Only the link with the higher display order counts.
    EXPECT_TRUE(q.getUnitsByFaction(tables, "Blood Angels").size() == 1);
    EXPECT_EQ(names(q.getUnitsByFaction(tables, "blood angels")), Strings{"Sanguinary Agent"});
    EXPECT_TRUE(q.getUnitsByFaction(tables, "Nobody").empty());

    // Legends units are included here without asking, but "Assault Intercessors" from the faction
    // lists above is not. Names that differ only in case are merged to the current "Captain".
    EXPECT_EQ(names(q.getAllUnits(tables)), (Strings{"Captain", "Intercessor Squad", "Necron Warriors", "Relic Contemptor",
                                                     "Sanguinary Agent"}));
    // Unlike the list above, this one keeps both "Captain" and "captain" and is not sorted by
    // name.
    const auto withFactions = q.getUnitsWithFactions(tables);
    Strings pairs;
    for (const auto& [unit, factions] : withFactions) pairs.push_back(unit.name + "=" + factions.at(0));
    EXPECT_EQ(pairs, (Strings{"Captain=Space Marines", "Intercessor Squad=Space Marines", "captain=Space Marines",
                              "Relic Contemptor=Space Marines", "Sanguinary Agent=Imperial Agents",
                              "Necron Warriors=Necrons"}));
}

TEST(ReferenceUnits, UnitsShareTheirRowsAndOnlyBooleanTrueIsLegends) {
    Quiet quiet;
    ReferenceQueries q;
    const auto tables = fixtureTables();
    const auto units = q.getAllUnits(tables);
    for (const auto& u : units) {
        // A count above one means that something besides this unit also owns the data, as expected
        // when rows are shared and not copied.
        EXPECT_EQ(u.data.use_count() > 1, true);
        if (u.name == "Necron Warriors") {
            EXPECT_FALSE(u.isLegends());  // "true" as text
        }
        if (u.name == "Relic Contemptor") {
            EXPECT_TRUE(u.isLegends());
        }
    }
    // Comparing addresses shows that the unit refers to the table's own row; an equal copy would
    // fail. "Captain" sorts first and is also row 0 of the datasheets.
    EXPECT_EQ(&(*units.front().data), &(*tables)["datasheet"][0]);
}

TEST(ReferenceUnits, CacheFollowsTheTableObjectNotItsContent) {
    Quiet quiet;
    ReferenceQueries q;
    const auto first = fixtureTables();
    const auto before = q.getUnitsByFaction(first, "Space Marines");
    // A full copy at a new address, so the edit below leaves the first tables alone. The edit is
    // made before the copy is first queried, since the cache goes by object and not by content.
    auto changed = std::make_shared<ReferenceTables>(*first);
    (*changed)["datasheet"][1]["name"] = "Heavy Intercessor Squad";
    const auto after = q.getUnitsByFaction(changed, "Space Marines");
    EXPECT_EQ(names(after), (Strings{"Assault Intercessors", "Captain", "Heavy Intercessor Squad"}));
    // Asking the first object again must still give the old names, even after the changed one was
    // queried.
    EXPECT_EQ(names(q.getUnitsByFaction(first, "Space Marines")), names(before));
}

TEST(ReferenceUnits, KeywordIndex) {
    Quiet quiet;
    ReferenceQueries q;
    const auto index = q.getUnitKeywordsIndex(fixtureTables());
    auto of = [&](const std::string& id) {
        for (const auto& [k, v] : index)
            if (k == id) return v;
        return Strings{"<none>"};
    };
    EXPECT_EQ(of("ds-cap"), (Strings{"Infantry", "Character", "Vehicle", "Adeptus Astartes"}));
    EXPECT_EQ(of("ds-int"), (Strings{"Infantry", "Battleline", "Blood Angels", "Adeptus Astartes"}));
    EXPECT_EQ(of("ds-rel"), (Strings{"Adeptus Astartes", "Legends"}));
    EXPECT_EQ(of("ds-cpt"), (Strings{"Adeptus Astartes"}));  // the keyword index keeps boxed sets
}

TEST(ReferenceUnits, NamesAndPrefixes) {
    EXPECT_EQ(ReferenceQueries::normalizeDiacritics("\u00C9l\u00f8 \u00e6\u00df"), "Elo \u00e6\u00df");
    EXPECT_EQ(ReferenceQueries::stripPublicationPrefix("Index: Name"), "Name");
    EXPECT_EQ(ReferenceQueries::stripPublicationPrefix("Codex Supplement : Name"), "Name");
    EXPECT_EQ(ReferenceQueries::stripPublicationPrefix("codex:Name "), "Name");
    // "Supplement" counts as a prefix only after "Codex"; alone it belongs to the name.
    EXPECT_EQ(ReferenceQueries::stripPublicationPrefix("Supplement: Name"), "Supplement: Name");
    const auto tables = fixtureTables();
    EXPECT_EQ(ReferenceQueries::factionKeywordIdByName(*tables, "Space Marines"), "fk-sm");
    // This lookup is case-sensitive, although getUnitsByFaction accepts the same spelling.
    EXPECT_EQ(ReferenceQueries::factionKeywordIdByName(*tables, "space marines"), std::nullopt);
}

TEST(ReferenceDetachments, ListsAndLookups) {
    Quiet quiet;
    ReferenceQueries q;
    const auto tables = fixtureTables();
    EXPECT_EQ(q.getDetachmentsByFaction(tables, "Space Marines"), (Strings{"Gladius Task Force", "Ironstorm Spearhead"}));
    EXPECT_TRUE(q.getDetachmentsByFaction(tables, "space marines").empty());
    EXPECT_EQ(q.getAllDetachments(tables), (Strings{"Awakened Dynasty", "Core Rules", "Gladius Task Force", "Ironstorm Spearhead"}));
    const std::vector<std::pair<std::string, std::string>> withFactions = {
        {"Gladius Task Force", "Space Marines"}, {"Ironstorm Spearhead", "Space Marines"}, {"Awakened Dynasty", "Necrons"}};
    // Pairs are not sorted by name, and "Core Rules" from the list above has none.
    EXPECT_EQ(q.getDetachmentsWithFactions(tables), withFactions);
    EXPECT_EQ(q.getDetachmentUniqueKeywords(tables, "gladius task forces"), Strings{"Battleline"});
    EXPECT_EQ(q.getDispositionsForDetachmentName(tables, "Ironstorm Spearhead"), Strings{"Armoured Assault"});
    EXPECT_TRUE(q.getDispositionsForDetachmentName(tables, "").empty());
    // A combat patrol detachment is still answered by name.
    EXPECT_NE(ReferenceQueries::findDetachmentByName(*tables, std::string("Strike Patrol")), nullptr);

    const auto spelled = tablesOf(R"j({"detachment":[{"id":"d","name":"Task Force (Vanguard)"},{"id":"e","name":"\u00c9lite Host"}]})j");
    // Word order around a comma, plural, case, hyphen and possessive are all forgiven.
    for (const char* name : {"Vanguard, Task Force", "task forces (vanguard)", "Task-Force (Vanguard's)"})
        EXPECT_NE(ReferenceQueries::findDetachmentByName(*spelled, std::string(name)), nullptr) << name;
    // Without the comma, swapped words are a different name.
    EXPECT_EQ(ReferenceQueries::findDetachmentByName(*spelled, std::string("Vanguard Task Force")), nullptr);
    EXPECT_NE(ReferenceQueries::findDetachmentByName(*spelled, std::string("Elite Host")), nullptr);
}

TEST(ReferenceDetachments, RulesFromComponentsAndDetailBlocks) {
    Quiet quiet;
    ReferenceQueries q;
    const auto rules = q.getDetachmentRules(fixtureTables(), "Gladius Task Force");
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].name, "Combat Doctrines");
    // A component's title becomes a bold line above its text; further down, a subtitle follows in
    // underscores.
    EXPECT_EQ(rules[0].description, "**Doctrines**\nEach doctrine lasts until your next Command phase.");
    EXPECT_EQ(rules[1].name, "Restrictions");
    // Square-marked points are separated by an empty line.
    EXPECT_EQ(rules[1].description, "\u25A0 No doctrine twice.\n\n\u25A0 One doctrine per battle round.");
    EXPECT_EQ(rules[2].name, "Details");
    EXPECT_EQ(rules[2].description, "Adeptus Astartes units only.");
    const auto ironstorm = q.getDetachmentRules(fixtureTables(), "Ironstorm Spearhead");
    ASSERT_EQ(ironstorm.size(), 1u);
    EXPECT_EQ(ironstorm[0].description, "**Machine Spirit**\n_Resurgent_\nRe-roll a hit roll of 1.");
    EXPECT_EQ(ReferenceQueries::titleCaseIfAllCaps("ARMY RULES"), "Army Rules");
}

TEST(ReferenceStratagems, OfADetachment) {
    Quiet quiet;
    ReferenceQueries q;
    const auto list = q.getStratagemsByDetachment(fixtureTables(), "Gladius Task Force");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Armour of Contempt");
    EXPECT_EQ(list[0].cpCost, 1);
    EXPECT_EQ(list[0].phases, Strings{"shootingPhase"});
    EXPECT_EQ(list[0].whenRules, "Your opponent's Shooting phase.");
    EXPECT_EQ(list[1].cpCost, 0);  // "x" does not parse
    // The extra cost is read on its own, so it survives the unreadable main cost.
    EXPECT_EQ(list[1].secondaryEffectAdditionalCpCost, 2);
    EXPECT_TRUE(q.getStratagemsByDetachment(fixtureTables(), "Unknown").empty());
}

}  // namespace
}  // namespace tallyhorn
