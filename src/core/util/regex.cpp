/*
 * Compiles patterns with PCRE2 and answers searches, replacements and splits in byte offsets. The
 * constructor turns the flags into PCRE2 options and, unless bytes or unicodeClasses is set, first
 * passes the pattern through expandSpaceClass. After that everything goes through find, which runs
 * one match and copies its offsets out: findAll repeats it from a moving start, and replaceAll and
 * split cut the text at the ranges findAll returns. The compiled pattern is the only state kept
 * between calls.
 */
#include "core/util/regex.h"

// Must stand before the include: pcre2.h reads it to map the generic names such as pcre2_compile
// to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>
#include <utility>

namespace tallyhorn {

namespace {

// The white space of list texts without U+0085, as a bracket expression's contents.
constexpr std::string_view kSpaceSet =
    R"(\t-\r \x{a0}\x{1680}\x{2000}-\x{200a}\x{2028}\x{2029}\x{202f}\x{205f}\x{3000}\x{feff})";

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

}  // namespace

// Owns the compiled pattern. The utf flag is kept because findAll has to know whether a character
// can span several bytes.
struct Regex::Code {
    pcre2_code* code = nullptr;
    bool utf = true;
    ~Code() { pcre2_code_free(code); }
};

std::string_view RegexMatch::operator[](std::size_t group) const {
    // Covers both a group number past the last one and a group left at npos, so the subtraction
    // below works on real offsets. With offsets {2, 5, 3, 4}, group 1 is substr(3, 1).
    if (!has(group)) return {};
    return subject.substr(offsets[2 * group], offsets[2 * group + 1] - offsets[2 * group]);
}

// Copies the pattern once while tracking whether the position is inside brackets, because the set
// needs its own brackets only outside them: "\s" becomes "[set]", while "[\s,]" becomes "[set,]".
std::string Regex::expandSpaceClass(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size());
    bool inClass = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // An escape is consumed as a pair, so "\[" opens no class and the "s" in "\\s" stays a
        // plain letter. A lone backslash at the end is copied as it is, for PCRE2 to reject.
        if (c == '\\' && i + 1 < pattern.size()) {
            const char next = pattern[++i];
            if (next == 's') {
                if (inClass) {
                    out.append(kSpaceSet);
                } else {
                    out.push_back('[');
                    out.append(kSpaceSet);
                    out.push_back(']');
                }
            } else if (next == 'S') {
                if (inClass) throw std::invalid_argument("\\S inside brackets is not supported");
                out.append("[^");
                out.append(kSpaceSet);
                out.push_back(']');
            } else {
                out.push_back(c);
                out.push_back(next);
            }
            continue;
        }
        if (!inClass && c == '[') {
            inClass = true;
            out.push_back(c);
            // A "]" right after the opening (or after "^") is a member, not the end.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') out.push_back(pattern[++i]);
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') out.push_back(pattern[++i]);
            continue;
        }
        if (inClass && c == ']') inClass = false;
        out.push_back(c);
    }
    return out;
}

Regex::Regex(std::string_view pattern, unsigned flags) : code_(new Code) {
    // A throwing constructor never reaches ~Regex, so until release() below this guard is what
    // frees the Code.
    std::unique_ptr<Code> guard(code_);
    std::uint32_t options = 0;
    // Declared outside the branch because pattern may be pointed at it and must stay valid until
    // pcre2_compile has read it.
    std::string expanded;
    if (flags & bytes) {
        code_->utf = false;
    } else {
        options |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
        if (flags & unicodeClasses) {
            options |= PCRE2_UCP;
        } else {
            expanded = expandSpaceClass(pattern);
            pattern = expanded;
        }
    }
    if (flags & caseless) options |= PCRE2_CASELESS;
    if (!(flags & dollarBeforeFinalNewline)) options |= PCRE2_DOLLAR_ENDONLY;
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                                &offset, nullptr);
    if (!code_->code) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(error, buffer, sizeof buffer);
        throw std::invalid_argument("pattern does not compile at " + std::to_string(offset) + ": " +
                                    reinterpret_cast<const char*>(buffer));
    }
    pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE);  // optional; the interpreter serves otherwise
    guard.release();
}

Regex::~Regex() { delete code_; }

// The source is left with a null code_, on which find reports no match and the destructor does
// nothing.
Regex::Regex(Regex&& other) noexcept : code_(std::exchange(other.code_, nullptr)) {}

Regex& Regex::operator=(Regex&& other) noexcept {
    if (this != &other) {
        delete code_;
        code_ = std::exchange(other.code_, nullptr);
    }
    return *this;
}

// A start equal to the text's size is accepted, since a pattern such as "$" can still match there.
std::optional<RegexMatch> Regex::find(std::string_view text, std::size_t from) const {
    if (!code_ || from > text.size()) return std::nullopt;
    MatchData data(pcre2_match_data_create_from_pattern(code_->code, nullptr));
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    // The whole text is passed with a start offset, not a substring, so that "^", "\b" and
    // lookbehinds see what precedes `from`.
    int rc = pcre2_match(code_->code, subject, text.size(), from, 0, data.get(), nullptr);
    // The JIT's small default stack can run out on odd input; the interpreter keeps its frames on
    // the heap.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(code_->code, subject, text.size(), from, PCRE2_NO_JIT, data.get(), nullptr);
    if (rc < 0) return std::nullopt;  // no match, or a matching error: treated alike
    const std::uint32_t pairs = pcre2_get_ovector_count(data.get());
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    std::uint32_t groups = 0;
    pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    RegexMatch match;
    match.subject = text;
    // Sized by the pattern's groups, not by those that matched, so groupCount() is the same for
    // each match of a pattern: two groups give six entries.
    match.offsets.resize(2 * (groups + 1), RegexMatch::npos);
    for (std::uint32_t i = 0; i <= groups && i < pairs; ++i) {
        // rc is one more than the highest group that was set. For "(a)|(b)", the subject "a" gives
        // rc 2 and leaves group 2 at npos; "b" gives rc 3 with group 1 marked PCRE2_UNSET.
        if (static_cast<int>(i) >= rc || ov[2 * i] == PCRE2_UNSET) continue;
        match.offsets[2 * i] = ov[2 * i];
        match.offsets[2 * i + 1] = ov[2 * i + 1];
    }
    return match;
}

bool Regex::search(std::string_view text) const { return find(text).has_value(); }

std::vector<RegexMatch> Regex::findAll(std::string_view text) const {
    std::vector<RegexMatch> matches;
    std::size_t from = 0;
    while (from <= text.size()) {
        auto match = find(text, from);
        if (!match) break;
        std::size_t next = match->end();
        // With "x*" on "axb" the matches are 0-0, 1-2, 2-2 and 3-3; the step after the last sets
        // `from` to 4, past the size, and ends the loop.
        if (match->end() == match->start()) {
            // Step over one whole character so that an empty match never repeats.
            next = match->end() + 1;
            if (code_->utf)
                while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        }
        matches.push_back(std::move(*match));
        from = next;
    }
    return matches;
}

// Copies the gap before each match, then the replacement. An empty match replaces nothing and just
// inserts: "x*" with "-" turns "axb" into "-a--b-".
std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    std::string out;
    std::size_t last = 0;
    for (const auto& match : findAll(text)) {
        out.append(text.substr(last, match.start() - last));
        out.append(replacement);
        last = match.end();
    }
    out.append(text.substr(last));
    return out;
}

std::string Regex::replaceFirst(std::string_view text, std::string_view replacement) const {
    const auto match = find(text);
    if (!match) return std::string(text);
    std::string out(text.substr(0, match->start()));
    out.append(replacement);
    out.append(text.substr(match->end()));
    return out;
}

std::vector<std::string> Regex::split(std::string_view text) const {
    std::vector<std::string> parts;
    std::size_t last = 0;
    for (const auto& match : findAll(text)) {
        // Without this, "(?=x)" on "xaxb" would yield an empty first piece; skipping the match at
        // 0 gives "xa" and "xb". Matches that consume text are kept even at the edges, so "," on
        // ",a" gives "" and "a".
        if (match.start() == match.end() && (match.start() == 0 || match.start() == text.size())) continue;
        parts.emplace_back(text.substr(last, match.start() - last));
        last = match.end();
    }
    parts.emplace_back(text.substr(last));
    return parts;
}

// Works byte by byte, which leaves UTF-8 intact because the escaped characters are all ASCII. "-"
// counts too, as it forms ranges inside brackets: "a.b-c" becomes "a\.b\-c".
std::string Regex::escape(std::string_view text) {
    static constexpr std::string_view kSpecial = R"(\^$.|?*+()[]{}-/)";
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace tallyhorn
