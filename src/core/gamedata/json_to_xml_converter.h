#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>
#include <pugixml.hpp>

namespace tallyhorn {

// Turns the JSON form of a game-system or catalogue file into the XML element tree that the
// XML readers read, so that both forms go through one reader.
class JsonToXmlConverter {
public:
    // The converted tree; its document element is the root (`catalogue` or `gameSystem`).
    // Throws FormatError when the root object has neither a "parentKey" nor a single
    // "catalogue"/"gameSystem" member.
    static std::unique_ptr<pugi::xml_document> toElement(const nlohmann::ordered_json& object);

    // Decodes JSON text and converts it; invalid JSON throws FormatError naming the fault.
    static std::unique_ptr<pugi::xml_document> fromText(std::string_view jsonText);
    // The same through the converter's own event reader alone: what fromText() falls back on
    // for a text its fast reading does not take, and the yardstick of that reading.
    static std::unique_ptr<pugi::xml_document> fromTextByEvents(std::string_view jsonText);

    // The item element name of an array member ("costs" -> "cost"), from the known table or the
    // singular rule, which logs a warning the first time the process meets that name.
    static std::string childNameFor(const std::string& arrayName);

    // Forgets which names were warned about, so that the next use of each warns again (tests).
    static void forgetWarnedNames();
};

}  // namespace tallyhorn
