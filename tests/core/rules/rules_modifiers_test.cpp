// Modifier application to selection trees (costs, categories, hidden flags) and the update passes.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/building/update_passes.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/util/log.h"
#include "rules_fixture.h"

namespace tallyhorn::test {
namespace {

constexpr const char* ptsId = "51b2-306e-1021-d207";

std::string ptsOf(const Selection& s) {
    if (!s.costs) return "<none>";
    for (const auto& c : *s.costs)
        if (c.typeId == ptsId) return c.value;
    return "<none>";
}

// One unit entry "U" (reached through link "LU") with the given points and modifiers.
struct UnitWorld {
    RulesWorld w;
    Force* force = nullptr;
    Selection* unit = nullptr;

    explicit UnitWorld(std::vector<Modifier> modifiers, std::string points = "25",
                       std::vector<CategoryEntry> categories = {}) {
        auto u = entry("U", "Unit", "unit");
        u.costs = SharedList<Cost>({pts(points)});
        u.modifiers = SharedList<Modifier>(std::move(modifiers));
        u.categoryLinks = SharedList<CategoryLink>({CategoryLink{"inf", "cl", true, "Infantry"}});
        u.selectionEntries = SharedList<SelectionEntry>({entry("A", "Option")});
        w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({u});
        w.catalogue->entryLinks = SharedList<EntryLink>({link("LU", "U")});
        categories.push_back(CategoryEntry{"inf", "Infantry"});
        w.gameSystem->categoryEntries = SharedList<CategoryEntry>(std::move(categories));
        w.load();
        force = &w.addForce();
        auto s = sel("u1", "LU::U", 1, "unit");
        s->name = "Unit";
        s->categories = std::vector<Category>{Category{true, "inf", "cl", "Infantry", {}, {}}};
        unit = &force->addSelection(std::move(s));
    }
};

TEST(RulesModifiers, PointsModifiersWriteWholeResultsAsIntegersAndKeepFractions) {
    struct Case {
        const char* type;
        const char* value;
        const char* base;
        const char* expected;
    } cases[] = {
        {"set", "40.0", "25", "40.0"},       // the data's text, unchanged
        {"increment", "5", "25", "30"},
        {"decrement", "5", "25", "20"},
        {"multiply", "1.5", "15", "23"},     // rounded, halves away from zero
        {"divide", "2", "25", "12.5"},       // a fraction is kept, not lost
        {"divide", "2", "20", "10"},         // a whole result has no ".0"
        {"divide", "0", "25", "25"},         // nothing to divide by: unchanged
        {"increment", "x", "25", "25"},      // an unreadable amount counts 0
    };
    for (const auto& c : cases) {
        UnitWorld u({modifier(c.type, ptsId, c.value)}, c.base);
        u.w.engine().modifierPass().handleModifiers(*u.unit);
        EXPECT_EQ(ptsOf(*u.unit), c.expected) << c.type << " " << c.value << " of " << c.base;
    }
}

TEST(RulesModifiers, DividedPointsCountInTheTotalInsteadOfZero) {
    UnitWorld u({modifier("divide", ptsId, "2")}, "25");
    auto& second = u.force->addSelection(sel("u2", "LU::U", 1, "unit"));
    const std::int64_t total = runUpdatePasses(u.w.engine(), *u.w.list);
    EXPECT_EQ(ptsOf(second), "12.5");
    EXPECT_EQ(total, 25);  // 12.5 + 12.5, rounded once
    EXPECT_EQ(u.w.list->points, 25);
    EXPECT_EQ(CostService::calculateSelectionPoints(second, u.w.costNames()), 13);
}

TEST(RulesModifiers, RepeatedCostModifierAppliesOncePerRepeat) {
    auto m = modifier("increment", ptsId, "2");
    Repeat r;
    r.field = "selections";
    r.scope = "self";
    r.childId = "A";
    r.value = 1;
    r.includeChildSelections = true;
    m.repeats = SharedList<Repeat>({r});
    UnitWorld u({m}, "10");
    addChild(*u.unit, sel("a", "LU::U::A", 3));
    u.w.engine().modifierPass().handleModifiers(*u.unit);
    EXPECT_EQ(ptsOf(*u.unit), "16");
    // No repeat: the base value comes back.
    u.unit->selections->clear();
    u.w.engine().modifierPass().handleModifiers(*u.unit);
    EXPECT_EQ(ptsOf(*u.unit), "10");
}

TEST(RulesModifiers, SetPrimaryOfAnUnknownCategoryKeepsThePrimaryFlag) {
    UnitWorld u({modifier("set-primary", "category", "nowhere")});
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    u.w.engine().modifierPass().handleModifiers(*u.unit);
    ASSERT_EQ(u.unit->categories->size(), 1u);
    EXPECT_TRUE(u.unit->categories->front().primary);
}

TEST(RulesModifiers, SetPrimaryAndAddCategory) {
    UnitWorld u({modifier("set-primary", "category", "hq"), modifier("add", "category", "elite"),
                 modifier("add", "category", "inf")},
                "25", {CategoryEntry{"hq", "HQ"}, CategoryEntry{"elite", "Elites"}});
    u.w.engine().modifierPass().handleModifiers(*u.unit);
    const auto& cats = *u.unit->categories;
    ASSERT_EQ(cats.size(), 3u);  // "inf" was present already
    EXPECT_FALSE(cats[0].primary);
    EXPECT_EQ(cats[1].entryId, "hq");
    EXPECT_TRUE(cats[1].primary);
    EXPECT_EQ(cats[1].name, "HQ");
    EXPECT_EQ(cats[2].entryId, "elite");
    EXPECT_FALSE(cats[2].primary);
}

TEST(RulesModifiers, AddCategoryWithRootScopeGoesToTheTopLevelSelection) {
    RulesWorld w;
    auto u = entry("U", "Unit", "unit");
    auto opt = entry("A", "Option");
    auto m = modifier("add", "category", "elite");
    m.scope = "root-entry";
    opt.modifiers = SharedList<Modifier>({m});
    u.selectionEntries = SharedList<SelectionEntry>({opt});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({u});
    w.gameSystem->categoryEntries = SharedList<CategoryEntry>({CategoryEntry{"elite", "Elites"}});
    w.load();
    auto& unit = w.addForce().addSelection(sel("u", "U", 1, "unit"));
    auto& child = addChild(unit, sel("a", "U::A"));
    w.engine().modifierPass().handleModifiers(unit);
    ASSERT_TRUE(unit.categories);
    EXPECT_EQ(unit.categories->size(), 1u);
    EXPECT_FALSE(child.categories && !child.categories->empty());
}

TEST(RulesModifiers, RemoveAndUnsetPrimaryAreTheCategoryCounterpartsOfAddAndSetPrimary) {
    struct Case {
        const char* label;
        std::vector<Modifier> modifiers;
        std::vector<std::pair<std::string, bool>> expected;  // entry id and primary flag
    } cases[] = {
        {"remove a linked category", {modifier("remove", "category", "inf")}, {}},
        {"remove what an earlier modifier added",
         {modifier("add", "category", "elite"), modifier("remove", "category", "elite")},
         {{"inf", true}}},
        {"remove a category the selection lacks", {modifier("remove", "category", "elite")}, {{"inf", true}}},
        {"unset the primary category", {modifier("unset-primary", "category", "inf")}, {{"inf", false}}},
        {"unset a category that is not primary",
         {modifier("add", "category", "elite"), modifier("unset-primary", "category", "elite")},
         {{"inf", true}, {"elite", false}}},
        {"only when the conditions hold",
         {modifier("remove", "category", "inf", {condition("selections", "self", "A", "atLeast", 1)})},
         {{"inf", true}}},
    };
    for (auto& c : cases) {
        UnitWorld u(c.modifiers, "25", {CategoryEntry{"elite", "Elites"}});
        u.w.engine().modifierPass().handleModifiers(*u.unit);
        std::vector<std::pair<std::string, bool>> got;
        for (const auto& cat : u.unit->categories.value_or(std::vector<Category>{})) got.emplace_back(cat.entryId, cat.primary);
        EXPECT_EQ(got, c.expected) << c.label;
    }
}

TEST(RulesModifiers, RemovedCategoryStaysRemovedOverRepeatedUpdates) {
    UnitWorld u({modifier("remove", "category", "inf")});
    u.w.list->gameSystemId = "generic";
    for (bool recalculate : {false, false, true, false}) {
        runUpdatePasses(u.w.engine(), *u.w.list, nullptr, {.recalculate = recalculate});
        EXPECT_TRUE(!u.unit->categories || u.unit->categories->empty()) << recalculate;
    }
}

TEST(RulesUpdatePasses, RecalculationLeavesExactlyTheCategoriesTheEntryGives) {
    // A list saved against older data: the unit carries "Old" (no longer linked) and a stale
    // name and primary flag on "inf"; the entry now links "inf" (primary, "Infantry") only.
    UnitWorld u({}, "25", {CategoryEntry{"old", "Old"}, CategoryEntry{"elite", "Elites"}});
    u.w.list->gameSystemId = "generic";
    u.unit->categories = std::vector<Category>{Category{false, "inf", "kept-id", "Infantry (old)", {}, {}},
                                               Category{true, "old", "o", "Old", {}, {}}};
    auto& engine = u.w.engine();
    runUpdatePasses(engine, *u.w.list, nullptr, {.reassessHidden = true, .recalculate = true});
    ASSERT_TRUE(u.unit->categories);
    ASSERT_EQ(u.unit->categories->size(), 1u);
    const Category& c = u.unit->categories->front();
    EXPECT_EQ(c.entryId, "inf");
    EXPECT_EQ(c.name, "Infantry");
    EXPECT_TRUE(c.primary);
    EXPECT_EQ(c.id, "kept-id");  // the roster's own id of a category it keeps
}

TEST(RulesUpdatePasses, RecalculationKeepsWhatModifiersGive) {
    UnitWorld u({modifier("add", "category", "elite")}, "25", {CategoryEntry{"elite", "Elites"}});
    u.w.list->gameSystemId = "generic";
    u.unit->categories->push_back(Category{false, "stale", "s", "Stale", {}, {}});
    runUpdatePasses(u.w.engine(), *u.w.list, nullptr, {.recalculate = true});
    std::vector<std::string> ids;
    for (const auto& c : *u.unit->categories) ids.push_back(c.entryId);
    EXPECT_EQ(ids, (std::vector<std::string>{"inf", "elite"}));
}

TEST(RulesEngineCaches, CategoryIndexFollowsTheGenerationOfTheSharedLists) {
    // A rebuild whose new category list sits where the old one was, with as many entries: the
    // address and length alone cannot tell the index is stale.
    RulesWorld w;
    w.gameSystem->categoryEntries = SharedList<CategoryEntry>({CategoryEntry{"aaa", "Old A"}, CategoryEntry{"bbb", "Old B"}});
    auto& engine = w.load();
    ASSERT_NE(engine.index().categoryEntryById("aaa"), nullptr);
    SharedGameData& data = w.state.sharedData();
    const void* address = data.sharedCategoryEntries.data();
    const std::vector<CategoryEntry> rebuilt{CategoryEntry{"ccc", "New C"}, CategoryEntry{"ddd", "New D"}};
    data.sharedCategoryEntries = rebuilt;  // same size: the buffer is reused in place
    ++data.generation;
    ASSERT_EQ(data.sharedCategoryEntries.data(), address);
    const CategoryEntry* c = engine.index().categoryEntryById("ccc");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, "New C");
    const CategoryEntry* d = engine.index().categoryEntryById("ddd");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, "New D");
    EXPECT_EQ(engine.index().categoryEntryById("aaa"), nullptr);
    // Every population is a rebuild.
    const std::uint64_t before = data.generation;
    engine.index().populateSharedSelectionEntries(true);
    EXPECT_GT(data.generation, before);
}

TEST(RulesUpdatePasses, HiddenOptionIsPrunedOnlyWhenAsked) {
    RulesWorld w;
    auto u = entry("U", "Unit", "unit");
    auto opt = entry("A", "Option");
    // Hidden while the unit holds the option B.
    opt.modifiers = SharedList<Modifier>(
        {modifier("set", "hidden", "true", {condition("selections", "parent", "B", "atLeast", 1)})});
    u.selectionEntries = SharedList<SelectionEntry>({opt, entry("B", "Other")});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({u});
    w.load();
    w.list->gameSystemId = "generic";
    auto& unit = w.addForce().addSelection(sel("u", "U", 1, "unit"));
    addChild(unit, sel("a", "U::A"));
    addChild(unit, sel("b", "U::B"));
    auto& engine = w.engine();
    runUpdatePasses(engine, *w.list);
    ASSERT_EQ(unit.children().size(), 2u);
    EXPECT_TRUE(unit.children()[0]->hidden);
    runUpdatePasses(engine, *w.list, nullptr, {.reassessHidden = true, .recalculate = true});
    ASSERT_EQ(unit.children().size(), 1u);
    EXPECT_EQ(unit.children()[0]->id, "b");
}

// A unit entry "A" worth 25 points and 10 more while the scope holds a selection of `childId`; an
// entry "X" to count, and an entry "B" that is "Elite" while it holds its option "O".
struct CountedUnitsWorld {
    RulesWorld w;
    Force* force = nullptr;

    CountedUnitsWorld(const std::string& scope, const std::string& childId) {
        auto a = entry("A", "Counter", "unit");
        a.costs = SharedList<Cost>({pts("25")});
        a.modifiers = SharedList<Modifier>({modifier("increment", ptsId, "10", {condition("selections", scope, childId, "atLeast", 1)})});
        auto x = entry("X", "Counted", "unit");
        auto b = entry("B", "Bearer", "unit");
        b.selectionEntries = SharedList<SelectionEntry>({entry("O", "Option")});
        Modifier elite = modifier("add", "category", "elite", {condition("selections", "self", "O", "atLeast", 1, true)});
        b.modifiers = SharedList<Modifier>({elite});
        w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({a, x, b});
        w.gameSystem->categoryEntries = SharedList<CategoryEntry>({CategoryEntry{"elite", "Elite"}});
        w.load();
        w.list->gameSystemId = "generic";
        force = &w.addForce();
    }
    Selection& add(const std::string& id, const std::string& entryId) {
        auto s = sel(id, entryId, 1, "unit");
        s->name = id;
        s->costs = std::vector<Cost>{pts(entryId == "A" ? "25" : "0")};
        return force->addSelection(std::move(s));
    }
    void remove(const std::string& id) {
        std::erase_if(force->selections, [&](const auto& s) { return s->id == id; });
    }
    // The passes the editor runs after an edit that reset no unit.
    void editorPasses() { runUpdatePasses(w.engine(), *w.list, nullptr, {}); }
};

TEST(RulesUpdatePasses, EditorPassesFollowTheCountsOtherUnitsChange) {
    // A unit whose walk changes nothing is left out of the editor's passes; a count it read that
    // another unit's edit moves brings it back.
    struct Case {
        const char* scope;
        const char* childId;
        std::function<void(CountedUnitsWorld&)> raise, lower;
    };
    const std::vector<Case> cases = {
        {"force", "X", [](CountedUnitsWorld& c) { c.add("x1", "X"); }, [](CountedUnitsWorld& c) { c.remove("x1"); }},
        {"roster", "X", [](CountedUnitsWorld& c) { c.add("x1", "X"); }, [](CountedUnitsWorld& c) { c.remove("x1"); }},
        {"parent", "X", [](CountedUnitsWorld& c) { c.add("x1", "X"); }, [](CountedUnitsWorld& c) { c.remove("x1"); }},
        // Another unit's category, given and taken without a unit added or removed.
        {"force", "elite",
         [](CountedUnitsWorld& c) { c.force->selections.front()->categories = std::vector<Category>{Category{false, "elite", "e", "Elite", {}, {}}}; },
         [](CountedUnitsWorld& c) { c.force->selections.front()->categories.reset(); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.scope) + " " + k.childId);
        CountedUnitsWorld c(k.scope, k.childId);
        c.add("plain", "X").entryId = "Y";  // counts nothing until given a category
        Selection& a = c.add("a", "A");
        c.editorPasses();
        c.editorPasses();
        c.editorPasses();
        EXPECT_EQ(ptsOf(a), "25");
        EXPECT_GT(c.w.engine().modifierPass().unitModifiers.skipped, 0u);
        k.raise(c);
        c.editorPasses();
        EXPECT_EQ(ptsOf(a), "35");
        c.editorPasses();
        EXPECT_EQ(ptsOf(a), "35");
        k.lower(c);
        c.editorPasses();
        EXPECT_EQ(ptsOf(a), "25");
    }
}

TEST(RulesUpdatePasses, ACountSeesWhatTheUnitsWalkedBeforeItInTheSamePassGave) {
    // "B" turns Elite in its own walk; "A2", walked after it, counts it in the same pass, though
    // "A1" asked the same count before B's walk.
    CountedUnitsWorld c("force", "elite");
    c.add("a1", "A");
    Selection& bearer = c.add("b", "B");
    Selection& a2 = c.add("a2", "A");
    c.editorPasses();
    c.editorPasses();
    EXPECT_EQ(ptsOf(a2), "25");
    addChild(bearer, sel("o", "B::O"));
    c.editorPasses();
    ASSERT_TRUE(bearer.categories);
    EXPECT_EQ(bearer.categories->size(), 1u);
    EXPECT_EQ(ptsOf(a2), "35");
}

TEST(RulesUpdatePasses, EveryUnitAskingAHeldForceCountIsValidatedAgainWhenItMoves) {
    // Units "a1" and "a2" ask the same count of their force in one validation, the second taking
    // the first's answer: through a limit a modifier sets to 0 while the scope holds an "X" or an
    // Elite (both break it then), or through a required option hidden meanwhile (both break it
    // until then). When another unit moves that count, the editor's passes validate both again.
    struct Case {
        const char* scope;
        const char* childId;
        bool hiding;
        std::function<void(CountedUnitsWorld&)> raise, lower;
    };
    auto addX = [](CountedUnitsWorld& c) { c.add("x1", "X"); };
    auto removeX = [](CountedUnitsWorld& c) { c.remove("x1"); };
    auto makeElite = [](CountedUnitsWorld& c) {
        c.force->selections.front()->categories = std::vector<Category>{Category{false, "elite", "e", "Elite", {}, {}}};
    };
    auto unmakeElite = [](CountedUnitsWorld& c) { c.force->selections.front()->categories.reset(); };
    const std::vector<Case> cases = {
        {"force", "X", false, addX, removeX},   {"roster", "X", false, addX, removeX},
        {"force", "elite", false, makeElite, unmakeElite},
        {"force", "X", true, addX, removeX},    {"roster", "X", true, addX, removeX},
        {"force", "elite", true, makeElite, unmakeElite},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.scope) + " " + k.childId + (k.hiding ? " hiding" : " limit"));
        CountedUnitsWorld c("self", "none");
        const Condition held = condition("selections", k.scope, k.childId, "atLeast", 1);
        auto unit = entry("L", "Limited", "unit");
        if (k.hiding) {
            auto option = entry("O", "Required");
            option.constraints = SharedList<Constraint>({Constraint("min", 1, "selections", "parent", false, "lim")});
            option.modifiers = SharedList<Modifier>({modifier("set", "hidden", "true", {held})});
            unit.selectionEntries = SharedList<SelectionEntry>({option});
        } else {
            unit.constraints = SharedList<Constraint>({Constraint("max", 1, "selections", "self", false, "lim")});
            unit.modifiers = SharedList<Modifier>({modifier("set", "lim", "0", {held})});
        }
        std::vector<SelectionEntry> entries(c.w.catalogue->sharedSelectionEntries.begin(),
                                            c.w.catalogue->sharedSelectionEntries.end());
        entries.push_back(unit);
        c.w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>(entries);
        c.w.load();
        c.add("plain", "X").entryId = "Y";  // counts nothing until given a category
        c.add("a1", "L");
        c.add("a2", "L");
        auto brokenBy = [&] {
            std::set<std::string> units;
            for (const auto& v : c.w.engine().modifierPass().lastViolations.value_or(std::vector<ConstraintViolation>{}))
                if (v.constraint.id == "lim") units.insert(v.selectionId);
            return units;
        };
        const std::set<std::string> both{"a1", "a2"}, none;
        c.editorPasses();
        c.editorPasses();
        EXPECT_EQ(brokenBy(), k.hiding ? both : none);
        EXPECT_GT(c.w.engine().modifierPass().unitValidations.reused, 0u);
        k.raise(c);
        c.editorPasses();
        EXPECT_EQ(brokenBy(), k.hiding ? none : both);
        c.editorPasses();
        EXPECT_EQ(brokenBy(), k.hiding ? none : both);
        k.lower(c);
        c.editorPasses();
        EXPECT_EQ(brokenBy(), k.hiding ? both : none);
    }
}

TEST(RulesUpdatePasses, ScopedRunLeavesNoViolationsAndAListWithoutForcesTotalsZero) {
    RulesWorld w;
    w.load();
    auto& engine = w.engine();
    EXPECT_EQ(runUpdatePasses(engine, *w.list), 0);
    ASSERT_TRUE(engine.modifierPass().lastViolations);
    EXPECT_TRUE(engine.modifierPass().lastViolations->empty());  // no forces: no Warlord rule to break
    auto& unit = w.addForce().addSelection(sel("u", "U", 1, "unit"));
    runUpdatePasses(engine, *w.list, &unit);
    EXPECT_FALSE(engine.modifierPass().lastViolations);
}


// The walk keeps what it read of each entry path with the loaded data; data read in again (the
// same ids with other points or modifiers) must be what the next walk prices by.
TEST(RulesModifiers, AWalkAfterTheDataIsReadAgainPricesByTheNewData) {
    const std::string ptsId = "51b2-306e-1021-d207";
    struct Data {
        std::string unitCost;
        std::vector<Modifier> unitModifiers;
        std::string linkCost;  // the option's points on the unit's link to it; empty: none
    };
    struct Case {
        const char* label;
        Data first, second;
        std::string unitPoints, optionPoints;  // after the second walk
    } cases[] = {
        {"new points of the unit", {"20", {}, ""}, {"35", {}, ""}, "35", "5"},
        {"a modifier the new data adds", {"20", {}, ""}, {"20", {modifier("set", ptsId, "50")}, ""}, "50", "5"},
        {"a modifier the new data drops", {"20", {modifier("set", ptsId, "50")}, ""}, {"20", {}, ""}, "20", "5"},
        {"new points on the link", {"20", {}, "7"}, {"20", {}, "9"}, "20", "9"},
        {"a link the new data gives points", {"20", {}, ""}, {"20", {}, "9"}, "20", "9"},
    };
    for (const auto& c : cases) {
        RulesWorld w;
        auto install = [&](const Data& d) {
            auto catalogue = std::make_shared<Catalogue>(*w.catalogue);
            auto unit = entry("U", "Unit", "unit");
            unit.costs = SharedList<Cost>({pts(d.unitCost)});
            unit.modifiers = SharedList<Modifier>(d.unitModifiers);
            auto option = entry("O", "Option", "upgrade");
            option.costs = SharedList<Cost>({pts("5")});
            EntryLink link;
            link.id = "L";
            link.targetId = "O";
            link.name = "Option";
            link.type = "selectionEntry";
            if (!d.linkCost.empty()) link.costs = SharedList<Cost>({pts(d.linkCost)});
            unit.entryLinks = SharedList<EntryLink>({link});
            catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({unit, option});
            w.catalogue = catalogue;
            w.load();
        };
        install(c.first);
        // Paths as a root link leaves them: the link's id, the unit, then the link to the option.
        auto& unit = w.addForce().addSelection(sel("u", "R::U", 1, "unit"));
        unit.costs = std::vector<Cost>{pts("0")};
        auto& option = addChild(unit, sel("o", "R::U::L::O"));
        option.costs = std::vector<Cost>{pts("0")};
        w.engine().modifierPass().handleModifiers(unit);
        install(c.second);
        w.engine().modifierPass().handleModifiers(unit);
        auto pointsOf = [&](const Selection& s) {
            for (const auto& cost : s.costs.value_or(std::vector<Cost>{}))
                if (cost.typeId == ptsId) return cost.value;
            return std::string("none");
        };
        EXPECT_EQ(pointsOf(unit), c.unitPoints) << c.label;
        EXPECT_EQ(pointsOf(option), c.optionPoints) << c.label;
    }
}

}  // namespace
}  // namespace tallyhorn::test
