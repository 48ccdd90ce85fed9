/*
 * Lowers, compares and searches text byte by byte through one shared helper, independent of the
 * locale.
 */
#include "core/util/ascii_case.h"

namespace tallyhorn {
namespace {

// Bytes of multi-byte UTF-8 characters fall outside the range and pass unchanged.
char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = lowered(c);
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowered(a[i]) != lowered(b[i])) return false;
    return true;
}

bool containsIgnoringAsciiCase(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return false;
    // An empty needle matches at start 0, even in empty text; two letters in "abcd" are tried at
    // starts 0 to 2.
    for (std::size_t start = 0; start + needle.size() <= text.size(); ++start)
        if (equalsIgnoringAsciiCase(text.substr(start, needle.size()), needle)) return true;
    return false;
}

}  // namespace tallyhorn
