/*
 * Turns game-data text, XML or JSON, into GameSystem and Catalogue values, and can pull a
 * catalogue's links out ahead of a full read. Path and text entry points meet in
 * gameSystemFromText() and catalogueFromText(), which choose the reader by form. Loads of several
 * catalogues go through readSideBySide(), which runs one task per catalogue and gives each its own
 * result slot, so results keep the input order whichever task ends first. The link scan stands
 * apart: it cuts out the link wrappers alone and answers with an empty list when they do not
 * parse.
 */
#include "core/gamedata/game_data_file.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <pugixml.hpp>

#include "core/gamedata/catalogue_parser.h"
#include "core/gamedata/game_system_parser.h"
#include "core/gamedata/json_element_tree.h"
#include "core/gamedata/json_to_xml_converter.h"
#include "core/util/format_error.h"
#include "core/util/parallel_tasks.h"

namespace tallyhorn {

// The comparison is exact and case-sensitive; whatever is not ".json" is read as XML.
bool GameDataFile::isJsonPath(const std::filesystem::path& path) { return path.extension() == ".json"; }

std::string GameDataFile::readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FormatError("Cannot open the game-data file " + path.filename().string());
    // Read straight into a string of the file's size: a copy through a string stream grew its
    // buffer by steps and copied the text twice, a good part of a catalogue load's reading.
    std::string text;
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(path, sizeError);
    // On failure file_size() returns a huge value, so the error code must be checked before the
    // size is used. With no usable size the string stays empty and the chunk loop below does the
    // whole read.
    if (!sizeError && size > 0) {
        text.resize(static_cast<std::size_t>(size));
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        // A file that shrank since its size was taken gives fewer bytes; cutting to gcount() drops
        // the zero bytes that resize() put at the end.
        text.resize(static_cast<std::size_t>(in.gcount()));
    }
    // The rest of a file that grew since its size was taken, or of one whose size is not known.
    char chunk[1 << 16];
    // Reading exactly the expected size does not yet set the end-of-file state, so an unchanged
    // file passes here once, appends 0 bytes and leaves the loop.
    while (in) {
        in.read(chunk, sizeof chunk);
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    // Only bad() marks a real read error here: the fail and end-of-file bits are set by every
    // normal end of the loop.
    if (in.bad()) throw FormatError("Cannot read the game-data file " + path.filename().string());
    return text;
}

GameSystem GameDataFile::gameSystemFromText(std::string_view text, bool json, unsigned threads) {
    // The thread count matters to the XML reader alone; the JSON branches below do not use it.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    if (!json) return GameSystemParser::parseGameSystem(text, threads);
    if (auto tree = JsonElementTree::readLeavingLargeLists(text)) {
        // A non-null result means that lists were left out of the tree, so they must be handed to
        // the parser with the root. Both come from the tree, which stays alive until the parser
        // has returned.
        if (const auto* lists = tree->largeLists())
            return GameSystemParser::parseShallowGameSystemElement(tree->root(), *lists);
        return GameSystemParser::parseShallowGameSystemElement(tree->root());
    }
    // Read again the converter's way, which gives the same tree or says what is wrong.
    auto doc = JsonToXmlConverter::fromTextByEvents(text);
    return GameSystemParser::parseGameSystemElement(doc->document_element());
}

Catalogue GameDataFile::catalogueFromText(std::string_view text, bool json, unsigned threads) {
    if (!json) return CatalogueParser::parseCatalogue(text, threads);
    if (auto tree = JsonElementTree::readLeavingLargeLists(text)) {
        if (const auto* lists = tree->largeLists())
            return CatalogueParser::parseShallowCatalogueElement(tree->root(), *lists, threads);
        return CatalogueParser::parseShallowCatalogueElement(tree->root(), threads);
    }
    // Reached when the direct JSON read gives no tree; the text is then converted as a whole, and
    // an error in it surfaces from this call.
    auto doc = JsonToXmlConverter::fromTextByEvents(text);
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
    // Sorts indices rather than sizes, so a task still knows its place in the input; equal sizes
    // keep their input order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    const unsigned threads = maxThreads ? maxThreads : std::max(1u, std::thread::hardware_concurrency());
    std::size_t totalBytes = 0;
    for (auto size : sizes) totalBytes += size;
    // A catalogue's share is its part of the total bytes, rounded down but at least 1. With 8
    // threads and sizes 60, 30 and 10 the shares are 4, 2 and 1 (0.8 raised to 1). The test for a
    // zero total prevents a division by zero when no size is known.
    auto shareOf = [&](std::size_t i) -> unsigned {
        if (threads <= 1 || totalBytes == 0) return 1;
        return std::max(1u, static_cast<unsigned>(threads * sizes[i] / totalBytes));
    };
    std::vector<std::function<void()>> tasks;
    tasks.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        // The index is captured by value because k changes as the loop goes on. The other captures
        // refer to locals of this function, so the tasks have to be finished before it returns.
        // Each task writes only to its own out[i], which is why no lock is needed.
        tasks.push_back([&, i = order[k]] {
            try {
                out[i].catalogue = read(i, shareOf(i));
            } catch (...) {
                // Keeping the exception in the slot lets the other catalogues be read to the end
                // and leaves it to the caller whether one failure stops the load.
                out[i].error = std::current_exception();
            }
        });
    }
    runTasks(tasks, static_cast<unsigned>(std::min<std::size_t>(threads, count)));
    return out;
}

}  // namespace

std::vector<GameDataFile::CatalogueRead> GameDataFile::readCatalogueTexts(const std::vector<CatalogueText>& texts,
                                                                          unsigned maxThreads) {
    std::vector<std::size_t> sizes;
    sizes.reserve(texts.size());
    for (const auto& t : texts) sizes.push_back(t.text.size());
    return readSideBySide(sizes, maxThreads, [&](std::size_t i, unsigned threads) {
        return catalogueFromText(texts[i].text, texts[i].json, threads);
    });
}

std::vector<Catalogue> GameDataFile::cataloguesFromTexts(const std::vector<CatalogueText>& texts,
                                                         unsigned maxThreads) {
    auto read = readCatalogueTexts(texts, maxThreads);
    // Errors are looked for in input order, not in the order they happened, so the same input
    // reports the same error. After this loop each slot holds a catalogue, which the dereference
    // below relies on.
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
        // A file whose size cannot be had counts as 0: it is started last, with one thread. Its
        // error is not raised here but by readText() inside the task, so it lands in that file's
        // own outcome.
        sizes.push_back(ec ? 0 : static_cast<std::size_t>(size));
    }
    return readSideBySide(sizes, maxThreads, [&](std::size_t i, unsigned threads) {
        return catalogueFromText(readText(paths[i]), isJsonPath(paths[i]), threads);
    });
}

namespace {

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Gathers each "<catalogueLinks ...>...</catalogueLinks>" stretch into one fragment and parses
// that alone. A wrapper that does not close ends the search, but those gathered before it are
// still used.
std::vector<CatalogueLink> scanXmlLinks(std::string_view text) {
    constexpr std::string_view open = "<catalogueLinks";
    constexpr std::string_view close = "</catalogueLinks>";
    std::string fragment;
    for (std::size_t pos = text.find(open); pos != std::string_view::npos; pos = text.find(open, pos)) {
        const std::size_t after = pos + open.size();
        if (after >= text.size()) break;
        // The name has to end here, or the match is only the start of another tag; the search then
        // resumes behind it, so it cannot find the same place again.
        if (text[after] != '>' && !isXmlSpace(text[after])) {
            pos = after;  // a longer name, or an empty "<catalogueLinks/>"
            continue;
        }
        const std::size_t end = text.find(close, after);
        if (end == std::string_view::npos) break;
        fragment.append(text.substr(pos, end + close.size() - pos));
        pos = end + close.size();
    }
    if (fragment.empty()) return {};
    pugi::xml_document doc;
    // Several wrappers side by side have no single root element, which pugixml accepts only with
    // parse_fragment.
    if (!doc.load_buffer(fragment.data(), fragment.size(), pugi::parse_default | pugi::parse_fragment,
                         pugi::encoding_utf8))
        return {};
    return CatalogueParser::parseCatalogueLinks(doc).toVector();
}

// The end of the JSON value (array or object) that starts at `begin`, strings skipped whole;
// npos when it does not close.
std::size_t jsonValueEnd(std::string_view text, std::size_t begin) {
    // One depth serves both bracket kinds, without checking that they pair up. For [{"a":"]"}] it
    // goes 1, 2, 1, 0 and the result is 11, the length of the value; the bracket inside the string
    // is not counted. A backslash skips the next character, so an escaped quote does not end the
    // string.
    int depth = 0;
    for (std::size_t i = begin; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (--depth == 0) return i + 1;
        }
    }
    return std::string_view::npos;
}

std::vector<CatalogueLink> scanJsonLinks(std::string_view text) {
    constexpr std::string_view key = "\"catalogueLinks\"";
    // Looks at the first occurrence of the key only, and gives up if no colon and array follow it.
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) return {};
    std::size_t i = at + key.size();
    while (i < text.size() && isXmlSpace(text[i])) ++i;
    if (i >= text.size() || text[i] != ':') return {};
    ++i;
    while (i < text.size() && isXmlSpace(text[i])) ++i;
    if (i >= text.size() || text[i] != '[') return {};
    const std::size_t end = jsonValueEnd(text, i);
    if (end == std::string_view::npos) return {};
    // Puts the array back under a catalogue object, so the converter and the link parser meet the
    // same nesting as in a whole file.
    std::string wrapped = "{\"catalogue\":{\"catalogueLinks\":";
    wrapped.append(text.substr(i, end - i));
    wrapped.append("}}");
    try {
        auto doc = JsonToXmlConverter::fromText(wrapped);
        return CatalogueParser::parseCatalogueLinks(doc->document_element()).toVector();
    } catch (const FormatError&) {
        // A scan is only a hint, so a malformed array gives no links here instead of stopping the
        // load.
        return {};
    }
}

}  // namespace

std::vector<CatalogueLink> GameDataFile::scanCatalogueLinks(std::string_view text, bool json) {
    return json ? scanJsonLinks(text) : scanXmlLinks(text);
}

// Passes no thread count, so a single file read by path uses the default of one thread.
GameSystem GameDataFile::readGameSystem(const std::filesystem::path& path) {
    return gameSystemFromText(readText(path), isJsonPath(path));
}

Catalogue GameDataFile::readCatalogue(const std::filesystem::path& path) {
    return catalogueFromText(readText(path), isJsonPath(path));
}

}  // namespace tallyhorn
