#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"

namespace tallyhorn {

// Reads one game-data file in either of its forms: XML (".gst", ".cat") or the JSON form
// (".json"), which is converted and read by the same readers.
class GameDataFile {
public:
    static GameSystem readGameSystem(const std::filesystem::path& path);
    static Catalogue readCatalogue(const std::filesystem::path& path);

    // The same from text already in memory; `json` chooses the JSON form. With `threads` above
    // 1 a large XML file is parsed and read on that many threads (0: one per core).
    static GameSystem gameSystemFromText(std::string_view text, bool json, unsigned threads = 1);
    static Catalogue catalogueFromText(std::string_view text, bool json, unsigned threads = 1);

    // One catalogue text of a load, with its form.
    struct CatalogueText {
        std::string_view text;
        bool json = false;
    };
    // The catalogues of one load read side by side on up to `maxThreads` threads (0: one per
    // core), in the order given; a large text also has its lists read on several of them. The
    // files of a load share nothing while they are read. When
    // some text does not read, the error of the first such text in order is thrown.
    static std::vector<Catalogue> cataloguesFromTexts(const std::vector<CatalogueText>& texts,
                                                      unsigned maxThreads = 0);

    // The outcome of reading one file of a load: the catalogue, or what stopped it.
    struct CatalogueRead {
        std::optional<Catalogue> catalogue;
        std::exception_ptr error;
    };
    // As cataloguesFromTexts(), each text with its own outcome, in the order given.
    static std::vector<CatalogueRead> readCatalogueTexts(const std::vector<CatalogueText>& texts,
                                                         unsigned maxThreads = 0);
    // The files read side by side as above, each with its own outcome, in the order given; the
    // error of a file that does not read is the one readCatalogue() throws for it.
    static std::vector<CatalogueRead> readCatalogues(const std::vector<std::filesystem::path>& paths,
                                                     unsigned maxThreads = 0);

    // The catalogue links of a catalogue text, found without reading the rest of it: the links'
    // wrappers are cut out of the text and read alone, by the same reader. A load uses it to find
    // its libraries before reading any file; it may miss a link written where it does not look
    // (and then that library is read on its own later), so it never stands for the links the
    // read catalogue has.
    static std::vector<CatalogueLink> scanCatalogueLinks(std::string_view text, bool json);

    static bool isJsonPath(const std::filesystem::path& path);
    // The whole file; throws FormatError naming the file when it cannot be read.
    static std::string readText(const std::filesystem::path& path);
};

}  // namespace tallyhorn
