/*
 * Judges roster XML and pulls single attributes from it by plain text search, without parsing the
 * document. The checks and the name lookup share one search for the opening roster tag, so they
 * agree on which name counts. Values come back as written, with entities still escaped.
 */
#include "core/sync/list_payload.h"

#include <cctype>
#include <optional>

namespace tallyhorn {
namespace {

// The cast is needed because isspace is undefined for negative values, which bytes above 0x7F have
// where char is signed.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// The value of attribute `attr` (beginning a word, then `="`) within [from, to); with
// `nonEmpty`, occurrences with an empty value are passed over.
std::optional<std::string> findAttribute(std::string_view text, std::string_view attr, std::size_t from,
                                         std::size_t to, bool nonEmpty) {
    std::size_t pos = from;
    while (true) {
        pos = text.find(attr, pos);
        if (pos == std::string_view::npos || pos >= to) return std::nullopt;
        // Refuses a match inside a longer word: "name" does not match in "typename".
        const bool wordStart = pos == 0 || !isWordChar(text[pos - 1]);
        const std::size_t eq = pos + attr.size();
        // The length test guards the two reads after the attribute; spaces around "=" are not
        // accepted.
        if (wordStart && eq + 1 < text.size() && text[eq] == '=' && text[eq + 1] == '"') {
            const std::size_t start = eq + 2;
            const std::size_t end = text.find('"', start);
            // An unclosed value ends the search, since no closing quote follows for later matches
            // either.
            if (end == std::string_view::npos) return std::nullopt;
            if (!nonEmpty || end > start) return std::string(text.substr(start, end - start));
        }
        pos += attr.size();
    }
}

// The name attribute of the first opening roster tag ("<roster" and one white-space character),
// looked for only before that tag's ">".
std::optional<std::string> rosterTagName(std::string_view xml) {
    std::size_t pos = 0;
    while ((pos = xml.find("<roster", pos)) != std::string_view::npos) {
        const std::size_t after = pos + 7;
        // Passes over longer tag names such as "<rosters".
        if (after < xml.size() && isSpace(xml[after])) {
            const std::size_t close = xml.find('>', after);
            // A tag that never closes is searched to the end of the text.
            const std::size_t end = close == std::string_view::npos ? xml.size() : close;
            return findAttribute(xml, "name", after, end, false);
        }
        pos = after;
    }
    return std::nullopt;
}

}  // namespace

bool rosterXmlLacksName(std::string_view xml) {
    const auto name = rosterTagName(xml);
    return !name || trim(*name).empty();
}

bool isUsableRosterPayload(std::string_view xml) {
    if (trim(xml).empty()) return false;
    if (xml.find("<roster") == std::string_view::npos || xml.find("</roster>") == std::string_view::npos) return false;
    return !rosterXmlLacksName(xml);
}

std::string extractListNameFromXml(std::string_view xml) {
    if (auto name = rosterTagName(xml)) return *name;
    // Reached when there is no roster tag with a name attribute; here empty values are skipped,
    // unlike above.
    if (auto any = findAttribute(xml, "name", 0, xml.size(), true)) return *any;
    return "Unknown List";
}

std::string extractGameSystemFromXml(std::string_view xml) {
    return findAttribute(xml, "gameSystemId", 0, xml.size(), true).value_or(std::string());
}

}  // namespace tallyhorn
