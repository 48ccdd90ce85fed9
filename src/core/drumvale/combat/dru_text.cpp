/*
 * Gives keywords and names one plain form for comparing and for building ids. Only ASCII letters
 * change case; other letters keep theirs in comparisons and act as separators in slugs.
 */
#include "core/drumvale/combat/dru_text.h"

#include "core/util/ascii_case.h"
#include "core/util/text_utils.h"

namespace tallyhorn {

std::string DruText::normalized(std::string_view text) { return toLowerAscii(TextUtils::trim(text)); }

std::set<std::string> DruText::normalizedSet(const std::vector<std::string>& texts) {
    std::set<std::string> set;
    for (const auto& text : texts) set.insert(normalized(text));
    return set;
}

bool DruText::containsKeyword(const std::vector<std::string>& texts, std::string_view lowerKeyword) {
    for (const auto& text : texts)
        if (normalized(text) == lowerKeyword) return true;
    return false;
}

std::string DruText::slug(std::string_view text) {
    const std::string lower = toLowerAscii(text);
    std::string out;
    // A dash is only noted here and written before the next kept character, so a run gives one
    // dash and a trailing run none. The test for empty output drops leading ones.
    bool pendingDash = false;
    for (char c : lower) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!keep) {
            pendingDash = true;
            continue;
        }
        if (pendingDash && !out.empty()) out += '-';
        pendingDash = false;
        out += c;
    }
    return out;
}

}  // namespace tallyhorn
