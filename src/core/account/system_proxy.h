#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// The proxy the user configured for the system, and which hosts bypass it. Made only by the two
// readers below; every HTTP client of the program asks `findProxy` for each address.
class SystemProxy {
public:
    // The Internet Settings of the current Windows user as the registry tool prints them.
    static std::optional<SystemProxy> parseWindowsRegistry(std::string_view output);
    // The proxy variables of a Unix environment (https_proxy, http_proxy, no_proxy); an empty
    // text stands for an unset variable.
    static std::optional<SystemProxy> fromEnvironment(std::string_view httpsProxy, std::string_view httpProxy,
                                                      std::string_view noProxy);

    // "DIRECT", or "PROXY host:port; DIRECT".
    std::string findProxy(std::string_view url) const;
    // Whether a host name goes direct.
    bool bypasses(std::string_view host) const;
    // "https=... , http=..., N bypass rule(s)": for the log, holds no secrets.
    std::string toString() const;

    const std::optional<std::string>& httpProxy() const { return httpProxy_; }
    const std::optional<std::string>& httpsProxy() const { return httpsProxy_; }
    const std::vector<std::string>& bypassRules() const { return bypassRules_; }
    bool bypassLocal() const { return bypassLocal_; }

    // One proxy entry as "host:port" (IPv6 hosts in brackets), or nothing when unusable.
    static std::optional<std::string> hostPort(std::string_view entry);
    // Whether one bypass rule matches a host.
    static bool matches(std::string_view host, std::string_view rule);

private:
    SystemProxy() = default;

    std::optional<std::string> httpProxy_;
    std::optional<std::string> httpsProxy_;
    std::vector<std::string> bypassRules_;
    bool bypassLocal_ = false;
};

// The scheme and the host (lower case, without brackets or port) of an absolute URL.
struct UrlSchemeHost {
    std::string scheme;
    std::string host;
};
UrlSchemeHost schemeAndHostOf(std::string_view url);

}  // namespace tallyhorn
