/*
 * Text helpers for comparing keywords and names, built on the shared trimming, upper-casing and
 * UTF-8 utilities. The functions keep no state; those that return text build a new string, and the
 * prefix, suffix and list tests match bytes exactly, so callers fold case first with clean or
 * lower.
 */
#include "core/homebrew/compile/hb_text.h"

#include "core/util/text_utils.h"
#include "core/util/utf16.h"

#include <utf8proc.h>

#include <algorithm>

namespace tallyhorn::hbtext {

std::string trimmed(std::string_view text) { return std::string(TextUtils::trim(text)); }

bool isBlank(std::string_view text) { return TextUtils::trim(text).empty(); }

std::string lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = utf16::decodeAt(text, pos);
        // Advances by the source character's length, as its lower case may be shorter: the Kelvin
        // sign takes three bytes, its lower case "k" one.
        pos += cp.bytes;
        utf16::appendUtf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp.value))));
    }
    return out;
}

std::string clean(std::string_view text) { return lower(TextUtils::trim(text)); }

std::string upper(std::string_view text) { return TextUtils::toUpperCase(text); }

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

bool contains(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// The first list is taken by value, so appending to it leaves the caller's list unchanged.
std::vector<std::string> concat(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace tallyhorn::hbtext
