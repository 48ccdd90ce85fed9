#pragma once

#include <optional>
#include <string>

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

}  // namespace tallyhorn
