/*
 * Builds a roster document by appending to one string, while a stack of open elements supplies the
 * indentation and the closing names. A start tag stays without its ">" until a later call shows
 * what follows it, so attributes have to be given before text or children. Attribute and text
 * values pass through one escaping loop. A second walk over the same kind of input predicts what
 * an XML parser hands back, so both must agree on which characters are dropped or replaced.
 */
#include "core/roster/roster_xml_writer.h"

#include "core/util/utf16.h"

#include <cassert>
#include <cstdint>

namespace tallyhorn {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Writes at most two hex digits, without a leading zero: 0x09 gives "&#x9;" and 0x9F gives
// "&#x9F;". A code above 0xFF would lose its upper digits.
void appendReference(std::string& out, unsigned code) {
    out += "&#x";
    if (code >= 0x10) out.push_back(kHex[(code >> 4) & 0xF]);
    out.push_back(kHex[code & 0xF]);
    out.push_back(';');
}

// Whether the code point is written as a character reference. U+0085 (next line) is kept as
// it is; tab, line feed and carriage return only in attributes.
bool isEscapedControl(unsigned code, bool inAttribute) {
    // A parser turns a raw tab or line break in an attribute value into a space; a reference keeps
    // the character itself.
    if (code == 0x09 || code == 0x0A || code == 0x0D) return inAttribute;
    if (code >= 0x7F && code <= 0x9F) return code != 0x85;
    return false;
}

// Characters XML 1.0 allows in no form, not even as a reference ("&#x1;" makes every reader
// refuse the file): the other C0 controls, U+FFFE and U+FFFF. They are left out.
bool isForbiddenInXml(unsigned code) {
    if (code < 0x20) return code != 0x09 && code != 0x0A && code != 0x0D;
    return code == 0xFFFE || code == 0xFFFF;
}

template <bool InAttribute>
void appendEscaped(std::string& out, std::string_view value) {
    // Start of the bytes not yet copied. Plain characters only lengthen this run, and it is
    // appended in one piece when something has to be replaced or dropped.
    std::size_t runStart = 0;
    auto flush = [&](std::size_t upTo) {
        if (upTo > runStart) out.append(value.data() + runStart, upTo - runStart);
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto byte = static_cast<unsigned char>(value[i]);
        const char* entity = nullptr;
        std::size_t consumed = 1;
        unsigned reference = 0;
        bool drop = false;
        if (byte == '&') {
            entity = "&amp;";
        } else if (byte == '<') {
            entity = "&lt;";
        } else if (InAttribute && byte == '"') {
            entity = "&quot;";
        } else if (!InAttribute && byte == '>' && i >= 2 && value[i - 1] == ']' && value[i - 2] == ']') {
            // XML forbids a raw "]]>" in text, so only the ">" that completes it is escaped: "a>b"
            // stays as it is, "]]>" becomes "]]&gt;".
            entity = "&gt;";
        } else if (byte < 0x80 && isForbiddenInXml(byte)) {
            // Left out rather than making the file unreadable.
            drop = true;
        } else if (byte < 0x80) {
            // Zero can mean "no reference" because a NUL byte was already dropped by the branch
            // above.
            if (isEscapedControl(byte, InAttribute)) reference = byte;
        } else {
            // A valid character outside ASCII takes at least two bytes, so a length of one marks a
            // byte that could not be decoded.
            const utf16::CodePoint cp = utf16::decodeAt(value, i);
            if (cp.bytes == 1) {
                // Not UTF-8: the replacement character keeps the document well-formed.
                entity = "\xEF\xBF\xBD";
            } else if (cp.value >= 0x80 && cp.value <= 0x9F && isEscapedControl(cp.value, InAttribute)) {
                reference = cp.value;
                // U+0080 to U+009F take two bytes each in UTF-8.
                consumed = 2;
            } else if (isForbiddenInXml(cp.value)) {
                drop = true;
                consumed = cp.bytes;
            } else {
                // An ordinary character stays in the pending run. The index moves to its last byte
                // and the loop's own increment steps past it.
                i += cp.bytes - 1;
                continue;
            }
        }
        if (!entity && !reference && !drop) continue;
        flush(i);
        if (entity) out += entity;
        else if (reference) appendReference(out, reference);
        // For "a&b" the flush copies "a", the entity follows, and the next run starts at index 2,
        // so the "&" itself is never copied.
        runStart = i + consumed;
        i += consumed - 1;
    }
    flush(value.size());
}

// Walks `value` as readBack describes, appending the result to `out` when one is given; false
// as soon as the result differs from the value when none is.
bool walkReadBack(std::string_view value, bool inAttribute, std::string* out) {
    bool same = true;
    for (std::size_t i = 0; i < value.size();) {
        const auto byte = static_cast<unsigned char>(value[i]);
        std::size_t bytes = 1;
        // Zero means that the character is kept.
        char32_t replacement = 0;
        bool drop = false;
        if (byte < 0x80) {
            if (isForbiddenInXml(byte)) {
                drop = true;
            } else if (byte == '\r' && !inAttribute) {
                replacement = U'\n';
                // A carriage return and its line feed are taken together, so "a\r\nb" reads back
                // as "a\nb". In an attribute the carriage return was written as a reference and
                // comes back as it was.
                if (i + 1 < value.size() && value[i + 1] == '\n') bytes = 2;
            }
        } else {
            const utf16::CodePoint cp = utf16::decodeAt(value, i);
            // A U+FFFD already in the value is a three-byte character and counts as unchanged;
            // only an undecodable byte is a difference here.
            if (cp.bytes == 1) replacement = 0xFFFD;
            else if (isForbiddenInXml(cp.value)) drop = true;
            bytes = cp.bytes;
        }
        if (drop || replacement) {
            same = false;
            if (!out) return false;
            if (replacement) utf16::appendUtf8(*out, replacement);
        } else if (out) {
            out->append(value.data() + i, bytes);
        }
        i += bytes;
    }
    return same;
}

}  // namespace

RosterXmlWriter::RosterXmlWriter() {
    out_.reserve(64 * 1024);
    // No line feed here, because startElement puts one before every element, the root included.
    out_ += R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
}

void RosterXmlWriter::closeStartTag() {
    if (!startTagOpen_) return;
    out_.push_back('>');
    startTagOpen_ = false;
}

void RosterXmlWriter::startElement(std::string_view name) {
    closeStartTag();
    out_.push_back('\n');
    // The depth is taken before the push: the root gets no blanks, its child two.
    out_.append(open_.size() * 2, ' ');
    out_.push_back('<');
    out_ += name;
    open_.push_back(Open{name});
    startTagOpen_ = true;
}

void RosterXmlWriter::attribute(std::string_view name, std::string_view value) {
    assert(startTagOpen_);
    out_.push_back(' ');
    out_ += name;
    out_ += "=\"";
    appendEscapedAttribute(out_, value);
    out_.push_back('"');
}

void RosterXmlWriter::text(std::string_view value) {
    assert(startTagOpen_);
    // Even an empty text closes the start tag, so the element ends as "<a></a>" and not as "<a/>".
    closeStartTag();
    appendEscapedText(out_, value);
    open_.back().hasText = true;
}

void RosterXmlWriter::endElement() {
    assert(!open_.empty());
    // Copied before the pop, which destroys the entry on the stack.
    Open element = open_.back();
    open_.pop_back();
    // A start tag still open here means that neither text nor a child was written.
    if (startTagOpen_) {
        out_ += "/>";
        startTagOpen_ = false;
        return;
    }
    if (!element.hasText) {
        out_.push_back('\n');
        // After the pop the depth is the element's own, so the closing tag lines up with its start
        // tag.
        out_.append(open_.size() * 2, ' ');
    }
    out_ += "</";
    out_ += element.name;
    out_.push_back('>');
}

std::string RosterXmlWriter::take() {
    assert(open_.empty());
    // The buffer is moved out and the declaration is not written again, so a writer serves for one
    // document.
    return std::move(out_);
}

void RosterXmlWriter::appendEscapedAttribute(std::string& out, std::string_view value) {
    appendEscaped<true>(out, value);
}

void RosterXmlWriter::appendEscapedText(std::string& out, std::string_view value) {
    appendEscaped<false>(out, value);
}

std::string RosterXmlWriter::readBack(std::string_view value, bool inAttribute) {
    std::string out;
    out.reserve(value.size());
    walkReadBack(value, inAttribute, &out);
    return out;
}

bool RosterXmlWriter::readsBackUnchanged(std::string_view value, bool inAttribute) {
    return walkReadBack(value, inAttribute, nullptr);
}

}  // namespace tallyhorn
