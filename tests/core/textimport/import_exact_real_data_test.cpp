// Model lines as the list builders write them, on the real 11th-edition catalogues: a model
// named with the unit's words in front of it ("Deathwatch Veteran" in a "Deathwatch Kill
// Team"), in the plural, in the "w/" form or in French, means the unit's models of that name,
// not the one model whose gear happens to hold the unit's word.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/textimport/import_exact_support.h"
#include "support/test_data.h"

namespace tallyhorn {
namespace {

using test::ExactImport;
using test::importExactly;

using test::numberBelowUnits;

// The sergeant's line is fixed here, so unitLines has to account for the remaining models: nine by
// default, four when models is 5. The same points figure goes into the army total and the unit's
// heading, which keeps the two in agreement.
std::string killTeamText(const std::string& unitLines, int models = 10) {
    // Any size other than 10 is priced at 100, which suits the five-model row, the one caller that
    // passes a size.
    const std::string points = models == 10 ? "190" : "100";
    return "+++++++++++++++++++++++++++++++++++++++++++++++\n"
           "+ FACTION KEYWORD: Imperium - Imperial Agents\n"
           "+ DETACHMENT: Ordo Xenos, Alien Hunters\n"
           "+ TOTAL ARMY POINTS: " + points + "pts\n"
           "+++++++++++++++++++++++++++++++++++++++++++++++\n\n" +
           std::to_string(models) + "x Deathwatch Kill Team (" + points + " pts)\n"
           "\xE2\x80\xA2 1x Watch Sergeant: Boltgun, Power weapon\n" +
           unitLines + "\nCreated with newrecruit.eu\n";
}

// In this layout the unit's heading carries no model count and each piece of gear has a line of
// its own with its own number, so the importer has to work out the size from the model lines. The
// text is fixed at 190 points, so unitLines must describe nine models beside the sergeant.
std::string killTeamAppText(const std::string& unitLines) {
    return "Xenos Hunters (190 Points)\n"
           "Imperial Agents\n"
           "Ordo Xenos, Alien Hunters (3 Detachment Points)\n"
           "Strike Force (2000 Points)\n\n"
           "OTHER DATASHEETS\n\n"
           "Deathwatch Kill Team (190 Points)\n"
           "\xE2\x80\xA2 1x Watch Sergeant\n1x Boltgun\n1x Power weapon\n" +
           unitLines + "\nExported with App Version: v1.0.0 (1)\n";
}

TEST(ImportExactRealData, ModelLinesPrefixedWithTheUnitsNameMeanItsModels) {
    // The macro is given the name dir, which the next line uses to load the data, so it has to
    // come first.
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const auto& data = test::realGameData(dir);
    const std::string boltgun = "Veteran w/ boltgun and power weapon";
    // The gear at the end of this name starts with the same word as the unit, which is what could
    // draw a "Deathwatch Veteran" line to this one variant. The check that closes the loop below
    // uses the name again.
    const std::string hammer = "Veteran w/ Deathwatch thunder hammer";
    const std::string frag = "Veteran w/ frag cannon and CCW";
    struct Case {
        std::string what, text;
        // Expected number of each named model over the whole list. A 0 states that the variant
        // must not appear, which catches a line that went to the hammer model by its gear's name.
        std::vector<std::pair<std::string, std::int64_t>> models;
        // The rows fill these fields by position, so a row that changes only the points still has
        // to spell out the catalogue before them, as the five-model row does.
        std::string catalogue = "Imperium - Agents of the Imperium";
        std::int64_t points = 190;
    };
    // Unlike killTeamText, this adds no sergeant: the caller supplies the unit's heading and every
    // model line, because these squads differ in name, size and make-up. The points are written
    // both as the army total and on the unit, and the row repeats them as the expected total.
    const auto deathwatch = [](const std::string& unit, int points, const std::string& lines) {
        return "+++++++++++++++++++++++++++++++++++++++++++++++\n"
               "+ FACTION KEYWORD: Imperium - Deathwatch\n"
               "+ DETACHMENT: Black Spear Task Force\n"
               "+ TOTAL ARMY POINTS: " + std::to_string(points) + "pts\n"
               "+++++++++++++++++++++++++++++++++++++++++++++++\n\n" + unit + " (" + std::to_string(points) + " pts)\n" +
               lines + "\nCreated with newrecruit.eu\n";
    };
    // In the rows with runs, the runs add up to the number on their model line: "9x Deathwatch
    // Veteran" splits into 5 + 2 + 2, and the sergeant makes ten. The expected counts follow the
    // runs, so the heading itself adds no models. In the last row the plain "Kill Team
    // Intercessor" must count 7 beside 2 with the pyreblaster; matching names by their beginning
    // would give 9 and fail.
    const std::vector<Case> cases = {
        {"tournament, the unit's word before the model's name",
         killTeamText("\xE2\x80\xA2 9x Deathwatch Veteran: 5 with Boltgun, Power weapon\n"
                      "2 with Close combat weapon, Frag cannon\n"
                      "2 with Deathwatch thunder hammer\n"),
         {{"Watch Sergeant", 1}, {boltgun, 5}, {frag, 2}, {hammer, 2}}},
        {"tournament, the model's name alone",
         killTeamText("\xE2\x80\xA2 9x Veteran: 5 with Boltgun, Power weapon\n"
                      "2 with Close combat weapon, Frag cannon\n"
                      "2 with Deathwatch thunder hammer\n"),
         {{"Watch Sergeant", 1}, {boltgun, 5}, {frag, 2}, {hammer, 2}}},
        {"tournament, the model's name alone in the plural",
         killTeamText("\xE2\x80\xA2 9x Veterans: 7 with Boltgun, Power weapon\n"
                      "2 with Deathwatch thunder hammer\n"),
         {{"Watch Sergeant", 1}, {boltgun, 7}, {hammer, 2}}},
        {"tournament, the prefixed name in the plural",
         killTeamText("\xE2\x80\xA2 9x Deathwatch Veterans: 7 with Boltgun, Power weapon\n"
                      "2 with Deathwatch thunder hammer\n"),
         {{"Watch Sergeant", 1}, {boltgun, 7}, {hammer, 2}}},
        {"tournament, five of them, the prefixed name in the plural",
         killTeamText("\xE2\x80\xA2 4x Deathwatch Veterans: 3 with Boltgun, Power weapon\n"
                      "1 with Close combat weapon, Deathwatch shotgun\n", 5),
         {{"Watch Sergeant", 1}, {boltgun, 3}, {"Veteran w/ Deathwatch shotgun and CCW", 1}, {hammer, 0}},
         "Imperium - Agents of the Imperium",
         100},
        {"tournament, the prefixed name with all nine alike",
         killTeamText("\xE2\x80\xA2 9x Deathwatch Veteran: 9 with Boltgun, Power weapon\n"),
         {{"Watch Sergeant", 1}, {boltgun, 9}, {hammer, 0}}},
        {"tournament, prefixed variants in the w/ form",
         killTeamText("\xE2\x80\xA2 7x Deathwatch Veteran w/ boltgun and power weapon: 7 with Boltgun, Power weapon\n"
                      "\xE2\x80\xA2 2x Deathwatch Veteran w/ Deathwatch thunder hammer: 2 with Deathwatch thunder hammer\n"),
         {{"Watch Sergeant", 1}, {boltgun, 7}, {hammer, 2}}},
        {"official app, prefixed variants in the w/ form",
         killTeamAppText("\xE2\x80\xA2 7x Deathwatch Veteran w/ boltgun and power weapon\n7x Boltgun\n7x Power weapon\n"
                         "\xE2\x80\xA2 2x Deathwatch Veteran w/ Deathwatch thunder hammer\n2x Deathwatch thunder hammer\n"),
         {{"Watch Sergeant", 1}, {boltgun, 7}, {hammer, 2}}},
        // The squad named after its models: the line names the unit, and its runs say which.
        {"tournament, a squad named after its models",
         deathwatch("5x Deathwatch Veterans", 100,
                    "\xE2\x80\xA2 5x Deathwatch Veteran: 3 with Boltgun, Power weapon\n2 with Deathwatch thunder hammer\n"),
         {{boltgun, 3}, {hammer, 2}},
         "Imperium - Deathwatch",
         100},
        {"tournament, a squad named after its models, in the plural",
         deathwatch("5x Deathwatch Veterans", 100,
                    "\xE2\x80\xA2 5x Deathwatch Veterans: 3 with Boltgun, Power weapon\n2 with Deathwatch thunder hammer\n"),
         {{boltgun, 3}, {hammer, 2}},
         "Imperium - Deathwatch",
         100},
        {"tournament, a kill team whose models carry the unit's words",
         deathwatch("10x Fortis Kill Team", 195,
                    "\xE2\x80\xA2 1x Kill Team Sergeant: Bolt pistol, Close combat weapon, Deathwatch bolt rifle\n"
                    "\xE2\x80\xA2 9x Kill Team Intercessor: 7 with Bolt pistol, Close combat weapon, Deathwatch bolt rifle\n"
                    "2 with Bolt pistol, Close combat weapon, Pyreblaster\n"),
         {{"Kill Team Sergeant", 1}, {"Kill Team Intercessor", 7}, {"Kill Team Intercessor w/ pyreblaster", 2}},
         "Imperium - Deathwatch",
         195},
    };
    for (const auto& c : cases) {
        // All rows share the assertions below, so the trace is what tells which text failed.
        SCOPED_TRACE(c.what);
        const ExactImport imported = importExactly(data, c.text, c.catalogue);
        // Stops the whole test, later rows included, because the checks below dereference the
        // list. Those use EXPECT, so one wrong count does not hide the others.
        ASSERT_TRUE(imported.list);
        // The warnings are printed with a wrong total, since they may show which line of the text
        // was not taken up.
        EXPECT_EQ(imported.total, c.points) << ::testing::PrintToString(imported.warnings);
        // The model's name is added to the message because the loop checks several counts on one
        // line.
        for (const auto& [model, count] : c.models) EXPECT_EQ(numberBelowUnits(*imported.list, model), count) << model;
        // The hammers must equal the models named after them, 2 and 2 or 0 and 0, so a hammer
        // handed to the sergeant or to another loadout fails here even when the model counts are
        // right. It runs for every row, including those that list no hammer.
        EXPECT_EQ(numberBelowUnits(*imported.list, "Deathwatch thunder hammer"),
                  numberBelowUnits(*imported.list, hammer));
    }
}

}  // namespace
}  // namespace tallyhorn
