/*
 * Finds the reader for a pasted army list by trying the known formats in a fixed order. Sniffing
 * and parsing both turn no-break spaces into plain blanks first and walk the same table, so they
 * judge identical text. Sniffing stops at the first test that accepts, while parsing can still
 * fall through to a later format.
 */
#include "core/textimport/text_format_registry.h"

#include "core/textimport/gw11e_text_parser.h"
#include "core/textimport/nr_text_parser.h"
#include "core/textimport/th_text_parser.h"
#include "core/util/format_error.h"

namespace tallyhorn {

const std::vector<TextImportFormatDef>& textImportFormats() {
    // Built on the first call and kept until the program ends, so the pointers sniffTextFormat
    // returns into it stay valid.
    static const std::vector<TextImportFormatDef> formats = {
        {"gw-11e", &Gw11eTextParser::sniff, &Gw11eTextParser::parse},
        {"th-wtc", &ThTextParser::sniffWtc, &ThTextParser::parseWtc},
        {"nr-tournament", &NrTextParser::sniff, &NrTextParser::parse},
        {"th-detailed", &ThTextParser::sniffDetailed, &ThTextParser::parseDetailed},
    };
    return formats;
}

std::string withPlainSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The sequence is two bytes long and the loop's own step covers one, hence i += 1 here and
        // i += 2 for the three-byte one. Near the end substr returns a shorter piece, which cannot
        // match.
        if (text.substr(i, 2) == "\xC2\xA0") {
            out.push_back(' ');
            i += 1;
        } else if (text.substr(i, 3) == "\xE2\x80\xAF") {
            out.push_back(' ');
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

const TextImportFormatDef* sniffTextFormat(std::string_view text) {
    const std::string cleaned = withPlainSpaces(text);
    for (const auto& format : textImportFormats())
        if (format.sniffer(cleaned)) return &format;
    return nullptr;
}

std::optional<std::pair<ImportRecipe, std::string>> parseTextFormat(std::string_view text) {
    const std::string cleaned = withPlainSpaces(text);
    for (const auto& format : textImportFormats()) {
        if (!format.sniffer(cleaned)) continue;
        try {
            return std::make_pair(format.parser(cleaned), format.id);
        } catch (const FormatError&) {
            // Not this format after all; the next one may read it.
        }
    }
    return std::nullopt;
}

}  // namespace tallyhorn
