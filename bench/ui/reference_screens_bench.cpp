// The reference screens' two costly draws: the datasheet of the largest fixture unit, and a
// full answer of 40 search hits grouped by kind.
#include "app/settings/preference_store.h"
#include "app/base/service_registry.h"
#include "core/reference/reference_search.h"
#include "support/test_data.h"
#include "ui/reference/reference_hit_list.h"
#include "ui/reference/reference_searchable_body.h"
#include "ui/reference/reference_unit_detail_screen.h"
#include "ui/support/ui_test_support.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

ReferenceJson largestFixtureUnit() {
    const ReferenceJson units = ReferenceJson::parse(
        test::readFile(std::filesystem::path(TALLYHORN_TEST_FIXTURES) / "reference" / "datasheet_units.json"));
    ReferenceJson largest;
    std::size_t size = 0;
    for (const auto& unit : units)
        if (const std::size_t s = unit.dump().size(); s > size) {
            size = s;
            largest = unit;
        }
    return largest;
}

void BM_ReferenceDatasheetOfTheLargestFixtureUnit(benchmark::State& state) {
    test::resetUiState();
    const ReferenceJson details = largestFixtureUnit();
    const Unit unit{"bench", "Bench Unit", std::make_shared<const ReferenceJson>(ReferenceJson::object())};
    const std::vector<ArmyRule> rules{{"ar", "Oath of Moment", "Re-roll."}};
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    window.resize(1280, 900);
    window.show();
    for (auto _ : state) {
        QWidget* sheet = ReferenceUnitDetailScreen::buildDatasheet(details, unit, rules);
        layout->addWidget(sheet);
        sheet->show();
        QCoreApplication::processEvents();  // laid out and painted once
        delete sheet;
    }
    test::resetUiState();
}
BENCHMARK(BM_ReferenceDatasheetOfTheLargestFixtureUnit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceFortyGroupedHits(benchmark::State& state) {
    test::resetUiState();
    std::vector<ReferenceSearchResult> hits;
    const ReferenceItemType kinds[] = {ReferenceItemType::faction, ReferenceItemType::detachment, ReferenceItemType::unit,
                                       ReferenceItemType::stratagem, ReferenceItemType::enhancement, ReferenceItemType::coreRule};
    for (int i = 0; i < 40; ++i)
        hits.push_back({"Intercessor hit " + std::to_string(i), kinds[i % 6], std::string("Gladius"), std::string("Space Marines")});
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* body = new ReferenceSearchableBody(new QLabel(QStringLiteral("content")), {}, {}, nullptr, 760);
    layout->addWidget(body);
    window.resize(1280, 900);
    window.show();
    // The hits show only under a query of two characters or more; with an empty field the body
    // keeps its content and the loop would time nothing.
    auto* field = body->findChild<QLineEdit*>();
    if (!field) {
        state.SkipWithError("the search body has no field");
        return;
    }
    field->setText(QStringLiteral("int"));
    test::processEvents();
    for (auto _ : state) {
        body->showHits(hits);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // What was drawn, so a run that shows no hits stands out.
    const auto* list = body->findChild<ReferenceHitList*>(QStringLiteral("referenceHits"));
    state.counters["cards"] = list ? list->cardCount() : 0;
    test::resetUiState();
}
BENCHMARK(BM_ReferenceFortyGroupedHits)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tallyhorn
