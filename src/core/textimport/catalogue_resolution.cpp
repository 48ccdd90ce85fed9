/*
 * Finds the catalogue and force entry that an imported text list refers to, and names the linked
 * libraries that are not loaded. resolveCatalogueName first maps aliases, then tries name matching
 * over all candidates, and only if that finds nothing compares whole words. Both passes walk the
 * candidates from last to first, so a later candidate outranks an earlier one. factionPartOf
 * supplies the part after the last " - " that both passes judge a catalogue by.
 */
#include "core/textimport/catalogue_resolution.h"
#include "core/util/text_utils.h"

#include <algorithm>
#include <set>

#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "core/textimport/import_name_matcher.h"
#include "core/textimport/list_text_lines.h"
#include "core/util/format_error.h"

namespace tallyhorn {

namespace {

std::string aliasOf(const std::string& candidate) {
    // The typographic apostrophe becomes a plain one, so "Empire T’au" matches in either spelling.
    // The key serves the comparison only; a name without an alias is returned as it came.
    const std::string key = replaceAll(listtext::lower(listtext::trimmed(candidate)), "\xE2\x80\x99", "'");
    if (key == "legiones daemonica") return "Chaos Daemons";
    if (key == "nécrons") return "Necrons";
    if (key == "empire t'au") return "T'au Empire";
    if (key == "ligas de los votann") return "Leagues of Votann";
    if (key == "imperial agents") return "Agents of the Imperium";
    return candidate;
}

// Lower-case runs of "a"-"z" and "0"-"9" of at least two characters, in order.
std::vector<std::string> tokensOf(std::string_view text) {
    const std::string lowered = listtext::lower(text);
    std::vector<std::string> tokens;
    std::string current;
    auto flush = [&] {
        if (current.size() >= 2) tokens.push_back(current);
        current.clear();
    };
    for (char c : lowered) {
        // Bytes of accented letters and punctuation end a run too: "t'au" leaves only "au", as the
        // single "t" is too short.
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) current.push_back(c);
        else flush();
    }
    // Without this last flush a word that reaches the end of the text would be lost.
    flush();
    return tokens;
}

// Whether a name that matched a catalogue name matches its faction part too: "Imperium" matches
// every "Imperium - ..." by that shared prefix alone, which names no catalogue.
bool namesFactionPart(const std::string& candidate, const std::string& catalogueName) {
    const std::string own = factionPartOf(catalogueName);
    // A catalogue name without a separator has no shared prefix to be misled by, so the match
    // stands.
    if (own == catalogueName) return true;
    const std::string key = ImportNameMatcher::normalize(candidate);
    for (const auto& part : listtext::splitOn(catalogueName, " - "))
        if (part != own && ImportNameMatcher::normalize(part) == key) return false;
    // The candidate may carry a prefix itself, so its own faction part is scored as well:
    // "Imperium - Blood Angels" is also tried as "Blood Angels".
    return ImportNameMatcher::score(candidate, own) >= 65 || ImportNameMatcher::score(factionPartOf(candidate), own) >= 65;
}

}  // namespace

std::vector<std::string> missingLibraryNames(const Catalogue& catalogue, std::span<const Catalogue> libraries) {
    // As the loader follows links: the catalogue's, then those of each library it links; a link
    // is met when a loaded library has its target's id or its name.
    const auto loaded = [&](const auto& link) -> const Catalogue* {
        // Empty ids and names are excluded, or a library without an id would satisfy a link
        // without a target. The pointer refers into `libraries`.
        for (const Catalogue& l : libraries)
            if ((!l.id.empty() && l.id == link.targetId) || (!l.name.empty() && l.name == link.name)) return &l;
        return nullptr;
    };
    std::vector<std::string> missing;
    const auto note = [&](const std::string& name) {
        if (std::find(missing.begin(), missing.end(), name) == missing.end()) missing.push_back(name);
    };
    for (const auto& link : catalogue.catalogueLinks) {
        const Catalogue* library = loaded(link);
        if (!library) {
            note(link.name);
            continue;
        }
        // Goes one level below a loaded library and ignores links back to the catalogue itself. If
        // A is loaded and links an unloaded C, and B is not loaded, links A, B give C, B.
        for (const auto& nested : library->catalogueLinks)
            if (nested.targetId != catalogue.id && !loaded(nested)) note(nested.name);
    }
    return missing;
}

// "Imperium - Adeptus Astartes - Blood Angels" gives "Blood Angels"; a name without the separator
// is returned whole, trimmed.
std::string factionPartOf(std::string_view catalogueName) {
    const auto parts = listtext::splitOn(catalogueName, " - ");
    return listtext::trimmed(parts.size() >= 2 ? parts.back() : std::string(catalogueName));
}

std::optional<CatalogueChoice> resolveCatalogueName(const std::vector<std::string>& candidates,
                                                    const std::vector<std::string>& catalogueNames) {
    std::vector<std::string> mapped;
    for (const auto& c : candidates) mapped.push_back(aliasOf(c));
    // Names containing "Library" or "Unaligned" can never be chosen; if no others exist there is
    // no result.
    std::vector<std::string> eligible;
    for (const auto& name : catalogueNames)
        if (name.find("Library") == std::string::npos && name.find("Unaligned") == std::string::npos)
            eligible.push_back(name);
    if (eligible.empty()) return std::nullopt;

    for (auto it = mapped.rbegin(); it != mapped.rend(); ++it) {
        const auto matches =
            ImportNameMatcher::allMatches(*it, eligible, [](const std::string& n) -> const std::string& { return n; }, 65);
        std::optional<CatalogueChoice> choice;
        int chosenScore = 0;
        // The first match that passes namesFactionPart is taken. A later one with the same score
        // marks the choice ambiguous, unless both names normalize to the same text.
        for (const auto& m : matches) {
            if (!namesFactionPart(*it, m.candidate)) continue;
            if (!choice) {
                choice = CatalogueChoice{m.candidate, false};
                chosenScore = m.score;
            } else if (m.score == chosenScore &&
                       ImportNameMatcher::normalize(m.candidate) != ImportNameMatcher::normalize(choice->name)) {
                choice->ambiguous = true;
                break;
            }
        }
        if (choice) return choice;
    }

    // Fallback by words: every distinct word of a catalogue's faction part must occur in the
    // candidate. More words win, then the earlier position. In "dark angels space marines" both
    // "Dark Angels" and "Space Marines" cover two words, at positions 0 and 2, so "Dark Angels"
    // wins. Full ties keep the name listed first.
    for (auto it = mapped.rbegin(); it != mapped.rend(); ++it) {
        const auto tokens = tokensOf(*it);
        if (tokens.empty()) continue;
        const std::string* winner = nullptr;
        std::size_t bestCoverage = 0;
        std::size_t bestPosition = 0;
        for (const auto& name : eligible) {
            const auto own = tokensOf(factionPartOf(name));
            const std::set<std::string> set(own.begin(), own.end());
            // A name without usable words would otherwise count as covered by any candidate.
            if (set.empty()) continue;
            std::size_t position = tokens.size();
            bool covered = true;
            for (const auto& t : set) {
                // tokens.size() stands for "not found", being one past the last valid index.
                std::size_t found = tokens.size();
                for (std::size_t i = 0; i < tokens.size(); ++i)
                    if (tokens[i] == t) {
                        found = i;
                        break;
                    }
                if (found == tokens.size()) covered = false;
                position = std::min(position, found);
            }
            if (!covered) continue;
            if (!winner || set.size() > bestCoverage || (set.size() == bestCoverage && position < bestPosition)) {
                winner = &name;
                bestCoverage = set.size();
                bestPosition = position;
            }
        }
        if (winner) return CatalogueChoice{*winner, false};
    }
    return std::nullopt;
}

// Prefers the first "Army Roster" entry, then the first without "Boarding", then simply the first.
// The result refers into the caller's storage, which must outlive it.
const ForceEntry& resolveForceEntry(std::span<const ForceEntry> forceEntries) {
    // Has to come first, since front() on an empty span is undefined.
    if (forceEntries.empty()) throw StateError("No force entries available for wh40k-11e_main");
    for (const auto& f : forceEntries)
        if (f.name.find("Army Roster") != std::string::npos) return f;
    for (const auto& f : forceEntries)
        if (f.name.find("Boarding") == std::string::npos) return f;
    return forceEntries.front();
}

}  // namespace tallyhorn
