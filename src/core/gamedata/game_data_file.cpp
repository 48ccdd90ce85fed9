#include "core/gamedata/game_data_file.h"

#include <fstream>
#include <sstream>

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

GameSystem GameDataFile::readGameSystem(const std::filesystem::path& path) {
    return gameSystemFromText(readText(path), isJsonPath(path));
}

Catalogue GameDataFile::readCatalogue(const std::filesystem::path& path) {
    return catalogueFromText(readText(path), isJsonPath(path));
}

}  // namespace tallyhorn
