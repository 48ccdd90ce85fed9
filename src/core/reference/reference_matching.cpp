/*
 * Finds the reference unit that a roster's unit name means, and reads faction names out of
 * catalogue and library names. Both sides of a comparison go through the same faction stripping
 * and normalising, so differences in case, apostrophes, hyphens or spelling do not matter. The
 * roster name also loses its Legends tag first; the tag then only serves to choose between
 * candidates. exactMatch wants equal names, while partialMatch accepts one name inside the other.
 * Neither calls the other, so the order of trying them is up to the caller.
 */
#include "core/reference/reference_matching.h"

#include "core/reference/reference_text.h"
#include "core/util/text_utils.h"

#include <algorithm>
#include <cctype>

namespace tallyhorn::reference_matching {

namespace {

// The cast matters because std::tolower is undefined for negative values, which bytes of UTF-8
// text become where char is signed.
char lowerAscii(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
    return true;
}
bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    // The size is checked first, as the unsigned subtraction would wrap for a suffix longer than
    // the text.
    return suffix.size() <= text.size() && startsWithNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string referenceMatchingTrim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\f\v");
    return std::string(s.substr(first, last - first + 1));
}

bool isSeparator(unsigned char c) { return c == '-' || c == '_' || c == '.' || std::isspace(c); }

// Only a hyphen with a blank on both sides separates, so a hyphen within a word stays. A name
// without a separator comes back as one part; parts are not trimmed here.
std::vector<std::string> splitParts(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (true) {
        const auto at = name.find(" - ", from);
        parts.emplace_back(name.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) break;
        from = at + 3;
    }
    return parts;
}

std::string dropLibraryEnding(const std::string& part) {
    // 7 is the length of "library". "Aeldari Library" becomes "Aeldari", and a bare "LIBRARY"
    // becomes empty, which libraryFactions then leaves out.
    if (endsWithNoCase(part, "library")) return referenceMatchingTrim(std::string_view(part).substr(0, part.size() - 7));
    return part;
}

}  // namespace

std::string normalizeName(std::string_view name) {
    std::string lowered = referenceLowerCase(name);
    // The curly apostrophes take several bytes in UTF-8 and need a text replacement; the straight
    // one is a single char and is erased below. Dropping them, not blanking them, keeps "T'au" one
    // word.
    std::string noQuotes = replaceAll(replaceAll(lowered, "\u2018", ""), "\u2019", "");
    noQuotes.erase(std::remove(noQuotes.begin(), noQuotes.end(), '\''), noQuotes.end());
    std::string out;
    bool run = false;
    for (char c : noQuotes) {
        if (isSeparator(static_cast<unsigned char>(c))) {
            if (!run) out += ' ';
            // The flag joins neighbouring separators of different kinds: "T'au - Armour" gives
            // "tau armour" here and "tau armor" after the spellings.
            run = true;
        } else {
            out += c;
            run = false;
        }
    }
    out = referenceMatchingTrim(out);
    static const std::pair<const char*, const char*> spellings[] = {
        {"armour", "armor"}, {"colour", "color"}, {"honour", "honor"}, {"defence", "defense"},
        {"centre", "center"}, {"sabre", "saber"}, {"vapour", "vapor"}};
    // The pairs are lower case, so this relies on the lowering above. They are replaced inside
    // words too: "armoured" becomes "armored".
    for (const auto& [from, to] : spellings) out = replaceAll(out, from, to);
    return out;
}

bool wantsLegends(std::string_view name) {
    // 9 is the length of "[legends]". Adding it to i avoids subtracting from the size, which would
    // wrap for shorter names.
    for (std::size_t i = 0; i + 9 <= name.size(); ++i)
        if (startsWithNoCase(name.substr(i), "[legends]")) return true;
    return false;
}

std::string withoutLegendsTag(std::string_view name) {
    std::string out;
    std::size_t i = 0;
    while (i < name.size()) {
        if (startsWithNoCase(name.substr(i), "[legends]")) {
            while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
            i += 9;
            continue;
        }
        out += name[i++];
    }
    return out;
}

std::string stripFactionFromUnitName(std::string_view unitName, std::string_view faction) {
    std::string result(unitName);
    // With faction "Orks", "Orks - Boyz" is cut to "- Boyz" and then to "Boyz". The end is tested
    // on what is left, so a name with the faction at both ends loses both.
    if (startsWithNoCase(result, faction)) {
        result = referenceMatchingTrim(std::string_view(result).substr(faction.size()));
        if (!result.empty() && result.front() == '-') result = referenceMatchingTrim(std::string_view(result).substr(1));
    }
    if (endsWithNoCase(result, faction)) {
        result = referenceMatchingTrim(std::string_view(result).substr(0, result.size() - faction.size()));
        if (!result.empty() && result.back() == '-') result = referenceMatchingTrim(std::string_view(result).substr(0, result.size() - 1));
    }
    return result;
}

std::vector<std::string> extractCatalogFactions(std::string_view catalogueName) {
    if (catalogueName.find(" - ") == std::string_view::npos) {
        const std::string name = referenceMatchingTrim(catalogueName);
        if (name == "Library" || name == "library") return {};
        return {name};
    }
    std::vector<std::string> parts = splitParts(catalogueName);
    std::vector<std::string> out;
    // Walked backwards so that the most specific part, which catalogue names put last, comes first
    // in the result.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        const std::string part = referenceMatchingTrim(*it);
        if (part.empty() || part == "Library" || part == "library") continue;
        out.push_back(part);
    }
    return out;
}

// Names are kept in the order given, with the parts of each one reversed: "Chaos - Daemons
// Library" gives "Daemons", then "Chaos". A faction found in several libraries is listed several
// times.
std::vector<std::string> libraryFactions(const std::vector<std::string>& libraryNames) {
    std::vector<std::string> out;
    for (const auto& raw : libraryNames) {
        if (raw.find(" - ") == std::string::npos) {
            const std::string name = referenceMatchingTrim(raw);
            if (name.empty() || name == "Library" || name == "library") continue;
            const std::string kept = dropLibraryEnding(name);
            if (!kept.empty()) out.push_back(kept);
            continue;
        }
        const std::vector<std::string> parts = splitParts(raw);
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
            const std::string part = referenceMatchingTrim(*it);
            if (part.empty() || part == "Library" || part == "library") continue;
            const std::string kept = dropLibraryEnding(part);
            if (!kept.empty()) out.push_back(kept);
        }
    }
    return out;
}

std::string matchTarget(std::string_view rosterName, std::string_view faction) {
    // The tag has to go first: in "Boyz - Orks [Legends]" it would hide the faction at the end
    // from the stripping.
    return normalizeName(stripFactionFromUnitName(withoutLegendsTag(rosterName), faction));
}

std::optional<Unit> exactMatch(const std::vector<Unit>& units, std::string_view rosterName, std::string_view faction) {
    if (units.empty()) return std::nullopt;
    const std::string target = matchTarget(rosterName, faction);
    const bool legends = wantsLegends(rosterName);
    const Unit* first = nullptr;
    for (const auto& unit : units) {
        if (normalizeName(stripFactionFromUnitName(unit.name, faction)) != target) continue;
        if (unit.isLegends() == legends) return unit;
        // Remembers the first unit with the right name but the other Legends flag, returned only
        // when no later unit agrees on both.
        if (!first) first = &unit;
    }
    return first ? std::optional<Unit>(*first) : std::nullopt;
}

std::optional<Unit> partialMatch(const std::vector<Unit>& units, std::string_view rosterName, std::string_view faction) {
    if (units.empty()) return std::nullopt;
    const std::string target = matchTarget(rosterName, faction);
    // An empty text is found in any string, so without this check an empty target would match
    // units at random.
    if (target.empty()) return std::nullopt;
    const bool legends = wantsLegends(rosterName);
    const Unit* best = nullptr;
    std::size_t bestDistance = 0;
    for (const auto& unit : units) {
        const std::string name = normalizeName(stripFactionFromUnitName(unit.name, faction));
        if (name.empty()) continue;
        if (target.find(name) == std::string::npos && name.find(target) == std::string::npos) continue;
        const std::size_t distance = name.size() > target.size() ? name.size() - target.size() : target.size() - name.size();
        // The smaller length difference wins: for "boyz", "ork boyz" at 4 beats "beast snagga
        // boyz" at 13. On a tie the earlier unit stays, unless only the new one agrees with the
        // wish for Legends.
        if (!best || distance < bestDistance ||
            (distance == bestDistance && unit.isLegends() == legends && best->isLegends() != legends)) {
            best = &unit;
            bestDistance = distance;
        }
    }
    return best ? std::optional<Unit>(*best) : std::nullopt;
}

}  // namespace tallyhorn::reference_matching
