// The option orders of the editors and the default-selection policy.

#include <gtest/gtest.h>

#include "../rules/rules_fixture.h"
#include "core/structure/option_order.h"

namespace tallyhorn::test {
namespace {

using option_order_utils::compareDetachmentOptions;
using option_order_utils::digitLeadingNamesLast;

// Runs tables of names and points through the option sorters, then checks which game systems get
// the Warhammer 40,000 default heuristics. Names that start with a digit move to the end, and both
// parts keep their input order; leading spaces are skipped when looking for the digit, and empty
// or blank names stay with the rest. The tests share no state.
TEST(StructureOptionOrder, DigitLeadingNamesGoLastInInputOrder) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> expected;
    } cases[] = {
        {{"Bolter", "Axe", "Claw"}, {"Bolter", "Axe", "Claw"}},
        {{"2 Plasma", "Bolter", "  3 Melta", "10 Knives", "Axe"}, {"Bolter", "Axe", "2 Plasma", "  3 Melta", "10 Knives"}},
        {{"", "1x Gun", "   ", "Sword"}, {"", "   ", "Sword", "1x Gun"}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(digitLeadingNamesLast(c.names, [](const std::string& s) { return s; }), c.expected);

    // Any item type, through the name function.
    struct Option {
        int id;
        std::string name;
    };
    auto out = digitLeadingNamesLast(std::vector<Option>{{1, "5 Bolts"}, {2, "Sword"}},
                                     [](const Option& o) { return o.name; });
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, 2);
    EXPECT_EQ(out[1].id, 1);
}

// Higher points come first, then names without regard to case; if those tie too, "Alpha" goes
// before "alpha".
TEST(StructureOptionOrder, DetachmentOptionsByPointsThenNames) {
    struct Case {
        const char* a;
        double pa;
        const char* b;
        double pb;
        int expected;  // sign
    } cases[] = {
        {"Zeta", 2, "Alpha", 1, -1},
        {"Alpha", 1, "Zeta", 2, 1},
        {"alpha", 1, "Beta", 1, -1},
        {"Beta", 1, "alpha", 1, 1},
        {"Alpha", 0, "alpha", 0, -1},
        {"alpha", 0, "Alpha", 0, 1},
        {"Same", 3, "Same", 3, 0},
    };
    for (const auto& c : cases) {
        const int r = compareDetachmentOptions(c.a, c.pa, c.b, c.pb);
        // Reduces r to its sign, so the comparator may return any magnitude: 7 gives 1 - 0 = 1 and
        // -7 gives 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(StructureOptionOrder, DefaultHeuristicsFollowTheActiveGameSystem) {
    EXPECT_TRUE(default_selection_policy::usesWh40kDefaultHeuristics(nullptr)) << "no host";
    RulesState empty;
    EXPECT_TRUE(default_selection_policy::usesWh40kDefaultHeuristics(empty.gameSystem())) << "no game system";
    RulesWorld w;
    w.gameSystem->id = "some-other-game";
    w.gameSystem->name = "Other Game";
    w.load();
    EXPECT_FALSE(default_selection_policy::usesWh40kDefaultHeuristics(w.state.gameSystem()));
    // The id still names another game, so the name alone must be enough. The edit is seen without
    // a second load().
    w.gameSystem->name = "Warhammer 40,000 10th Edition";
    EXPECT_TRUE(default_selection_policy::usesWh40kDefaultHeuristics(w.state.gameSystem()));
}

}  // namespace
}  // namespace tallyhorn::test
