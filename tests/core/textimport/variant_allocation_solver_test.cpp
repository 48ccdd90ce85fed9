// The small integer system solver of variant allocation: what propagation, elimination and the
// zero tries find, the bounds as a preference, and the systems it reports unsolved.
#include "core/textimport/variant_allocation_solver.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyhorn {
namespace {

using Result = std::optional<std::vector<std::int64_t>>;
using Bounds = std::vector<std::optional<std::int64_t>>;

TEST(VariantAllocationSolver, SolvesTheSmallSystemsOfAllocation) {
    struct Case {
        std::string what;
        std::size_t n;
        // Each equation is a row of coefficients, one per variable, followed by its right-hand
        // side: {{1, -1}, 1} reads x0 - x1 = 1.
        std::vector<AllocationEquation> equations;
        Bounds bounds;
        // No value means unsolved, while an empty vector is a real answer: the solution of a
        // system without variables.
        Result expected;
    };
    // Answers are compared exactly, so the order of the zero tries counts: x0 + x1 = 2 gives {2,
    // 0} because x1, the higher index, is tried at 0 first, and a bound of 1 on x0 turns that into
    // {0, 2}. The depth limit shows in the long sums: with five variables, four zeros leave x0 = 1
    // as the only value, while six would need a fifth zero.
    const std::vector<Case> cases = {
        {"two equations fixed by elimination", 2, {{{1, 1}, 5}, {{1, -1}, 1}}, {}, std::vector<std::int64_t>{3, 2}},
        {"x2 forced to 0, then the highest free index tried at 0", 3, {{{1, 1, 1}, 4}, {{1, 1, 0}, 4}}, {},
         std::vector<std::int64_t>{4, 0, 0}},
        {"a zero remainder with positive coefficients sets all to 0", 3, {{{1, 1, 0}, 0}, {{0, 0, 1}, 2}}, {},
         std::vector<std::int64_t>{0, 0, 2}},
        {"mixed signs with remainder 0 are left to the zero tries", 2, {{{1, -1}, 0}}, {},
         std::vector<std::int64_t>{0, 0}},
        {"not a multiple", 1, {{{2}, 3}}, {}, std::nullopt},
        {"negative", 1, {{{1}, -1}}, {}, std::nullopt},
        {"inconsistent", 2, {{{1, 1}, 2}, {{1, 1}, 3}}, {}, std::nullopt},
        {"a bound that cannot hold is only a preference", 1, {{{1}, 3}}, {std::int64_t{2}},
         std::vector<std::int64_t>{3}},
        {"a bound steers between two solutions", 2, {{{1, 1}, 2}}, {std::int64_t{1}, std::nullopt},
         std::vector<std::int64_t>{0, 2}},
        {"a free pair solved through the zero try", 2, {{{1, 1}, 2}}, {}, std::vector<std::int64_t>{2, 0}},
        // Two variants of at most one model each, both able to carry the meltagun the text
        // counts twice: tried at 0 only, both meltaguns land on one variant past its bound.
        {"a count shared by two variants of at most one each is spread over both", 4,
         {{{0, 0, 1, 1}, 2}, {{-1, 0, 1, 0}, 0}, {{0, -1, 0, 1}, 0}}, {std::int64_t{1}, std::int64_t{1}},
         std::vector<std::int64_t>{1, 1, 1, 1}},
        {"six free variables need five zero tries: unsolved", 6, {{{1, 1, 1, 1, 1, 1}, 1}}, {}, std::nullopt},
        {"five free variables fit the depth of four", 5, {{{1, 1, 1, 1, 1}, 1}}, {},
         std::vector<std::int64_t>{1, 0, 0, 0, 0}},
        {"no variables and every right-hand side 0", 0, {{{}, 0}}, {}, std::vector<std::int64_t>{}},
        {"no variables and a right-hand side that is not 0", 0, {{{}, 1}}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bounds bounds = c.bounds;
        // Cases name only the bounds they need; the resize fills the rest with no value, which
        // leaves those variables unbounded.
        bounds.resize(c.n);
        EXPECT_EQ(VariantAllocationSolver::solveIntegerSystem(bounds, c.equations, c.n), c.expected);
    }
}

TEST(VariantAllocationSolver, EliminationFixesWhatAReducedRowDetermines) {
    std::vector<std::optional<std::int64_t>> assignment(2);
    // Adding the rows gives 2 x0 = 6, so x0 = 3 and then x1 = 2; both land in the assignment,
    // which started without values.
    EXPECT_TRUE(VariantAllocationSolver::eliminate(2, {{{1, 1}, 5}, {{1, -1}, 1}}, assignment));
    EXPECT_EQ(assignment, (std::vector<std::optional<std::int64_t>>{3, 2}));

    // With 4 in place of 5 the same rows have no whole-number answer, which elimination reports by
    // returning false.
    std::vector<std::optional<std::int64_t>> odd(2);
    EXPECT_FALSE(VariantAllocationSolver::eliminate(2, {{{1, 1}, 4}, {{1, -1}, 1}}, odd));  // 2 x0 = 5

    // gcd(7, 0) is 7, so a 0 coefficient leaves a divisor as it was; gcd(0, 0) is 0, so a divisor
    // taken from a row of zeros cannot be divided by.
    EXPECT_EQ(VariantAllocationSolver::gcd(12, 18), 6);
    EXPECT_EQ(VariantAllocationSolver::gcd(0, 0), 0);
    EXPECT_EQ(VariantAllocationSolver::gcd(7, 0), 7);
}

}  // namespace
}  // namespace tallyhorn
