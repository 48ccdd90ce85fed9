/*
 * Turns arranged stacks into plain selections that need no loadout text, and checks what each
 * resulting part carries. materialize splits one stack into a part per distinct loadout, while
 * materializeList does this throughout a copy of a list and returns the original object when there
 * is nothing to split. The trees are built with node and listWith and compared as single lines of
 * text from describe. The source list and its stacks must stay as they were.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/structure/model_loadout_arrangement.h"

namespace tallyhorn {
namespace {

// The last segment of the entry id is the item key that loadout texts refer to, and the name
// repeats it so that the expected strings can be read against those texts.
std::unique_ptr<Selection> node(const std::string& id, const std::string& key, std::int64_t number,
                                const std::string& type = "upgrade", const std::string& group = "") {
    auto s = std::make_unique<Selection>(id, "Name " + key, "link::" + key, number);
    s->type = type;
    s->entryGroupId = group;
    return s;
}

// "Name xN [child, child]" of the tree, children in order.
std::string describe(const Selection& s) {
    // Ids are left out of the text, so trees can be compared even where copying has given new ids.
    std::string out = s.name + " x" + std::to_string(s.number);
    if (!s.children().empty()) {
        out += " [";
        for (std::size_t i = 0; i < s.children().size(); ++i) out += (i ? ", " : "") + describe(*s.children()[i]);
        out += "]";
    }
    return out;
}

// The " / " separates parts that lie side by side, while commas separate children within one part.
std::string describe(const SelectionList& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? " / " : "") + describe(*list[i]);
    return out;
}

// The revision and the category are there so that a test can see whether a copied force keeps
// them.
std::shared_ptr<ArmyList> listWith(std::unique_ptr<Selection> top) {
    auto list = std::make_shared<ArmyList>("l", "List", "sys");
    auto& force = list->addForce(std::make_shared<Force>("f", "Army", "cat", "Catalogue", "7"));
    force.categories.push_back(Category{});
    force.addSelection(std::move(top));
    return list;
}

// One plasma on three models does form a pool, but without a loadout text there is no arrangement
// to write out.
TEST(ModelLoadoutExport, ARosterWithoutArrangementsComesBackAsTheSameObject) {
    auto stack = node("s", "marine", 3, "model");
    stack->addChild(node("p", "plasma", 1));
    auto list = listWith(std::move(stack));
    // These compare pointers, not contents, so an equal copy would fail. A null list comes back as
    // null.
    EXPECT_EQ(ModelLoadoutArrangement::materializeList(list), list);
    EXPECT_EQ(ModelLoadoutArrangement::materializeList(nullptr), nullptr);
    const ArmyList byValue = ModelLoadoutArrangement::materializeList(*list);
    EXPECT_EQ(byValue.forces()[0], list->forces()[0]);  // the very same force, nothing copied
}

// The first two models carry K and the other three do not. E is shared evenly, one per model, so
// the parts receive 2 and 3 of the 5.
TEST(ModelLoadoutExport, EachDistinctLoadoutBecomesAPartWithWhatItsModelsCarry) {
    auto stack = node("s", "marine", 5, "model");
    stack->loadout = "u:K=K|K|||";
    stack->addChild(node("k", "K", 2));
    stack->addChild(node("e", "E", 5));
    const auto parts = ModelLoadoutArrangement::materialize(*stack);
    ASSERT_TRUE(parts);
    EXPECT_EQ(describe(*parts), "Name marine x2 [Name K x2, Name E x2] / Name marine x3 [Name E x3]");
    // The first part keeps the stack's id, and later parts get ids of their own so that no two
    // share one.
    EXPECT_EQ((*parts)[0]->id, "s");
    EXPECT_NE((*parts)[1]->id, "s");
    EXPECT_FALSE((*parts)[0]->loadout);
    EXPECT_FALSE((*parts)[1]->loadout);
    EXPECT_EQ(stack->number, 5);  // the stack itself is left as it was
    EXPECT_EQ(stack->loadout, "u:K=K|K|||");
}

TEST(ModelLoadoutExport, OnlyArrangedStacksWithSlotsAreSplit) {
    // It has a pool but no text, so it is not arranged.
    auto automatic = node("s", "marine", 5, "model");
    automatic->addChild(node("k", "K", 2));
    EXPECT_FALSE(ModelLoadoutArrangement::materialize(*automatic));

    // It has a text but no pool, since 5 items divide evenly among 5 models.
    auto noSlots = node("s", "marine", 5, "model");
    noSlots->loadout = "u:K=K|K|K|K|K";
    noSlots->addChild(node("k", "K", 5));
    EXPECT_FALSE(ModelLoadoutArrangement::materialize(*noSlots));

    // A single model is not a stack, whatever its text says.
    auto single = node("s", "marine", 1, "model");
    single->loadout = "u:K=K";
    single->addChild(node("k", "K", 1));
    EXPECT_FALSE(ModelLoadoutArrangement::materialize(*single));

    // Arranged text for another slot still counts as arranged: the pool is reflowed and split.
    auto other = node("s", "marine", 2, "model");
    other->loadout = "g:Other=x|y";
    other->addChild(node("k", "K", 5, "upgrade", "G"));
    other->addChild(node("j", "J", 1, "upgrade", "G"));
    const auto parts = ModelLoadoutArrangement::materialize(*other);
    ASSERT_TRUE(parts);
    // No stored row fits, so five K are dealt out in turn, 3 to the first model and 2 to the
    // second. J then goes to the second model, which has fewer items.
    EXPECT_EQ(describe(*parts), "Name marine x1 [Name K x3] / Name marine x1 [Name K x2, Name J x1]");
}

// Models are grouped by all their slots together. Three models have the same K row, but J sits on
// the first two, so the third becomes a part of its own; the last model carries nothing and its
// part has no children.
TEST(ModelLoadoutExport, ModelsWithEqualRowsInEverySlotShareAPart) {
    auto stack = node("s", "marine", 4, "model");
    stack->loadout = "u:K=K+K|K+K|K+K|";
    stack->addChild(node("k", "K", 6));
    stack->addChild(node("j", "J", 2));  // automatic: the first two models
    const auto parts = ModelLoadoutArrangement::materialize(*stack);
    ASSERT_TRUE(parts);
    EXPECT_EQ(describe(*parts), "Name marine x2 [Name K x4, Name J x2] / Name marine x1 [Name K x2] / Name marine x1");
    EXPECT_EQ((*parts)[0]->id, "s");

    // Groups are ordered by their first model, whether or not their models are neighbours.
    auto alternating = node("s", "marine", 4, "model");
    // Models 0 and 2 carry A, models 1 and 3 carry B. The A part comes first because it begins
    // with model 0.
    alternating->loadout = "g:G=A|B|A|B";
    alternating->addChild(node("a", "A", 2, "upgrade", "G"));
    alternating->addChild(node("b", "B", 2, "upgrade", "G"));
    EXPECT_EQ(describe(*ModelLoadoutArrangement::materialize(*alternating)),
              "Name marine x2 [Name A x2] / Name marine x2 [Name B x2]");
}

TEST(ModelLoadoutExport, ModelChildrenStayWithTheFirstPartAndDescendantsAreRescaled) {
    auto stack = node("s", "marine", 4, "model");
    stack->loadout = "g:G=B|A|A|A";
    // A child of type "model" is not wargear to be divided, so both go whole to the first part.
    stack->addChild(node("m", "servo-skull", 2, "model"));
    auto& a = stack->addChild(node("a", "A", 3, "upgrade", "G"));
    a.addChild(node("am", "A-mod", 3));  // one modification per A
    stack->addChild(node("b", "B", 1, "upgrade", "G"));
    auto& shared = stack->addChild(node("e", "E", 4));
    // Eight below four E are two for each E. The part with one E gets 2 and the part with three
    // gets 8 * 3 / 4 = 6, so the total is kept.
    shared.addChild(node("em", "E-mod", 8));
    const auto parts = ModelLoadoutArrangement::materialize(*stack);
    ASSERT_TRUE(parts);
    EXPECT_EQ(describe(*parts),
              "Name marine x1 [Name servo-skull x2, Name B x1, Name E x1 [Name E-mod x2]] / "
              "Name marine x3 [Name A x3 [Name A-mod x3], Name E x3 [Name E-mod x6]]");
}

// Children of one kind take a part's need in child order; over all parts each child is handed
// out only as often as it exists, so one that differs (here by a modification) is not lost to
// copies of the other.
TEST(ModelLoadoutExport, ChildrenOfOneKindShareTheNeedInChildOrder) {
    auto stack = node("s", "marine", 3, "model");
    stack->loadout = "g:G=A|A+A|";
    auto first = node("a1", "A", 2, "upgrade", "G");
    first->name = "First A";
    auto second = node("a2", "A", 1, "upgrade", "G");
    second->name = "Second A";
    second->addChild(node("mod", "mod", 1));
    stack->addChild(std::move(first));
    stack->addChild(std::move(second));
    const auto parts = ModelLoadoutArrangement::materialize(*stack);
    ASSERT_TRUE(parts);
    // The first model takes one of the two First A. The second needs two, gets the First A that is
    // left and then Second A with its modification; the third needs none.
    EXPECT_EQ(describe(*parts),
              "Name marine x1 [First A x1] / Name marine x1 [First A x1, Second A x1 [Name mod x1]] / Name marine x1");
}

TEST(ModelLoadoutExport, TheCopySplitsNestedStacksInPlaceAndLeavesTheListAlone) {
    auto unit = node("u", "squad", 1, "unit");
    unit->addChild(node("sgt", "sergeant", 1, "model"));
    // The stack lies below a child that is no stack itself, so the splitting has to walk the whole
    // tree.
    auto& wrapper = unit->addChild(node("w", "wrapper", 1));
    auto& stack = wrapper.addChild(node("s", "marine", 3, "model"));
    stack.loadout = "u:K=|K|";
    stack.addChild(node("k", "K", 1));
    auto& single = unit->addChild(node("one", "single", 1, "model"));
    single.loadout = "u:K=K";  // was a stack once: not split, but the text is cleared
    single.addChild(node("k2", "K", 1));
    unit->addChild(node("tail", "tail", 1));
    auto list = listWith(std::move(unit));
    list->notes.emplace();
    // The notes are filled so that comparing them later shows the copy carries them over.
    list->notes->set("Plan", "Go first");
    // The XML is taken before the splitting and compared afterwards, which would reveal a change
    // anywhere in what is written for the list.
    const std::string before = ArmyListParser::generateXml(*list);

    const auto copy = ModelLoadoutArrangement::materializeList(list);
    ASSERT_NE(copy, list);
    const ArmyList byValue = ModelLoadoutArrangement::materializeList(*list);
    EXPECT_NE(byValue.forces()[0], list->forces()[0]);
    // Both overloads must split alike. Comparing the descriptions works although each copy makes
    // its own ids.
    EXPECT_EQ(describe(byValue.forces()[0]->selections), describe(copy->forces()[0]->selections));
    EXPECT_EQ(ArmyListParser::generateXml(*list), before);
    ASSERT_EQ(copy->forces().size(), 1u);
    const Force& force = *copy->forces()[0];
    // The force is a new object, unlike for a list without arrangements, yet it keeps its id,
    // revision and categories.
    EXPECT_NE(&force, list->forces()[0].get());
    EXPECT_EQ(force.id, "f");
    EXPECT_EQ(force.catalogueRevision, "7");
    EXPECT_EQ(force.categories.size(), 1u);
    EXPECT_EQ(copy->notes, list->notes);
    ASSERT_EQ(force.selections.size(), 1u);
    const Selection& unitCopy = *force.selections[0];
    EXPECT_EQ(unitCopy.id, "u");
    // The text "u:K=|K|" leaves models 0 and 2 empty, so the part of two comes first. Both parts
    // take the stack's place inside the wrapper, and the unit's other children keep their order.
    EXPECT_EQ(describe(unitCopy),
              "Name squad x1 [Name sergeant x1, Name wrapper x1 [Name marine x2, Name marine x1 [Name K x1]], "
              "Name single x1 [Name K x1], Name tail x1]");
    // Below the top level the copy's ids are new; the first part keeps its stack copy's id.
    const auto& parts = unitCopy.children()[1]->children();
    EXPECT_NE(parts[0]->id, parts[1]->id);
    // The walk calls itself by name, which a lambda can do here through a std::function captured
    // by reference.
    std::function<void(const Selection&)> noText = [&](const Selection& s) {
        EXPECT_FALSE(s.loadout) << s.name;
        for (const auto& c : s.children()) noText(*c);
    };
    noText(unitCopy);
}

}  // namespace
}  // namespace tallyhorn
