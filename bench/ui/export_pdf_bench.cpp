// The list PDF of a 2,000-point Space Marines list of real 10e data: the block layout and the
// drawing of the document, as the export does them (without the save dialog).
#include "core/util/log.h"
#include "support/test_data.h"
#include "ui/export/export_pdf_roster.h"
#include "ui/export/pdf_writer.h"

#include <benchmark/benchmark.h>

namespace tallyhorn {
namespace {

void BM_ListPdf(benchmark::State& state) {
    const auto data = test::gameDataDir("wh40k-10e");
    if (!data) {
        state.SkipWithError("wh40k-10e game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    static test::PdfRosterWorld* world = new test::PdfRosterWorld(test::realGameData(*data));
    const std::string header = RosterTextExporter::buildRosterHeaderTitle(*world->list, false);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto blocks = world->blocks();
        bytes = static_cast<std::size_t>(pdf_writer::writeListPdf(header, blocks).size());
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["points"] = static_cast<double>(CostService::calculateTotalPoints(*world->list, CostNames::ofList(*world->list)));
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListPdf)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallyhorn
