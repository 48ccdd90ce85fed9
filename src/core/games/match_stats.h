#pragma once

// Statistics over a list of finished matches, computed afresh on every read: nothing is cached,
// so a statistic always describes exactly the records it was given (the filtered ones on the
// statistics screen).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/games/match_record.h"

namespace tallyhorn {

// Games and results of one group of matches.
struct StatBucket {
    std::string label;
    std::int64_t games = 0;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    std::int64_t draws = 0;
    std::int64_t vpDiffTotal = 0;  // player's totals minus the opponent's, summed

    void add(const MatchRecord& record);
    bool operator==(const StatBucket&) const = default;
};

struct UnitTally {
    std::string name;
    std::int64_t count = 0;
    bool operator==(const UnitTally&) const = default;
};

struct SurvivalStat {
    std::string name;
    std::int64_t fielded = 0;
    std::int64_t lost = 0;
    double survivalRate() const { return fielded == 0 ? 0.0 : 1.0 - static_cast<double>(lost) / static_cast<double>(fielded); }
    bool operator==(const SurvivalStat&) const = default;
};

struct StratUsage {
    std::string name;
    std::int64_t uses = 0;
    std::int64_t cpTotal = 0;
    bool operator==(const StratUsage&) const = default;
};

struct ScoreBucket {
    std::string label;
    std::int64_t count = 0;
    bool operator==(const ScoreBucket&) const = default;
};

struct RoundCp {
    int round = 1;
    double avgGained = 0;
    double avgSpent = 0;
};

struct RoundAvg {
    int round = 1;
    double avgPrimary = 0;
    double avgSecondary = 0;
};

struct SecondaryPerf {
    std::string name;
    std::int64_t uses = 0;
    std::int64_t vpTotal = 0;
    double average() const { return uses == 0 ? 0.0 : static_cast<double>(vpTotal) / static_cast<double>(uses); }
    bool operator==(const SecondaryPerf&) const = default;
};

struct TrendPoint {
    std::string label;  // "Mar 25"
    double winRate = 0; // 0..100
};

// Whether a precedes b comparing UTF-16 code units (case-sensitive, capitals first).
bool utf16Less(const std::string& a, const std::string& b);

class MatchStats {
public:
    // The records are referenced, not copied: they must outlive the statistics.
    explicit MatchStats(std::span<const MatchRecord> records);
    // The same over a selection (the records that passed a filter), without copying them.
    explicit MatchStats(std::vector<const MatchRecord*> records) : records_(std::move(records)) {}

    std::size_t size() const { return records_.size(); }

    std::int64_t wins() const;
    std::int64_t losses() const;
    std::int64_t draws() const;
    double winRate() const;           // percent, unrounded
    std::string recordLabel() const;  // "3–1–0"

    double avgPlayerVp() const;
    double avgVpDiff() const;
    double avgWtcDiff() const;
    double avgCpSpent() const;

    StatBucket firstTurn() const;
    StatBucket secondTurn() const;
    StatBucket deployedFirst() const;
    StatBucket deployedSecond() const;

    std::vector<StatBucket> byPlayerFaction() const;
    std::vector<StatBucket> byPlayerDetachment() const;
    std::vector<StatBucket> byPlayerDisposition() const;
    std::vector<StatBucket> byOpponentFaction() const;
    std::vector<StatBucket> byOpponentDisposition() const;

    std::vector<ScoreBucket> scoreDistribution() const;  // always 11 buckets
    std::vector<RoundAvg> perRound() const;              // rounds 1 to 5
    std::vector<RoundCp> perRoundCp() const;             // rounds 1 to 5
    // Fixed (true) or tactical (false) secondaries, by uses then average VP.
    std::vector<SecondaryPerf> secondaryPerformance(bool fixed) const;
    std::vector<StratUsage> mostUsedStratagems() const;  // at most 8
    std::vector<UnitTally> mostTakenUnits() const;       // at most 8
    std::vector<UnitTally> mostLostUnits() const;        // at most 8
    std::vector<UnitTally> opponentUnitsDestroyed() const;  // at most 8
    std::vector<SurvivalStat> survivalRates() const;     // at most 8
    std::vector<TrendPoint> trendByMonth() const;        // oldest month first, UTC months

    using TextOf = std::function<std::optional<std::string>(const MatchRecord&)>;
    using TextsOf = std::function<std::vector<std::string>(const MatchRecord&)>;
    // The set and non-empty values, sorted by UTF-16 code units.
    static std::vector<std::string> distinct(std::span<const MatchRecord> records, const TextOf& read);
    static std::vector<std::string> distinctMulti(std::span<const MatchRecord> records, const TextsOf& read);
    // (list id, player label of the list's latest match), sorted by lower-cased label.
    static std::vector<std::pair<std::string, std::string>> distinctListsWithLabels(std::span<const MatchRecord> records);

private:
    double avg(const std::function<std::int64_t(const MatchRecord&)>& value) const;
    // One side's text or texts, read in place (no copy per record).
    using SideText = const std::optional<std::string>& (*)(const MatchRecord&);
    using SideTexts = const std::vector<std::string>& (*)(const MatchRecord&);
    std::vector<StatBucket> bucketBy(SideText key) const;
    std::vector<StatBucket> bucketByMulti(SideTexts keys) const;
    std::vector<UnitTally> killTally(bool opponentSide) const;

    // Walks the records as references.
    struct Iterator {
        std::vector<const MatchRecord*>::const_iterator it;
        const MatchRecord& operator*() const { return **it; }
        Iterator& operator++() {
            ++it;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return it != other.it; }
    };
    struct Range {
        const std::vector<const MatchRecord*>& v;
        Iterator begin() const { return {v.begin()}; }
        Iterator end() const { return {v.end()}; }
    };
    Range all() const { return {records_}; }
    std::int64_t countResult(MatchResult result) const;

    std::vector<const MatchRecord*> records_;
};

}  // namespace tallyhorn
