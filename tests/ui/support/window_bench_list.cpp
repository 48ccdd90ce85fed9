/*
 * Builds a saved list of roughly 2,000 points by the steps a player takes: load the data, create
 * the roster, add units, open and save it. Loading has to finish first, because the force entry
 * and the units come from the rules state it fills. Missing data or a failed creation gives null
 * before a unit is added.
 */
#include "ui/support/window_bench_list.h"

#include "app/shell/app_controller.h"
#include "app/shell/list_library.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_state.h"
#include "support/add_unit.h"
#include "ui/support/ui_test_support.h"

#include <vector>

namespace tallyhorn::test {

std::shared_ptr<ArmyList> makeWindowBenchList(AppController& c, const std::string& name) {
    waitFor(c.gameData().loadGameSystem("wh40k-10e_main"));
    waitFor(c.gameData().loadCatalogue("wh40k-10e_main", "Imperium - Space Marines"));
    const GameSystem* system = c.pipeline().rulesState().gameSystem();
    if (!system || system->forceEntries.empty() || !c.pipeline().rulesState().catalogue()) return nullptr;
    // What the create dialog calls, nothing prepared beforehand: createRoster builds what it needs.
    auto created = c.library().createRoster(name, "wh40k-10e", "Imperium - Space Marines", system->forceEntries.front());
    waitFor(created);
    if (created.hasError()) return nullptr;
    std::shared_ptr<ArmyList> list = created.result();
    c.pipeline().loadArmyList(list);
    Force& force = *list->forces().front();
    std::vector<const SelectionEntry*> fill;
    for (const char* unit : {"Captain", "Intercessor Squad", "Lieutenant", "Assault Intercessor Squad", "Redemptor Dreadnought",
                             "Hellblaster Squad", "Predator Destructor", "Infernus Squad", "Eradicator Squad", "Terminator Squad"})
        for (const auto& e : c.pipeline().rulesState().sharedData().selectionEntriesFromLinks)
            if (e.name == unit && e.type != "upgrade") {
                fill.push_back(&e);
                break;
            }
    // Goes round the found units in order until the total reaches 2,000, so the last unit can
    // carry it past that. With no unit found the loop is skipped, which also keeps the modulo from
    // dividing by zero.
    for (std::size_t i = 0; !fill.empty() && CostService::calculateTotalPoints(*list, CostNames::ofList(*list)) < 2000; ++i) {
        addUnit(c, force, *fill[i % fill.size()]);
        c.pipeline().openForEdit(list, {.persist = false}).detach();
    }
    // Waited for, unlike the passes in the loop, so the save sees a settled list.
    auto opened = c.pipeline().openForEdit(list);
    waitFor(opened);
    auto saved = c.saveArmyList(list);
    waitFor(saved);
    return list;
}

}  // namespace tallyhorn::test
