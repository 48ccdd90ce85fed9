// The stream overlay's state as each page poll builds it: both sides' unit cards (leaders
// merged, killed units apart, half of the cards open with their profile tables), then the JSON.
// Two lists of about 2,000 points each; the goal is a few requests per second per page.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/games/opponent_list_store.h"
#include "app/overlay/overlay_state_builder.h"
#include "app/settings/key_value_store.h"
#include "app/view/roster_view_state.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"

namespace tallyhorn {
namespace {

// Times building the overlay state and turning it into JSON, over two army lists made in memory.
// benchList assembles each list from the inside out, with statLine supplying the profiles, and the
// benchmark puts the lists and the view state into one OverlaySources before the loop, so only the
// build and the JSON are timed. The view state refers to units and weapons by id strings, so those
// must keep matching the ids that benchList composes.
Profile statLine(std::string name, std::string type, int i) {
    Profile p;
    // The id must be composed before type is moved into typeName below.
    p.id = type + std::to_string(i);
    p.name = std::move(name);
    p.typeName = std::move(type);
    for (const char* n : {"Range", "A", "BS", "S", "AP", "D"})
        p.characteristics.emplace_back(n, n, std::to_string(12 * (i % 4 + 1)) + "\"");
    p.characteristics.emplace_back("Keywords", "kw", i % 5 == 0 ? "Blast, One Shot" : "Assault, Heavy");
    return p;
}

// 28 units of 75 points with 5 to 10 models of three guns each, four abilities, 4 leaders.
std::shared_ptr<ArmyList> benchList(const std::string& id) {
    auto list = std::make_shared<ArmyList>(id, "Bench " + id, "wh40k-10e");
    auto force = std::make_shared<Force>("f", "Army Roster", "cat", "Imperium - Space Marines", "1");
    for (int u = 0; u < 28; ++u) {
        // Names repeat after twenty units, so u20 is called Unit 0 like u0, but the ids stay
        // unique.
        auto unit = std::make_unique<Selection>("u" + std::to_string(u), "Unit " + std::to_string(u % 20), "link::e" + std::to_string(u), 1);
        unit->type = "unit";
        unit->categories = std::vector<Category>{Category{true, "c" + std::to_string(u % 5), "l", "Cat", {}, {}}};
        unit->costs = std::vector<Cost>{Cost{"pts", "t", "75"}};
        unit->profiles = std::vector<Profile>{statLine(unit->name, "Unit", u)};
        for (int a = 0; a < 4; ++a) {
            Profile ability = statLine("Ability " + std::to_string(a), "Abilities", a);
            // Replaces the weapon-like values from statLine, since an ability has only a
            // description.
            ability.characteristics = {Characteristic("Description", "d", "Once per battle, this unit can do something.")};
            unit->profiles->push_back(ability);
        }
        // The last four units lead the first four: u24 joins u0, and u27 joins u3.
        if (u >= 24) unit->attached = "u" + std::to_string(u - 24);
        for (int m = 0; m < 5 + u % 6; ++m) {
            auto model = std::make_unique<Selection>("m" + std::to_string(u) + "_" + std::to_string(m), "Marine", "e::m", 1);
            model->type = "model";
            for (int w = 0; w < 3; ++w) {
                auto gun = std::make_unique<Selection>("w" + std::to_string(u) + "_" + std::to_string(m) + "_" + std::to_string(w),
                                                       "Gun " + std::to_string(w), "e::w" + std::to_string(w), 1);
                gun->profiles = std::vector<Profile>{statLine("Gun " + std::to_string(w), "Ranged Weapons", w)};
                model->addChild(std::move(gun));
            }
            unit->addChild(std::move(model));
        }
        force->addSelection(std::move(unit));
    }
    list->addForce(force);
    return list;
}

void BM_OverlayStateAndJson(benchmark::State& state) {
    // Both the view state and the opponent store receive this raw pointer, so the store is
    // declared first and destroyed last.
    auto kv = KeyValueStore::memory();
    OverlaySources sources;
    sources.state = std::make_shared<RosterViewState>(kv.get());
    sources.playerList = benchList("player");
    sources.opponent = std::make_shared<OpponentListStore>(kv.get());
    sources.opponent->list = benchList("opponent");
    for (int u = 0; u < 28; u += 2) sources.state->expandedUnits["u" + std::to_string(u)] = true;
    // The kills cover a unit with a leader (u3), one without (u7) and a leader itself (u25,
    // attached to u1).
    sources.state->player.killedUnitIds = {"u3", "u7", "u25"};
    sources.state->opponent.killedUnitIds = {"u5"};
    // The key joins the unit id u0, the gun's entry id e::w0 and its profile id, which statLine
    // made from "Ranged Weapons" and 0.
    sources.state->player.usage.usedWeaponCounts.set("u0::e::w0::Ranged Weapons0", 1);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const OverlayState overlay = buildOverlayState(sources, nullptr);
        const std::string json = overlay.toJsonText();
        bytes = json.size();
        benchmark::DoNotOptimize(json.data());
    }
    state.counters["jsonBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OverlayStateAndJson)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace tallyhorn
