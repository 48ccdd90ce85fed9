#include "core/gamedata/sliced_document.h"

#include <algorithm>
#include <cstring>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/gamedata/xml_reading.h"
#include "core/util/parallel_tasks.h"

namespace tallyhorn::xml {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The first `pattern` in text[from, limit), or npos. Every pattern here is a line break, an
// indentation and a tag, and the blanks that begin nearly every line of a catalogue defeat the
// C library's search; so the text is first sifted for a line break with the pattern's '<' at the
// right distance after it, which in indented text is rare: 64 bytes a step, tested at once, so
// that a step without a candidate, as nearly all are, costs a handful of instructions.
std::size_t find(std::string_view text, std::string_view pattern, std::size_t from, std::size_t limit) {
    if (from >= limit || limit - from < pattern.size()) return npos;
    const char* p = text.data();
    const std::size_t anchor = pattern.find('<');
    std::size_t i = from;
#if defined(__SSE2__)
    if (pattern[0] == '\n' && anchor != npos && anchor > 0) {
        const __m128i lineBreak = _mm_set1_epi8('\n');
        const __m128i open = _mm_set1_epi8('<');
        // Candidates among the 16 bytes at q: a line break with a '<' `anchor` bytes on.
        const auto candidates = [&](const char* q) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + anchor));
            return _mm_and_si128(_mm_cmpeq_epi8(a, lineBreak), _mm_cmpeq_epi8(b, open));
        };
        for (; i + anchor + 64 <= limit; i += 64) {
            const __m128i any = _mm_or_si128(_mm_or_si128(candidates(p + i), candidates(p + i + 16)),
                                             _mm_or_si128(candidates(p + i + 32), candidates(p + i + 48)));
            if (_mm_movemask_epi8(any) == 0) continue;
            for (std::size_t k = 0; k < 64; k += 16) {
                auto mask = static_cast<unsigned>(_mm_movemask_epi8(candidates(p + i + k)));
                while (mask) {
                    const std::size_t at = i + k + static_cast<std::size_t>(__builtin_ctz(mask));
                    if (at + pattern.size() <= limit && std::memcmp(p + at, pattern.data(), pattern.size()) == 0)
                        return at;
                    mask &= mask - 1;
                }
            }
        }
    }
#endif
    if (i >= limit || limit - i < pattern.size()) return npos;
    const void* at = memmem(p + i, limit - i, pattern.data(), pattern.size());
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - p) : npos;
}

// In one pass over text[from, end): the '<' of every tag that begins a line with `lineTag` (a line
// break, an indentation and '<'), in order; and whether a NUL byte lies there, which the parse of
// a part then need not look for again. As find() does, the text is sifted 64 bytes a step; a
// line break followed by the tag's '<' at the right distance, or a NUL, has the step looked at
// byte by byte. Kept out of line: inlined into the cut, its loop lost its registers to the cut's
// own values and took half as many instructions again.
[[gnu::noinline]] std::vector<std::size_t> lineTags(std::string_view text, std::size_t from, std::string_view lineTag,
                                                    bool& nul) {
    std::vector<std::size_t> tags;
    const char* p = text.data();
    const std::size_t end = text.size();
    const std::size_t anchor = lineTag.size() - 1;  // the '<'; at least 1
    nul = false;
    const auto look = [&](std::size_t at) {
        if (p[at] == '\0') nul = true;
        else if (end - at >= lineTag.size() && std::memcmp(p + at, lineTag.data(), lineTag.size()) == 0)
            tags.push_back(at + anchor);
    };
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i lineBreak = _mm_set1_epi8('\n'), open = _mm_set1_epi8('<');
    for (; i + anchor + 64 <= end; i += 64) {
        const char* q = p + i;
        // A line break with the tag's '<' at the right distance; the least byte is 0 exactly when
        // the step holds a NUL.
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16));
        const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32));
        const __m128i a3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 48));
        __m128i breaks = _mm_and_si128(_mm_cmpeq_epi8(a0, lineBreak),
                                       _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + anchor)), open));
        breaks = _mm_or_si128(breaks, _mm_and_si128(_mm_cmpeq_epi8(a1, lineBreak),
                                                    _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + anchor + 16)), open)));
        breaks = _mm_or_si128(breaks, _mm_and_si128(_mm_cmpeq_epi8(a2, lineBreak),
                                                    _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + anchor + 32)), open)));
        breaks = _mm_or_si128(breaks, _mm_and_si128(_mm_cmpeq_epi8(a3, lineBreak),
                                                    _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + anchor + 48)), open)));
        const __m128i least = _mm_min_epu8(_mm_min_epu8(a0, a1), _mm_min_epu8(a2, a3));
        if (_mm_movemask_epi8(_mm_or_si128(breaks, _mm_cmpeq_epi8(least, _mm_setzero_si128()))) == 0) continue;
        for (std::size_t k = 0; k < 64; ++k)
            if (q[k] == '\0' || q[k] == '\n') look(i + k);
    }
#endif
    for (; i < end; ++i)
        if (p[i] == '\0' || p[i] == '\n') look(i);
    return tags;
}

// The '>' that ends the tag opened at `open`, quoted values skipped; npos when there is none.
std::size_t tagEnd(std::string_view text, std::size_t open) {
    char quote = 0;
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        const char ch = text[i];
        if (quote) {
            if (ch == quote) quote = 0;
        } else if (ch == '"' || ch == '\'') {
            quote = ch;
        } else if (ch == '>') {
            return i;
        } else if (ch == '<') {
            return npos;
        }
    }
    return npos;
}

// Where the root element's start tag opens, after the declaration; npos when a comment or a
// document type comes before it (such files are parsed whole).
std::size_t rootStart(std::string_view text) {
    std::size_t p = text.find('<');
    while (p != npos && p + 1 < text.size() && text[p + 1] == '?') {
        const std::size_t end = text.find("?>", p);
        if (end == npos) return npos;
        p = text.find('<', end + 2);
    }
    if (p == npos || p + 1 >= text.size() || text[p + 1] == '!') return npos;
    return p;
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == npos; }

// A line break and the indentation after it: the line start of the element that follows the
// blank text, or nothing when the blank text holds no line break.
std::string lineStart(std::string_view blankText) {
    const std::size_t lineBreak = blankText.rfind('\n');
    if (lineBreak == npos) return {};
    return "\n" + std::string(blankText.substr(lineBreak + 1));
}

// Slices of about this many bytes: several per thread, so that threads that finish early take
// more and one slow slice does not hold up the rest.
std::size_t sliceBytesFor(std::size_t textBytes, unsigned threads) {
    constexpr std::size_t kSmallest = 64 * 1024;
    return std::max(kSmallest, textBytes / (std::max(1u, threads) * 4));
}

}  // namespace

std::vector<SlicedDocument::Run> SlicedDocument::cut(std::string_view text, std::span<const RootList> lists,
                                                     std::size_t sliceBytes, bool* nulFree) {
    if (nulFree) *nulFree = false;
    const std::size_t open = rootStart(text);
    if (open == npos) return {};
    const std::size_t close = tagEnd(text, open);
    if (close == npos || text[close - 1] == '/') return {};
    const std::size_t firstChild = text.find('<', close + 1);
    if (firstChild == npos) return {};
    const std::string_view childBlank = text.substr(close + 1, firstChild - close - 1);
    if (!blank(childBlank)) return {};
    // The root's children start lines with this; deeper elements are indented further.
    const std::string childTag = lineStart(childBlank) + "<";
    if (childTag.size() == 1) return {};

    // Every tag that starts such a line: the start and end tags of the root's children.
    bool nul = false;
    const std::vector<std::size_t> tags = lineTags(text, close, childTag, nul);
    if (nulFree) *nulFree = !nul;

    auto tagIs = [&](std::size_t at, std::string_view prefix, const char* name) {
        const std::size_t n = std::strlen(name);
        return text.compare(at, prefix.size(), prefix) == 0 && text.compare(at + prefix.size(), n, name) == 0 &&
               at + prefix.size() + n < text.size() && text[at + prefix.size() + n] == '>';
    };

    std::vector<Run> runs;
    for (std::size_t k = 0; k < lists.size(); ++k) {
        // The list's first wrapper, written as a bare start tag, and the very next line-start tag
        // as its end tag.
        std::size_t t = 0;
        while (t < tags.size() && !tagIs(tags[t], "<", lists[k].wrapper)) ++t;
        if (t + 1 >= tags.size() || !tagIs(tags[t + 1], "</", lists[k].wrapper)) continue;
        Run run;
        run.list = k;
        run.wrapperName = tags[t] + 1;
        run.begin = tags[t] + 2 + std::strlen(lists[k].wrapper);
        run.end = text.rfind('\n', tags[t + 1]);
        const std::size_t firstItem = text.find('<', run.begin);
        if (run.end == npos || run.end < run.begin || firstItem >= run.end ||
            !blank(text.substr(run.begin, firstItem - run.begin)))
            continue;
        const std::string itemLine = lineStart(text.substr(run.begin, firstItem - run.begin));
        if (itemLine.size() + 1 <= childTag.size()) continue;
        // An item of this list begins a line with exactly the first item's indentation; the
        // items inside an item are indented further, so they do not match.
        const std::string itemStart = itemLine + "<" + lists[k].item + " ";
        run.starts.push_back(run.begin);
        for (std::size_t at = run.begin; run.end - at > sliceBytes;) {
            const std::size_t next = find(text, itemStart, at + sliceBytes, run.end);
            if (next == npos) break;
            at = next + 1;
            run.starts.push_back(at);
        }
        runs.push_back(std::move(run));
    }
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.begin < b.begin; });
    return runs;
}

namespace {

// The parts a cut gives: the skeleton's text, where each list's emptied wrapper lies in it and
// which slices hold its items, and the slices' texts (views into the file's text).
struct Parts {
    std::string skeleton;
    std::vector<std::string_view> slices;
};

template <typename CutT>
Parts split(std::string_view text, std::span<const RootList> lists, const std::vector<SlicedDocument::Run>& runs,
            std::vector<CutT>& cuts) {
    Parts parts;
    std::size_t at = 0;
    std::size_t removed = 0;  // bytes of the runs before this one
    for (const auto& run : runs) {
        parts.skeleton.append(text.substr(at, run.begin - at));
        CutT c{lists[run.list].wrapper, lists[run.list].item, run.wrapperName - removed, parts.slices.size(), 0};
        removed += run.end - run.begin;
        for (std::size_t i = 0; i < run.starts.size(); ++i) {
            const std::size_t end = i + 1 < run.starts.size() ? run.starts[i + 1] : run.end;
            parts.slices.push_back(text.substr(run.starts[i], end - run.starts[i]));
        }
        c.endSlice = parts.slices.size();
        cuts.push_back(c);
        at = run.end;
    }
    parts.skeleton.append(text.substr(at));
    return parts;
}

// Each emptied wrapper must be the root's first child of its name, exactly where it was cut.
template <typename CutT>
bool wrappersAsCut(const pugi::xml_node& root, const std::vector<CutT>& cuts) {
    if (!root) return false;
    for (const CutT& c : cuts) {
        const pugi::xml_node wrapper = root.child(c.wrapper);
        if (!wrapper || wrapper.offset_debug() != static_cast<std::ptrdiff_t>(c.skeletonName)) return false;
        for (auto n = wrapper.first_child(); n; n = n.next_sibling())
            if (n.type() != pugi::node_pcdata) return false;
    }
    return true;
}

// A slice must hold nothing but whole items of its list.
bool onlyItems(const pugi::xml_document& slice, const char* item) {
    for (const tree::Node* n = tree::of(slice)->firstChild; n; n = n->next)
        if (tree::typeOf(n) != pugi::node_element || std::strcmp(tree::nameOf(n), item) != 0) return false;
    return true;
}

}  // namespace

std::unique_ptr<SlicedDocument> SlicedDocument::parse(std::string_view text, std::span<const RootList> lists,
                                                      unsigned threads) {
    // One thread sifts the text: that takes a tenth of parsing it, less than waking others would.
    bool nulFree = false;
    const auto runs = cut(text, lists, sliceBytesFor(text.size(), threads), &nulFree);
    if (runs.empty()) return nullptr;

    std::unique_ptr<SlicedDocument> doc(new SlicedDocument);
    const Parts parts = split(text, lists, runs, doc->cuts_);
    const std::string& skeleton = parts.skeleton;
    const std::vector<std::string_view>& sliceTexts = parts.slices;

    doc->slices_.resize(sliceTexts.size());
    std::vector<char> parsed(sliceTexts.size() + 1, 0);
    std::vector<std::function<void()>> tasks;
    tasks.reserve(sliceTexts.size() + 1);
    tasks.push_back([&] { parsed[0] = parseGameDataPart(doc->skeleton_, skeleton, false, 1); });
    for (std::size_t i = 0; i < sliceTexts.size(); ++i) {
        tasks.push_back([&, i] {
            doc->slices_[i] = std::make_unique<pugi::xml_document>();
            parsed[i + 1] = parseGameDataPart(*doc->slices_[i], sliceTexts[i], true, 2, nulFree);
        });
    }
    runTasks(tasks, threads);
    if (std::find(parsed.begin(), parsed.end(), 0) != parsed.end()) return nullptr;

    if (!wrappersAsCut(doc->root(), doc->cuts_)) return nullptr;
    for (const Cut& c : doc->cuts_)
        for (std::size_t p = c.firstSlice; p < c.endSlice; ++p)
            if (!onlyItems(*doc->slices_[p], c.item)) return nullptr;
    return doc;
}

std::unique_ptr<StreamedDocument> StreamedDocument::parse(std::string_view text, std::span<const RootList> lists) {
    bool nulFree = false;
    const auto runs = SlicedDocument::cut(text, lists, kSliceBytes, &nulFree);
    if (runs.empty()) return nullptr;
    std::unique_ptr<StreamedDocument> doc(new StreamedDocument);
    const Parts parts = split(text, lists, runs, doc->cuts_);
    if (!parseGameDataPart(doc->skeleton_, parts.skeleton, false, 1)) return nullptr;
    if (!wrappersAsCut(doc->root(), doc->cuts_)) return nullptr;
    doc->slices_ = parts.slices;
    doc->nulFree_ = nulFree;
    return doc;
}

bool StreamedDocument::forEachItem(const RootList& list, const std::function<void(std::size_t)>& more,
                                   const std::function<void(const pugi::xml_node&)>& read) {
    for (const Cut& c : cuts_) {
        if (std::strcmp(c.wrapper, list.wrapper) != 0 || std::strcmp(c.item, list.item) != 0) continue;
        for (std::size_t p = c.firstSlice; p < c.endSlice; ++p) {
            if (!parseGameDataPart(slice_, slices_[p], true, 2, nulFree_) || !onlyItems(slice_, c.item)) return false;
            std::size_t count = 0;
            const tree::Node* first = tree::of(slice_)->firstChild;
            for (const tree::Node* n = first; n; n = n->next) ++count;
            more(count);
            for (const tree::Node* n = first; n; n = n->next) read(tree::handle(n));
        }
    }
    // Later wrappers of the same name keep their items in the skeleton; the emptied one has none.
    for (auto w : root().children(list.wrapper)) {
        std::size_t count = 0;
        for (auto i : w.children(list.item)) ++count, (void)i;
        more(count);
        for (auto i : w.children(list.item)) read(i);
    }
    return true;
}

std::vector<pugi::xml_node> SlicedDocument::items(const RootList& list) const {
    std::vector<pugi::xml_node> out;
    for (const Cut& c : cuts_) {
        if (std::strcmp(c.wrapper, list.wrapper) != 0 || std::strcmp(c.item, list.item) != 0) continue;
        for (std::size_t p = c.firstSlice; p < c.endSlice; ++p)
            for (auto n = slices_[p]->first_child(); n; n = n.next_sibling()) out.push_back(n);
    }
    // Later wrappers of the same name keep their items in the skeleton; the emptied one has none.
    for (auto w : root().children(list.wrapper))
        for (auto i : w.children(list.item)) out.push_back(i);
    return out;
}

}  // namespace tallyhorn::xml
