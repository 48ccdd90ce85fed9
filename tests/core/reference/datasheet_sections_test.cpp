// The datasheet's sections worked out from the fixture units of datasheet_units.json: each unit
// there carries the awkward shapes real reference rows come in.
#include "core/reference/datasheet_sections.h"

#include "support/test_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

namespace tallyhorn::datasheet {
namespace {

using Strings = std::vector<std::string>;

const ReferenceJson& units() {
    static const ReferenceJson all = ReferenceJson::parse(
        test::readFile(std::filesystem::path(TALLYHORN_TEST_FIXTURES) / "reference" / "datasheet_units.json"));
    return all;
}
const ReferenceJson& unit(const char* name) { return units().at(name); }

std::array<std::string, 6> stats(const char* m, const char* t, const char* sv, const char* w, const char* ld, const char* oc) {
    return {m, t, sv, w, ld, oc};
}

TEST(DatasheetStatsTest, AliasKeysNullTextsAndTheCaseInsensitiveWalk) {
    const auto rows = statRows(unit("Alias Squad"));
    // The servo-skull has no stats and the plain text entry is no model: two rows, both named.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "Sergeant");
    // "null" under "movement" gives way to "Move"; "WOUNDS" and "OBJECTIVECONTROL" only match
    // ignoring case; a number is shown as written.
    EXPECT_EQ(rows[0].values, stats("6\"", "4", "3+", "2", "6+", "2"));
    EXPECT_EQ(rows[1].name, "Trooper");
    // An empty "movement" and a "null" save fall through to "MOVEMENT" and "armourSave".
    EXPECT_EQ(rows[1].values, stats("6\"", "4", "3+", "2", "6+", "1"));
}

TEST(DatasheetStatsTest, RowsComeFromModelsElseTheDatasheetAndNeedADatasheet) {
    // The one model has only "-": the datasheet's stats stand alone, without a name.
    const auto hero = statRows(unit("Lone Hero"));
    ASSERT_EQ(hero.size(), 1u);
    EXPECT_EQ(hero[0].name, "");
    EXPECT_EQ(hero[0].values, stats("6\"", "4", "2+", "5", "6+", "1"));

    ReferenceJson noDatasheet = unit("Alias Squad");
    noDatasheet.erase("datasheet");
    EXPECT_TRUE(statRows(noDatasheet).empty());
    EXPECT_TRUE(statRows(unit("Walker")).empty());  // a datasheet without any stat

    EXPECT_EQ(statValue(ReferenceJson{{"speed", "6"}}, characteristics()[0].aliases), "-");
}

TEST(DatasheetInvulnerableSaveTest, OnlyTheFirstEntryAndANullRuleGivesThePlainCard) {
    const auto plain = invulnerableSave(unit("Alias Squad"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->save, "5+");
    EXPECT_FALSE(plain->rules);
    const auto conditional = invulnerableSave(unit("Lone Hero"));
    ASSERT_TRUE(conditional);
    EXPECT_EQ(conditional->save, "4+");
    EXPECT_EQ(conditional->rules, "Against melee attacks only.");
    EXPECT_FALSE(invulnerableSave(ReferenceJson{{"invulnerableSaves", {{{"save", ""}, {"value", "4+"}}}}}));
    EXPECT_FALSE(invulnerableSave(unit("Empty")));
}

TEST(DatasheetWeaponsTest, HeadingsRangesAndTheTwoTables) {
    const auto ranged = weaponBlocks(unit("Lone Hero"), false);
    const auto melee = weaponBlocks(unit("Lone Hero"), true);
    struct Row {
        std::string heading;
        std::array<std::string, 6> values;
    };
    const std::vector<Row> wantRanged = {
        {"Plasma pistol \u2014 standard", {"12\"", "1", "3+", "7", "-2", "1"}},
        {"Plasma pistol \u2014 supercharge", {"12\"", "1", "3+", "8", "-3", "2"}},
        // 6" with the type "Melee" stands in both tables; no ballistic skill or strength: "-".
        {"Thrown axe", {"6\"", "2", "-", "-", "0", "1"}},
    };
    const std::vector<Row> wantMelee = {
        {"Power sword", {"Melee", "4", "2+", "5", "-2", "1"}},
        {"Thrown axe \u2014 thrown", {"6\"", "2", "3+", "-", "0", "1"}},
        {"Thrown axe \u2014 swung", {"Melee", "3", "3+", "5", "-1", "2"}},
    };
    ASSERT_EQ(ranged.size(), wantRanged.size());
    for (std::size_t i = 0; i < ranged.size(); ++i) {
        EXPECT_EQ(ranged[i].heading, wantRanged[i].heading) << i;
        EXPECT_EQ(ranged[i].values, wantRanged[i].values) << i;
    }
    ASSERT_EQ(melee.size(), wantMelee.size());
    for (std::size_t i = 0; i < melee.size(); ++i) {
        EXPECT_EQ(melee[i].heading, wantMelee[i].heading) << i;
        EXPECT_EQ(melee[i].values, wantMelee[i].values) << i;
    }
}

TEST(DatasheetWeaponsTest, AbilityChipsFindTheirRuleText) {
    const auto ranged = weaponBlocks(unit("Lone Hero"), false);
    const auto melee = weaponBlocks(unit("Lone Hero"), true);
    struct Case {
        const WeaponAbilityChip& chip;
        std::string label;
        std::optional<std::string> description;
    };
    const Case cases[] = {
        // The id's container has no texts, so the name finds the one titled "Pistol".
        {ranged[0].abilities[0], "Pistol", "Can shoot in engagement range."},
        // "Sustained Hits 1" finds "Sustained Hits"; components of both links, by display order.
        {ranged[0].abilities[1], "Sustained Hits 1", "Each critical hit scores that many additional hits."},
        // Its own text, with the editing prefix and the escaped breaks gone.
        {ranged[1].abilities[0], "Hazardous", "Roll one D6 after shooting."},
        {melee[0].abilities[0], "anti-infantry 4+", "Critical wounds on the given roll."},
        {melee[0].abilities[1], "Unheard Of", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.chip.label, c.label);
        EXPECT_EQ(c.chip.description, c.description) << c.label;
    }
}

TEST(DatasheetRuleTextTest, CleaningAndTheRuleContainerLookUps) {
    EXPECT_EQ(cleanText(std::nullopt), "");
    EXPECT_EQ(cleanText(std::string(" <b></b> <br/> ")), "");
    EXPECT_EQ(cleanAbilityDescription(std::string("change TO :\n\n  Hit on a 6. Change to: stays")), "Hit on a 6. Change to: stays");
    EXPECT_EQ(cleanAbilityDescription(std::string("a\n\n\n\nb")), "a\n\nb");
    EXPECT_EQ(cleanAbilityDescription(std::string("a\\nb")), "a\nb");

    const ReferenceJson& hero = unit("Lone Hero");
    struct Case {
        const char* name;
        std::optional<std::string> want;
    };
    // A container name of up to four characters more (or less) matches; five do not; only
    // components linked by the container id count here.
    const Case cases[] = {
        {"Deep Strike", "Set up in reserves."},       // "Deep Strikes": one more
        {"Deep", std::nullopt},                       // eight fewer
        {"Deep Strikes Now", "Set up in reserves."},  // four more in the ability's name
        {"Deep Strikes Later", std::nullopt},         // six more
        {"Scouts", std::nullopt},                     // only a component-id link
        {"Anti", "Critical wounds on the given roll."},
        {"", std::nullopt},                           // no name matches nothing, nor does a nameless container
        {"SUSTAINED HITS", "that many additional hits."},  // not the component-id half
    };
    for (const Case& c : cases) EXPECT_EQ(abilityDescriptionFromRuleContainer(c.name, &hero), c.want) << c.name;
    EXPECT_EQ(weaponAbilityDescription("Scouts 6\"", std::nullopt, &hero), "Only through the component id.");
    EXPECT_EQ(weaponAbilityDescription("Pistol", std::string("wa-pistol"), nullptr), std::nullopt);

    const std::vector<ArmyRule> rules = {{"ar-1", "Oath of Moment", "**Re-roll** hits."}, {"ar-2", "Empty", ""}};
    EXPECT_EQ(factionAbilityDescription("oath of moment", rules), "**Re-roll** hits.");
    EXPECT_EQ(factionAbilityDescription("Empty", rules), std::nullopt);
    EXPECT_EQ(factionAbilityDescription("Oath of Moment", {}), std::nullopt);
}

TEST(DatasheetCompositionTest, MergedRowsConditionsAndOrder) {
    const auto rows = mergeCompositionRows(*list(unit("Tank"), "unitComposition"));
    struct Want {
        std::string points;
        Strings names;
        Strings counts;
        bool unconditional;
    };
    // "lots" sorts as 0; the two 120 rows (one a faction keyword, one a grouping keyword) merge;
    // the two 250 rows merge into an unconditional one.
    const std::vector<Want> want = {
        {"lots", {}, {}, true},
        {"90", {"Tank"}, {"1"}, false},
        {"120", {"Tank"}, {"1"}, false},
        {"200", {"Tank", ""}, {"2", "1-2"}, true},
        {"250", {"Tank"}, {"3"}, true},
    };
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Strings names, counts;
        for (const auto& m : rows[i].models) {
            names.push_back(m.name);
            counts.push_back(m.count);
        }
        EXPECT_EQ(rows[i].points, want[i].points) << i;
        EXPECT_EQ(names, want[i].names) << i;
        EXPECT_EQ(counts, want[i].counts) << i;
        EXPECT_EQ(rows[i].unconditional, want[i].unconditional) << i;
    }
    const bool others = otherArmies(rows);
    EXPECT_TRUE(others);
    EXPECT_EQ(compositionCondition(rows[1], others), "Armoured Spearhead or Vanguard detachment");
    // A faction keyword and a grouping keyword together name neither.
    EXPECT_EQ(compositionCondition(rows[2], others), "");
    EXPECT_EQ(compositionCondition(rows[4], others), "");

    MergedCompositionRow grouping{{}, "10", {}, {}, "Imperium", false};
    EXPECT_EQ(compositionCondition(grouping, true), "Other Imperium armies");
    EXPECT_EQ(compositionCondition(grouping, false), "Imperium armies");
    MergedCompositionRow faction{{}, "10", {"Blood Angels", "Dark Angels"}, {"Vanguard"}, "", false};
    EXPECT_EQ(compositionCondition(faction, false), "Blood Angels or Dark Angels army or Vanguard detachment");
}

TEST(DatasheetCompositionTest, OrdinalsPointsAndStepNotes) {
    const std::pair<int, const char*> ordinals[] = {{1, "1st"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"}, {11, "11th"}, {12, "12th"},
                                                    {13, "13th"}, {21, "21st"}, {22, "22nd"}, {111, "111th"}, {112, "112th"},
                                                    {101, "101st"}, {0, "0th"}};
    for (const auto& [n, text] : ordinals) EXPECT_EQ(ordinal(n), text) << n;

    const ReferenceJson points[] = {nullptr, 110, 110.9, "110", "110 pts", "", true};
    const std::int64_t parsed[] = {0, 110, 110, 110, 0, 0, 0};
    for (std::size_t i = 0; i < std::size(points); ++i) EXPECT_EQ(parsePoints(&points[i]), parsed[i]) << points[i].dump();

    EXPECT_EQ(pointsStepNotes(unit("Tank")),
              (Strings{"Repeated units: the 2nd and subsequent units of this datasheet each cost +10 pts.",
                       "Repeated units: the 11th and subsequent units of this datasheet each cost +5 pts.",
                       "Repeated units: the 21st and subsequent units of this datasheet each cost -5 pts.",
                       "Repeated units: the 111th and subsequent units of this datasheet each cost +1 pts."}));
}

TEST(DatasheetCompositionTest, TextLinesBaseSizesAndNotesOnlyUnderATable) {
    const ReferenceJson unitRow = {{"unitComposition", "Squad (5 models)\\n\\n\\n1 Sergeant\\n\\n  **4** Marines\\\\nDone"},
                                   {"baseSize", "ignored, the datasheet has one"}};
    const Composition tank = composition(unit("Tank"), unitRow);
    ASSERT_EQ(tank.lines.size(), 3u);
    EXPECT_EQ(tank.lines[0].text, "1 Sergeant");
    EXPECT_FALSE(tank.lines[0].gapBefore);  // blank lines at the start give no space
    EXPECT_EQ(tank.lines[1].text, "**4** Marines");
    EXPECT_TRUE(tank.lines[1].gapBefore);
    EXPECT_TRUE(tank.lines[1].indented);
    EXPECT_FALSE(tank.lines[2].gapBefore);
    EXPECT_EQ(tank.baseSizes, (Strings{"Base Size: Use model", "Base Size: Hull 120mm"}));
    EXPECT_EQ(tank.notes.size(), 4u);

    // Another first parenthesis keeps the prefix; steps without rows give no note.
    ReferenceJson stepsOnly = {{"pointsSteps", {{{"stepAt", 2}, {"stepPoints", 10}}}}};
    const Composition kept = composition(stepsOnly, ReferenceJson{{"unitComposition", "Squad (any) 3 models"}, {"baseSize", "null"}});
    ASSERT_EQ(kept.lines.size(), 1u);
    EXPECT_EQ(kept.lines[0].text, "Squad (any) 3 models");
    EXPECT_TRUE(kept.notes.empty());
    EXPECT_TRUE(kept.baseSizes.empty());
    EXPECT_TRUE(composition(unit("Empty"), ReferenceJson::object()).empty());
    EXPECT_EQ(composition(unit("Empty"), ReferenceJson{{"baseSize", "32mm"}}).baseSizes, Strings{"Base Size: 32mm"});
}

TEST(DatasheetWargearTest, OptionLinesCostsAndTheDamagedSection) {
    struct Want {
        std::string heading;
        Strings subLines;
    };
    const std::vector<Want> want = {
        {"This model can be equipped with one hunter-killer missile.", {}},
        // Two paragraphs: the first is the whole heading; every later line is a sub-line.
        {"Any number of models can each have their bolt rifle replaced with one of the following:\n  1 heavy bolter",
         {"1 missile launcher"}},
        {"The sergeant can be equipped with:", {"1 power fist", "1 plasma pistol"}},
        {"First paragraph line one\nline two", {"second a", "second b", "third"}},
    };
    const auto options = wargearOptions(unit("Tank"));
    ASSERT_EQ(options.size(), want.size());  // the tags-only text shows nothing
    for (std::size_t i = 0; i < options.size(); ++i) {
        EXPECT_EQ(options[i].heading, want[i].heading) << i;
        EXPECT_EQ(options[i].subLines, want[i].subLines) << i;
    }

    const auto costs = wargearCosts(unit("Tank"));
    ASSERT_EQ(costs.size(), 2u);
    EXPECT_EQ(costs[0].name, "Hunter-killer missile");
    EXPECT_EQ(costs[0].points, 10);
    EXPECT_EQ(costs[1].points, 0);

    // "Damaged 1-5 ..." among the keywords hides the section; "Damaged:" does not.
    EXPECT_TRUE(hasDamagedKeyword(unit("Tank")));
    EXPECT_TRUE(damagedEntries(unit("Tank")).empty());
    const auto walker = unit("Walker");
    ASSERT_FALSE(hasDamagedKeyword(walker));
    const auto entries = damagedEntries(walker);
    ASSERT_EQ(entries.size(), 2u);  // sorted by display order; the empty entry drops out
    EXPECT_EQ(entries[0].name, "Damaged 1-3");
    EXPECT_EQ(entries[0].text, "");
    EXPECT_EQ(entries[1].name, "");
    EXPECT_EQ(entries[1].text, "Lose 1 attack.");
    ReferenceJson byAbility = walker;
    byAbility["factionAbilities"] = {{{"name", "<b>Damaged 1-4</b>"}}};
    EXPECT_TRUE(damagedEntries(byAbility).empty());
}

TEST(DatasheetAbilitiesTest, EntriesChipsGroupsAndWargear) {
    const ReferenceJson& walker = unit("Walker");
    const std::vector<ArmyRule> rules = {{"ar-oath", "OATH OF MOMENT", "Re-roll."}};
    const Abilities a = abilities(walker, rules);
    ASSERT_TRUE(a.present);
    ASSERT_EQ(a.datasheetEntries.size(), 2u);
    EXPECT_EQ(a.datasheetEntries[0].name, "Duty Eternal");
    EXPECT_EQ(a.datasheetEntries[0].text, "**Halve** damage.");
    EXPECT_EQ(a.datasheetEntries[1].name, "Battle Focus");
    struct Chip {
        std::string name;
        std::optional<std::string> description;
    };
    const std::vector<Chip> want = {
        {"Oath of Moment", "Re-roll."},  // the id names no rule: the name finds it, ignoring case
        {"Unknown Oath", std::nullopt},
        {"Deep Strike", "Arrive from reserves."},
        {"Scouts", "Move before the first turn."},  // "Scouts 6\"": three characters more
        {"Deadly Demise", "Roll a D6 when destroyed."},
    };
    ASSERT_EQ(a.chips.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(a.chips[i].name, want[i].name);
        EXPECT_EQ(a.chips[i].description, want[i].description) << want[i].name;
    }
    ASSERT_EQ(a.parentless.size(), 1u);
    EXPECT_EQ(a.parentless[0].name, "Free");
    EXPECT_EQ(a.parentless[0].text, "Own text");

    const auto groups = groupedDatasheetAbilities(walker);
    ASSERT_EQ(groups.size(), 1u);  // the orphan's parent does not exist
    EXPECT_EQ(groups[0].title, "Battle Focus");
    ASSERT_EQ(groups[0].entries.size(), 2u);
    EXPECT_EQ(groups[0].entries[0].name, "Star Engines");
    EXPECT_EQ(groups[0].entries[1].name, "Fade Back");

    const auto wargear = wargearAbilities(walker);
    ASSERT_EQ(wargear.size(), 2u);  // one per id, the item's own rule first
    EXPECT_EQ(wargear[0].name, "Storm shield");
    EXPECT_EQ(wargear[0].text, "4+ invulnerable save.");
    EXPECT_EQ(wargear[1].name, "Guard");
    EXPECT_EQ(wargear[1].text, "");
}

TEST(DatasheetLinksTest, LeaderOverLedByKeywordsAttachmentAndTransport) {
    const ReferenceJson& hero = unit("Lone Hero");
    const auto leader = linkedUnits(hero, false);
    ASSERT_TRUE(leader);
    EXPECT_EQ(leader->heading, "Leader");
    ASSERT_EQ(leader->units.size(), 3u);
    EXPECT_EQ(leader->units[0].id, "ds-alias");
    EXPECT_EQ(leader->units[1].id, std::nullopt);
    EXPECT_EQ(leader->units[2].name, "Unknown");
    const auto support = linkedUnits(hero, true);
    ASSERT_TRUE(support);
    EXPECT_EQ(support->heading, "Supported By");
    EXPECT_FALSE(linkedUnits(unit("Tank"), false));

    const KeywordGroups keywords = keywordGroups(hero);
    EXPECT_EQ(keywords.ungrouped, (Strings{"Infantry", "Imperium"}));
    ASSERT_EQ(keywords.groups.size(), 2u);
    EXPECT_EQ(keywords.groups[0].first, "Jump Sergeant");
    EXPECT_EQ(keywords.groups[0].second, (Strings{"Character", "Fly"}));
    EXPECT_EQ(keywords.groups[1].second, Strings{"Grenades"});

    const auto rule = attachedUnitRule(unit("Walker"));
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->name, "Attached Unit");
    EXPECT_FALSE(attachedUnitRule(hero));

    EXPECT_EQ(transportParagraphs(unit("Tank")),
              (Strings{"This model has a transport capacity of 12.\n\nIt cannot transport Jump Pack models."}));
    // Entries that are all empty still give the section, with no paragraph.
    EXPECT_EQ(transportParagraphs(unit("Walker")), Strings{});
    EXPECT_FALSE(transportParagraphs(unit("Empty")));
}

}  // namespace
}  // namespace tallyhorn::datasheet
