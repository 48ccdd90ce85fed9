// Loading real game data: the 10e game system with Space Marines and every library it links,
// all files of 10e, and the JSON form of 11e; beside each, the raw parse of the same files (XML,
// or JSON for the JSON form, by the ordinary parser and by the fastest one) as the baseline that
// the readers are measured against. File texts are read once, outside the timed loops.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <simdjson.h>

#include "core/gamedata/catalogue_parser.h"
#include "core/gamedata/game_data_file.h"
#include "core/gamedata/game_system_parser.h"
#include "core/gamedata/json_element_tree.h"
#include "core/util/background_release.h"
#include "core/gamedata/xml_reading.h"

namespace {

namespace fs = std::filesystem;
using namespace tallyhorn;

std::optional<fs::path> gameDataDir(const char* repository) {
    fs::path root = TALLYHORN_DEFAULT_TEST_DATA;
    if (const char* env = std::getenv("TALLYHORN_TEST_DATA"); env && *env) root = env;
    fs::path dir = root / "gamedata" / repository;
    if (!fs::is_directory(dir)) return std::nullopt;
    return dir;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct SourceFile {
    fs::path path;
    std::string text;
    bool gameSystem = false;
    bool json = false;
};

struct Corpus {
    std::vector<SourceFile> files;
    std::size_t bytes = 0;
    void add(const fs::path& path, bool gameSystem, bool json = false) {
        files.push_back({path, readText(path), gameSystem, json});
        bytes += files.back().text.size();
    }
};

// The root element's id attribute, read from the head of the file.
std::string rootId(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    auto root = head.find("<catalogue");
    if (root == std::string::npos) return {};
    auto end = head.find('>', root);
    auto id = head.find(" id=\"", root);
    if (id == std::string::npos || id > end) return {};
    id += 5;
    return head.substr(id, head.find('"', id) - id);
}

// The game system, Space Marines and every library reached through catalogue links.
const Corpus* spaceMarinesCorpus() {
    static const std::optional<Corpus> corpus = []() -> std::optional<Corpus> {
        auto dir = gameDataDir("wh40k-10e");
        if (!dir || !fs::exists(*dir / "Imperium - Space Marines.cat")) return std::nullopt;
        std::map<std::string, fs::path> byId;
        for (const auto& e : fs::directory_iterator(*dir))
            if (e.path().extension() == ".cat") byId[rootId(e.path())] = e.path();
        Corpus c;
        c.add(*dir / "Warhammer 40,000.gst", true);
        std::vector<fs::path> pending{*dir / "Imperium - Space Marines.cat"};
        std::set<fs::path> seen(pending.begin(), pending.end());
        while (!pending.empty()) {
            fs::path next = pending.back();
            pending.pop_back();
            c.add(next, false);
            for (const auto& link : CatalogueParser::parseCatalogue(c.files.back().text).catalogueLinks) {
                auto it = byId.find(link.targetId);
                if (it != byId.end() && seen.insert(it->second).second) pending.push_back(it->second);
            }
        }
        return c;
    }();
    return corpus ? &*corpus : nullptr;
}

// The 10th-edition game system alone: the file every 10th-edition load reads first.
const Corpus* gameSystemCorpus() {
    static const std::optional<Corpus> corpus = []() -> std::optional<Corpus> {
        auto dir = gameDataDir("wh40k-10e");
        if (!dir || !fs::exists(*dir / "Warhammer 40,000.gst")) return std::nullopt;
        Corpus c;
        c.add(*dir / "Warhammer 40,000.gst", true);
        return c;
    }();
    return corpus ? &*corpus : nullptr;
}

const Corpus* folderCorpus(const char* repository, const char* extension) {
    static std::map<std::string, std::optional<Corpus>> cache;
    auto key = std::string(repository) + extension;
    auto found = cache.find(key);
    if (found == cache.end()) {
        std::optional<Corpus> corpus;
        if (auto dir = gameDataDir(repository)) {
            std::vector<fs::path> paths;
            for (const auto& e : fs::directory_iterator(*dir))
                if (e.path().extension() == extension || (std::string(extension) == ".cat" && e.path().extension() == ".gst"))
                    paths.push_back(e.path());
            std::sort(paths.begin(), paths.end());
            if (!paths.empty()) {
                corpus.emplace();
                for (const auto& p : paths) {
                    bool json = p.extension() == ".json";
                    bool system = p.extension() == ".gst" || (json && p.stem() == "Warhammer 40,000");
                    corpus->add(p, system, json);
                }
            }
        }
        found = cache.emplace(key, std::move(corpus)).first;
    }
    return found->second ? &*found->second : nullptr;
}

// With `release`, each load's model is handed to it at the end of the iteration, as the
// application hands a replaced model to its background release; without, it is freed in the
// loop.
void loadAll(benchmark::State& state, const Corpus* corpus, BackgroundRelease* release = nullptr) {
    if (!corpus) {
        state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    struct Model {
        std::vector<GameSystem> systems;
        std::vector<Catalogue> catalogues;
    };
    for (auto _ : state) {
        // Everything stays loaded together, as the application holds it.
        auto model = std::make_shared<Model>();
        model->catalogues.reserve(corpus->files.size());
        for (const auto& f : corpus->files) {
            if (f.gameSystem)
                model->systems.push_back(GameDataFile::gameSystemFromText(f.text, f.json));
            else
                model->catalogues.push_back(GameDataFile::catalogueFromText(f.text, f.json));
        }
        benchmark::DoNotOptimize(model->systems.data());
        benchmark::DoNotOptimize(model->catalogues.data());
        if (release) release->release(std::move(model));
    }
    if (release) release->waitIdle();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(corpus->bytes));
    state.counters["files"] = static_cast<double>(corpus->files.size());
}

// As loadAll, with the catalogues of the load read side by side (the game system first, alone).
// With `release`, as the application does it: files read side by side, the model handed to the
// background release at the end of the iteration.
void loadAllSideBySide(benchmark::State& state, const Corpus* corpus, BackgroundRelease* release = nullptr) {
    if (!corpus) {
        state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    std::vector<GameDataFile::CatalogueText> texts;
    for (const auto& f : corpus->files)
        if (!f.gameSystem) texts.push_back({f.text, f.json});
    struct Model {
        std::vector<GameSystem> systems;
        std::vector<Catalogue> catalogues;
    };
    for (auto _ : state) {
        auto model = std::make_shared<Model>();
        for (const auto& f : corpus->files)
            if (f.gameSystem) model->systems.push_back(GameDataFile::gameSystemFromText(f.text, f.json, /*threads=*/0));
        model->catalogues = GameDataFile::cataloguesFromTexts(texts);
        benchmark::DoNotOptimize(model->systems.data());
        benchmark::DoNotOptimize(model->catalogues.data());
        if (release) release->release(std::move(model));
    }
    if (release) release->waitIdle();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(corpus->bytes));
    state.counters["files"] = static_cast<double>(corpus->files.size());
}

// The library's parse alone. By default every blank text is kept; with `readersTree`, only the
// blank texts that are an element's whole text, the tree the readers walk (the indentation between
// elements, half the nodes of a real file, is dropped): the fair floor of a load, as it builds no
// more than the readers need.
void rawParseAll(benchmark::State& state, const Corpus* corpus, bool readersTree = false) {
    if (!corpus) {
        state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    for (auto _ : state) {
        for (const auto& f : corpus->files) {
            pugi::xml_document doc;
            const unsigned options =
                pugi::parse_default | (readersTree ? pugi::parse_ws_pcdata_single : pugi::parse_ws_pcdata);
            auto result = doc.load_buffer(f.text.data(), f.text.size(), options, pugi::encoding_utf8);
            benchmark::DoNotOptimize(result);
            benchmark::DoNotOptimize(doc.document_element());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(corpus->bytes));
    state.counters["files"] = static_cast<double>(corpus->files.size());
}

// The JSON form's baseline: the library's ordinary whole-document parse of the same files.
void rawParseAllJson(benchmark::State& state, const Corpus* corpus) {
    if (!corpus) {
        state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    for (auto _ : state) {
        for (const auto& f : corpus->files) {
            auto doc = nlohmann::json::parse(f.text);
            benchmark::DoNotOptimize(doc.size());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(corpus->bytes));
    state.counters["files"] = static_cast<double>(corpus->files.size());
}

// The JSON form's floor: the fastest parser's whole-document parse of the same bytes, into its
// own document (the padded copy each text needs made outside the timing, as a file read into a
// padded buffer has it).
void rawParseAllJsonSimdjson(benchmark::State& state, const Corpus* corpus) {
    if (!corpus) {
        state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    std::vector<simdjson::padded_string> texts;
    for (const auto& f : corpus->files) texts.emplace_back(f.text);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        for (const auto& text : texts) {
            simdjson::dom::element root;
            if (parser.parse(text).get(root)) {
                state.SkipWithError("simdjson did not parse a file");
                return;
            }
            benchmark::DoNotOptimize(root);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(corpus->bytes));
    state.counters["files"] = static_cast<double>(corpus->files.size());
}

// The JSON form's element tree alone, as a load builds it before the readers walk it: the
// parse and the tree's records, without the catalogue built from them.
void treeAllJson(benchmark::State& state, const Corpus* corpus) {
    if (!corpus) {
        state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    for (auto _ : state) {
        for (const auto& f : corpus->files) {
            auto tree = JsonElementTree::read(f.text);
            if (!tree) {
                state.SkipWithError("a file did not read into the element tree");
                return;
            }
            benchmark::DoNotOptimize(tree->root());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(corpus->bytes));
    state.counters["files"] = static_cast<double>(corpus->files.size());
}

// The scan of the catalogue links that a load runs over its files to find its libraries before
// reading any of them; it should stay a small part of the raw parse.
void scanLinksAll(benchmark::State& state, const Corpus* corpus) {
    if (!corpus) {
        state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    for (auto _ : state) {
        std::size_t links = 0;
        for (const auto& f : corpus->files)
            if (!f.gameSystem) links += GameDataFile::scanCatalogueLinks(f.text, f.json).size();
        benchmark::DoNotOptimize(links);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(corpus->bytes));
}

// The files read from disk into memory as a load reads them, before any parse (the page cache
// holds them after the first round).
void readTextsAll(benchmark::State& state, const Corpus* corpus) {
    if (!corpus) {
        state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& f : corpus->files) bytes += GameDataFile::readText(f.path).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(corpus->bytes));
}

// The parse alone, with the options and checks the readers use (blank texts kept only where they
// are an element's whole text, the nesting and split-text walk): what a load costs before any
// record is built.
void parseAllAsReaders(benchmark::State& state, const Corpus* corpus) {
    if (!corpus) {
        state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    for (auto _ : state) {
        for (const auto& f : corpus->files) {
            pugi::xml_document doc;
            xml::parseGameDataDocument(doc, f.text, "game-data file");
            benchmark::DoNotOptimize(doc.document_element());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(corpus->bytes));
}

// As loadAll without `release`, the model freed outside the timing: the load without its release.
void loadAllReleasedUntimed(benchmark::State& state, const Corpus* corpus) {
    if (!corpus) {
        state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    for (auto _ : state) {
        std::vector<GameSystem> systems;
        std::vector<Catalogue> catalogues;
        catalogues.reserve(corpus->files.size());
        for (const auto& f : corpus->files) {
            if (f.gameSystem) systems.push_back(GameDataFile::gameSystemFromText(f.text, f.json));
            else catalogues.push_back(GameDataFile::catalogueFromText(f.text, f.json));
        }
        benchmark::DoNotOptimize(catalogues.data());
        state.PauseTiming();
        systems.clear();
        catalogues.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(corpus->bytes));
}

// The readers alone on the JSON form: each file's element tree made just before its readers
// run, outside the timing (so that it lies in the cache as a load finds it), and the catalogues
// and game systems freed outside it too. With the tree and the released-untimed load beside it,
// a load's time splits into its parse, its tree, its readers and its release.
void readJsonTrees(benchmark::State& state, const Corpus* corpus) {
    if (!corpus) {
        state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    for (auto _ : state) {
        std::vector<GameSystem> systems;
        std::vector<Catalogue> catalogues;
        catalogues.reserve(corpus->files.size());
        for (const auto& f : corpus->files) {
            state.PauseTiming();
            auto tree = JsonElementTree::read(f.text);
            state.ResumeTiming();
            if (!tree) {
                state.SkipWithError("a file did not read into the element tree");
                return;
            }
            if (f.gameSystem) systems.push_back(GameSystemParser::parseShallowGameSystemElement(tree->root()));
            else catalogues.push_back(CatalogueParser::parseShallowCatalogueElement(tree->root()));
            state.PauseTiming();
            tree.reset();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(catalogues.data());
        state.PauseTiming();
        systems.clear();
        catalogues.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(corpus->bytes));
    state.counters["files"] = static_cast<double>(corpus->files.size());
}

// The process's resident memory, from the kernel's count of its pages.
double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What a load holds and what stays behind once the data is let go, as the process's resident
// memory grows from before the first load: while one load is held ("held_mb"), and after twenty
// loads each let go in turn ("after_release_mb").
void memoryAfterRelease(benchmark::State& state, const Corpus* corpus) {
    if (!corpus) {
        state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    const auto loadOnce = [corpus] {
        std::vector<GameSystem> systems;
        std::vector<Catalogue> catalogues;
        for (const auto& f : corpus->files) {
            if (f.gameSystem) systems.push_back(GameDataFile::gameSystemFromText(f.text, f.json));
            else catalogues.push_back(GameDataFile::catalogueFromText(f.text, f.json));
        }
        return std::make_pair(std::move(systems), std::move(catalogues));
    };
    double held = 0, after = 0;
    for (auto _ : state) {
        const double before = residentMegabytes();
        {
            auto model = loadOnce();
            held = residentMegabytes() - before;
            benchmark::DoNotOptimize(model);
        }
        for (int i = 0; i < 19; ++i) {
            auto model = loadOnce();
            benchmark::DoNotOptimize(model);
        }
        after = residentMegabytes() - before;
    }
    state.counters["held_mb"] = held;
    state.counters["after_release_mb"] = after;
}

void BM_LoadSpaceMarinesWithLibraries(benchmark::State& state) { loadAll(state, spaceMarinesCorpus()); }
void BM_LoadSpaceMarinesWithLibrariesReleasedUntimed(benchmark::State& state) {
    loadAllReleasedUntimed(state, spaceMarinesCorpus());
}
void BM_ParseSpaceMarinesWithLibrariesAsReaders(benchmark::State& state) {
    parseAllAsReaders(state, spaceMarinesCorpus());
}
void BM_LoadSpaceMarinesWithLibrariesReleasedInBackground(benchmark::State& state) {
    BackgroundRelease release;
    loadAll(state, spaceMarinesCorpus(), &release);
}
void BM_ScanLinksSpaceMarinesWithLibraries(benchmark::State& state) { scanLinksAll(state, spaceMarinesCorpus()); }
void BM_ReadTextsSpaceMarinesWithLibraries(benchmark::State& state) { readTextsAll(state, spaceMarinesCorpus()); }
void BM_LoadSpaceMarinesWithLibrariesSideBySide(benchmark::State& state) {
    loadAllSideBySide(state, spaceMarinesCorpus());
}
void BM_LoadSpaceMarinesWithLibrariesSideBySideReleasedInBackground(benchmark::State& state) {
    BackgroundRelease release;
    loadAllSideBySide(state, spaceMarinesCorpus(), &release);
}
void BM_RawParseSpaceMarinesWithLibraries(benchmark::State& state) { rawParseAll(state, spaceMarinesCorpus()); }
void BM_RawParseSpaceMarinesWithLibrariesReadersTree(benchmark::State& state) {
    rawParseAll(state, spaceMarinesCorpus(), /*readersTree=*/true);
}
void BM_LoadSpaceMarinesWithLibrariesMemory(benchmark::State& state) {
    memoryAfterRelease(state, spaceMarinesCorpus());
}
void BM_LoadGameSystem10e(benchmark::State& state) { loadAll(state, gameSystemCorpus()); }
void BM_RawParseGameSystem10e(benchmark::State& state) { rawParseAll(state, gameSystemCorpus()); }
void BM_LoadAll10e(benchmark::State& state) { loadAll(state, folderCorpus("wh40k-10e", ".cat")); }
void BM_RawParseAll10e(benchmark::State& state) { rawParseAll(state, folderCorpus("wh40k-10e", ".cat")); }
void BM_LoadAll11eJson(benchmark::State& state) { loadAll(state, folderCorpus("wh40k-11e", ".json")); }
void BM_LoadAll11eJsonReleasedUntimed(benchmark::State& state) {
    loadAllReleasedUntimed(state, folderCorpus("wh40k-11e", ".json"));
}
void BM_TreeAll11eJson(benchmark::State& state) { treeAllJson(state, folderCorpus("wh40k-11e", ".json")); }
void BM_ReadAll11eJsonTrees(benchmark::State& state) { readJsonTrees(state, folderCorpus("wh40k-11e", ".json")); }
void BM_RawParseAll11eJson(benchmark::State& state) { rawParseAllJson(state, folderCorpus("wh40k-11e", ".json")); }
void BM_RawParseAll11eJsonSimdjson(benchmark::State& state) {
    rawParseAllJsonSimdjson(state, folderCorpus("wh40k-11e", ".json"));
}

BENCHMARK(BM_LoadSpaceMarinesWithLibraries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSpaceMarinesWithLibrariesReleasedInBackground)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSpaceMarinesWithLibrariesReleasedUntimed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSpaceMarinesWithLibrariesAsReaders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSpaceMarinesWithLibrariesSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadSpaceMarinesWithLibrariesSideBySideReleasedInBackground)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadSpaceMarinesWithLibrariesMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RawParseSpaceMarinesWithLibraries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawParseSpaceMarinesWithLibrariesReadersTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanLinksSpaceMarinesWithLibraries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTextsSpaceMarinesWithLibraries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGameSystem10e)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawParseGameSystem10e)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAll10e)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawParseAll10e)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAll11eJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAll11eJsonReleasedUntimed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeAll11eJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAll11eJsonTrees)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawParseAll11eJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawParseAll11eJsonSimdjson)->Unit(benchmark::kMillisecond);

}  // namespace


