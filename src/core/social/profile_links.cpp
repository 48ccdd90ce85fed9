/*
 * Turns a link or a name into what a profile shows for it. linkHost cuts the host out of an
 * address and carries the link side: detectSiteType looks for known domains in that host, and
 * profileLinkLabel falls back to it when no site matches. faviconCacheFilename makes a host usable
 * as a file name. profileInitials stands apart and works on decoded characters, not bytes.
 */
#include "core/social/profile_links.h"

#include "core/util/text_utils.h"
#include "core/util/utf16.h"

#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace tallyhorn {
namespace {

struct Site {
    LinkSiteType type;
    std::vector<std::string_view> domains;
    std::string_view name;
};

// Rows are tried from top to bottom, so their order decides when a host contains two listed
// domains. siteName reads the same table; other has no row, which is why it yields an empty name.
const std::array<Site, 8>& sites() {
    static const std::array<Site, 8> table = {{
        {LinkSiteType::youtube, {"youtube.com", "youtu.be"}, "YouTube"},
        {LinkSiteType::patreon, {"patreon.com"}, "Patreon"},
        {LinkSiteType::twitter, {"twitter.com", "x.com"}, "Twitter"},
        {LinkSiteType::instagram, {"instagram.com"}, "Instagram"},
        {LinkSiteType::tiktok, {"tiktok.com"}, "TikTok"},
        {LinkSiteType::twitch, {"twitch.tv"}, "Twitch"},
        {LinkSiteType::discord, {"discord.gg", "discord.com"}, "Discord"},
        {LinkSiteType::reddit, {"reddit.com"}, "Reddit"},
    }};
    return table;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isSchemeChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

// Characters that no part of an address may hold as written.
bool isForbidden(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' ||
           c == '|' || c == '}';
}

}  // namespace

std::string toString(LinkSiteType type) {
    static const std::array<const char*, 9> names = {"youtube", "patreon", "twitter", "instagram", "tiktok",
                                                     "twitch",  "discord", "reddit",  "other"};
    // The enum value is the index, so this array must keep the order of LinkSiteType, with other
    // last at 8.
    return std::string("LinkSiteType.") + names[static_cast<std::size_t>(type)];
}

std::optional<std::string> linkHost(std::string_view url) {
    if (url.empty()) return std::string();
    for (char c : url)
        if (isForbidden(c)) return std::nullopt;
    // A scheme is a letter followed by letters, digits, "+", "-" or "." up to the first ":".
    std::size_t colon = std::string_view::npos;
    if (std::isalpha(static_cast<unsigned char>(url[0]))) {
        std::size_t i = 1;
        while (i < url.size() && isSchemeChar(url[i])) ++i;
        if (i < url.size() && url[i] == ':') colon = i;
    }
    const std::size_t start = colon == std::string_view::npos ? 0 : colon + 1;
    // "example.com:80/a" reads as scheme "example.com", because dots may stand in one; "80/a" does
    // not start with "//", so the host is empty. "//host/a" has no scheme but still gives "host".
    if (url.substr(start, 2) != "//") return std::string();
    std::string_view authority = url.substr(start + 2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // The user part must go before a port is sought: "u:p@host" would otherwise be split at the
    // colon inside "u:p".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    // A bracketed host holds colons of its own, so it is cut at "]" first: "[::1]:80" gives host
    // "::1" and port "80", while "[::1]x" cannot be read.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else if (const std::size_t c = authority.rfind(':'); c != std::string_view::npos) {
        host = authority.substr(0, c);
        port = authority.substr(c + 1);
        if (host.find('[') != std::string_view::npos || host.find(']') != std::string_view::npos) return std::nullopt;
    }
    // An empty port passes, so "host:" still gives "host".
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return lower(host);
}

LinkSiteType detectSiteType(std::string_view url) {
    const std::optional<std::string> host = linkHost(lower(url));
    if (!host) return LinkSiteType::other;
    for (const Site& site : sites())
        for (std::string_view domain : site.domains)
            if (host->find(domain) != std::string::npos) return site.type;
    return LinkSiteType::other;
}

std::string siteName(LinkSiteType type) {
    for (const Site& site : sites())
        if (site.type == type) return std::string(site.name);
    return {};
}

std::string profileLinkLabel(const ProfileLink& link) {
    if (!link.label.empty()) return link.label;
    const LinkSiteType type = detectSiteType(link.url);
    if (type != LinkSiteType::other) return siteName(type);
    const std::optional<std::string> host = linkHost(link.url);
    return host ? *host : std::string("Link");
}

std::string faviconCacheFilename(std::string_view host) {
    std::string out(host);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        // The 0x80 test keeps the result independent of the locale. The loop works on bytes, so a
        // two-byte UTF-8 letter becomes "__".
        const bool kept = (u < 0x80 && std::isalnum(u)) || c == '.' || c == '-';
        if (!kept) c = '_';
    }
    return out;
}

std::optional<std::string> profileInitials(std::string_view name) {
    // Words of the trimmed name, split at runs of white space.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    std::size_t wordStart = std::string_view::npos;
    while (i < name.size()) {
        const utf16::CodePoint cp = utf16::decodeAt(name, i);
        if (TextUtils::isWhitespace(cp.value)) {
            if (wordStart != std::string_view::npos) words.push_back(name.substr(wordStart, i - wordStart));
            // Clearing the start lets a run of blanks close one word and no more, so no empty word
            // reaches the list.
            wordStart = std::string_view::npos;
        } else if (wordStart == std::string_view::npos) {
            wordStart = i;
        }
        // Stepping by the decoded length stays on character boundaries; the loop needs it to be at
        // least 1 to end.
        i += cp.bytes;
    }
    if (wordStart != std::string_view::npos) words.push_back(name.substr(wordStart));
    if (words.empty()) return std::nullopt;
    auto firstChars = [](std::string_view word, int count) {
        std::size_t end = 0;
        // The size test covers a one-character word: "A" gives "A".
        for (int n = 0; n < count && end < word.size(); ++n) end += utf16::decodeAt(word, end).bytes;
        return word.substr(0, end);
    };
    std::string initials;
    if (words.size() == 1) {
        initials = firstChars(words[0], 2);
    } else {
        initials = std::string(firstChars(words[0], 1)) + std::string(firstChars(words[1], 1));
    }
    return TextUtils::toUpperCase(initials);
}

}  // namespace tallyhorn
