#include "core/gamedata/json_element_tree.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <simdjson.h>

#include "core/gamedata/json_tape_node.h"
#include "core/gamedata/json_to_xml_converter.h"
#include "core/gamedata/xml_reading.h"
#include "core/util/text_utils.h"

namespace tallyhorn {
// Named, not anonymous: the library is built in unity batches beside the converter.
namespace json_tree_reading {

namespace dom = simdjson::dom;

// The builder reads the parsed document's tape as this version lays it out (a word per value,
// its type in the top byte; strings as a 32-bit length, the characters and a NUL).
static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3, "check the tape reading below against this version of simdjson");

// Deeper texts are left to the event reader, which reads them without recursion; the readers
// take no tree as deep as this anyway.
constexpr int kDeepest = 600;
// The parser's limit where lists are left out of the tree: each level of the text is at most one
// of the tree, and a text element and its text add two, well within the readers' limit.
constexpr std::size_t kDeepestLeftOut = 480;
static_assert(kDeepestLeftOut + 4 < xml::maxNestingDepth);

// Up to the first NUL, as the element tree keeps a text.
std::size_t keptLength(std::string_view text) {
    const auto nul = text.find('\0');
    return nul == std::string_view::npos ? text.size() : nul;
}

// Whether some key or text may hold a NUL: only through an escape, as the parser takes no raw
// control character in a string. Real files have a backslash in a few texts of thousands, and
// then no text needs to be searched for a NUL.
bool mayHoldNul(std::string_view json) {
    for (auto at = json.find('\\'); at != std::string_view::npos; at = json.find('\\', at + 2)) {
        if (json.substr(at + 1, 5) == "u0000") return true;
    }
    return false;
}

// The texts of the numbers 0 to kCount - 1, each followed by a NUL, lasting as long as the program.
class SmallNumbers {
public:
    static constexpr std::size_t kCount = 1024;

    static const SmallNumbers& table() {
        static const SmallNumbers numbers;
        return numbers;
    }
    std::string_view text(std::size_t i) const { return std::string_view(texts_[i], lengths_[i]); }
    const char (*texts() const)[8] { return texts_; }

private:
    SmallNumbers() {
        for (std::size_t i = 0; i < kCount; ++i) {
            const auto end = std::to_chars(texts_[i], texts_[i] + sizeof(texts_[i]) - 1, i).ptr;
            *end = '\0';
            lengths_[i] = static_cast<std::uint8_t>(end - texts_[i]);
        }
    }

    char texts_[kCount][8];
    std::uint8_t lengths_[kCount];
};

// A text the builder hands to the tree: with `lasting`, its characters are followed by a NUL
// and last as long as the tree (the parser's own copy), so the tree may point at them.
struct Text {
    std::string_view view;
    bool lasting = false;
    // Instead of `view`, a lasting text known only by where it starts: its length is not looked
    // up (a read of the parser's document, most of a string's cost) where nothing needs it.
    const char* start = nullptr;

    std::string_view whole() const { return start ? std::string_view(start) : view; }
};

// The tree as the XML library's own document.
class DocumentSink {
public:
    using Node = pugi::xml_node;
    // The document copies each text, so it needs their lengths.
    static constexpr bool kTakesStarts = false;

    explicit DocumentSink(pugi::xml_document& doc) : doc_(doc) {}

    Node top() { return doc_; }
    Node element(Node parent, Text name) { return parent.append_child(terminated(name.view)); }
    void text(Node parent, Text text) {
        parent.append_child(pugi::node_pcdata).set_value(text.view.data(), text.view.size());
    }
    // The document links its children itself.
    struct Children {};
    Node element(Node parent, Text name, Children&) { return element(parent, name); }
    void text(Node parent, Text text, Children&) { this->text(parent, text); }
    void close(Node, const Children&) {}
    void attribute(Node node, Text name, Text value) {
        node.append_attribute(terminated(name.view)).set_value(value.view.data(), value.view.size());
    }
    // Sets the value of the attribute of that name, when the element has one.
    bool replaceAttribute(Node node, Text name, Text value) {
        pugi::xml_attribute existing = node.attribute(terminated(name.view));
        if (!existing) return false;
        existing.set_value(value.view.data(), value.view.size());
        return true;
    }
    void retitle(Node node, std::string_view name) { node.set_name(terminated(name)); }
    // A name for use while the sink lives; the document copies every name it is given anyway.
    Text keep(const std::string& name) { return Text{name, false}; }
    // Puts the one child of `temp` in its place.
    bool lift(Node temp) {
        doc_.append_move(temp.first_child());
        doc_.remove_child(temp);
        return true;
    }

private:
    const char* terminated(std::string_view name) {
        name_.assign(name.data(), name.size());
        return name_.c_str();
    }

    pugi::xml_document& doc_;
    std::string name_;
};

}  // namespace json_tree_reading

// Texts the tape readers make while reading, kept as long as the document: the numbers past the
// small ones (few in real files) and the item names of arrays. The readers of one document may
// run on several threads.
struct xml::TapeDocument::MadeTexts {
    std::mutex mutex;
    std::deque<std::string> numbers;  // never moved once made
    std::unordered_map<std::string, std::string> itemNames;

    void clear() {
        std::lock_guard lock(mutex);
        numbers.clear();
        itemNames.clear();
    }
};

// The blocks the records, names and texts of a JsonElementTree lie in, and the parser whose
// document holds the texts the records point at. Everything in the blocks is trivially
// destructible, so freeing the blocks frees the tree.
struct JsonElementTree::Blocks {
    // One run of blocks, taken from front to back.
    struct Area {
        explicit Area(std::size_t size) : blockSize(size) {}

        std::byte* take(std::size_t size) {
            if (size > left) grow(size);
            std::byte* out = at;
            at += size;
            left -= size;
            return out;
        }

        [[gnu::noinline]] void grow(std::size_t size) {
            const std::size_t room = std::max(blockSize, size);
            blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(room));
            firstSize = blocks.size() == 1 ? room : firstSize;
            at = blocks.back().get();
            left = room;
        }

        // Emptied for another tree wanting about `size` bytes: the first block is kept when it
        // is large enough, its pages already the process's, and the others are freed.
        void reset(std::size_t size) {
            blockSize = size;
            if (blocks.empty() || firstSize < size) {
                blocks.clear();
                at = nullptr;
                left = 0;
                return;
            }
            blocks.resize(1);
            at = blocks.front().get();
            left = firstSize;
        }

        std::size_t blockSize;
        std::size_t firstSize = 0;
        std::vector<std::unique_ptr<std::byte[]>> blocks;
        std::byte* at = nullptr;
        std::size_t left = 0;
    };

    // Sized by the text: a file's records take about as many bytes as its text; the texts made
    // here (numbers, a trimmed name) are few.
    explicit Blocks(std::size_t textSize) : records(recordsSize(textSize)), texts(kTextsSize) {}

    static std::size_t recordsSize(std::size_t textSize) {
        return std::clamp<std::size_t>(textSize, std::size_t{64} << 10, std::size_t{16} << 20);
    }
    static constexpr std::size_t kTextsSize = std::size_t{16} << 10;

    void reset(std::size_t textSize) {
        records.reset(recordsSize(textSize));
        texts.reset(kTextsSize);
        made.clear();
    }

    // A record: the records' sizes are multiples of their alignment, so each follows the last.
    template <class Record>
    Record* record() {
        static_assert(sizeof(Record) % 8 == 0 && alignof(Record) <= 8 && std::is_trivially_destructible_v<Record>);
        return ::new (static_cast<void*>(records.take(sizeof(Record)))) Record;
    }

    // The text as a record keeps it: null for an empty text, as the library keeps one; a
    // lasting text where it lies, any other copied with a NUL after it.
    [[gnu::always_inline]] const char* keep(json_tree_reading::Text text) {
        // A text known by its start alone is kept as it is, also when empty: the readers and the
        // library's handles read an empty text and none alike.
        if (text.start) return text.start;
        if (text.view.empty()) return nullptr;
        if (text.lasting) return text.view.data();
        return copy(text.view);
    }

    [[gnu::noinline]] const char* copy(std::string_view text) {
        char* out = reinterpret_cast<char*>(texts.take(text.size() + 1));
        std::memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
        return out;
    }

    simdjson::dom::parser parser;
    Area records;
    Area texts;
    // The parser's document as the tape readers read it, and the texts made for them.
    xml::TapeDocument tape;
    xml::TapeDocument::MadeTexts made;
};

namespace json_tree_reading {

namespace tree = xml::tree;

// The tree as records in the blocks, linked as the library links its own: children and
// attributes in order, each first one's previous link pointing at the last.
class RecordSink {
public:
    using Node = tree::Node*;
    static constexpr bool kTakesStarts = true;

    explicit RecordSink(JsonElementTree::Blocks& blocks) : blocks_(blocks) {}

    Node top() {
        if (!top_) top_ = make(pugi::node_document, nullptr, nullptr, nullptr);
        return top_;
    }
    Node element(Node parent, Text name) { return make(pugi::node_element, parent, blocks_.keep(name), nullptr); }
    void text(Node parent, Text text) { make(pugi::node_pcdata, parent, nullptr, blocks_.keep(text)); }

    // The children made so far under an element whose children are made one after another: the
    // last is kept here rather than found from the first, which lies a whole subtree back, out
    // of the cache. The first child's link to the last is set when the element is closed.
    struct Children {
        Node last = nullptr;
    };
    Node element(Node parent, Text name, Children& children) {
        return append(pugi::node_element, parent, blocks_.keep(name), nullptr, children);
    }
    void text(Node parent, Text text, Children& children) {
        append(pugi::node_pcdata, parent, nullptr, blocks_.keep(text), children);
    }
    void close(Node parent, const Children& children) {
        if (children.last) const_cast<tree::Node*>(parent->firstChild)->previousCyclic = children.last;
    }
    void attribute(Node node, Text name, Text value) {
        auto* a = blocks_.record<tree::Attribute>();
        a->header = 0;
        a->name = blocks_.keep(name);
        a->value = blocks_.keep(value);
        a->next = nullptr;
        if (const tree::Attribute* first = node->firstAttribute) {
            // The element's last attribute is mostly the one made just before.
            auto* last = node == lastOwner_ ? lastAttribute_ : const_cast<tree::Attribute*>(first->previousCyclic);
            last->next = a;
            a->previousCyclic = last;
            const_cast<tree::Attribute*>(first)->previousCyclic = a;
        } else {
            node->firstAttribute = a;
            a->previousCyclic = a;
        }
        lastOwner_ = node;
        lastAttribute_ = a;
    }
    bool replaceAttribute(Node node, Text name, Text value) {
        // As the library looks a name up: an attribute without a name (an empty key) is never
        // found, so each empty key makes one of its own.
        for (const tree::Attribute* a = node->firstAttribute; a; a = a->next) {
            if (!a->name || std::string_view(a->name) != name.view) continue;
            const_cast<tree::Attribute*>(a)->value = blocks_.keep(value);
            return true;
        }
        return false;
    }
    void retitle(Node node, std::string_view name) { node->name = blocks_.keep(Text{name}); }
    // A name copied into the blocks, to be given for any number of nodes.
    Text keep(const std::string& name) {
        const char* kept = blocks_.keep(Text{name});
        return Text{kept ? std::string_view(kept, name.size()) : std::string_view(), true};
    }
    bool lift(Node temp) {
        auto* child = const_cast<tree::Node*>(temp->firstChild);
        if (!child || child->next || temp->firstAttribute) return false;
        child->parent = top_;
        child->previousCyclic = child;
        top_->firstChild = child;
        return true;
    }

private:
    // A record with no children, attributes or next sibling yet.
    Node fresh(pugi::xml_node_type type, Node parent, const char* name, const char* value) {
        auto* n = blocks_.record<tree::Node>();
        n->header = static_cast<std::uintptr_t>(type);
        n->name = name;
        n->value = value;
        n->parent = parent;
        n->firstChild = nullptr;
        n->next = nullptr;
        n->firstAttribute = nullptr;
        return n;
    }

    Node append(pugi::xml_node_type type, Node parent, const char* name, const char* value, Children& children) {
        Node n = fresh(type, parent, name, value);
        if (Node last = children.last) {
            last->next = n;
            n->previousCyclic = last;
        } else {
            n->previousCyclic = n;
            parent->firstChild = n;
        }
        children.last = n;
        return n;
    }

    Node make(pugi::xml_node_type type, Node parent, const char* name, const char* value) {
        Node n = fresh(type, parent, name, value);
        n->previousCyclic = n;
        if (!parent) return n;
        if (const tree::Node* first = parent->firstChild) {
            auto* last = const_cast<tree::Node*>(first->previousCyclic);
            last->next = n;
            n->previousCyclic = last;
            const_cast<tree::Node*>(first)->previousCyclic = n;
        } else {
            parent->firstChild = n;
        }
        return n;
    }

    JsonElementTree::Blocks& blocks_;
    Node top_ = nullptr;
    Node lastOwner_ = nullptr;
    tree::Attribute* lastAttribute_ = nullptr;
};

// The members of the JSON form become the element tree of its XML form: members attributes,
// arrays wrapper elements with one item element per entry, objects child elements; "$text" is
// the element's text, a scalar "description" or "comment" a child element; nulls and
// "parentKey" members (at any depth) make nothing, nor does an array inside an array. Numbers
// are written as the converter writes them: integers as they read, other numbers in their
// shortest form keeping a ".0". Anything the builder cannot be sure to write as the converter
// does stops the reading (false), and the converter reads the text.
template <class Sink>
class Builder {
public:
    using Node = typename Sink::Node;

    Builder(Sink& sink, bool mayHoldNul) : sink_(sink), mayHoldNul_(mayHoldNul) {}

    // Reads the parsed document's tape, the parser's own record of the values in order, word by
    // word: each value's type and place is a word of it, so no element handle is made, nor a
    // value's end looked up again after its children are read.
    bool read(const dom::document& document) {
        tape_ = document.tape.get();
        strings_ = document.string_buf.get();
        // The root value follows the tape's first word.
        if (typeAt(1) != '{') return false;
        // The root object's members go under a temporary element (level 1, below the
        // document), which finish() names or replaces.
        Node temp = sink_.element(sink_.top(), Text{"root"});
        if (!members(1, temp, 1, true)) return false;
        return finish(temp);
    }

    // Leaves the large lists of the root element out of the tree, noting where they lie.
    void leaveLargeLists() { leaveLists_ = true; }
    // The key and value words of every list left out, in document order; usable only when the
    // root element is the member they were left out of (not a root named by "parentKey").
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& leftLists() const { return leftLists_; }
    bool listsLeftOutOfRoot() const { return rootLevel_ == 2; }

    // How many levels the deepest node lies below the root element (after read()).
    int depthBelowRoot() const { return deepestLevel_ - rootLevel_; }

private:
    char typeAt(std::size_t index) const { return static_cast<char>(tape_[index] >> 56); }
    std::uint64_t payloadAt(std::size_t index) const { return tape_[index] & simdjson::internal::JSON_VALUE_MASK; }
    // An object's or array's word holds the place just past its closing word.
    std::size_t pastContainer(std::size_t index) const { return static_cast<std::uint32_t>(tape_[index]); }
    // The value after the one at `index`, for a value that is no object or array.
    std::size_t pastScalar(std::size_t index) const {
        const char type = typeAt(index);
        return index + ((type == 'l' || type == 'u' || type == 'd') ? 2 : 1);
    }
    // A string's characters, NUL-terminated, after its 32-bit length.
    const char* charsAt(std::size_t index) const {
        return reinterpret_cast<const char*>(strings_ + payloadAt(index) + sizeof(std::uint32_t));
    }
    std::string_view stringAt(std::size_t index) const {
        const std::uint8_t* at = strings_ + payloadAt(index);
        std::uint32_t length;
        std::memcpy(&length, at, sizeof(length));
        return std::string_view(reinterpret_cast<const char*>(at + sizeof(length)), length);
    }
    template <class T>
    T wordAfter(std::size_t index) const {
        T value;
        std::memcpy(&value, &tape_[index + 1], sizeof(value));
        return value;
    }

    struct Level {
        explicit Level(int& depth) : depth_(depth) { ++depth_; }
        ~Level() { --depth_; }
        int& depth_;
    };

    // A string of the parser's document: NUL-terminated, lasting as long as the parser.
    Text string(std::string_view s) const {
        if (mayHoldNul_) s = s.substr(0, keptLength(s));
        return Text{s, true};
    }

    // A key of the parser's document, up to its first NUL. The records' sink reads its values by
    // their starts, which end at a NUL anyway, so only its keys need looking at: each key's head
    // is at hand, where a search of the whole text for an escaped NUL would read it all again.
    Text keyOf(std::string_view key) const {
        if constexpr (Sink::kTakesStarts) {
            const std::size_t head = xml::headOf(key.data()).length;
            if (head == key.size()) return Text{key, true};
            if (head < key.size()) return Text{key.substr(0, head), true};
            return Text{key.substr(0, keptLength(key)), true};
        } else {
            return string(key);
        }
    }

    // What the builder needs of a member's key: the key as the sink keeps it, its bit among an
    // element's attribute names, and which of the names that make no attribute it is.
    enum class KeyKind : std::uint8_t { attribute, parentKey, text, textElement };
    struct KeyInfo {
        Text key;
        std::uint64_t bit = 0;
        KeyKind kind = KeyKind::attribute;
        // The item name of an array of this key, once asked for (interned keys only).
        bool itemKnown = false;
        Text item;
    };

    static KeyInfo describe(Text key) {
        const std::string_view name = key.view;
        KeyInfo info;
        info.key = key;
        const std::size_t hash = name.empty() ? 0
                                              : name.size() * 7 + static_cast<unsigned char>(name.front()) * 3 +
                                                    static_cast<unsigned char>(name.back());
        info.bit = std::uint64_t{1} << (hash & 63);
        if (name == "parentKey") info.kind = KeyKind::parentKey;
        else if (name == "$text") info.kind = KeyKind::text;
        else if (name == "description" || name == "comment") info.kind = KeyKind::textElement;
        return info;
    }

#if defined(__SSE2__) && !defined(TALLYHORN_ADDRESS_CHECKED)
    // A file's keys are a few dozen names repeated tens of thousands of times: each is described
    // once and kept once, at its first place in the parser's document, so that every element and
    // attribute of that name points at the same few bytes, which stay in the cache for the readers
    // matching names after. Found by the key's first bytes, already loaded to find its end.
    struct Interned {
        __m128i low, high;  // the key's first 32 bytes as first loaded
        std::uint32_t length = 0;
        bool used = false;
        KeyInfo info;
    };
    static constexpr std::size_t kInternSlots = 256;
    static constexpr std::size_t kInternLimit = 192;  // keys past this many are described each time

    KeyInfo* intern(std::string_view key) {
        const xml::ValueHead head = xml::headOf(key.data());
        // Only a key without a NUL whose end lies in its head: any other is described each time.
        if (head.length != key.size() || key.size() >= 32) return nullptr;
        const auto length = static_cast<std::uint32_t>(key.size());
        std::uint64_t word = static_cast<std::uint64_t>(_mm_cvtsi128_si64(head.low));
        if (length < 8) word &= (std::uint64_t{1} << (8 * length)) - 1;
        std::size_t slot = static_cast<std::size_t>(((word ^ length) * 0x9E3779B97F4A7C15ull) >> 56);
        const std::uint32_t wanted = length == 0 ? 0u : (length == 32 ? ~0u : (1u << length) - 1u);
        for (;; slot = (slot + 1) & (kInternSlots - 1)) {
            Interned& entry = interned_[slot];
            if (!entry.used) break;
            if (entry.length != length) continue;
            const std::uint32_t same =
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(head.low, entry.low))) |
                (static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(head.high, entry.high))) << 16);
            if ((same & wanted) == wanted) return &entry.info;
        }
        if (internedCount_ >= kInternLimit) return nullptr;
        ++internedCount_;
        Interned& entry = interned_[slot];
        entry.low = head.low;
        entry.high = head.high;
        entry.length = length;
        entry.used = true;
        entry.info = describe(Text{key, true});
        return &entry.info;
    }

    Interned interned_[kInternSlots];
    std::size_t internedCount_ = 0;
#else
    KeyInfo* intern(std::string_view) { return nullptr; }
#endif

    // The key's description: the interned one where it can be, else made for this key.
    [[gnu::always_inline]] KeyInfo* keyInfo(std::string_view rawKey, KeyInfo& scratch) {
        if constexpr (Sink::kTakesStarts) {
            if (KeyInfo* found = intern(rawKey)) return found;
        }
        scratch = describe(keyOf(rawKey));
        return &scratch;
    }

    // A scalar's text as the element tree keeps it; `isNull` for a null, `isText` for a string.
    [[gnu::always_inline]] bool scalar(std::size_t value, Text& text, bool& isNull, bool& isText) {
        isNull = false;
        isText = false;
        switch (typeAt(value)) {
        case '"':
            // A text up to its first NUL, which a text known by its start is anyway.
            if constexpr (Sink::kTakesStarts) text = Text{{}, true, charsAt(value)};
            else text = string(stringAt(value));
            isText = true;
            return true;
        // The literals last as long as the program.
        case 't': text = Text{std::string_view("true"), true}; return true;
        case 'f': text = Text{std::string_view("false"), true}; return true;
        case 'n':
            isNull = true;
            text = {};
            return true;
        case 'l': return integer(wordAfter<std::int64_t>(value), text);
        case 'u': return integer(wordAfter<std::uint64_t>(value), text);
        case 'd': return real(wordAfter<double>(value), text);
        default: return false;
        }
    }

    // The document's numbers are read exactly (an integer beyond 64 bits, or a number beyond the
    // floating-point range, is a fault of the parse, and the converter reads the text); the
    // iterating reader of the same library misreads some long mantissas.
    [[gnu::noinline]] bool real(double d, Text& text) {
        char* end = fmt::format_to_n(number_, sizeof(number_) - 3, "{}", d).out;
        if (std::find_if(number_, end, [](char c) { return c == '.' || c == 'e' || c == 'E' || c == 'n'; }) == end) {
            *end++ = '.';
            *end++ = '0';
        }
        text = Text{std::string_view(number_, static_cast<std::size_t>(end - number_)), false};
        return true;
    }

    template <class Integer>
    bool integer(Integer i, Text& text) {
        // Most numbers of the data are small counts and limits: their texts are written once for
        // the program, so they are neither written nor copied for each value.
        if (i >= 0 && static_cast<std::uint64_t>(i) < SmallNumbers::kCount) {
            text = Text{SmallNumbers::table().text(static_cast<std::size_t>(i)), true};
            return true;
        }
        const auto [end, ec] = std::to_chars(number_, number_ + sizeof(number_), i);
        if (ec != std::errc()) return false;
        text = Text{std::string_view(number_, static_cast<std::size_t>(end - number_)), false};
        return true;
    }

    void noteRootMember(bool atRoot, std::string_view key, bool isObject) {
        if (!atRoot) return;
        if (rootMembers_++ == 0) {
            firstMember_ = key;
            firstMemberIsObject_ = isObject;
        }
    }

    // A node made `at` levels below the document node, so that the deepest is known.
    void reached(int at) {
        if (at > deepestLevel_) deepestLevel_ = at;
    }

    // `at`: how many levels `node` lies below the document node.
    // `object`: the place of the object's word on the tape.
    // `rootElement`: the object is the root element, whose large lists are left out when asked.
    bool members(std::size_t object, Node node, int at, bool atRoot, bool rootElement = false) {
        Level level(depth_);
        if (depth_ > kDeepest) return false;
        // The attribute names made so far, by a bit of their hash: a name whose bit is clear is
        // new, and only a repeated bit costs a search of the element's attributes.
        std::uint64_t seen = 0;
        typename Sink::Children children;
        KeyInfo scratch;
        // Each member is its key's word and its value's words; the object's closing word ends them.
        const std::size_t close = pastContainer(object) - 1;
        for (std::size_t field = object + 1, next = 0; field < close; field = next) {
            const std::size_t value = field + 1;
            KeyInfo& info = *keyInfo(stringAt(field), scratch);
            const Text key = info.key;
            const std::string_view name = key.view;
            const char type = typeAt(value);
            if (type == '{' || type == '[') {
                next = pastContainer(value);
                const bool isObject = type == '{';
                noteRootMember(atRoot, name, isObject);
                // A "parentKey" container makes nothing; the parser has read it whole.
                if (info.kind == KeyKind::parentKey) continue;
                if (rootElement && isLargeList(name)) {
                    leftLists_.push_back({static_cast<std::uint32_t>(field), static_cast<std::uint32_t>(value)});
                    continue;
                }
                Node child = sink_.element(node, key, children);
                reached(at + 1);
                if (isObject) {
                    const bool root = leaveLists_ && atRoot && rootMembers_ == 1 &&
                                      (name == "catalogue" || name == "gameSystem");
                    if (!members(value, child, at + 1, false, root)) return false;
                } else {
                    if (!info.itemKnown) {
                        info.item = itemNameFor(name);
                        info.itemKnown = true;
                    }
                    if (!entries(value, child, at + 1, info.item)) return false;
                }
                continue;
            }
            next = pastScalar(value);
            bool isNull = false, isText = false;
            Text text;
            if (!scalar(value, text, isNull, isText)) return false;
            noteRootMember(atRoot, name, false);
            if (info.kind != KeyKind::attribute) {
                if (info.kind == KeyKind::parentKey) {
                    if (atRoot && !isNull) {
                        if (!isText) parentKeyNotText_ = true;
                        else parentKey_ = std::string(TextUtils::trim(text.whole()));
                    }
                    continue;
                }
                if (isNull) continue;
                if (info.kind == KeyKind::text) {
                    sink_.text(node, text, children);
                    reached(at + 1);
                    continue;
                }
                // "description" or "comment": a child element with the text.
                sink_.text(sink_.element(node, key, children), text);
                reached(at + 2);
                continue;
            }
            if (isNull) continue;
            const std::uint64_t bit = info.bit;
            if (seen & bit) {
                if (sink_.replaceAttribute(node, key, text)) continue;  // a repeated key: the last one counts
            }
            seen |= bit;
            sink_.attribute(node, key, text);
        }
        sink_.close(node, children);
        return true;
    }

    // `array`: the place of the array's word on the tape.
    bool entries(std::size_t array, Node wrapper, int at, Text item) {
        Level level(depth_);
        if (depth_ > kDeepest) return false;
        typename Sink::Children children;
        const std::size_t close = pastContainer(array) - 1;
        for (std::size_t value = array + 1, next = 0; value < close; value = next) {
            const char type = typeAt(value);
            if (type == '[') {
                next = pastContainer(value);
                continue;  // an array inside an array makes nothing; the parser has read it whole
            } else if (type == '{') {
                next = pastContainer(value);
                reached(at + 1);
                if (!members(value, sink_.element(wrapper, item, children), at + 1, false)) return false;
            } else {
                next = pastScalar(value);
                bool isNull = false, isText = false;
                Text text;
                if (!scalar(value, text, isNull, isText)) return false;
                if (!isNull) {
                    sink_.text(sink_.element(wrapper, item, children), text);
                    reached(at + 2);
                }
            }
        }
        sink_.close(wrapper, children);
        return true;
    }

    // The item name of an array, asked of the converter once per name and file, and kept by the
    // sink once, so that the items share it.
    Text itemNameFor(std::string_view arrayName) {
        // A file's arrays have a few dozen names: the one last found for a slot of the name's
        // hash is tried first, before the table, whose look-up hashes the whole name.
        const std::size_t slot =
            arrayName.empty() ? 0 : (arrayName.size() * 5 + static_cast<unsigned char>(arrayName.back())) & 63;
        if (const auto* recent = recentItems_[slot]; recent && recent->first == arrayName) return recent->second.kept;
        auto found = itemNames_.find(arrayName);
        if (found == itemNames_.end()) {
            std::string name(arrayName);
            std::string item = JsonToXmlConverter::childNameFor(name);
            found = itemNames_.emplace(std::move(name), ItemName{std::move(item), {}}).first;
            // Kept from the table's own copy, which stays where it is while the builder lives.
            found->second.kept = sink_.keep(found->second.text);
        }
        recentItems_[slot] = &*found;
        return found->second.kept;
    }

    struct ItemName {
        std::string text;
        Text kept;  // text as the sink keeps it
    };

    // Looked up by the key's text as the parser gives it, without making a string of it.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };

    // The root element the object names; a root it does not name is the converter's to report.
    bool finish(Node temp) {
        if (parentKeyNotText_) return false;
        if (!parentKey_.empty()) {
            sink_.retitle(temp, parentKey_);
            rootLevel_ = 1;
            return true;
        }
        if (rootMembers_ == 1 && firstMemberIsObject_ && (firstMember_ == "catalogue" || firstMember_ == "gameSystem")) {
            rootLevel_ = 2;
            return sink_.lift(temp);
        }
        return false;
    }

    static bool isLargeList(std::string_view name) {
        return name == "entryLinks" || name == "sharedRules" || name == "sharedProfiles" ||
               name == "sharedSelectionEntries" || name == "sharedSelectionEntryGroups";
    }

    Sink& sink_;
    const bool mayHoldNul_;
    bool leaveLists_ = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> leftLists_;
    const std::uint64_t* tape_ = nullptr;
    const std::uint8_t* strings_ = nullptr;
    int depth_ = 0;
    int deepestLevel_ = 0;
    int rootLevel_ = 0;
    char number_[40];
    std::unordered_map<std::string, ItemName, NameHash, std::equal_to<>> itemNames_;
    const std::pair<const std::string, ItemName>* recentItems_[64] = {};
    std::size_t rootMembers_ = 0;
    std::string firstMember_;
    bool firstMemberIsObject_ = false;
    std::string parentKey_;
    bool parentKeyNotText_ = false;
};

// Whether the parser's padding, the bytes just past the text that it may read but never takes
// for the text, lies on the text's last page, which can be read: then the text needs no padded
// copy (43 MB for the 11th edition's files). Not under the address checker, which would take
// those reads for faults.
bool readablePastEnd(std::string_view text) {
#if defined(TALLYHORN_ADDRESS_CHECKED)
    (void)text;
    return false;
#else
    if (text.empty()) return false;
    const auto last = reinterpret_cast<std::uintptr_t>(text.data()) + text.size() - 1;
    return last / 4096 == (last + simdjson::SIMDJSON_PADDING) / 4096;
#endif
}

// Parses the text with `parser` and builds its tree into `sink`; false where the text does not
// read cleanly, or holds what the builder leaves to the converter.
// With `left`, the root element's large lists are left out of the tree and their places noted
// there; false also when they cannot be (the caller then builds the whole tree).
template <class Sink>
bool build(std::string_view jsonText, dom::parser& parser, Sink& sink, int* depthBelowRoot = nullptr,
           std::vector<std::pair<std::uint32_t, std::uint32_t>>* left = nullptr) {
    // The lists left out are not walked, so their depth is bounded by the parser's: no element of
    // a text within it nests deeper than the readers take.
    const std::size_t maxDepth = left ? kDeepestLeftOut : simdjson::DEFAULT_MAX_DEPTH;
    if (parser.max_depth() != maxDepth && parser.allocate(std::max(parser.capacity(), jsonText.size()), maxDepth))
        return false;
    simdjson::padded_string padded;
    dom::element document;
    simdjson::error_code error;
    if (readablePastEnd(jsonText)) {
        error = parser.parse(jsonText.data(), jsonText.size(), /*realloc_if_needed=*/false).get(document);
    } else {
        padded = simdjson::padded_string(jsonText);
        error = parser.parse(padded).get(document);
    }
    if (error) return false;
    try {
        Builder<Sink> builder(sink, !Sink::kTakesStarts && mayHoldNul(jsonText));
        if (left) builder.leaveLargeLists();
        if (!builder.read(parser.doc)) return false;
        if (left) {
            if (!builder.listsLeftOutOfRoot()) return false;
            *left = builder.leftLists();
        }
        if (depthBelowRoot) *depthBelowRoot = builder.depthBelowRoot();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace json_tree_reading

// The tape's layout as the nodes read it.
static_assert(simdjson::internal::JSON_VALUE_MASK == (std::uint64_t{1} << 56) - 1);
static_assert(xml::TapeDocument::kSmallNumbers == static_cast<std::int64_t>(json_tree_reading::SmallNumbers::kCount));

const xml::TapeDocument::SmallNumber* xml::TapeDocument::smallNumbers() {
    return json_tree_reading::SmallNumbers::table().texts();
}

const char* xml::TapeDocument::numberText(std::size_t i) const {
    // As the tree builder writes them: integers as they read, other numbers in their shortest
    // form keeping a ".0".
    char text[40];
    char* end = text;
    const std::uint64_t word = tape_[i + 1];
    switch (typeAt(i)) {
    case 'l': end = std::to_chars(text, text + sizeof(text), static_cast<std::int64_t>(word)).ptr; break;
    case 'u': end = std::to_chars(text, text + sizeof(text), word).ptr; break;
    case 'd': {
        double d;
        std::memcpy(&d, &word, sizeof(d));
        end = fmt::format_to_n(text, sizeof(text) - 3, "{}", d).out;
        if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E' || c == 'n'; }) == end) {
            *end++ = '.';
            *end++ = '0';
        }
        break;
    }
    default: return "";
    }
    std::lock_guard lock(made->mutex);
    return made->numbers.emplace_back(text, end).c_str();
}

const char* xml::TapeDocument::itemName(std::size_t key) const {
    const std::string name(charsAt(key));
    std::lock_guard lock(made->mutex);
    auto found = made->itemNames.find(name);
    if (found == made->itemNames.end())
        found = made->itemNames.emplace(name, JsonToXmlConverter::childNameFor(name)).first;
    return found->second.c_str();
}

bool xml::TapeDocument::itemNameIs(std::size_t key, const char* item) const {
    // Every wrapper a reader reads asks this; a file's arrays have a few dozen names, so the
    // answer for the last name of each slot is kept, by the name's length and ends.
    struct Recent {
        bool used = false;
        std::string key;
        std::string item;
    };
    thread_local Recent recent[64];
    const char* name = charsAt(key);
    // Known by all its characters; its items are named for it up to a NUL, as the tree names them.
    const std::size_t length = lengthAt(key);
    const std::size_t slot =
        length == 0 ? 0
                    : (length * 7 + static_cast<unsigned char>(name[0]) * 3 + static_cast<unsigned char>(name[length - 1])) & 63;
    Recent& r = recent[slot];
    if (!r.used || r.key.size() != length || std::memcmp(r.key.data(), name, length) != 0) {
        r.key.assign(name, length);
        r.item = JsonToXmlConverter::childNameFor(std::string(name));
        r.used = true;
    }
    return std::strcmp(r.item.c_str(), item) == 0;
}

void xml::tape::appendText(const TapeNode& node, std::string& out) {
    const TapeDocument& d = *node.doc;
    const auto add = [&](std::size_t value) {
        if (const char* text = d.scalarText(value)) out += text;
    };
    const auto below = [&](std::size_t value) { appendText(TapeNode{&d, static_cast<std::uint32_t>(value), 0}, out); };
    switch (node.type()) {
    case '{':
        forEachMember(d, node.value, [&](std::size_t key, std::size_t value, char type) {
            const KeyKind kind = kindOf(d.charsAt(key));
            if (type == '{' || type == '[') {
                if (kind != KeyKind::parentKey) below(value);
            } else if (kind == KeyKind::text || kind == KeyKind::textElement) {
                add(value);
            }
        });
        break;
    case '[':
        forEachItem(d, node.value, [&](std::size_t value) {
            if (d.typeAt(value) == '{') below(value);
            else add(value);
        });
        break;
    default: add(node.value);
    }
}

std::unique_ptr<pugi::xml_document> readJsonElementTree(std::string_view jsonText) {
    // One parser per text: a parser keeps buffers sized to its largest text, which a reader
    // thread kept for the process would hold long after the load.
    simdjson::dom::parser parser;
    auto doc = std::make_unique<pugi::xml_document>();
    json_tree_reading::DocumentSink sink(*doc);
    if (!json_tree_reading::build(jsonText, parser, sink)) return nullptr;
    return doc;
}

JsonElementTree::JsonElementTree(std::unique_ptr<Blocks> blocks, pugi::xml_node root)
    : blocks_(std::move(blocks)), root_(root) {}

namespace json_tree_reading {

// The blocks and parser of the last tree let go, for the next tree read: a load reads its files
// one after another, and fresh buffers for each cost their pages again (a parser's, the size of
// its text several times over). One set is kept in all, and none for a text larger than real
// files are, so what stays held after a load is small.
constexpr std::size_t kLargestKeptText = std::size_t{8} << 20;

struct SpareBlocks {
    std::mutex mutex;
    std::unique_ptr<JsonElementTree::Blocks> blocks;
};

SpareBlocks& spareBlocks() {
    static SpareBlocks spare;
    return spare;
}

}  // namespace json_tree_reading

JsonElementTree::~JsonElementTree() {
    if (!blocks_ || blocks_->parser.capacity() > json_tree_reading::kLargestKeptText) return;
    auto& spare = json_tree_reading::spareBlocks();
    std::lock_guard lock(spare.mutex);
    if (!spare.blocks) spare.blocks = std::move(blocks_);
}

std::unique_ptr<JsonElementTree> JsonElementTree::read(std::string_view jsonText) { return read(jsonText, false); }

std::unique_ptr<JsonElementTree> JsonElementTree::readLeavingLargeLists(std::string_view jsonText) {
    // A text whose lists cannot be left out (they do not belong to the root element, or it nests
    // too deeply to leave them unwalked) gets the whole tree.
    if (auto tree = read(jsonText, true)) return tree;
    return read(jsonText, false);
}

std::unique_ptr<JsonElementTree> JsonElementTree::read(std::string_view jsonText, bool leaveLists) {
    // The parser's document holds the texts the records point at, so it lives with the tree.
    std::unique_ptr<Blocks> blocks;
    {
        auto& spare = json_tree_reading::spareBlocks();
        std::lock_guard lock(spare.mutex);
        blocks = std::move(spare.blocks);
    }
    if (blocks) blocks->reset(jsonText.size());
    else blocks = std::make_unique<Blocks>(jsonText.size());
    json_tree_reading::RecordSink sink(*blocks);
    int depth = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> left;
    if (!json_tree_reading::build(jsonText, blocks->parser, sink, &depth, leaveLists ? &left : nullptr))
        return nullptr;
    if (depth > static_cast<int>(xml::maxNestingDepth)) return nullptr;
    const xml::tree::Node* root = sink.top()->firstChild;
    if (!root) return nullptr;
    std::unique_ptr<xml::TapeLists> lists;
    if (leaveLists) {
        blocks->tape = xml::TapeDocument(blocks->parser.doc.tape.get(), blocks->parser.doc.string_buf.get());
        blocks->tape.made = &blocks->made;
        lists = std::make_unique<xml::TapeLists>();
        lists->wrappers.reserve(left.size());
        for (const auto& [key, value] : left) lists->wrappers.push_back(xml::TapeNode{&blocks->tape, value, key});
    }
    auto tree = std::unique_ptr<JsonElementTree>(new JsonElementTree(std::move(blocks), xml::tree::handle(root)));
    tree->lists_ = std::move(lists);
    return tree;
}

}  // namespace tallyhorn
