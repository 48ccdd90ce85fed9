#pragma once

#include <memory>
#include <string_view>

#include <pugixml.hpp>

namespace tallyhorn {
namespace xml { struct TapeLists; }

// The element tree of a game-data file's JSON form read with simdjson, the same tree the
// converter's own reading builds, at a fraction of its cost. Null when the text does not read
// cleanly (invalid JSON, too deep, not a recognised root, or anything else unusual): the
// converter then reads it its own way, which says what is wrong.
std::unique_ptr<pugi::xml_document> readJsonElementTree(std::string_view jsonText);

// The same tree laid out for the readers alone: the element and attribute records the XML
// library's own tree has, in blocks this object owns, names and texts copied once into them.
// Building the library's document costs an allocation and a copy per name and per value, which
// was most of a JSON file's load. The tree is read through the library's handles as any tree is,
// but it is no document: nothing may change it (the handles' changing calls need a document).
class JsonElementTree {
public:
    // Null where readJsonElementTree() gives null, or where the elements nest deeper than the
    // readers take (the converter's reading then gives the tree, or the message).
    static std::unique_ptr<JsonElementTree> read(std::string_view jsonText);
    // As read(), the root element's large lists (entry links, shared rules, profiles, entries and
    // groups) left out of the tree and read from the parsed text instead, through largeLists():
    // most of a catalogue, whose tree then needs not be built.
    static std::unique_ptr<JsonElementTree> readLeavingLargeLists(std::string_view jsonText);

    ~JsonElementTree();
    JsonElementTree(const JsonElementTree&) = delete;
    JsonElementTree& operator=(const JsonElementTree&) = delete;

    // The document element: the catalogue or game system. No element below it nests deeper
    // than the readers' limit, so their own check of it can be left out.
    pugi::xml_node root() const { return root_; }
    // The lists left out of the tree; null when none were.
    const xml::TapeLists* largeLists() const { return lists_.get(); }

    struct Blocks;

private:
    JsonElementTree(std::unique_ptr<Blocks> blocks, pugi::xml_node root);

    static std::unique_ptr<JsonElementTree> read(std::string_view jsonText, bool leaveLists);

    std::unique_ptr<Blocks> blocks_;
    pugi::xml_node root_;
    std::unique_ptr<xml::TapeLists> lists_;
};

}  // namespace tallyhorn
