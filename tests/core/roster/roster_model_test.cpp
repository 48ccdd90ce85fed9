/*
 * Tests the roster's data model: generated ids, deep copies of selection trees, association paths,
 * categories built from links, removal from a force, and copies of whole lists. The recurring
 * question is what a copy shares with its source and what it owns. Cloning a selection duplicates
 * its children and user state but shares the constraint list, while copying a list keeps pointing
 * at the same forces.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "core/roster/army_list.h"
#include "core/roster/unique_id.h"
#include "roster_test_lists.h"

namespace tallyhorn {
namespace {

using test::makeProfile;
using test::makeSelection;

// The shape checked is a time part followed by "-xx-xx": the last dash and its pair make 3
// characters, everything from the first dash makes 6.
TEST(RosterIds, HaveATimePartAndTwoRandomPairs) {
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        auto id = generateUniqueId();
        ASSERT_EQ(id.size() - id.rfind('-'), 3u) << id;
        auto first = id.find('-');
        ASSERT_EQ(id.substr(first).size(), 6u) << id;
        for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-') << id;
        ids.insert(id);
    }
    // Fifty ids in a few milliseconds: random parts make collisions vanishingly rare.
    EXPECT_GE(ids.size(), 49u);

    // The time parts are compared as text, so ids sort by creation time. The sleep makes sure the
    // two calls do not fall in the same millisecond.
    auto before = generateUniqueId();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    auto after = generateUniqueId();
    EXPECT_LT(before.substr(0, before.find('-')), after.substr(0, after.find('-')));
}

// A unit with a model whose weapon is associated with the model, one with an outside selection,
// and computed and user state on every level.
std::unique_ptr<Selection> unitTree() {
    auto unit = makeSelection("unit", "Squad", "unit");
    unit->counters = CounterMap{{"Kills", 2}};
    unit->profiles = std::vector<Profile>{makeProfile("p", "Squad", {{"T", "4"}})};
    unit->constraints = SharedList<Constraint>{Constraint("max", 1, "selections", "parent", false, "c")};
    unit->attached = "leader";
    auto& model = unit->addChild(makeSelection("model", "Marine", "model", 5));
    auto& weapon = model.addChild(makeSelection("weapon", "Bolter"));
    // One target inside the tree and one outside it, so a single path exercises both outcomes of
    // the remapping.
    weapon.associatedTo = "model::outside";
    auto& grenade = unit->addChild(makeSelection("grenade", "Grenade"));
    grenade.associatedTo = "weapon";
    return unit;
}

TEST(RosterClone, CopiesTheSubtreeWithNewIdsAndRemapsAssociations) {
    auto source = unitTree();
    // preserveId covers the root only; the descendants get new ids either way.
    auto copy = source->clone(/*preserveId=*/true);
    EXPECT_EQ(copy->id, "unit");
    const Selection& model = *copy->children()[0];
    const Selection& weapon = *model.children()[0];
    const Selection& grenade = *copy->children()[1];
    EXPECT_NE(model.id, "model");
    EXPECT_NE(weapon.id, "weapon");
    // Inside targets follow their copies; outside ones stay.
    EXPECT_EQ(weapon.associatedToIds(), (std::vector<std::string>{model.id, "outside"}));
    // The grenade points into a sibling's subtree, so ids have to be remapped over the whole tree
    // and not branch by branch.
    EXPECT_EQ(grenade.associatedTo, weapon.id);
    EXPECT_EQ(copy->attached, "leader");

    auto fresh = source->clone();
    EXPECT_NE(fresh->id, "unit");
}

// Edits to the copy's counters, profiles and child numbers must not reach the source.
TEST(RosterClone, IsIndependentButSharesGameDataLists) {
    auto source = unitTree();
    auto copy = source->clone();
    copy->setCounter("Kills", 9);
    (*copy->profiles)[0].characteristics[0].value = "5";
    copy->children()[0]->number = 1;
    EXPECT_EQ(*source->counters->find("Kills"), 2);
    EXPECT_EQ((*source->profiles)[0].characteristics[0].value, "4");
    EXPECT_EQ(source->children()[0]->number, 5);
    // Compares the identity of the lists, not their contents: both selections refer to one shared
    // constraint list.
    EXPECT_EQ(copy->constraints.identity(), source->constraints.identity());
}

// A clone's children list is present even when the source had none, so absent and empty children
// cannot be told apart after cloning.
TEST(RosterClone, AbsentChildrenBecomeEmptyOtherListsStayAbsent) {
    Selection bare("s", "S", "e", 1);
    auto copy = bare.clone();
    ASSERT_TRUE(copy->selections);
    EXPECT_TRUE(copy->selections->empty());
    EXPECT_FALSE(copy->categories);
    EXPECT_FALSE(copy->profiles);
    EXPECT_FALSE(copy->costs);
    EXPECT_FALSE(copy->counters);
}

// Empty segments are skipped on reading, so "a::::b::" gives a and b. Writing an empty list resets
// the field instead of storing an empty string.
TEST(RosterAssociations, ReadDropsEmptyPartsWriteOfNothingMakesAbsent) {
    Selection s("s", "S", "e", 1);
    EXPECT_TRUE(s.associatedToIds().empty());
    s.associatedTo = "a::::b::";
    EXPECT_EQ(s.associatedToIds(), (std::vector<std::string>{"a", "b"}));
    s.setAssociatedToIds({"x", "y"});
    EXPECT_EQ(s.associatedTo, "x::y");
    s.setAssociatedToIds({});
    EXPECT_FALSE(s.associatedTo);
}

TEST(RosterCategory, FromALinkHasEmptyFixedLists) {
    auto c = Category::fromCategoryLink(CategoryLink{"target", "link", true, "HQ"});
    EXPECT_TRUE(c.primary);
    EXPECT_EQ(c.entryId, "target");
    EXPECT_EQ(c.id, "link");
    EXPECT_EQ(c.name, "HQ");
    EXPECT_TRUE(c.rules.empty());
    EXPECT_TRUE(c.profiles.empty());
}

// All three selections carry the same id, so only a comparison by address can refuse the stranger
// and remove A while leaving B.
TEST(RosterForce, RemovesTheSelectionByIdentity) {
    Force force("f", "F", "c", "C", "1");
    auto& a = force.addSelection(makeSelection("same", "A"));
    auto& b = force.addSelection(makeSelection("same", "B"));
    Selection stranger("same", "A", "entry-A", 1);
    EXPECT_FALSE(force.removeSelection(&stranger));
    EXPECT_TRUE(force.removeSelection(&a));
    ASSERT_EQ(force.selections.size(), 1u);
    EXPECT_EQ(force.selections[0].get(), &b);
}

TEST(ArmyListCopyWith, KeepsFreezeOnlyUnderTheSameId) {
    ArmyList list("id", "Old", "gs", {std::make_shared<Force>("f", "F", "c", "C", "1")},
                  {CostLimit{"pts", "pts", "1000"}});
    list.points = 500;
    list.frozenAt = "2025-01-01T00:00:00.000Z";
    list.druForce = "dru";
    list.notes = NoteMap{{"a", "b"}};

    // Fields not named in the argument are carried over, including the frozen state and the
    // points, because the id stays the same.
    auto renamed = list.copyWith({.name = "New"});
    EXPECT_EQ(renamed.name, "New");
    EXPECT_TRUE(renamed.isFrozen());
    EXPECT_EQ(renamed.druForce, "dru");
    EXPECT_EQ(renamed.points, 500);
    EXPECT_EQ(renamed.notes, list.notes);
    // The forces are the same objects; the list holding them is new.
    EXPECT_EQ(renamed.forces()[0].get(), list.forces()[0].get());
    renamed.addForce(std::make_shared<Force>());
    EXPECT_EQ(list.forces().size(), 1u);

    // Passing the id explicitly does not thaw the list; what counts is whether it differs from the
    // current one.
    auto sameId = list.copyWith({.id = "id"});
    EXPECT_TRUE(sameId.isFrozen());

    // A new id makes a different list, so the freeze and druForce are both dropped.
    auto other = list.copyWith({.id = "other"});
    EXPECT_FALSE(other.isFrozen());
    EXPECT_FALSE(other.druForce);

    // An empty optional passed explicitly means "make this absent", which differs from leaving the
    // field out, as the rename above did when it kept the notes.
    auto cleared = list.copyWith({.notes = std::optional<NoteMap>(), .disposition = std::optional<std::string>()});
    EXPECT_FALSE(cleared.notes);
}

}  // namespace
}  // namespace tallyhorn
