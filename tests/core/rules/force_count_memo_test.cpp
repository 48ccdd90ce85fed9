// The force sums the memo keeps while an import builds one unit at a time: after every step the
// held sum is the sum counted afresh, whatever was added, changed, removed or replaced, as long
// as a changed selection was made active first (or the memo cleared), as the memo asks.
#include "core/rules/force_count_memo.h"

#include "core/roster/force.h"
#include "core/roster/selection.h"

#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

struct Roster {
    Force force{"f", "Army Roster", "c", "Orks", "1"};
    ForceCountMemo memo;
    int made = 0;

    Selection& add(std::int64_t number) {
        force.selections.push_back(
            std::make_unique<Selection>("s" + std::to_string(++made), "Unit", "e", number));
        Selection& s = *force.selections.back();
        memo.setActive(&force, force.selections, &s);
        return s;
    }
    void activate(std::size_t at) { memo.setActive(&force, force.selections, force.selections[at].get()); }
    double held() {
        return memo.trackedSum(&force, force.selections, "points|total",
                               [](const Selection& s) { return static_cast<double>(s.number); });
    }
    double counted() const {
        double total = 0;
        for (const auto& s : force.selections) total += static_cast<double>(s->number);
        return total;
    }
};

struct Step {
    const char* what;
    std::function<void(Roster&)> apply;
};

TEST(ForceCountMemoTracking, HeldSumEqualsAFreshCountAfterEveryStep) {
    const std::vector<Step> steps = {
        {"a unit added and changed while built", [](Roster& r) { r.add(5).number = 7; }},
        {"more units added", [](Roster& r) { r.add(3), r.add(4), r.add(10); }},
        {"a settled unit made active again and changed", [](Roster& r) { r.activate(1), r.force.selections[1]->number = 30; }},
        {"the last unit removed", [](Roster& r) { r.force.selections.pop_back(); }},
        {"a unit in the middle removed", [](Roster& r) { r.force.selections.erase(r.force.selections.begin() + 1); }},
        {"one removed and one added: the same length",
         [](Roster& r) {
             r.force.selections.erase(r.force.selections.begin());
             r.add(11);
         }},
        {"the active unit removed", [](Roster& r) { r.activate(0), r.force.selections.erase(r.force.selections.begin()); }},
        {"a settled unit replaced after a clear",
         [](Roster& r) {
             r.add(2), r.add(6);
             r.force.selections[0] = std::make_unique<Selection>("x", "Other", "e", 40);
             r.memo.clear();
         }},
        {"every unit removed", [](Roster& r) { r.force.selections.clear(); }},
        {"units again after that", [](Roster& r) { r.add(8), r.add(9); }},
    };
    Roster roster;
    roster.memo.beginTracking();
    for (const Step& step : steps) {
        step.apply(roster);
        EXPECT_EQ(roster.held(), roster.counted()) << step.what;
        // Asked twice in a row: the second answer is the first.
        EXPECT_EQ(roster.held(), roster.counted()) << step.what << " (asked again)";
    }
    roster.memo.endTracking();
    EXPECT_FALSE(roster.memo.tracking());
}

}  // namespace
}  // namespace tallyhorn
