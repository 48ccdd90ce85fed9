#include "core/gamedata/game_data_ids.h"

#include <utf8proc.h>

#include "core/gamedata/profile.h"
#include "core/util/api_base.h"
#include "core/util/ascii_case.h"
#include "core/util/utf16.h"

namespace tallyhorn {

namespace {

constexpr std::string_view kSegmentSeparator = "::";
constexpr std::string_view kHomebrewSuffix = " [Homebrew]";

}  // namespace

std::string EditionUtils::baseIdOf(std::string_view gameSystemId) {
    const std::string_view base = gameSystemId.substr(0, gameSystemId.find('_'));
    std::string out;
    out.reserve(base.size());
    std::size_t pos = 0;
    while (pos < base.size()) {
        const auto c = static_cast<unsigned char>(base[pos]);
        if (c < 0x80) {
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
            ++pos;
            continue;
        }
        const auto cp = utf16::decodeAt(base, pos);
        if (cp.bytes == 1)
            out.push_back(static_cast<char>(c));
        else
            utf16::appendUtf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp.value))));
        pos += cp.bytes;
    }
    return out;
}

Edition EditionUtils::editionFor(std::string_view gameSystemId) {
    if (gameSystemId.empty()) return Edition::none();
    // The codes are ASCII, so an ASCII-insensitive search of the base id is the lower-cased test
    // without building the lower-cased text.
    const std::string_view base = gameSystemId.substr(0, gameSystemId.find('_'));
    if (containsIgnoringAsciiCase(base, "wh40k-11e")) return Edition::eleventh();
    if (containsIgnoringAsciiCase(base, "wh40k-10e")) return Edition::tenth();
    return Edition::none();
}

std::string profileKey(const Profile& profile) {
    std::string key = profile.name;
    key.append(kSegmentSeparator);
    bool first = true;
    for (const Characteristic& c : profile.characteristics) {
        if (c.name == "Description") continue;
        if (!first) key.append(kSegmentSeparator);
        first = false;
        key.append(c.name).append(":").append(c.value);
    }
    return key;
}

bool pathHasSegment(std::string_view path, std::string_view segment) {
    // The engine asks this of every selection for every count, and nearly always for an id the
    // path does not hold: a plain search rules those out before the path is cut.
    if (!segment.empty() && path.find(segment) == std::string_view::npos) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find(kSegmentSeparator, start);
        const std::string_view current =
            end == std::string_view::npos ? path.substr(start) : path.substr(start, end - start);
        if (current == segment) return true;
        if (end == std::string_view::npos) return false;
        start = end + kSegmentSeparator.size();
    }
}

bool pathLastSegmentIs(std::string_view path, std::string_view segment) {
    // The segments are cut from the left, so the last one starts after the last separator that
    // this cutting finds (of ":::" the first two colons separate).
    std::size_t start = 0;
    for (std::size_t end = path.find(kSegmentSeparator); end != std::string_view::npos;
         end = path.find(kSegmentSeparator, start))
        start = end + kSegmentSeparator.size();
    return path.substr(start) == segment;
}

bool isHomebrewCatalogueName(std::string_view catalogueName) {
    return catalogueName.size() >= kHomebrewSuffix.size() &&
           catalogueName.substr(catalogueName.size() - kHomebrewSuffix.size()) == kHomebrewSuffix;
}

std::string homebrewListDisplayName(std::string_view listName, std::string_view catalogueName) {
    std::string name(listName);
    if (isHomebrewCatalogueName(catalogueName)) name.append(" [HB]");
    return name;
}

std::string bsDataR2EndpointForRepo(std::string_view repositoryName) {
    std::string url = makerApiBaseUrl();
    url.append("/api/gamesystem/").append(repositoryName);
    return url;
}

}  // namespace tallyhorn
