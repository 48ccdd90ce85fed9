// Building the homebrew compile context of an installed faction (done once per base catalogue
// file change) and compiling a pack against it (done on every save of the pack).
#include <benchmark/benchmark.h>

#include "core/homebrew/compile/homebrew_compile_context.h"
#include "core/homebrew/compile/homebrew_compiler.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace tallyhorn {
namespace {

// Finds the 11e data folder for both benchmarks below. A non-empty TALLYHORN_TEST_DATA replaces
// the compiled-in root, while an empty one counts as unset. A missing folder gives nullopt, which
// the callers turn into a skipped benchmark.
std::optional<std::filesystem::path> elevenEditionDir() {
    std::filesystem::path root = TALLYHORN_DEFAULT_TEST_DATA;
    if (const char* env = std::getenv("TALLYHORN_TEST_DATA"); env && *env) root = env;
    auto dir = root / "gamedata" / "wh40k-11e";
    if (!std::filesystem::is_directory(dir)) return std::nullopt;
    return dir;
}

void BM_HomebrewContextBuild(benchmark::State& state) {
    const auto dir = elevenEditionDir();
    if (!dir) return state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
    for (auto _ : state) benchmark::DoNotOptimize(HomebrewCompileContext::build(*dir, "Tyranids"));
}
// The count is fixed at three, so the library does not repeat the build until its minimum time is
// reached.
BENCHMARK(BM_HomebrewContextBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

// A pack of 40 squads with two weapons and a wargear choice each, and 4 detachments.
HomebrewPack benchPack(const HomebrewCompileContext& context) {
    HomebrewPack pack;
    pack.id = "bench";
    pack.name = "Bench";
    pack.baseCatalogueName = "Tyranids";
    for (int u = 0; u < 40; ++u) {
        const std::string n = std::to_string(u);
        HbUnit unit;
        unit.id = "u" + n;
        unit.name = "Squad " + n;
        unit.minModels = 5;
        unit.maxModels = 10;
        unit.keywords = {"Infantry", "Swarm"};
        unit.coreAbilities = {"Deadly Demise D3", "Deep Strike"};
        HbWeapon gun;
        gun.id = "gun" + n;
        gun.name = "Gun " + n;
        // Relies on a new HbWeapon already holding a profile, since front() needs a non-empty
        // vector.
        gun.profiles.front().keywords = "Lethal Hits, Sustained Hits 1";
        // The braces copy the gun, so its fields must be set before this line; the local one still
        // serves for its id below.
        unit.weapons = {gun};
        HbModelType model;
        model.id = "m" + n;
        HbWargearSlot slot;
        slot.id = "s";
        HbWeaponOption own, official;
        own.weapons.emplace_back().weaponId = gun.id;
        // One option names the pack's own gun by id, the other a base weapon by name, so both
        // kinds of reference are compiled. The context must hold at least one weapon for begin()
        // to be read.
        official.weapons.emplace_back().baseWeaponName = context.weaponIds.begin()->first;
        slot.options = {own, official};
        model.wargear = {slot};
        unit.models = {model};
        pack.units.push_back(unit);
    }
    for (int d = 0; d < 4; ++d) {
        HbDetachment detachment;
        detachment.id = "d" + std::to_string(d);
        detachment.name = "Host " + std::to_string(d);
        for (int e = 0; e < 4; ++e) {
            HbEnhancement enhancement;
            // The detachment's id goes into the enhancement's, keeping it unique across the pack:
            // d = 2, e = 3 gives "d2e3".
            enhancement.id = detachment.id + "e" + std::to_string(e);
            enhancement.name = "Relic " + enhancement.id;
            // Odd numbers are upgrades, so each detachment has two of them (e = 1 and 3) and two
            // plain enhancements.
            enhancement.isUpgrade = e % 2 == 1;
            detachment.enhancements.push_back(enhancement);
        }
        pack.detachments.push_back(detachment);
    }
    return pack;
}

void BM_HomebrewCompile(benchmark::State& state) {
    const auto dir = elevenEditionDir();
    if (!dir) return state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
    // Context and pack are made once, before the timed loop. Each iteration then constructs a
    // fresh compiler over the same two objects, so its construction is part of the measured time.
    const auto context = HomebrewCompileContext::build(*dir, "Tyranids");
    const HomebrewPack pack = benchPack(*context);
    for (auto _ : state) benchmark::DoNotOptimize(HomebrewCompiler(pack, *context).compile());
}
BENCHMARK(BM_HomebrewCompile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallyhorn
