// Text import: reading a 2,000-point list text, and the detachment scan over every installed
// 11th-edition catalogue file.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/textimport/detachment_catalogue_scan.h"
#include "core/textimport/text_format_registry.h"

namespace fs = std::filesystem;
using namespace tallyhorn;

namespace {

fs::path elevenDir() {
    fs::path root = TALLYHORN_DEFAULT_TEST_DATA;
    if (const char* env = std::getenv("TALLYHORN_TEST_DATA"); env && *env) root = env;
    return root / "gamedata" / "wh40k-11e";
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// An official-app export of 25 units of about 80 points each, with bullets and wargear.
std::string bigListText() {
    std::string text = "Big List (2000 Points)\nSpace Marines\nGladius Task Force (2 Detachment Points)\n"
                       "Strike Force (2000 Points)\nTake and Hold\n\nCHARACTERS\n\n";
    for (int i = 0; i < 25; ++i) {
        text += "Intercessor Squad " + std::to_string(i) + " (80 Points)\n";
        text += "• 1x Intercessor Sergeant 1x Bolt pistol 1x Bolt rifle • 4x Intercessor 4x Bolt rifle\n";
        text += "• 5 Intercessors with bolt rifle, bolt pistol and astartes chainsword\n";
        text += "• Enhancements: Artificer Armour\n• Keywords: Infantry, Battleline, Imperium\n\n";
    }
    return text + "Exported with App Version: v1 (1)\n";
}

void BM_ParseListText2000(benchmark::State& state) {
    const std::string text = bigListText();
    for (auto _ : state) {
        auto parsed = parseTextFormat(text);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_ParseListText2000)->Unit(benchmark::kMillisecond);

void BM_DetachmentScanRealFiles(benchmark::State& state) {
    const fs::path dir = elevenDir();
    if (!fs::exists(dir)) {
        state.SkipWithError("wh40k-11e data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(dir))
        if (f.path().extension() == ".json" && f.path().stem() != "Warhammer 40,000") names.push_back(f.path().stem().string());
    std::sort(names.begin(), names.end());
    const DetachmentCatalogueScan::RawReader read = [&](const std::string& name) -> std::optional<std::string> {
        return readText(dir / (name + ".json"));
    };
    // A long line of many fragments, and unit names for the refinement.
    const std::string line = "Kauyon, Mont'ka and Retaliation Cadre, Berzerker Warband und Gladius Task Force, "
                             "Some Made Up Detachment y Another Made Up One et A Third";
    const std::vector<std::string> units = {"Crisis Battlesuits", "Commander in Enforcer Battlesuit", "Strike Team"};
    for (auto _ : state) {
        auto winner = DetachmentCatalogueScan::catalogueFieldingDetachments(names, read, line, "", units);
        benchmark::DoNotOptimize(winner);
    }
}
BENCHMARK(BM_DetachmentScanRealFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
