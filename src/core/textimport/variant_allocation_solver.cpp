/*
 * Solves small linear systems in non-negative integers, by deduction first and a limited search
 * second. solveIntegerSystem runs up to three passes of solveSystem, from strictest to loosest,
 * and takes the first result. Within a pass, single-unknown deduction and eliminate take turns on
 * a partly filled assignment until neither fixes another value. What stays open is tried in
 * recursive attempts on copies that share one budget, and a full assignment is checked before it
 * is returned.
 */
#include "core/textimport/variant_allocation_solver.h"

#include <cstdlib>
#include <functional>

namespace tallyhorn {

namespace {

using Assignment = std::vector<std::optional<std::int64_t>>;

// The result is non-negative whatever the signs, where % follows the sign of a: mod(-7, 3) starts
// from -1 and gives 2. b must not be zero.
std::int64_t mod(std::int64_t a, std::int64_t b) {
    const std::int64_t m = a % b;
    return m < 0 ? m + std::llabs(b) : m;
}

// The remainder is a whole, non-negative multiple of the coefficient.
std::optional<std::int64_t> exactQuotient(std::int64_t remainder, std::int64_t c) {
    // c must be non-zero. A remainder of 0 passes as quotient 0; -6 over 3 divides evenly but is
    // refused below as negative.
    if (mod(remainder, c) != 0) return std::nullopt;
    const std::int64_t q = remainder / c;
    if (q < 0) return std::nullopt;
    return q;
}

std::size_t unassignedCount(const Assignment& a) {
    std::size_t u = 0;
    for (const auto& v : a)
        if (!v) ++u;
    return u;
}

}  // namespace

std::int64_t VariantAllocationSolver::gcd(std::int64_t a, std::int64_t b) {
    // gcd(0, b) gives b, which lets eliminate fold a whole row into g starting from 0.
    while (b != 0) {
        const std::int64_t r = mod(a, b);
        a = b;
        b = r;
    }
    return a;
}

std::optional<std::vector<std::int64_t>> VariantAllocationSolver::solveIntegerSystem(
    const std::vector<std::optional<std::int64_t>>& bounds, const std::vector<AllocationEquation>& equations,
    std::size_t n) {
    bool anyBound = false;
    for (const auto& b : bounds)
        if (b) anyBound = true;
    if (anyBound) {
        if (auto bounded = solveSystem(equations, n, bounds)) return bounded;
        // Tried at 0 only, a count shared by like variants of at most one each lands whole on
        // one of them; with the bounded variants tried at their bounds it spreads.
        if (auto spread = solveSystem(equations, n, bounds, true)) return spread;
    }
    // Reached without bounds or after both bounded passes fail. verify then checks the equations
    // alone, so a value above its bound can come back.
    return solveSystem(equations, n);
}

bool VariantAllocationSolver::eliminate(std::size_t n, const std::vector<AllocationEquation>& equations,
                                        Assignment& assignment) {
    // Each row holds the open variables' coefficients, then in column m the right-hand side less
    // the assigned variables. `free` maps a row's column back to its variable.
    std::vector<std::size_t> free;
    for (std::size_t i = 0; i < n; ++i)
        if (!assignment[i]) free.push_back(i);
    const std::size_t m = free.size();
    std::vector<std::vector<std::int64_t>> rows;
    for (const auto& eq : equations) {
        std::vector<std::int64_t> row(m + 1, 0);
        std::int64_t rhs = eq.rhs;
        bool nonZero = false;
        for (std::size_t i = 0; i < n; ++i) {
            const std::int64_t c = i < eq.coefficients.size() ? eq.coefficients[i] : 0;
            if (assignment[i]) rhs -= c * *assignment[i];
        }
        for (std::size_t j = 0; j < m; ++j) {
            row[j] = free[j] < eq.coefficients.size() ? eq.coefficients[free[j]] : 0;
            if (row[j] != 0) nonZero = true;
        }
        row[m] = rhs;
        // An equation with no open variable is dropped unchecked; when propagate calls this,
        // propagateSingles has already rejected it if its remainder was not 0.
        if (nonZero) rows.push_back(std::move(row));
    }
    std::size_t pivot = 0;
    for (std::size_t col = 0; col < m && pivot < rows.size(); ++col) {
        std::size_t found = rows.size();
        for (std::size_t r = pivot; r < rows.size(); ++r)
            if (rows[r][col] != 0) {
                found = r;
                break;
            }
        if (found == rows.size()) continue;
        std::swap(rows[found], rows[pivot]);
        const std::int64_t p = rows[pivot][col];
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (r == pivot || rows[r][col] == 0) continue;
            // Copied before the inner loop, which turns this very cell into 0 and would spoil the
            // later columns. With pivot row [1, 1, 5] and row [2, -1, 1], p = 1 and d = 2 give [0,
            // -3, -9]; the common divisor 3 reduces that to [0, -1, -3], so the second variable is
            // 3.
            const std::int64_t d = rows[r][col];
            std::int64_t g = 0;
            for (std::size_t k = 0; k <= m; ++k) {
                rows[r][k] = rows[r][k] * p - d * rows[pivot][k];
                g = gcd(g, std::llabs(rows[r][k]));
            }
            // Dividing by the common factor is exact and slows the growth of the products from
            // pivot to pivot.
            if (g >= 2)
                for (std::size_t k = 0; k <= m; ++k) rows[r][k] /= g;
        }
        ++pivot;
    }
    for (const auto& row : rows) {
        std::size_t nonZero = 0, at = 0;
        for (std::size_t j = 0; j < m; ++j)
            if (row[j] != 0) {
                ++nonZero;
                at = j;
            }
        if (nonZero == 0) {
            if (row[m] != 0) return false;
            continue;
        }
        if (nonZero != 1) continue;
        const auto q = exactQuotient(row[m], row[at]);
        if (!q) return false;
        assignment[free[at]] = *q;
    }
    return true;
}

std::optional<std::vector<std::int64_t>> VariantAllocationSolver::solveSystem(
    const std::vector<AllocationEquation>& equations, std::size_t n,
    const std::optional<std::vector<std::optional<std::int64_t>>>& bounds, bool boundsFirst) {
    int budget = attemptBudget;
    const auto coefficient = [](const AllocationEquation& eq, std::size_t i) {
        return i < eq.coefficients.size() ? eq.coefficients[i] : 0;
    };

    const auto propagateSingles = [&](Assignment& a) -> bool {
        bool changed = true;
        while (changed) {
            changed = false;
            for (const auto& eq : equations) {
                std::vector<std::size_t> open;
                std::int64_t remainder = eq.rhs;
                for (std::size_t i = 0; i < n; ++i) {
                    const std::int64_t c = coefficient(eq, i);
                    if (c == 0) continue;
                    if (a[i]) remainder -= c * *a[i];
                    else open.push_back(i);
                }
                if (open.empty()) {
                    if (remainder != 0) return false;
                    continue;
                }
                // Terms of one sign can only add up to 0 if every open variable is 0: with x + y =
                // 3 and x = 3, y becomes 0. With mixed signs, as in x - y = 0, other values remain
                // possible and nothing is fixed.
                if (remainder == 0) {
                    bool allPositive = true, allNegative = true;
                    for (auto i : open) {
                        if (coefficient(eq, i) < 0) allPositive = false;
                        if (coefficient(eq, i) > 0) allNegative = false;
                    }
                    if (allPositive || allNegative) {
                        for (auto i : open) a[i] = 0;
                        changed = true;
                    }
                    continue;
                }
                if (open.size() >= 2) continue;
                const auto q = exactQuotient(remainder, coefficient(eq, open.front()));
                if (!q) return false;
                a[open.front()] = *q;
                changed = true;
            }
        }
        return true;
    };

    // Elimination can fix values that no single equation gives; these go back through
    // propagateSingles, which also rechecks the equations. Each further round has fewer open
    // variables, so the loop ends.
    const auto propagate = [&](Assignment& a) -> bool {
        for (;;) {
            if (!propagateSingles(a)) return false;
            const std::size_t u = unassignedCount(a);
            if (u <= 1) return true;
            if (!eliminate(n, equations, a)) return false;
            if (unassignedCount(a) == u) return true;
        }
    };

    // Needs every entry assigned, since the values are dereferenced. Bounds are tested only here,
    // so an attempt that breaks one fails at its end.
    const auto verify = [&](const Assignment& a) -> std::optional<std::vector<std::int64_t>> {
        for (const auto& eq : equations) {
            std::int64_t sum = 0;
            for (std::size_t i = 0; i < n; ++i) sum += coefficient(eq, i) * *a[i];
            if (sum != eq.rhs) return std::nullopt;
        }
        if (bounds)
            for (std::size_t i = 0; i < n && i < bounds->size(); ++i)
                if ((*bounds)[i] && *a[i] > *(*bounds)[i]) return std::nullopt;
        std::vector<std::int64_t> out;
        for (const auto& v : a) out.push_back(*v);
        return out;
    };

    std::function<std::optional<std::vector<std::int64_t>>(Assignment, int)> attempt =
        [&](Assignment a, int depth) -> std::optional<std::vector<std::int64_t>> {
        // Counted across all recursive attempts of the pass, while depth limits the zero tries
        // along one path.
        if (budget-- <= 0) return std::nullopt;
        if (!propagate(a)) return std::nullopt;
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < n; ++i)
            if (!a[i]) open.push_back(i);
        if (open.empty()) return verify(a);
        // Commits to the first open variable with a positive bound, without backtracking; the next
        // call takes the next one. For x + y + z = 2 with bounds of 1, x = 1 and y = 1 leave a
        // remainder of 0, so z = 0.
        if (boundsFirst && bounds)
            for (auto i : open)
                if (i < bounds->size() && (*bounds)[i] && *(*bounds)[i] > 0) {
                    Assignment copy = a;
                    copy[i] = *(*bounds)[i];
                    return attempt(std::move(copy), depth);
                }
        // The last open variable is tried first, so with the allocator's numbering options are
        // zeroed before columns. Each try gets its own copy, so a failed one leaves a untouched.
        if (depth > 0)
            for (auto it = open.rbegin(); it != open.rend(); ++it) {
                Assignment copy = a;
                copy[*it] = 0;
                if (auto solved = attempt(std::move(copy), depth - 1)) return solved;
            }
        return std::nullopt;
    };
    return attempt(Assignment(n), zeroTryDepth);
}

}  // namespace tallyhorn
