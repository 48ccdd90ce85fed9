#include "core/textimport/import_name_matcher.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "core/roster/lower_case.h"
#include "core/util/utf16.h"

namespace tallyhorn {

namespace {

// The folded ASCII letter of an accented one, 0 to drop the character.
char fold(char32_t cp) {
    if (cp < 0x80) {
        const char c = static_cast<char>(cp);
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : 0;
    }
    switch (cp) {
    case U'á': case U'à': case U'â': case U'ä': case U'ã': case U'å': return 'a';
    case U'é': case U'è': case U'ê': case U'ë': return 'e';
    case U'í': case U'ì': case U'î': case U'ï': return 'i';
    case U'ó': case U'ò': case U'ô': case U'ö': case U'õ': return 'o';
    case U'ú': case U'ù': case U'û': case U'ü': return 'u';
    case U'ý': case U'ÿ': return 'y';
    case U'ñ': return 'n';
    case U'ç': return 'c';
    default: return 0;
    }
}

// The normalised parts of a name between commas and brackets, sorted.
std::vector<std::string> sortedParts(std::string_view text) {
    std::vector<std::string> parts;
    std::string current;
    auto flush = [&] {
        if (std::string n = ImportNameMatcher::normalize(current); !n.empty()) parts.push_back(std::move(n));
        current.clear();
    };
    for (char c : text) {
        if (c == ',' || c == '(' || c == ')' || c == '[' || c == ']') flush();
        else current.push_back(c);
    }
    flush();
    std::sort(parts.begin(), parts.end());
    return parts;
}

// The normalised names of a list written with ",", "&" or " and " between them, sorted.
std::vector<std::string> listedNames(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    const auto flush = [&](std::size_t to) {
        if (std::string n = ImportNameMatcher::normalize(text.substr(from, to - from)); !n.empty())
            parts.push_back(std::move(n));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ',' || c == '&') {
            flush(i);
            from = i + 1;
        } else if (c == ' ' && i + 5 <= text.size() && (text[i + 1] | 0x20) == 'a' && (text[i + 2] | 0x20) == 'n' &&
                   (text[i + 3] | 0x20) == 'd' && text[i + 4] == ' ') {
            flush(i);
            from = i + 5;
            i += 4;
        }
    }
    flush(text.size());
    std::sort(parts.begin(), parts.end());
    return parts;
}

bool hasListSign(std::string_view text) {
    // A plain walk: find_first_of looks each character up in the set, and this runs for every
    // pair of names scored.
    return std::any_of(text.begin(), text.end(), [](char c) { return c == ',' || c == '&'; });
}

}  // namespace

bool ImportNameMatcher::sameParts(std::string_view a, std::string_view b) {
    const auto left = sortedParts(a);
    return !left.empty() && left == sortedParts(b);
}

std::string ImportNameMatcher::normalize(std::string_view text) {
    // One walk over the lower-cased text does what replacing "&", "armour" and the word "with"
    // and then folding would: "&" becomes "and" (the blanks around it are dropped anyway), and a
    // word boundary is where an ASCII letter, digit or "_" meets anything else.
    const std::string s = lowerCased(text);
    const auto isWordByte = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
    std::string out;
    out.reserve(s.size());
    const std::string_view view(s);
    for (std::size_t pos = 0; pos < s.size();) {
        const char c = s[pos];
        if (c == '&') {
            out += "and";
            ++pos;
        } else if (c == 'a' && view.substr(pos, 6) == "armour") {
            out += "armor";
            pos += 6;
        } else if (c == 'w' && view.substr(pos, 4) == "with" && (pos == 0 || !isWordByte(s[pos - 1])) &&
                   (pos + 4 == s.size() || !isWordByte(s[pos + 4]))) {
            out.push_back('w');
            pos += 4;
        } else if (static_cast<unsigned char>(c) < 0x80) {
            if (const char f = fold(static_cast<unsigned char>(c))) out.push_back(f);
            ++pos;
        } else {
            const auto cp = utf16::decodeAt(s, pos);
            pos += cp.bytes;
            // A slashed zero typed as "ø" beside a digit ("TL-4ø9") is the digit; elsewhere the
            // letter reads as "o".
            if (cp.value == U'ø' || cp.value == U'Ø') {
                const bool digitBefore = !out.empty() && out.back() >= '0' && out.back() <= '9';
                const bool digitAfter = pos < s.size() && s[pos] >= '0' && s[pos] <= '9';
                out.push_back(digitBefore || digitAfter ? '0' : 'o');
            } else if (const char f = fold(cp.value)) {
                out.push_back(f);
            }
        }
    }
    return out;
}

bool ImportNameMatcher::isPluralVariant(std::string_view a, std::string_view b) {
    auto plural = [](std::string_view longer, std::string_view shorter) {
        if (!longer.starts_with(shorter)) return false;
        const auto rest = longer.substr(shorter.size());
        return rest == "s" || rest == "es";
    };
    return plural(a, b) || plural(b, a);
}

int ImportNameMatcher::levenshtein(std::string_view a, std::string_view b, int bound) {
    const int la = static_cast<int>(a.size());
    const int lb = static_cast<int>(b.size());
    if (std::abs(la - lb) > bound) return -1;
    // Two rows on the stack for names of ordinary length: this runs for every near pair of names.
    constexpr int kShort = 64;
    std::array<int, kShort + 1> prevRow, curRow;
    std::vector<int> prevLong, curLong;
    int* prev = prevRow.data();
    int* cur = curRow.data();
    if (lb > kShort) {
        prevLong.resize(lb + 1);
        curLong.resize(lb + 1);
        prev = prevLong.data();
        cur = curLong.data();
    }
    for (int j = 0; j <= lb; ++j) prev[j] = j;
    for (int i = 1; i <= la; ++i) {
        cur[0] = i;
        int rowMin = cur[0];
        for (int j = 1; j <= lb; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
            rowMin = std::min(rowMin, cur[j]);
        }
        if (rowMin > bound) return -1;
        std::swap(prev, cur);
    }
    return prev[lb] > bound ? -1 : prev[lb];
}

int ImportNameMatcher::score(std::string_view a, std::string_view b) {
    if (a == b) return 100;
    return scoreNormalized(a, normalize(a), b, normalize(b));
}

int ImportNameMatcher::scoreNormalized(std::string_view a, std::string_view na, std::string_view b,
                                       std::string_view nb) {
    if (a == b) return 100;
    if (na.empty() || nb.empty()) return 0;
    if (na == nb) return 95;
    if (isPluralVariant(na, nb)) return 90;
    // "a & b & c" for the data's "a, b and c": the same names, listed otherwise.
    if (na.size() + 8 >= nb.size() && nb.size() + 8 >= na.size() && (hasListSign(a) || hasListSign(b))) {
        const auto left = listedNames(a);
        if (left.size() >= 2 && left == listedNames(b)) return 95;
    }
    if (na.starts_with(nb) || nb.starts_with(na)) return 75;
    if (na.find(nb) != std::string_view::npos || nb.find(na) != std::string_view::npos) return 65;
    const int bound = std::min(na.size(), nb.size()) < 10 ? 1 : 2;
    const int distance = levenshtein(na, nb, bound);
    if (distance >= 0) return 60 + bound - distance;
    return 0;
}

}  // namespace tallyhorn
