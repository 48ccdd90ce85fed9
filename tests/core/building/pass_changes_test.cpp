// The update passes name the units whose costs, categories, visibility or validation they
// changed, and only those: a screen redraws what they name and nothing else.

#include <gtest/gtest.h>

#include "core/building/update_passes.h"
#include "../rules/rules_fixture.h"
#include "pass_snapshot.h"

#include <functional>

namespace tallyhorn::test::pass_changes {
namespace {

// Two units of "U" and one of "V". A U costs 10 more with the option A and becomes Elite with B;
// its option D hides while it holds C; it may hold one F; it hides itself while it holds H. A V
// costs 5 more while any unit of the list holds E.
struct PassWorld {
    RulesWorld w;
    Selection* u1 = nullptr;
    Selection* u2 = nullptr;
    Selection* v1 = nullptr;

    PassWorld() {
        w.list->gameSystemId = "generic";
        auto u = entry("U", "Unit", "unit");
        u.costs = SharedList<Cost>({pts("20")});
        u.modifiers = SharedList<Modifier>(
            {modifier("increment", "51b2-306e-1021-d207", "10", {condition("selections", "self", "A", "atLeast", 1, true)}),
             modifier("add", "category", "elite", {condition("selections", "self", "B", "atLeast", 1, true)}),
             modifier("set", "hidden", "true", {condition("selections", "self", "H", "atLeast", 1, true)})});
        auto d = entry("D", "Hidden with C");
        d.modifiers = SharedList<Modifier>({modifier("set", "hidden", "true", {condition("selections", "parent", "C", "atLeast", 1)})});
        auto f = entry("F", "One only");
        f.constraints = SharedList<Constraint>({Constraint("max", 1, "selections", "parent", false, "fmax")});
        u.selectionEntries = SharedList<SelectionEntry>({entry("A"), entry("B"), entry("C"), d, entry("E"), f, entry("H")});
        auto v = entry("V", "Other", "unit");
        v.costs = SharedList<Cost>({pts("30")});
        v.modifiers = SharedList<Modifier>(
            {modifier("increment", "51b2-306e-1021-d207", "5", {condition("selections", "roster", "E", "atLeast", 1, true)})});
        w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({u, v});
        w.gameSystem->categoryEntries = SharedList<CategoryEntry>({CategoryEntry{"elite", "Elites"}});
        w.load();
        Force& force = w.addForce();
        u1 = &force.addSelection(sel("u1", "U", 1, "unit"));
        u2 = &force.addSelection(sel("u2", "U", 1, "unit"));
        v1 = &force.addSelection(sel("v1", "V", 1, "unit"));
        for (Selection* s : {u1, u2}) {
            s->costs = std::vector<Cost>{pts("20")};
            addChild(*s, sel(s->id + "-d", "U::D"));
        }
        v1->costs = std::vector<Cost>{pts("30")};
        runUpdatePasses(w.engine(), *w.list);  // settled, as a list is once opened
    }
    Named run() {
        PassChanges changes;
        runUpdatePasses(w.engine(), *w.list, nullptr, {}, changes);
        return namedBy(changes);
    }
};

TEST(PassChanges, ARunNamesOnlyTheUnitsItChangedAndHow) {
    const struct Case {
        const char* name;
        std::function<void(PassWorld&)> edit;  // what the edit did before the passes ran
        Named named;
    } cases[] = {
        {"nothing changed", [](PassWorld&) {}, {}},
        {"an option that raises its own unit's cost", [](PassWorld& p) { addChild(*p.u2, sel("a", "U::A")); },
         {{"u2", PassChanges::cost}}},
        {"an option that raises another unit's cost", [](PassWorld& p) { addChild(*p.u1, sel("e", "U::E")); },
         {{"v1", PassChanges::cost}}},
        {"an option that gives its unit a category", [](PassWorld& p) { addChild(*p.u1, sel("b", "U::B")); },
         {{"u1", PassChanges::categories}}},
        {"an option that hides another of the unit", [](PassWorld& p) { addChild(*p.u2, sel("c", "U::C")); },
         {{"u2", PassChanges::visibility}}},
        {"an option that hides its own unit", [](PassWorld& p) { addChild(*p.u1, sel("h", "U::H")); },
         {{"u1", PassChanges::visibility | PassChanges::shown}}},
        {"an option taken more often than allowed", [](PassWorld& p) { addChild(*p.u1, sel("f", "U::F", 2)); },
         {{"u1", PassChanges::validation}}},
        // The passes keep attachments one level deep: u1 is re-pointed at v1.
        {"a unit attached to a unit that is attached itself",
         [](PassWorld& p) {
             p.u1->attached = "u2";
             p.u2->attached = "v1";
         },
         {{"u1", PassChanges::attachment}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassWorld world;
        c.edit(world);
        EXPECT_EQ(world.run(), c.named);
        // Run again over what the last run left: nothing more to name.
        EXPECT_EQ(world.run(), Named{});
    }
}

// A unit the passes changed before is named again only when they change it again; points
// follow what was named.
TEST(PassChanges, AChangeUndoneIsNamedAgainAndPointsFollow) {
    PassWorld world;
    addChild(*world.u2, sel("a", "U::A"));
    EXPECT_EQ(world.run(), (Named{{"u2", PassChanges::cost}}));
    EXPECT_EQ(world.w.list->points, 20 + 30 + 30);
    auto& children = *world.u2->selections;
    std::erase_if(children, [](const auto& child) { return child->id == "a"; });
    EXPECT_EQ(world.run(), (Named{{"u2", PassChanges::cost}}));
    EXPECT_EQ(world.w.list->points, 20 + 20 + 30);
}

// One unit of "V" and two of "U", in that order, for the passes that prune: a U's option G hides
// while the unit holds C, its group GR (option K) hides while any unit of the force holds E, and a
// V costs 5 more while any unit of the force holds G. u1 holds G, u2 holds K.
struct PruneWorld {
    RulesWorld w;
    Selection* u1 = nullptr;
    Selection* u2 = nullptr;
    Selection* v1 = nullptr;

    PruneWorld() {
        w.list->gameSystemId = "generic";
        auto u = entry("U", "Unit", "unit");
        u.costs = SharedList<Cost>({pts("20")});
        auto g = entry("G", "Hidden with C");
        g.modifiers = SharedList<Modifier>({modifier("set", "hidden", "true", {condition("selections", "parent", "C", "atLeast", 1)})});
        auto gr = group("GR");
        gr.selectionEntries = SharedList<SelectionEntry>({entry("K")});
        gr.modifiers = SharedList<Modifier>(
            {modifier("set", "hidden", "true", {condition("selections", "force", "E", "atLeast", 1, true)})});
        u.selectionEntries = SharedList<SelectionEntry>({entry("C"), g, entry("E")});
        u.selectionEntryGroups = SharedList<SelectionEntryGroup>({gr});
        auto v = entry("V", "Other", "unit");
        v.costs = SharedList<Cost>({pts("30")});
        v.modifiers = SharedList<Modifier>(
            {modifier("increment", "51b2-306e-1021-d207", "5", {condition("selections", "force", "G", "atLeast", 1, true)})});
        w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({u, v});
        w.load();
        Force& force = w.addForce();
        v1 = &force.addSelection(sel("v1", "V", 1, "unit"));
        u1 = &force.addSelection(sel("u1", "U", 1, "unit"));
        u2 = &force.addSelection(sel("u2", "U", 1, "unit"));
        for (Selection* s : {u1, u2}) s->costs = std::vector<Cost>{pts("20")};
        v1->costs = std::vector<Cost>{pts("30")};
        addChild(*u1, sel("g", "U::G"));
        addChild(*u2, sel("k", "U::K")).entryGroupId = "GR";
        // Settled, as a list is once opened; the second run finds every unit as the first left it,
        // so the editor's passes hold every walk as one that changes nothing.
        for (int run = 0; run < 2; ++run) runUpdatePasses(w.engine(), *w.list, nullptr, {.reassessHidden = true});
    }
};

// What the passes record of their own writes names what comparing every unit before and after
// them finds, also for units the editor's passes do not walk: one whose count the pruning of
// another unit changes, one holding an option that runs without the reassessment left hidden.
TEST(PassChanges, TheirRecordNamesWhatComparingEveryUnitFinds) {
    const struct Case {
        const char* name;
        std::function<void(PruneWorld&)> before;  // the edit, and what ran after it, before the run compared
        std::vector<std::string> named;           // the units the run changes
    } cases[] = {
        {"an option pruned that another unit's cost counts", [](PruneWorld& p) { addChild(*p.u1, sel("c", "U::C")); },
         {"v1", "u1"}},
        {"an option whose group the force now hides", [](PruneWorld& p) { addChild(*p.u1, sel("e", "U::E")); }, {"u2"}},
        {"an option left hidden by runs that did not prune",
         [](PruneWorld& p) {
             addChild(*p.u1, sel("c", "U::C"));
             for (int run = 0; run < 2; ++run) runUpdatePasses(p.w.engine(), *p.w.list);
         },
         {"v1", "u1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PruneWorld world;
        c.before(world);
        RulesEngine& engine = world.w.engine();
        const test::PassSnapshot snapshot(*world.w.list, engine.modifierPass().lastViolations);
        PassChanges recorded;
        runUpdatePasses(engine, *world.w.list, nullptr, {.reassessHidden = true}, recorded);
        const PassChanges found = snapshot.finish(*world.w.list, engine.modifierPass().lastViolations);
        EXPECT_EQ(namedBy(recorded), namedBy(found));
        std::vector<std::string> named;
        for (const auto& unit : found.units) named.push_back(unit.id);
        EXPECT_EQ(named, c.named);
    }
}

// A banner on one unit raises the Move of every unit's profile in the roster. Taking it changes
// nothing of the other unit but a value its datasheet shows: the run names that unit too, as
// comparing every unit finds, and names nothing once the values are the same again.
TEST(PassChanges, AValueAnotherUnitsOptionChangesNamesThatUnit) {
    RulesWorld w;
    const auto unitProfile = [](std::string id) {
        Profile p;
        p.id = std::move(id);
        p.name = "Unit profile";
        p.typeName = "Unit";
        p.typeId = "t-Unit";
        p.characteristics.emplace_back("M", "m", "6\"");
        return p;
    };
    Modifier banner("increment", "1", "m");
    banner.affects = "self.entries.forces.recursive.profiles.Unit";
    banner.scope = "roster";
    auto upgrade = entry("RA", "Banner");
    upgrade.modifiers = SharedList<Modifier>({banner});
    auto a = entry("A", "Bearer", "unit");
    a.profiles = SharedList<Profile>({unitProfile("pa")});
    a.selectionEntries = SharedList<SelectionEntry>({upgrade});
    auto b = entry("B", "Other", "unit");
    b.profiles = SharedList<Profile>({unitProfile("pb")});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({a, b});
    w.catalogue->entryLinks = SharedList<EntryLink>({link("LA", "A"), link("LB", "B")});
    RulesEngine& engine = w.load();
    Force& force = w.addForce();
    const auto shown = [](std::string id, std::string entryId) {
        auto s = sel(std::move(id), std::move(entryId), 1, "unit");
        s->profiles.emplace();
        return s;
    };
    Selection& other = force.addSelection(shown("b1", "LB::B"));
    Selection& bearer = force.addSelection(shown("a1", "LA::A"));
    runUpdatePasses(engine, *w.list, nullptr, {.recalculate = true});  // as the list is opened

    const auto run = [&](const std::vector<std::string>& expected) {
        const test::PassSnapshot snapshot(*w.list, engine.modifierPass().lastViolations);
        PassChanges recorded;
        runUpdatePasses(engine, *w.list, nullptr, {}, recorded);
        EXPECT_EQ(namedBy(recorded), namedBy(snapshot.finish(*w.list, engine.modifierPass().lastViolations)));
        std::vector<std::string> named;
        for (const auto& unit : recorded.units)
            if (unit.kinds & PassChanges::profiles) named.push_back(unit.id);
        EXPECT_EQ(named, expected);
    };
    addChild(bearer, sel("a1-banner", "LA::A::RA"));
    {
        SCOPED_TRACE("the banner taken");
        run({"b1", "a1"});
        ASSERT_TRUE(other.profiles && !other.profiles->empty());
        EXPECT_EQ((*other.profiles)[0].characteristics[0].value, "7\"");
    }
    {
        SCOPED_TRACE("run again");
        run({});
    }
    bearer.ensureChildren().clear();
    {
        SCOPED_TRACE("the banner let go");
        run({"b1", "a1"});
        EXPECT_EQ((*other.profiles)[0].characteristics[0].value, "6\"");
    }
}

}  // namespace
}  // namespace tallyhorn::test::pass_changes
