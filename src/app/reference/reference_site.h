#pragma once

#include <QtCore/QString>

namespace tallyhorn {

// The community reference site that publishes the 10th-edition data bundle. Its origin (scheme
// and host, no trailing "/") is set here only; TALLYHORN_REFERENCE_SITE_BASE moves it (tests
// point it at a loopback stand-in).
class ReferenceSite {
public:
    static constexpr const char* environmentVariable = "TALLYHORN_REFERENCE_SITE_BASE";
    // The built-in origin; the reserved ".invalid" name until the site's address is configured,
    // so that nothing is fetched from a guessed host.
    static constexpr const char* defaultOrigin = "https://reference-site.invalid";

    static QString origin();
};

}  // namespace tallyhorn
