#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// One match of a Regex in a subject: views into the subject, which must outlive it.
struct RegexMatch {
    std::string_view subject;
    // Byte offsets of the whole match and of each group; npos for a group that took no part.
    std::vector<std::size_t> offsets;

    std::size_t start() const { return offsets[0]; }
    std::size_t end() const { return offsets[1]; }
    std::size_t groupCount() const { return offsets.size() / 2 - 1; }
    bool has(std::size_t group) const { return group <= groupCount() && offsets[2 * group] != npos; }
    // The group's text; empty when the group took no part (use has() to tell the two apart).
    std::string_view operator[](std::size_t group) const;

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

// A compiled PCRE2 pattern with the matching rules list texts are read by: UTF-8 subjects
// (malformed bytes never fail a search, they only stop a match where they stand), "$" only at the
// very end, "\d", "\w" and "\b" on ASCII, and "\s" as the text white-space set without U+0085
// (the one of TextUtils::trim less the next-line control). Caseless patterns fold accented letters
// too. Compiled once (keep instances static), shared by all threads; each search brings its own
// match data.
class Regex {
public:
    enum Flags : unsigned {
        none = 0,
        caseless = 1u << 0,
        // "\s", "\w", "\d" and "\b" by Unicode properties; "\s" then takes every Unicode space.
        unicodeClasses = 1u << 1,
        // Bytes, not UTF-8: for patterns that only ever name ASCII.
        bytes = 1u << 2,
        // "$" also before a final line feed, as PCRE2 does by default.
        dollarBeforeFinalNewline = 1u << 3,
    };

    // Throws std::invalid_argument with PCRE2's message when the pattern does not compile.
    explicit Regex(std::string_view pattern, unsigned flags = none);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
    Regex(Regex&& other) noexcept;
    Regex& operator=(Regex&& other) noexcept;

    // Whether the pattern matches anywhere in the text.
    bool search(std::string_view text) const;
    // The first match that starts at or after the byte offset `from`.
    std::optional<RegexMatch> find(std::string_view text, std::size_t from = 0) const;
    std::optional<RegexMatch> find(const char* text, std::size_t from = 0) const {
        return find(std::string_view(text), from);
    }
    // A match views its subject: a temporary string would leave it dangling.
    std::optional<RegexMatch> find(std::string&& text, std::size_t from = 0) const = delete;
    // Every match, left to right; an empty match moves on by one character.
    std::vector<RegexMatch> findAll(std::string_view text) const;
    // The text with every match replaced by the literal replacement.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;
    // The text with the first match replaced by the literal replacement.
    std::string replaceFirst(std::string_view text, std::string_view replacement) const;
    // The pieces between the matches, empty ones kept; an empty match at the start or the end
    // splits nothing off there (so "(?=x)" splits before every "x").
    std::vector<std::string> split(std::string_view text) const;

    // The text with every character that has a meaning in a pattern escaped with a backslash.
    static std::string escape(std::string_view text);
    // The pattern with "\s" spelt out as the list-text white-space set (also inside brackets) and
    // "\S" as its complement; every other character as it is. "\S" inside brackets has no such
    // spelling and is refused with std::invalid_argument. Exposed for its tests.
    static std::string expandSpaceClass(std::string_view pattern);

private:
    struct Code;
    Code* code_ = nullptr;
};

}  // namespace tallyhorn
