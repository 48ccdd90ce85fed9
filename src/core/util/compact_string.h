#pragma once

#include <compare>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace tallyhorn {

// A text of the game data's model: ids, type ids, scopes. Game data holds tens of thousands of
// ids of 19 characters ("xxxx-xxxx-xxxx-xxxx"), one past the standard string's inline room, so
// each was an allocation at load and a free at release. This one holds up to 30 characters in its
// own 32 bytes (the size of a standard string) and goes to the heap only past that, as the
// 36-character ids of some data do. Read it as a std::string_view; it compares, orders and
// hashes as the standard string of the same characters does.
class CompactString {
public:
    static constexpr std::size_t kInlineCapacity = 30;
    using value_type = char;
    using size_type = std::size_t;
    using const_iterator = const char*;
    using iterator = const char*;
    static constexpr size_type npos = std::string_view::npos;

    // All bytes cleared: two stores, and no byte left for the compiler to think unset.
    CompactString() noexcept : bytes_{} {}
    CompactString(std::string_view text) { assignNew(text.data(), text.size()); }
    CompactString(const std::string& text) : CompactString(std::string_view(text)) {}
    CompactString(const char* text) : CompactString(std::string_view(text)) {}
    CompactString(const char* text, size_type size) : CompactString(std::string_view(text, size)) {}
    CompactString(std::nullptr_t) = delete;

    CompactString(const CompactString& other) {
        if (!other.onHeap()) std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        else assignNew(other.heapData(), other.heapSize());
    }
    CompactString(CompactString&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.setInlineSize(0);
    }
    ~CompactString() { release(); }

    CompactString& operator=(const CompactString& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    CompactString& operator=(CompactString&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            other.setInlineSize(0);
        }
        return *this;
    }
    CompactString& operator=(std::string_view text) { return assign(text); }
    CompactString& operator=(const std::string& text) { return assign(text); }
    CompactString& operator=(const char* text) { return assign(std::string_view(text)); }
    CompactString& operator=(std::nullptr_t) = delete;

    // The text replaced; a text that may lie inside this one's own characters is copied first.
    // Any other is written straight over the old one: building it in a temporary and moving that
    // in read the temporary back in wider loads than its bytes were written with, which stalls
    // the core on every id a reader sets.
    CompactString& assign(std::string_view text) {
        const char* own = data();
        if (text.data() + text.size() > own && text.data() < own + size() + 1) {
            CompactString fresh(text);
            return *this = std::move(fresh);
        }
        clear();
        assignNew(text.data(), text.size());
        return *this;
    }

    size_type size() const noexcept { return onHeap() ? heapSize() : inlineSize(); }
    size_type length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    const char* data() const noexcept { return onHeap() ? heapData() : bytes_; }
    const char* c_str() const noexcept { return data(); }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }
    char operator[](size_type i) const noexcept { return data()[i]; }
    char front() const noexcept { return *data(); }
    char back() const noexcept { return data()[size() - 1]; }
    void clear() noexcept {
        release();
        setInlineSize(0);
    }
    // Whether the characters lie in the object itself, without an allocation of their own.
    bool isInline() const noexcept { return !onHeap(); }

    // For a reader that finds a text's length as it copies it: the string emptied, and its bytes
    // to write up to kInlineCapacity characters and their NUL into, then sized by inlineWritten().
    char* inlineRoom() noexcept {
        clear();
        return bytes_;
    }
    // The text written into inlineRoom() is `n` characters long; its NUL is already written.
    void inlineWritten(size_type n) noexcept { bytes_[31] = static_cast<char>(n); }

    std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    // Code that keeps a std::string of an id (a set of ids, a path built from them) takes a copy,
    // as it did of the std::string field; lookups should pass the view, not this copy.
    operator std::string() const { return str(); }

    // The std::string members that model code reads ids with.
    bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
    bool starts_with(char c) const noexcept { return view().starts_with(c); }
    bool ends_with(std::string_view suffix) const noexcept { return view().ends_with(suffix); }
    bool ends_with(char c) const noexcept { return view().ends_with(c); }
    size_type find(std::string_view s, size_type pos = 0) const noexcept { return view().find(s, pos); }
    size_type find(char c, size_type pos = 0) const noexcept { return view().find(c, pos); }
    size_type rfind(std::string_view s, size_type pos = npos) const noexcept { return view().rfind(s, pos); }
    size_type rfind(char c, size_type pos = npos) const noexcept { return view().rfind(c, pos); }
    std::string substr(size_type pos = 0, size_type count = npos) const { return std::string(view().substr(pos, count)); }
    int compare(std::string_view other) const noexcept { return view().compare(other); }

    friend bool operator==(const CompactString& a, const CompactString& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const CompactString& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const CompactString& a, const std::string& b) noexcept { return a.view() == std::string_view(b); }
    friend bool operator==(const CompactString& a, const char* b) noexcept { return a.view() == std::string_view(b); }
    friend std::strong_ordering operator<=>(const CompactString& a, const CompactString& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const CompactString& a, std::string_view b) noexcept { return a.view() <=> b; }
    friend std::strong_ordering operator<=>(const CompactString& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const CompactString& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }

    friend std::string operator+(const CompactString& a, std::string_view b) { return concat(a.view(), b); }
    friend std::string operator+(std::string_view a, const CompactString& b) { return concat(a, b.view()); }
    friend std::string operator+(const CompactString& a, const CompactString& b) { return concat(a.view(), b.view()); }
    friend std::string operator+(const CompactString& a, const std::string& b) { return concat(a.view(), b); }
    friend std::string operator+(const std::string& a, const CompactString& b) { return concat(a, b.view()); }
    friend std::string operator+(const CompactString& a, const char* b) { return concat(a.view(), b); }
    friend std::string operator+(const char* a, const CompactString& b) { return concat(a, b.view()); }
    friend std::string operator+(const CompactString& a, char b) { return concat(a.view(), std::string_view(&b, 1)); }
    friend std::string operator+(std::string&& a, const CompactString& b) { return std::move(a.append(b.view())); }

    friend std::ostream& operator<<(std::ostream& out, const CompactString& text);

    // The JSON library finds these by argument-dependent lookup; no JSON header is needed here.
    template <typename Json>
    friend void to_json(Json& json, const CompactString& text) {
        json = text.view();
    }
    template <typename Json>
    friend void from_json(const Json& json, CompactString& text) {
        text = json.template get_ref<const typename Json::string_t&>();
    }

private:
    static constexpr unsigned char kHeapTag = 0xFF;

    bool onHeap() const noexcept { return static_cast<unsigned char>(bytes_[31]) == kHeapTag; }
    size_type inlineSize() const noexcept { return static_cast<unsigned char>(bytes_[31]); }
    void setInlineSize(size_type n) noexcept {
        bytes_[n] = '\0';
        bytes_[31] = static_cast<char>(n);
    }
    const char* heapData() const noexcept {
        const char* p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    size_type heapSize() const noexcept {
        size_type n;
        std::memcpy(&n, bytes_ + sizeof(char*), sizeof n);
        return n;
    }
    void release() noexcept {
        if (onHeap()) delete[] heapData();
    }
    // Builds the text over storage that holds nothing.
    void assignNew(const char* text, size_type n) {
        if (n <= kInlineCapacity) {
            if (n) std::memcpy(bytes_, text, n);
            setInlineSize(n);
            return;
        }
        char* p = new char[n + 1];
        std::memcpy(p, text, n);
        p[n] = '\0';
        std::memcpy(bytes_, &p, sizeof p);
        std::memcpy(bytes_ + sizeof(char*), &n, sizeof n);
        bytes_[31] = static_cast<char>(kHeapTag);
    }
    static std::string concat(std::string_view a, std::string_view b) {
        std::string out;
        out.reserve(a.size() + b.size());
        out.append(a).append(b);
        return out;
    }

    alignas(8) char bytes_[32];
};

static_assert(sizeof(CompactString) == 32);

// A hash of any text, for maps keyed by std::string or CompactString that are looked up with
// either (or a std::string_view) without building a std::string; use with std::equal_to<>.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
};

}  // namespace tallyhorn

// The same value as std::hash<std::string> of the same characters.
template <>
struct std::hash<tallyhorn::CompactString> {
    std::size_t operator()(const tallyhorn::CompactString& text) const noexcept {
        return std::hash<std::string_view>()(text.view());
    }
};
