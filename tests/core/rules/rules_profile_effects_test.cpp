// Profile modifiers in the update passes: the profiles an `affects` path and a scope reach, the
// per-model split, roster-scoped effects applied once after all units, buffs mirrored onto
// attached units, and the attachment requirement read through association links.

#include <gtest/gtest.h>

#include "core/building/update_passes.h"
#include "core/rules/attached_buff_service.h"
#include "core/rules/constraints_service.h"
#include "core/rules/profile_modifier_service.h"
#include "core/util/log.h"
#include "rules_fixture.h"

namespace tallyhorn::test {
namespace {

// Two cases use this id in the modifier itself, as a scope and as the first step of an affects
// path, which is why the model does not get a short id like the other entries. The same letters in
// upper case reach nothing: the weapon stays at 2.
constexpr const char* kModelId = "a0a0-0000-1111-2222";

// The order of the moves matters: the name is built from typeName before it is moved from, and the
// type id from p.typeName afterwards. The profile gets exactly one characteristic, which is the
// one value() reads.
Profile profile(std::string id, std::string typeName, std::string charName, std::string typeId, std::string value) {
    Profile p;
    p.id = std::move(id);
    p.name = typeName + " profile";
    p.typeName = std::move(typeName);
    p.typeId = "t-" + p.typeName;
    p.characteristics.emplace_back(std::move(charName), std::move(typeId), std::move(value));
    return p;
}
// The characteristic's type id "a" is the default field of profileModifier(), so one application
// takes the weapon from 2 to 3. A result of 2 therefore means not reached, and 4 would mean
// applied twice.
Profile weapon(std::string id) { return profile(std::move(id), "Ranged Weapons", "A", "a", "2"); }
// The value carries an inch mark, so a change has to raise the number and keep the suffix: 6"
// becomes 7". Its field is "m", which a modifier on the default field does not address.
Profile unitProfile(std::string id) { return profile(std::move(id), "Unit", "M", "m", "6\""); }

// Without further arguments this adds 1 to field "a". An empty scope is a case of its own, not a
// default: the leader's own buff in LeaderWorld is written without one.
Modifier profileModifier(std::string affects, std::optional<std::string> scope, std::string field = "a",
                         std::string type = "increment", std::string value = "1") {
    Modifier m(std::move(type), std::move(value), std::move(field));
    m.affects = std::move(affects);
    m.scope = std::move(scope);
    return m;
}

std::string value(const Selection& s, std::size_t profile = 0) {
    if (!s.profiles || s.profiles->size() <= profile) return "<none>";
    return (*s.profiles)[profile].characteristics[0].value;
}

std::unique_ptr<Selection> shown(std::string id, std::string entryId, std::int64_t number, std::string type) {
    auto s = sel(std::move(id), std::move(entryId), number, std::move(type));
    s->profiles.emplace();
    return s;
}

// A unit U with a model of five carrying the upgrade UP, whose one modifier the case gives.
struct UpgradeCase {
    const char* name;
    const char* affects;
    std::optional<std::string> scope;
    // Counted against the model selection of five. With parent scope, 5 covers every model and 2
    // splits the selection; with the wider scopes 2 is enough to change all five.
    std::int64_t upgrades;
    // One pair for each child the unit must have after the passes, so two pairs mean that the
    // selection of five was split.
    std::vector<std::pair<std::int64_t, std::string>> models;  // number and weapon value, in order
};

// Each case builds a world of its own and varies only the path, the scope and the number of
// upgrades. The weapon starts at 2 and the modifier adds 1, so the expected value alone tells
// whether the path and scope reached it.
TEST(RulesProfileModifiers, AffectsPathsAndScopesReachTheirProfiles) {
    const UpgradeCase cases[] = {
        {"parent, all models carry it", "profiles.Ranged Weapons", "parent", 5, {{5, "3"}}},
        {"parent, two of five carry it: split", "profiles.Ranged Weapons", "parent", 2, {{2, "3"}, {3, "2"}}},
        {"root-entry, recursive", "self.entries.recursive.profiles.Ranged Weapons", "root-entry", 2, {{5, "3"}}},
        {"model scope", "profiles.Ranged Weapons", "model", 2, {{5, "3"}}},
        {"entry-id scope names the model", "profiles.Ranged Weapons", kModelId, 2, {{5, "3"}}},
        {"upper-case id is no entry id", "profiles.Ranged Weapons", "A0A0-0000-1111-2222", 2, {{5, "2"}}},
        {"category filter the model lacks", "self.entries.recursive.c4t-1.profiles.Ranged Weapons", "root-entry", 2,
         {{5, "2"}}},
        {"category filter the model has", "self.entries.recursive.cat-m.profiles.Ranged Weapons", "root-entry", 2,
         {{5, "3"}}},
        {"child entries of the unit", "self.entries.profiles.Ranged Weapons", "root-entry", 2, {{5, "3"}}},
        {"entry-id prefix names the model", "a0a0-0000-1111-2222.profiles.Ranged Weapons", "root-entry", 2, {{5, "3"}}},
        {"through associations only: not the own unit", "self.associations.profiles.Ranged Weapons", "root-entry", 2,
         {{5, "2"}}},
        {"through the group: the own unit too", "self.group.profiles.Ranged Weapons", "root-entry", 2, {{5, "3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
        RulesWorld w;
        // The entries are built from the inside out, because each list takes a copy of the entry
        // given to it: a change made to upgrade after the model has taken it would not reach the
        // catalogue.
        auto upgrade = entry("UP", "Upgrade");
        upgrade.modifiers = SharedList<Modifier>({profileModifier(c.affects, c.scope)});
        auto model = entry(kModelId, "Model", "model");
        model.profiles = SharedList<Profile>({weapon("pw")});
        model.categoryLinks = SharedList<CategoryLink>({CategoryLink{"cat-m", "clm", false, "M"}});
        model.selectionEntries = SharedList<SelectionEntry>({upgrade});
        auto unit = entry("U", "Unit", "unit");
        unit.profiles = SharedList<Profile>({unitProfile("pu")});
        unit.selectionEntries = SharedList<SelectionEntry>({model});
        w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({unit});
        w.catalogue->entryLinks = SharedList<EntryLink>({link("LU", "U")});
        w.catalogue->categoryEntries = SharedList<CategoryEntry>({CategoryEntry{"cat-m", "M", false}});
        auto& engine = w.load();
        auto& force = w.addForce();
        // A selection's entry id spells the way to its entry, from the link through each nested
        // entry: LU::U for the unit, then the model's id, then UP. The ids here must match the
        // catalogue built above.
        auto u = shown("u1", "LU::U", 1, "unit");
        auto& m = addChild(*u, shown("m1", std::string("LU::U::") + kModelId, 5, "model"));
        // The selection carries the same category that its entry links to, so the path filtered by
        // cat-m finds the model, while the one filtered by c4t-1 leaves the weapon at 2.
        m.categories = std::vector<Category>{Category{false, "cat-m", "clm", "M", {}, {}}};
        addChild(m, sel("up1", std::string("LU::U::") + kModelId + "::UP", c.upgrades));
        // The force owns the unit from here on. The reference to the unit is kept across the runs,
        // but its children are read anew after each one, since a split changes how many there are
        // and which ids they have.
        Selection& top = force.addSelection(std::move(u));

        // A second update (either kind) gives the same tree: nothing is applied twice.
        for (bool recalculate : {true, true, false}) {
            // In the split case the second run starts from selections of 2 and 3 and must leave
            // them so. Splitting again would show as a wrong count or number, adding again as a
            // weapon value of 4.
            runUpdatePasses(engine, *w.list, nullptr, {.recalculate = recalculate});
            // This has to stop the test on a mismatch, because the loop below indexes the children
            // by the expected models.
            ASSERT_EQ(top.children().size(), c.models.size());
            for (std::size_t i = 0; i < c.models.size(); ++i) {
                EXPECT_EQ(top.children()[i]->number, c.models[i].first);
                EXPECT_EQ(value(*top.children()[i]), c.models[i].second);
            }
            EXPECT_EQ(value(top), "6\"") << "the unit's own profile is of another type";
        }
        // Only the split case expects two models. The changed part comes first and must not take
        // over the id m1, and the two parts must be told apart by id.
        if (c.models.size() == 2) {
            EXPECT_NE(top.children()[0]->id, "m1");
            EXPECT_NE(top.children()[0]->id, top.children()[1]->id);
        }
    }
}

// Units A (whose upgrade carries a roster-wide change of every Unit profile) and B.
struct RosterWorld {
    RulesWorld w;
    RulesEngine* engine = nullptr;
    Force* force = nullptr;

    RosterWorld() {
        auto upgrade = entry("RA", "Banner");
        // The path goes through the forces and the scope is the roster, so the banner reaches the
        // Unit profiles of both A and B, not just that of its bearer.
        upgrade.modifiers = SharedList<Modifier>(
            {profileModifier("self.entries.forces.recursive.profiles.Unit", "roster", "m")});
        auto a = entry("A", "Bearer", "unit");
        a.profiles = SharedList<Profile>({unitProfile("pa")});
        a.selectionEntries = SharedList<SelectionEntry>({upgrade});
        auto b = entry("B", "Other", "unit");
        b.profiles = SharedList<Profile>({unitProfile("pb")});
        w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({a, b});
        w.catalogue->entryLinks = SharedList<EntryLink>({link("LA", "A"), link("LB", "B")});
        engine = &w.load();
        force = &w.addForce();
    }
    // The id is copied into the unit and not moved, because the banner's id is made from it: a1
    // gives a1-banner and a2 gives a2-banner, so two bearers can stand in one force.
    Selection& addBearer(std::string id) {
        auto s = shown(id, "LA::A", 1, "unit");
        addChild(*s, sel(id + "-banner", "LA::A::RA", 1));
        return force->addSelection(std::move(s));
    }
    Selection& addOther(std::string id) { return force->addSelection(shown(std::move(id), "LB::B", 1, "unit")); }
};

TEST(RulesProfileModifiers, RosterScopedEffectsApplyOnceAfterAllUnitsAndGoWhenTheirSourceGoes) {
    RosterWorld r;
    Selection& other = r.addOther("b1");  // passed before the unit that carries the effect
    Selection& bearer = r.addBearer("a1");
    auto& engine = *r.engine;

    // The pass itself only collects the effect; nothing changes before every unit was passed.
    engine.modifierPass().handleModifiers(bearer);
    // Calling handleModifiers() by hand leaves this effect pending when the first full run below
    // starts. That run must still end at 7"; applying the leftover on top of its own would give
    // 8".
    EXPECT_EQ(engine.modifierPass().pendingRosterProfileModifiers.size(), 1u);
    EXPECT_EQ(value(other), "<none>");

    for (bool recalculate : {true, false, false}) {
        runUpdatePasses(engine, *r.w.list, nullptr, {.recalculate = recalculate});
        EXPECT_EQ(value(other), "7\"");
        EXPECT_EQ(value(bearer), "7\"");
        EXPECT_TRUE(engine.modifierPass().pendingRosterProfileModifiers.empty()) << "applied and emptied by the run";
        // Unlike the pending list, this set is still filled after the run. It names the units the
        // effect reached, the bearer's own included.
        EXPECT_EQ(engine.modifierPass().rosterModifiedUnitIds, (std::set<std::string>{"a1", "b1"}));
    }

    // Two carriers of the same effect still change a profile once per pass.
    r.addBearer("a2");
    runUpdatePasses(engine, *r.w.list);
    EXPECT_EQ(value(other), "7\"");

    // Without its source the effect leaves every unit at the next update without rebuild.
    for (const auto& s : r.force->selections) s->ensureChildren().clear();
    // Clearing the children took away both banners but left the units in the force, so the
    // references are still good. The 7" from the last run has to go back to 6" although this
    // update does not rebuild the units.
    runUpdatePasses(engine, *r.w.list);
    EXPECT_EQ(value(other), "6\"");
    EXPECT_EQ(value(bearer), "6\"");
    EXPECT_TRUE(engine.modifierPass().rosterModifiedUnitIds.empty());
}

// A leader L with a ranged weapon and a bodyguard B with one, in a force with a detachment D.
struct BuffCase {
    const char* name;
    bool detachmentCondition;   // the leader's buff holds only under the chosen detachment
    bool viaUnitScopeUpgrade;   // the buff is an upgrade's, worded for the whole unit
    bool bodyguardHasSameBuff;  // B's own entry grants the same buff under the same detachment
    bool attached;
    // Both values start at 2 and one buff makes 3. Where the bodyguard grants the buff itself, 4
    // would mean that the leader's copy was added to its own.
    std::string bodyguardValue;
    std::string leaderValue;
};

// One force holds a detachment, the leader and the bodyguard, in that order. The leader's buff can
// qualify for mirroring in two ways, by its detachment condition or by an upgrade worded for the
// whole unit; a case with neither keeps it on the leader.
struct LeaderWorld {
    RulesWorld w;
    RulesEngine* engine = nullptr;
    Selection* leader = nullptr;
    Selection* bodyguard = nullptr;

    explicit LeaderWorld(const BuffCase& c) {
        // As an upgrade's modifier the buff needs the root-entry scope to get from the banner to
        // the leader's weapon. On the leader's own entry it has no scope.
        auto buff = profileModifier("self.entries.recursive.profiles.Ranged Weapons",
                                    c.viaUnitScopeUpgrade ? std::optional<std::string>("root-entry") : std::nullopt);
        // The choice D is in the list in every case, so this condition holds whenever it is set.
        // The flag therefore does not switch the buff on or off for the leader, who gets 3 either
        // way; it decides whether the bodyguard shares it.
        if (c.detachmentCondition)
            buff.conditions = SharedList<Condition>({condition("selections", "force", "D", "atLeast", 1, true)});
        auto l = entry("L", "Leader", "unit");
        l.profiles = SharedList<Profile>({weapon("plw")});
        if (c.viaUnitScopeUpgrade) {
            auto banner = entry("LX", "Banner");
            // The phrase "the bearer's unit", here with a typographic apostrophe, is what marks
            // the upgrade as worded for the whole unit; AttachedBuffService::declaresUnitScope()
            // looks for it in the characteristic named Description.
            auto ability = profile("pab", "Abilities", "Description", "d",
                                   "Ranged weapons equipped by models in the bearer\u2019s unit gain 1 attack.");
            banner.profiles = SharedList<Profile>({ability});
            banner.modifiers = SharedList<Modifier>({buff});
            l.selectionEntries = SharedList<SelectionEntry>({banner});
        } else {
            l.modifiers = SharedList<Modifier>({buff});
        }
        auto b = entry("B", "Bodyguard", "unit");
        b.profiles = SharedList<Profile>({weapon("pbw")});
        if (c.bodyguardHasSameBuff) {
            // This is the leader's buff written differently on purpose: another path, an explicit
            // scope, and the condition on the group around it instead of on the modifier. It must
            // still count as the same buff.
            auto own = profileModifier("self.entries.profiles.Ranged Weapons", "root-entry");
            ModifierGroup g;
            g.modifiers = SharedList<Modifier>({own});
            g.conditions = SharedList<Condition>({condition("selections", "force", "D", "atLeast", 1, true)});
            b.modifierGroups = SharedList<ModifierGroup>({g});
        }
        w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({l, b});
        w.catalogue->entryLinks = SharedList<EntryLink>({link("LL", "L"), link("LB", "B")});
        engine = &w.load();
        auto& force = w.addForce();
        // The catalogue has no link LD and no entry DE; the detachment exists only as selections
        // in the list. The condition on D is met by the last part of the choice's entry id.
        auto detachment = sel("det", "LD::DE", 1, "upgrade");
        detachment->name = "Detachment";
        addChild(*detachment, sel("det-choice", "LD::DE::D", 1));
        force.addSelection(std::move(detachment));
        auto ls = shown("l1", "LL::L", 1, "unit");
        if (c.viaUnitScopeUpgrade) {
            auto& up = addChild(*ls, sel("l1-banner", "LL::L::LX", 1));
            // The ability text is judged on the selection's profiles, not on the entry's, so the
            // banner also starts with a vector that the passes can fill.
            up.profiles.emplace();
        }
        leader = &force.addSelection(std::move(ls));
        bodyguard = &force.addSelection(shown("b1", "LB::B", 1, "unit"));
        // The leader points at the bodyguard by selection id, not by entry id. The bodyguard holds
        // nothing in return.
        if (c.attached) leader->attached = "b1";
    }
};

TEST(RulesAttachedBuffs, QualifyingLeaderBuffsAreMirroredOntoTheAttachedUnit) {
    const BuffCase cases[] = {
        {"detachment-gated leader buff", true, false, false, true, "3", "3"},
        {"unconditional leader buff is the leader's alone", false, false, false, true, "2", "3"},
        {"not attached: nothing to mirror", true, false, false, false, "2", "3"},
        {"the bodyguard grants the same buff itself: once", true, false, true, true, "3", "3"},
        {"upgrade worded for the bearer's unit", false, true, false, true, "3", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
        LeaderWorld lw(c);
        auto& engine = *lw.engine;
        // The full run comes first and two modifier-only runs follow, each starting from what the
        // last one left. A mirrored buff that was not taken back before being given again would
        // climb from 3 to 4.
        for (bool recalculate : {true, false, false}) {
            runUpdatePasses(engine, *lw.w.list, nullptr, {.recalculate = recalculate});
            EXPECT_EQ(value(*lw.bodyguard), c.bodyguardValue);
            EXPECT_EQ(value(*lw.leader), c.leaderValue);
            EXPECT_TRUE(engine.modifierPass().pendingAttachedBuffs.empty());
            EXPECT_FALSE(engine.modifierPass().applyingPending);
        }
        // A bodyguard at 3 is not proof of mirroring, as its own buff gives the same value. In
        // that case the set must not name b1, although the weapon shows 3.
        const bool mirrored = c.bodyguardValue == "3" && !c.bodyguardHasSameBuff;
        EXPECT_EQ(engine.modifierPass().mirroredBuffUnitIds.count("b1"), mirrored ? 1u : 0u);
    }
}

TEST(RulesAttachedBuffs, DetachingTheLeaderTakesTheMirroredBuffAway) {
    // The empty strings stand in the expected values, which LeaderWorld does not read; this test
    // states its own expectations.
    LeaderWorld lw({"", true, false, false, true, "", ""});
    auto& engine = *lw.engine;
    runUpdatePasses(engine, *lw.w.list, nullptr, {.recalculate = true});
    // Without the buff in place first, the drop to 2 after detaching would prove nothing.
    ASSERT_EQ(value(*lw.bodyguard), "3");
    lw.leader->attached.reset();
    runUpdatePasses(engine, *lw.w.list);  // the editor's modifier-only update
    EXPECT_EQ(value(*lw.bodyguard), "2");
    EXPECT_EQ(value(*lw.leader), "3");
    EXPECT_TRUE(engine.modifierPass().mirroredBuffUnitIds.empty());
    // Attached again, it comes back.
    lw.leader->attached = "b1";
    runUpdatePasses(engine, *lw.w.list);
    EXPECT_EQ(value(*lw.bodyguard), "3");
}

TEST(RulesAttachedBuffs, AMirroredUnitKeepsTheRosterWideEffectsOfTheUpdate) {
    // The bodyguard is reset to take its mirrored buff afresh; what a roster-wide effect gave it
    // in the same update must survive that, or the two kinds of update would disagree.
    LeaderWorld lw({"", true, false, false, true, "", ""});
    auto banner = entry("RA", "Banner");
    // The effect is appended to the annotation, which shows in the profile's name and leaves the
    // weapon value alone. The roster-wide effect and the mirrored buff can so be checked
    // separately on one profile.
    banner.modifiers = SharedList<Modifier>({profileModifier("self.entries.forces.recursive.profiles.Ranged Weapons",
                                                             "roster", "annotation", "append", "Heavy")});
    auto bearer = entry("A", "Bearer", "unit");
    bearer.selectionEntries = SharedList<SelectionEntry>({banner});
    auto entries = lw.w.catalogue->sharedSelectionEntries.toVector();
    entries.push_back(bearer);
    lw.w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>(entries);
    auto links = lw.w.catalogue->entryLinks.toVector();
    links.push_back(link("LA", "A"));
    lw.w.catalogue->entryLinks = SharedList<EntryLink>(links);
    // The constructor already loaded the catalogue, but before the bearer and its link were added,
    // so it is loaded again and the engine taken from this call.
    auto& engine = lw.w.load();
    auto carrier = sel("a1", "LA::A", 1, "unit");
    addChild(*carrier, sel("a1-banner", "LA::A::RA", 1));
    lw.w.list->forces().front()->addSelection(std::move(carrier));
    for (bool recalculate : {true, false}) {
        runUpdatePasses(engine, *lw.w.list, nullptr, {.recalculate = recalculate});
        EXPECT_EQ(value(*lw.bodyguard), "3");
        EXPECT_EQ(value(*lw.leader), "3");
        // The name ends in exactly one "(Heavy)": the effect outlives the reset of the bodyguard
        // and is not appended a second time by the modifier-only run.
        EXPECT_EQ((*lw.bodyguard->profiles)[0].name, "Ranged Weapons profile (Heavy)");
        EXPECT_EQ((*lw.leader->profiles)[0].name, "Ranged Weapons profile (Heavy)");
    }
}

TEST(RulesAttachedBuffs, UnitScopePhrasesAndEquivalentBuffs) {
    const std::pair<const char*, bool> descriptions[] = {
        {"Ranged weapons equipped by models in this unit have [HEAVY].", true},
        {"Each time this units ability is used", true},
        {"the bearer\u2019s unit can re-roll", true},
        {"IN THIS UNIT", true},
        {"Models in this unitary block", false},
        {"", false},
    };
    // The phrase is found in any letter case and with a plural ending, as in "this units", but not
    // inside a longer word such as "unitary". An empty text declares nothing.
    for (const auto& [text, expected] : descriptions) {
        Selection s("s", "S", "e", 1);
        s.profiles = std::vector<Profile>{profile("p", "Abilities", "Description", "d", text)};
        EXPECT_EQ(AttachedBuffService::declaresUnitScope(s), expected) << text;
    }
    // The text would qualify, but the characteristic is called "description" in lower case: the
    // name is compared exactly, unlike the phrase.
    Selection lowerCase("s", "S", "e", 1);
    lowerCase.profiles = std::vector<Profile>{profile("p", "Abilities", "description", "d", "in this unit")};
    EXPECT_FALSE(AttachedBuffService::declaresUnitScope(lowerCase));

    auto buff = profileModifier("self.entries.recursive.profiles.Ranged Weapons", std::nullopt);
    buff.conditions = SharedList<Condition>({condition("selections", "force", "D", "atLeast", 1)});
    auto recipient = entry("B");
    // The two buffs differ in path, in scope and in where the condition counts (force against
    // roster). What they share is the change itself, the profile type at the end of the path and
    // the detachment D, and that is enough.
    auto same = profileModifier("self.entries.profiles.Ranged Weapons", "root-entry");
    same.conditions = SharedList<Condition>({condition("selections", "roster", "D", "atLeast", 1)});
    recipient.modifiers = SharedList<Modifier>({same});
    EXPECT_TRUE(AttachedBuffService::partnerSourcesEquivalentBuff(recipient, buff));
    // A copy that differs only in its detachment, E instead of D, so this alone makes the buffs
    // unequal.
    auto otherDetachment = buff;
    otherDetachment.conditions = SharedList<Condition>({condition("selections", "force", "E", "atLeast", 1)});
    EXPECT_FALSE(AttachedBuffService::partnerSourcesEquivalentBuff(recipient, otherDetachment));
    auto twoTargets = buff;
    // The path still ends in the same profile type and the condition on D is unchanged; the second
    // "profiles" step alone rules out a match.
    twoTargets.affects = "a.profiles.b.profiles.Ranged Weapons";
    EXPECT_FALSE(AttachedBuffService::partnerSourcesEquivalentBuff(recipient, twoTargets));
}

TEST(RulesAttachment, RequiredAttachmentIsReadThroughAssociationLinks) {
    struct Case {
        const char* name;
        bool linkToLibrary;  // the unit's association link names a library's shared association
        bool attached;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"required through a link, not attached", true, false, {"Hero must be attached to a unit (Bodyguard)."}},
        {"required through a link, attached", true, true, {}},
        {"link to an unknown association", false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RulesWorld w;
        Association leads;
        leads.id = "as-1";
        leads.name = "Leader";
        // The violation quotes this label in brackets, not the association's name "Leader". The
        // minimum of 1 is what makes the attachment required.
        leads.label = "Bodyguard";
        leads.min = 1;
        leads.action = "group";
        Catalogue library;
        library.id = "lib";
        library.library = true;
        library.sharedAssociations = SharedList<Association>({leads});
        w.libraries->push_back(library);
        auto hero = entry("H", "Hero", "unit");
        AssociationLink al;
        al.id = "al";
        // The hero carries only a link, and the association itself lies in the library and not in
        // the catalogue. With an unknown target there is no requirement to check, so an unattached
        // hero gives no message.
        al.targetId = c.linkToLibrary ? "as-1" : "as-unknown";
        hero.associationLinks = SharedList<AssociationLink>({al});
        w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({hero, entry("G", "Guard", "unit")});
        w.catalogue->entryLinks = SharedList<EntryLink>({link("LH", "H"), link("LG", "G")});
        auto& engine = w.load();
        auto& force = w.addForce();
        auto h = sel("h1", "LH::H", 1, "unit");
        h->name = "Hero";
        // The id is set before the guard is in the force. That is fine, because it is plain text
        // until the run below looks at the list.
        if (c.attached) h->attached = "g1";
        force.addSelection(std::move(h));
        force.addSelection(sel("g1", "LG::G", 1, "unit"));
        runUpdatePasses(engine, *w.list, nullptr, {.recalculate = true});
        std::vector<std::string> got;
        // The run above has filled the violations. Only those on associations are kept, so other
        // constraints cannot disturb the comparison.
        for (const auto& v : *engine.modifierPass().lastViolations)
            if (v.constraint.field == "associations") got.push_back(v.message);
        EXPECT_EQ(got, c.messages);
    }
}

TEST(RulesUpdatePasses, TellTheHostNothingWhileTheyRun) {
    // What the host could show mid-run: a selection published to it.
    struct CountingState : RulesState {
        int selected = 0;
        void setSelectedSelection(Selection* selection) override {
            ++selected;
            RulesState::setSelectedSelection(selection);
        }
    };
    CountingState state;
    auto gameSystem = std::make_shared<GameSystem>();
    auto catalogue = std::make_shared<Catalogue>();
    catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({entry("U", "Unit", "unit")});
    catalogue->entryLinks = SharedList<EntryLink>({link("LU", "U")});
    auto list = std::make_shared<ArmyList>("l", "L", "wh40k-10e");
    auto& force = list->addForce(std::make_shared<Force>("f", "F", "c", "C", "1"));
    force.addSelection(sel("u1", "LU::U", 1, "unit"));
    force.addSelection(sel("u2", "LU::U", 1, "unit"));
    state.setArmyList(list);
    state.setGameData(gameSystem, catalogue);
    // Whoever runs the passes announces the change once they are done; a list half recomputed
    // (units reset, modifiers not yet applied) is never shown.
    for (const bool recalculate : {false, true}) {
        runUpdatePasses(state.rules(), *list, nullptr, {.recalculate = recalculate});
        // The counter is not reset between the runs or after the setup, so a selection published
        // at any point up to here makes the check fail.
        EXPECT_EQ(state.selected, 0) << recalculate << ": units reset and rebuilt";
    }
}

}  // namespace
}  // namespace tallyhorn::test
