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

#include "core/gamedata/game_data_file.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"
#include "core/textimport/detachment_catalogue_scan.h"
#include "core/textimport/text_format_registry.h"
#include "core/textimport/text_import_pipeline.h"

namespace fs = std::filesystem;
using namespace tallyhorn;

namespace {

// The environment variable replaces the built-in root only when it is set and not empty.
fs::path elevenDir() {
    fs::path root = TALLYHORN_DEFAULT_TEST_DATA;
    if (const char* env = std::getenv("TALLYHORN_TEST_DATA"); env && *env) root = env;
    return root / "gamedata" / "wh40k-11e";
}

// Reads the file in binary mode, so line endings arrive as they are on disk. A file that can't be
// opened gives an empty string, not an error.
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
    // 25 units at 80 points make the 2,000 that the header claims. The squad number keeps the unit
    // names distinct.
    for (int i = 0; i < 25; ++i) {
        text += "Intercessor Squad " + std::to_string(i) + " (80 Points)\n";
        // Two bulleted model entries share this line, and the next line puts the same kind of
        // content in prose, so the reader meets more than one layout in each unit.
        text += "• 1x Intercessor Sergeant 1x Bolt pistol 1x Bolt rifle • 4x Intercessor 4x Bolt rifle\n";
        text += "• 5 Intercessors with bolt rifle, bolt pistol and astartes chainsword\n";
        text += "• Enhancements: Artificer Armour\n• Keywords: Infantry, Battleline, Imperium\n\n";
    }
    return text + "Exported with App Version: v1 (1)\n";
}

// The text is built once before the loop, so the time is that of parseTextFormat and of releasing
// its result.
void BM_ParseListText2000(benchmark::State& state) {
    const std::string text = bigListText();
    for (auto _ : state) {
        auto parsed = parseTextFormat(text);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_ParseListText2000)->Unit(benchmark::kMillisecond);

// Texts that no reader should take long over, however large: a unit line followed by a long run
// of blanks, and lines of random words. The argument is the size in characters.
std::string blankRunText(std::size_t size) {
    // size counts the blanks alone; the header and the unit line come on top of it.
    std::string text = "Big List (2000 Points)\nSpace Marines\nGladius Task Force (2 Detachment Points)\n"
                       "Strike Force (2000 Points)\n\nCHARACTERS\n\nCaptain (80 Points)";
    text.append(size, ' ');
    // The closing x keeps the blanks inside the line: as trailing blanks they could be trimmed
    // away before a reader had to cross them.
    return text + "x\n";
}

// Builds the same text on every run for a given size, since the seed is fixed. The last word and
// its separator may carry the text up to ten characters past size.
std::string randomWordsText(std::size_t size) {
    static const char* words[] = {"alpha", "points", "(12", "Detachment", "x", "2x", "with", "\xE2\x80\xA2", "pts)", "and"};
    std::string text;
    unsigned seed = 7;
    while (text.size() < size) {
        // A linear congruential step that relies on unsigned arithmetic wrapping round. From 7,
        // with 32 bits, the first seed is 3429651764.
        seed = seed * 1103515245u + 12345u;
        // The word comes from the upper bits, as the low bits of such a generator repeat after
        // short periods. For the first seed the shift gives 52332, and 52332 % 10 = 2 picks "(12".
        text += words[(seed >> 16) % 10];
        // About one separator in nine is a line break. The first seed shifted by 8 is 13397077,
        // which leaves 1 when divided by 9, so a blank follows "(12".
        text += (seed >> 8) % 9 == 0 ? '\n' : ' ';
    }
    return text;
}

void BM_ParseBlankRun(benchmark::State& state) {
    const std::string text = blankRunText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto parsed = parseTextFormat(text);
        benchmark::DoNotOptimize(parsed);
    }
}
// A single parse at 16,384 and at 65,536 blanks: a reader with linear cost takes about four times
// as long on the second, one with quadratic cost about sixteen times.
BENCHMARK(BM_ParseBlankRun)->Unit(benchmark::kMillisecond)->Arg(16 << 10)->Arg(64 << 10)->Iterations(1);

void BM_ParseRandomWords(benchmark::State& state) {
    const std::string text = randomWordsText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto parsed = parseTextFormat(text);
        benchmark::DoNotOptimize(parsed);
    }
}
// The second size, 1,048,576 characters, is sixteen times the first.
BENCHMARK(BM_ParseRandomWords)->Unit(benchmark::kMillisecond)->Arg(64 << 10)->Arg(1 << 20)->Iterations(1);

void BM_DetachmentScanRealFiles(benchmark::State& state) {
    const fs::path dir = elevenDir();
    if (!fs::exists(dir)) {
        state.SkipWithError("wh40k-11e data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(dir))
        if (f.path().extension() == ".json" && f.path().stem() != "Warhammer 40,000") names.push_back(f.path().stem().string());
    // Directory iteration has no specified order; sorting hands the scan the same sequence on
    // every machine.
    std::sort(names.begin(), names.end());
    // The reader keeps nothing between calls: each name the scan asks for is read from disk again,
    // so file access is part of the measured time.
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

// One header replay under the real T'au catalogue: the roster and its force made, the battle
// size and two detachments of one "and" line chosen, each with its update passes.
void BM_HeaderReplayRealData(benchmark::State& state) {
    const fs::path dir = elevenDir();
    if (!fs::exists(dir)) {
        state.SkipWithError("wh40k-11e data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    // One state serves every iteration. Loading the files and indexing the shared entries happen
    // before the loop and are not timed.
    RulesState work;
    auto system = std::make_shared<const GameSystem>(GameDataFile::readGameSystem(dir / "Warhammer 40,000.json"));
    auto catalogue = std::make_shared<const Catalogue>(GameDataFile::readCatalogue(dir / "T'au Empire.json"));
    auto libraries = std::make_shared<const std::vector<Catalogue>>(
        std::vector<Catalogue>{GameDataFile::readCatalogue(dir / "Unaligned Forces.json")});
    work.setGameData(system, catalogue, libraries);
    {
        work.populateSharedSelectionEntries();
    }
    // The recipe is filled by hand in place of a parsed text, which leaves parsing out of this
    // measurement.
    ImportRecipe recipe;
    recipe.listName = "Hunters";
    recipe.factionNames = {"T'au Empire"};
    recipe.detachmentLine = "Kauyon and Retaliation Cadre";
    recipe.claimedDetachmentPoints = 4;
    recipe.battleSize = "Strike Force";
    for (auto _ : state) {
        // Each round begins a new attempt on the same state; the attempt is destroyed at the end
        // of the round, within the timed part.
        ReplayAttempt attempt = textimport::beginHeaderReplay(work, recipe, "T'au Empire");
        if (!attempt.engine->detachmentResolved) state.SkipWithError("the detachments did not resolve");
        benchmark::DoNotOptimize(attempt);
    }
}
BENCHMARK(BM_HeaderReplayRealData)->Unit(benchmark::kMillisecond);

}  // namespace
