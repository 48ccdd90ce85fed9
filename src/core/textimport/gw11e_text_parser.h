#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/textimport/import_recipe.h"

namespace tallyhorn {

// Reads the official army app's 11th-edition list export (English, German, French, Spanish).
class Gw11eTextParser {
public:
    // The "+"-header block: upper-case keys in the order first met, with their values.
    using Header = std::vector<std::pair<std::string, std::string>>;

    // Whether the text is taken to be an official app export.
    static bool sniff(std::string_view text);
    // Throws FormatError "Empty input", "No detachment line found before the first section
    // header" or "No units found in input".
    static ImportRecipe parse(std::string_view text);

    // The trimmed logical lines: bullets and header parts run together are cut apart, nicknames
    // in quotes removed, "+", "&" and "http" lines dropped; blank lines stay as empty texts.
    static std::vector<std::string> splitLines(std::string_view text);
    static std::vector<std::string> reflowLine(std::string_view line);
    static Header harvestPlusHeader(std::string_view text);
    // The value of the first key containing the needle and none of the excluded texts.
    static std::optional<std::string> harvestedField(const Header& header, std::string_view needle,
                                                     const std::vector<std::string>& exclude = {});
    static std::optional<std::string> harvestedDetachment(const Header& header);
    static bool isAllCapsSectionHeader(std::string_view line);
    static bool isAttachedUnitsSection(std::string_view line);
    // "2.000", "2,000" and "2 000" are 2000.
    static int parsePoints(std::string_view number);
    static std::string cleanDispositionLabel(std::string_view text);
    static std::optional<AttachRole> parseAttachRole(std::string_view text);
};

}  // namespace tallyhorn
