#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tallyhorn {

// The catalogue id a game-data file declares, read from its root without building the file's
// records: the root element's attributes of the XML form, or the members that hold the id in the
// JSON form. Looking a library up by id reads only this of each installed file.
struct CatalogueRootId {
    // The id when the file declares one as text; none when it declares none.
    std::optional<std::string> id;
    // Why the file could not be read ("Could not parse ...", "Cannot open ..."); empty when read.
    std::string error;
    // The head did not settle it (an unusual encoding or prolog), so the whole file was parsed.
    bool wholeFileParsed = false;

    // What the root says of the file itself, whatever its kind: the first element's attributes
    // (XML), or the members of the top-level "catalogue" or "gameSystem" object (JSON).
    struct Root {
        std::string element;  // "catalogue" or "gameSystem" (a namespace prefix left out); else empty
        std::string id;
        std::string name;
        std::string gameSystemId;  // a catalogue's game system
        bool library = false;      // a catalogue marked as a library
    };
    Root root;

    // XML form: the "id" attribute of the first top-level element named "catalogue" ("" when it
    // has none). Only the bytes up to the end of the root's start tag are read, except for a head
    // the short read cannot take, which is parsed whole as the fallback.
    static CatalogueRootId ofXmlFile(const std::filesystem::path& path);
    // The same from the whole text in memory; `fileName` names the file in an error.
    static CatalogueRootId ofXmlText(std::string_view text, std::string_view fileName);
    // Why the whole XML file does not parse ("Could not parse ...", "Cannot open ..."), or empty
    // when it does: what the root alone cannot tell.
    static std::string xmlFileFault(const std::filesystem::path& path);
    // A game-system file's root from its start tag alone (the whole file only where the head is
    // one the short read does not take); `id` stays none, as a game system is no catalogue.
    static CatalogueRootId ofGameSystemXmlFile(const std::filesystem::path& path);

    // JSON form: the top-level object's member "id", or when that is absent or null the member
    // "id" of its member "catalogue" (when that is an object); a number or any other non-text id
    // is none. The large members before the id are skipped over by their structure, not decoded.
    // A file that is not readable JSON has no id and an error.
    static CatalogueRootId ofJsonFile(const std::filesystem::path& path);
    static CatalogueRootId ofJsonText(std::string_view text);
};

}  // namespace tallyhorn
