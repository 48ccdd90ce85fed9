// What the PDFs print, decided before any drawing: selection order, attached blocks, merging of
// identical blocks, names common to many blocks, the core-rule test and each block's texts.
#include <gtest/gtest.h>

#include "core/export/pdf_layout.h"
#include "core/roster/army_list.h"

namespace tallyhorn {
namespace {

// Builds a unit with one model child that holds the model count. Entry ids come from the name, so
// two units made with the same arguments apart from the id are alike in content and can merge. An
// empty primary leaves the unit without any category.
std::unique_ptr<Selection> unit(std::string id, std::string name, std::string primary, std::string points = "90",
                                std::int64_t models = 1) {
    auto s = std::make_unique<Selection>(id, name, "entry-" + name, 1);
    s->type = "unit";
    s->costs = std::vector<Cost>{Cost{"pts", "points", points}};
    if (!primary.empty()) {
        Category c;
        c.name = primary;
        c.primary = true;
        s->categories = std::vector<Category>{c};
    }
    auto m = std::make_unique<Selection>(id + "-m", name + " model", "entry-m-" + name, models);
    m->type = "model";
    s->addChild(std::move(m));
    return s;
}

// The rules are a shared list that is not appended to in place: they are copied to a vector,
// extended there, and set as a new list.
void addRule(Selection& s, std::string name, std::string description, std::string id = {}) {
    Rule r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.description = std::move(description);
    auto rules = s.rules.toVector();
    rules.push_back(r);
    s.rules = SharedList<Rule>(rules);
}

// Takes the blocks by value because buildUnitBlockContent writes into them; the caller's blocks
// stay unfilled. The list handed over is an empty 10th edition one, so use this only for titles
// that do not depend on the list.
std::vector<std::string> titles(std::vector<PdfUnitBlock> blocks) {
    std::vector<std::string> out;
    for (auto& b : blocks) {
        PdfLayout::buildUnitBlockContent(b, ArmyList("x", "x", "wh40k-10e"), {}, {});
        out.push_back(b.title);
    }
    return out;
}

// The category order used for sorting. It is passed in by the tests, so a category missing here is
// unknown to the layout.
const std::vector<std::string> kCategories{"Configuration", "Character", "Battleline", "Infantry"};

TEST(PdfLayout, DisplayOrderAndLeftOutSelections) {
    ArmyList list("l", "L", "wh40k-10e");
    Force& f = list.addForce(std::make_shared<Force>("f", "Army Roster", "c", "Orks", "1"));
    f.addSelection(unit("a", "Zed", "Infantry"));
    f.addSelection(unit("b", "Alpha", "Infantry"));
    f.addSelection(unit("c", "Boss", "Character"));
    f.addSelection(unit("d", "Loose", ""));           // no primary: before every category
    f.addSelection(unit("e", "Show/Hide Options", "Configuration"));
    // A category that is not in kCategories also sorts before the known ones, here directly behind
    // "Loose". The Configuration selection is left out of the result.
    f.addSelection(unit("g", "Odd", "Unknown Category"));
    std::vector<std::string> names;
    for (const Selection* s : PdfLayout::collectSortedSelections(list, kCategories)) names.push_back(s->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Loose", "Odd", "Boss", "Alpha", "Zed"}));
}

TEST(PdfLayout, AttachedBlocksOnlyInTheEleventhEdition) {
    // The same roster is laid out under both systems, so any difference in the blocks comes from
    // the system id alone.
    for (const char* system : {"wh40k-11e", "wh40k-10e"}) {
        ArmyList list("l", "L", system);
        Force& f = list.addForce(std::make_shared<Force>("f", "Army Roster", "c", "Orks", "1"));
        f.addSelection(unit("lb", "Zagstruk", "Character", "60"));
        f.addSelection(unit("body", "Boyz", "Battleline", "80", 10));
        f.addSelection(unit("la", "Painboy", "Character", "50"));
        f.addSelection(unit("cfg", "Detachment", "Configuration", "0"));
        // attached holds the id of the unit that is joined. The indexes follow the order of
        // adding: 0 is Zagstruk, 1 the Boyz and 2 the Painboy.
        f.selections[0]->attached = "body";
        f.selections[2]->attached = "body";
        auto blocks = PdfLayout::buildBlocks(list, kCategories);
        if (std::string(system) == "wh40k-11e") {
            // The joined unit comes first, then its leaders by name: Painboy stands before
            // Zagstruk although he was added later.
            ASSERT_EQ(titles(blocks), (std::vector<std::string>{"Boyz + Painboy + Zagstruk"}));
            // titles() worked on copies, so the block has to be filled here before its info is
            // read. The numbers are sums over all three units: 10 + 1 + 1 = 12 models and 80 + 50
            // + 60 = 190 points.
            PdfLayout::buildUnitBlockContent(blocks[0], list, {}, {});
            EXPECT_EQ(blocks[0].info, "12 models  190 pts");
        } else {
            EXPECT_EQ(titles(blocks), (std::vector<std::string>{"Painboy", "Zagstruk", "Boyz"}));
        }
    }
}

TEST(PdfLayout, IdenticalSquadsMergeAndCommonNamesLoseTheirTexts) {
    ArmyList list("l", "L", "wh40k-10e");
    Force& f = list.addForce(std::make_shared<Force>("f", "Army Roster", "c", "Orks", "1"));
    // The three squads differ only in their ids, which must not keep them from merging.
    for (int i = 0; i < 3; ++i) f.addSelection(unit("sq" + std::to_string(i), "Boyz", "Battleline", "90", 10));
    // Ten different units carry "Waaagh!", nine carry "Dakka".
    for (int i = 0; i < 10; ++i) {
        // Names and costs differ from unit to unit, so none of these ten can merge with another.
        auto u = unit("u" + std::to_string(i), "Unit " + std::to_string(i), "Infantry", std::to_string(10 + i));
        addRule(*u, "Waaagh!", "Shout.");
        if (i < 9) addRule(*u, "Dakka", "Shoot.");
        f.addSelection(std::move(u));
    }
    addRule(*f.selections[0], "Waaagh!", "Shout.");  // the merged squads count once
    addRule(*f.selections[1], "Waaagh!", "Shout.");
    addRule(*f.selections[2], "Waaagh!", "Shout.");
    auto blocks = PdfLayout::buildBlocks(list, kCategories);
    // One merged block of Boyz and ten single units make 11. The Boyz come first because
    // Battleline stands before Infantry in kCategories.
    ASSERT_EQ(blocks.size(), 11u);
    EXPECT_EQ(blocks[0].count, 3);
    const auto common = PdfLayout::commonNames(blocks);
    // "Dakka" is found in nine blocks, which is not enough to be common; "Waaagh!" is found in the
    // ten units and in the merged block.
    EXPECT_EQ(common, (std::unordered_set<std::string>{"Waaagh!"}));
    PdfLayout::buildUnitBlockContent(blocks[0], list, common, {});
    EXPECT_EQ(blocks[0].title, "Boyz x3");
    // The models and the first cost are those of one squad; only the total is multiplied, 3 x 90 =
    // 270.
    EXPECT_EQ(blocks[0].info, "10 models  90 pts (270 pts total)");
    PdfLayout::buildUnitBlockContent(blocks[1], list, common, {});
    // A common rule keeps its heading in the block and loses only its text, so the entry still
    // counts: "Waaagh!" without text and "Dakka" with it.
    ASSERT_EQ(blocks[1].entries.size(), 2u);
    EXPECT_EQ(blocks[1].entries[0].heading, "Waaagh!");
    EXPECT_EQ(blocks[1].entries[0].description, "");
    EXPECT_EQ(blocks[1].entries[1].description, "Shoot.");
}

TEST(PdfLayout, RulesOfAttachedUnitsAndMarkers) {
    ArmyList list("l", "L", "wh40k-11e");
    Force& f = list.addForce(std::make_shared<Force>("f", "Army Roster", "c", "Orks", "1"));
    f.addSelection(unit("boss", "Warboss", "Character", "75"));
    f.addSelection(unit("body", "Boyz", "Battleline", "80", 10));
    f.selections[0]->attached = "body";
    addRule(*f.selections[1], "Get Stuck In", "Fight.");
    addRule(*f.selections[0], "Might is Right", "Hit.");
    addRule(*f.selections[0], "Warboss's Bellow", "Loud.");
    addRule(*f.selections[0], "Leader", "Attach.");
    addRule(*f.selections[0], "Support (Ranged)", "x");
    addRule(*f.selections[0], "Deadly Demise D3", "Boom.", "core-dd");
    auto blocks = PdfLayout::buildBlocks(list, kCategories);
    ASSERT_EQ(blocks.size(), 1u);
    // The first set holds names and the second ids. The id set is empty, so "Deadly Demise D3" can
    // match only by its name, with "D3" taken as its value.
    CoreRules core{{"Deadly Demise"}, {}};
    PdfLayout::buildUnitBlockContent(blocks[0], list, {}, core);
    std::vector<std::string> headings;
    for (const auto& e : blocks[0].entries) headings.push_back(e.heading + "|" + e.description);
    // Rules of the joined unit keep their plain names. Those of the leader get his name in
    // brackets, unless the rule's name already contains it, as "Warboss's Bellow" does. "Leader"
    // and "Support (Ranged)" are dropped, and the core rule keeps its heading without the text.
    EXPECT_EQ(headings, (std::vector<std::string>{"Get Stuck In|Fight.", "Might is Right (Warboss)|Hit.",
                                                  "Warboss's Bellow|Loud.", "Deadly Demise D3 (Warboss)|"}));
    EXPECT_EQ(blocks[0].title, "Boyz + Warboss");
    EXPECT_EQ(blocks[0].info, "11 models  155 pts");
}

TEST(PdfLayout, CoreRuleNames) {
    // A rule is core when its id is listed, whatever its name, or when its name is a listed one,
    // alone or followed by a value. "D3", "6\"", "5+" and "d6+1" pass as values; "Now" and a lone
    // "-" do not.
    const CoreRules core{{"Deadly Demise", "Scouts", "Feel No Pain"}, {"id-1"}};
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"Deadly Demise", "", true},   {"Deadly Demise D3", "", true}, {"Scouts 6\"", "", true},
        {"Feel No Pain 5+", "", true}, {"Deadly Demise Now", "", false}, {"Scouts", "", true},
        {"Other", "id-1", true},       {"Other", "", false},           {"Deadly Demise d6+1", "", true},
        {"Scouts -", "", false},
    };
    for (const auto& [name, id, expected] : cases) EXPECT_EQ(PdfLayout::isCoreRule(name, id, core), expected) << name;
}

TEST(PdfLayout, InvulnerableSaveTextAndTheProfileColumn) {
    ArmyList list("l", "L", "wh40k-10e");
    Force& f = list.addForce(std::make_shared<Force>("f", "Army Roster", "c", "Orks", "1"));
    f.addSelection(unit("a", "Hero", "Character", "100"));
    // The block is put together by hand, not by buildBlocks, so that the summary can hold exactly
    // the profiles and the stat row the test needs.
    PdfUnitBlock block;
    block.selections = {f.selections[0].get()};
    // The two names differ only in the star. The plain save loses its text in the block, while the
    // starred one keeps it, because its condition is not visible in the stat table.
    for (const char* name : {"Invulnerable Save", "Invulnerable Save*"}) {
        Profile p;
        p.name = name;
        // The keywords "-" must not appear in the entry: the expected text is the description
        // alone.
        p.characteristics = {Characteristic{"Description", "", "4+ vs ranged"}, Characteristic{"Keywords", "", "-"}};
        block.summary.otherProfiles.push_back(p);
    }
    block.summary.statRows.push_back({"Hero", "Hero", 1, {"6\"", "4", "3+", "4+", "5", "6+", "1"}, ""});
    PdfLayout::buildUnitBlockContent(block, list, {}, {});
    ASSERT_EQ(block.entries.size(), 2u);
    EXPECT_EQ(block.entries[0].description, "");
    EXPECT_EQ(block.entries[1].description, "4+ vs ranged");
    EXPECT_EQ(block.statTable.header.front(), "M");  // one row of one model: no name column
    EXPECT_EQ(block.info, "100 pts");                // a single model shows no count
}

// The Warlord's block is marked, a unit printed apart from the unit it joins says which one, and
// the header carries the battle size, in both editions.
TEST(PdfLayout, WarlordMarkAttachedLineAndBattleSize) {
    // Marks a unit by adding a child selection, not by setting a field on the unit. The child's id
    // is built from the unit's id, so ids stay distinct.
    const auto warlord = [](Selection& s) {
        auto w = std::make_unique<Selection>(s.id + "-w", "Warlord", "entry-warlord", 1);
        w->type = "upgrade";
        Category c;
        c.name = "Warlord";
        w->categories = std::vector<Category>{c};
        s.addChild(std::move(w));
    };
    struct Case {
        const char* system;
        // Title and attached line of each block, in printing order, so the rows check the sorting
        // too.
        std::vector<std::pair<std::string, std::string>> titleAndLine;
    };
    const std::vector<Case> cases = {
        {"wh40k-10e",
         {{"Captain (Warlord)", "Attached to Intercessors"}, {"Captain", "Attached to Hellblasters"}, {"Intercessors", ""},
          {"Hellblasters", ""}}},
        {"wh40k-11e",
         {{"Intercessors + Captain (Warlord)", "Attached to Intercessors: Captain"},
          {"Hellblasters + Captain", "Attached to Hellblasters: Captain"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        ArmyList list("l", "L", c.system);
        Force& f = list.addForce(std::make_shared<Force>("f", "Army Roster", "c", "Space Marines", "1"));
        // The battle size is a selection of the Configuration category. It must give no block of
        // its own, while the name of its child is what the header line prints.
        auto size = std::make_unique<Selection>("bs", "Battle Size", "entry-bs", 1);
        Category configuration;
        configuration.name = "Configuration";
        configuration.primary = true;
        size->categories = std::vector<Category>{configuration};
        size->addChild(std::make_unique<Selection>("bs-c", "Strike Force (2000 Point limit)", "entry-sf", 1));
        f.addSelection(std::move(size));
        // Two identical Captains, one the Warlord, and a third identical one joining another unit.
        f.addSelection(unit("cap1", "Captain", "Character", "80"));
        f.addSelection(unit("cap2", "Captain", "Character", "80"));
        f.addSelection(unit("int", "Intercessors", "Battleline", "80", 5));
        f.addSelection(unit("hb", "Hellblasters", "Infantry", "110", 5));
        // The battle size was added first and has index 0, so the Captains are 1 and 2. Without
        // the Warlord mark and their different targets the two would be alike; here they must stay
        // two blocks, since each prints a title and an attached line of its own.
        warlord(*f.selections[1]);
        f.selections[1]->attached = "int";
        f.selections[2]->attached = "hb";
        std::vector<std::pair<std::string, std::string>> got;
        // The blocks are taken by reference to non-const because title and attachedTo are filled
        // in place by the call below and are read only after it.
        for (PdfUnitBlock& b : PdfLayout::buildBlocks(list, kCategories)) {
            PdfLayout::buildUnitBlockContent(b, list, {}, {});
            got.emplace_back(b.title, b.attachedTo);
        }
        EXPECT_EQ(got, c.titleAndLine);
        EXPECT_EQ(PdfLayout::headerLines(list), (std::vector<std::string>{"Battle Size: Strike Force (2000 Point limit)"}));
    }
    // A list without a battle size gives no header line at all, not a line with an empty value.
    EXPECT_TRUE(PdfLayout::headerLines(ArmyList("x", "x", "wh40k-10e")).empty());
}

}  // namespace
}  // namespace tallyhorn
