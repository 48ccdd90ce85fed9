/*
 * Computes expected damage exactly by carrying whole probability distributions instead of
 * averages. One half builds a grid of chances over failed saves and devastating wounds, starting
 * from a single wound roll and combining grids by convolution (adding independent outcomes) and
 * weighted mixing. The other half walks a vector of unit states through that grid, failed saves
 * before devastating wounds, and takes expectations at the end. The state vector it returns can
 * start the next call, so successive weapons hit the unit as the earlier ones left it.
 */
#include "core/dice/damage_allocation.h"

#include <algorithm>

namespace tallyhorn::damage_allocation {
namespace {

// Chances below this are dropped from the edges of a distribution: far below what a shown
// figure can reveal, and it keeps long tails of large attacks from costing time.
constexpr double kAllocationNegligible = 1e-18;

// Unlike `at`, this does no range check, so `f` and `v` must lie inside the counts the grid holds.
double& throughCell(WoundsThrough& g, int f, int v) {
    return g.p[static_cast<std::size_t>(f - g.failedLow) * g.columns() + (v - g.devastatingLow)];
}

// The grid comes back with no chance in it at all, whereas a default `WoundsThrough` is certain of
// zero wounds. Sums are built up from the former, convolution powers from the latter.
WoundsThrough sizedThrough(int failedLow, int failed, int devastatingLow, int devastating) {
    WoundsThrough g{.failedLow = failedLow, .failed = failed, .devastatingLow = devastatingLow, .devastating = devastating};
    g.p.assign(static_cast<std::size_t>(failed - failedLow + 1) * g.columns(), 0.0);
    return g;
}

// Drops the rows and columns of negligible chance at both ends.
void trimThrough(WoundsThrough& g) {
    // The lambdas read these bounds by reference, so each sum covers only what is still kept. The
    // strict comparisons in the loops leave at least one row and one column.
    int fLow = g.failedLow, fHigh = g.failed, vLow = g.devastatingLow, vHigh = g.devastating;
    auto rowMass = [&](int f) {
        double s = 0;
        for (int v = vLow; v <= vHigh; ++v) s += g.at(f, v);
        return s;
    };
    auto columnMass = [&](int v) {
        double s = 0;
        for (int f = fLow; f <= fHigh; ++f) s += g.at(f, v);
        return s;
    };
    while (fHigh > fLow && rowMass(fHigh) < kAllocationNegligible) --fHigh;
    while (fLow < fHigh && rowMass(fLow) < kAllocationNegligible) ++fLow;
    while (vHigh > vLow && columnMass(vHigh) < kAllocationNegligible) --vHigh;
    while (vLow < vHigh && columnMass(vLow) < kAllocationNegligible) ++vLow;
    if (fLow == g.failedLow && fHigh == g.failed && vLow == g.devastatingLow && vHigh == g.devastating) return;
    WoundsThrough out = sizedThrough(fLow, fHigh, vLow, vHigh);
    for (int f = fLow; f <= fHigh; ++f)
        for (int v = vLow; v <= vHigh; ++v) throughCell(out, f, v) = g.at(f, v);
    g = std::move(out);
}

WoundsThrough convolveThrough(const WoundsThrough& a, const WoundsThrough& b) {
    WoundsThrough out = sizedThrough(a.failedLow + b.failedLow, a.failed + b.failed,
                                     a.devastatingLow + b.devastatingLow, a.devastating + b.devastating);
    const int aColumns = a.columns(), bColumns = b.columns(), outColumns = out.columns();
    for (int i = 0; i <= a.failed - a.failedLow; ++i)
        for (int j = 0; j < aColumns; ++j) {
            const double pa = a.p[static_cast<std::size_t>(i) * aColumns + j];
            if (pa == 0) continue;
            for (int k = 0; k <= b.failed - b.failedLow; ++k) {
                const double* pb = &b.p[static_cast<std::size_t>(k) * bColumns];
                // The pointer already includes column `j`, so `into[l]` is the cell for row `i +
                // k` and column `j + l`.
                double* into = &out.p[static_cast<std::size_t>(i + k) * outColumns + j];
                for (int l = 0; l < bColumns; ++l) into[l] += pa * pb[l];
            }
        }
    // Trimming after each product keeps repeated convolution from carrying ever longer tails of
    // negligible chance.
    trimThrough(out);
    return out;
}

// into += weight × g, growing `into` to hold g.
void addScaledThrough(WoundsThrough& into, const WoundsThrough& g, double weight) {
    // `throughCell` cannot write outside the grid, so the bounds are widened to cover both grids
    // before anything is added.
    if (g.failedLow < into.failedLow || g.failed > into.failed || g.devastatingLow < into.devastatingLow ||
        g.devastating > into.devastating) {
        WoundsThrough grown =
            sizedThrough(std::min(into.failedLow, g.failedLow), std::max(into.failed, g.failed),
                         std::min(into.devastatingLow, g.devastatingLow), std::max(into.devastating, g.devastating));
        for (int f = into.failedLow; f <= into.failed; ++f)
            for (int v = into.devastatingLow; v <= into.devastating; ++v) throughCell(grown, f, v) = into.at(f, v);
        into = std::move(grown);
    }
    for (int f = g.failedLow; f <= g.failed; ++f)
        for (int v = g.devastatingLow; v <= g.devastating; ++v) throughCell(into, f, v) += weight * g.at(f, v);
}

// Zero wounds with certainty, the neutral element of `convolveThrough` and therefore the zeroth
// power of any outcome.
WoundsThrough noWoundsThrough() { return WoundsThrough{}; }

// A count of independent copies of one outcome: outcome^n for every n of the distribution.
WoundsThrough repeatedThrough(const WoundsThrough& one, const std::map<int, double>& counts) {
    WoundsThrough out = sizedThrough(0, 0, 0, 0);
    out.p[0] = 0;
    WoundsThrough power = noWoundsThrough();
    int n = 0;
    // The map iterates in ascending order, so one running power serves all counts. With chances
    // for 1 and 3, it convolves once, adds, convolves twice more and adds again.
    for (const auto& [count, chance] : counts) {
        if (count < 0) continue;
        for (; n < count; ++n) power = convolveThrough(power, one);
        addScaledThrough(out, power, chance);
    }
    return out;
}

// The unit as a chain of states: the models destroyed k (0..models-1) with the current model's
// remaining wounds r (1..W), and one state for the unit destroyed.
class AllocationUnit {
public:
    AllocationUnit(int woundsPerModel, int models) : w_(woundsPerModel), n_(models) {}

    std::size_t size() const { return static_cast<std::size_t>(n_) * w_ + 1; }
    std::size_t destroyed() const { return static_cast<std::size_t>(n_) * w_; }
    // States run kill by kill, remaining wounds ascending. With 3 wounds and 2 models, a fresh
    // unit is state 2, an untouched second model is state 5 and the destroyed unit is state 6.
    std::size_t index(int kills, int remaining) const { return static_cast<std::size_t>(kills) * w_ + remaining - 1; }
    std::vector<double> fresh() const {
        std::vector<double> s(size(), 0.0);
        s[index(0, w_)] = 1.0;
        return s;
    }
    // Damage dealt and whole models destroyed, as a function of the state.
    double lost(std::size_t state) const {
        if (state == destroyed()) return static_cast<double>(n_) * w_;
        // Inverts `index`: with 3 wounds per model, state 3 is one kill and 1 wound remaining,
        // which makes 3 + 2 = 5 wounds lost.
        const int kills = static_cast<int>(state) / w_;
        const int remaining = static_cast<int>(state) % w_ + 1;
        return static_cast<double>(kills) * w_ + (w_ - remaining);
    }
    double kills(std::size_t state) const {
        return state == destroyed() ? n_ : static_cast<int>(state) / w_;
    }

    // One damage roll of `points` (chance by points through) on every state of `in`.
    void step(const std::vector<double>& in, std::vector<double>& out, const std::vector<double>& points,
              const std::vector<double>& atLeast) const {
        // `out` is cleared before `in` is read, so the two must be different vectors of `size()`
        // elements.
        std::fill(out.begin(), out.end(), 0.0);
        // Destruction is absorbing: later rolls leave this chance where it is and add no damage.
        out[destroyed()] = in[destroyed()];
        const int top = static_cast<int>(points.size()) - 1;
        for (int k = 0; k < n_; ++k)
            for (int r = 1; r <= w_; ++r) {
                const double p = in[index(k, r)];
                if (p == 0) continue;
                // Rolls below the remaining wounds leave the model standing.
                const int below = std::min(r - 1, top);
                for (int t = 0; t <= below; ++t)
                    if (points[t] != 0) out[index(k, r - t)] += p * points[t];
                // The largest roll cannot finish this model. Leaving here also keeps `r` within
                // the bounds of `atLeast`.
                if (r > top) continue;
                // All rolls of `r` or more end alike, because the excess is lost. With 2 models of
                // 2 wounds and a fixed damage of 3, two rolls move state 1 to 3 and then to 4
                // (destroyed): 4 wounds lost, not 6.
                const double kill = p * atLeast[r];
                if (k + 1 < n_) out[index(k + 1, w_)] += kill;
                else out[destroyed()] += kill;
            }
    }

    double alive(const std::vector<double>& s) const {
        double a = 0;
        for (std::size_t i = 0; i < destroyed(); ++i) a += s[i];
        return a;
    }

private:
    int w_;
    int n_;
};

// Turns the map into a vector indexed by points; keys below zero count as zero points.
std::vector<double> allocationPoints(const std::map<int, double>& points) {
    int top = 0;
    for (const auto& [t, p] : points) top = std::max(top, t);
    std::vector<double> out(static_cast<std::size_t>(top) + 1, 0.0);
    for (const auto& [t, p] : points) out[static_cast<std::size_t>(std::max(t, 0))] += p;
    return out;
}

// Suffix sums, with a trailing zero so that the top entry has a successor to add. Chances of 0.5,
// 0.25 and 0.25 for 0, 1 and 2 points become 1, 0.5, 0.25 and 0.
std::vector<double> allocationAtLeast(const std::vector<double>& points) {
    std::vector<double> out(points.size() + 1, 0.0);
    for (std::size_t t = points.size(); t-- > 0;) out[t] = out[t + 1] + points[t];
    return out;
}

}  // namespace

// Different pairs can reach the same sum, hence the accumulation. An empty map has no chance in
// it, so it empties the result; "no extra" must be passed as 0 -> 1.
std::map<int, double> addCounts(const std::map<int, double>& a, const std::map<int, double>& b) {
    std::map<int, double> out;
    for (const auto& [x, p] : a)
        for (const auto& [y, q] : b) out[x + y] += p * q;
    return out;
}

WoundsThrough woundsThrough(const AttackDiceChances& dice, const std::map<int, double>& attacks) {
    // One wound roll: not through, one failed save, or one devastating wound.
    const double criticalSaved = dice.devastatingWounds ? 0.0 : dice.woundCritical;
    // Critical wounds face the save only without Devastating Wounds. With normal 1/3, critical 1/6
    // and saved 1/2, the failed save has chance 1/4; with the rule it has 1/6, beside 1/6 for a
    // devastating wound.
    const double failedSave = (dice.woundNormal + criticalSaved) * (1 - dice.saved);
    const double devastating = dice.devastatingWounds ? dice.woundCritical : 0.0;
    WoundsThrough woundRoll = sizedThrough(0, 1, 0, dice.devastatingWounds ? 1 : 0);
    throughCell(woundRoll, 1, 0) = failedSave;
    if (dice.devastatingWounds) throughCell(woundRoll, 0, 1) = devastating;
    // The remainder can come out slightly negative through rounding, and a negative chance would
    // spread through each later product.
    throughCell(woundRoll, 0, 0) = std::max(0.0, 1 - failedSave - devastating);

    WoundsThrough perAttack;
    // Each attack goes straight to a wound roll here, so the hit chances and the critical hit
    // rules are not read.
    if (dice.torrent) {
        perAttack = woundRoll;
    } else {
        // A critical hit: its own wound (automatic under Lethal Hits) and its extra hits' rolls.
        WoundsThrough critical = repeatedThrough(woundRoll, dice.extraHits);
        if (dice.lethalHits) {
            // An automatic wound is not a critical wound, so it takes the save and has no
            // devastating column. Only the critical hit's own wound is replaced; its extra hits
            // keep their wound rolls.
            WoundsThrough automatic = sizedThrough(0, 1, 0, 0);
            throughCell(automatic, 0, 0) = dice.saved;
            throughCell(automatic, 1, 0) = 1 - dice.saved;
            critical = convolveThrough(critical, automatic);
        } else {
            critical = convolveThrough(critical, woundRoll);
        }
        perAttack = sizedThrough(0, 0, 0, 0);
        // Seeds the mixture with the chance of a miss, which lets nothing through. The normal and
        // critical hits are then added with their own weights.
        perAttack.p[0] = std::max(0.0, 1 - dice.hitNormal - dice.hitCritical);
        addScaledThrough(perAttack, woundRoll, dice.hitNormal);
        addScaledThrough(perAttack, critical, dice.hitCritical);
    }
    return repeatedThrough(perAttack, attacks);
}

AllocatedDamage allocate(const WoundsThrough& through, const std::map<int, double>& normalPoints,
                         const std::map<int, double>& mortalPoints, int woundsPerModel, int models,
                         const std::vector<double>* start) {
    AllocatedDamage result;
    // The empty `state` returned here makes a later call that receives it as `start` begin with a
    // fresh unit.
    if (woundsPerModel < 1 || models < 1) return result;
    const AllocationUnit unit(woundsPerModel, models);
    const std::vector<double> normal = allocationPoints(normalPoints), normalAtLeast = allocationAtLeast(normal);
    const std::vector<double> mortal = allocationPoints(mortalPoints), mortalAtLeast = allocationAtLeast(mortal);
    // The check compares sizes only, and the size is models times wounds plus one. `start` must
    // therefore come from a unit with the same wounds per model and the same model count.
    std::vector<double> state = start && start->size() == unit.size() ? *start : unit.fresh();
    // `lost` and `kills` count from a fresh unit, so what earlier weapons did is measured here and
    // subtracted at the end.
    double lostBefore = 0, killedBefore = 0;
    for (std::size_t s = 0; s < state.size(); ++s) {
        lostBefore += state[s] * unit.lost(s);
        killedBefore += state[s] * unit.kills(s);
    }

    // Failed saves first: the state after f of them, gathered per count of devastating wounds v
    // that comes with f.
    std::vector<std::vector<double>> byDevastating(static_cast<std::size_t>(through.devastating) + 1,
                                                   std::vector<double>(unit.size(), 0.0));
    std::vector<double> next(unit.size(), 0.0);
    double normalLost = 0;
    // Once almost no chance is left on a living unit, further rolls change nothing that matters,
    // so the stepping stops while the gathering goes on.
    bool settled = unit.alive(state) < kAllocationNegligible;
    // Starts at 0 even if the grid's lowest count is higher, because each failed save must still
    // be rolled; `at` returns 0 for the counts below.
    for (int f = 0; f <= through.failed; ++f) {
        if (f > 0 && !settled) {
            unit.step(state, next, normal, normalAtLeast);
            state.swap(next);
            settled = unit.alive(state) < kAllocationNegligible;
        }
        double chanceOfF = 0;
        for (int v = 0; v <= through.devastating; ++v) {
            const double p = through.at(f, v);
            if (p == 0) continue;
            chanceOfF += p;
            auto& gathered = byDevastating[static_cast<std::size_t>(v)];
            // Weighting by the joint chance of `f` and `v` keeps the link between the two counts,
            // which separate totals would lose.
            for (std::size_t s = 0; s < state.size(); ++s) gathered[s] += p * state[s];
        }
        if (chanceOfF == 0) continue;
        for (std::size_t s = 0; s < state.size(); ++s)
            if (state[s] != 0) normalLost += chanceOfF * state[s] * unit.lost(s);
    }

    // Then the devastating wounds: Horner's scheme over v, one roll per level.
    std::vector<double> final = byDevastating.back();
    // For two devastating wounds this computes step(step(g2) + g1) + g0, so the states gathered
    // for v receive exactly v rolls. That costs one step per level instead of v steps for each v.
    for (int v = through.devastating - 1; v >= 0; --v) {
        unit.step(final, next, mortal, mortalAtLeast);
        const auto& gathered = byDevastating[static_cast<std::size_t>(v)];
        for (std::size_t s = 0; s < next.size(); ++s) next[s] += gathered[s];
        final.swap(next);
    }
    double lostAfter = 0, killedAfter = 0;
    for (std::size_t s = 0; s < final.size(); ++s) {
        if (final[s] == 0) continue;
        lostAfter += final[s] * unit.lost(s);
        killedAfter += final[s] * unit.kills(s);
    }
    // Trimmed tails and rounding can leave the later sum a hair below the earlier one, hence the
    // floor at zero.
    result.damage = std::max(lostAfter - lostBefore, 0.0);
    result.modelsKilled = std::max(killedAfter - killedBefore, 0.0);
    // `normalLost` also counts from a fresh unit, so earlier weapons' damage cancels out in this
    // difference.
    result.devastatingDamage = std::max(lostAfter - normalLost, 0.0);
    result.state = std::move(final);
    return result;
}

}  // namespace tallyhorn::damage_allocation
