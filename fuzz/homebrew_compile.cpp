// The pack compiler over any pack that reads: bad content never stops a compile (it becomes
// warnings and errors), the same pack compiles to the same catalogue, and a compile without
// errors gives a catalogue that the game-data reader takes.

#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/gamedata/game_data_file.h"
#include "core/homebrew/compile/homebrew_compiler.h"
#include "core/homebrew/homebrew_pack.h"
#include "core/util/format_error.h"
#include "fuzz_support.h"

namespace {

// A small game system and base catalogue in the JSON form, written once to a folder of the
// run's own: the compile context every input is compiled against.
const tallyhorn::HomebrewCompileContext& compileContext() {
    static const std::shared_ptr<const tallyhorn::HomebrewCompileContext> context = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("tallyhorn-fuzz-hb-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "System.json") << R"({"gameSystem": {"id": "sys", "name": "System", "revision": 1,
            "costTypes": [{"id": "pts", "name": "pts"}],
            "profileTypes": [
              {"id": "u", "name": "Unit", "characteristicTypes": [{"id": "t", "name": "T"}, {"id": "w", "name": "W"}]},
              {"id": "r", "name": "Ranged Weapons", "characteristicTypes": [{"id": "ra", "name": "A"}, {"id": "rk", "name": "Keywords"}]},
              {"id": "m", "name": "Melee Weapons", "characteristicTypes": [{"id": "ma", "name": "A"}, {"id": "mk", "name": "Keywords"}]},
              {"id": "ab", "name": "Abilities", "characteristicTypes": [{"id": "d", "name": "Description"}]}],
            "categoryEntries": [{"id": "inf", "name": "Infantry"}],
            "sharedRules": [{"id": "ds", "name": "Deep Strike"}]}})";
        std::ofstream(dir / "Base.json") << R"({"catalogue": {"id": "base", "name": "Base",
            "categoryEntries": [{"id": "fac", "name": "Faction: Fuzz"}, {"id": "bl", "name": "Battleline"}],
            "sharedRules": [{"id": "lh", "name": "Lethal Hits"}],
            "sharedSelectionEntries": [{"id": "off-gun", "name": "Gun", "type": "upgrade",
              "profiles": [{"name": "Gun", "typeName": "Ranged Weapons"}]}],
            "sharedSelectionEntryGroups": [{"id": "enh", "name": "Enhancements"}]}})";
        auto built = tallyhorn::HomebrewCompileContext::build(dir, "Base");
        std::filesystem::remove_all(dir);
        return built;
    }();
    return *context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const auto document = nlohmann::ordered_json::parse(fuzz::asText(data, size), nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) return 0;
    HomebrewPack pack;
    try {
        pack = HomebrewPack::fromJson(document);
    } catch (const FormatError&) {
        return 0;
    }
    const HomebrewCompileResult result = HomebrewCompiler(pack, compileContext()).compile();
    if (HomebrewCompiler(pack, compileContext()).compile().catalogue != result.catalogue)
        fuzz::broken("the same pack compiles to two catalogues");
    if (!result.ok()) return 0;
    try {
        (void)GameDataFile::catalogueFromText(result.catalogue.dump(), /*json=*/true);
    } catch (const FormatError&) {
        fuzz::broken("a compiled pack is not readable game data");
    }
    return 0;
}
