/*
 * Reads meaning out of display names by plain text matching, without changing its input.
 */
#include "core/util/name_utils.h"

#include "core/util/ascii_case.h"
#include "core/util/text_utils.h"

namespace tallyhorn {

bool isAttachmentMarkerName(std::string_view name) {
    // Strip "\s*\([^)]*\)\s*$" until none is left: "Leader (Captain) (x)" is a marker.
    std::string_view rest = TextUtils::trim(name);
    while (!rest.empty() && rest.back() == ')') {
        // The search starts before the closing bracket. Meeting another ")" first, as in "Leader
        // (a (b))", ends the stripping; for a lone ")" the start wraps round to npos and the
        // search finds that bracket itself.
        const std::size_t open = rest.find_last_of("()", rest.size() - 2);
        if (open == std::string_view::npos || rest[open] != '(') break;
        rest = TextUtils::trim(rest.substr(0, open));
    }
    return equalsIgnoringAsciiCase(rest, "leader") || equalsIgnoringAsciiCase(rest, "support") ||
           equalsIgnoringAsciiCase(rest, "attached unit");
}

std::string simplifiedFaction(std::string_view catalogueName) {
    constexpr std::string_view kSeparator = " - ";
    const std::size_t first = catalogueName.find(kSeparator);
    if (first == std::string_view::npos) return std::string(catalogueName);
    const std::string_view after = catalogueName.substr(first + kSeparator.size());
    // In "A - B" the second find gives npos, so substr keeps all of "B".
    return std::string(after.substr(0, after.find(kSeparator)));
}

}  // namespace tallyhorn
