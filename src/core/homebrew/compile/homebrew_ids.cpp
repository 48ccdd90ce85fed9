#include "core/homebrew/compile/homebrew_ids.h"

#include "core/util/utf16.h"

#include <cstdint>

namespace tallyhorn {
namespace {

constexpr std::uint64_t fnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnvPrime = 0x100000001b3ULL;

// FNV-1a 64 folded over UTF-16 code units, not bytes: ids must match those computed from the
// same texts held as UTF-16 strings, so a character above U+00FF counts as one 16-bit unit.
void foldUtf16(std::uint64_t& hash, std::string_view utf8) {
    auto fold = [&hash](std::uint16_t unit) {
        hash ^= unit;
        hash *= fnvPrime;
    };
    for (std::size_t pos = 0; pos < utf8.size();) {
        const auto cp = utf16::decodeAt(utf8, pos);
        pos += cp.bytes;
        if (cp.value > 0xFFFF) {
            const char32_t v = cp.value - 0x10000;
            fold(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
            fold(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            fold(static_cast<std::uint16_t>(cp.value));
        }
    }
}

}  // namespace

std::string HomebrewIds::make(std::string_view packId, std::string_view key) {
    std::uint64_t hash = fnvOffsetBasis;
    foldUtf16(hash, packId);
    foldUtf16(hash, "|");
    foldUtf16(hash, key);

    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    id.reserve(19);
    for (int i = 0; i < 16; ++i) {
        if (i > 0 && i % 4 == 0) id.push_back('-');
        id.push_back(digits[(hash >> (60 - 4 * i)) & 0xF]);
    }
    return id;
}

std::string HomebrewIds::of(std::string_view packId, std::string_view prefix, std::string_view argument) {
    std::string key;
    key.reserve(prefix.size() + argument.size());
    key.append(prefix).append(argument);
    return make(packId, key);
}

}  // namespace tallyhorn
