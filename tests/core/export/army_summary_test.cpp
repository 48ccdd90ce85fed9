// The profiles summary tables and their text: statistic and weapon rows read out of a unit's
// tree, the invulnerable save, merging and naming of rows, the per-unit summary, the content
// signature of identical blocks, and the tab-separated text of a real list.
#include <gtest/gtest.h>

#include "../building/building_world.h"
#include "../view/view_fixtures.h"
#include "core/building/update_passes.h"
#include "core/export/army_summary.h"
#include "core/export/army_summary_text.h"
#include "core/structure/yellow_scribe_model_splitter.h"
#include "core/util/log.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

using namespace army_summary;
using testview::profile;
using testview::selection;

// Leaves InSv blank unless a value is given, so a save in a summary row must then come from
// another profile. The order of the characteristics here is the order of the values the tests
// expect in a unit row.
Profile unitProfile(std::string name, std::string insv = "") {
    return profile(std::move(name), "Unit",
                   {{"M", "6\""}, {"T", "4"}, {"Sv", "3+"}, {"InSv", std::move(insv)}, {"W", "2"}, {"Ld", "6+"}, {"OC", "2"}});
}

// The default keyword text "-" stands for no keywords; the summary row is expected to turn it into
// an empty text.
Profile rangedWeapon(std::string name, std::string bs = "3+", std::string keywords = "-") {
    return profile(std::move(name), "Ranged Weapons",
                   {{"Range", "24\""}, {"A", "2"}, {"BS", std::move(bs)}, {"S", "4"}, {"AP", "-1"}, {"D", "1"}, {"Keywords", std::move(keywords)}});
}

// The range can be set so that a test can pass "Melee*", the form a melee range takes once a rule
// has changed it.
Profile meleeWeapon(std::string name, std::string range = "Melee") {
    return profile(std::move(name), "Melee Weapons",
                   {{"Range", std::move(range)}, {"A", "3"}, {"WS", "3+"}, {"S", "4"}, {"AP", "0"}, {"D", "1"}, {"Keywords", "-"}});
}

Profile ability(std::string name) { return profile(std::move(name), "Abilities", {{"Description", "text"}}); }

// Keeps the order of the rows, so comparing the result checks sorting and merging as well as the
// names.
std::vector<std::string> rowNames(const std::vector<SummaryRowData>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name);
    return out;
}

TEST(ArmySummary, CleaningDropsMarkupWithinOneLine) {
    struct Case {
        const char* in;
        const char* value;
        const char* description;
    } cases[] = {
        {"**Bold** and ^^CAPS^^", "Bold and CAPS", "Bold and CAPS"},
        {"a \xE2\x96\xA0 b", "a - b", "a \n- b"},
        {"**open\nclose**", "**open\nclose**", "**open\nclose**"},
        {"^^**both**^^", "both", "both"},
        {"no markers", "no markers", "no markers"},
    };
    // Each input goes through both functions because they differ on the square bullet (the three
    // bytes E2 96 A0): a value gets "- " within its line, while a description starts a new line
    // before it. A marker pair that is split by a line break stays as it is in both.
    for (const auto& c : cases) {
        EXPECT_EQ(cleanSummaryValue(c.in), c.value) << c.in;
        EXPECT_EQ(cleanSummaryDescription(c.in), c.description) << c.in;
    }
}

TEST(ArmySummary, InvulnerableSaveFromTheOtherProfilesAndModifiedValues) {
    struct Case {
        std::vector<std::string> others;
        const char* insv;
    } cases[] = {
        {{"Invulnerable Save (4+)"}, "4+"},
        {{"Invulnerable Save (5+)*"}, "5+*"},
        {{"Invulnerable Save", "Invulnerable Save (6+)"}, "6+"},
        {{"Leader"}, "-"},
        {{}, "-"},
    };
    for (const auto& c : cases) {
        auto unit = selection("u", "Unit");
        // The unit's own InSv is blank here, so the fourth value of the row can come only from the
        // names of the added abilities. An "Invulnerable Save" without a bracketed value gives
        // nothing, and the search goes on to the next ability, which supplies 6+.
        std::vector<Profile> profiles{unitProfile("Unit")};
        for (const auto& name : c.others) profiles.push_back(ability(name));
        unit->profiles = profiles;
        const auto data = buildArmySummaryData({unit.get()});
        // Stops the test when the row is missing, because the next check reads element 0.
        ASSERT_EQ(data.unitRows.size(), 1u);
        EXPECT_EQ(data.unitRows[0].values,
                  (std::vector<std::string>{"6\"", "4", "3+", c.insv, "2", "6+", "2"}))
            << (c.others.empty() ? "none" : c.others.front());
    }
    // A rule changed the value: "*" after it; a changed blank value stays blank.
    Profile modified = unitProfile("Unit", "4+");
    // Marks two values as modified; the next loop then blanks M, so that one changed value has
    // text and the other has none.
    for (auto& ch : modified.characteristics)
        if (ch.name == "InSv" || ch.name == "M") ch.isModified = true;
    for (auto& ch : modified.characteristics)
        if (ch.name == "M") ch.value = " ";
    // The lookup ignores case: "insv" finds the characteristic named "InSv".
    EXPECT_EQ(charValue(modified, "insv"), "4+*");
    EXPECT_EQ(charValue(modified, "M"), " ");
}

TEST(ArmySummary, WeaponsSplitIntoRangedAndMeleeAndMergeAlikeRows) {
    // Ten bolt pistols carried by two kinds of model, a sergeant's pistol with other numbers,
    // a melee weapon whose range a rule changed.
    auto unit = selection("u", "Intercessor Squad");
    auto sergeant = selection("s", "Intercessor Sergeant", 1, "model");
    // The sergeant's pistol hits on 2+ and the other pistols on 3+, so the two share a name but
    // not their values and cannot become one row.
    sergeant->profiles = std::vector<Profile>{rangedWeapon("Bolt pistol", "2+"), meleeWeapon("Power fist", "Melee*")};
    auto models = selection("m", "Intercessor", 9, "model");
    models->profiles = std::vector<Profile>{rangedWeapon("Bolt pistol"), rangedWeapon("Bolt rifle", "3+", "Assault, Heavy")};
    unit->addChild(std::move(sergeant));
    unit->addChild(std::move(models));
    const auto data = buildArmySummaryData({unit.get()});
    // Two rows named "Bolt pistol" remain, so each gets its carrier in brackets. "Bolt rifle"
    // occurs once and keeps its plain name.
    EXPECT_EQ(rowNames(data.rangedRows),
              (std::vector<std::string>{"Bolt pistol (Intercessor Sergeant)", "Bolt pistol (Intercessor)", "Bolt rifle"}));
    EXPECT_EQ(data.rangedRows[2].keywords, "Assault, Heavy");
    EXPECT_EQ(data.rangedRows[0].keywords, "");
    ASSERT_EQ(rowNames(data.meleeRows), (std::vector<std::string>{"Power fist"}));
    // A melee row has no range value: it holds A, WS, S, AP and D. The changed range "Melee*"
    // therefore neither shows up here nor moves the weapon to the ranged table.
    EXPECT_EQ(data.meleeRows[0].values, (std::vector<std::string>{"3", "3+", "4", "0", "1"}));
}

TEST(ArmySummary, DedupKeepsFirstRowsAndNamesSharedOnesByTheirMainSource) {
    // Builds a row with a single value and no keywords, so that rows in this test differ only in
    // name, source, count and that one value.
    auto row = [](std::string name, std::string source, std::int64_t count, std::string value) {
        return SummaryRowData{std::move(name), std::move(source), count, {std::move(value)}, ""};
    };
    // Rows count as the same when name and values agree, whatever their source. The six rows
    // become four: the pistols "a", "b" and "c", and one knife.
    const auto rows = dedupSummaryRows({row("Pistol", "Sergeant", 1, "a"), row("Pistol", "Marine", 4, "b"),
                                        row("Pistol", "Sergeant", 5, "b"), row("Pistol", "Pistol", 2, "c"),
                                        row("Knife", "Marine", 1, "a"), row("Knife", "Marine", 1, "a")});
    // "b" is carried by 4 Marines and 5 Sergeants: the Sergeant wins; "c"'s source is its own name.
    EXPECT_EQ(rowNames(rows), (std::vector<std::string>{"Pistol (Sergeant)", "Pistol (Sergeant)", "Pistol", "Knife"}));
    EXPECT_EQ(rows[1].values, std::vector<std::string>{"b"});
    // The counts 4 and 5 only decide which source names the row. The merged row ends with a count
    // of 1, not with 9 or with the count of its first row.
    EXPECT_EQ(rows[1].count, 1);
    EXPECT_EQ(rows[3].count, 1);
}

TEST(ArmySummary, PerUnitSummaryCountsModelsAndNamesAbilitiesOfLaterUnits) {
    auto squad = selection("u", "Squad");
    auto models = selection("m", "Marine", 5, "model");
    models->profiles = std::vector<Profile>{unitProfile("Marine"), rangedWeapon("Bolt pistol")};
    // Two saves of different kinds are set on purpose: "(4+)" holds without condition, while the
    // star of "(5+)*" marks a condition that the table cannot show.
    squad->profiles = std::vector<Profile>{ability("Invulnerable Save (4+)"), ability("Oath"), ability("Leader"),
                                           ability("Invulnerable Save (5+)*"), ability("Damaged: 1-3 wounds left")};
    squad->addChild(std::move(models));
    auto leader = selection("l", "Captain");
    leader->profiles = std::vector<Profile>{unitProfile("Captain"), ability("Oath"), ability("Rites"), ability("Captain")};
    const auto data = buildUnitSummaryData({squad.get(), leader.get()});
    // The count in brackets comes from the number of the model selection, here 5. The Captain is a
    // single model and gets no "(x1)".
    EXPECT_EQ(rowNames(data.statRows), (std::vector<std::string>{"Marine (x5)", "Captain"}));
    EXPECT_EQ(data.statRows[0].count, 5);
    EXPECT_TRUE(data.multiRow);
    EXPECT_EQ(rowNames(data.weaponRows), (std::vector<std::string>{"Bolt pistol (x5)"}));
    // The unconditional 4+ is in the table, the conditional 5+* stays; "Oath" once; the leader's
    // own-named ability keeps its name.
    EXPECT_EQ(testview::names(data.otherProfiles),
              (std::vector<std::string>{"Invulnerable Save (5+)*", "Captain", "Oath", "Rites (Captain)", "Damaged: 1-3 wounds left"}));

    auto single = selection("x", "Lone");
    single->profiles = std::vector<Profile>{unitProfile("Lone")};
    // One unit with one kind of model gives a single stat row, so multiRow stays false.
    const auto one = buildUnitSummaryData({single.get()});
    EXPECT_EQ(rowNames(one.statRows), std::vector<std::string>{"Lone"});
    EXPECT_FALSE(one.multiRow);
}

TEST(ArmySummary, ContentSignatureIgnoresIdsNamesAndChildOrder) {
    // The name passed in changes only ids and names; entry ids, costs and types are the same in
    // each tree. What can make two signatures differ is thus the child order or the number of
    // models.
    auto build = [](std::string name, bool reversed, std::int64_t models) {
        auto s = selection("id-" + name, name);
        s->entryId = "squad";
        s->costs = std::vector<Cost>{Cost{"pts", "pts-id", "90"}};
        auto a = selection("a-" + name, "A", models, "model");
        a->entryId = "model";
        auto b = selection("b-" + name, "B", 1, "upgrade");
        b->entryId = "gun";
        // Swaps the owning pointers before either child is added, so the same two children end up
        // in the tree in the opposite order.
        if (reversed) std::swap(a, b);
        s->addChild(std::move(a));
        s->addChild(std::move(b));
        return s;
    };
    const auto one = build("One", false, 4);
    const auto two = build("Two", true, 4);
    const auto more = build("Three", false, 5);
    EXPECT_EQ(selectionContentSignature(*one), selectionContentSignature(*two));
    EXPECT_NE(selectionContentSignature(*one), selectionContentSignature(*more));
    // The parts are entry id, number, type and costs, followed by the children in square brackets
    // in the same form. The model was added first, yet the gun stands first, because the children
    // are sorted and not kept in tree order.
    EXPECT_EQ(selectionContentSignature(*one), "squad|1|unit|pts-id:90[gun|1|upgrade|[],model|4|model|[]]");
}

TEST(ArmySummaryText, SectionsWithRowsOnlyAndEveryLineEnded) {
    ArmySummaryData empty;
    // With no rows there are no section titles and no column headers, only the two opening lines,
    // each ended by a line break.
    EXPECT_EQ(buildArmySummaryText("My List", empty), "Tallyhorn Profiles Summary\nMy List\n");
    ArmySummaryData units;
    units.unitRows.push_back({"Marine", "Squad", 1, {"6\"", "4", "3+", "-", "2", "6+", "2"}, ""});
    // The tab inside the name must come out as a space, or the row would gain a column. The
    // keywords are empty, so the expected line ends with a tab before its line break.
    units.rangedRows.push_back({"Bolt\tpistol", "Squad", 1, {"12\"", "1", "3+", "4", "0", "1"}, ""});
    EXPECT_EQ(buildArmySummaryText("My List", units),
              "Tallyhorn Profiles Summary\nMy List\n\nUnits\nName\tM\tT\tSv\tInSv\tW\tLd\tOC\n"
              "Marine\t6\"\t4\t3+\t-\t2\t6+\t2\n\nRanged Weapons\nWeapon\tRange\tA\tBS\tS\tAP\tD\tKeywords\n"
              "Bolt pistol\t12\"\t1\t3+\t4\t0\t1\t\n");
}

// A real Intercessor Squad of ten: nine Intercessors and the Sergeant each carry the same bolt
// pistol; the summary text of a list of it and a Captain.
TEST(ArmySummaryRealData, TenBoltPistolsAndTheTextOfARealList) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    const RealGameData& data = realGameData(dir);
    // The sink drops each message it is given, which keeps log lines out of the test output. It is
    // a named object so that it lives until the end of the test.
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    BuildingWorld world(data, data.byFileName("Imperium - Space Marines.cat"));
    auto [list, force] = world.freshList();
    const SelectionEntry* squadEntry = world.rootEntry("Intercessor Squad");
    const SelectionEntry* captainEntry = world.rootEntry("Captain");
    ASSERT_TRUE(squadEntry && captainEntry);
    Selection& squad = addSelectionFromEntry(world.state, *force, *squadEntry);
    Selection& captain = addSelectionFromEntry(world.state, *force, *captainEntry);
    for (auto& child : *squad.selections) {
        if (child->name == "Intercessor") {
            // The subtree is rescaled from the old number to 9, so this has to run before the
            // number is assigned. In the other order both arguments would be 9 and the old number
            // would be lost.
            YellowScribeModelSplitter::rescaleSubtree(*child, child->number, 9);
            child->number = 9;
        }
    }
    // The numbers were changed directly in the tree, so the update passes run once more before a
    // summary is read from it.
    runUpdatePasses(world.state.rules(), *list);

    const UnitSummaryData unit = buildUnitSummaryData({&squad});
    const auto names = rowNames(unit.weaponRows);
    // Nine Intercessors and one Sergeant make the 10. The check looks for this one name only,
    // because the squad's other weapons depend on the game data.
    EXPECT_NE(std::find(names.begin(), names.end(), "Bolt pistol (x10)"), names.end()) << ::testing::PrintToString(names);

    const ArmySummaryData summary = buildArmySummaryData({&squad, &captain});
    const std::string text = buildArmySummaryText("Real list", summary);
    // A search from the end that may only match at position 0 is a test for a prefix.
    ASSERT_EQ(text.rfind("Tallyhorn Profiles Summary\nReal list\n", 0), 0u);
    // The loop below relies on this last line break. Without it the search would return npos for
    // the final line, npos + 1 wraps to 0, and the loop would start over for ever.
    ASSERT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("\nUnits\nName\tM\tT\tSv\tInSv\tW\tLd\tOC\n"), std::string::npos);
    EXPECT_NE(text.find("\nRanged Weapons\n"), std::string::npos);
    EXPECT_NE(text.find("\nMelee Weapons\n"), std::string::npos);
    // Every row of a section has the section's number of columns.
    std::size_t start = 0;
    // Holds the number of tabs in the current section's header, and 0 outside a section, where
    // lines are not compared. A header of eight columns has seven tabs, so each row under it must
    // have seven too.
    int columns = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("Name\t", 0) == 0 || line.rfind("Weapon\t", 0) == 0) {
            columns = static_cast<int>(std::count(line.begin(), line.end(), '\t'));
        } else if (line.empty()) {
            // A blank line ends the section. The section title that follows has no tabs and would
            // fail the comparison if the old number were kept.
            columns = 0;
        } else if (columns > 0) {
            EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), columns) << line;
        }
    }
}

}  // namespace
}  // namespace tallyhorn::test
