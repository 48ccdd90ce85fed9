// Whether an entry or group is hidden is held while a read-only pass runs: the held answer must
// be the one evaluated afresh, and must not outlive the pass, the counts it was read under, or
// the modifier lists it was keyed on.

#include <gtest/gtest.h>

#include "core/rules/condition_evaluator.h"
#include "core/rules/selection_counter.h"
#include "rules_fixture.h"

namespace tallyhorn::test {
namespace {

// A group hidden while the force holds no selection of "X"; the unit that is judged.
struct HiddenWorld {
    RulesWorld w;
    Force* force = nullptr;
    Selection* unit = nullptr;
    SelectionEntryGroup hiddenUnlessX = group("G", "Options");

    HiddenWorld() {
        hiddenUnlessX.modifiers =
            SharedList<Modifier>({modifier("set", "hidden", "true", {condition("selections", "force", "X", "lessThan", 1)})});
        w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({entry("U", "Unit", "unit"), entry("X", "X", "unit")});
        w.load();
        force = &w.addForce();
        force->addSelection(sel("u1", "U", 1, "unit"));
        unit = force->selections.back().get();
    }
    ConditionEvaluator& conditions() { return w.engine().conditions(); }
    ForceCountMemo& memo() { return w.engine().counts().forceCountMemo; }
};

TEST(HiddenMemo, HeldAnswersFollowTheRosterBetweenPassesAndAfterACountDrop) {
    HiddenWorld h;
    // Inside one pass the answer is held; the next pass sees the roster as it then is.
    EXPECT_TRUE(h.memo().runReadOnly([&] {
        return h.conditions().isEntryHidden(h.hiddenUnlessX, h.unit) && h.conditions().isEntryHidden(h.hiddenUnlessX, h.unit);
    }));
    h.force->addSelection(sel("x1", "X", 1, "unit"));
    EXPECT_FALSE(h.memo().runReadOnly([&] { return h.conditions().isEntryHidden(h.hiddenUnlessX, h.unit); }));

    // A pass whose counts are dropped (a selection went) reads the roster again.
    h.memo().runReadOnly([&] {
        EXPECT_FALSE(h.conditions().isEntryHidden(h.hiddenUnlessX, h.unit));
        h.force->selections.pop_back();
        h.memo().clear();
        EXPECT_TRUE(h.conditions().isEntryHidden(h.hiddenUnlessX, h.unit));
        return 0;
    });
}

TEST(HiddenMemo, HeldAnswersAreKeyedOnTheObjectAndTheUnitJudged) {
    HiddenWorld h;
    h.force->addSelection(sel("u2", "U", 1, "unit"));
    Selection* other = h.force->selections.back().get();
    // The same group without its modifiers, another group of the same modifiers shown by its own
    // flag, and another unit: each answered for itself within one pass.
    SelectionEntryGroup bare = h.hiddenUnlessX;
    bare.modifiers = SharedList<Modifier>::empty_list();
    SelectionEntryGroup flagged = h.hiddenUnlessX;
    flagged.modifiers = SharedList<Modifier>(
        {modifier("set", "hidden", "false", {condition("selections", "force", "X", "lessThan", 1)})});
    h.memo().runReadOnly([&] {
        EXPECT_TRUE(h.conditions().isEntryHidden(h.hiddenUnlessX, h.unit));
        EXPECT_FALSE(h.conditions().isEntryHidden(bare, h.unit));
        EXPECT_FALSE(h.conditions().isEntryHidden(flagged, h.unit));
        EXPECT_TRUE(h.conditions().isEntryHidden(h.hiddenUnlessX, other));
        return 0;
    });
}

}  // namespace
}  // namespace tallyhorn::test
