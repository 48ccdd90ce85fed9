#include "dice_enumerator.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

namespace tallyhorn::test {
namespace {

enum Outcome { fail, success, critical };

Outcome judge(int d, int needed, int criticalOn) {
    if (d == 6 || d >= criticalOn) return critical;
    if (d != 1 && d >= needed) return success;
    return fail;
}

// A critical die is a success by the rules, also when it is below the roll needed.
bool rerolled(int d, int needed, int criticalOn, int level) {
    const Outcome o = judge(d, needed, criticalOn);
    switch (level) {
    case 1: return d == 1 && o == fail;
    case 2: return (d == 1 || d == 2) && o == fail;
    case 3: return o == fail;
    case 4: return o != critical;
    default: return false;
    }
}

// Every face sequence of one die (with its re-roll) and its probability.
std::vector<std::pair<Outcome, double>> faces(int needed, int criticalOn, int level) {
    std::vector<std::pair<Outcome, double>> out;
    for (int d = 1; d <= 6; ++d) {
        if (rerolled(d, needed, criticalOn, level))
            for (int d2 = 1; d2 <= 6; ++d2) out.emplace_back(judge(d2, needed, criticalOn), 1.0 / 36);
        else
            out.emplace_back(judge(d, needed, criticalOn), 1.0 / 6);
    }
    return out;
}

// (successes, criticals) of `dice` dice, one die at a time over all its faces.
std::map<std::pair<int, int>, double> rollAll(int dice, int needed, int criticalOn, int level) {
    std::map<std::pair<int, int>, double> states{{{0, 0}, 1.0}};
    const auto die = faces(needed, criticalOn, level);
    for (int i = 0; i < dice; ++i) {
        std::map<std::pair<int, int>, double> next;
        for (const auto& [s, p] : states)
            for (const auto& [o, q] : die)
                next[{s.first + (o == success), s.second + (o == critical)}] += p * q;
        states = std::move(next);
    }
    return states;
}

int halveUp(int v) { return static_cast<int>(std::ceil(v / 2.0)); }

// The faces of `dice` dice of `sides` sides summed, plus `fixed`; with `reroll`, a die showing
// half its sides or less is rolled once more, face by face.
std::map<int, double> diceTotal(int dice, int sides, int fixed, bool reroll = false) {
    std::map<int, double> totals{{fixed, 1.0}};
    for (int i = 0; i < dice; ++i) {
        std::map<int, double> next;
        for (const auto& [t, p] : totals)
            for (int f = 1; f <= sides; ++f) {
                if (reroll && f <= (sides + 1) / 2)
                    for (int g = 1; g <= sides; ++g) next[t + g] += p / sides / sides;
                else
                    next[t + f] += p / sides;
            }
        totals = std::move(next);
    }
    return totals;
}

// All the attacks: the fixed and rolled ones, then each copy's modified A characteristic.
std::map<int, double> attackTotal(const EnumeratedAttack& a) {
    std::map<int, double> totals = diceTotal(a.attackDice, a.attackSides, a.attacks, a.attackReroll);
    const std::map<int, double> base = diceTotal(a.baseDice, a.baseSides, a.baseFixed, a.attackReroll);
    for (int c = 0; c < a.copies; ++c) {
        std::map<int, double> next;
        for (const auto& [t, p] : totals)
            for (const auto& [b, q] : base) next[t + std::max(b + a.attacksModifier, 0)] += p * q;
        totals = std::move(next);
    }
    return totals;
}

// The damage of one roll, each die face by face.
std::map<int, double> damageRoll(const EnumeratedAttack& a) {
    const std::map<int, double> totals = diceTotal(a.damageDice, a.damageSides, a.damageDice == 0 ? a.damageFixed : 0);
    std::map<int, double> out;
    for (const auto& [t, p] : totals) {
        int v = t;
        for (int h = 0; h < a.halvings; ++h) v = halveUp(v);
        // A rolled Melta bonus: its own dice with every damage roll.
        for (const auto& [m, q] : diceTotal(a.meltaDice, a.meltaSides, 0))
            out[std::max(v + a.damageAdded, 1) + a.meltaBonus + m] += p * q;
    }
    if (!a.damageReroll) return out;
    // A roll below the mean and below a model's wounds is rolled once more.
    double mean = 0, again = 0;
    for (const auto& [v, p] : out) mean += v * p;
    for (const auto& [v, p] : out)
        if (v < mean && v < a.woundsPerModel) again += p;
    std::map<int, double> rerolledOut;
    for (const auto& [v, p] : out) rerolledOut[v] += (v < mean && v < a.woundsPerModel ? 0 : p) + again * p;
    return rerolledOut;
}

// The unit: (remaining wounds of the current model, models destroyed, damage dealt).
using UnitStates = std::map<std::tuple<int, int, int>, double>;

// `normal` failed saves then `mortal` devastating wounds allocated model by model on every
// state of `start` (excess lost, nothing after the last model).
UnitStates allocate(const EnumeratedAttack& a, int woundsPerModel, int models, int normal, int mortal,
                    const UnitStates& start) {
    const auto roll = damageRoll(a);
    UnitStates states = start;
    for (int i = 0; i < normal + mortal; ++i) {
        const int fnp = i < normal ? a.feelNoPain : a.feelNoPainMortal;
        UnitStates next;
        for (const auto& [s, p] : states) {
            const auto [remaining, destroyed, dealt] = s;
            if (remaining == 0) {
                next[s] += p;
                continue;
            }
            for (const auto& [dmg, q] : roll) {
                // Feel No Pain: one die per point, every combination of saved points.
                std::map<int, double> through{{dmg, 1.0}};
                if (fnp >= 1) {
                    through.clear();
                    through[0] = 1.0;
                    for (int point = 0; point < dmg; ++point) {
                        std::map<int, double> n2;
                        for (const auto& [t, r] : through)
                            for (int d = 1; d <= 6; ++d) n2[t + (d >= fnp ? 0 : 1)] += r / 6;
                        through = std::move(n2);
                    }
                }
                for (const auto& [t, r] : through) {
                    const int hit = std::min(t, remaining);
                    int left = remaining - hit;
                    int dead = destroyed;
                    if (left == 0 && dead < models - 1) {
                        ++dead;
                        left = woundsPerModel;
                    }
                    next[{left, dead, dealt + hit}] += p * q * r;
                }
            }
        }
        states = std::move(next);
    }
    return states;
}

using Through = std::map<std::pair<int, int>, double>;  // (failed saves, devastating wounds) -> chance

// Everything after the hit roll, for `succ` normal hits, `crit` critical hits and `extra`
// Sustained Hits, reached with probability ph.
void woundAndSave(const EnumeratedAttack& a, int succ, int crit, int extra, double ph, Through& through,
                  EnumeratedMeans& m) {
    const int hits = succ + crit + extra;
    m.hits += ph * hits;
    const int toWound = a.lethal ? succ + extra : hits;
    const int automatic = a.lethal ? crit : 0;
    for (const auto& [w, pw] : rollAll(toWound, a.woundNeeded, a.woundCritical, a.woundReroll)) {
        const int normal = automatic + w.first;
        const int critical = w.second;
        const double p = ph * pw;
        m.wounds += p * (normal + critical);
        const int toSave = a.devastating ? normal : normal + critical;
        const int dev = a.devastating ? critical : 0;
        m.devastating += p * dev;
        // Every save die: failed count distribution.
        std::map<int, double> failed{{0, 1.0}};
        for (int i = 0; i < toSave; ++i) {
            std::map<int, double> next;
            for (const auto& [f, q] : failed)
                for (int d = 1; d <= 6; ++d) next[f + ((d == 1 || d < a.saveNeeded) ? 1 : 0)] += q / 6;
            failed = std::move(next);
        }
        for (const auto& [f, q] : failed) {
            m.failedSaves += p * q * (f + dev);
            through[{f, dev}] += p * q;
            m.totalProbability += p * q;
        }
    }
}

// The chances of every count of failed saves and devastating wounds of one weapon, with its
// means of the steps before the damage.
Through enumerateThrough(const EnumeratedAttack& a, EnumeratedMeans& m) {
    Through through;
    for (const auto& [attacks, pa] : attackTotal(a)) {
        m.attacks += pa * attacks;
        std::map<std::pair<int, int>, double> hitStates;
        if (a.torrent) hitStates[{attacks, 0}] = 1.0;
        else hitStates = rollAll(attacks, a.hitNeeded, a.hitCritical, a.hitReroll);
        for (const auto& [h, phit] : hitStates) {
            const auto [succ, crit] = h;
            // Sustained Hits: a fixed number per critical hit, or one rolled die each.
            const std::map<int, double> extras =
                a.sustainedSides > 0 ? diceTotal(crit, a.sustainedSides, 0) : std::map<int, double>{{a.sustained * crit, 1.0}};
            for (const auto& [extra, pe] : extras) woundAndSave(a, succ, crit, extra, pa * phit * pe, through, m);
        }
    }
    return through;
}

std::pair<double, double> lossOf(const UnitStates& states, int woundsPerModel, int models) {
    double damage = 0, killed = 0;
    for (const auto& [s, p] : states) {
        const int dealt = std::get<2>(s);
        damage += p * dealt;
        killed += p * std::min(dealt / woundsPerModel, models);
    }
    return {damage, killed};
}

}  // namespace

std::vector<EnumeratedMeans> enumerateSequence(const std::vector<EnumeratedAttack>& weapons) {
    std::vector<EnumeratedMeans> out;
    if (weapons.empty()) return out;
    const int w = weapons.front().woundsPerModel, n = weapons.front().models;
    UnitStates unit{{{w, 0, 0}, 1.0}};
    for (const EnumeratedAttack& a : weapons) {
        EnumeratedMeans m;
        const Through through = enumerateThrough(a, m);
        UnitStates after;
        for (const auto& [fv, q] : through)
            for (const auto& [s, p] : allocate(a, w, n, fv.first, fv.second, unit)) after[s] += q * p;
        const auto before = lossOf(unit, w, n);
        const auto now = lossOf(after, w, n);
        m.damage = now.first - before.first;
        m.modelsKilled = now.second - before.second;
        unit = std::move(after);
        out.push_back(m);
    }
    return out;
}

EnumeratedMeans enumerateAttack(const EnumeratedAttack& a) { return enumerateSequence({a}).front(); }

}  // namespace tallyhorn::test
