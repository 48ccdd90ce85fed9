/*
 * Deals the wargear of a stack of models out to its single models and checks the resulting rows.
 * The child selections say how many of each item exist, while the stored loadout text only says
 * which model would carry them. Reading fits that text to the present counts and leaves it
 * unchanged; swap, concentrate, spread and applyRows write a new one. Most tests build a stack
 * with stackOf, add wargear with give, and then compare either the rows or the text.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/structure/model_loadout_arrangement.h"

namespace tallyhorn {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The type has to be "model" and the count above one for the selection to be treated as a stack.
// Without a loadout the items are placed automatically.
std::unique_ptr<Selection> stackOf(std::int64_t models, std::optional<std::string> loadout = std::nullopt) {
    auto s = std::make_unique<Selection>("stack", "Marine", "unit-link::marine", models);
    s->type = "model";
    s->loadout = std::move(loadout);
    return s;
}

// A wargear child; the item key is the last segment of the entry id.
Selection& give(Selection& stack, const std::string& key, std::int64_t number, const std::string& group = "",
                const std::string& type = "upgrade") {
    // The number of children so far goes into the id, so two children with the same key still get
    // different ids.
    auto child = std::make_unique<Selection>("c-" + key + std::to_string(stack.children().size()), "Name " + key,
                                             "unit-link::marine::" + key, number);
    child->type = type;
    child->entryGroupId = group;
    return stack.addChild(std::move(child));
}

// Going by key lets a test pick one slot without relying on the order of the slots.
std::map<std::string, Rows> rowsByKey(const Selection& s) {
    std::map<std::string, Rows> out;
    for (const auto& slot : ModelLoadoutArrangement::loadoutSlots(s)) out[slot.key] = slot.rows;
    return out;
}

// A child is pooled when its number leaves a remainder: 10 bolters on 5 models are 2 each and need
// no choice, while 3 plasma on 5 models leave open who gets one.
TEST(ModelLoadoutArrangement, OnlyTotalsThatDoNotDivideByTheModelCountFormPools) {
    auto s = stackOf(5);
    give(*s, "bolter", 10);               // 2 per model: shared evenly
    give(*s, "zero", 0);                  // nothing to place
    give(*s, "sergeant", 1, "", "model"); // a model, never pooled
    EXPECT_TRUE(ModelLoadoutArrangement::isStack(*s));
    EXPECT_FALSE(ModelLoadoutArrangement::hasChoices(*s));
    EXPECT_TRUE(ModelLoadoutArrangement::loadoutSlots(*s).empty());

    give(*s, "plasma", 3);
    ASSERT_TRUE(ModelLoadoutArrangement::hasChoices(*s));
    const auto slots = ModelLoadoutArrangement::loadoutSlots(*s);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].key, "u:plasma");
    // Automatic placement goes from the first model on, and models left without an item keep an
    // empty row, so there is a row per model.
    EXPECT_EQ(slots[0].rows, (Rows{{"plasma"}, {"plasma"}, {"plasma"}, {}, {}}));

    s->number = 1;  // a single model is no stack: its loadout text is ignored
    s->loadout = "u:plasma=plasma";
    EXPECT_FALSE(ModelLoadoutArrangement::isStack(*s));
    EXPECT_TRUE(ModelLoadoutArrangement::loadoutSlots(*s).empty());
}

// The key is "g:" with the last non-empty segment of the group id, or "u:" with the item key when
// there is no group. Flamer and melta therefore meet in one pool, although one group id ends in
// "::".
TEST(ModelLoadoutArrangement, SlotKeysComeFromTheEntryGroupOrTheItemKey) {
    auto s = stackOf(4);
    give(*s, "flamer", 1, "g-outer::g-weapons");
    give(*s, "melta", 2, "g-outer::g-weapons::");  // trailing empty segment is skipped
    give(*s, "pistol", 3);
    auto& unnamed = give(*s, "x", 1);
    // The id is overwritten after adding because give would put the key into it.
    unnamed.entryId = "::";                         // no segment: the name is the item key
    const auto slots = ModelLoadoutArrangement::loadoutSlots(*s);
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[0].key, "g:g-weapons");
    EXPECT_EQ(slots[0].groupId(), "g-weapons");
    EXPECT_EQ(slots[0].pool.size(), 2u);
    EXPECT_EQ(slots[1].key, "u:pistol");
    EXPECT_EQ(slots[1].groupId(), std::nullopt);
    EXPECT_EQ(slots[2].key, "u:Name x");
    EXPECT_EQ(ModelLoadoutArrangement::itemKey(unnamed), "Name x");
}

struct ReflowCase {
    // GoogleTest takes the test's name from this, so it must be unique and made of letters and
    // digits.
    const char* name;
    std::int64_t models;
    std::vector<std::pair<std::string, std::int64_t>> pool;  // item key, number, one group
    // The pool is given the group "G", so only an entry with the key "g:G" speaks for it.
    std::optional<std::string> stored;
    Rows rows;
};

class ModelLoadoutReflow : public ::testing::TestWithParam<ReflowCase> {};

// Stored items are kept while the row exists and the pool still has one; what remains goes to the
// model with the fewest items. For "g:G=B||A|A" with 3 A and 1 B, three items stay in place and
// the last A fills the empty second model.
TEST_P(ModelLoadoutReflow, HonoursTheStoredRowsAsFarAsTheyFit) {
    const auto& c = GetParam();
    auto s = stackOf(c.models, c.stored);
    for (const auto& [key, number] : c.pool) give(*s, key, number, "G");
    const auto slots = ModelLoadoutArrangement::loadoutSlots(*s);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].rows, c.rows);
}

// In the Stacked case the children number 1 and 3 on 2 models. Their sum of 4 would divide evenly,
// but neither child does, so the remainder is judged per child and the pool still forms.
INSTANTIATE_TEST_SUITE_P(
    ModelLoadoutArrangement, ModelLoadoutReflow,
    ::testing::Values(
        ReflowCase{"Automatic", 4, {{"A", 3}, {"B", 1}}, std::nullopt, {{"A"}, {"A"}, {"A"}, {"B"}}},
        ReflowCase{"EmptyTextIsAutomatic", 4, {{"A", 3}, {"B", 1}}, "", {{"A"}, {"A"}, {"A"}, {"B"}}},
        ReflowCase{"StoredKept", 4, {{"A", 3}, {"B", 1}}, "g:G=B||A|A", {{"B"}, {"A"}, {"A"}, {"A"}}},
        // Two stored A are kept; the third goes to the first model with the fewest items.
        ReflowCase{"MissingItemBalancedIn", 4, {{"A", 3}}, "g:G=A|A", {{"A"}, {"A"}, {"A"}, {}}},
        ReflowCase{"ItemNoLongerHeldDropped", 3, {{"A", 2}}, "g:G=Z|A|A", {{}, {"A"}, {"A"}}},
        ReflowCase{"SurplusDropped", 3, {{"A", 1}}, "g:G=A|A|A", {{"A"}, {}, {}}},
        ReflowCase{"RowsBeyondTheModelsIgnored", 2, {{"A", 1}}, "g:G=||A", {{"A"}, {}}},
        ReflowCase{"OtherSlotKeyIgnored", 3, {{"A", 1}}, "g:H=||A", {{"A"}, {}, {}}},
        ReflowCase{"RowsSorted", 3, {{"b", 2}, {"a", 2}}, "g:G=b+a|b+a", {{"a", "b"}, {"a", "b"}, {}}},
        // Several items per model; a later child of one kind adds to the same count.
        ReflowCase{"Stacked", 2, {{"A", 1}, {"A", 3}}, std::nullopt, {{"A", "A"}, {"A", "A"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the text, every pooled item appears exactly as often as the children say.
TEST(ModelLoadoutArrangement, MalformedTextNeverLosesOrInventsItems) {
    // The texts cover a missing "=", too many rows, overfull rows, an unknown item, bytes that are
    // not valid UTF-8, and a later empty entry that replaces a good one.
    const char* texts[] = {"garbage", "=", "g:G", "g:G=|||||||||||", "g:G=A+A+A+A+A+A|A", ";;=;g:G=;",
                           "g:G=B|B|B|B|B;g:G=", "g:G=\xff\xfe|A", "u:A=A;u:B=B;g:G=C"};
    for (const char* text : texts) {
        auto s = stackOf(3, std::string(text));
        give(*s, "A", 2, "G");
        give(*s, "B", 2, "G");
        const auto slots = ModelLoadoutArrangement::loadoutSlots(*s);
        ASSERT_EQ(slots.size(), 1u) << text;
        // The row count follows the models and not the text, even when that has a dozen rows.
        ASSERT_EQ(slots[0].rows.size(), 3u) << text;
        std::map<std::string, int> seen;
        for (const auto& row : slots[0].rows)
            for (const auto& key : row) ++seen[key];
        // Four items on three models must add up exactly, whichever model ends up with two.
        EXPECT_EQ(seen, (std::map<std::string, int>{{"A", 2}, {"B", 2}})) << text;
    }
}

TEST(ModelLoadoutArrangement, CellLabelsNameTheItemsWithCounts) {
    auto s = stackOf(3, "g:G=A+A+B||");
    give(*s, "A", 2, "G").name = "Plasma pistol";
    give(*s, "B", 1, "G").name = "Power fist";
    const auto slot = ModelLoadoutArrangement::loadoutSlots(*s).at(0);
    // Labels use the names of the children instead of the item keys, and a count is put in front
    // only when it is above one.
    EXPECT_EQ(slot.cellLabel(0), "2x Plasma pistol + Power fist");
    EXPECT_EQ(slot.cellLabel(1), "-");
    // Index 3 is just past the last of three models; it reads like an empty row instead of
    // failing.
    EXPECT_EQ(slot.cellLabel(3), "-");
    EXPECT_EQ(slot.cellLabel(-1), "-");
}

TEST(ModelLoadoutArrangement, SwapExchangesTwoModelsAndIgnoresBadArguments) {
    auto s = stackOf(4);
    give(*s, "A", 3, "G");
    give(*s, "B", 1, "G");
    give(*s, "P", 1);
    // A model paired with itself, a negative index, an index equal to the model count and an
    // unknown slot. None may store a text, since even the automatic rows written out would mark
    // the stack as arranged.
    for (auto [key, i, j] : std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{
             {"g:G", 1, 1}, {"g:G", -1, 2}, {"g:G", 0, 4}, {"g:H", 0, 3}}) {
        ModelLoadoutArrangement::swap(*s, key, i, j);
        EXPECT_FALSE(s->loadout) << key << " " << i << " " << j;
    }
    ModelLoadoutArrangement::swap(*s, "g:G", 3, 0);
    // The automatic rows A, A, A, B are swapped at their ends. The store writes all slots, so the
    // untouched pistol slot is fixed at its automatic place too.
    EXPECT_EQ(s->loadout, "g:G=B|A|A|A;u:P=P|||");
    EXPECT_TRUE(ModelLoadoutArrangement::isArranged(*s));
    ModelLoadoutArrangement::swap(*s, "u:P", 0, 2);
    EXPECT_EQ(s->loadout, "g:G=B|A|A|A;u:P=||P|");
    ModelLoadoutArrangement::resetToAutomatic(*s);
    EXPECT_FALSE(ModelLoadoutArrangement::isArranged(*s));
    EXPECT_EQ(rowsByKey(*s)["g:G"], (Rows{{"A"}, {"A"}, {"A"}, {"B"}}));
}

TEST(ModelLoadoutArrangement, AStoreDropsEntriesOfSlotsThatNoLongerExist) {
    auto s = stackOf(2, "g:Old=X|;g:G=|A");
    give(*s, "A", 1, "G");
    // The rows read are empty, then A. Both occur once, so the empty one counts as usual and the A
    // moves to the front; the text is rebuilt from the present slots, which drops "g:Old".
    ModelLoadoutArrangement::concentrate(*s);
    EXPECT_EQ(s->loadout, "g:G=A|");
}

// The most frequent row is the usual one and goes last; the others are specials and come first,
// rarest leading.
TEST(ModelLoadoutArrangement, ConcentratePutsTheRarestRowsFirst) {
    auto s = stackOf(4, "g:G=A|A|B|A");
    give(*s, "A", 3, "G");
    give(*s, "B", 1, "G");
    ModelLoadoutArrangement::concentrate(*s);
    EXPECT_EQ(rowsByKey(*s)["g:G"], (Rows{{"B"}, {"A"}, {"A"}, {"A"}}));

    // Two kinds of specials: the rarer one first, then by model.
    auto t = stackOf(6, "g:G=A|C|B|A|C|A");
    give(*t, "A", 3, "G");
    give(*t, "B", 1, "G");
    give(*t, "C", 2, "G");
    ModelLoadoutArrangement::concentrate(*t);
    // B occurs once, C twice and A three times, which gives B, C, C and then the usual A rows.
    EXPECT_EQ(t->loadout, "g:G=B|C|C|A|A|A");
}

TEST(ModelLoadoutArrangement, TheEarliestOfEquallyFrequentRowsIsTheUsualOne) {
    auto s = stackOf(4, "g:G=B|A|A|B");
    give(*s, "A", 2, "G");
    give(*s, "B", 2, "G");
    ModelLoadoutArrangement::concentrate(*s);
    EXPECT_EQ(s->loadout, "g:G=A|A|B|B");  // B is usual (first seen); the A rows are special
}

// Concentrating puts the specials of both slots, X and P, on the first model. Spreading leaves X
// there and moves P to the second model, the first one that has no special yet.
TEST(ModelLoadoutArrangement, SpreadGivesEachModelAsFewSpecialsAsPossible) {
    auto s = stackOf(4);
    give(*s, "X", 1, "G1");
    give(*s, "Y", 3, "G1");
    give(*s, "P", 1, "G2");
    give(*s, "Q", 3, "G2");
    ModelLoadoutArrangement::concentrate(*s);
    EXPECT_EQ(s->loadout, "g:G1=X|Y|Y|Y;g:G2=P|Q|Q|Q");
    ModelLoadoutArrangement::spread(*s);
    EXPECT_EQ(s->loadout, "g:G1=X|Y|Y|Y;g:G2=Q|P|Q|Q");
}

// Without a slot there is nothing to arrange, so an old text is cleared and the stack reads as
// automatic again.
TEST(ModelLoadoutArrangement, ConcentrateAndSpreadWithoutSlotsClearTheText) {
    auto notStack = stackOf(1, "u:A=A");
    give(*notStack, "A", 1);
    ModelLoadoutArrangement::spread(*notStack);
    EXPECT_FALSE(notStack->loadout);

    auto evenly = stackOf(3, "u:A=A|A|A");
    give(*evenly, "A", 3);
    ModelLoadoutArrangement::concentrate(*evenly);
    EXPECT_FALSE(evenly->loadout);
}

TEST(ModelLoadoutArrangement, ApplyRowsStoresOnlyAnExactAccountOfThePools) {
    auto s = stackOf(3);
    give(*s, "A", 2, "G");
    give(*s, "B", 1, "G");
    give(*s, "bolter", 3);  // evenly shared: not a pool, may not be named
    using R = std::vector<LoadoutModelRow>;
    // Each of these breaks one condition: too few rows for three models, B named twice and A once,
    // a B left unplaced, and an item that is not pooled. A refusal must leave the loadout unset.
    const R twoModels{{{"g:G", {"A"}}}, {{"g:G", {"A", "B"}}}};
    const R wrongTotals{{{"g:G", {"A"}}}, {{"g:G", {"B"}}}, {{"g:G", {"B"}}}};
    const R missingItem{{{"g:G", {"A"}}}, {{"g:G", {"A"}}}, {}};
    const R unknownKey{{{"g:G", {"A"}}}, {{"g:G", {"A"}}}, {{"g:G", {"B"}}, {"u:bolter", {"bolter"}}}};
    for (const auto& rows : {twoModels, wrongTotals, missingItem, unknownKey}) {
        EXPECT_FALSE(ModelLoadoutArrangement::applyRows(*s, rows));
        EXPECT_FALSE(s->loadout);
    }
    // The bolter key is accepted here because its list is empty and so names no item.
    const R good{{{"g:G", {"B", "A"}}}, {{"u:bolter", {}}}, {{"g:G", {"A"}}}};
    ASSERT_TRUE(ModelLoadoutArrangement::applyRows(*s, good));
    // Items within a row are stored sorted, so B, A becomes "A+B", and the model without items
    // keeps its empty place between the bars.
    EXPECT_EQ(s->loadout, "g:G=A+B||A");
    // The same totals split differently replace the stored rows.
    ASSERT_TRUE(ModelLoadoutArrangement::applyRows(*s, R{{{"g:G", {"A"}}}, {{"g:G", {"A"}}}, {{"g:G", {"B"}}}}));
    EXPECT_EQ(s->loadout, "g:G=A|A|B");
    EXPECT_FALSE(ModelLoadoutArrangement::applyRows(*stackOf(1), R{{}}));
}

TEST(ModelLoadoutArrangement, CountsChangedLaterAreAbsorbedAtTheNextRead) {
    auto s = stackOf(4);
    give(*s, "A", 3, "G");
    auto& b = give(*s, "B", 1, "G");
    ModelLoadoutArrangement::swap(*s, "g:G", 3, 0);
    ASSERT_EQ(s->loadout, "g:G=B|A|A|A");
    b.number = 2;  // the editor adds a second B: it goes to the first model with fewest items
    // All four rows hold one item after the stored text is applied, so the tie goes to the first
    // model.
    EXPECT_EQ(rowsByKey(*s)["g:G"], (Rows{{"B", "B"}, {"A"}, {"A"}, {"A"}}));
    EXPECT_EQ(s->loadout, "g:G=B|A|A|A");  // reads never rewrite the text
    b.number = 1;
    s->number = 2;  // two models left: rows beyond them are ignored, the rest balanced in
    // The first two stored rows, B and A, still apply. Of the two A left over, one goes to the
    // first model and the next to the second, which by then has fewer items.
    EXPECT_EQ(rowsByKey(*s)["g:G"], (Rows{{"A", "B"}, {"A", "A"}}));
}

}  // namespace
}  // namespace tallyhorn
