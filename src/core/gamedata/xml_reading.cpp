#include "core/gamedata/xml_reading.h"

#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "core/util/format_error.h"

namespace tallyhorn::xml {

std::optional<std::int64_t> parseInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t start = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        start = 1;
    }
    std::size_t digitsEnd = start;
    while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9') ++digitsEnd;
    if (digitsEnd == start) return std::nullopt;
    if (digitsEnd != text.size()) {
        // Only an integral decimal fraction (".0", ".00", ...) is accepted after the digits.
        if (text[digitsEnd] != '.' || digitsEnd + 1 == text.size()) return std::nullopt;
        for (std::size_t i = digitsEnd + 1; i < text.size(); ++i)
            if (text[i] != '0') return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + digitsEnd, magnitude);
    if (ec != std::errc() || ptr != text.data() + digitsEnd) return std::nullopt;
    constexpr std::uint64_t maxPositive = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > maxPositive + 1) return std::nullopt;
        return magnitude == maxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maxPositive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

namespace {
bool isText(const tree::Node* n) {
    const auto type = tree::typeOf(n);
    return type == pugi::node_pcdata || type == pugi::node_cdata;
}

void appendText(const tree::Node* node, std::string& out) {
    for (const tree::Node* child = node->firstChild; child; child = child->next) {
        if (isText(child)) out += tree::valueOf(child);
        else if (tree::typeOf(child) == pugi::node_element) appendText(child, out);
    }
}
}  // namespace

std::string innerText(const pugi::xml_node& node) {
    const tree::Node* n = tree::of(node);
    if (!n || !n->firstChild) return {};
    // Most elements hold one text node: take it without building up a string.
    const tree::Node* first = n->firstChild;
    if (!first->next && isText(first)) return tree::valueOf(first);
    std::string out;
    appendText(n, out);
    return out;
}

void setInnerText(std::string& field, const pugi::xml_node& node) {
    const tree::Node* n = tree::of(node);
    if (!n || !n->firstChild) {
        field.clear();
        return;
    }
    const tree::Node* first = n->firstChild;
    if (!first->next && isText(first)) {
        setText(field, tree::valueOf(first));
        return;
    }
    field.clear();
    appendText(n, field);
}

namespace {
// What a walk below an element found: a node nested deeper than the limit or, when asked, a node
// that splits a text (comment, CDATA, processing instruction). Each stops the walk. The walk
// goes through the tree's records in document order, without a call per node.
struct TreeWalk {
    bool tooDeep = false;
    bool splitText = false;
};

// `topLevel`: how far below the file's root element the children of `top` are.
TreeWalk walkBelow(const tree::Node* top, bool watchSplitText, std::size_t topLevel) {
    TreeWalk found;
    if (!top) return found;
    std::size_t depth = 0;  // 0 for the children of `top`
    const tree::Node* n = top->firstChild;
    while (n) {
        if (depth + topLevel > maxNestingDepth) {
            found.tooDeep = true;
            return found;
        }
        if (watchSplitText) {
            const auto type = tree::typeOf(n);
            if (type == pugi::node_comment || type == pugi::node_pi || type == pugi::node_cdata) {
                found.splitText = true;
                return found;
            }
        }
        if (n->firstChild) {
            n = n->firstChild;
            ++depth;
            continue;
        }
        while (!n->next) {
            n = n->parent;
            if (n == top || !n) return found;
            --depth;
        }
        n = n->next;
    }
    return found;
}

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

constexpr unsigned kFirstPassOptions =
    pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_comments | pugi::parse_pi;

void load(pugi::xml_document& doc, std::string_view text, const char* what, unsigned options) {
    auto result = doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!result) {
        // Line and column help the user find the fault in a hand-edited file.
        std::size_t line = 1, column = 1;
        auto offset = static_cast<std::size_t>(result.offset);
        for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw FormatError(fmt::format("The {} is not valid XML: {} at line {}, column {}.", what,
                                      result.description(), line, column));
    }
}

void throwTooDeep(const char* what) {
    throw FormatError(fmt::format("The {} nests its elements too deeply to be read.", what));
}
}  // namespace

void checkNestingDepth(const pugi::xml_node& root, const char* what) {
    if (walkBelow(tree::of(root), /*watchSplitText=*/false, 1).tooDeep) throwTooDeep(what);
}

void parseDocument(pugi::xml_document& doc, std::string_view text, const char* what, bool checkDepth) {
    load(doc, text, what, kParseOptions);
    if (checkDepth) checkNestingDepth(doc, what);
}

void parseGameDataDocument(pugi::xml_document& doc, std::string_view text, const char* what) {
    // Comments and processing instructions are kept as nodes here only so that the walk sees them.
    load(doc, text, what, kFirstPassOptions);
    const TreeWalk walk = walkBelow(tree::of(doc.document_element()), /*watchSplitText=*/true, 1);
    if (walk.tooDeep) throwTooDeep(what);
    if (!walk.splitText) return;
    load(doc, text, what, kParseOptions);
    checkNestingDepth(doc.document_element(), what);
}

bool parseGameDataPart(pugi::xml_document& doc, std::string_view text, bool fragment, std::size_t topLevel,
                       bool nulFree) {
    // The library ends a text at a NUL byte: the whole file then misses its end tags and fails,
    // while a run of whole elements cut short still parses as a shorter fragment.
    if (!nulFree && std::memchr(text.data(), '\0', text.size())) return false;
    const unsigned options = kFirstPassOptions | (fragment ? pugi::parse_fragment : 0u);
    if (!doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8)) return false;
    const pugi::xml_node top = fragment ? pugi::xml_node(doc) : doc.document_element();
    const TreeWalk walk = walkBelow(tree::of(top), /*watchSplitText=*/true, topLevel);
    return !walk.tooDeep && !walk.splitText;
}

}  // namespace tallyhorn::xml
