#include "core/util/text_utils.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <utf8proc.h>

#include <memory>
#include <stdexcept>

#include "core/util/utf16.h"

namespace tallyhorn {

namespace {

// The markup of rule text, alternatives in order of precedence. Matched as bytes: every class is
// a negated set of ASCII characters, which never splits a multi-byte character.
constexpr std::string_view kRichTextPattern =
    R"((?:\*\*\^\^|\^\^\*\*)([^*^]+?)(?:\^\^\*\*|\*\*\^\^)|\[\^\^([^\]]+?)\^\^\]|\*\*([^*]+?)\*\*|\^\^([^^]+?)\^\^|_([^_]+?)_|(\d+\+\:))";

// Compiled once; compiled code (and its JIT form) is read-only and shared by all threads, each
// call brings its own match data.
class RichTextRegex {
public:
    RichTextRegex() {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kRichTextPattern.data()), kRichTextPattern.size(), 0,
                              &error, &offset, nullptr);
        if (!code_) throw std::logic_error("rich-text pattern does not compile");
        pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);  // optional; the interpreter serves otherwise
    }
    ~RichTextRegex() { pcre2_code_free(code_); }
    RichTextRegex(const RichTextRegex&) = delete;
    RichTextRegex& operator=(const RichTextRegex&) = delete;

    pcre2_code* code() const { return code_; }

private:
    pcre2_code* code_ = nullptr;
};

const RichTextRegex& richTextRegex() {
    static const RichTextRegex regex;
    return regex;
}

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t pos = text.find(from); pos != std::string_view::npos; pos = text.find(from, start)) {
        out.append(text.substr(start, pos - start));
        out.append(to);
        start = pos + from.size();
    }
    out.append(text.substr(start));
    return out;
}

void pushPlain(std::vector<StyledSpan>& spans, std::string_view text) {
    if (!text.empty()) spans.push_back({std::string(text), SpanStyle::plain});
}

}  // namespace

bool TextUtils::isWhitespace(char32_t cp) {
    if (cp < 0x80) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
    return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
           cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

std::string_view TextUtils::trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto cp = utf16::decodeAt(text, begin);
        if (!isWhitespace(cp.value)) break;
        begin += cp.bytes;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the first byte of the last code point.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const auto cp = utf16::decodeAt(text, start);
        if (start + cp.bytes != end || !isWhitespace(cp.value)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string TextUtils::toUpperCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
            ++pos;
            continue;
        }
        const auto cp = utf16::decodeAt(text, pos);
        if (cp.bytes == 1) {
            out.push_back(static_cast<char>(c));  // keep malformed bytes as they are
        } else if (cp.value == 0xDF) {
            out.append("SS");
        } else {
            utf16::appendUtf8(out, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp.value))));
        }
        pos += cp.bytes;
    }
    return out;
}

std::vector<StyledSpan> TextUtils::parseRichText(std::string_view input) {
    const std::string text = replaceAll(input, "]]", "]");
    std::vector<StyledSpan> spans;
    if (text.empty()) return spans;

    pcre2_code* code = richTextRegex().code();
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(pcre2_match_data_create_from_pattern(code, nullptr));
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    const std::string_view view(text);

    std::size_t last = 0;
    std::size_t offset = 0;
    while (offset <= text.size()) {
        int rc = pcre2_match(code, subject, text.size(), offset, 0, match.get(), nullptr);
        // The JIT's small default stack can run out on odd input; the interpreter keeps its
        // frames on the heap.
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
            rc = pcre2_match(code, subject, text.size(), offset, PCRE2_NO_JIT, match.get(), nullptr);
        if (rc < 0) break;  // no further match (or a matching error: the rest stays plain)
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match.get());
        const std::size_t start = ov[0];
        const std::size_t end = ov[1];
        pushPlain(spans, view.substr(last, start - last));

        // The first group that took part tells which form matched.
        int group = 1;
        while (group < rc && ov[2 * group] == PCRE2_UNSET) ++group;
        const std::string_view inner = view.substr(ov[2 * group], ov[2 * group + 1] - ov[2 * group]);
        switch (group) {
        case 1: spans.push_back({toUpperCase(inner), SpanStyle::bold}); break;
        case 2:
        case 3: spans.push_back({std::string(inner), SpanStyle::bold}); break;
        case 4: spans.push_back({toUpperCase(inner), SpanStyle::upper}); break;
        case 5: spans.push_back({std::string(inner), SpanStyle::italic}); break;
        default:
            spans.push_back({"\n\n", SpanStyle::plain});
            spans.push_back({std::string(inner), SpanStyle::bold});
            break;
        }
        last = end;
        offset = end > start ? end : end + 1;  // every form consumes at least two characters
    }
    pushPlain(spans, view.substr(last));
    return spans;
}

std::string TextUtils::cleanTextForDisplay(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            // " â " (U+00E2 between blanks) is a mis-decoded bullet.
            if (c == ' ' && text.substr(pos, 4) == " \xC3\xA2 ") {
                out.push_back('\n');
                pos += 4;
                continue;
            }
            out.push_back(static_cast<char>(c));
            ++pos;
            continue;
        }
        const auto cp = utf16::decodeAt(text, pos);
        const char32_t v = cp.value;
        if (v == 0x25A0) {
            out.push_back('\n');
        } else if ((v >= 0xC0 && v <= 0x24F) || (v >= 0x2010 && v <= 0x2015) || (v >= 0x2018 && v <= 0x201F) ||
                   v == 0x2212) {
            out.append(text.substr(pos, cp.bytes));
        }
        pos += cp.bytes;
    }
    return std::string(trim(out));
}

}  // namespace tallyhorn
