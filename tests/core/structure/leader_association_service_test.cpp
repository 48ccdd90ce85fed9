// Leader and support attachments: eligibility, labels, partner counts and affects paths.

#include <gtest/gtest.h>

#include <map>

#include "core/gamedata/modifier.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/rules/rules_state.h"
#include "core/structure/leader_association_service.h"

namespace tallyhorn {
namespace {

using Svc = LeaderAssociationService;

// The id doubles as the name. The entry id is a path of segments joined by "::", and the tests
// below match single segments of it.
std::unique_ptr<Selection> sel(const std::string& id, const std::string& entryId, std::int64_t number = 1,
                               const std::string& type = "unit") {
    auto s = std::make_unique<Selection>(id, id, entryId, number);
    s->type = type;
    return s;
}

// With fromSelf set, the condition is asked of the leader's tree instead of the target's.
Condition cond(const std::string& type, const std::string& childId, std::int64_t value = 0, bool fromSelf = false) {
    Condition c;
    c.type = type;
    c.childId = childId;
    c.value = value;
    c.queryFromSelf = fromSelf;
    return c;
}

// The defaults restrict nothing: no conditions, no groups and a child id of "any". A test passes
// just the part it wants to see decide.
Association groupAssoc(std::vector<Condition> conditions = {}, std::vector<ConditionGroup> groups = {},
                       const std::string& childId = "any") {
    Association a;
    a.action = "group";
    a.childId = childId;
    a.conditions = SharedList<Condition>(std::move(conditions));
    a.conditionGroups = SharedList<ConditionGroup>(std::move(groups));
    return a;
}

// ---- affects paths -------------------------------------------------------------------------

struct AffectsCase {
    // An absent path is checked for traversal alone, so the other two expectations of such a row
    // are not read.
    std::optional<std::string> affects;
    // True when a whole segment before the first ".profiles." is "associations" or "group".
    bool traverses;
    // True for "group" only: a path through "associations" reaches the partners but leaves out the
    // unit itself.
    bool includesSelf;
    std::string normalized;  // expected normalizeAssociationAffects result
};

// Normalising replaces the crossing head with "self.entries.recursive" and keeps what follows.
// "self.group.profiles.Unit.profiles.Other" is cut at its first ".profiles.", so the second one
// survives in the result. An id such as "abc-123" in the head is kept as well.
TEST(StructureLeaderAssociationText, AffectsPaths) {
    const std::vector<AffectsCase> cases = {
        {std::nullopt, false, false, ""},
        {"self.entries.recursive.profiles.Unit", false, false, "self.entries.recursive.profiles.Unit"},
        {"self.associations.entries.recursive.profiles.Unit", true, false,
         "self.entries.recursive.profiles.Unit"},
        {"group.entries.recursive.abc-123.profiles.Unit", true, true,
         "self.entries.recursive.abc-123.profiles.Unit"},
        {"self.group.profiles.Unit.profiles.Other", true, true, "self.entries.recursive.profiles.Unit.profiles.Other"},
        // Without ".profiles." the path stays as it is even when it crosses associations.
        {"self.associations.entries", true, false, "self.associations.entries"},
        // Only whole segments of the head count; "group" after ".profiles." is not the head.
        {"self.groupie.profiles.group", false, false, "self.groupie.profiles.group"},
        {"self.entries.profiles.associations", false, false, "self.entries.profiles.associations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.affects.value_or("<absent>"));
        EXPECT_EQ(Svc::affectsTraversesAssociations(c.affects), c.traverses);
        // The two calls below take the path itself, and an empty optional must not be
        // dereferenced.
        if (!c.affects) continue;
        EXPECT_EQ(Svc::associationAffectsIncludesSelf(*c.affects), c.includesSelf);
        EXPECT_EQ(Svc::normalizeAssociationAffects(*c.affects), c.normalized);
    }
}

// A label that is set wins over the name. Without one, the exact name "Supporting" gives "Support"
// and other names give "Leader"; the lower-case row shows that case counts.
TEST(StructureLeaderAssociationText, RoleLabel) {
    struct Case { std::string name, label, expected; };
    const std::vector<Case> cases = {
        {"Supporting", "", "Support"},
        {"Supporting", "Bodyguard", "Bodyguard"},
        {"Leader", "Escort", "Escort"},
        {"supporting", "", "Leader"},
        {"", "", "Leader"},
    };
    for (const auto& c : cases) {
        Association a;
        a.name = c.name;
        a.label = c.label;
        EXPECT_EQ(Svc::roleLabel(a), c.expected) << c.name << "/" << c.label;
    }
}

// ---- eligibility ---------------------------------------------------------------------------

class StructureLeaderAssociationEligibility : public ::testing::Test {
protected:
    // The target offers one thing for each way of matching: two segments after "cat" in its entry
    // path, a group path, a category, and child models. The leader carries a relic that the target
    // lacks, so a condition asked of the wrong tree gives the opposite answer.
    void SetUp() override {
        leader = sel("lead", "cat::leaderEntry");
        leader->addChild(sel("lw", "cat::relic", 1, "upgrade"));
        target = sel("tgt", "cat::guardLink::guardEntry");
        target->entryGroupId = "grpA::grpB";
        // The list has to exist before the push_back below reaches into it.
        target->categories = std::vector<Category>{};
        Category infantry;
        infantry.entryId = "infantry";
        target->categories->push_back(infantry);
        target->addChild(sel("m1", "cat::trooper", 4, "model"));
        // The number 0 is deliberate: the table expects such a model to count once, not to vanish
        // from the sum.
        target->addChild(sel("m0", "cat::sergeant", 0, "model"));
    }
    // The leader goes in as the source, which is the tree that queryFromSelf conditions look at.
    bool eligible(const Association& a) const { return Svc::isEligibleTarget(a, *target, *leader); }

    std::unique_ptr<Selection> leader;
    std::unique_ptr<Selection> target;
};

// The instanceOf pair looks at the root of the target, so a trooper below it does not match, but
// searches the leader's whole tree when queryFromSelf is set. The comparisons instead sum the
// numbers of matching selections through the target's tree, as 4 for the troopers.
TEST_F(StructureLeaderAssociationEligibility, ConditionTable) {
    struct Case { const char* what; Condition condition; bool expected; };
    // Types are compared by exact spelling: "instanceof" is unknown and makes the condition fail
    // rather than be skipped. An empty child id counts as one in a comparison, not as the size of
    // the tree.
    const std::vector<Case> cases = {
        {"instanceOf own entry segment", cond("instanceOf", "guardLink"), true},
        {"instanceOf group path segment", cond("instanceOf", "grpB"), true},
        {"instanceOf category", cond("instanceOf", "infantry"), true},
        {"instanceOf partial segment", cond("instanceOf", "guard"), false},
        {"instanceOf child only (root only)", cond("instanceOf", "trooper"), false},
        {"notInstanceOf child only (root only)", cond("notInstanceOf", "trooper"), true},
        {"instanceOf leader tree with queryFromSelf", cond("instanceOf", "relic", 0, true), true},
        {"notInstanceOf leader tree with queryFromSelf", cond("notInstanceOf", "relic", 0, true), false},
        {"instanceOf any", cond("instanceOf", "any"), true},
        {"notInstanceOf any", cond("notInstanceOf", "any"), false},
        {"atLeast counts numbers in tree", cond("atLeast", "trooper", 4), true},
        {"greaterThan 4", cond("greaterThan", "trooper", 4), false},
        {"moreThan 3", cond("moreThan", "trooper", 3), true},
        {"equalTo 4", cond("equalTo", "trooper", 4), true},
        {"notEqualTo 4", cond("notEqualTo", "trooper", 4), false},
        {"atMost 3", cond("atMost", "trooper", 3), false},
        {"lessThan 5", cond("lessThan", "trooper", 5), true},
        {"matching number 0 still counts once", cond("equalTo", "sergeant", 1), true},
        {"whole tree with shared segment", cond("equalTo", "cat", 6), true},  // 1 + 4 + 1
        {"any counts as one", cond("equalTo", "", 1), true},
        {"unknown type", cond("instanceof", "guardLink"), false},
    };
    // The condition stands alone in its association, so the answer is that condition's own.
    for (const auto& c : cases) EXPECT_EQ(eligible(groupAssoc({c.condition})), c.expected) << c.what;
}

TEST_F(StructureLeaderAssociationEligibility, GroupsAndAllConditionsMustHold) {
    // A group with nothing in it holds, so it does not block an association.
    ConditionGroup empty;
    empty.type = "and";
    EXPECT_TRUE(eligible(groupAssoc({}, {empty})));

    ConditionGroup orGroup;
    orGroup.type = "whatever";  // anything but "and" is an "or"
    // The first condition fails and the second holds, which is enough for an "or" and would not be
    // for an "and".
    orGroup.conditions = {cond("instanceOf", "nope"), cond("instanceOf", "infantry")};
    EXPECT_TRUE(eligible(groupAssoc({}, {orGroup})));

    ConditionGroup andGroup;
    andGroup.type = "and";
    andGroup.conditions = {cond("instanceOf", "infantry")};
    ConditionGroup failing;
    failing.type = "or";
    failing.conditions = {cond("instanceOf", "nope")};
    // A nested group counts like one more condition: the category matches, but the inner group
    // fails and takes the "and" with it.
    andGroup.conditionGroups = {failing};
    EXPECT_FALSE(eligible(groupAssoc({}, {andGroup})));

    // Conditions placed directly on the association are joined by "and", so one failure is enough
    // to refuse the target.
    EXPECT_FALSE(eligible(groupAssoc({cond("instanceOf", "infantry"), cond("instanceOf", "nope")})));
}

// These checks apply apart from any condition. The order matters, because the changes to the
// target stay in force for the lines after them.
TEST_F(StructureLeaderAssociationEligibility, TargetRestrictions) {
    EXPECT_TRUE(eligible(groupAssoc({}, {}, "unit")));
    // A unit cannot be attached to itself, even by an association that restricts nothing.
    EXPECT_FALSE(Svc::isEligibleTarget(groupAssoc(), *leader, *leader));
    // As a model the target fails a child id of "unit" but still passes "any".
    target->type = "model";
    EXPECT_FALSE(eligible(groupAssoc({}, {}, "unit")));
    EXPECT_TRUE(eligible(groupAssoc()));
    // A selection with number 0 is refused even under "any".
    target->number = 0;
    EXPECT_FALSE(eligible(groupAssoc()));
}

// The associations are listed in the reverse order of the units they match, so a result ordered by
// association would put the target first. The leader matches neither. The model matches the first
// by entry but is no unit, and the second by neither its entry nor a category.
TEST_F(StructureLeaderAssociationEligibility, EligibleUnitsAnyKeepsCandidateOrder) {
    auto other = sel("oth", "cat::otherEntry");
    auto model = sel("mod", "cat::guardEntry", 1, "model");
    const std::vector<const Selection*> candidates = {other.get(), leader.get(), model.get(), target.get()};
    const std::vector<Association> associations = {groupAssoc({cond("instanceOf", "guardEntry")}, {}, "unit"),
                                                   groupAssoc({cond("instanceOf", "otherEntry")})};
    EXPECT_EQ(Svc::eligibleUnitsAny(associations, candidates, *leader),
              (std::vector<const Selection*>{other.get(), target.get()}));
    // A unit without associations has no eligible targets; an empty list does not mean that
    // anything goes.
    EXPECT_TRUE(Svc::eligibleUnitsAny({}, candidates, *leader).empty());
}

// ---- partners and associations of a unit ---------------------------------------------------

TEST(StructureLeaderAssociation, AttachmentLinkCountFiltersPartners) {
    ArmyList list("l", "L", "generic");
    Force& f = list.addForce(std::make_shared<Force>("f", "F", "c", "C", "1"));
    Force& g = list.addForce(std::make_shared<Force>("g", "G", "c", "C", "1"));
    Selection& guard = f.addSelection(sel("guard", "cat::guardEntry"));
    Selection& lead = f.addSelection(sel("lead", "cat::captain"));
    lead.attached = "guard";
    auto sup = sel("sup", "cat::apothecary");
    sup->entryGroupId = "medics";
    sup->attached = "guard";
    // This partner sits in another force than the guard and still has to be counted.
    g.addSelection(std::move(sup));
    auto cat = sel("cat", "cat::chaplain");
    Category c;
    c.entryId = "CHARACTER";
    cat->categories = std::vector<Category>{c};
    cat->attached = "guard";
    f.addSelection(std::move(cat));
    // It has the same entry as the attached captain but no link, so the "captain" count stays at
    // 1.
    f.addSelection(sel("loose", "cat::captain"));

    // Both "any" and an empty id leave the partners unfiltered. The ids after that match a segment
    // of the entry path, the entry group or a category, with exact case; "cat" is a segment of all
    // three partners' entry ids.
    EXPECT_EQ(Svc::attachmentLinkCount(list, guard, "any"), 3);
    EXPECT_EQ(Svc::attachmentLinkCount(list, guard, ""), 3);
    EXPECT_EQ(Svc::attachmentLinkCount(list, guard, "captain"), 1);
    EXPECT_EQ(Svc::attachmentLinkCount(list, guard, "medics"), 1);
    EXPECT_EQ(Svc::attachmentLinkCount(list, guard, "CHARACTER"), 1);
    EXPECT_EQ(Svc::attachmentLinkCount(list, guard, "character"), 0);
    EXPECT_EQ(Svc::attachmentLinkCount(list, guard, "cat"), 3);
    // The link also counts from the other end: seen from the leader, the guard is the partner.
    EXPECT_EQ(Svc::attachmentLinkCount(list, lead, "guardEntry"), 1);
    // The last selection of the first force is the unlinked captain, which has no partners.
    EXPECT_EQ(Svc::attachmentLinkCount(list, *f.selections.back(), "any"), 0);
}

// The entry's own associations come first, then those of the upgrades below the unit in tree
// order. Associations with the action "model" are left out.
TEST(StructureLeaderAssociation, AttachAssociationsWalksChosenUpgrades) {
    auto assoc = [](const std::string& id, const std::string& action) {
        Association a;
        a.id = id;
        a.action = action;
        return a;
    };
    std::map<std::string, SelectionEntry> entries;
    entries["unitE"].associations = {assoc("own", "group"), assoc("perModel", "model"), assoc("own2", "group")};
    entries["off"].associations = {assoc("offA", "group")};
    entries["nested"].associations = {assoc("nestedA", "group")};
    entries["on"].associations = {assoc("onA", "group")};
    entries["dup"].associations = {assoc("own", "group")};

    auto unit = sel("u", "cat::unitE");
    // With number 0 this upgrade is not chosen and contributes nothing, yet the walk goes on into
    // its children, so "nestedA" is expected without "offA".
    auto& off = unit->addChild(sel("c0", "cat::off", 0, "upgrade"));
    off.addChild(sel("c00", "cat::nested", 1, "upgrade"));
    // The number does not multiply associations: two of this upgrade still give "onA" once.
    unit->addChild(sel("c1", "cat::on", 2, "upgrade"));
    unit->addChild(sel("c2", "cat::unknown", 1, "upgrade"));
    unit->addChild(sel("c3", "cat::dup", 1, "upgrade"));

    // Entries are looked up by the last segment of the path. For c2 this returns null, which the
    // walk has to pass over.
    auto resolve = [&](const Selection& s) -> const SelectionEntry* {
        const std::string last = s.entryId.substr(s.entryId.rfind("::") + 2);
        auto it = entries.find(last);
        return it == entries.end() ? nullptr : &it->second;
    };
    std::vector<std::string> ids;
    for (const auto& a : Svc::attachAssociations(*unit, &entries["unitE"], resolve, {})) ids.push_back(a.id);
    // "own" appears twice because the last upgrade's entry repeats that id and duplicates are not
    // merged.
    EXPECT_EQ(ids, (std::vector<std::string>{"own", "own2", "nestedA", "onA", "own"}));
    // Without an entry and without children there is nothing to collect.
    EXPECT_TRUE(Svc::attachAssociations(*sel("x", "e"), nullptr, resolve, {}).empty());

    ASSERT_TRUE(Svc::groupAssociationOf(entries["unitE"]).has_value());
    // Of the two group associations on this entry, the first is taken.
    EXPECT_EQ(Svc::groupAssociationOf(entries["unitE"])->id, "own");
    EXPECT_FALSE(Svc::groupAssociationOf(SelectionEntry{}).has_value());
}

// Links are resolved at the time of asking, against the catalogue and libraries the caller passes
// in. The action filter applies to what a link leads to, just as it does to an entry's own
// associations.
TEST(StructureLeaderAssociation, AttachAssociationsCountLinksToALibrarysSharedAssociations) {
    auto assoc = [](const std::string& id, const std::string& action) {
        Association a;
        a.id = id;
        a.action = action;
        return a;
    };
    auto linkTo = [](const std::string& targetId) {
        AssociationLink l;
        l.id = "l-" + targetId;
        l.targetId = targetId;
        return l;
    };
    // The reader leaves links to another file's shared associations unresolved.
    auto library = std::make_shared<std::vector<Catalogue>>(1);
    library->front().id = "lib";
    library->front().sharedAssociations =
        SharedList<Association>({assoc("leads", "group"), assoc("perModel", "model"), assoc("upgradeLeads", "group")});
    std::map<std::string, SelectionEntry> entries;
    entries["unitE"].associations = {assoc("own", "group")};
    // Of these three, "leads" is a group association and counts, "perModel" resolves but has the
    // wrong action, and "gone" names nothing in the library and is skipped.
    entries["unitE"].associationLinks = SharedList<AssociationLink>({linkTo("leads"), linkTo("perModel"), linkTo("gone")});
    // The upgrade has a link and no association of its own, so "upgradeLeads" shows that links are
    // followed below the unit too.
    entries["up"].associationLinks = SharedList<AssociationLink>({linkTo("upgradeLeads")});
    auto unit = sel("u", "cat::unitE");
    unit->addChild(sel("c1", "cat::up", 1, "upgrade"));
    auto resolve = [&](const Selection& s) -> const SelectionEntry* {
        auto it = entries.find(s.entryId.substr(s.entryId.rfind("::") + 2));
        return it == entries.end() ? nullptr : &it->second;
    };
    auto idsOf = [](const std::vector<Association>& found) {
        std::vector<std::string> ids;
        for (const auto& a : found) ids.push_back(a.id);
        return ids;
    };
    const std::vector<std::string> expected{"own", "leads", "upgradeLeads"};
    // The null stands for a missing catalogue; the libraries are searched all the same.
    EXPECT_EQ(idsOf(Svc::attachAssociations(*unit, &entries["unitE"], resolve, {nullptr, library.get()})), expected);
    // With no source to search, the links give nothing and the entry's own association remains.
    EXPECT_EQ(idsOf(Svc::attachAssociations(*unit, &entries["unitE"], resolve, {})), std::vector<std::string>{"own"});

    // The source a rules host gives is its catalogue and libraries.
    RulesState state;
    // The catalogue given here is empty, so the associations found must come from the library.
    state.setGameData(nullptr, std::make_shared<Catalogue>(), library);
    EXPECT_EQ(idsOf(Svc::attachAssociations(*unit, &entries["unitE"], resolve, SharedAssociationSource::of(state))),
              expected);
}

// ---- association-driven buffs --------------------------------------------------------------

TEST(StructureLeaderAssociation, AssociationDrivenModifiers) {
    Modifier plain("increment", "1", "attacks");
    plain.affects = "self.entries.recursive.profiles.Unit";
    // The variants are copies of the plain modifier with one part changed, so a different answer
    // can only come from that part.
    Modifier byPath = plain;
    byPath.affects = "self.associations.profiles.Unit";
    Modifier byCondition = plain;
    Condition c = cond("atLeast", "any", 1);
    c.field = "associations";
    byCondition.conditions = {c};
    Modifier byDeepGroup = plain;
    ConditionGroup inner;
    inner.conditions = {c};
    ConditionGroup outer;
    outer.type = "and";
    // The condition lies two groups down, so a check of the outer group's own conditions would
    // miss it.
    outer.conditionGroups = {inner};
    byDeepGroup.conditionGroups = {outer};

    EXPECT_FALSE(Svc::modifierIsAssociationDriven(plain));
    EXPECT_TRUE(Svc::modifierIsAssociationDriven(byPath));
    EXPECT_TRUE(Svc::modifierIsAssociationDriven(byCondition));
    EXPECT_TRUE(Svc::modifierIsAssociationDriven(byDeepGroup));

    SelectionEntry entry;
    entry.modifiers = {plain};
    EXPECT_FALSE(Svc::entryHasAssociationDrivenBuffs(entry));
    ModifierGroup group;
    group.modifiers = {byDeepGroup};
    // The plain modifier stays on the entry, so the answer turns on the one inside the modifier
    // group.
    entry.modifierGroups = {group};
    EXPECT_TRUE(Svc::entryHasAssociationDrivenBuffs(entry));

    // A group's own conditions do not make its modifiers association-driven.
    ModifierGroup gated;
    gated.modifiers = {plain};
    gated.conditions = {c};
    // This replaces the earlier group, which would otherwise keep the answer true.
    entry.modifierGroups = {gated};
    EXPECT_FALSE(Svc::entryHasAssociationDrivenBuffs(entry));
}

}  // namespace
}  // namespace tallyhorn
