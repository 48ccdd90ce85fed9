/*
 * Takes a list id out of pasted text. Text holding the share host followed by "/" is split into
 * percent-decoded path segments, the last of which is the id. When that yields no segment, the
 * part after the last slash is taken as it stands, without decoding.
 */
#include "core/roster/list_links.h"

#include <optional>
#include <vector>

#include "core/util/text_utils.h"

namespace tallyhorn {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding of one path segment; a malformed escape makes the link unreadable.
std::optional<std::string> percentDecoded(std::string_view segment) {
    std::string out;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%') {
            out.push_back(segment[i]);
            continue;
        }
        // Both digits must lie within the segment: in "a%4" the sign is at 1 and the size is 3, so
        // 1 + 2 >= 3 ends the read.
        if (i + 2 >= segment.size()) return std::nullopt;
        int high = hexValue(segment[i + 1]), low = hexValue(segment[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

// The decoded path segments of a link, or nothing when it does not read as one. A path of "/"
// or "" has no segments; a trailing "/" gives a last, empty segment.
std::optional<std::vector<std::string>> pathSegments(std::string_view link) {
    auto schemeEnd = link.find("://");
    std::string_view rest = schemeEnd == std::string_view::npos ? link : link.substr(schemeEnd + 3);
    if (schemeEnd != std::string_view::npos) {
        // The host may be followed directly by a query or fragment, which leaves an empty path.
        // Without a scheme the host stays as the first segment, which does no harm to a caller
        // that takes the last.
        auto authorityEnd = rest.find_first_of("/?#");
        rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    }
    auto pathEnd = rest.find_first_of("?#");
    std::string_view path = rest.substr(0, pathEnd);
    for (char c : path)
        if (static_cast<unsigned char>(c) <= ' ') return std::nullopt;
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::vector<std::string> segments;
    if (path.empty()) return segments;
    while (true) {
        auto cut = path.find('/');
        // The path is cut before decoding, so an escaped slash stays inside its segment: "a%2Fb"
        // becomes the single segment "a/b".
        auto decoded = percentDecoded(path.substr(0, cut));
        if (!decoded) return std::nullopt;
        segments.push_back(std::move(*decoded));
        if (cut == std::string_view::npos) break;
        path.remove_prefix(cut + 1);
    }
    return segments;
}

}  // namespace

std::string extractListIdFromUrl(std::string_view text, std::string_view shareHost) {
    std::string_view trimmed = TextUtils::trim(text);
    std::string hostAndSlash = std::string(shareHost) + "/";
    if (!shareHost.empty() && trimmed.find(hostAndSlash) != std::string_view::npos) {
        auto segments = pathSegments(trimmed);
        if (segments && !segments->empty()) return segments->back();
    }
    auto slash = trimmed.rfind('/');
    if (slash != std::string_view::npos) return std::string(trimmed.substr(slash + 1));
    return std::string(trimmed);
}

}  // namespace tallyhorn
