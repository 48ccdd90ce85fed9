#include "core/gamedata/game_data_file.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "core/gamedata/catalogue_parser.h"
#include "core/gamedata/game_system_parser.h"
#include "core/gamedata/json_to_xml_converter.h"
#include "core/util/format_error.h"

namespace tallyhorn {

bool GameDataFile::isJsonPath(const std::filesystem::path& path) { return path.extension() == ".json"; }

std::string GameDataFile::readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FormatError("Cannot open the game-data file " + path.filename().string());
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw FormatError("Cannot read the game-data file " + path.filename().string());
    return ss.str();
}

GameSystem GameDataFile::gameSystemFromText(std::string_view text, bool json) {
    if (!json) return GameSystemParser::parseGameSystem(text);
    auto doc = JsonToXmlConverter::fromText(text);
    return GameSystemParser::parseGameSystemElement(doc->document_element());
}

Catalogue GameDataFile::catalogueFromText(std::string_view text, bool json, unsigned threads) {
    if (!json) return CatalogueParser::parseCatalogue(text, threads);
    auto doc = JsonToXmlConverter::fromText(text);
    return CatalogueParser::parseCatalogueElement(doc->document_element(), threads);
}

namespace {

// Reads the catalogues of one load on up to `maxThreads` threads (0: one per core), largest
// first so that one large catalogue does not start last; `read(i, threads)` reads the i-th with
// that many threads of its own. A load is mostly one large catalogue and a few smaller
// libraries, so each also reads its own lists on its share of the threads, by size.
std::vector<GameDataFile::CatalogueRead> readSideBySide(const std::vector<std::size_t>& sizes, unsigned maxThreads,
                                                        const std::function<Catalogue(std::size_t, unsigned)>& read) {
    const std::size_t count = sizes.size();
    std::vector<GameDataFile::CatalogueRead> out(count);
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    const unsigned threads = maxThreads ? maxThreads : std::max(1u, std::thread::hardware_concurrency());
    std::size_t totalBytes = 0;
    for (auto size : sizes) totalBytes += size;
    auto shareOf = [&](std::size_t i) -> unsigned {
        if (threads <= 1 || totalBytes == 0) return 1;
        return std::max(1u, static_cast<unsigned>(threads * sizes[i] / totalBytes));
    };
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k = next++; k < count; k = next++) {
            const std::size_t i = order[k];
            try {
                out[i].catalogue = read(i, shareOf(i));
            } catch (...) {
                out[i].error = std::current_exception();
            }
        }
    };
    const auto fileThreads = static_cast<unsigned>(std::min<std::size_t>(threads, count));
    if (fileThreads <= 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        pool.reserve(fileThreads - 1);
        for (unsigned t = 1; t < fileThreads; ++t) pool.emplace_back(work);
        work();
        for (auto& t : pool) t.join();
    }
    return out;
}

}  // namespace

std::vector<Catalogue> GameDataFile::cataloguesFromTexts(const std::vector<CatalogueText>& texts,
                                                         unsigned maxThreads) {
    std::vector<std::size_t> sizes;
    sizes.reserve(texts.size());
    for (const auto& t : texts) sizes.push_back(t.text.size());
    auto read = readSideBySide(sizes, maxThreads, [&](std::size_t i, unsigned threads) {
        return catalogueFromText(texts[i].text, texts[i].json, threads);
    });
    for (const auto& r : read)
        if (r.error) std::rethrow_exception(r.error);
    std::vector<Catalogue> out;
    out.reserve(read.size());
    for (auto& r : read) out.push_back(std::move(*r.catalogue));
    return out;
}

std::vector<GameDataFile::CatalogueRead> GameDataFile::readCatalogues(const std::vector<std::filesystem::path>& paths,
                                                                      unsigned maxThreads) {
    std::vector<std::size_t> sizes;
    sizes.reserve(paths.size());
    for (const auto& p : paths) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(p, ec);
        sizes.push_back(ec ? 0 : static_cast<std::size_t>(size));
    }
    return readSideBySide(sizes, maxThreads, [&](std::size_t i, unsigned threads) {
        return catalogueFromText(readText(paths[i]), isJsonPath(paths[i]), threads);
    });
}

GameSystem GameDataFile::readGameSystem(const std::filesystem::path& path) {
    return gameSystemFromText(readText(path), isJsonPath(path));
}

Catalogue GameDataFile::readCatalogue(const std::filesystem::path& path) {
    return catalogueFromText(readText(path), isJsonPath(path));
}

}  // namespace tallyhorn
