#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// Names compared as sets of word tokens: lower-case runs of "a"-"z" and "0"-"9" of two or more
// characters, without "with". Texts reorder, pluralise and decorate names with the unit's or the
// faction's words; these tests see through that where the scored matcher cannot.
class NameTokens {
public:
    using Tokens = std::vector<std::string>;

    // In text order, repeats kept.
    static Tokens orderedTokens(std::string_view text);
    // The ordered tokens without repeats, first occurrence kept.
    static Tokens tokens(std::string_view text);
    // The same word up to a plural "s", "es" or "z" on either side.
    static bool tokenEq(const std::string& a, const std::string& b);
    static bool hasPartner(const std::string& token, const Tokens& in);
    // Every token of a has a partner among those of b; false when a has none.
    static bool tokenSubset(std::string_view a, std::string_view b);
    // tokenSubset, or the same after dropping a's faction words (when that drops some, not all).
    static bool tokenSubsetIgnoringFaction(std::string_view a, std::string_view b, const Tokens& factionTokens);
    // a and b are one name up to words of the unit's name, and share a word that is not one.
    static bool decoratedTokenMatch(std::string_view a, std::string_view b, const Tokens& unitTokens);
};

}  // namespace tallyhorn
