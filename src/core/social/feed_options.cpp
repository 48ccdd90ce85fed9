/*
 * Turns raw faction names into filter options and sorts failure texts into lost connections and
 * the rest, keeping no state between calls.
 */
#include "core/social/feed_options.h"

#include <algorithm>

namespace tallyhorn {

std::string FeedOptions::simplifiedFaction(const std::optional<std::string>& name) {
    if (!name || name->empty()) return {};
    // Searches from the end, so "A - B - C" gives "C"; the 3 skips the separator. A name ending in
    // the separator gives an empty text, which factionOptions drops.
    const auto at = name->rfind(" - ");
    return at == std::string::npos ? *name : name->substr(at + 3);
}

std::vector<std::string> FeedOptions::factionOptions(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& name : names) {
        std::string shortName = simplifiedFaction(name);
        if (!shortName.empty()) out.push_back(std::move(shortName));
    }
    // std::unique removes only neighbouring repeats, so the sort must come first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool FeedOptions::looksLikeNetworkFailure(std::string_view failureText) {
    static constexpr std::string_view phrases[] = {
        "socketexception",     "failed host lookup", "network is unreachable", "connection refused",
        "connection closed",   "connection reset",   "connection timed out",   "clientexception",
        "timeoutexception",    "no address associated with hostname",
    };
    // The phrases are matched in lower case, so a new one must be written that way.
    std::string lower(failureText);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view phrase : phrases)
        if (lower.find(phrase) != std::string::npos) return true;
    return false;
}

}  // namespace tallyhorn
