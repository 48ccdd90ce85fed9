#pragma once

#include <string>
#include <string_view>

#include "core/gamedata/game_system.h"

namespace pugi { class xml_node; }
namespace tallyhorn::xml { class SlicedDocument; struct TapeLists; }

namespace tallyhorn {

// Reads the game-system file of a game system into a GameSystem. Stateless.
class GameSystemParser {
public:
    // Checks that the text holds a `gameSystem` root right after its declaration, then reads it.
    // Throws FormatError "Invalid XML format: Expected <gameSystem> as root element." otherwise.
    // With `threads` above 1 a large file is parsed in slices and its large lists are read on
    // that many threads; the result is the same.
    static GameSystem parseGameSystem(std::string_view xmlText, unsigned threads = 1);
    // Reads a root element (from a file or converted from the JSON form); no text check.
    static GameSystem parseGameSystemElement(const pugi::xml_node& root);
    // The same for a root known to nest no deeper than the readers take, not walked to check it.
    static GameSystem parseShallowGameSystemElement(const pugi::xml_node& root);
    // As above, the large root lists read from `lists`, the root's element tree holding none of them.
    static GameSystem parseShallowGameSystemElement(const pugi::xml_node& root, const xml::TapeLists& lists);
    // The fields read from the root with the namespace given.
    // With `threads` above 1 the large lists are read on that many threads; with `slices`, from
    // the slices of a file parsed in slices whose skeleton `root` is.
    static GameSystem fromXml(const pugi::xml_node& root, const std::string& ns, unsigned threads = 1,
                              const xml::SlicedDocument* slices = nullptr, const xml::TapeLists* tape = nullptr);

    static SharedList<ForceEntry> parseForceEntries(const pugi::xml_node& root, const std::string& ns);
    static SharedList<CostType> parseCostTypes(const pugi::xml_node& root, const std::string& ns);
    static SharedList<ProfileType> parseProfileTypes(const pugi::xml_node& root, const std::string& ns);
    static SharedList<Publication> parsePublications(const pugi::xml_node& root, const std::string& ns);

    static CostType costTypeFromXml(const pugi::xml_node& element);
    static ProfileType profileTypeFromXml(const pugi::xml_node& element);
    static Publication publicationFromXml(const pugi::xml_node& element);
    static ForceEntry forceEntryFromXml(const pugi::xml_node& element, const std::string& ns);

    // The text with surrounding white space (and a byte-order mark) and an XML declaration removed.
    static std::string_view preprocessXmlString(std::string_view text);
};

}  // namespace tallyhorn
