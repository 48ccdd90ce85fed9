#include <gtest/gtest.h>

#include "core/structure/yellow_scribe_model_splitter.h"
#include "core/roster/selection.h"

namespace tallyhorn {
namespace {

// A selection of 5 with a child of 5 that has a child of 3 (and that one a child of 1).
std::unique_ptr<Selection> tree() {
    auto root = std::make_unique<Selection>("r", "Root", "r", 5);
    auto& child = root->addChild(std::make_unique<Selection>("c", "Child", "c", 5));
    auto& grandchild = child.addChild(std::make_unique<Selection>("g", "Grandchild", "g", 3));
    grandchild.addChild(std::make_unique<Selection>("gg", "Great-grandchild", "gg", 1));
    return root;
}

struct RescaleCase {
    std::int64_t oldCount;
    std::int64_t newCount;
    std::int64_t child, grandchild, greatGrandchild;
};

class YellowScribeRescale : public ::testing::TestWithParam<RescaleCase> {};

TEST_P(YellowScribeRescale, ScalesEveryDescendantByTheSameRatioRoundingUp) {
    const auto& c = GetParam();
    auto root = tree();
    YellowScribeModelSplitter::rescaleSubtree(*root, c.oldCount, c.newCount);
    EXPECT_EQ(root->number, 5);  // the caller sets the selection's own number
    const Selection& child = *root->children()[0];
    const Selection& grandchild = *child.children()[0];
    EXPECT_EQ(child.number, c.child);
    EXPECT_EQ(grandchild.number, c.grandchild);
    EXPECT_EQ(grandchild.children()[0]->number, c.greatGrandchild);
}

INSTANTIATE_TEST_SUITE_P(YellowScribeModelSplitter, YellowScribeRescale,
                         ::testing::Values(RescaleCase{5, 2, 2, 2, 1},     // 3 x 2/5 = 1.2 -> 2
                                           RescaleCase{5, 10, 10, 6, 2},   // doubling
                                           RescaleCase{5, 5, 5, 3, 1},     // same count: untouched
                                           RescaleCase{0, 3, 5, 3, 1},     // no old count: untouched
                                           RescaleCase{-2, 3, 5, 3, 1},
                                           RescaleCase{5, 0, 0, 0, 0}));

}  // namespace
}  // namespace tallyhorn
