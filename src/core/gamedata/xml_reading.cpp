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
void appendText(const pugi::xml_node& node, std::string& out) {
    for (auto child : node.children()) {
        auto type = child.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata)
            out += child.value();
        else if (type == pugi::node_element)
            appendText(child, out);
    }
}
}  // namespace

std::string innerText(const pugi::xml_node& node) {
    // Most elements hold one text node: take it without building up a string.
    auto first = node.first_child();
    if (!first) return {};
    if (!first.next_sibling() && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata))
        return first.value();
    std::string out;
    appendText(node, out);
    return out;
}

void setInnerText(std::string& field, const pugi::xml_node& node) {
    auto first = node.first_child();
    if (!first) {
        field.clear();
        return;
    }
    if (!first.next_sibling() && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) {
        setText(field, first.value());
        return;
    }
    field.clear();
    appendText(node, field);
}

namespace {
// Stops at the first node nested deeper than the limit and, when asked, at the first node that
// splits a text (comment, CDATA, processing instruction). The library's own walk is iterative and
// reads its nodes directly, several times faster than stepping with the public node calls.
class DepthWalker : public pugi::xml_tree_walker {
public:
    // `topLevel`: how far below the file's root element the children of the walked node are.
    explicit DepthWalker(bool watchSplitText = false, std::size_t topLevel = 1)
        : watchSplitText_(watchSplitText), topLevel_(topLevel) {}
    bool tooDeep = false;
    bool splitText = false;
    bool for_each(pugi::xml_node& node) override {
        // depth() is 0 for the children of the walked node.
        if (static_cast<std::size_t>(depth()) + topLevel_ > maxNestingDepth) {
            tooDeep = true;
            return false;
        }
        if (watchSplitText_) {
            const auto type = node.type();
            if (type == pugi::node_comment || type == pugi::node_pi || type == pugi::node_cdata) {
                splitText = true;
                return false;
            }
        }
        return true;
    }

private:
    bool watchSplitText_;
    std::size_t topLevel_;
};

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
    DepthWalker walker;
    pugi::xml_node(root).traverse(walker);
    if (walker.tooDeep) throwTooDeep(what);
}

void parseDocument(pugi::xml_document& doc, std::string_view text, const char* what, bool checkDepth) {
    load(doc, text, what, kParseOptions);
    if (checkDepth) checkNestingDepth(doc, what);
}

void parseGameDataDocument(pugi::xml_document& doc, std::string_view text, const char* what) {
    // Comments and processing instructions are kept as nodes here only so that the walk sees them.
    load(doc, text, what, kFirstPassOptions);
    DepthWalker walker(/*watchSplitText=*/true);
    doc.document_element().traverse(walker);
    if (walker.tooDeep) throwTooDeep(what);
    if (!walker.splitText) return;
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
    DepthWalker walker(/*watchSplitText=*/true, topLevel);
    if (fragment) doc.traverse(walker);
    else doc.document_element().traverse(walker);
    return !walker.tooDeep && !walker.splitText;
}

}  // namespace tallyhorn::xml
