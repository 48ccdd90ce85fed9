#pragma once

#include <string>

namespace tallyhorn {

// The Drumvale server's base address and its web site, without a path or trailing "/":
// TALLYHORN_DRUMVALE_BASE and TALLYHORN_DRUMVALE_SITE when set, else the production addresses.
// A setting that is neither https nor plain http to the loopback address is not used: the link
// token must not travel in the clear.
struct DruEndpoints {
    static std::string serverBase();
    static std::string webSite();

    static constexpr const char* defaultServerBase = "https://api.drumvale.com";
    static constexpr const char* defaultWebSite = "https://drumvale.com";
};

}  // namespace tallyhorn
