// Reset to catalogue state, modifier-given categories, profile resolution, points and unit-size
// name tests.

#include <gtest/gtest.h>

#include "core/building/update_passes.h"
#include "core/rules/profile_resolution.h"
#include "core/rules/category_reconcile_service.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/points_cost.h"
#include "core/rules/size_reconciler.h"
#include "core/util/format_error.h"
#include "core/util/log.h"
#include "rules_fixture.h"

namespace tallyhorn::test {
namespace {

// Builds a profile with a single characteristic, so tests can read its value at
// characteristics[0]. The id is what links and resets match on; the name is what the assertions
// read.
Profile profile(std::string id, std::string name, std::string value = "1") {
    Profile p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.typeName = "Unit";
    p.characteristics.emplace_back("M", "m", std::move(value));
    return p;
}

// Gives a selection stale or altered values in each part the reset deals with, runs the reset, and
// checks which parts return to the catalogue's state and which are left alone.
TEST(RulesReset, ReturnsATreeToItsCatalogueState) {
    RulesWorld w;
    auto unit = entry("U", "Unit", "unit");
    // Two costs of the same type plus one of another: the reset must keep 10, drop 99 with one
    // warning, and keep PL, which leaves two costs.
    unit.costs = SharedList<Cost>({pts("10"), pts("99"), Cost{"PL", "pl", "1"}});
    auto hiddenProfile = profile("p2", "Hidden");
    // Hidden through an unconditional modifier and not through the profile's own flag, so the
    // reset has to evaluate modifiers to leave it out.
    hiddenProfile.modifiers = SharedList<Modifier>({modifier("set", "hidden", "True")});
    unit.profiles = SharedList<Profile>({profile("p1", "Shown", "6\""), hiddenProfile});
    unit.categoryLinks = SharedList<CategoryLink>({CategoryLink{"catA", "cl", true, "Infantry"}});
    unit.selectionEntries = SharedList<SelectionEntry>({entry("A"), entry("B")});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({unit});
    w.catalogue->entryLinks = SharedList<EntryLink>({link("LU", "U")});
    auto& engine = w.load();

    auto& force = w.addForce();
    auto s = sel("s", "LU::U", 1, "unit");
    s->hidden = true;
    s->costs = std::vector<Cost>{pts("500")};
    auto changed = profile("p1", "Shown", "12\"");
    // Stands for what an earlier pass left behind: a raised value and the modified mark. The reset
    // must bring back 6" and clear the mark.
    changed.isModified = true;
    s->profiles = std::vector<Profile>{changed};
    // The name is out of date and the primary flag differs from the catalogue's link. The reset
    // refreshes the name but not the flag, which belongs to the category pruning tested further
    // down.
    s->categories = std::vector<Category>{Category{false, "catA", "cl", "Old name", {}, {}}};
    // Same entry path as a2 and likewise no group, so the two become one selection with number 2 +
    // 3 = 5. The first one survives with its own child, and a3 stays apart because of its group.
    auto& first = addChild(*s, sel("a1", "LU::U::A", 2));
    addChild(first, sel("a1x", "LU::U::A::B", 1));
    auto second = sel("a2", "LU::U::A", 3);
    // Chooses the same entry as the child of a1, so the two selections have equal choices and may
    // be merged. Selections with different choices are kept apart, as the next test shows.
    addChild(*second, sel("gone", "LU::U::A::B", 1));
    s->addChild(std::move(second));
    auto other = sel("a3", "LU::U::A", 1);
    other->entryGroupId = "G";
    s->addChild(std::move(other));
    Selection& unitSel = force.addSelection(std::move(s));

    int warnings = 0;
    {
        // The sink lives only for this block, so the count covers the reset call and nothing
        // logged before or after it.
        ScopedLogSink sink([&](LogLevel level, std::string_view text) {
            if (level == LogLevel::warning && text.find("Duplicate cost detected in catalogue for Sel: typeId=") == 0)
                ++warnings;
        });
        engine.catalogueReset().resetSelectionToCatalogState(unitSel);
    }
    EXPECT_EQ(warnings, 1);
    ASSERT_EQ(unitSel.costs->size(), 2u);
    EXPECT_EQ((*unitSel.costs)[0].value, "10") << "the first cost of a type wins";
    ASSERT_EQ(unitSel.profiles->size(), 1u) << "the hidden profile is not copied back";
    EXPECT_EQ((*unitSel.profiles)[0].characteristics[0].value, "6\"");
    EXPECT_FALSE((*unitSel.profiles)[0].isModified);
    EXPECT_EQ((*unitSel.categories)[0].name, "Infantry");
    EXPECT_FALSE((*unitSel.categories)[0].primary) << "primary flags are not changed by the reset";
    EXPECT_TRUE(unitSel.hidden) << "hidden is left alone";
    ASSERT_EQ(unitSel.children().size(), 2u) << "same entry and group merged, other group kept";
    EXPECT_EQ(unitSel.children()[0]->number, 5);
    EXPECT_EQ(unitSel.children()[0]->children().size(), 1u) << "the merged duplicate's children are gone";
    EXPECT_EQ(unitSel.children()[1]->id, "a3");

    // An absent profile list stays absent; a selection of an unknown entry is left as it is.
    auto bare = sel("b", "LU::U");
    engine.catalogueReset().resetSelectionToCatalogState(*bare);
    EXPECT_FALSE(bare->profiles);
    // The path leads to no catalogue entry, so there is nothing to reset to and the cost of 7 must
    // survive.
    auto unknown = sel("x", "nothing", 1);
    unknown->costs = std::vector<Cost>{pts("7")};
    engine.catalogueReset().resetSelectionToCatalogState(*unknown);
    EXPECT_EQ((*unknown->costs)[0].value, "7");
}

// Guards the merging of duplicates: one entry path is not enough, the choices below must match
// too. Were the gunner folded into the riflemen, the squad would show 4 troopers, and the plasma
// gun would be lost with the merged duplicate's children.
TEST(RulesReset, ModelsOfOneEntryWithDifferentChoicesStayApart) {
    RulesWorld w;
    auto model = entry("M", "Trooper", "model");
    model.selectionEntries = SharedList<SelectionEntry>({entry("R", "Rifle"), entry("P", "Plasma gun")});
    auto unit = entry("U", "Squad", "unit");
    unit.selectionEntries = SharedList<SelectionEntry>({model});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({unit});
    w.catalogue->entryLinks = SharedList<EntryLink>({link("LU", "U")});
    auto& engine = w.load();

    // A saved squad: three troopers with rifles and one with a plasma gun, as separate models of
    // one entry.
    auto& force = w.addForce();
    auto s = sel("s", "LU::U", 1, "unit");
    auto& riflemen = addChild(*s, sel("m1", "LU::U::M", 3, "model"));
    addChild(riflemen, sel("r1", "LU::U::M::R", 3));
    auto& gunner = addChild(*s, sel("m2", "LU::U::M", 1, "model"));
    addChild(gunner, sel("p2", "LU::U::M::P", 1));
    Selection& squad = force.addSelection(std::move(s));

    engine.catalogueReset().resetSelectionToCatalogState(squad);
    ASSERT_EQ(squad.children().size(), 2u) << "models with different wargear are not folded into one";
    EXPECT_EQ(squad.children()[0]->number, 3);
    ASSERT_EQ(squad.children()[1]->id, "m2");
    ASSERT_EQ(squad.children()[1]->children().size(), 1u);
    EXPECT_EQ(squad.children()[1]->children()[0]->entryId, "LU::U::M::P") << "the gunner keeps his weapon";

    // The ordinary update passes must keep the models apart as well, not just a direct call of the
    // reset.
    runUpdatePasses(engine, *w.list);
    ASSERT_EQ(squad.children().size(), 2u);
    EXPECT_EQ(squad.children()[1]->children()[0]->id, "p2");
}

// Pruning removes a category only if some modifier could give it, this pass did not assert it, and
// the entry does not link it. The categories below cover these cases one by one.
TEST(RulesCategories, ModifierGivenCategoriesArePrunedWhenNoLongerAsserted) {
    RulesWorld w;
    auto unit = entry("U", "Unit", "unit");
    unit.categoryLinks = SharedList<CategoryLink>({CategoryLink{"Z", "cz", true, "Z"}, CategoryLink{"K", "ck", false, "K"}});
    auto upgrade = entry("up", "Upgrade");
    // X and Y can come from a modifier alone, while K is also linked by the unit itself and so
    // must outlive the modifier.
    upgrade.modifiers = SharedList<Modifier>({modifier("add", "category", "X"), modifier("set-primary", "category", "Y"),
                                              modifier("add", "category", "K")});
    unit.selectionEntries = SharedList<SelectionEntry>({upgrade});
    // The link's target does not exist, so the entry placed inside the link is the sole source of
    // W.
    auto viaLinkOnly = link("ll", "nothing");
    viaLinkOnly.selectionEntries = SharedList<SelectionEntry>(
        {[] {
            auto e = entry("inner");
            e.modifiers = SharedList<Modifier>({modifier("add", "category", "W")});
            return e;
        }()});
    unit.entryLinks = SharedList<EntryLink>({viaLinkOnly});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({unit});
    w.catalogue->entryLinks = SharedList<EntryLink>({link("LU", "U")});
    auto& engine = w.load();

    // Kept as a reference so that the address can be compared with that of a second call, which
    // shows the set is not built anew.
    const auto& ids = engine.index().modifierCategoryIds();
    EXPECT_TRUE(ids.count("X") && ids.count("Y") && ids.count("K"));
    EXPECT_FALSE(ids.count("W")) << "an entry only inside a link's own entries does not contribute";
    EXPECT_EQ(&engine.index().modifierCategoryIds(), &ids) << "cached while the index is the same";

    auto s = sel("s", "LU::U", 1, "unit");
    // Z and K come from links, X and Y can come from a modifier, and Q from neither. Y holds the
    // primary flag at first, so pruning it must hand the flag back to Z, whose link is primary.
    s->categories = std::vector<Category>{Category{false, "Z", "cz", "Z", {}, {}}, Category{false, "K", "ck", "K", {}, {}},
                                          Category{false, "X", "", "X", {}, {}}, Category{true, "Y", "", "Y", {}, {}},
                                          Category{false, "Q", "", "Q", {}, {}}};
    // This pass asserts nothing.
    auto asserted = engine.catalogueReset().collectAssertedCategories([] {});
    engine.catalogueReset().pruneStaleCategoriesInTree(*s, asserted);
    ASSERT_EQ(s->categories->size(), 3u) << "X and Y go; K stays (the entry links it); Q no modifier can give";
    EXPECT_EQ((*s->categories)[0].entryId, "Z");
    EXPECT_TRUE((*s->categories)[0].primary) << "the entry's primary link is primary again";
    EXPECT_EQ((*s->categories)[2].entryId, "Q");

    // Asserted during the pass: kept.
    auto kept = sel("k", "LU::U", 1, "unit");
    kept->categories = std::vector<Category>{Category{false, "X", "", "X", {}, {}}};
    // The same category as X above, but recorded for this very selection during the pass, which is
    // enough to keep it.
    auto assertedX = engine.catalogueReset().collectAssertedCategories([&] { engine.catalogueReset().recordAssertedCategory(*kept, "X"); });
    EXPECT_FALSE(engine.catalogueReset().assertedCategories) << "absent outside a pass";
    engine.catalogueReset().pruneStaleCategoriesInTree(*kept, assertedX);
    EXPECT_EQ(kept->categories->size(), 1u);
    // The exception must reach the caller, and the record must still be closed, or later code
    // would find a pass that seems to be running.
    EXPECT_THROW(engine.catalogueReset().collectAssertedCategories([] { throw std::runtime_error("pass failed"); }), std::runtime_error);
    EXPECT_FALSE(engine.catalogueReset().assertedCategories);
}

// Here no link is primary: when Y goes, its flag goes with it, and K is not promoted in its place.
TEST(RulesCategories, PrimaryFlagsStayWithoutAPrimaryLink) {
    auto e = entry("U");
    e.categoryLinks = SharedList<CategoryLink>({CategoryLink{"K", "ck", false, "K"}});
    Selection s("s", "S", "U", 1);
    s.categories = std::vector<Category>{Category{true, "Y", "", "Y", {}, {}}, Category{false, "K", "ck", "K", {}, {}}};
    // The two sets are the asserted categories, none here, and those a modifier can give, Y. The
    // result is true because something was removed.
    EXPECT_TRUE(CategoryReconcileService::pruneStaleModifierCategories(s, e, {}, {"Y"}));
    ASSERT_EQ(s.categories->size(), 1u);
    EXPECT_FALSE((*s.categories)[0].primary);

    Selection plain("p", "P", "U", 1);
    // Creates the category list from the entry's links when the selection has none yet.
    CategoryReconcileService::reconcileCategories(plain, e);
    ASSERT_TRUE(plain.categories);
    EXPECT_EQ((*plain.categories)[0].entryId, "K");
}

// Resolves one entry that mixes its own profiles, links, nested groups and children, then checks
// the order of the result, its duplicates, its hidden parts and how deep the resolution reaches.
TEST(RulesProfiles, ResolutionOfInfoLinksAndGroups) {
    RulesWorld w;
    auto& engine = w.load();
    (void)engine;
    std::vector<Profile> sharedProfiles{profile("P", "Shared P"), profile("Q", "Shared Q")};
    InfoGroup hiddenGroup;
    hiddenGroup.id = "HG";
    hiddenGroup.hidden = true;
    hiddenGroup.profiles = SharedList<Profile>({profile("hg", "In hidden group")});
    InfoGroup visibleGroup;
    visibleGroup.id = "VG";
    visibleGroup.profiles = SharedList<Profile>({profile("vg", "In visible group")});
    std::vector<InfoGroup> sharedGroups{hiddenGroup, visibleGroup};
    // r1 and r2 share a name, so only the first description survives. r3 does not appear in the
    // result at all, which leaves two rules: Deep Strike and the renamed Oath.
    std::vector<Rule> sharedRules{Rule("r1", "Deep Strike", "x", false), Rule("r2", "Deep Strike", "y", false),
                                  Rule("r3", "Leader (Captain)", "z", false), Rule("r4", "Oath", "o", false)};

    auto e = entry("E");
    // Has the same id as a shared profile that is also linked below. The entry's own version wins
    // and the link adds no second one.
    e.profiles = SharedList<Profile>({profile("P", "Own P")});
    auto info = [](std::string type, std::string target, bool hidden = false) {
        InfoLink l;
        l.type = std::move(type);
        l.targetId = std::move(target);
        l.id = "link-" + l.targetId;
        l.name = "Linked " + l.targetId;
        l.hidden = hidden;
        return l;
    };
    // A hidden rule link still yields its rule, marked hidden. The appended text is joined to the
    // name with a space, and the rule keeps the modifier.
    auto renamed = info("rule", "r4", true);
    renamed.modifiers = SharedList<Modifier>({modifier("append", "name", "(Aura)")});
    // The nine links yield two profiles and two rules. The missing target gives an empty profile
    // named after its link; the hidden group and the hidden link to the visible group give
    // nothing, so only the last link brings in that group.
    e.infoLinks = SharedList<InfoLink>({info("profile", "P"), info("profile", "missing"), info("rule", "r1"),
                                        info("rule", "r2"), info("rule", "r3"), renamed, info("infoGroup", "HG"),
                                        info("infoGroup", "VG", true), info("infoGroup", "VG")});
    InfoGroup own;
    own.profiles = SharedList<Profile>({profile("o1", "Level 1")});
    InfoGroup level2;
    level2.profiles = SharedList<Profile>({profile("o2", "Level 2")});
    // Third level of nesting, holding a profile with its own hidden flag. Such a profile stays in
    // the result, unlike the contents of a hidden group.
    InfoGroup level3;
    level3.profiles = SharedList<Profile>({[] {
        auto p = profile("o3", "Level 3");
        p.hidden = true;
        return p;
    }()});
    level2.infoGroups = SharedList<InfoGroup>({level3});
    own.infoGroups = SharedList<InfoGroup>({level2});
    e.infoGroups = SharedList<InfoGroup>({own});
    // An entry inside a group, with the same link as the direct child below. Resolving the parent
    // reaches the direct child but not this one, whose profiles stay absent until the group itself
    // is resolved.
    auto groupInside = group("g");
    groupInside.selectionEntries = SharedList<SelectionEntry>({[&] {
        auto c = entry("gc");
        c.infoLinks = SharedList<InfoLink>({info("profile", "Q")});
        return c;
    }()});
    e.selectionEntryGroups = SharedList<SelectionEntryGroup>({groupInside});
    auto child = entry("C");
    child.infoLinks = SharedList<InfoLink>({info("profile", "Q")});
    e.selectionEntries = SharedList<SelectionEntry>({child});

    auto out = resolveProfiles(w.state, e, sharedProfiles, SharedList<SelectionEntry>(), sharedGroups, sharedRules);
    std::vector<std::string> names;
    for (const auto& p : out.profiles) names.push_back(p.name);
    // The order is the entry's own profiles, then those from links, then those of its own info
    // groups from the outermost inwards.
    EXPECT_EQ(names, (std::vector<std::string>{"Own P", "Linked missing", "In visible group", "Level 1", "Level 2",
                                               "Level 3"}));
    EXPECT_TRUE(out.profiles[1].characteristics.empty()) << "placeholder of a missing profile";
    ASSERT_EQ(out.rules.size(), 2u);
    EXPECT_EQ(out.rules[0].description, "x") << "first of each name";
    EXPECT_EQ(out.rules[1].name, "Oath (Aura)");
    EXPECT_TRUE(out.rules[1].hidden);
    EXPECT_EQ(out.rules[1].modifiers.size(), 1u);
    EXPECT_EQ(out.selectionEntries[0].profiles.size(), 1u) << "child entries are resolved";
    EXPECT_TRUE(out.selectionEntryGroups[0].selectionEntries[0].profiles.isAbsent()) << "group entries are not";
    auto g = resolveProfiles(w.state, groupInside, sharedProfiles, SharedList<SelectionEntry>(), sharedGroups, sharedRules);
    EXPECT_EQ(g.selectionEntries[0].profiles.size(), 1u);

    // Resolved lists are present even when empty, which tells them apart from the absent lists of
    // an entry not yet resolved.
    auto bare = resolveProfiles(w.state, entry("bare"), sharedProfiles, SharedList<SelectionEntry>(), sharedGroups, sharedRules);
    EXPECT_TRUE(bare.profiles.isPresent() && bare.profiles.empty());
    EXPECT_TRUE(bare.rules.isPresent() && bare.rules.empty());
}

// Resolution asks the host it is handed which links are hidden, with no host installed: two
// states that judge one link differently resolve one entry differently.
TEST(RulesProfiles, ResolutionAsksTheHostItIsGiven) {
    // Judges every info link hidden. The using declaration keeps the other isEntryHidden overloads
    // visible, since declaring one in the derived struct would otherwise hide them by name.
    struct HidingLinks : RulesState {
        using RulesState::isEntryHidden;
        bool isEntryHidden(const InfoLink&) override { return true; }
    };
    RulesState showing;
    HidingLinks hiding;
    auto e = entry("E");
    InfoLink link;
    link.type = "profile";
    link.targetId = "P";
    link.id = "link-P";
    e.infoLinks = SharedList<InfoLink>({link});
    const std::vector<Profile> sharedProfiles{profile("P", "Shared P")};
    EXPECT_EQ(resolveProfiles(showing, e, sharedProfiles, {}, {}, {}).profiles.size(), 1u);
    EXPECT_TRUE(resolveProfiles(hiding, e, sharedProfiles, {}, {}, {}).profiles.empty());
}

// The sum covers the selection and its children, each cost times its number: 10 × 1 + 5 × 2 + 0 ×
// 1 = 20.
TEST(RulesPoints, SelectionPoints) {
    auto unit = sel("u", "U", 1, "unit");
    unit->costs = std::vector<Cost>{pts("10")};
    auto two = sel("a", "U::A", 2);
    two->costs = std::vector<Cost>{pts("5")};
    auto zero = sel("b", "U::B", 1);
    zero->costs = std::vector<Cost>{pts("0")};
    unit->addChild(std::move(two));
    unit->addChild(std::move(zero));
    EXPECT_EQ(CostService::calculateSelectionPoints(*unit, CostNames{}), 20);
    // A number of 0 is charged as 1, so 15 stays 15. Rounding comes after multiplying: 12.5 once
    // gives 13, but twice gives 25 and not 26. An empty value counts as 0, and the cost name is
    // matched with its case, so "Pts" earns nothing.
    struct Case {
        const char* name;
        const char* value;
        std::int64_t number;
        std::int64_t expected;
    } cases[] = {{"pts", "15", 3, 45}, {"pts", "15", 0, 15}, {"pts", "12.5", 1, 13}, {"pts", "12.5", 2, 25},
                 {"pts", "", 1, 0},    {"Pts", "15", 1, 0}};
    for (const auto& c : cases) {
        Selection s("s", "S", "S", c.number);
        s.costs = std::vector<Cost>{Cost{c.name, "id", c.value}};
        EXPECT_EQ(CostService::calculateSelectionPoints(s, CostNames{}), c.expected) << c.name << " " << c.value;
    }
    GameSystem gs;
    // The points type stands second, so the lookup has to go by name and not by position.
    gs.costTypes = SharedList<CostType>({CostType{"pl", "PL", std::nullopt}, CostType{"p", "pts", std::nullopt}});
    EXPECT_EQ(PointsCost::typeIdOf(&gs), "p");
    // Without a game system the lookup falls back to a fixed id.
    EXPECT_EQ(PointsCost::typeIdOf(nullptr), "51b2-306e-1021-d207");
    // Surrounding spaces and letter case do not matter, and the short form is accepted, but part
    // of the full name is not enough.
    EXPECT_TRUE(CostService::isDetachmentPointsCostName(" Detachment Points "));
    EXPECT_TRUE(CostService::isDetachmentPointsCostName("dp"));
    EXPECT_FALSE(CostService::isDetachmentPointsCostName("Detachment"));
    EXPECT_FALSE(CostService::isDetachmentPointsCostName(std::nullopt));
}

TEST(RulesSize, UnitSizeNameTests) {
    EXPECT_EQ(SizeReconciler::parseModelCountFromName("5 Models"), 5);
    EXPECT_EQ(SizeReconciler::parseModelCountFromName("1 model"), 1);
    EXPECT_EQ(SizeReconciler::parseModelCountFromName("  10 MODELS "), 10);
    // The whole name must be a count followed by the word for models; further text or a missing
    // number gives no value.
    EXPECT_FALSE(SizeReconciler::parseModelCountFromName("5 Models + Sergeant"));
    EXPECT_FALSE(SizeReconciler::parseModelCountFromName("Models"));
    // Takes at least two options, and each must parse as a model count.
    EXPECT_TRUE(SizeReconciler::isUnitSizeOptionGroup({"5 Models", "10 Models"}));
    EXPECT_FALSE(SizeReconciler::isUnitSizeOptionGroup({"5 Models"}));
    EXPECT_FALSE(SizeReconciler::isUnitSizeOptionGroup({"5 Models", "Sergeant"}));
    // Stands in for the game system's cost types and knows only "pl".
    auto costType = [](std::string_view id) { return id == "pl"; };
    // A field that is neither a cost type nor a plain property such as "hidden" is taken for a
    // constraint's id, provided the modifier type changes a number; "append" does not.
    EXPECT_TRUE(SizeReconciler::isConstraintTargetingModifier("increment", "c-1", costType));
    EXPECT_FALSE(SizeReconciler::isConstraintTargetingModifier("append", "c-1", costType));
    EXPECT_FALSE(SizeReconciler::isConstraintTargetingModifier("set", "pl", costType));
    // The points id is turned down even though the predicate above does not know it.
    EXPECT_FALSE(SizeReconciler::isConstraintTargetingModifier("set", "51b2-306e-1021-d207", costType));
    EXPECT_FALSE(SizeReconciler::isConstraintTargetingModifier("set", "hidden", costType));
    Modifier withRepeat;
    // One default repeat is enough, and a single modifier that has one decides for the whole list.
    withRepeat.repeats = SharedList<Repeat>({Repeat{}});
    EXPECT_TRUE(SizeReconciler::usesRepeats({Modifier(), withRepeat}));
    EXPECT_FALSE(SizeReconciler::usesRepeats({Modifier()}));
}

}  // namespace
}  // namespace tallyhorn::test
