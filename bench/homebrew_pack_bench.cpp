// Reading and writing a large homebrew pack document, as the pack store does for every pack at
// start-up and on every save.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "core/homebrew/homebrew_pack.h"

namespace tallyhorn {
namespace {

// A pack of 120 units with 3 model types, 4 weapons and 2 wargear slots each, and 6 detachments.
HomebrewPack largePack() {
    HomebrewPack pack;
    pack.name = "Bench";
    pack.baseCatalogueName = "Orks";
    // In total this makes 480 weapons, 360 model types and 720 wargear slots. With one option per
    // weapon in each slot, that is 2,880 options.
    for (int u = 0; u < 120; ++u) {
        HbUnit unit;
        unit.name = "Unit " + std::to_string(u);
        unit.keywords = {"Infantry", "Mob", "Orks"};
        unit.abilities = {HbAbility{.name = "Ability", .description = std::string(300, 'x')}};
        for (int w = 0; w < 4; ++w) {
            HbWeapon weapon;
            weapon.name = "Weapon " + std::to_string(w);
            // Added after whatever profiles a new HbWeapon starts with.
            weapon.profiles.push_back(HbWeaponProfile{.name = "Alt", .melee = true});
            unit.weapons.push_back(weapon);
        }
        // Must follow the weapon loop, as each slot takes its options from the finished
        // unit.weapons.
        for (int m = 0; m < 3; ++m) {
            HbModelType model;
            model.name = "Model " + std::to_string(m);
            for (int s = 0; s < 2; ++s) {
                HbWargearSlot slot;
                for (const HbWeapon& weapon : unit.weapons)
                    slot.options.push_back(HbWeaponOption{.weapons = {HbWeaponRef{weapon.id, std::nullopt, std::nullopt}}});
                model.wargear.push_back(slot);
            }
            unit.models.push_back(model);
        }
        pack.units.push_back(unit);
    }
    for (int d = 0; d < 6; ++d) {
        HbDetachment detachment;
        detachment.name = "Detachment " + std::to_string(d);
        // resize fills the lists with default-constructed entries, 36 stratagems and 24
        // enhancements over the six detachments.
        detachment.stratagems.resize(6);
        detachment.enhancements.resize(4);
        pack.detachments.push_back(detachment);
    }
    return pack;
}

void BM_HomebrewPackRead(benchmark::State& state) {
    // The text is made once, in compact form, outside the timing; its size is reported as the
    // "bytes" counter.
    const std::string text = largePack().toJson().dump();
    state.counters["bytes"] = static_cast<double>(text.size());
    for (auto _ : state) {
        // Times both steps of a read, the JSON parse and the building of the pack from it, along
        // with freeing the results.
        HomebrewPack pack = HomebrewPack::fromJson(nlohmann::ordered_json::parse(text));
        benchmark::DoNotOptimize(pack);
    }
}
BENCHMARK(BM_HomebrewPackRead)->Unit(benchmark::kMillisecond);

void BM_HomebrewPackWrite(benchmark::State& state) {
    const HomebrewPack pack = largePack();
    for (auto _ : state) {
        // Times the building of the JSON document and its printing. The indent of 2 makes this
        // text longer than the compact one read above, so the "bytes" counter there does not
        // describe it.
        std::string text = pack.toJson().dump(2);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_HomebrewPackWrite)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallyhorn
