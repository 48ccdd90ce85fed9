#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tallyhorn {

// Cleans names and notes that the user types before they enter a roster.
struct TextSanitizationUtils {
    // Removes quotes, ";{}[]\\", tags, "javascript:"/"data:", control and zero-width characters;
    // trims when asked and keeps at most maxLength UTF-16 code units.
    static std::string sanitizeText(std::string_view text, std::size_t maxLength, bool allowNewlines = false,
                                    bool trim = true);
    // Only the control characters (U+0000 to U+001F, DEL, U+0080 to U+009F) and zero-width
    // characters removed, then trimmed: a name as the user may keep it.
    static std::string withoutControlCharacters(std::string_view text);
};

}  // namespace tallyhorn
