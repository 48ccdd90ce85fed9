#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"

namespace pugi { class xml_node; }

namespace tallyhorn {

// Writes and reads the roster file format, the system's own XML form of an army list. Holds no
// state. Readers throw FormatError for text that is not XML and for a selection "number" that is
// not an integer; everything else that is odd is read leniently.
struct ArmyListParser {
    // The roster document of the list. Only reads the list; never fails.
    static std::string generateXml(const ArmyList& list);
    // A new list from a roster document (its root element whatever its name).
    static ArmyList parseArmyList(std::string_view text);
    // Only the summary that list tiles show: the root's attributes, its cost limits and at most
    // one path into the first force for the detachment. The root must be named "roster".
    static ArmyListMetadata parseMetadataOnly(std::string_view text);

    // Element readers; each gathers the items of every wrapper child, in document order.
    static ForceList parseForces(const pugi::xml_node& element);
    // Selections named "Override points limit" or "Override points limit?" (trimmed) are dropped
    // with their subtrees.
    static SelectionList parseSelections(const pugi::xml_node& element);
    static std::vector<Category> parseCategories(const pugi::xml_node& element);
    static std::vector<Profile> parseProfiles(const pugi::xml_node& element);
    static std::vector<Rule> parseRules(const pugi::xml_node& element);
    static std::vector<Cost> parseCosts(const pugi::xml_node& element);
    static std::vector<CostLimit> parseCostLimits(const pugi::xml_node& element);

    // The list's "notes" attribute: "__V2__" and the map as compact JSON.
    static std::string encodeNotes(const NoteMap& notes);
    // Reads "__V2__" JSON, falling back to the legacy "title::text" lines; nothing when no note.
    static std::optional<NoteMap> decodeNotes(std::string_view value);
    // "name::value" lines joined by line feeds.
    static std::string encodeCounters(const CounterMap& counters);
    // Reads counter lines, skipping odd ones; nothing when no counter.
    static std::optional<CounterMap> decodeCounters(std::string_view value);
};

}  // namespace tallyhorn
