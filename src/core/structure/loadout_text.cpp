/*
 * Converts a stack's per-model loadout between its stored text and a map of rows by slot key.
 * parse cuts the text in three levels, entries, rows and item keys, and write joins them again
 * with the same separators.
 */
#include "core/structure/loadout_text.h"

namespace tallyhorn {
namespace {

// The parts of the text between separators, empty ones included.
std::vector<std::string_view> splitOn(std::string_view text, char separator) {
    // The parts are views into the text and valid only as long as it is; parse copies what it
    // keeps into strings.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto cut = text.find(separator, start);
        if (cut == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, cut - start));
        start = cut + 1;
    }
}

}  // namespace

StoredLoadout LoadoutText::parse(std::optional<std::string_view> text) {
    StoredLoadout stored;
    if (!text || text->empty()) return stored;
    for (std::string_view entry : splitOn(*text, ';')) {
        // Only the first "=" divides the entry; later ones stay in the rows.
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        LoadoutRows rows;
        for (std::string_view row : splitOn(entry.substr(equals + 1), '|')) {
            // The row is added before its keys are known, so a model carrying nothing keeps its
            // place: "K1+K2|K1|" gives rows of 2, 1 and 0 keys.
            auto& keys = rows.emplace_back();
            for (std::string_view key : splitOn(row, '+'))
                if (!key.empty()) keys.emplace_back(key);
        }
        stored.set(std::string(entry.substr(0, equals)), std::move(rows));
    }
    return stored;
}

// Nothing is escaped, so a slot key must not contain ";" or "=", nor an item key ";", "|" or "+".
std::string LoadoutText::write(const StoredLoadout& entries) {
    std::string text;
    bool firstEntry = true;
    for (const auto& [key, rows] : entries) {
        if (!firstEntry) text += ';';
        firstEntry = false;
        text += key;
        text += '=';
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i) text += '|';
            for (std::size_t k = 0; k < rows[i].size(); ++k) {
                if (k) text += '+';
                text += rows[i][k];
            }
        }
    }
    return text;
}

}  // namespace tallyhorn
