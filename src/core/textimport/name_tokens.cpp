/*
 * Breaks names into lower-case word tokens and compares two names as sets of words, forgiving
 * plurals and, in two of the tests, words of the faction or unit. The name comparisons tokenise
 * both sides afresh and then look for a partner for each token through hasPartner and tokenEq.
 * Nothing is stored, so calls may come in any order.
 */
#include "core/textimport/name_tokens.h"

#include <algorithm>

namespace tallyhorn {

NameTokens::Tokens NameTokens::orderedTokens(std::string_view text) {
    Tokens out;
    std::string piece;
    const auto flush = [&] {
        // One-character pieces are dropped: "Be'lakor" gives "be" and "lakor", while the "s" of a
        // possessive vanishes.
        if (piece.size() >= 2 && piece != "with") out.push_back(piece);
        piece.clear();
    };
    for (const char raw : text) {
        char ch = raw;
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) piece += ch;
        else flush();
    }
    // A word at the very end has no separator after it and would be lost without this.
    flush();
    return out;
}

NameTokens::Tokens NameTokens::tokens(std::string_view text) {
    Tokens out;
    for (auto& t : orderedTokens(text))
        if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
    return out;
}

bool NameTokens::tokenEq(const std::string& a, const std::string& b) {
    if (a == b) return true;
    // "boy" and "boys" match (3 + 1 letters), but "boys" and "boyz" do not, since neither is the
    // other plus a tail.
    const auto plusTail = [](const std::string& longer, const std::string& shorter, std::string_view tail) {
        return longer.size() == shorter.size() + tail.size() && longer.starts_with(shorter) && longer.ends_with(tail);
    };
    for (const std::string_view tail : {"s", "es", "z"})
        if (plusTail(a, b, tail) || plusTail(b, a, tail)) return true;
    return false;
}

bool NameTokens::hasPartner(const std::string& token, const Tokens& in) {
    return std::any_of(in.begin(), in.end(), [&](const std::string& u) { return tokenEq(token, u); });
}

bool NameTokens::tokenSubset(std::string_view a, std::string_view b) {
    const Tokens ta = tokens(a);
    if (ta.empty()) return false;
    const Tokens tb = tokens(b);
    return std::all_of(ta.begin(), ta.end(), [&](const std::string& t) { return hasPartner(t, tb); });
}

bool NameTokens::tokenSubsetIgnoringFaction(std::string_view a, std::string_view b, const Tokens& factionTokens) {
    if (tokenSubset(a, b)) return true;
    if (factionTokens.empty()) return false;
    const Tokens ta = tokens(a);
    Tokens rest;
    for (const auto& t : ta)
        if (!hasPartner(t, factionTokens)) rest.push_back(t);
    // An empty rest would pass the test below for any b, and an undiminished one has already
    // failed.
    if (rest.empty() || rest.size() == ta.size()) return false;
    const Tokens tb = tokens(b);
    return std::all_of(rest.begin(), rest.end(), [&](const std::string& t) { return hasPartner(t, tb); });
}

bool NameTokens::decoratedTokenMatch(std::string_view a, std::string_view b, const Tokens& unitTokens) {
    const Tokens ta = tokens(a);
    const Tokens tb = tokens(b);
    if (ta.empty() || tb.empty()) return false;
    bool sharesOwnWord = false;
    // Without this, two names made up of nothing but the unit's words would count as one.
    for (const auto& t : ta)
        if (hasPartner(t, tb) && !hasPartner(t, unitTokens)) sharesOwnWord = true;
    if (!sharesOwnWord) return false;
    for (const auto& t : ta)
        if (!hasPartner(t, tb) && !hasPartner(t, unitTokens)) return false;
    for (const auto& t : tb)
        if (!hasPartner(t, ta) && !hasPartner(t, unitTokens)) return false;
    return true;
}

}  // namespace tallyhorn
