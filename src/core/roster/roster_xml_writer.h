#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// Writes the exact text layout of roster files: an XML declaration, then every element on its
// own line indented by two blanks per level, attributes in the order they are given, elements
// without content self-closed, text elements on one line with their text as held, and no line
// feed after the root's closing tag.
class RosterXmlWriter {
public:
    RosterXmlWriter();

    // Opens an element as a child of the open one (or as the root).
    void startElement(std::string_view name);
    // Adds an attribute to the element just opened.
    void attribute(std::string_view name, std::string_view value);
    // Gives the element just opened its text; it then holds no child elements.
    void text(std::string_view value);
    // Closes the innermost open element.
    void endElement();

    // The document; every element must be closed.
    std::string take();

    // Attribute escaping: & < " as entities, control characters (line feed, tab and carriage
    // return included) as character references, bytes that are not UTF-8 as U+FFFD.
    static void appendEscapedAttribute(std::string& out, std::string_view value);
    // Text escaping: & < and "]]>" as entities, control characters other than line feed, tab
    // and carriage return as character references, bytes that are not UTF-8 as U+FFFD.
    static void appendEscapedText(std::string& out, std::string_view value);

    // The value as a reader gets it back from what attribute() (or text()) writes for it: the
    // characters left out are gone, bytes that are not UTF-8 are U+FFFD and, in text, a carriage
    // return (with a line feed after it or not) is one line feed, as XML reads line ends. A reader
    // that keeps what it read in this form holds the list that the next save writes.
    static std::string readBack(std::string_view value, bool inAttribute);
    // Whether readBack gives the value unchanged; checked without building a copy.
    static bool readsBackUnchanged(std::string_view value, bool inAttribute);

private:
    struct Open {
        std::string_view name;                 // element names are literals of the writer's caller
        bool hasText = false;                 // holds text: the closing tag follows it directly
    };
    void closeStartTag();

    std::string out_;
    std::vector<Open> open_;
    bool startTagOpen_ = false;
};

}  // namespace tallyhorn
