/*
 * Computes win rates, averages, rankings and trends over a set of finished matches. MatchStats
 * keeps pointers to the caller's records, so these must outlive it and must not move. Figures are
 * worked out afresh on each call by walking the records. Grouped figures are gathered in
 * first-seen order and then sorted stably, so full ties keep the order in which they first
 * appeared. The distinct functions take their own span of records and need no MatchStats.
 */
#include "core/games/match_stats.h"

#include "core/roster/lower_case.h"
#include "core/util/outside_numbers.h"
#include "core/util/utf16.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace tallyhorn {
namespace {

// Length limit for the ranked unit, stratagem and survival lists.
constexpr std::size_t kTop = 8;
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The first UTF-16 unit of a code point and, for supplementary ones, the second.
std::array<char32_t, 2> units(char32_t cp) {
    if (cp < 0x10000) return {cp, 0};
    // For U+1F600, v is 0xF600, which splits into the pair 0xD83D and 0xDE00.
    const char32_t v = cp - 0x10000;
    return {0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)};
}

// Groups in first-seen order, looked up by hash. `make` runs only for a new key, so a lookup
// of a known key allocates nothing.
template <class T>
class Groups {
public:
    // The reference points into items_, and adding another key may reallocate that vector, so
    // finish with it before the next call.
    template <class Make>
    T& at(const std::string& key, Make&& make) {
        auto it = index_.find(key);
        if (it != index_.end()) return items_[it->second];
        index_.emplace(key, items_.size());
        items_.push_back(make());
        return items_.back();
    }
    // Moves the groups out but leaves index_ with its old positions, so call it last.
    std::vector<T> take() { return std::move(items_); }

private:
    // Holds positions rather than pointers, because positions stay valid when items_ grows.
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<T> items_;
};

// Most games first, then by label, so buckets of equal size come out in a repeatable order.
std::vector<StatBucket> sortBuckets(std::vector<StatBucket> buckets) {
    std::stable_sort(buckets.begin(), buckets.end(), [](const StatBucket& a, const StatBucket& b) {
        if (a.games != b.games) return a.games > b.games;
        return utf16Less(a.label, b.label);
    });
    return buckets;
}

// Sorting comes before the cut, so what is dropped is the lowest counts.
std::vector<UnitTally> topTallies(std::vector<UnitTally> tallies) {
    std::stable_sort(tallies.begin(), tallies.end(), [](const UnitTally& a, const UnitTally& b) {
        if (a.count != b.count) return a.count > b.count;
        return utf16Less(a.name, b.name);
    });
    if (tallies.size() > kTop) tallies.resize(kTop);
    return tallies;
}

// Sums over records of values up to the outside-number bounds: 2^61 a record, far past 2^63 over
// a few thousand records, exact in 128 bits.
using WideSum = __int128;

// The mean of an exact sum, as close as a double can hold it.
double exactMean(WideSum sum, std::size_t n) {
    // With no records the mean is 0 rather than a division by zero.
    if (n == 0) return 0.0;
    const auto count = static_cast<WideSum>(n);
    // Dividing in integers first keeps the whole part exact until the final conversion. A sum of 7
    // over 2 gives 3 and rest 1, so 3.5; for -7 both parts are negative and give -3.5.
    const WideSum whole = sum / count;
    const WideSum rest = sum % count;
    return static_cast<double>(whole) + static_cast<double>(rest) / static_cast<double>(count);
}

std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty() ? text : std::nullopt;
}

}  // namespace

// Orders UTF-8 texts as if they were compared by UTF-16 units. This differs from code point order:
// U+1F600 starts with unit 0xD83D and so sorts before U+FF5E, although its code point is higher.
bool utf16Less(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = utf16::decodeAt(a, i);
        const auto cb = utf16::decodeAt(b, j);
        if (ca.value != cb.value) {
            const auto ua = units(ca.value), ub = units(cb.value);
            if (ua[0] != ub[0]) return ua[0] < ub[0];
            // Reached when the first units agree, as for two supplementary characters that share a
            // high surrogate.
            return ua[1] < ub[1];
        }
        i += ca.bytes;
        j += cb.bytes;
    }
    // If one text is a prefix of the other, the shorter sorts first. Equal texts give false, which
    // the sort functions require of a comparison.
    return i >= a.size() && j < b.size();
}

// Each record is judged by its own game's scoring mode, so one bucket can mix WTC and normal
// results. The difference is signed: a loss by 12 takes 12 off the total.
void StatBucket::add(const MatchRecord& record) {
    ++games;
    switch (record.result()) {
        case MatchResult::win: ++wins; break;
        case MatchResult::loss: ++losses; break;
        case MatchResult::draw: ++draws; break;
    }
    vpDiffTotal = saturatingSum(vpDiffTotal, record.playerTotal() - record.opponentTotal());
}

// Borrows the records without copying them, in their given order.
MatchStats::MatchStats(std::span<const MatchRecord> records) {
    records_.reserve(records.size());
    for (const auto& r : records) records_.push_back(&r);
}

std::int64_t MatchStats::countResult(MatchResult result) const {
    std::int64_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const MatchRecord* r : records_) n += r->result() == result;
    return n;
}

std::int64_t MatchStats::wins() const { return countResult(MatchResult::win); }
std::int64_t MatchStats::losses() const { return countResult(MatchResult::loss); }
std::int64_t MatchStats::draws() const { return countResult(MatchResult::draw); }

double MatchStats::winRate() const {
    if (records_.empty()) return 0;
    // Draws count in the divisor: 3 wins in 8 games give 37.5 whatever the other five were.
    return static_cast<double>(wins()) / static_cast<double>(records_.size()) * 100.0;
}

std::string MatchStats::recordLabel() const {
    // One pass for the three counts.
    std::array<std::int64_t, 3> n{};
    // Indexes by enum value, so the label's win, loss, draw order depends on the order in which
    // MatchResult declares them.
    for (const MatchRecord* r : records_) ++n[static_cast<std::size_t>(r->result())];
    return std::to_string(n[0]) + "\u2013" + std::to_string(n[1]) + "\u2013" + std::to_string(n[2]);
}

// Summing in 128 bits keeps large stored values from overflowing before the division.
double MatchStats::avg(const std::function<std::int64_t(const MatchRecord&)>& value) const {
    WideSum sum = 0;
    for (const auto& r : all()) sum += value(r);
    return exactMean(sum, records_.size());
}

double MatchStats::avgPlayerVp() const { return avg([](const MatchRecord& r) { return r.playerTotal(); }); }
double MatchStats::avgVpDiff() const { return avg([](const MatchRecord& r) { return r.playerTotal() - r.opponentTotal(); }); }
double MatchStats::avgWtcDiff() const {
    return avg([](const MatchRecord& r) {
        // The two sides add up to 20, so the difference runs from -20 to 20; 13 to 7 contributes
        // 6.
        const auto [p, o] = r.wtc();
        return static_cast<std::int64_t>(p - o);
    });
}
double MatchStats::avgCpSpent() const { return avg([](const MatchRecord& r) { return r.game().player.cpSpentTotal(); }); }

namespace {
// `flag` picks which optional field of the game is tested. A record where it is unset enters
// neither bucket of a pair, so first and second need not add up to the number of records.
StatBucket flagBucket(const std::vector<const MatchRecord*>& records, const char* label, bool wanted,
                      std::optional<bool> GameScoreState::*flag) {
    StatBucket b;
    b.label = label;
    for (const MatchRecord* r : records)
        if (const auto& v = r->game().*flag; v && *v == wanted) b.add(*r);
    return b;
}
}  // namespace

StatBucket MatchStats::firstTurn() const { return flagBucket(records_, "Going first", true, &GameScoreState::playerWentFirst); }
StatBucket MatchStats::secondTurn() const { return flagBucket(records_, "Going second", false, &GameScoreState::playerWentFirst); }
StatBucket MatchStats::deployedFirst() const {
    return flagBucket(records_, "Deployed first", true, &GameScoreState::playerDeployedFirst);
}
StatBucket MatchStats::deployedSecond() const {
    return flagBucket(records_, "Deployed second", false, &GameScoreState::playerDeployedFirst);
}

std::vector<StatBucket> MatchStats::bucketBy(SideText key) const {
    Groups<StatBucket> groups;
    for (const auto& r : all()) {
        const auto& k = key(r);
        // Records without a text for this key are left out instead of forming an unnamed bucket.
        if (!k || k->empty()) continue;
        groups.at(*k, [&] { return StatBucket{*k}; }).add(r);
    }
    return sortBuckets(groups.take());
}

// A record counts once under each different text it lists, so a game with two detachments adds to
// two buckets and the bucket sizes can add up to more than the number of games.
std::vector<StatBucket> MatchStats::bucketByMulti(SideTexts keys) const {
    Groups<StatBucket> groups;
    for (const auto& r : all()) {
        const auto& texts = keys(r);
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            // A text listed twice in one record counts once; the lists are a handful long.
            if (it->empty() || std::find(texts.begin(), it, *it) != it) continue;
            groups.at(*it, [&] { return StatBucket{*it}; }).add(r);
        }
    }
    return sortBuckets(groups.take());
}

std::vector<StatBucket> MatchStats::byPlayerFaction() const {
    // The return type is spelled out because a deduced one would copy the text for each record.
    return bucketBy([](const MatchRecord& r) -> const std::optional<std::string>& { return r.game().player.faction; });
}
std::vector<StatBucket> MatchStats::byPlayerDetachment() const {
    return bucketByMulti([](const MatchRecord& r) -> const std::vector<std::string>& { return r.game().player.detachments; });
}
std::vector<StatBucket> MatchStats::byPlayerDisposition() const {
    return bucketBy([](const MatchRecord& r) -> const std::optional<std::string>& { return r.game().player.disposition; });
}
std::vector<StatBucket> MatchStats::byOpponentFaction() const {
    return bucketBy([](const MatchRecord& r) -> const std::optional<std::string>& { return r.game().opponent.faction; });
}
std::vector<StatBucket> MatchStats::byOpponentDisposition() const {
    return bucketBy([](const MatchRecord& r) -> const std::optional<std::string>& { return r.game().opponent.disposition; });
}

// Ten buckets of ten points and one for 100 and above, present even when empty. A total of 87
// gives key 80 and index 8; 134 is capped to key 100 and index 10.
std::vector<ScoreBucket> MatchStats::scoreDistribution() const {
    std::vector<ScoreBucket> out;
    for (int l = 0; l < 100; l += 10) out.push_back({std::to_string(l) + "\u2013" + std::to_string(l + 9), 0});
    out.push_back({"100+", 0});
    for (const auto& r : all()) {
        const std::int64_t k = r.playerTotal() / 10;  // truncates toward zero: -9..-1 land in 0–9
        const std::int64_t key = 10 * k < 100 ? 10 * k : 100;
        // A total of -10 or less belongs to no bucket and is skipped, which also keeps the index
        // below from going negative.
        if (key < 0) continue;
        ++out[static_cast<std::size_t>(key / 10)].count;
    }
    return out;
}

namespace {

// Sums over rounds 1 to 5 of the player's first row of each round, in one pass over the records.
struct RoundSums {
    // Index 0 is round 1; the sums must start at zero because sumRounds only adds to them.
    std::array<WideSum, 5> primary{}, secondary{}, gained{}, spent{};
};

RoundSums sumRounds(const std::vector<const MatchRecord*>& records) {
    RoundSums sums;
    for (const MatchRecord* r : records) {
        // Fresh for each record, since the first-row rule applies within one game.
        std::array<bool, 5> seen{};
        for (const BattleRoundRow& row : r->game().player.rounds) {
            // Stored rows may carry other round numbers; skipping them keeps the array index
            // within 0 to 4.
            if (row.round < 1 || row.round > 5) continue;
            const auto i = static_cast<std::size_t>(row.round - 1);
            if (seen[i]) continue;  // the first row of a round counts, as roundFor reads it
            seen[i] = true;
            sums.primary[i] += row.primary;
            sums.secondary[i] += row.secondary;
            // Widening the first operand makes the addition itself run in 128 bits, not just the
            // running sum.
            sums.gained[i] += WideSum{row.cpAuto} + row.cpExtra;
            sums.spent[i] += row.cpSpent;
        }
    }
    return sums;
}

double mean(WideSum sum, std::size_t n) { return exactMean(sum, n); }

}  // namespace

// The divisor is the number of all records, including games with no row for a round. If one of two
// games has 10 primary points in round 5 and the other has no such row, the average is 5.
std::vector<RoundAvg> MatchStats::perRound() const {
    const RoundSums sums = sumRounds(records_);
    std::vector<RoundAvg> out;
    for (std::size_t i = 0; i < 5; ++i)
        out.push_back({static_cast<int>(i) + 1, mean(sums.primary[i], records_.size()), mean(sums.secondary[i], records_.size())});
    return out;
}

// Command points gained are the automatic and extra ones together, averaged over all records as in
// perRound.
std::vector<RoundCp> MatchStats::perRoundCp() const {
    const RoundSums sums = sumRounds(records_);
    std::vector<RoundCp> out;
    for (std::size_t i = 0; i < 5; ++i)
        out.push_back({static_cast<int>(i) + 1, mean(sums.gained[i], records_.size()), mean(sums.spent[i], records_.size())});
    return out;
}

std::vector<SecondaryPerf> MatchStats::secondaryPerformance(bool fixed) const {
    const SecondaryApproach wanted = fixed ? SecondaryApproach::fixed : SecondaryApproach::tactical;
    Groups<SecondaryPerf> groups;
    for (const auto& r : all()) {
        if (r.game().player.approach != wanted) continue;
        for (const auto& card : r.game().player.secondaries) {
            // Cards that were recycled or retired count neither as a use nor toward the average.
            if (card.status == SecondaryCardStatus::recycled || card.status == SecondaryCardStatus::retired) continue;
            auto& perf = groups.at(card.name, [&] { return SecondaryPerf{card.name}; });
            ++perf.uses;
            // A card without a score still counts as a use worth 0, which lowers its average.
            perf.vpTotal = saturatingSum(perf.vpTotal, clampedOutsideInteger(card.scoredVp.value_or(0)));
        }
    }
    auto out = groups.take();
    // Most used first; equal use is settled by the higher average. This list is not cut to kTop.
    std::stable_sort(out.begin(), out.end(), [](const SecondaryPerf& a, const SecondaryPerf& b) {
        if (a.uses != b.uses) return a.uses > b.uses;
        return a.average() > b.average();
    });
    return out;
}

std::vector<StratUsage> MatchStats::mostUsedStratagems() const {
    Groups<StratUsage> groups;
    for (const auto& r : all())
        for (const auto& e : r.game().events) {
            // Only the player's own stratagems are ranked.
            if (e.type != GameEventType::stratagem || e.isOpponent) continue;
            auto& use = groups.at(e.name, [&] { return StratUsage{e.name}; });
            ++use.uses;
            // An event without a known cost adds a use but no command points.
            use.cpTotal = saturatingSum(use.cpTotal, clampedOutsideInteger(e.cpCost.value_or(0)));
        }
    auto out = groups.take();
    std::stable_sort(out.begin(), out.end(), [](const StratUsage& a, const StratUsage& b) {
        if (a.uses != b.uses) return a.uses > b.uses;
        return a.cpTotal > b.cpTotal;
    });
    if (out.size() > kTop) out.resize(kTop);
    return out;
}

// Adds up the units fielded, not the games they appeared in: 2 in one game and 3 in another give
// 5.
std::vector<UnitTally> MatchStats::mostTakenUnits() const {
    Groups<UnitTally> groups;
    for (const auto& r : all())
        for (const auto& u : r.game().player.unitCounts) {
            auto& tally = groups.at(u.name, [&] { return UnitTally{u.name}; });
            tally.count = saturatingSum(tally.count, clampedOutsideInteger(u.count));
        }
    return topTallies(groups.take());
}

// One event list holds the kills of both sides. isOpponent tells whose unit was lost, so false
// yields the player's losses. Each event counts as one unit.
std::vector<UnitTally> MatchStats::killTally(bool opponentSide) const {
    Groups<UnitTally> groups;
    for (const auto& r : all())
        for (const auto& e : r.game().events)
            if (e.type == GameEventType::unitKilled && e.isOpponent == opponentSide)
                ++groups.at(e.name, [&] { return UnitTally{e.name}; }).count;
    return topTallies(groups.take());
}

std::vector<UnitTally> MatchStats::mostLostUnits() const { return killTally(false); }
std::vector<UnitTally> MatchStats::opponentUnitsDestroyed() const { return killTally(true); }

std::vector<SurvivalStat> MatchStats::survivalRates() const {
    Groups<SurvivalStat> groups;
    // Pairs each name with its kills in the current record. The pointers refer to names inside
    // that record's events, so no text is copied.
    std::vector<std::pair<const std::string*, std::int64_t>> kills;  // reused: no allocation per record
    for (const auto& r : all()) {
        const auto& units = r.game().player.unitCounts;
        // Without a unit list there is nothing to set the losses against, so the whole game is
        // left out.
        if (units.empty()) continue;
        kills.clear();
        for (const auto& e : r.game().events) {
            if (e.type != GameEventType::unitKilled || e.isOpponent) continue;
            auto k = std::find_if(kills.begin(), kills.end(), [&](const auto& p) { return *p.first == e.name; });
            if (k == kills.end()) kills.emplace_back(&e.name, 1);
            else ++k->second;
        }
        for (const auto& u : units) {
            auto& s = groups.at(u.name, [&] { return SurvivalStat{u.name}; });
            s.fielded = saturatingSum(s.fielded, clampedOutsideInteger(u.count));
            const auto k = std::find_if(kills.begin(), kills.end(), [&](const auto& p) { return *p.first == u.name; });
            // Losses are capped at the number fielded in that game: 3 fielded with 5 kill events
            // count as 3 lost, so survival cannot fall below zero. Kills of units missing from the
            // list are ignored.
            s.lost = saturatingSum(s.lost, std::min(clampedOutsideInteger(u.count), k == kills.end() ? std::int64_t{0} : k->second));
        }
    }
    auto out = groups.take();
    // Most fielded first; among equals, the unit that survives least comes first.
    std::stable_sort(out.begin(), out.end(), [](const SurvivalStat& a, const SurvivalStat& b) {
        if (a.fielded != b.fielded) return a.fielded > b.fielded;
        return a.survivalRate() < b.survivalRate();
    });
    if (out.size() > kTop) out.resize(kTop);
    return out;
}

std::vector<TrendPoint> MatchStats::trendByMonth() const {
    struct Month {
        int year, month;
        std::int64_t games = 0, wins = 0;
    };
    // Keyed by year * 12 + month: the order of the "2025-03" texts for four-digit years, without
    // making a text per record.
    std::map<std::int64_t, Month> months;
    for (const auto& r : all()) {
        const DateTime::Fields f = toUtc(r.completedAt()).fields();
        // March 2025 has the key 2025 * 12 + 2 = 24302, and April follows with 24303. try_emplace
        // leaves an existing month untouched, so its counts carry on.
        auto& m = months.try_emplace(std::int64_t{f.year} * 12 + (f.month - 1), Month{f.year, f.month}).first->second;
        ++m.games;
        if (r.result() == MatchResult::win) ++m.wins;
    }
    // The map yields months in time order. A month without games has no entry and so no point,
    // which also means the divisor is at least 1.
    std::vector<TrendPoint> out;
    for (const auto& [key, m] : months)
        out.push_back({std::string(kMonths[m.month - 1]) + " " + std::to_string(m.year % 100),
                       static_cast<double>(m.wins) / static_cast<double>(m.games) * 100.0});
    return out;
}

// insert reports true only for a text not seen before, so each value is kept once; empty and
// absent ones are dropped.
std::vector<std::string> MatchStats::distinct(std::span<const MatchRecord> records, const TextOf& read) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> out;
    for (const auto& r : records)
        if (const auto v = nonEmpty(read(r)); v && seen.insert(*v).second) out.push_back(*v);
    std::sort(out.begin(), out.end(), utf16Less);
    return out;
}

std::vector<std::string> MatchStats::distinctMulti(std::span<const MatchRecord> records, const TextsOf& read) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> out;
    for (const auto& r : records)
        for (const auto& v : read(r))
            if (!v.empty() && seen.insert(v).second) out.push_back(v);
    std::sort(out.begin(), out.end(), utf16Less);
    return out;
}

// Gives one entry per list id, labelled from the most recently completed game that used it, so a
// renamed list shows its newest name. If two games share a completion time, the first one seen
// stays.
std::vector<std::pair<std::string, std::string>> MatchStats::distinctListsWithLabels(std::span<const MatchRecord> records) {
    std::unordered_map<std::string, std::size_t> latest;
    std::vector<const MatchRecord*> chosen;
    for (const auto& r : records) {
        const std::string& id = r.game().listId;
        if (id.empty()) continue;
        auto it = latest.find(id);
        if (it == latest.end()) {
            // Remembers the position in `chosen`, so a later game can replace the record there
            // without disturbing the order.
            latest.emplace(id, chosen.size());
            chosen.push_back(&r);
        } else if (r.completedAt().micros > chosen[it->second]->completedAt().micros) {
            chosen[it->second] = &r;
        }
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (const MatchRecord* r : chosen) out.emplace_back(r->game().listId, r->game().player.label);
    // Ignores case when ordering by label; lists with the same label keep the order in which their
    // ids first appeared.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return lowerCased(a.second) < lowerCased(b.second); });
    return out;
}

}  // namespace tallyhorn
