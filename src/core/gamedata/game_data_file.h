#pragma once

#include <filesystem>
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

    // The same from text already in memory; `json` chooses the JSON form.
    static GameSystem gameSystemFromText(std::string_view text, bool json);
    static Catalogue catalogueFromText(std::string_view text, bool json);

    // One catalogue text of a load, with its form.
    struct CatalogueText {
        std::string_view text;
        bool json = false;
    };
    // The catalogues of one load read side by side on up to `maxThreads` threads (0: one per
    // core), in the order given. The files of a load share nothing while they are read. When
    // some text does not read, the error of the first such text in order is thrown.
    static std::vector<Catalogue> cataloguesFromTexts(const std::vector<CatalogueText>& texts,
                                                      unsigned maxThreads = 0);

    static bool isJsonPath(const std::filesystem::path& path);
    // The whole file; throws FormatError naming the file when it cannot be read.
    static std::string readText(const std::filesystem::path& path);
};

}  // namespace tallyhorn
