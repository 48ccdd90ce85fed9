#pragma once

#include <memory>
#include <string_view>

#include <pugixml.hpp>

namespace tallyhorn {

// The element tree of a game-data file's JSON form read with simdjson, the same tree the
// converter's own reading builds, at a fraction of its cost. Null when the text does not read
// cleanly (invalid JSON, too deep, not a recognised root, or anything else unusual): the
// converter then reads it its own way, which says what is wrong.
std::unique_ptr<pugi::xml_document> readJsonElementTree(std::string_view jsonText);

}  // namespace tallyhorn
