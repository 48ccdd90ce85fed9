// The roster panel's model on every rebuild: categories, tiles, combined tiles of attached units
// and the grouped profiles of each tile. Unchanged selections come from the grouping's cache.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/view/roster_panel_model.h"

namespace tallyhorn {
namespace {

// Makes a profile whose id is the type followed by i, so two profiles of one type and index share
// an id whatever their names.
Profile statLine(std::string name, std::string type, int i) {
    Profile p;
    // The id is built before type is moved into typeName below, since a moved-from string can no
    // longer be relied on.
    p.id = type + std::to_string(i);
    p.name = std::move(name);
    p.typeName = std::move(type);
    // The same value goes into all six characteristics and cycles with i: for i = 5 it is 12 * (5
    // % 4 + 1) = 24, written as 24".
    for (const char* n : {"Range", "A", "BS", "S", "AP", "D"})
        p.characteristics.emplace_back(n, n, std::to_string(12 * (i % 4 + 1)) + "\"");
    p.characteristics.emplace_back("Keywords", "kw", i % 5 == 0 ? "Blast, One Shot" : "Assault, Heavy");
    return p;
}

// About 2,000 points: 24 units of 5 to 10 models with weapons and abilities, 4 leaders attached.
ArmyList panelList() {
    ArmyList list("list", "Benchmark", "wh40k-10e");
    auto force = std::make_shared<Force>("f", "Army Roster", "cat", "Imperium - Space Marines", "1");
    // Units 24 to 27 are the leaders. Ids stay unique over all 28, but names repeat after 20, so
    // u20 is called "Unit 0" just as u0 is.
    for (int u = 0; u < 28; ++u) {
        auto unit = std::make_unique<Selection>("u" + std::to_string(u), "Unit " + std::to_string(u % 20), "link::e" + std::to_string(u), 1);
        unit->type = "unit";
        unit->categories = std::vector<Category>{Category{true, "c" + std::to_string(u % 5), "l", "Cat", {}, {}}};
        unit->costs = std::vector<Cost>{Cost{"pts", "t", "75"}};
        unit->profiles = std::vector<Profile>{statLine(unit->name, "Unit", u)};
        // Each ability starts as a stat line for its id and names; its characteristics are then
        // replaced by a single description.
        for (int a = 0; a < 4; ++a) {
            Profile ability = statLine("Ability " + std::to_string(a), "Abilities", a);
            ability.characteristics = {Characteristic("Description", "d", "Once per battle, this unit can do something.")};
            unit->profiles->push_back(ability);
        }
        // The leaders point at the first four units by id: u24 at u0, up to u27 at u3.
        if (u >= 24) unit->attached = "u" + std::to_string(u - 24);
        // The model count follows the unit number: u7 gets 5 + 7 % 6 = 6 models.
        for (int m = 0; m < 5 + u % 6; ++m) {
            auto model = std::make_unique<Selection>("m" + std::to_string(u) + "_" + std::to_string(m), "Marine", "e::m", 1);
            model->type = "model";
            for (int w = 0; w < 3; ++w) {
                auto gun = std::make_unique<Selection>("w" + std::to_string(u) + "_" + std::to_string(m) + "_" + std::to_string(w),
                                                       "Gun " + std::to_string(w), "e::w" + std::to_string(w), 1);
                // The index passed is w alone, so every "Gun 1" in the list carries an equal
                // profile with an equal id, while the selections around them have ids of their
                // own.
                gun->profiles = std::vector<Profile>{statLine("Gun " + std::to_string(w), "Ranged Weapons", w)};
                model->addChild(std::move(gun));
            }
            unit->addChild(std::move(model));
        }
        force->addSelection(std::move(unit));
    }
    list.addForce(force);
    return list;
}

// Walks each force as the panel would and returns how many tiles have at least one weapon group.
// The count gives the caller a result to hand to DoNotOptimize.
std::size_t rebuild(const ArmyList& list, RosterGrouping& grouping, const KilledUnitIds& killed,
                    const std::vector<CategoryEntry>& candidates) {
    std::size_t tiles = 0;
    for (const auto& force : list.forces()) {
        // One vector serves all categories of a force and the killed entries after them, and is
        // dropped before the next force.
        std::vector<CombinedSelection> keep;
        for (const auto& category : RosterPanelModel::categoriesFor(*force, list, candidates, killed))
            for (const Selection* s : RosterPanelModel::selectionsForCategory(category, *force, list, killed, grouping, keep)) {
                tiles += grouping.groupedProfilesFor(*s).weapons.size() > 0;
            }
        RosterPanelModel::killedEntries(*force, killed, grouping, keep);
    }
    // The sweep comes once, after the last force, when every tile of this rebuild has asked for
    // its grouping.
    grouping.sweep();
    return tiles;
}

void BM_RosterPanelModelRebuild(benchmark::State& state) {
    const ArmyList list = panelList();
    std::vector<CategoryEntry> candidates;
    // The candidate ids c0 to c4 are the category ids that panelList hands out by u % 5.
    for (int c = 0; c < 5; ++c) candidates.push_back(CategoryEntry{"c" + std::to_string(c), "Cat " + std::to_string(c)});
    RosterGrouping grouping;
    // u3 is also the unit that leader u27 is attached to.
    const KilledUnitIds killed{"u3"};
    // This untimed rebuild fills the grouping's cache; the count is read after it, so first-time
    // groupings stay out of regrouped_per_build.
    rebuild(list, grouping, killed, candidates);
    const auto before = grouping.computedCount();
    for (auto _ : state) benchmark::DoNotOptimize(rebuild(list, grouping, killed, candidates));
    // Only the combined tiles, made anew on every build, are grouped again.
    state.counters["regrouped_per_build"] =
        static_cast<double>(grouping.computedCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RosterPanelModelRebuild)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallyhorn
