#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyhorn {

// One linear equation: sum of coefficient times variable equals the right-hand side.
struct AllocationEquation {
    std::vector<std::int64_t> coefficients;  // one per variable
    std::int64_t rhs = 0;
};

// Finds one non-negative integer solution of a small linear system, preferring one within the
// per-variable upper bounds. Not a general solver: free variables are only tried at 0 (and, once
// that finds nothing within the bounds, the bounded ones at their bounds), at most 32 attempts per
// run and 4 such tries along one path, so it may report no solution for a system that has one
// (callers fall back on that "no solution").
class VariantAllocationSolver {
public:
    static constexpr int attemptBudget = 32;
    static constexpr int zeroTryDepth = 4;

    // With any bound present, a solution within the bounds first; else (or failing that) any.
    static std::optional<std::vector<std::int64_t>> solveIntegerSystem(
        const std::vector<std::optional<std::int64_t>>& bounds, const std::vector<AllocationEquation>& equations,
        std::size_t n);
    // With `boundsFirst`, an open variable that has a bound is set to it before any is tried at 0.
    static std::optional<std::vector<std::int64_t>> solveSystem(
        const std::vector<AllocationEquation>& equations, std::size_t n,
        const std::optional<std::vector<std::optional<std::int64_t>>>& bounds = std::nullopt, bool boundsFirst = false);
    // Fraction-free elimination over the unassigned variables; fixes the variables a reduced
    // row determines. False when the system is inconsistent.
    static bool eliminate(std::size_t n, const std::vector<AllocationEquation>& equations,
                          std::vector<std::optional<std::int64_t>>& assignment);
    static std::int64_t gcd(std::int64_t a, std::int64_t b);
};

}  // namespace tallyhorn
