#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/gamedata/xml_reading.h"

// A JSON game-data file read straight from its parsed form: the parser's record of the values in
// order (one 64-bit word per value, its type in the top byte; a container's word holds the place
// past its end; a string's word the place of its 32-bit length, characters and NUL). An element
// of the file's element tree is a place in that record, so the large lists are read without the
// tree being built for them first. The elements, names and texts seen here are exactly those the
// tree would hold: members become attributes, objects child elements, arrays wrapper elements
// with one item per entry; "$text" is the element's text, a scalar "description" or "comment" a
// child element with a text; nulls and "parentKey" members make nothing, nor does an array inside
// an array; names and texts end at a NUL.
namespace tallyhorn::xml {

// The parsed text the nodes point into, and what their reading needs besides.
class TapeDocument {
public:
    TapeDocument() = default;
    TapeDocument(const std::uint64_t* tape, const std::uint8_t* strings)
        : tape_(tape), strings_(strings), smallNumbers_(smallNumbers()) {}

    [[gnu::always_inline]] char typeAt(std::size_t i) const { return static_cast<char>(tape_[i] >> 56); }
    [[gnu::always_inline]] std::size_t pastContainer(std::size_t i) const { return static_cast<std::uint32_t>(tape_[i]); }
    [[gnu::always_inline]] std::size_t pastScalar(std::size_t i) const {
        const char type = typeAt(i);
        return i + ((type == 'l' || type == 'u' || type == 'd') ? 2 : 1);
    }
    // A string's characters, NUL-terminated.
    [[gnu::always_inline]] const char* charsAt(std::size_t i) const {
        return reinterpret_cast<const char*>(strings_ + (tape_[i] & kPayload) + sizeof(std::uint32_t));
    }
    // A scalar's text as the element tree keeps it; null for a null.
    [[gnu::always_inline]] const char* scalarText(std::size_t i) const {
        switch (typeAt(i)) {
        case '"': return charsAt(i);
        case 't': return "true";
        case 'f': return "false";
        case 'n': return nullptr;
        case 'l': {
            std::int64_t v;
            std::memcpy(&v, &tape_[i + 1], sizeof(v));
            if (v >= 0 && v < kSmallNumbers) return smallNumbers_[v];
            return numberText(i);
        }
        default: return numberText(i);
        }
    }
    // A string's length as the parser measured it (past any NUL in it).
    std::uint32_t lengthAt(std::size_t i) const {
        std::uint32_t length;
        std::memcpy(&length, strings_ + (tape_[i] & kPayload), sizeof(length));
        return length;
    }

    // Whether the items of an array of this key are named `item` (the key's word's place).
    template <std::size_t N>
    bool itemsAre(std::size_t key, const char (&item)[N]) const {
        // A reader asks for the items of a wrapper it has just matched by name, nearly always a
        // plural its items are named for ("...s", or "...ies" for "...y"), as the converter
        // names them too: that much is seen without a look-up.
        const char* name = charsAt(key);
        const std::uint32_t length = lengthAt(key);
        if (length == N && std::memcmp(name, item, N - 1) == 0 && name[N - 1] == 's') return true;
        if constexpr (N >= 3) {
            if (item[N - 2] == 'y' && length == N + 1 && std::memcmp(name, item, N - 2) == 0 &&
                std::memcmp(name + N - 2, "ies", 3) == 0)
                return true;
        }
        return itemNameIs(key, item);
    }
    bool itemNameIs(std::size_t key, const char* item) const;
    // The name of the items of an array of this key, kept as long as the document.
    const char* itemName(std::size_t key) const;

    static constexpr std::int64_t kSmallNumbers = 1024;

private:
    static constexpr std::uint64_t kPayload = (std::uint64_t{1} << 56) - 1;
    // The texts of the numbers below kSmallNumbers, each followed by a NUL, kept for the program.
    using SmallNumber = char[8];
    static const SmallNumber* smallNumbers();
    // The text of a number past the small ones, kept as long as the document.
    const char* numberText(std::size_t i) const;

    const std::uint64_t* tape_ = nullptr;
    const std::uint8_t* strings_ = nullptr;
    const SmallNumber* smallNumbers_ = nullptr;

public:
    // Texts made while reading, kept by the document's owner.
    struct MadeTexts;
    MadeTexts* made = nullptr;
};

// An element: an object, an array (a wrapper) or a scalar (an element holding one text).
struct TapeNode {
    const TapeDocument* doc = nullptr;
    std::uint32_t value = 0;  // the value's word
    std::uint32_t key = 0;    // the word of the member's key naming it; 0 for an array's item

    char type() const { return doc->typeAt(value); }
};

namespace tape {

enum class KeyKind : std::uint8_t { attribute, parentKey, text, textElement };

[[gnu::always_inline]] inline KeyKind kindOf(const char* key) {
    const Name n(key);
    switch (n.first()) {
    case 'p': return n.restIs("parentKey") ? KeyKind::parentKey : KeyKind::attribute;
    case '$': return n.restIs("$text") ? KeyKind::text : KeyKind::attribute;
    case 'd': return n.restIs("description") ? KeyKind::textElement : KeyKind::attribute;
    case 'c': return n.restIs("comment") ? KeyKind::textElement : KeyKind::attribute;
    default: return KeyKind::attribute;
    }
}

// Calls `read(keyWord, valueWord)` for every member of the object at `object`.
template <typename Read>
void forEachMember(const TapeDocument& d, std::size_t object, Read read) {
    const std::size_t close = d.pastContainer(object) - 1;
    for (std::size_t field = object + 1; field < close;) {
        const std::size_t value = field + 1;
        const char type = d.typeAt(value);
        const std::size_t next = (type == '{' || type == '[') ? d.pastContainer(value) : d.pastScalar(value);
        read(field, value, type);
        field = next;
    }
}

// Calls `read(valueWord)` for every entry of the array at `array` that makes an item element.
template <typename Read>
void forEachItem(const TapeDocument& d, std::size_t array, Read read) {
    const std::size_t close = d.pastContainer(array) - 1;
    for (std::size_t value = array + 1; value < close;) {
        const char type = d.typeAt(value);
        if (type == '[') {
            value = d.pastContainer(value);
            continue;
        }
        const std::size_t next = type == '{' ? d.pastContainer(value) : d.pastScalar(value);
        if (type != 'n') read(value);
        value = next;
    }
}

// Calls `read(name, child)` for every named child element, in document order.
template <typename Read>
void forEachChild(const TapeNode& node, Read read) {
    const TapeDocument& d = *node.doc;
    const char type = node.type();
    if (type == '{') {
        forEachMember(d, node.value, [&](std::size_t key, std::size_t value, char valueType) {
            const char* name = d.charsAt(key);
            if (valueType == '{' || valueType == '[') {
                if (kindOf(name) == KeyKind::parentKey) return;
            } else {
                if (valueType == 'n' || kindOf(name) != KeyKind::textElement) return;
            }
            if (!*name) return;
            read(name, TapeNode{&d, static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(key)});
        });
    } else if (type == '[' && node.key) {
        const char* name = d.itemName(node.key);
        if (!*name) return;
        forEachItem(d, node.value,
                    [&](std::size_t value) { read(name, TapeNode{&d, static_cast<std::uint32_t>(value), 0}); });
    }
}

void appendText(const TapeNode& node, std::string& out);

}  // namespace tape

// As forEachAttribute over the element tree: every member that makes an attribute, in order. A
// repeated key is read once per member, so its last value counts, the one the tree keeps.
// Flattened, so that the reader's dispatch on each name runs inside the walk instead of as a call
// per member: a catalogue's readers visit millions of attributes. Not under the address checker,
// where the flattened walk takes the compiler many minutes and gigabytes for no use.
#if defined(TALLYHORN_ADDRESS_CHECKED)
#define TALLYHORN_FLATTENED_WALK
#else
#define TALLYHORN_FLATTENED_WALK [[gnu::flatten]]
#endif
template <typename Read>
TALLYHORN_FLATTENED_WALK void forEachAttribute(const TapeNode& node, Read read) {
    if (node.type() != '{') return;
    const TapeDocument& d = *node.doc;
    tape::forEachMember(d, node.value, [&](std::size_t key, std::size_t value, char valueType) {
        if (valueType == '{' || valueType == '[' || valueType == 'n') return;
        const char* name = d.charsAt(key);
        if (tape::kindOf(name) != tape::KeyKind::attribute) return;
        read(Name(name), d.scalarText(value));
    });
}

// As forEachChildElement over the element tree.
template <typename Read>
void forEachChildElement(const TapeNode& node, Read read) {
    tape::forEachChild(node, [&](const char* name, const TapeNode& child) { read(Name(name), child); });
}

// Every item of the wrapper named `item`, as appendItems() finds them.
template <std::size_t N>
void itemsOf(const TapeNode& wrapper, const char (&item)[N], std::vector<TapeNode>& out) {
    const TapeDocument& d = *wrapper.doc;
    const char type = wrapper.type();
    if (type == '[') {
        if (!wrapper.key || !d.itemsAre(wrapper.key, item)) return;
        tape::forEachItem(d, wrapper.value,
                          [&](std::size_t value) { out.push_back(TapeNode{&d, static_cast<std::uint32_t>(value), 0}); });
    } else if (type == '{') {
        tape::forEachChild(wrapper, [&](const char* name, const TapeNode& child) {
            if (Name(name) == item) out.push_back(child);
        });
    }
}

// As appendItems() over the element tree.
template <typename List, std::size_t N, typename Read>
void appendItems(const TapeNode& wrapper, const char (&item)[N], List& out, Read read) {
    const TapeDocument& d = *wrapper.doc;
    const char type = wrapper.type();
    if (type == '[') {
        if (!wrapper.key || !d.itemsAre(wrapper.key, item)) return;
        std::size_t n = 0;
        tape::forEachItem(d, wrapper.value, [&](std::size_t) { ++n; });
        out.reserve(out.size() + n);
        tape::forEachItem(d, wrapper.value, [&](std::size_t value) {
            const TapeNode node{&d, static_cast<std::uint32_t>(value), 0};
            out.emplace_back(ReadInPlace<Read, TapeNode>{read, node});
        });
    } else if (type == '{') {
        std::vector<TapeNode> found;
        itemsOf(wrapper, item, found);
        out.reserve(out.size() + found.size());
        for (const TapeNode& node : found) out.emplace_back(ReadInPlace<Read, TapeNode>{read, node});
    }
}

// As setInnerText() over the element tree: every text below the element, in order.
inline void setInnerText(std::string& field, const TapeNode& node) {
    const char type = node.type();
    if (type != '{' && type != '[') {
        const char* text = node.doc->scalarText(node.value);
        if (text) setText(field, text);
        else field.clear();
        return;
    }
    // Most elements hold one text, which is set in place.
    const TapeDocument& d = *node.doc;
    const char* only = nullptr;
    bool more = type == '[';
    if (!more) {
        tape::forEachMember(d, node.value, [&](std::size_t key, std::size_t value, char valueType) {
            if (more) return;
            const tape::KeyKind kind = tape::kindOf(d.charsAt(key));
            if (valueType == '{' || valueType == '[') {
                if (kind != tape::KeyKind::parentKey) more = true;
            } else if (kind == tape::KeyKind::text || kind == tape::KeyKind::textElement) {
                const char* text = d.scalarText(value);
                if (!text) return;
                if (only) more = true;
                else only = text;
            }
        });
    }
    if (!more) {
        if (only) setText(field, only);
        else field.clear();
        return;
    }
    field.clear();
    tape::appendText(node, field);
}

// The large lists of a catalogue's root element left out of its element tree, as the wrappers
// the file holds, in document order.
struct TapeLists {
    std::vector<TapeNode> wrappers;

    // Calls `read(wrapper)` for every wrapper of that name.
    template <typename Read>
    void forEach(const char* name, Read read) const {
        for (const TapeNode& w : wrappers)
            if (std::strcmp(w.doc->charsAt(w.key), name) == 0) read(w);
    }
    bool has(const char* name) const {
        bool found = false;
        forEach(name, [&](const TapeNode&) { found = true; });
        return found;
    }
    // Every item of every wrapper of the list, in document order.
    template <std::size_t N>
    std::vector<TapeNode> items(const char* wrapper, const char (&item)[N]) const {
        std::vector<TapeNode> out;
        forEach(wrapper, [&](const TapeNode& w) { itemsOf(w, item, out); });
        return out;
    }
};

}  // namespace tallyhorn::xml
