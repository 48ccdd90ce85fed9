/*
 * Walks a pugixml tree and builds ordered JSON by mutual recursion: elementToObject takes an
 * element's attributes, then its text or children, and hands a child named in the wrapper table to
 * wrapperToArray, which calls back for each item. The constant table is the only thing the calls
 * share, so an element's result depends on its own subtree alone. Whatever the form has no place
 * for is thrown from the depth where it is found, and no partial result comes back.
 */
#include "xml_to_json_for_tests.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>

namespace tallyhorn::test {
namespace {

using Json = nlohmann::ordered_json;

// Wrapper element to item element, as the JSON form names them.
const std::map<std::string, std::string, std::less<>>& wrappers() {
    // Several wrappers hold the same item, so the lookup runs only from wrapper to item. A
    // container not listed here would be read as a single element, which keeps just the first
    // child of each name.
    static const std::map<std::string, std::string, std::less<>> table = {
        {"publications", "publication"},
        {"categoryEntries", "categoryEntry"},
        {"selectionEntries", "selectionEntry"},
        {"sharedSelectionEntries", "selectionEntry"},
        {"selectionEntryGroups", "selectionEntryGroup"},
        {"sharedSelectionEntryGroups", "selectionEntryGroup"},
        {"profiles", "profile"},
        {"sharedProfiles", "profile"},
        {"characteristics", "characteristic"},
        {"rules", "rule"},
        {"sharedRules", "rule"},
        {"costs", "cost"},
        {"costTypes", "costType"},
        {"profileTypes", "profileType"},
        {"characteristicTypes", "characteristicType"},
        {"catalogueLinks", "catalogueLink"},
        {"entryLinks", "entryLink"},
        {"categoryLinks", "categoryLink"},
        {"constraints", "constraint"},
        {"modifiers", "modifier"},
        {"modifierGroups", "modifierGroup"},
        {"infoLinks", "infoLink"},
        {"infoGroups", "infoGroup"},
        {"sharedInfoGroups", "infoGroup"},
        {"conditions", "condition"},
        {"conditionGroups", "conditionGroup"},
        {"localConditionGroups", "localConditionGroup"},
        {"repeats", "repeat"},
        {"forceEntries", "forceEntry"},
        {"associations", "association"},
        {"sharedAssociations", "association"},
        {"associationLinks", "associationLink"},
    };
    return table;
}

bool isDigits(std::string_view s) {
    // Empty input is refused so that "-", ".5" and "5." stay text in attributeValue.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// An attribute as the JSON value that a repository would write for it, chosen so that the
// value prints back to exactly the same text.
Json attributeValue(std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    std::string_view unsigned_ = text.substr(!text.empty() && text[0] == '-' ? 1 : 0);
    auto dot = unsigned_.find('.');
    std::string_view whole = unsigned_.substr(0, dot);
    // A leading zero would be lost in printing, so "007" stays text, while "0" and "0.5" pass
    // because the whole part is one character long.
    bool canonicalWhole = isDigits(whole) && (whole.size() == 1 || whole[0] != '0');
    if (!canonicalWhole) return std::string(text);
    if (dot == std::string_view::npos) {
        // As an integer this would print as 0 and lose its sign.
        if (text == "-0") return std::string(text);
        std::int64_t value = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Values beyond 64 bits, such as 9223372036854775808, fail here and stay text.
        if (ec != std::errc() || ptr != text.data() + text.size()) return std::string(text);
        return value;
    }
    if (!isDigits(unsigned_.substr(dot + 1))) return std::string(text);
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::string(text);
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that reads back to the same double. So
    // "2.0" prints as "2", gains ".0" below and becomes a number, while "1.50" prints as "1.5",
    // differs and stays text.
    auto printed = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string shortest(buffer, printed.ptr);
    if (shortest.find_first_of(".e") == std::string::npos) shortest += ".0";
    if (shortest != text) return std::string(text);
    return value;
}

std::string ownText(const pugi::xml_node& element, bool& hasElements) {
    std::string text;
    hasElements = false;
    for (auto child : element.children()) {
        // Only direct children count, and comments are skipped, so text split by a comment is
        // joined.
        if (child.type() == pugi::node_element)
            hasElements = true;
        else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    }
    return text;
}

bool isBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

Json elementToObject(const pugi::xml_node& element);

Json wrapperToArray(const pugi::xml_node& wrapper, const std::string& itemName) {
    // The array that replaces a wrapper has nowhere to put attributes or text, hence both checks.
    // An empty wrapper gives an empty array.
    if (wrapper.first_attribute())
        throw std::runtime_error(std::string("wrapper with attributes: ") + wrapper.name());
    Json items = Json::array();
    bool hasElements = false;
    if (!isBlank(ownText(wrapper, hasElements)))
        throw std::runtime_error(std::string("wrapper with text: ") + wrapper.name());
    for (auto item : wrapper.children()) {
        if (item.type() != pugi::node_element) continue;
        if (itemName != item.name())
            throw std::runtime_error(std::string("unexpected item ") + item.name() + " in " + wrapper.name());
        items.push_back(elementToObject(item));
    }
    return items;
}

Json elementToObject(const pugi::xml_node& element) {
    Json object = Json::object();
    for (auto a : element.attributes()) object[a.name()] = attributeValue(a.value());

    bool hasElements = false;
    std::string text = ownText(element, hasElements);
    if (!hasElements) {
        // Tests for empty, not blank, so a leaf holding only spaces keeps them.
        if (!text.empty()) object["$text"] = text;
        return object;
    }
    if (!isBlank(text)) throw std::runtime_error(std::string("text mixed with elements in ") + element.name());

    // Names already handled. A second wrapper would lose its items if skipped, so it throws,
    // whereas a second plain child is dropped.
    std::set<std::string> seen;
    for (auto child : element.children()) {
        if (child.type() != pugi::node_element) continue;
        std::string name = child.name();
        if (auto w = wrappers().find(name); w != wrappers().end()) {
            if (!seen.insert(name).second) throw std::runtime_error("repeated wrapper " + name);
            object[name] = wrapperToArray(child, w->second);
            continue;
        }
        // A single child: the readers only look at the first of each name.
        if (!seen.insert(name).second) continue;
        bool childHasElements = false;
        std::string childText = ownText(child, childHasElements);
        // An empty description becomes an empty string, not an empty object. With an attribute it
        // needs the object form, and its text goes to "$text".
        if ((name == "description" || name == "comment") && !childHasElements && !child.first_attribute())
            object[name] = childText;
        else
            object[name] = elementToObject(child);
    }
    return object;
}

}  // namespace

nlohmann::ordered_json xmlToJsonForm(const pugi::xml_node& root) {
    Json form = Json::object();
    form[root.name()] = elementToObject(root);
    return form;
}

std::string xmlTextToJsonText(std::string_view xmlText) {
    pugi::xml_document doc;
    // parse_default drops text nodes that are only whitespace; the extra flag keeps them, so blank
    // leaf text survives. It also keeps the indentation between elements, which is why the
    // functions above must tolerate blank text.
    auto ok = doc.load_buffer(xmlText.data(), xmlText.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!ok) throw std::runtime_error(std::string("not XML: ") + ok.description());
    return xmlToJsonForm(doc.document_element()).dump();
}

}  // namespace tallyhorn::test
