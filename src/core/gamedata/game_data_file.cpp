#include "core/gamedata/game_data_file.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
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

Catalogue GameDataFile::catalogueFromText(std::string_view text, bool json) {
    if (!json) return CatalogueParser::parseCatalogue(text);
    auto doc = JsonToXmlConverter::fromText(text);
    return CatalogueParser::parseCatalogueElement(doc->document_element());
}

std::vector<Catalogue> GameDataFile::cataloguesFromTexts(const std::vector<CatalogueText>& texts,
                                                         unsigned maxThreads) {
    const std::size_t count = texts.size();
    std::vector<std::optional<Catalogue>> read(count);
    std::vector<std::exception_ptr> errors(count);
    // The largest texts are taken first so that one large catalogue does not start last.
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return texts[a].text.size() > texts[b].text.size(); });
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k = next++; k < count; k = next++) {
            const std::size_t i = order[k];
            try {
                read[i] = catalogueFromText(texts[i].text, texts[i].json);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    unsigned threads = maxThreads ? maxThreads : std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, count));
    if (threads <= 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        pool.reserve(threads - 1);
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
        for (auto& t : pool) t.join();
    }
    for (const auto& e : errors)
        if (e) std::rethrow_exception(e);
    std::vector<Catalogue> out;
    out.reserve(count);
    for (auto& c : read) out.push_back(std::move(*c));
    return out;
}

GameSystem GameDataFile::readGameSystem(const std::filesystem::path& path) {
    return gameSystemFromText(readText(path), isJsonPath(path));
}

Catalogue GameDataFile::readCatalogue(const std::filesystem::path& path) {
    return catalogueFromText(readText(path), isJsonPath(path));
}

}  // namespace tallyhorn
