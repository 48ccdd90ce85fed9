#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/gamedata/game_system.h"
#include "core/gamedata/selection_entry.h"

namespace tallyhorn {

// A link from a catalogue to a library catalogue.
struct CatalogueLink {
    std::string id;
    std::string name;
    std::string targetId;
    std::string type;
    bool importRootEntries = false;

    bool operator==(const CatalogueLink&) const = default;
};

// One catalogue file: a faction catalogue or a library.
struct Catalogue {
    std::string id;
    std::string name;                          // a homebrew catalogue's name ends with " [Homebrew]"
    std::string revision;
    bool library = false;
    std::string type;
    SharedList<EntryLink> entryLinks = SharedList<EntryLink>::empty_list();
    SharedList<CatalogueLink> catalogueLinks = SharedList<CatalogueLink>::empty_list();
    SharedList<SelectionEntry> sharedSelectionEntries = SharedList<SelectionEntry>::empty_list();
    // The file's own root entries: outside Warhammer 40,000 a force takes them directly (Kill Team's
    // operatives, Age of Sigmar's battle formations and lores).
    SharedList<SelectionEntry> selectionEntries = SharedList<SelectionEntry>::empty_list();
    // Forces the file declares itself, offered beside the game system's for lists of this
    // catalogue (each Kill Team 2024 kill team's own "Kill Team" force).
    SharedList<ForceEntry> forceEntries = SharedList<ForceEntry>::empty_list();
    SharedList<SelectionEntryGroup> sharedSelectionEntryGroups;  // absent when none
    SharedList<InfoGroup> sharedInfoGroups;                      // absent when none
    SharedList<CategoryEntry> categoryEntries = SharedList<CategoryEntry>::empty_list();
    SharedList<Rule> sharedRules = SharedList<Rule>::empty_list();
    SharedList<Rule> rules = SharedList<Rule>::empty_list();
    SharedList<Profile> sharedProfiles = SharedList<Profile>::empty_list();
    SharedList<Association> sharedAssociations;                  // absent when none
    std::optional<std::string> baseCatalogueId; // set after loading for a homebrew catalogue

    // The empty library that stands in when a linked library cannot be loaded.
    static Catalogue emptyLibrary();

    bool operator==(const Catalogue&) const = default;
};

// The force entries a list of the catalogue is made from and read back with: the game system's,
// then those the catalogue declares itself (none in Warhammer 40,000's data).
std::vector<ForceEntry> forceEntriesFor(const GameSystem* system, const Catalogue* catalogue);
// The one of them with that id (a force's id or entry id), else the first with that name; none
// when neither names one.
const ForceEntry* findForceEntry(const GameSystem* system, const Catalogue* catalogue, std::string_view id,
                                 std::string_view name = {});

}  // namespace tallyhorn
