#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tallyhorn {

// Turns the reference site's script bundle into the JSON tables: the object literal after the
// "data_version" marker is cut out and rewritten as JSON text by hand-written scanners. The
// bundle is only ever read as text; nothing of it is run.
class BundleConverter {
public:
    // The path the site's bundle had when the page names none.
    static constexpr const char* fallbackBundlePath = "/assets/index-25d2d753.js";

    // The bundle address that the root page's script tag names (src="...index...js"), made
    // absolute against the site origin (scheme and host, no trailing "/"); none without a tag.
    static std::optional<std::string> findBundleAddress(std::string_view page, std::string_view origin);

    // The first "data_version:<blanks><digits>" marker.
    struct Marker {
        std::size_t end = 0;  // just after the last digit
        std::string digits;
    };
    static std::optional<Marker> findMarker(std::string_view text);

    // Rewrites a script object literal (unquoted keys, "!0"/"!1", single-quoted and template
    // texts, typographic quotes) as JSON text.
    static std::string convertObjectLiteral(std::string_view literal);

    // The tables of a bundle, with "data_version" set from the marker. Throws std::runtime_error
    // with the failure text ("Could not find data_version marker", "Failed to parse data: ...");
    // a JSON syntax failure first logs where it happened.
    static nlohmann::ordered_json parseBundle(std::string_view bundle);
};

}  // namespace tallyhorn
