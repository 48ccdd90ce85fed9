// The unit half of the text import on a small hand-made catalogue: datasheet resolution and the
// driver's warnings, applying planned actions, keyword upgrades, Warlord and enhancements (also
// deferred within attached groups), points verification, attached groups and sole hosts, and
// the finalisation's total and constraint warnings.
#include "core/textimport/unit_convergence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../rules/rules_fixture.h"
#include "core/building/unit_builder.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/textimport/roster_replay_engine.h"

namespace tallyhorn {
namespace {

using namespace tallyhorn::test;
using UnitConvergenceLines = std::vector<std::string>;

// Builds a constraint that counts selections. Without an id it makes one from its parts, so
// limit("min", 4) gets "c-min4parent"; equal limits therefore share an id, and a test that needs a
// distinct one must pass it.
Constraint limit(std::string type, std::int64_t value, std::string scope = "parent", std::string id = "") {
    Constraint c;
    c.type = std::move(type);
    c.value = value;
    c.field = "selections";
    c.scope = std::move(scope);
    // Reads c.type and c.scope rather than the parameters, which have been moved from by this
    // point.
    c.id = id.empty() ? "c-" + c.type + std::to_string(value) + c.scope : std::move(id);
    return c;
}

// An entry with one points cost. The price is passed as text, the form in which costs are stored.
SelectionEntry costed(std::string id, std::string name, std::string type, std::string points) {
    SelectionEntry e = entry(std::move(id), std::move(name), std::move(type));
    e.costs = SharedList<Cost>({pts(std::move(points))});
    return e;
}

// The text of a unit's warning begins with the name of the unit, so a comparison also shows which
// unit it was raised for.
UnitConvergenceLines unitConvergenceMessages(const std::vector<ImportWarning>& warnings) {
    UnitConvergenceLines out;
    for (const auto& w : warnings) out.push_back(toString(w));
    return out;
}

// A squad of a sergeant and four to nine troopers with per-model rifles, a sergeant's weapon
// slot (one choice of two), a captain with a Warlord option, an enhancement group, a keyword
// upgrade and an attach association, and two squads that share a prefix.
struct ConvergenceWorld : RulesWorld {
    // Handed to UnitConvergence, which adds to it during the calls, and read by the tests
    // afterwards. It is declared before convergence and so is destroyed after it.
    std::vector<ImportWarning> warnings;
    std::unique_ptr<UnitConvergence> convergence;
    Force* force = nullptr;

    // The list goes into the state first, then the entries are built and loaded, then the force is
    // added. UnitConvergence comes last, when the state and the list it receives are complete.
    ConvergenceWorld() {
        list = std::make_shared<ArmyList>("list", "List", "wh40k-11e");
        state.setArmyList(list);
        SelectionEntry rifle = costed("rifle", "Bolt rifle", "upgrade", "0");
        // Exactly one rifle per model. A stack of models holds its gear as one selection with the
        // count of the whole stack, so four troopers carry "4x Bolt rifle".
        rifle.constraints = SharedList<Constraint>({limit("min", 1), limit("max", 1)});

        SelectionEntry trooper = costed("trooper", "Intercessor", "model", "16");
        // The minimum is also the starting count: a new squad has 4 troopers and 1 sergeant, which
        // makes 5 x 16 = 80 points, the number many tests below rely on.
        trooper.constraints = SharedList<Constraint>({limit("min", 4), limit("max", 9)});
        trooper.selectionEntries = SharedList<SelectionEntry>({rifle});

        SelectionEntry sergeant = costed("sergeant", "Intercessor Sergeant", "model", "16");
        sergeant.constraints = SharedList<Constraint>({limit("min", 1), limit("max", 1)});
        SelectionEntryGroup weapon = group("sgt-weapon", "Sergeant weapon");
        // A maximum without a minimum: the sergeant starts with no weapon, and either option fills
        // the slot.
        weapon.constraints = SharedList<Constraint>({limit("max", 1)});
        // This rifle has the same name as the troopers' rifle but another id and place, so a line
        // "Bolt rifle" has to be read in the context of its model.
        weapon.selectionEntries = SharedList<SelectionEntry>(
            {costed("sgt-rifle", "Bolt rifle", "upgrade", "0"), costed("fist", "Power fist", "upgrade", "5")});
        sergeant.selectionEntryGroups = SharedList<SelectionEntryGroup>({weapon});

        SelectionEntry squad = entry("squad", "Intercessor Squad", "unit");
        // Counts over the whole roster. The finalisation test breaks it with three squads.
        squad.constraints = SharedList<Constraint>({limit("max", 2, "roster", "squad-max")});
        squad.selectionEntries = SharedList<SelectionEntry>({sergeant, trooper});

        SelectionEntry veterans = entry("veterans", "Intercessor Squad Veterans", "unit");
        veterans.selectionEntries = SharedList<SelectionEntry>({costed("vet", "Veteran", "model", "20")});

        SelectionEntry captain = costed("captain", "Captain", "model", "80");
        SelectionEntry warlord = entry("warlord", "Warlord", "upgrade");
        warlord.constraints = SharedList<Constraint>({limit("max", 1)});
        SelectionEntryGroup enhancements = group("enh", "Enhancements");
        enhancements.constraints = SharedList<Constraint>({limit("max", 1)});
        enhancements.selectionEntries = SharedList<SelectionEntry>(
            {costed("armour", "Artificer Armour (Aura)", "upgrade", "15"), costed("blade", "Honour Blade", "upgrade", "10")});
        SelectionEntry chapterMaster = costed("cm", "Chapter Master", "upgrade", "20");
        // The upgrade grants the keyword by adding the category "cat-cm", whose name, "Chapter
        // Master", is what a recipe's keyword is compared with.
        chapterMaster.modifiers = SharedList<Modifier>({modifier("add", "category", "cat-cm")});
        captain.selectionEntries = SharedList<SelectionEntry>({warlord, chapterMaster});
        captain.selectionEntryGroups = SharedList<SelectionEntryGroup>({enhancements});
        // Lets the captain join any other unit. None of the other datasheets has such an
        // association, so in the attachment tests the captain alone can look for a host by itself.
        Association leads;
        leads.action = "group";
        leads.childId = "any";
        leads.min = 1;
        captain.associations = SharedList<Association>({leads});

        // A bodyguard that offers an enhancement of its own: a leader's enhancement may land here.
        SelectionEntry champion = costed("champion", "Honour Guard", "model", "60");
        SelectionEntryGroup championEnh = group("champion-enh", "Enhancements");
        // The one place where "Banner of Wrath" exists, so a captain who claims it can get it only
        // through another member of the group.
        championEnh.selectionEntries = SharedList<SelectionEntry>({costed("banner", "Banner of Wrath", "upgrade", "25")});
        champion.selectionEntryGroups = SharedList<SelectionEntryGroup>({championEnh});

        CategoryEntry cm;
        cm.id = "cat-cm";
        cm.name = "Chapter Master";
        catalogue->categoryEntries = SharedList<CategoryEntry>({cm});
        catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({squad, veterans, captain, champion});
        catalogue->entryLinks = SharedList<EntryLink>({link("l-squad", "squad"), link("l-veterans", "veterans"),
                                                        link("l-captain", "captain"), link("l-champion", "champion")});
        load();
        force = &addForce();
        convergence = std::make_unique<UnitConvergence>(state, list, warnings);
    }

    // Returns null when no datasheet matches; otherwise the pointer refers to a selection that
    // belongs to the force.
    Selection* build(const UnitRecipe& recipe) { return convergence->addAndConverge(*force, recipe); }
};

// A recipe unit; its points are what the fixture builds for it unless given.
UnitRecipe unit(std::string name, std::optional<int> points = std::nullopt) {
    UnitRecipe u;
    // Must run before the name is moved into the recipe, as the comparisons would otherwise see a
    // moved-from string. The defaults equal what the fixture builds, 60 or 80, so that tests about
    // other things get no points warning; an unknown name claims 0.
    u.points = points.value_or(name == "Honour Guard" ? 60 : name == "Captain" || name == "Intercessor Squad" ? 80 : 0);
    u.name = std::move(name);
    return u;
}

// Looks at direct children only and returns the first match, or null. A rifle under a trooper is
// not found from the squad.
Selection* childNamed(Selection& parent, const std::string& name) {
    for (const auto& c : parent.children())
        if (c->name == name) return c.get();
    return nullptr;
}

// For results whose order is not what the test is about; the expected list must then be written in
// sorted order.
UnitConvergenceLines sorted(UnitConvergenceLines lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Direct children only, with their stack count, for example "4x Intercessor". The function tree()
// further down also goes into the levels below.
UnitConvergenceLines unitConvergenceChildNames(const Selection& s) {
    UnitConvergenceLines out;
    for (const auto& c : s.children()) out.push_back(std::to_string(c->number) + "x " + c->name);
    return out;
}

TEST(UnitConvergence, ResolvesTheDatasheetByNameAndDashTails) {
    struct Case {
        std::string name;
        std::optional<std::string> built;
        UnitConvergenceLines warnings;
    };
    // The name is tried as a whole, allowing for a plural, and then by what follows a dash. The
    // dash may be a hyphen, an en dash or an em dash, but it needs spaces around it: "Jump
    // Pack-Captain" is one name and finds nothing. "Intercessor" begins two datasheets, so one is
    // used with a warning.
    const std::vector<Case> cases = {
        {"Intercessor Squad", "Intercessor Squad", {}},
        {"Intercessor Squads", "Intercessor Squad", {}},
        {"Hero of the Chapter - Captain", "Captain", {}},
        {"A \xE2\x80\x93 B \xE2\x80\x94 Captain", "Captain", {}},
        {"Intercessor", "Intercessor Squad",
         {"Intercessor: Several datasheets match; using \"Intercessor Squad\""}},
        {"Dreadnought", std::nullopt, {"Dreadnought: No matching datasheet in the catalogue"}},
        {"Jump Pack-Captain", std::nullopt, {"Jump Pack-Captain: No matching datasheet in the catalogue"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConvergenceWorld world;
        Selection* built = world.build(unit(c.name));
        EXPECT_EQ(built ? std::optional<std::string>(built->name) : std::nullopt, c.built);
        EXPECT_EQ(unitConvergenceMessages(world.warnings), c.warnings);
        // A name that is not resolved must leave no half-made unit behind in the force.
        EXPECT_EQ(world.force->selections.size(), c.built ? 1u : 0u);
    }
}

TEST(UnitConvergence, AUnitStartsFromItsCatalogueDefaults) {
    ConvergenceWorld world;
    Selection* squad = world.build(unit("Intercessor Squad", 80));
    ASSERT_NE(squad, nullptr);
    EXPECT_EQ(sorted(unitConvergenceChildNames(*squad)), (UnitConvergenceLines{"1x Intercessor Sergeant", "4x Intercessor"}));
    // 1 sergeant and 4 troopers at 16 points each; the rifles are free.
    EXPECT_EQ(CostService::calculateSelectionPoints(*squad, world.costNames()), 80);
    // The unit just added becomes the state's current selection.
    EXPECT_EQ(world.state.selectedSelection(), squad);
}

TEST(UnitConvergence, GroupPathsAreComparedBySegments) {
    struct Case {
        std::optional<std::string> stored;
        std::string group;
        bool exact;
        bool qualifier;
    };
    // Paths are split at "::" and empty segments are dropped, so a leading "::" makes no
    // difference. An exact match compares from the end and lets either path be the longer one: "g"
    // fits "outer::g". A qualifier may also stand further up the stored path, as "g" does in
    // "outer::g::inner". An absent or empty path matches nothing.
    const std::vector<Case> cases = {
        {"::a::b", "b", true, true},
        {"a::b", "a", false, true},
        {"g", "outer::g", true, true},
        {"::outer::g", "outer::g", true, true},
        {"outer::g::inner", "g", false, true},
        {"outer::g::inner", "outer::g", false, true},
        {"a::b", "c", false, false},
        {std::nullopt, "a", false, false},
        {"a", "", false, false},
        {"::", "a", false, false},
        {"", "a", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<absent>") + " / " + c.group);
        EXPECT_EQ(UnitConvergence::storageInExactGroup(c.stored, c.group), c.exact);
        EXPECT_EQ(UnitConvergence::qualifierInStoragePath(c.stored, c.group), c.qualifier);
    }
}

TEST(UnitConvergence, PlanRecordsWantsAndTheFirstClaimOfAnOption) {
    ConvergenceWorld world;
    Selection* squad = world.build(unit("Intercessor Squad"));
    ASSERT_NE(squad, nullptr);
    UnitPlan plan;
    plan.unit = squad;
    EntryCandidate fist;
    fist.entry = entry("fist", "Power fist");
    fist.group = "sgt-weapon";
    fist.exclusivePrefix = "outer";
    world.convergence->planChosen(plan, *squad, fist, 1);
    // The second claim of the same option in the same parent neither raises the count to 3 nor
    // adds another action.
    world.convergence->planChosen(plan, *squad, fist, 3);  // the first claim fixes the count
    ASSERT_EQ(plan.actions.size(), 1u);
    EXPECT_EQ(plan.actions[0].number, 1);
    // No power fist is there yet, so the action has no child to change and will have to add one.
    EXPECT_EQ(plan.actions[0].existing, nullptr);
    EXPECT_TRUE(plan.wantedIn(squad).contains("fist"));
    // The group path and the exclusive prefix are recorded separately, each under the parent
    // selection that the option belongs to.
    EXPECT_EQ(plan.wantedGroups.find(squad)->items(), UnitConvergenceLines{"sgt-weapon"});
    EXPECT_EQ(plan.exclusiveGroups.find(squad)->items(), UnitConvergenceLines{"outer"});

    // The last argument makes this a soft want: it protects an option that is already there from
    // being cleared away, but does not count as something the text asked for, so neither the
    // wanted ids nor the wanted slots contain it.
    plan.want(squad, "soft-one", "ignored-group-path-for-soft", "", true);
    EXPECT_TRUE(plan.isProtected(squad, "soft-one"));
    EXPECT_FALSE(plan.wantedIn(squad).contains("soft-one"));
    EXPECT_EQ(plan.wantedSlots.find(squad)->count("soft-one"), 0u);

    EntryCandidate same = fist;
    same.exclusivePrefix = "sgt-weapon";  // equal to its own group path: not an exclusive group
    // A new plan, since the first one already holds a claim on this option and would ignore
    // another.
    UnitPlan other;
    // The wish is still recorded, but a target equal to the present count needs no action.
    world.convergence->planChosen(other, *squad, same, 0);  // already at 0 (absent): no action
    EXPECT_TRUE(other.actions.empty());
    EXPECT_EQ(other.exclusiveGroups.find(squad), nullptr);
}

TEST(UnitConvergence, ApplyingActionsScalesStacksAndKeepsSlots) {
    ConvergenceWorld world;
    Selection* squad = world.build(unit("Intercessor Squad"));
    ASSERT_NE(squad, nullptr);
    Selection* troopers = childNamed(*squad, "Intercessor");
    ASSERT_NE(troopers, nullptr);
    // The starting point for the numbers below: 4 models with 1 rifle each.
    ASSERT_EQ(unitConvergenceChildNames(*troopers), UnitConvergenceLines{"4x Bolt rifle"});
    Selection& upgrade = addChild(*troopers, sel("up", "upgrade-kit", 1));
    upgrade.name = "Bolter upgrade";
    // Three for four models: a count that cannot be divided evenly, to show what happens when
    // there is no whole number per model.
    Selection& odd = addChild(*troopers, sel("odd", "odd-one", 3));
    odd.name = "Odd gear";

    UnitPlan plan;
    plan.unit = squad;
    // Setting the stack to the count it already has returns false; the return value says whether
    // anything changed.
    EXPECT_FALSE(world.convergence->applyAction({squad, UnitConvergence::leafCandidate(*troopers), 4, troopers}, plan));
    // Going from 4 to 8 models, the rifles are an exact multiple, 4 / 4 = 1 per model, and so
    // become 8.
    EXPECT_TRUE(world.convergence->applyAction({squad, UnitConvergence::leafCandidate(*troopers), 8, troopers}, plan));
    // 3 is not a multiple of 4: one per model, so +4; an upgrade is only capped.
    EXPECT_EQ(unitConvergenceChildNames(*troopers), (UnitConvergenceLines{"8x Bolt rifle", "1x Bolter upgrade", "7x Odd gear"}));
    odd.number = 5;
    // Going from 8 to 2, the rifles follow at 1 per model. The upgrade is capped at the number of
    // models, and 1 is already within 2. The odd gear would be 5 - 6 = -1 and is removed.
    EXPECT_TRUE(world.convergence->applyAction({squad, UnitConvergence::leafCandidate(*troopers), 2, troopers}, plan));
    // 5 is not a multiple of 8 either: a change of -6 leaves less than one, and it goes.
    EXPECT_EQ(unitConvergenceChildNames(*troopers), (UnitConvergenceLines{"2x Bolt rifle", "1x Bolter upgrade"}));

    // A removal takes the child's twins in the same slot with it.
    Selection* rifles = childNamed(*troopers, "Bolt rifle");
    ASSERT_NE(rifles, nullptr);
    Selection& twin = addChild(*troopers, sel("twin", rifles->entryId, 1));
    // Same entry and same group make it a twin. With another group it would sit in a different
    // slot.
    twin.entryGroupId = rifles->entryGroupId;
    EXPECT_TRUE(world.convergence->applyAction({troopers, UnitConvergence::leafCandidate(*rifles), 0, rifles}, plan));
    EXPECT_EQ(unitConvergenceChildNames(*troopers), UnitConvergenceLines{"1x Bolter upgrade"});

    // An action whose child an earlier action of the plan removed has nothing left to change.
    const EntryCandidate trooperCandidate = UnitConvergence::leafCandidate(*troopers);
    EXPECT_TRUE(world.convergence->applyAction({squad, trooperCandidate, 0, troopers}, plan));
    EXPECT_FALSE(world.convergence->applyAction({squad, trooperCandidate, 5, troopers}, plan));
    // This time the removed stack is the parent of the action instead of its child; there is
    // nowhere to add the option, so nothing changes.
    EXPECT_FALSE(world.convergence->applyAction({troopers, trooperCandidate, 1, nullptr}, plan));
}

TEST(UnitConvergence, AddingToASingleChoiceSlotClearsItUnlessTheTextWantsIt) {
    for (const bool wanted : {false, true}) {
        SCOPED_TRACE(wanted ? "the old option is wanted" : "the old option is not wanted");
        ConvergenceWorld world;
        Selection* squad = world.build(unit("Intercessor Squad"));
        ASSERT_NE(squad, nullptr);
        Selection* sergeant = childNamed(*squad, "Intercessor Sergeant");
        ASSERT_NE(sergeant, nullptr);
        const SelectionEntry sergeantEntry = world.state.getSharedEntryForSelection(*sergeant);
        // The candidates are taken from the sergeant's own entry, so they carry the group path
        // that the slot check works with.
        const std::vector<EntryCandidate> options = EntryCandidateFinder::childCandidates(world.state, sergeantEntry);
        ASSERT_EQ(options.size(), 2u);
        // Returns an empty candidate when the id is missing; the ASSERT calls below would then
        // fail on the action instead of dereferencing end().
        const auto find = [&](const std::string& id) {
            const auto it = std::find_if(options.begin(), options.end(), [&](const EntryCandidate& c) { return c.entry.id == id; });
            return it == options.end() ? EntryCandidate{} : *it;
        };
        UnitPlan plan;
        plan.unit = squad;
        ASSERT_TRUE(world.convergence->applyAction({sergeant, find("sgt-rifle"), 1, nullptr}, plan));
        // Records the rifle as named by the text, in the same group. This is the one difference
        // between the two runs.
        if (wanted) plan.want(sergeant, "sgt-rifle", find("sgt-rifle").group);
        // The group allows one choice. An option already in it makes room for the fist, unless the
        // plan wants it.
        ASSERT_TRUE(world.convergence->applyAction({sergeant, find("fist"), 1, nullptr}, plan));
        UnitConvergenceLines names;
        for (const auto& c : sergeant->children())
            if (!c->entryGroupId.empty()) names.push_back(c->name);
        // When the text names both, both stay, although the group's maximum is 1: what the text
        // says comes across, and the limit is not enforced here.
        EXPECT_EQ(names, wanted ? (UnitConvergenceLines{"Bolt rifle", "Power fist"}) : UnitConvergenceLines{"Power fist"});
    }
}

TEST(UnitConvergence, KeywordsWarlordAndEnhancements) {
    ConvergenceWorld world;
    UnitRecipe captain = unit("Captain");
    captain.isWarlord = true;
    // The hyphen does not matter when keywords are compared, so the first one finds the Chapter
    // Master upgrade. No upgrade adds a category for "Flying", which is reported and does not stop
    // the rest.
    captain.keywords = {"Chapter-Master", "Flying"};
    // The ending in brackets differs from the data's "(Aura)" and is disregarded, so the names
    // still match.
    captain.enhancement = "Artificer Armour (Relic)";
    Selection* built = world.build(captain);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(sorted(unitConvergenceChildNames(*built)), (UnitConvergenceLines{"1x Artificer Armour (Aura)", "1x Chapter Master", "1x Warlord"}));
    EXPECT_EQ(unitConvergenceMessages(world.warnings), UnitConvergenceLines{"Captain: No upgrade grants the \"Flying\" keyword"});

    // Already there: nothing more is added.
    EXPECT_TRUE(world.convergence->tryApplyEnhancement(*built, "Artificer Armour"));
    EXPECT_EQ(built->children().size(), 3u);

    UnitRecipe squad = unit("Intercessor Squad");
    // The squad has neither a Warlord option nor enhancements, so each request ends in a warning
    // of its own.
    squad.isWarlord = true;
    squad.enhancement = "Honour Blade";
    ASSERT_NE(world.build(squad), nullptr);
    // The warnings of one world pile up over several builds, so the captain's line is still the
    // first.
    EXPECT_EQ(unitConvergenceMessages(world.warnings),
              (UnitConvergenceLines{"Captain: No upgrade grants the \"Flying\" keyword",
                     "Intercessor Squad: No Warlord option on this datasheet",
                     "Intercessor Squad: Enhancement \"Honour Blade\" not found"}));
}

TEST(UnitConvergence, AnEnhancementOfAGroupMayLandOnAnotherMember) {
    ConvergenceWorld world;
    UnitRecipe captain = unit("Captain");
    // The shared group number makes the difference: an enhancement that the captain cannot take is
    // put off until the group's other members exist. The captain without a group is warned about
    // at once.
    captain.attachGroup = 2;
    captain.enhancement = "Banner of Wrath";
    UnitRecipe guard = unit("Honour Guard");
    guard.attachGroup = 2;
    UnitRecipe loner = unit("Captain");
    loner.enhancement = "Banner of Wrath";
    UnitSelections units;
    // Pairs each recipe with the id of its selection. The recipes are held by pointer, so they
    // must outlive the list.
    for (const UnitRecipe* r : {&captain, &guard, &loner})
        if (Selection* s = world.build(*r)) units.emplace_back(r, s->id);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(unitConvergenceMessages(world.warnings), UnitConvergenceLines{"Captain: Enhancement \"Banner of Wrath\" not found"});
    // Only the captain in the group is waiting; the one without a group has already had his
    // warning.
    EXPECT_EQ(world.convergence->deferredEnhancements().size(), 1u);
    world.convergence->applyDeferredEnhancements(units);
    // Selections stand in the order they were built, so index 1 is the Honour Guard.
    EXPECT_EQ(unitConvergenceChildNames(*world.force->selections[1]), UnitConvergenceLines{"1x Banner of Wrath"});
    // Once the enhancement has found its place, the deferred one adds no warning; the single one
    // left is that of the lone captain.
    EXPECT_EQ(world.warnings.size(), 1u);
}

TEST(UnitConvergence, PointsAreComparedByGroupThenByName) {
    struct Member {
        std::string name;
        int claimed;
        int built;
        std::optional<int> group;
    };
    struct Case {
        std::string what;
        std::vector<Member> members;
        UnitConvergenceLines warnings;
    };
    // A group is judged by its sum: 80 + 200 = 280 equals 85 + 195, so the differences inside it
    // are accepted. If the sums differ, each member that is off is named. Units of the same name
    // outside a group are compared together: 90 and 100 may be swapped, and 95 + 95 = 190 equals
    // 90 + 100. With 90 + 105 against 90 + 100, one warning lists both sides.
    const std::vector<Case> cases = {
        {"a group whose totals agree", {{"Leader", 80, 85, 1}, {"Guard", 200, 195, 1}}, {}},
        {"a group whose totals differ",
         {{"Leader", 80, 85, 1}, {"Guard", 200, 205, 1}},
         {"Leader: Built at [85] pts, the text claims [80] pts", "Guard: Built at [205] pts, the text claims [200] pts"}},
        {"one unit", {{"Squad", 90, 95, std::nullopt}}, {"Squad: Built at [95] pts, the text claims [90] pts"}},
        {"same name, points swapped", {{"Squad", 90, 100, std::nullopt}, {"Squad", 100, 90, std::nullopt}}, {}},
        {"same name, same sum", {{"Squad", 95, 90, std::nullopt}, {"Squad", 95, 100, std::nullopt}}, {}},
        {"same name, two lists",
         {{"Squad", 90, 90, std::nullopt}, {"Squad", 100, 105, std::nullopt}},
         {"Squad: Built at [90, 105] pts, the text claims [90, 100] pts"}},
        {"nothing built", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConvergenceWorld world;
        std::vector<UnitRecipe> recipes;
        recipes.reserve(c.members.size());
        UnitSelections units;
        int n = 0;
        for (const auto& m : c.members) {
            UnitRecipe r = unit(m.name, m.claimed);
            r.attachGroup = m.group;
            recipes.push_back(r);
            auto s = sel("u" + std::to_string(++n), "x", 1, "unit");
            // Puts the price directly on a bare selection, so the built points are exactly the
            // row's number and no catalogue entry is involved.
            s->costs = std::vector<Cost>{pts(std::to_string(m.built))};
            world.force->addSelection(std::move(s));
        }
        // A second loop, because the pairs hold pointers into recipes: they are taken once the
        // vector has stopped growing.
        for (std::size_t i = 0; i < recipes.size(); ++i) units.emplace_back(&recipes[i], world.force->selections[i]->id);
        world.convergence->verifyPoints(units);
        EXPECT_EQ(unitConvergenceMessages(world.warnings), c.warnings);
    }
}

// ---- The replay's unit half ---------------------------------------------------------------------

struct ReplayWorld : ConvergenceWorld {
    std::unique_ptr<RosterReplayEngine> engine;

    // Runs the unit half alone: the list and its force come from the fixture, so no header replay
    // is needed. Warnings go to the engine's own list, not to the fixture's. Finalising is a
    // separate call, which the test makes itself.
    void replay(ImportRecipe recipe) {
        engine = std::make_unique<RosterReplayEngine>(state, std::move(recipe), list);
        engine->applyUnits();
    }
    UnitConvergenceLines attachments() const {
        UnitConvergenceLines out;
        // A selection names its host by id, so the force is searched for that id. The pairs come
        // out in the order of the attached units, and a unit without a host is skipped.
        for (const auto& s : list->forces().front()->selections) {
            if (!s->attached) continue;
            for (const auto& host : list->forces().front()->selections)
                if (host->id == *s->attached) out.push_back(s->name + " -> " + host->name);
        }
        return out;
    }
};

// The same recipe as unit(), with its claimed points, plus the group number and role that a parser
// would have read.
UnitRecipe member(std::string name, std::optional<int> group, std::optional<AttachRole> role) {
    UnitRecipe u = unit(std::move(name));
    u.attachGroup = group;
    u.attachRole = role;
    return u;
}

TEST(RosterReplayUnits, AttachedGroupsFindTheirBodyguard) {
    struct Case {
        std::string what;
        std::vector<UnitRecipe> units;
        UnitConvergenceLines attached;
        UnitConvergenceLines warnings;
    };
    const auto leader = AttachRole::leader;
    const auto bodyguard = AttachRole::bodyguard;
    const auto support = AttachRole::support;
    // The bodyguard is the member with that role, or else the single one that is not a leader, or
    // else, without roles, the last. A stated group is enough to attach a unit: the Honour Guard
    // joins the squad with no association of its own. If no bodyguard is found, the group is left
    // alone, and the later search for a sole eligible unit may still attach the captain.
    const std::vector<Case> cases = {
        {"two leaders and a bodyguard",
         {member("Captain", 1, leader), member("Honour Guard", 1, leader), member("Intercessor Squad", 1, bodyguard)},
         {"Captain -> Intercessor Squad", "Honour Guard -> Intercessor Squad"},
         {}},
        {"no roles: the first joins the last",
         {member("Captain", 2, std::nullopt), member("Intercessor Squad", 2, std::nullopt)},
         {"Captain -> Intercessor Squad"},
         {}},
        {"two leaders: the group is left, then the captain's only eligible unit takes it",
         {member("Captain", 3, leader), member("Honour Guard", 3, leader)},
         {"Captain -> Honour Guard"},
         {"Attached Unit 3: no bodyguard identified; units left unattached",
          "Captain attached to Honour Guard, its only eligible unit"}},
        {"a support unit is the only non-leader",
         {member("Captain", 4, leader), member("Intercessor Squad", 4, support)},
         {"Captain -> Intercessor Squad"},
         {}},
        {"a group of one",
         {member("Intercessor Squad", 5, std::nullopt), member("Intercessor Squad", std::nullopt, std::nullopt)},
         {},
         {"Attached Unit 5: no bodyguard identified; units left unattached"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReplayWorld world;
        ImportRecipe recipe;
        recipe.units = c.units;
        world.replay(recipe);
        EXPECT_EQ(world.attachments(), c.attached);
        EXPECT_EQ(unitConvergenceMessages(world.engine->warnings), c.warnings);
    }
}

TEST(RosterReplayUnits, ALeaderWithOneEligibleUnitJoinsIt) {
    {
        ReplayWorld world;
        ImportRecipe recipe;
        // The captain may join any unit and there is one other, so the choice is clear. As the
        // text did not say so, the attachment is reported.
        recipe.units = {unit("Captain"), unit("Intercessor Squad")};
        world.replay(recipe);
        EXPECT_EQ(world.attachments(), UnitConvergenceLines{"Captain -> Intercessor Squad"});
        EXPECT_EQ(unitConvergenceMessages(world.engine->warnings), UnitConvergenceLines{"Captain attached to Intercessor Squad, its only eligible unit"});
    }
    {
        ReplayWorld world;
        ImportRecipe recipe;
        // Two squads are eligible, and the engine does not guess: the captain stays alone, and no
        // warning is raised.
        recipe.units = {unit("Captain"), unit("Intercessor Squad"), unit("Intercessor Squad")};
        world.replay(recipe);
        EXPECT_EQ(world.attachments(), UnitConvergenceLines{});
        EXPECT_EQ(unitConvergenceMessages(world.engine->warnings), UnitConvergenceLines{});
    }
    {
        // Attached through its group already: not considered again.
        ReplayWorld world;
        ImportRecipe recipe;
        // Without the group, the captain would have two eligible units here. With it he joins the
        // Honour Guard, and the squad plays no part.
        recipe.units = {member("Captain", 1, AttachRole::leader), unit("Intercessor Squad"),
                        member("Honour Guard", 1, AttachRole::bodyguard)};
        world.replay(recipe);
        EXPECT_EQ(world.attachments(), UnitConvergenceLines{"Captain -> Honour Guard"});
        EXPECT_EQ(unitConvergenceMessages(world.engine->warnings), UnitConvergenceLines{});
    }
}

// Units of the text that did not come in are counted in one plain warning, with the priced lines
// the parser could not place.
TEST(RosterReplayUnits, SaysHowManyUnitsOfTheTextWereNotImported) {
    struct Case {
        std::vector<std::string> units;
        // Lines with a price that the parser could not place. They are added to both numbers: 1
        // unit in the recipe and 2 unread lines give "2 of the text's 3".
        int unread;
        UnitConvergenceLines finals;
    };
    const std::vector<Case> cases = {
        {{"Captain", "Intercessor Squad"}, 0, {}},
        {{"Captain", "Qwxz Vrbl"}, 0, {"1 of the text's 2 units were not imported"}},
        {{"Qwxz Vrbl"}, 0, {"1 of the text's 1 unit was not imported"}},
        {{"Captain"}, 2, {"2 of the text's 3 units were not imported"}},
    };
    for (const auto& c : cases) {
        // The last unit's name labels the row, so units must not be empty: back() is called
        // unchecked.
        SCOPED_TRACE(c.units.back());
        ReplayWorld world;
        ImportRecipe recipe;
        for (const auto& name : c.units) recipe.units.push_back(unit(name));
        recipe.unreadUnitLines = c.unread;
        world.replay(recipe);
        UnitConvergenceLines finals;
        // The filter is needed because other stages warn as well: an unknown name also has its own
        // "No matching datasheet" line, and the captain's attachment is reported too. The count
        // itself comes from applyUnits, as finalizeList is not called here.
        for (const auto& w : world.engine->warnings)
            if (w.stage == ImportStage::finalize) finals.push_back(w.message);
        EXPECT_EQ(finals, c.finals);
    }
}

TEST(RosterReplayUnits, FinalisationComparesTheTotalAndListsViolations) {
    struct Case {
        std::string what;
        int squads;
        std::optional<int> claimed;
        UnitConvergenceLines warnings;
    };
    const std::vector<Case> cases = {
        {"the claim matches", 1, 160, {}},
        {"no claim", 1, std::nullopt, {}},
        {"the claim differs", 1, 170, {"List total is 160 pts, the text claims 170 pts"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReplayWorld world;
        ImportRecipe recipe;
        recipe.claimedPoints = c.claimed;
        recipe.units = {unit("Captain"), unit("Intercessor Squad")};
        // With a Warlord set, the list breaks no rule, so the rows see nothing but the comparison
        // of totals.
        recipe.units[0].isWarlord = true;
        world.replay(recipe);
        // 80 for the captain and 80 for the squad. The total is returned and also written to the
        // list, as the next check shows.
        EXPECT_EQ(world.engine->finalizeList(), 160);
        EXPECT_EQ(world.list->points, 160);
        UnitConvergenceLines finals;
        for (const auto& w : world.engine->warnings)
            if (w.stage == ImportStage::finalize) finals.push_back(w.message);
        EXPECT_EQ(finals, c.warnings);
    }
    // Three squads break the roster's limit of two: one warning per violation.
    ReplayWorld world;
    ImportRecipe recipe;
    recipe.units = {unit("Intercessor Squad"), unit("Intercessor Squad"), unit("Intercessor Squad")};
    world.replay(recipe);
    world.engine->finalizeList();
    // No Warlord and three squads: both rules are reported, each on its own line.
    UnitConvergenceLines finals;
    for (const auto& w : world.engine->warnings)
        if (w.stage == ImportStage::finalize) finals.push_back(w.message);
    // An ASSERT, because finals[0] is read below.
    ASSERT_EQ(finals.size(), 2u);
    // rfind with start position 0 can match only at the very beginning, so this tests for a
    // prefix.
    for (const auto& f : finals) EXPECT_EQ(f.rfind("Constraint: ", 0), 0u) << f;
    EXPECT_EQ(finals[0], "Constraint: Force must have exactly one Warlord, but has none");
}

}  // namespace
}  // namespace tallyhorn

namespace tallyhorn {
namespace {

using namespace tallyhorn::test;

// One group stands for one line of the text with its items, so a model and the wargear beside it
// go into the same group.
ItemGroupRecipe lineGroup(std::vector<ItemRecipe> items) {
    ItemGroupRecipe g;
    g.items = std::move(items);
    return g;
}

// The counts and names under a unit, one line per selection, depth first.
UnitConvergenceLines tree(const Selection& s, const std::string& indent = "") {
    UnitConvergenceLines out;
    for (const auto& c : s.children()) {
        out.push_back(indent + std::to_string(c->number) + "x " + c->name);
        // The recursive call's result lives until the loop ends, so its lines can be moved out
        // rather than copied. Each level adds two spaces of indent.
        for (auto& line : tree(*c, indent + "  ")) out.push_back(std::move(line));
    }
    return out;
}

TEST(UnitConvergencePlanning, ModelAndWargearLinesShapeTheUnit) {
    struct Case {
        std::string what;
        std::vector<ItemGroupRecipe> groups;
        UnitConvergenceLines tree;      // sorted
        UnitConvergenceLines warnings;
    };
    // A model line sets the whole stack: "Intercessor" 6 gives 6 models and, at one each, 6
    // rifles. Two rows of the same model are added, 3 + 4 = 7, and their rifles likewise. Wargear
    // goes to the model named on its line, so the fist lands under the sergeant. An unknown item
    // costs a warning and leaves the rest as it was.
    const std::vector<Case> cases = {
        {"a model line sets its model's count and the per-model rifles follow",
         {lineGroup({{"Intercessor Sergeant", 1}}), lineGroup({{"Intercessor", 6}})},
         {"  6x Bolt rifle", "1x Intercessor Sergeant", "6x Intercessor"},
         {}},
        {"two rows of one model set the sum of their counts",
         {lineGroup({{"Intercessor", 3}, {"Bolt rifle", 3}}), lineGroup({{"Intercessor", 4}, {"Bolt rifle", 4}})},
         {"  7x Bolt rifle", "1x Intercessor Sergeant", "7x Intercessor"},
         {}},
        {"a wargear line after its model takes the model's option",
         {lineGroup({{"Intercessor Sergeant", 1}, {"Power fist", 1}}), lineGroup({{"Intercessor", 4}})},
         {"  1x Power fist", "  4x Bolt rifle", "1x Intercessor Sergeant", "4x Intercessor"},
         {}},
        {"a line that names nothing of the unit is reported in the final plan",
         {lineGroup({{"Intercessor Sergeant", 1}, {"Laser sword", 1}})},
         {"  4x Bolt rifle", "1x Intercessor Sergeant", "4x Intercessor"},
         {"Intercessor Squad: Option \"Laser sword\" not found"}},
        {"a line of the unit's own model stays as it is",
         {lineGroup({{"Intercessor", 4}, {"Bolt rifle", 4}})},
         {"  4x Bolt rifle", "1x Intercessor Sergeant", "4x Intercessor"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConvergenceWorld world;
        // The claim is 80 points in each row, though six troopers and a sergeant cost 112. No
        // warning is expected, as comparing points is left to verifyPoints.
        UnitRecipe recipe = unit("Intercessor Squad", std::nullopt);
        recipe.itemGroups = c.groups;
        Selection* built = world.build(recipe);
        ASSERT_NE(built, nullptr);
        UnitConvergenceLines got = tree(*built);
        // A space sorts before a digit, so the indented lines come first; the expected trees are
        // written in that order.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.tree);
        EXPECT_EQ(unitConvergenceMessages(world.warnings), c.warnings);
        // What converged plans nothing more.
        EXPECT_TRUE(world.convergence->planActions(*built, recipe, true).actions.empty());
    }
}

TEST(UnitConvergencePlanning, ASecondPassOverConvergedUnitsChangesNothing) {
    ConvergenceWorld world;
    UnitRecipe squad = unit("Intercessor Squad");
    squad.itemGroups = {lineGroup({{"Intercessor Sergeant", 1}, {"Power fist", 1}}), lineGroup({{"Intercessor", 5}})};
    UnitRecipe captain = unit("Captain");
    UnitSelections units;
    for (const UnitRecipe* r : {&squad, &captain}) units.emplace_back(r, world.build(*r)->id);
    // The return value tells whether the pass changed anything. False is what allows a caller to
    // stop repeating it.
    EXPECT_FALSE(world.convergence->reconvergeOnce(units));
    // These show that plans were made and names matched at all. They are read after the builds as
    // well as the pass, so they do not tell how much each of them did.
    EXPECT_GT(world.convergence->stats().plans, 0);
    EXPECT_GT(world.convergence->stats().matcherCalls, 0);
}

TEST(UnitConvergencePlanning, ACountAboveTheDataMaximumComesAcrossForTheFinalisationToReport) {
    ConvergenceWorld world;
    UnitRecipe recipe = unit("Intercessor Squad");
    // The fixture allows at most 9 troopers. The text's 12 is still set in full, and this stage
    // stays silent about it.
    recipe.itemGroups = {lineGroup({{"Intercessor", 12}})};
    Selection* built = world.build(recipe);
    ASSERT_NE(built, nullptr);
    const Selection* troopers = childNamed(*built, "Intercessor");
    ASSERT_NE(troopers, nullptr);
    EXPECT_EQ(troopers->number, 12);
    EXPECT_EQ(unitConvergenceMessages(world.warnings), UnitConvergenceLines{});
}

TEST(UnitConvergencePlanning, WhatTheRoundsCannotReachIsReportedWithItsCounts) {
    // An option the update passes take away again (its entry is hidden) cannot be set.
    ConvergenceWorld world;
    // Works on a copy of the list, which is put back and loaded again below. Index 0 is the
    // Intercessor Squad, the first entry in the fixture's shared list.
    std::vector<SelectionEntry> entries = world.catalogue->sharedSelectionEntries.toVector();
    SelectionEntry banner = costed("banner-h", "Squad banner", "upgrade", "5");
    banner.hidden = true;
    // The list is made anew with the sergeant and the trooper in their old places and the hidden
    // banner added as the third.
    entries[0].selectionEntries =
        SharedList<SelectionEntry>({entries[0].selectionEntries[0], entries[0].selectionEntries[1], banner});
    world.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>(entries);
    world.load();
    UnitRecipe recipe = unit("Intercessor Squad");
    recipe.itemGroups = {lineGroup({{"Squad banner", 1}})};
    Selection* built = world.build(recipe);
    ASSERT_NE(built, nullptr);
    // The option was found, so the message is not "not found": it names the count that was wanted
    // and the one reached.
    EXPECT_EQ(unitConvergenceMessages(world.warnings),
              UnitConvergenceLines{"Intercessor Squad: Could not set \"Squad banner\" to 1 (currently 0)"});
}

// A model whose gear the text states keeps no free option its lines do not name (the default
// homing beacon of a stack of Stealth suits), while one they name stays.
TEST(UnitConvergencePlanning, AModelKeepsOnlyTheFreeOptionsItsGearLinesName) {
    ConvergenceWorld world;
    std::vector<SelectionEntry> entries = world.catalogue->sharedSelectionEntries.toVector();
    // Index 1 is the trooper in the squad's entries; the check below catches a change of order in
    // the fixture.
    SelectionEntry trooper = entries[0].selectionEntries[1];
    ASSERT_EQ(trooper.name, "Intercessor");
    // The auspex costs nothing and has no limits, so neither points nor constraints decide whether
    // it stays.
    trooper.selectionEntries =
        SharedList<SelectionEntry>({trooper.selectionEntries[0], costed("auspex", "Auspex", "upgrade", "0")});
    // Changes are made from the inside out: the trooper goes into the squad, the squad into the
    // catalogue, and then load() runs.
    entries[0].selectionEntries = SharedList<SelectionEntry>({entries[0].selectionEntries[0], trooper});
    world.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>(entries);
    world.load();
    // Adds up the counts of the lines in the last unit that end in the given name. "  4x Bolt
    // rifle" gives 4: the indent is skipped and stoll stops at the "x". Matching the end keeps
    // "Intercessor Sergeant" out of the count for "Intercessor".
    const auto carried = [&](const std::string& name) {
        std::int64_t n = 0;
        for (const auto& line : tree(*world.force->selections.back()))
            if (line.ends_with("x " + name)) n += std::stoll(line.substr(line.find_first_not_of(' ')));
        return n;
    };
    UnitRecipe named = unit("Intercessor Squad");
    // One auspex for four models: the stated count is kept as it is and not raised to one per
    // model.
    named.itemGroups = {lineGroup({{"Intercessor Sergeant", 1}}), lineGroup({{"Intercessor", 4}, {"Bolt rifle", 4}, {"Auspex", 1}})};
    Selection* built = world.build(named);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(carried("Auspex"), 1);
    UnitRecipe unnamed = named;
    unnamed.itemGroups = {lineGroup({{"Intercessor Sergeant", 1}}), lineGroup({{"Intercessor", 4}, {"Bolt rifle", 4}})};
    // Runs the changed recipe over the unit already built. It returns true because the auspex, no
    // longer named, is taken away.
    EXPECT_TRUE(world.convergence->reconvergeOnce({{&unnamed, built->id}}));
    EXPECT_EQ(carried("Auspex"), 0);
    // The rifles and the models themselves are still named and must come through the clearing
    // unchanged.
    EXPECT_EQ(carried("Bolt rifle"), 4);
    EXPECT_EQ(carried("Intercessor"), 4);
}

}  // namespace
}  // namespace tallyhorn
