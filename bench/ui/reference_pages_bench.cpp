// The reference pages' largest draws: a faction of 150 units, a stratagem list of 60, and the
// redraw after one phase-chip toggle.
#include "app/reference/reference_data_provider.h"
#include "ui/reference/reference_faction_detail_screen.h"
#include "ui/reference/reference_provider.h"
#include "ui/reference/stratagems_widget.h"
#include "ui/support/ui_test_support.h"

#include "ui/widgets/scroll_anchor.h"

#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// Answers from fixed data with futures that are already complete, so no file reading or background
// loading enters the timings. The faction asked for is ignored.
class BenchProvider : public ReferenceDataProvider {
public:
    Future<std::vector<Unit>> getUnitsByFaction(std::string, bool) override {
        std::vector<Unit> units;
        // Names run downwards from "Unit 1000" to "Unit 851", and every tenth unit, 15 in all, is
        // marked as Legends.
        for (int i = 0; i < 150; ++i)
            units.push_back({"u" + std::to_string(i), "Unit " + std::to_string(1000 - i),
                             std::make_shared<const ReferenceJson>(ReferenceJson{{"isLegends", i % 10 == 0}})});
        return Future<std::vector<Unit>>::ready(std::move(units));
    }
    Future<std::vector<std::string>> getDetachmentsByFaction(std::string) override {
        return Future<std::vector<std::string>>::ready({"Gladius Task Force", "Ironstorm Spearhead", "Firestorm Assault Force"});
    }
    Future<std::vector<ArmyRule>> getArmyRulesByFaction(std::string) override {
        return Future<std::vector<ArmyRule>>::ready({{"ar", "Oath of Moment", "Re-roll **hit** rolls."}});
    }
};

// Phase, turn and cost cycle with periods of 5, 3 and 2, so each phase gets 12 stratagems and each
// pairing of phase and turn gets 4. Number 7, for example, is in the shooting phase, on the
// opponent's turn, and costs 2.
std::vector<Stratagem> sixtyStratagems() {
    const char* phases[] = {"commandPhase", "movementPhase", "shootingPhase", "chargePhase", "fightPhase"};
    const char* keys[] = {"yourturn", "opponentsturn", "eitherplayer"};
    std::vector<Stratagem> out;
    for (int i = 0; i < 60; ++i) {
        Stratagem s;
        s.id = "s" + std::to_string(i);
        s.name = "Stratagem " + std::to_string(i);
        s.key = keys[i % 3];
        s.phases = {phases[i % 5]};
        s.cpCost = 1 + i % 2;
        s.whenRules = "Your Shooting phase.";
        s.targetRules = "One unit from your army.";
        s.effectRules = "Until the end of the phase, improve the Armour Penetration of its weapons by 1.";
        out.push_back(std::move(s));
    }
    return out;
}

// The widget is declared before the layout because members are built in that order and the layout
// is installed on the widget, which then owns it.
struct Window {
    QWidget widget;
    QVBoxLayout* layout = new QVBoxLayout(&widget);
    Window() {
        widget.resize(1280, 900);
        widget.show();
    }
};

void BM_ReferenceFactionOf150Units(benchmark::State& state) {
    test::resetUiState();
    auto provider = std::make_shared<BenchProvider>();
    // The hook is set before a page is made, so that the page draws on the fixed data. The lambda
    // shares ownership of the provider until the hook is replaced.
    setReferenceProviderHookForTests([provider](const EditionReferenceSource&) -> std::shared_ptr<ReferenceDataProvider> { return provider; });
    Window window;
    for (auto _ : state) {
        auto* page = new ReferenceFactionDetailScreen(QStringLiteral("Space Marines"));
        window.layout->addWidget(page);
        QCoreApplication::processEvents();  // loaded, laid out and painted once
        // Deleting the page also takes it out of the layout, so the next pass starts with an empty
        // window. The deletion is part of the measured time.
        delete page;
    }
    // Clears the hook so that benchmarks run later in the same process do not get this provider.
    setReferenceProviderHookForTests({});
    test::resetUiState();
}
// Wall-clock time is reported, so time spent waiting counts as well as processor time.
BENCHMARK(BM_ReferenceFactionOf150Units)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceSixtyStratagems(benchmark::State& state) {
    test::resetUiState();
    // Made once outside the loop, so the passes time the widget and not the building of its data.
    const auto stratagems = sixtyStratagems();
    Window window;
    for (auto _ : state) {
        auto* list = new StratagemsWidget(stratagems, {}, std::nullopt);
        window.layout->addWidget(list);
        QCoreApplication::processEvents();
        delete list;
    }
    test::resetUiState();
}
BENCHMARK(BM_ReferenceSixtyStratagems)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferencePhaseChipToggle(benchmark::State& state) {
    test::resetUiState();
    Window window;
    // One list serves all passes, unlike the benchmark above: building and first drawing it stay
    // outside the timing, and each pass starts from the filter state the last one left.
    auto* list = new StratagemsWidget(sixtyStratagems(), {}, std::nullopt);
    window.layout->addWidget(list);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        list->filter()->toggle("shootingPhase");
        QCoreApplication::processEvents();
        // processEvents does not by itself deliver deferred deletions here, since no outer event
        // loop is running. Sending them explicitly destroys widgets released with deleteLater
        // within the pass, instead of letting them pile up and slow later ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    test::resetUiState();
}
BENCHMARK(BM_ReferencePhaseChipToggle)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same toggle where the pages show the list: in a scroll area with the scroll anchor that
// keeps the chips in place, so only what is on screen is drawn.
void BM_ReferencePhaseChipToggleInItsPage(benchmark::State& state) {
    test::resetUiState();
    Window window;
    auto* scroll = new QScrollArea;
    // Makes the list follow the width of the viewport, while its height may exceed it and scroll.
    scroll->setWidgetResizable(true);
    new ScrollAnchorSliver(scroll);
    auto* list = new StratagemsWidget(sixtyStratagems(), {}, std::nullopt);
    // The scroll area takes ownership of the list, and the window takes the scroll area through
    // its layout, so both go when the window is destroyed.
    scroll->setWidget(list);
    window.layout->addWidget(scroll);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        list->filter()->toggle("shootingPhase");
        QCoreApplication::processEvents();
        // As in the benchmark without a scroll area, each pass pays for destroying what its own
        // toggle discarded.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    test::resetUiState();
}
BENCHMARK(BM_ReferencePhaseChipToggleInItsPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tallyhorn
