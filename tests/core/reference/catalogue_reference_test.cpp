/*
 * Checks the texts and numbers worked out for a catalogue: who may take an upgrade, profile
 * descriptions, point costs, and rule sections with their terms. The later tests build a System
 * from small JSON side files, then read it through the free functions that list sections, index
 * them for search and look up terms. Malformed input is covered too: some shapes give an empty
 * result, others throw, either at build or when the section is read.
 */
#include "core/reference/catalogue_reference.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using namespace catalogue_reference;

ReferenceJson json(std::string_view text) { return ReferenceJson::parse(text); }

TEST(CatalogueReference, WhoMayTakeAnUpgrade) {
    const std::vector<BearingUnit> four = {{"Boss", "HQ"}, {"Nob", "HQ"}, {"Boyz", "Troops"}, {"Grots", "Troops"}};
    const std::vector<BearingUnit> five = {{"A", "HQ"}, {"B", "Troops"}, {"C", "HQ"}, {"D", "Troops"}, {"E", "HQ"}};
    struct Case {
        std::vector<std::string> may;
        const std::vector<BearingUnit>* bearing;
        const char* expected;
    };
    // The wording depends on who is left out. Everyone or no one gives no text; Boss and Nob are
    // exactly the HQ units, so the role stands for them. Nob alone can't use the role because Boss
    // is HQ too. A, B and C mix roles, so the two units left out are named instead.
    const std::vector<Case> cases = {
        {{"Boss", "Nob", "Boyz", "Grots"}, &four, ""},
        {{}, &four, ""},
        {{"Nob"}, &four, "Nob only"},
        {{"Boss", "Nob", "Boyz"}, &four, "Not for Grots"},
        {{"Boss", "Nob"}, &four, "HQ only"},
        {{"A", "B", "C"}, &five, "Not for D and E"},
    };
    for (const auto& c : cases) EXPECT_EQ(whoMayTake(c.may, *c.bearing), c.expected) << c.may.size();
    EXPECT_EQ(listed({"a", "b", "c"}), "a, b and c");
    EXPECT_EQ(listed({"a"}), "a");
    EXPECT_EQ(listed({}), "");
}

TEST(CatalogueReference, ProfilesAndPoints) {
    Profile p;
    p.name = "Rage";
    // The description is trimmed and shown without its label, while the "-" and empty values are
    // left out.
    p.characteristics = {{"Description", "", " Roars. "}, {"Range", "", "-"}, {"Type", "", ""}};
    EXPECT_EQ(describeProfile(p), "Roars.");
    p.characteristics.insert(p.characteristics.begin(), Characteristic{"Hits", "", "3"});
    EXPECT_EQ(describeProfile(p), "Hits: 3.\nRoars.");
    // The trip through JSON keeps the "-" and empty characteristics that the description hides,
    // hence four after the insertion.
    const auto back = catalogueProfilesFrom(ReferenceJson::array({profileJson(p)}));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].characteristics.size(), 4u);
    EXPECT_EQ(back[0].characteristics[0].value, "3");
    for (const char* bad : {R"({"a":1})", "null", R"(["x","y"])"}) EXPECT_TRUE(catalogueProfilesFrom(json(bad)).empty()) << bad;

    const auto system = System::build(nullptr, std::nullopt, std::nullopt);
    // The entry named x has the same id as the one worth 15 and still counts as points, so the
    // name pts isn't required.
    const Cost link{"pts", "other", "20"}, entry{"pts", "51b2-306e-1021-d207", "15"}, half{"x", "51b2-306e-1021-d207", "12.5"},
        bad{"pts", "", "many"}, negative{"pts", "", "-2.5"};
    // The first cost wins and the two are not added up: 20, not 35.
    EXPECT_EQ(system->points({&link, &entry}), 20);
    EXPECT_EQ(system->points({nullptr, &half}), 13);
    EXPECT_EQ(system->points({&bad}), 0);
    // Halves round away from zero: 12.5 gives 13 above, and -2.5 gives -3 here.
    EXPECT_EQ(system->points({&negative}), -3);
    EXPECT_EQ(system->points({}), 0);
}

TEST(CatalogueReference, SideFilesSectionsAndTerms) {
    const ReferenceJson reference = json(R"({
      "sections": [
        {"id": "core", "title": "Core", "entries": [
          {"id": "move", "name": "Move", "type": "stat", "value": "6", "summary": "How far.", "detail": "How far. It moves."},
          {"id": "Ambush", "name": "Ambush", "type": "special_rule", "value": "X", "summary": "Hide.", "detail": "Wait first.", "tags": ["stealth"]},
          {"name": "Starred", "type": "weapon-stat", "value": "2*"}]},
        {"id": "stats-keywords", "title": "Keywords", "entries": [
          {"id": "ambush", "name": "Ambush", "type": "keyword", "summary": "Keyword form.", "value": "1*"},
          {"id": "close-combat", "name": "Close Combat", "summary": "Fight."}]},
        {"title": "No id", "entries": []},
        "skipped"
      ],
      "units": [{"key": "boss", "tagline": " Big ", "lore": ""}, {"key": "ghost", "lore": "x"}],
      "factions": [{"key": "f", "introduction": "Hello."}]
    })");
    // Maps the side file's keys to catalogue ids. The ghost unit has no entry here, so its lore
    // can't be reached, even by its key.
    const ReferenceJson ids = json(R"({"units": {"boss": {"id": "e-1"}}, "factions": {"f": "cat-1"}})");
    const auto system = System::build(nullptr, reference, ids);
    // The plain string among the four elements is dropped; the section without an id stays.
    ASSERT_EQ(system->sections.size(), 3u);
    // The tagline is trimmed and the empty lore is omitted.
    EXPECT_EQ(system->unitLore("e-1").dump(), R"({"tagline":"Big"})");
    EXPECT_TRUE(system->unitLore("ghost").empty());
    EXPECT_EQ(system->factionText("cat-1"), "Hello.");

    const auto sections = ruleSections(*system);
    // A section without an id takes its zero-based position as its id, as does the third entry
    // below.
    EXPECT_EQ(sections[2].id, "2");
    const auto containers = sectionContainers(*system, "core");
    ASSERT_EQ(containers.size(), 3u);
    EXPECT_EQ(containers[0].text, "How far. It moves.");  // a stat shows no value
    EXPECT_EQ(containers[1].subtitle, "Special rule");
    // Value, summary and detail are joined by blank lines. The Move entry shows its summary once
    // because its detail already begins with it.
    EXPECT_EQ(containers[1].text, "**X**\n\nHide.\n\nWait first.");
    EXPECT_EQ(containers[2].id, "2");
    EXPECT_EQ(containers[2].subtitle, "Weapon stat");
    EXPECT_EQ(containers[2].text, "");
    // The search text is in lower case, takes the value without its bold marks and ends with the
    // tags.
    EXPECT_EQ(rulesSearchIndex(*system)[1].searchText, "ambush x hide.\n\nwait first. stealth");

    // "stats-keywords" first, whatever the file order; ids by slug, names in any case.
    EXPECT_EQ(describeTerm(*system, "AMBUSH**")->text, "Keyword form.");
    // Outer spaces are ignored and inner runs count as one space, so this matches the two-word
    // name.
    EXPECT_EQ(describeTerm(*system, " close   combat ")->title, "Close Combat");
    EXPECT_EQ(describeTerm(*system, "move")->id, "move");
    // Nothing is left to look up once the stars and spaces are gone.
    EXPECT_FALSE(describeTerm(*system, " ** "));
    const auto summaries = termSummaries(*system);
    ASSERT_GE(summaries.size(), 4u);
    EXPECT_EQ(summaries[0].first, "ambush");
    // Both sections define ambush; the keyword section's summary comes first here too.
    EXPECT_EQ(summaries[0].second.summary, "Keyword form.");

    EXPECT_THROW(System::build(nullptr, json(R"({"sections": {}})"), std::nullopt), std::runtime_error);
    // An entries value that isn't a list passes the build and throws when that section is read,
    // unlike a malformed sections value, which stops the build.
    const auto broken = System::build(nullptr, json(R"({"sections": [{"id":"a","entries":5}]})"), std::nullopt);
    EXPECT_THROW(sectionContainers(*broken, "a"), std::runtime_error);
    // An unknown section id gives an empty list, even beside a malformed section.
    EXPECT_TRUE(sectionContainers(*broken, "zz").empty());
}

}  // namespace
}  // namespace tallyhorn
