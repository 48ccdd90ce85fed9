#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

struct Catalogue;
struct ForceEntry;

// The catalogue a name of a list header picks.
struct CatalogueChoice {
    std::string name;
    bool ambiguous = false;  // another catalogue matched the deciding name as well
};

// Picks the catalogue named by the candidates (tried from the last to the first): first by the
// import name matcher (score 65 or more), then by covering a catalogue's faction-part tokens.
// Libraries and "Unaligned" never win; aliases of other languages are mapped first.
std::optional<CatalogueChoice> resolveCatalogueName(const std::vector<std::string>& candidates,
                                                    const std::vector<std::string>& catalogueNames);

// The force entry a new roster is built with: the first "Army Roster", else the first that is
// not a boarding force, else the first. Throws StateError when there is none.
const ForceEntry& resolveForceEntry(std::span<const ForceEntry> forceEntries);

// The names of the libraries the catalogue links to, and those its libraries link to, that are
// not among the loaded ones (the loader stands an empty library in for each), each once, in link
// order: what the list editor refuses the catalogue for.
std::vector<std::string> missingLibraryNames(const Catalogue& catalogue, std::span<const Catalogue> libraries);

// The last " - " part of a catalogue name, trimmed: "Imperium - Space Marines" is "Space Marines".
std::string factionPartOf(std::string_view catalogueName);

}  // namespace tallyhorn
