/*
 * Lower-cases text one code point at a time, handling ASCII bytes directly and leaving the others
 * to utf8proc.
 */
#include "core/roster/lower_case.h"

#include <utf8proc.h>

namespace tallyhorn {

std::string lowerCased(std::string_view text) {
    std::string out;
    // Only a first guess: a few letters take more bytes in lower case.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : static_cast<char>(byte));
            ++i;
            continue;
        }
        utf8proc_int32_t cp = 0;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                  static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
        // Stepping a single byte past a bad sequence lets decoding resume at the next valid
        // character.
        if (n <= 0) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        // No UTF-8 character takes more than four bytes.
        utf8proc_uint8_t buffer[4];
        auto written = utf8proc_encode_char(utf8proc_tolower(cp), buffer);
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(written));
        i += static_cast<std::size_t>(n);
    }
    return out;
}

}  // namespace tallyhorn
