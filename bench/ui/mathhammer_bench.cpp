// One modifier change in the attack calculator, from the change to the redrawn results: 16
// targets (six built-in, ten custom) recomputed for five attacking units.
#include "app/account/secure_storage_service.h"
#include "app/settings/preference_store.h"
#include "app/base/service_registry.h"
#include "core/dice/mathhammer_calculation.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "ui/dice/custom_target_editor.h"
#include "ui/dice/mathhammer_screen.h"
#include "ui/support/ui_test_support.h"

#include <benchmark/benchmark.h>

namespace tallyhorn {
namespace {

// Builds a weapon profile in which only attacks, strength, damage and keywords vary; range, BS and
// AP are the same for every weapon here.
Profile weapon(const std::string& name, const std::string& a, const std::string& s, const std::string& d,
               const std::string& keywords) {
    Profile p;
    p.name = name;
    for (auto [n, v] : std::vector<std::pair<std::string, std::string>>{
             {"Range", "24\""}, {"A", a}, {"BS", "3+"}, {"S", s}, {"AP", "-1"}, {"D", d}, {"Keywords", keywords}})
        p.characteristics.emplace_back(n, "", v);
    return p;
}

void BM_MathhammerModifierChange(benchmark::State& state) {
    test::resetUiState();
    std::shared_ptr<PreferenceStore> prefs{PreferenceStore::memory()};
    // The preferences are held in memory, and both services are registered before the screen is
    // made.
    ServiceRegistry::shared().put<PreferenceStore>(prefs);
    ServiceRegistry::shared().put<SecureStorageService>(std::make_shared<SecureStorageService>());
    std::vector<Profile> profiles{weapon("Bolt rifle", "2", "4", "1", "Assault, Heavy"),
                                  weapon("Plasma", "D3", "8", "2", "Hazardous"),
                                  weapon("Melta", "1", "9", "D6", "Melta 2"),
                                  weapon("Heavy bolter", "3", "5", "2", "Sustained Hits 1")};
    InsertionOrderedMap<int> counts;
    // Counts are looked up by profile key, not by position; the first unit carries two of each
    // weapon.
    for (const Profile& p : profiles) counts.set(profileKey(p), 2);
    auto screen = std::make_unique<MathHammerScreen>(
        mathhammerArguments({"u1", "Unit 1", "e", 1, 100}, profiles, counts));
    while (screen->isLoading()) test::processEvents(1);
    // Adds units 2 to 5 beside the one the screen opened with, making five attackers. Each has a
    // gun of its own with strength 3 + i and one shared weapon: unit 2 takes index 2, the Melta,
    // and unit 5 wraps round to index 1, the Plasma.
    for (int i = 2; i <= 5; ++i) {
        Selection s;
        s.id = "u" + std::to_string(i);
        s.name = "Unit " + std::to_string(i);
        std::vector<Profile> own{weapon("Gun " + std::to_string(i), "D6", std::to_string(3 + i), "D3", "Torrent"),
                                 profiles[static_cast<std::size_t>(i % 4)]};
        InsertionOrderedMap<int> c;
        for (const Profile& p : own) c.set(profileKey(p), 3);
        screen->addAttacker(MathhammerAttacker(c, s, own, CostNames{}));
    }
    for (int i = 0; i < 10; ++i) screen->addCustomTarget();
    // Each new target opens its editor; the last one is closed before timing.
    test::processEvents();
    // The editor pointer can be null, so it is checked before the dialog is dismissed.
    if (CustomTargetEditor* editor = screen->editor()) editor->reject();
    test::processEvents();
    int hit = 0;
    for (auto _ : state) {
        // Goes 0, 1, -1, 1 and so on, so each pass sets a value different from the last and none
        // repeats the current setting.
        hit = hit == 1 ? -1 : 1;
        screen->changeSettings([hit](MathhammerSettings& s) { s.hitModifier = hit; });
    }
    // Read while the screen still exists; it lets the report confirm how many targets each pass
    // worked on.
    state.counters["targets"] = static_cast<double>(screen->calculation().targetDefinitions().size());
    // The screen is destroyed before the shared UI state is reset beneath it.
    screen.reset();
    test::resetUiState();
}
// The whole benchmark is run five times and only the aggregates, such as mean and median, are
// reported.
BENCHMARK(BM_MathhammerModifierChange)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tallyhorn
