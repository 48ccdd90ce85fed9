/*
 * Stores simulated runs in flat arrays, reduces lists of values to statistics, and looks up
 * finished results by step and weapon. In a run table the weapon results of all runs lie end to
 * end with weaponSlots as the stride, so that number has to be set before the first append and
 * stay fixed. The lookups answer an unknown key with an empty list or map and do not throw.
 */
#include "core/dice/monte_carlo_models.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tallyhorn {
namespace {

// Lets the lookups return a reference on a miss; a local vector would be gone by the time the
// caller read it.
const std::vector<int>& emptyValues() {
    static const std::vector<int> empty;
    return empty;
}

}  // namespace

int WeaponRunResult::step(std::size_t index) const {
    switch (index) {
    case 0: return attacks;
    case 1: return hits;
    case 2: return wounds;
    case 3: return failedSaves;
    case 4: return static_cast<int>(std::llround(damage));
    // Index 5, and also any index beyond the six steps.
    default: return modelsKilled;
    }
}

MonteCarloRun MonteCarloRunTable::run(std::size_t index) const {
    MonteCarloRun r;
    r.totals = totals[index];
    // `index` must be below runCount(), which is not checked. With 3 slots, run 2 copies
    // weapons[6] to weapons[8].
    r.weaponResults.assign(weapons.begin() + static_cast<std::ptrdiff_t>(index * weaponSlots),
                           weapons.begin() + static_cast<std::ptrdiff_t>((index + 1) * weaponSlots));
    return r;
}

void MonteCarloRunTable::append(const MonteCarloRun& run) {
    totals.push_back(run.totals);
    // Missing slots are filled with zero results and surplus ones dropped, so each run adds
    // exactly weaponSlots entries and the stride holds.
    for (std::size_t s = 0; s < weaponSlots; ++s)
        weapons.push_back(s < run.weaponResults.size() ? run.weaponResults[s] : WeaponRunResult{});
}

void MonteCarloRunTable::append(const MonteCarloRunTable& other) {
    // Both tables need the same weaponSlots, or the slices of the added runs shift. `other` must
    // be a different table, since a vector cannot insert a range of its own elements.
    totals.insert(totals.end(), other.totals.begin(), other.totals.end());
    weapons.insert(weapons.end(), other.weapons.begin(), other.weapons.end());
}

std::map<std::string, double> StepStatistics::asMap() const {
    return {{"mean", mean}, {"median", median}, {"mode", mode}, {"stdDev", stdDev}};
}

StepStatistics StepStatistics::of(const std::vector<int>& values) {
    StepStatistics s;
    if (values.empty()) return s;
    const auto [lowIt, highIt] = std::minmax_element(values.begin(), values.end());
    // Widened so that high - low cannot overflow for values far apart.
    const long long low = *lowIt, high = *highIt;
    double sum = 0;
    for (int v : values) sum += v;
    const double n = static_cast<double>(values.size());
    s.mean = sum / n;
    double squares = 0;
    for (int v : values) squares += (v - s.mean) * (v - s.mean);
    // Divides by n, not n - 1: the values 2 and 4 have mean 3 and deviation 1.
    s.stdDev = std::sqrt(squares / n);

    // Run values are small whole numbers: count them instead of sorting.
    const std::size_t range = static_cast<std::size_t>(high - low + 1);
    std::vector<int> sorted;
    std::vector<std::size_t> counts;
    std::vector<std::size_t> firstSeen;
    // Limits the counting arrays when outliers stretch the range: 1000 values allow up to 5024
    // slots, and a wider range is sorted instead.
    const bool counting = range <= 4 * values.size() + 1024;
    if (counting) {
        counts.assign(range, 0);
        firstSeen.assign(range, std::numeric_limits<std::size_t>::max());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::size_t slot = static_cast<std::size_t>(values[i] - low);
            // The index is recorded only when the slot's count leaves 0, so it marks the value's
            // first appearance.
            if (counts[slot]++ == 0) firstSeen[slot] = i;
        }
        // The value at a zero-based rank in sorted order. For 1, 1, 3 the counts are 2, 0, 1; rank
        // 2 is first exceeded at the third slot, which gives 3.
        auto nth = [&](std::size_t rank) {
            std::size_t seen = 0;
            for (std::size_t slot = 0; slot < range; ++slot) {
                seen += counts[slot];
                if (seen > rank) return static_cast<double>(low + static_cast<long long>(slot));
            }
            return static_cast<double>(high);
        };
        const std::size_t m = values.size() / 2;
        s.median = values.size() % 2 ? nth(m) : (nth(m - 1) + nth(m)) / 2;
        std::size_t bestSlot = 0;
        // On equal counts the value seen first in the list wins: in 3, 1, 1, 3 both occur twice,
        // but 3 is at index 0, so the mode is 3.
        for (std::size_t slot = 1; slot < range; ++slot)
            if (counts[slot] > counts[bestSlot] ||
                (counts[slot] == counts[bestSlot] && firstSeen[slot] < firstSeen[bestSlot]))
                bestSlot = slot;
        s.mode = static_cast<double>(low + static_cast<long long>(bestSlot));
    } else {
        sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t m = sorted.size() / 2;
        s.median = sorted.size() % 2 ? sorted[m] : (sorted[m - 1] + sorted[m]) / 2.0;
        // The most frequent value; on a tie the one seen first in the list.
        std::map<int, std::pair<std::size_t, std::size_t>> tally;  // value -> (count, first index)
        for (std::size_t i = 0; i < values.size(); ++i) {
            // try_emplace leaves an existing entry alone, so the first index survives repeats; the
            // count starts at 0 and is raised below.
            auto [it, fresh] = tally.try_emplace(values[i], 0, i);
            ++it->second.first;
        }
        auto best = tally.begin();
        // Must keep the tie rule of the counting branch, or the mode would depend on how widely
        // the values spread.
        for (auto it = tally.begin(); it != tally.end(); ++it)
            if (it->second.first > best->second.first ||
                (it->second.first == best->second.first && it->second.second < best->second.second))
                best = it;
        s.mode = best->first;
    }
    return s;
}

// The reference points into these results and is valid only while they live and the entry stays in
// place.
const std::vector<int>& MonteCarloResults::getDistributionForStep(std::string_view step) const {
    auto it = distributions.find(std::string(step));
    return it == distributions.end() ? emptyValues() : it->second;
}

std::map<std::string, double> MonteCarloResults::getStatisticsForStep(std::string_view step) const {
    auto it = statistics.find(std::string(step));
    // An unknown step gives an empty map, whereas statistics of an empty list give four zeros.
    return it == statistics.end() ? std::map<std::string, double>{} : it->second.asMap();
}

const std::vector<int>& MonteCarloResults::getWeaponDistributionForStep(std::string_view weaponKey,
                                                                        std::string_view step) const {
    auto w = weaponDistributions.find(std::string(weaponKey));
    // An unknown weapon and an unknown step of a known weapon look the same to the caller.
    if (w == weaponDistributions.end()) return emptyValues();
    auto it = w->second.find(std::string(step));
    return it == w->second.end() ? emptyValues() : it->second;
}

std::map<std::string, double> MonteCarloResults::getWeaponStatisticsForStep(std::string_view weaponKey,
                                                                            std::string_view step) const {
    auto w = weaponStatistics.find(std::string(weaponKey));
    if (w == weaponStatistics.end()) return {};
    auto it = w->second.find(std::string(step));
    return it == w->second.end() ? std::map<std::string, double>{} : it->second.asMap();
}

}  // namespace tallyhorn
