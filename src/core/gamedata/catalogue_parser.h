#pragma once

#include <optional>
#include <string_view>

#include "core/gamedata/catalogue.h"

namespace pugi { class xml_node; }
namespace tallyhorn::xml { class SlicedDocument; struct TapeLists; }

namespace tallyhorn {

// Reads a catalogue file (a faction catalogue or a library) into a Catalogue, and holds the
// element readers of entries, groups, categories, shared profiles and rules that the game-system
// reader shares. Stateless; every call builds a new tree.
class CatalogueParser {
public:
    // Parses the XML text as it stands and reads its root element, whatever its name.
    // With `threads` above 1 a large file is parsed in slices and the large root lists are read
    // on that many threads; the result is the same.
    // On one thread a large file is read one slice after another (see readSliceBySlice).
    static Catalogue parseCatalogue(std::string_view xmlText, unsigned threads = 1);
    // The file parsed one slice of its large root lists at a time, each slice's items read while
    // its tree is in the cache, whatever the file's size. Nothing when the file does not cut
    // cleanly (or holds a fault): the caller reads it whole, which gives the same catalogue or
    // the file's error.
    static std::optional<Catalogue> readSliceBySlice(std::string_view xmlText);
    // Reads a root element (from a file or converted from the JSON form), resolving the
    // catalogue's association links into associations.
    static Catalogue parseCatalogueElement(const pugi::xml_node& root, unsigned threads = 1);
    // The same for a root known to nest no deeper than the readers take (a JSON form's tree is
    // checked as it is built), which is then not walked again to check it.
    static Catalogue parseShallowCatalogueElement(const pugi::xml_node& root, unsigned threads = 1);
    // As above, the large root lists (entry links, shared rules, profiles, entries and groups)
    // read from `lists`, the root's element tree holding none of them.
    static Catalogue parseShallowCatalogueElement(const pugi::xml_node& root, const xml::TapeLists& lists,
                                                  unsigned threads = 1);

    // The large shared lists of a game system, read on up to `threads` threads; with `slices`,
    // from the slices of a file parsed in slices whose skeleton `root` is.
    struct SharedLists {
        SharedList<SelectionEntry> sharedSelectionEntries;
        SharedList<SelectionEntryGroup> sharedSelectionEntryGroups;  // absent without a wrapper
        SharedList<Rule> sharedRules;
        SharedList<Profile> sharedProfiles;
        SharedList<EntryLink> entryLinks;
    };
    static SharedLists parseSharedLists(const pugi::xml_node& root, const xml::SlicedDocument* slices,
                                        unsigned threads);
    // The same from the lists left out of the root's element tree of a JSON file.
    static SharedLists parseSharedLists(const pugi::xml_node& root, const xml::TapeLists& lists, unsigned threads);

    static SharedList<SelectionEntry> parseSelectionEntries(const pugi::xml_node& element, const char* wrapper);
    static SelectionEntry parseSelectionEntry(const pugi::xml_node& element);
    static SharedList<SelectionEntryGroup> parseSelectionEntryGroups(const pugi::xml_node& element);
    static SharedList<SelectionEntryGroup> parseSharedSelectionEntryGroups(const pugi::xml_node& element);
    static SelectionEntryGroup parseSelectionEntryGroup(const pugi::xml_node& element);
    static SharedList<CategoryEntry> parseCategoryEntries(const pugi::xml_node& element);
    static SharedList<Profile> parseSharedProfiles(const pugi::xml_node& element);
    static std::vector<Characteristic> parseCharacteristics(const pugi::xml_node& element);
    static SharedList<Rule> parseSharedRules(const pugi::xml_node& element);
    static SharedList<Rule> parseRules(const pugi::xml_node& element);
    static SharedList<Profile> parseProfiles(const pugi::xml_node& element);
    static SharedList<Cost> parseCosts(const pugi::xml_node& element);
    static SharedList<InfoGroup> parseInfoGroups(const pugi::xml_node& element);
    static SharedList<InfoGroup> parseSharedInfoGroups(const pugi::xml_node& element);
    static SharedList<CatalogueLink> parseCatalogueLinks(const pugi::xml_node& element);
};

}  // namespace tallyhorn
