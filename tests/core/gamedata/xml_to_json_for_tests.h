#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

namespace tallyhorn::test {

// Writes a parsed game-data document in the JSON form that repositories publish, so that tests
// can read the same data in both forms: attributes become members (booleans and numbers that
// print back to the same text as JSON values, everything else as text), wrapper elements arrays
// of their items, an element's own text "$text", a text-only "description" or "comment" a text
// member, and the root a single "catalogue" or "gameSystem" member. Throws std::runtime_error
// for a tree the form cannot hold (repeated wrappers, text mixed with elements, unexpected items),
// rather than writing something that would read differently.
nlohmann::ordered_json xmlToJsonForm(const pugi::xml_node& root);

// The same from XML text, returned as JSON text.
std::string xmlTextToJsonText(std::string_view xmlText);

}  // namespace tallyhorn::test
