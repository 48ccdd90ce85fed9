#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// A selection's entry path: the ids from its root entry down to its own entry (and the links
// between), joined by "::". Parsed once into segments that point into the text it was made
// from, so the text must outlive it. An empty path has one empty segment.
class EntryPath {
public:
    static constexpr std::string_view separator = "::";

    explicit EntryPath(std::string_view path) { split(path, segments_); }

    std::size_t size() const { return segments_.size(); }
    std::string_view operator[](std::size_t i) const { return segments_[i]; }
    const std::vector<std::string_view>& segments() const { return segments_; }
    std::string_view last() const { return segments_.back(); }

    // The segments of `path` into `out` (cleared first), for callers that reuse one buffer.
    static void split(std::string_view path, std::vector<std::string_view>& out) {
        out.clear();
        for (std::size_t start = 0;;) {
            const auto pos = path.find(separator, start);
            if (pos == std::string_view::npos) {
                out.push_back(path.substr(start));
                return;
            }
            out.push_back(path.substr(start, pos - start));
            start = pos + separator.size();
        }
    }
    // The segment after the last separator; the whole path without one. No parse.
    static std::string_view lastOf(std::string_view path) {
        const auto pos = path.rfind(separator);
        return pos == std::string_view::npos ? path : path.substr(pos + separator.size());
    }
    // The segment before the last one; empty for a path of one segment.
    static std::string_view secondToLastOf(std::string_view path) {
        const auto pos = path.rfind(separator);
        if (pos == std::string_view::npos) return {};
        return lastOf(path.substr(0, pos));
    }
    // The first segment that is not empty; empty when every segment is.
    static std::string_view firstNonEmptyOf(std::string_view path) {
        for (std::size_t start = 0;;) {
            const auto pos = path.find(separator, start);
            const auto part = path.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
            if (!part.empty()) return part;
            if (pos == std::string_view::npos) return {};
            start = pos + separator.size();
        }
    }
    // The last segment that is not empty, cut from the end as lastOf() cuts; empty when every
    // segment is.
    static std::string_view lastNonEmptyOf(std::string_view path) {
        while (!path.empty()) {
            const auto pos = path.rfind(separator);
            if (pos == std::string_view::npos) return path;
            const auto tail = path.substr(pos + separator.size());
            if (!tail.empty()) return tail;
            path = path.substr(0, pos);
        }
        return {};
    }
    // The segments that are not empty, in order, as owned strings.
    static std::vector<std::string> nonEmptySegmentsOf(std::string_view path) {
        std::vector<std::string_view> parts;
        split(path, parts);
        std::vector<std::string> out;
        for (const auto part : parts)
            if (!part.empty()) out.emplace_back(part);
        return out;
    }
    // `head` "::" `tail`.
    static std::string join(std::string_view head, std::string_view tail) {
        std::string out;
        out.reserve(head.size() + separator.size() + tail.size());
        out.append(head).append(separator).append(tail);
        return out;
    }
    // `head` "::" `tail`, or `tail` alone when `head` is empty.
    static std::string joinOrTail(std::string_view head, std::string_view tail) {
        return head.empty() ? std::string(tail) : join(head, tail);
    }
    // The segments joined by "::"; empty for none.
    static std::string joinAll(const std::vector<std::string>& segments) {
        std::string out;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (i) out.append(separator);
            out.append(segments[i]);
        }
        return out;
    }

private:
    std::vector<std::string_view> segments_;
};

}  // namespace tallyhorn
