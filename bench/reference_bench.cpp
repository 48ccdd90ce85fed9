// The 10th-edition reference: converting the site's bundle to tables, and loading the tables'
// cache file. The inputs are generated at the sizes of the real site's data (a 20 MB bundle,
// a 30 MB cache) from rows shaped like the site's.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>

#include <nlohmann/json.hpp>

#include "core/reference/bundle_converter.h"
#include "core/reference/reference_tables.h"

using namespace tallyhorn;

namespace {

// One datasheet row in the bundle's literal form: unquoted keys, "!0"/"!1", single-quoted and
// template texts with typographic quotes, as the minifier writes them.
std::string bundleRow(int i) {
    const std::string n = std::to_string(i);
    return "{id:\"ds-" + n + "\",name:'Unit \\u2019" + n + "',legend:`A long “legend” text of unit " + n +
           " that runs on for a while, as real ones do.`,role:\"Battleline\",loadout:\"Every model is "
           "equipped with: bolt rifle; bolt pistol; close combat weapon.\",virtual:!1,isLegends:!0,"
           "publicationId:\"pub-" + std::to_string(i % 40) + "\",damagedW:null,transport:\"\",order:" + n + "}";
}

std::string generatedBundle(std::size_t bytes) {
    std::string out = "function e(e){return e?{mounted:!0,root:e}:null}export const meta={data_version:1742};"
                      "export const data={datasheet:[";
    for (int i = 0; out.size() < bytes; ++i) {
        if (i) out += ',';
        out += bundleRow(i);
    }
    out += "],detachment:[{id:\"d-1\",name:\"Gladius Task Force\"}],stratagem:[]};export default e;";
    return out;
}

// A cache file of the size of the site's converted data.
std::string generatedCache(std::size_t bytes) {
    nlohmann::ordered_json tables = nlohmann::ordered_json::object();
    auto& rows = tables["datasheet"] = nlohmann::ordered_json::array();
    std::size_t size = 0;
    for (int i = 0; size < bytes; ++i) {
        nlohmann::ordered_json row = {{"id", "ds-" + std::to_string(i)},
                                      {"name", "Unit " + std::to_string(i)},
                                      {"legend", "A long legend text of unit " + std::to_string(i) + " that runs on for a while."},
                                      {"role", "Battleline"},
                                      {"virtual", false},
                                      {"isLegends", i % 7 == 0},
                                      {"publicationId", "pub-" + std::to_string(i % 40)},
                                      {"order", i}};
        size += row.dump().size() + 1;
        rows.push_back(std::move(row));
    }
    tables["data_version"] = 1742;
    return tables.dump();
}

std::size_t heapInUse() { return mallinfo2().uordblks; }

void BM_ConvertBundle20MB(benchmark::State& state) {
    const std::string bundle = generatedBundle(20u << 20);
    for (auto _ : state) {
        auto tables = BundleConverter::parseBundle(bundle);
        benchmark::DoNotOptimize(tables);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bundle.size()));
}
BENCHMARK(BM_ConvertBundle20MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The load as the service does it; "memory_ratio" is the heap the loaded tables add, against the
// file's size.
void BM_LoadCache30MB(benchmark::State& state) {
    const std::string text = generatedCache(30u << 20);
    double ratio = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto tables = std::make_shared<const ReferenceTables>(ReferenceTables::parse(text.begin(), text.end()));
        ratio = static_cast<double>(heapInUse() - before) / static_cast<double>(text.size());
        benchmark::DoNotOptimize(tables);
    }
    state.counters["memory_ratio"] = ratio;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadCache30MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
