#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define TALLYHORN_ADDRESS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALLYHORN_ADDRESS_CHECKED 1
#endif
#endif

#include "core/util/compact_string.h"
#include "core/util/shared_list.h"

// The reading conventions shared by every reader of game-data and roster elements: exact,
// case-sensitive names; absent text attributes read as ""; a flag is true only for "true";
// an integer that does not read takes its default; lists gather every wrapper child in document
// order and, inside each, every item child.
namespace tallyhorn::xml {

// The attribute's text, "" when absent.
inline std::string text(const pugi::xml_node& node, const char* name) {
    return node.attribute(name).value();
}

// The attribute's text, or nothing when the attribute is absent.
inline std::optional<std::string> optionalText(const pugi::xml_node& node, const char* name) {
    auto a = node.attribute(name);
    if (!a) return std::nullopt;
    return std::string(a.value());
}

// True exactly when the attribute reads "true".
inline bool flag(const pugi::xml_node& node, const char* name) {
    auto a = node.attribute(name);
    return a && std::string_view(a.value()) == "true";
}

// Reads an integer the data supplies: optional sign and digits. Community data often writes
// whole numbers as decimals ("1.0", "-1.0", "20.0"), so integral decimal text reads as the
// integer it names; any other text ("1.5", "x", "") does not read.
std::optional<std::int64_t> parseInteger(std::string_view text);

// The attribute as an integer, the default when absent or not an integer.
inline std::int64_t integer(const pugi::xml_node& node, const char* name, std::int64_t fallback) {
    auto a = node.attribute(name);
    if (!a) return fallback;
    return parseInteger(a.value()).value_or(fallback);
}

// The attribute as an integer, nothing when absent or not an integer.
inline std::optional<std::int64_t> optionalInteger(const pugi::xml_node& node, const char* name) {
    auto a = node.attribute(name);
    if (!a) return std::nullopt;
    return parseInteger(a.value());
}

// The one-pass readers below visit each attribute and child once and dispatch on its name:
// looking every field up by name scans the attributes (or children) once per field, which was
// most of the reading time of a large catalogue.

// An element or attribute name as the parser left it, compared with the names a reader knows.
// A reader tries several names on every attribute and child; comparing character by character
// up to the first difference needs neither the name's length nor a call, and most names differ
// at the first character.
class Name {
public:
    explicit Name(const char* name) : name_(name) {}
    // The first character ('\0' for an empty name): the hot readers switch on it, so that each
    // name is compared with the one or two known names that start alike instead of with all.
    char first() const { return name_[0]; }
    // Equal to the literal from its second character on: for use under a switch on first().
    template <std::size_t N>
    bool restIs(const char (&literal)[N]) const {
        return sameFrom<1>(literal, std::make_index_sequence<N - 1>());
    }
    // Equal to the literal; never reads past the end of the name.
    template <std::size_t N>
    bool operator==(const char (&literal)[N]) const {
        return sameFrom<0>(literal, std::make_index_sequence<N>());
    }

private:
    // Character by character from `From` through the literal's NUL, stopping at the first
    // difference, so that no character past the name's end is read. Written out in full for each
    // literal rather than as a loop: the names a catalogue's readers match add up to millions of
    // characters, and the loop's own counting was most of the work.
    template <std::size_t From, std::size_t N, std::size_t... I>
    bool sameFrom(const char (&literal)[N], std::index_sequence<I...>) const {
        return ((name_[From + I] == literal[From + I]) && ...);
    }

    const char* name_;
};

// The parsed tree as the library lays it out, read without its accessors: each accessor is a call
// into the library, and a catalogue's readers make millions of them (names, values, siblings,
// types), more than the reading itself costs. These mirror the library's node and attribute
// records of the versions allowed below (non-compact mode); the reading-conventions test walks a
// tree both ways and fails if a version lays them out otherwise.
#if defined(PUGIXML_COMPACT)
#error "the readers walk the library's tree records, which compact mode lays out otherwise"
#endif
static_assert(PUGIXML_VERSION >= 1110 && PUGIXML_VERSION < 1150,
              "check the tree records below against this version of the XML library");
namespace tree {

struct Attribute {
    std::uintptr_t header;
    const char* name;
    const char* value;
    const Attribute* previousCyclic;  // the last attribute for the first
    const Attribute* next;
};

struct Node {
    std::uintptr_t header;  // the node's type in the low bits
    const char* name;       // null for a node without a name
    const char* value;
    const Node* parent;
    const Node* firstChild;
    const Node* previousCyclic;  // the last child for the first
    const Node* next;
    const Attribute* firstAttribute;
};

static_assert(sizeof(pugi::xml_node) == sizeof(const Node*) && std::is_trivially_copyable_v<pugi::xml_node>);
static_assert(sizeof(pugi::xml_attribute) == sizeof(const Attribute*) &&
              std::is_trivially_copyable_v<pugi::xml_attribute>);

// The record behind a handle (null for a null handle), and the handle of a record.
inline const Node* of(const pugi::xml_node& node) { return std::bit_cast<const Node*>(node); }
inline pugi::xml_node handle(const Node* node) { return std::bit_cast<pugi::xml_node>(node); }
inline const Attribute* of(const pugi::xml_attribute& a) { return std::bit_cast<const Attribute*>(a); }

inline pugi::xml_node_type typeOf(const Node* node) {
    return static_cast<pugi::xml_node_type>(node->header & 15u);
}
inline const char* nameOf(const Node* node) { return node->name ? node->name : ""; }
inline const char* valueOf(const Node* node) { return node->value ? node->value : ""; }
inline const char* nameOf(const Attribute* a) { return a->name ? a->name : ""; }
inline const char* valueOf(const Attribute* a) { return a->value ? a->value : ""; }

}  // namespace tree

// Calls `read(name, value)` for every attribute, last to first: when a name repeats, the first
// one is read last and so wins, as with a look-up by name.
template <typename Read>
void forEachAttribute(const pugi::xml_node& node, Read read) {
    const tree::Node* n = tree::of(node);
    if (!n || !n->firstAttribute) return;
    const tree::Attribute* first = n->firstAttribute;
    for (const tree::Attribute* a = first->previousCyclic;; a = a->previousCyclic) {
        read(Name(tree::nameOf(a)), tree::valueOf(a));
        if (a == first) return;
    }
}

// Calls `read(name, child)` for every child element, in document order. An unnamed element,
// which no reader takes, is passed over.
template <typename Read>
void forEachChildElement(const pugi::xml_node& node, Read read) {
    const tree::Node* n = tree::of(node);
    if (!n) return;
    for (const tree::Node* c = n->firstChild; c; c = c->next) {
        if (tree::typeOf(c) != pugi::node_element || !c->name || !*c->name) continue;
        const pugi::xml_node child = tree::handle(c);
        read(Name(c->name), child);
    }
}

// The head of an attribute value: its first 32 bytes loaded at once, and its length when it ends
// among them. Nearly every value is a short id, name or number, so its end is found in a few
// instructions instead of a call to measure it. Only where the 32 bytes stay on the value's page,
// so that no read can fault, and not under the address checker, which would take the bytes past
// the value for a fault; elsewhere the length is measured as usual.
struct ValueHead {
    static constexpr std::size_t kPastHead = std::string_view::npos;
#if defined(__SSE2__) && !defined(TALLYHORN_ADDRESS_CHECKED)
    __m128i low, high;
#endif
    std::size_t length = kPastHead;  // kPastHead when the end is not among the 32 bytes
};

inline ValueHead headOf(const char* value) {
    ValueHead head;
#if defined(__SSE2__) && !defined(TALLYHORN_ADDRESS_CHECKED)
    if ((reinterpret_cast<std::uintptr_t>(value) & 4095u) <= 4096u - 32u) {
        head.low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value));
        head.high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value + 16));
        const __m128i zero = _mm_setzero_si128();
        const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(head.low, zero))) |
                              (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(head.high, zero))) << 16);
        if (ends != 0) head.length = static_cast<std::size_t>(__builtin_ctz(ends));
    }
#else
    (void)value;
#endif
    return head;
}

// The value's length, measured only when it does not end in its head.
inline std::size_t lengthOf(const char* value, const ValueHead& head) {
    return head.length != ValueHead::kPastHead ? head.length : std::strlen(value);
}

// Sets a text field to an attribute value. The field's string is built where it lies, over the
// old one: a catalogue sets a great many ids, and assigning into the field or moving a built
// string in costs a good share more per text. A failed allocation leaves the field empty.
inline void setText(std::string& field, const char* value) {
    const std::size_t n = lengthOf(value, headOf(value));
    field.~basic_string();
    try {
        ::new (static_cast<void*>(&field)) std::string(value, n);
    } catch (...) {
        ::new (static_cast<void*>(&field)) std::string();
        throw;
    }
}

// Sets an id field to an attribute value; an id of up to 30 characters takes no allocation, and
// one whose end lies in the value's head is stored as the head, the 32 bytes at once.
inline void setText(CompactString& field, const char* value) {
    const ValueHead head = headOf(value);
#if defined(__SSE2__) && !defined(TALLYHORN_ADDRESS_CHECKED)
    if (head.length <= CompactString::kInlineCapacity) {
        char* room = field.inlineRoom();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(room), head.low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(room + 16), head.high);
        field.inlineWritten(head.length);
        return;
    }
#endif
    field.assign(std::string_view(value, lengthOf(value, head)));
}

// An attribute value taken for a text field, "" when the attribute was absent (null). The small
// records that a catalogue holds by the ten thousand are built in one expression from these, so
// each text is constructed in its field instead of being assigned over an empty one.
inline std::string textOf(const char* value) {
    return value ? std::string(value, lengthOf(value, headOf(value))) : std::string();
}
// The same for an id field.
inline CompactString idOf(const char* value) {
    CompactString id;
    if (value) setText(id, value);
    return id;
}

// Whether a value is exactly the literal: compared as a name is, up to the first difference, the
// value's end among them, so it is not measured first.
template <std::size_t N>
bool valueIs(const char* value, const char (&literal)[N]) {
    return Name(value) == literal;
}

// Attribute values read as text(), flag() and integer() read them.
inline bool flagValue(const char* value) { return valueIs(value, "true"); }
inline std::int64_t integerValue(const char* value, std::int64_t fallback) {
    // Nearly every value the data writes is a few digits: those are read as they are scanned.
    // Anything else (a sign, a decimal point, a long or malformed number) goes the general way.
    std::int64_t n = 0;
    std::size_t i = 0;
    for (; i < 18 && value[i] >= '0' && value[i] <= '9'; ++i) n = n * 10 + (value[i] - '0');
    if (i > 0 && value[i] == '\0') return n;
    return parseInteger(value).value_or(fallback);
}

// A record read where the list constructs it: emplace_back(ReadInPlace{...}) converts it into
// the list's slot, so the reader's result is built there directly instead of in a temporary that
// is moved in and destroyed (records are several hundred bytes of strings and lists).
template <typename Read, typename Node = pugi::xml_node>
struct ReadInPlace {
    const Read& read;
    const Node& node;
    operator decltype(read(node))() const { return read(node); }
};

// A record type's reader, for whichever kind of element the list readers hand it: fromXml() for
// the element tree, fromTape() for a JSON file's parsed form.
template <typename Record>
inline constexpr auto readAs = [](const auto& node) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(node)>, pugi::xml_node>) return Record::fromXml(node);
    else return Record::fromTape(node);
};

// Appends every `item` child of the wrapper, read with `read`, to `out` (a vector, or a shared
// list's builder so that the items are read into the list's own block). One pass over the
// children finds the items (most wrappers hold a few, kept on the stack); the list then grows
// once and each record is read into place. As the library's search by name does, a child of any
// kind with the item's name counts; its names are compared here as the readers compare theirs,
// which costs less than the library's call into the C library for every child.
template <typename List, std::size_t N, typename Read>
void appendItems(const pugi::xml_node& wrapper, const char (&item)[N], List& out, Read read) {
    constexpr std::size_t kOnStack = 16;
    const tree::Node* w = tree::of(wrapper);
    if (!w) return;
    const tree::Node* found[kOnStack];
    std::vector<const tree::Node*> more;
    std::size_t n = 0;
    for (const tree::Node* i = w->firstChild; i; i = i->next) {
        // Texts have no name.
        if (!i->name || !(Name(i->name) == item)) continue;
        if (n < kOnStack) found[n] = i;
        else more.push_back(i);
        ++n;
    }
    out.reserve(out.size() + n);
    for (std::size_t k = 0; k < n; ++k) {
        const pugi::xml_node node = tree::handle(k < kOnStack ? found[k] : more[k - kOnStack]);
        out.emplace_back(ReadInPlace<Read>{read, node});
    }
}

// All text inside the element, every descendant text and CDATA node concatenated in order.
std::string innerText(const pugi::xml_node& node);

// Sets a text field to innerText(node); the element's one text, as most hold, is built in place.
void setInnerText(std::string& field, const pugi::xml_node& node);

// Appends every `item` child of every `wrapper` child, in document order, read with `read`.
template <typename List, std::size_t N, typename Read>
void collectInto(const pugi::xml_node& node, const char* wrapper, const char (&item)[N], List& out, Read read) {
    for (auto w : node.children(wrapper)) appendItems(w, item, out, read);
}

// Every `item` child of every `wrapper` child, in document order, read with `read`.
template <std::size_t N, typename Read>
auto collect(const pugi::xml_node& node, const char* wrapper, const char (&item)[N], Read read)
    -> std::vector<decltype(read(pugi::xml_node()))> {
    std::vector<decltype(read(pugi::xml_node()))> out;
    collectInto(node, wrapper, item, out, read);
    return out;
}

// As collect(), as a shared list whose items are read into its own block.
template <std::size_t N, typename Read>
auto collectList(const pugi::xml_node& node, const char* wrapper, const char (&item)[N], Read read)
    -> SharedList<decltype(read(pugi::xml_node()))> {
    typename SharedList<decltype(read(pugi::xml_node()))>::Builder out;
    collectInto(node, wrapper, item, out, read);
    return SharedList<decltype(read(pugi::xml_node()))>(std::move(out));
}

// Whether the element has a direct child of that name.
inline bool hasChild(const pugi::xml_node& node, const char* name) {
    return static_cast<bool>(node.child(name));
}

// As collect(), but absent when no item was found.
template <std::size_t N, typename Read>
auto collectOrAbsent(const pugi::xml_node& node, const char* wrapper, const char (&item)[N], Read read)
    -> SharedList<decltype(read(pugi::xml_node()))> {
    typename SharedList<decltype(read(pugi::xml_node()))>::Builder items;
    collectInto(node, wrapper, item, items, read);
    if (items.empty()) return {};
    return SharedList<decltype(read(pugi::xml_node()))>(std::move(items));
}

// As collect(), but absent when there is no wrapper child at all.
template <std::size_t N, typename Read>
auto collectOrAbsentWithoutWrapper(const pugi::xml_node& node, const char* wrapper, const char (&item)[N],
                                   Read read) -> SharedList<decltype(read(pugi::xml_node()))> {
    if (!node.child(wrapper)) return {};
    return collectList(node, wrapper, item, read);
}

// The deepest element nesting any reader accepts. Real game data and rosters stay near 20 levels;
// the readers recurse, so a hostile file nested far deeper must fail cleanly instead of
// exhausting the stack.
inline constexpr std::size_t maxNestingDepth = 512;

// Throws FormatError when the element tree below `root` nests deeper than maxNestingDepth.
void checkNestingDepth(const pugi::xml_node& root, const char* what);

// Parses XML text with the options every reader uses (blank texts survive), or throws a
// FormatError that names the problem and its place.
// The nesting check can be left to a reader that checks the element it is given anyway.
void parseDocument(pugi::xml_document& doc, std::string_view text, const char* what, bool checkDepth = true);

// As parseDocument with the nesting check of the root element, for game-system and catalogue
// files: a blank text that is an element's whole text survives, but the indentation between
// elements, which no reader of those files takes, is not kept. That is half the nodes of a real
// file, so the parse and every walk over the tree take less. A file holding a comment, CDATA
// section or processing instruction is parsed again keeping every blank text: those split an
// element's text into parts, and a blank part would otherwise be lost.
void parseGameDataDocument(pugi::xml_document& doc, std::string_view text, const char* what);

// Parses a part of a game-data file as parseGameDataDocument's first pass does: a whole document,
// or with `fragment` a run of elements without a root of their own, whose top elements lie
// `topLevel` levels below the file's root element. False, with no message, when the part does
// not parse, holds a comment, CDATA section, processing instruction or NUL byte, or nests too
// deeply: the caller then reads the whole file with parseGameDataDocument, which says what is
// wrong. With `nulFree` the caller has already found the text free of NUL bytes.
bool parseGameDataPart(pugi::xml_document& doc, std::string_view text, bool fragment, std::size_t topLevel,
                       bool nulFree = false);

}  // namespace tallyhorn::xml
