// One reference search over an index of 20,000 records (units with keywords, stratagems,
// enhancements, detachments, factions, rules), as the Reference tab runs it per keystroke.
// Aim: median under 5 ms, p95 under 15 ms per query.

#include <benchmark/benchmark.h>

#include "core/reference/reference_search.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using namespace tallyhorn;

Stratagem stratagemNamed(std::string id, std::string name) {
    Stratagem s;
    s.id = std::move(id);
    s.name = std::move(name);
    return s;
}

const ReferenceSearchIndex& bigIndex() {
    static const ReferenceSearchIndex index = [] {
        ReferenceSearchIndex i;
        const char* words[] = {"Intercessor", "Terminator", "Boyz", "Warrior", "Lord", "Sergeant", "Knight",
                               "Squad", "Assault", "Heavy", "Gravis", "Armour", "T'au", "Striker", "Veteran"};
        auto name = [&](int n) {
            return std::string(words[n % 15]) + " " + words[(n / 15) % 15] + " " + std::to_string(n);
        };
        for (int f = 0; f < 40; ++f) i.factions.push_back("Faction " + std::string(words[f % 15]) + " " + std::to_string(f));
        for (int d = 0; d < 400; ++d) i.detachments.emplace_back("Detachment " + name(d), i.factions[d % 40]);
        for (int u = 0; u < 12000; ++u) {
            auto row = std::make_shared<const ReferenceJson>(ReferenceJson{{"isLegends", u % 10 == 0}});
            i.units.push_back({Unit{"u" + std::to_string(u), name(u), row}, {i.factions[u % 40], i.factions[(u + 7) % 40]}});
            i.unitKeywords.push_back({"u" + std::to_string(u), {"Infantry", words[u % 15], "Imperium"}});
        }
        for (int s = 0; s < 4000; ++s) i.stratagems.push_back({stratagemNamed("s" + std::to_string(s), name(s + 3)), "Detachment " + name(s % 400)});
        for (int e = 0; e < 2500; ++e) {
            Enhancement x;
            x.name = name(e + 11);
            x.raw = std::make_shared<const ReferenceJson>(ReferenceJson::object());
            i.enhancements.push_back({x, "Detachment " + name(e % 400)});
        }
        for (int c = 0; c < 1060; ++c)
            i.coreRules.push_back({name(c + 5), "rule text of " + name(c + 5) + " with more words about movement and shooting", "s",
                                   "Section", "Core Rules"});
        i.prepare();
        return i;
    }();
    return index;
}

// One query per run (the argument picks it), with a priority faction on odd arguments, so the
// slowest query shows on its own line.
void BM_ReferenceSearch(benchmark::State& state) {
    const ReferenceSearchIndex& index = bigIndex();
    static const std::vector<std::string> queries = {"in", "terminator", "heavy squad", "t'au", "armour", "zzz", "lord 12", "vet"};
    const auto q = static_cast<std::size_t>(state.range(0));
    const std::optional<std::string> priority = q % 2 ? std::optional<std::string>("Faction Lord 4") : std::nullopt;
    for (auto _ : state) {
        auto hits = searchReferenceIndex(index, queries[q % queries.size()], priority);
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel(queries[q % queries.size()]);
}
BENCHMARK(BM_ReferenceSearch)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

}  // namespace
