// Every figure the statistics screen reads in one rebuild (the filter pass, then each
// statistic once), over 1,000 and 10,000 varied matches. `figuresOverRepeatedRecords` does the
// same statistics over 10,000 references to only 1,000 distinct records: the same work on a
// working set that stays in the caches, which tells the cost of the passes themselves from the
// cost of reading 10,000 records' memory.

#include "core/games/match_stats.h"
#include "core/games/match_stats_filter.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace tallyhorn {
namespace {

// Makes match records whose varied fields come from the index by remainders, so that the same
// count gives the same data in each run, and times MatchStats over them. Both benchmarks hand
// MatchStats a vector of pointers and read it through readEveryFigure; they differ in how the
// pointers are gathered. One filters a full list inside the timed loop, the other repeats a small
// list before it. The pointers lead into the vector of records, which must therefore stay alive
// and unchanged while they are used.
std::vector<MatchRecord> matches(int n) {
    const char* factions[] = {"Orks", "Aeldari", "Necrons", "Tyranids", "Custodes", "Drukhari"};
    std::vector<MatchRecord> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        PlayerScore me = PlayerScore::fresh({"Me", factions[i % 6], {"Det" + std::to_string(i % 4), "Det" + std::to_string(i % 3)}, "Bold"});
        PlayerScore them = PlayerScore::fresh({"Them", factions[(i * 7) % 6], {}, "Wary"});
        for (int r = 0; r < 5; ++r) {
            // For i = 13 the player's primary scores run 13, 14, 0, 1, 2 and the opponent's 5, 6,
            // 7, 8, 9, so totals of 30 and 35 before the player's secondary scores are added.
            me.rounds[static_cast<std::size_t>(r)].primary = (i + r) % 15;
            me.rounds[static_cast<std::size_t>(r)].secondary = (i * 3 + r) % 9;
            me.rounds[static_cast<std::size_t>(r)].cpAuto = 1;
            me.rounds[static_cast<std::size_t>(r)].cpSpent = (i + r) % 3;
            them.rounds[static_cast<std::size_t>(r)].primary = (i * 5 + r) % 15;
        }
        me.approach = i % 2 ? SecondaryApproach::fixed : SecondaryApproach::tactical;
        // Four neighbouring missions out of twelve, wrapping at the end: i = 10 gives Mission 10,
        // 11, 0 and 1, worth 0, 2, 4 and 6 points.
        for (int c = 0; c < 4; ++c)
            me.secondaries.push_back({.name = "Mission " + std::to_string((i + c) % 12), .status = SecondaryCardStatus::scored, .scoredVp = c * 2});
        for (int u = 0; u < 8; ++u) me.unitCounts.push_back({"Unit " + std::to_string((i + u) % 20), 1 + u % 2});
        GameScoreState g = GameScoreState::initial({.matchId = "m" + std::to_string(i), .name = "Game", .listId = "list" + std::to_string(i % 9),
                                                    .player = me, .opponent = them, .wtcScoring = i % 3 == 0,
                                                    .tags = {"league", "t" + std::to_string(i % 5)}});
        g.playerWentFirst = i % 2 == 0;
        // Odd events are stratagems and even ones kills, six of each. The opponent flag falls on
        // events 0, 3, 6 and 9, so on two of either kind.
        for (int e = 0; e < 12; ++e)
            g.events.push_back({.type = e % 2 ? GameEventType::stratagem : GameEventType::unitKilled, .isOpponent = e % 3 == 0,
                                .name = e % 2 ? "Strat " + std::to_string((i + e) % 15) : "Unit " + std::to_string((i + e) % 20), .cpCost = 1});
        DateTime at{1'700'000'000'000'000 + static_cast<std::int64_t>(i) * 3'600'000'000, true};
        out.push_back(MatchRecord::fromGame(g, at));
    }
    return out;
}

// Each statistic the screen reads, once.
void readEveryFigure(const MatchStats& s) {
    // DoNotOptimize keeps the compiler from dropping a result nobody uses; adding several results
    // together lets one call hold them all.
    benchmark::DoNotOptimize(s.wins() + s.losses() + s.draws());
    benchmark::DoNotOptimize(s.winRate() + s.avgPlayerVp() + s.avgVpDiff() + s.avgWtcDiff() + s.avgCpSpent());
    benchmark::DoNotOptimize(s.recordLabel());
    benchmark::DoNotOptimize(s.firstTurn().games + s.secondTurn().games + s.deployedFirst().games + s.deployedSecond().games);
    benchmark::DoNotOptimize(s.byPlayerFaction().size() + s.byPlayerDetachment().size() + s.byPlayerDisposition().size() +
                             s.byOpponentFaction().size() + s.byOpponentDisposition().size());
    benchmark::DoNotOptimize(s.scoreDistribution().size() + s.perRound().size() + s.perRoundCp().size());
    benchmark::DoNotOptimize(s.secondaryPerformance(true).size() + s.secondaryPerformance(false).size());
    benchmark::DoNotOptimize(s.mostUsedStratagems().size() + s.mostTakenUnits().size() + s.mostLostUnits().size() +
                             s.opponentUnitsDestroyed().size() + s.survivalRates().size() + s.trendByMonth().size());
}

void allFigures(benchmark::State& state) {
    const auto all = matches(static_cast<int>(state.range(0)));
    // The records carry the tag as "league", so they reach the statistics only if matches()
    // ignores case.
    const MatchStatsFilter filter{.tag = "League"};
    for (auto _ : state) {
        // Gathered anew in each iteration because the filter pass is part of the measured rebuild.
        std::vector<const MatchRecord*> passed;
        for (const auto& r : all)
            if (filter.matches(r)) passed.push_back(&r);
        readEveryFigure(MatchStats(passed));
        // The filter sheet's options come from the whole list.
        benchmark::DoNotOptimize(MatchStats::distinctListsWithLabels(all).size());
        benchmark::DoNotOptimize(MatchStats::distinctMulti(all, [](const MatchRecord& r) { return r.game().tags; }).size());
    }
}

void figuresOverRepeatedRecords(benchmark::State& state) {
    const auto distinct = matches(1000);
    std::vector<const MatchRecord*> all;
    // An argument of 10000 adds the same 1,000 pointers ten times. The division drops any
    // remainder, so arguments should be multiples of 1000.
    for (std::int64_t k = 0; k < state.range(0) / 1000; ++k)
        for (const auto& r : distinct) all.push_back(&r);
    for (auto _ : state) readEveryFigure(MatchStats(all));
}
BENCHMARK(allFigures)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(figuresOverRepeatedRecords)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallyhorn
