/*
 * Turns proxy settings, given as registry tool output or as environment variable texts, into a
 * SystemProxy and answers per URL whether to use a proxy. Both readers pass proxy entries through
 * hostPort and return nothing when neither scheme gets a usable proxy, so an existing object holds
 * at least one. The readers store bypass rules with their case as written, and matches lowers them
 * when a host is tested. A lookup runs from findProxy through schemeAndHostOf, which lowers the
 * host and strips its brackets, to bypasses and matches. The object is not changed after its
 * reader returns it.
 */
#include "core/account/system_proxy.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace tallyhorn {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
// The cast matters: isalnum is undefined for negative values, which a plain char outside ASCII can
// have.
bool isWord(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Empty pieces are kept, so the result has one piece more than there are separators, and an empty
// text gives one empty piece. The pieces are views into `s`, whose text must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == sep) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// One line "    Name    REG_TYPE    value": the name and the value without trailing blanks.
std::optional<std::pair<std::string, std::string>> registryValue(std::string_view line) {
    // The line must start with a blank. That rules out the key path lines, which begin in the
    // first column.
    std::size_t i = 0;
    while (i < line.size() && isSpace(line[i])) ++i;
    if (i == 0) return std::nullopt;
    const std::size_t nameStart = i;
    while (i < line.size() && isWord(line[i])) ++i;
    if (i == nameStart) return std::nullopt;
    const std::string name(line.substr(nameStart, i - nameStart));
    const std::size_t afterName = i;
    while (i < line.size() && isSpace(line[i])) ++i;
    if (i == afterName || line.substr(i, 4) != "REG_") return std::nullopt;
    i += 4;
    const std::size_t typeStart = i;
    while (i < line.size() && isWord(line[i])) ++i;
    if (i == typeStart) return std::nullopt;
    // A blank must follow the type, but the value itself may be empty. A carriage return counts as
    // a blank, so lines ending in CR LF lose it here or in the trimming below.
    const std::size_t afterType = i;
    while (i < line.size() && isSpace(line[i])) ++i;
    if (i == afterType) return std::nullopt;
    std::string_view value = line.substr(i);
    while (!value.empty() && isSpace(value.back())) value.remove_suffix(1);
    return std::make_pair(name, std::string(value));
}

// Glob match where '*' stands for any run of characters and the whole host must match.
bool globMatch(std::string_view text, std::string_view pattern) {
    // `star` is the position of the last '*' seen and `mark` the place in the text where its run
    // currently ends. On a mismatch the run grows by one character and matching resumes behind the
    // star. With "a.b.lan" and "*.lan", the first '.' matches but 'b' is not 'l', so the star
    // takes over "a." and then "a.b" before ".lan" fits. Going back to the last star alone is
    // enough, as an earlier one could gain nothing by a longer run.
    std::size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] != '*' && pattern[p] == text[t]) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Stars left over at the end stand for empty runs; another leftover character means the host
    // was too short.
    return p == pattern.size();
}

}  // namespace

// Drops a scheme prefix and one closing slash, then checks the port and the host. A port is
// required: "proxy:8080" is usable, "proxy" alone is not.
std::optional<std::string> SystemProxy::hostPort(std::string_view entry) {
    std::string_view s = trim(entry);
    std::size_t i = 0;
    while (i < s.size() && isWord(s[i])) ++i;
    if (i > 0 && s.substr(i, 3) == "://") s.remove_prefix(i + 3);
    if (!s.empty() && s.back() == '/') s.remove_suffix(1);
    // The last colon separates the port, so "::1:8080" splits into "::1" and "8080" and comes out
    // as "[::1]:8080".
    const std::size_t colon = s.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view portText = s.substr(colon + 1);
    // At most five digits pass, which keeps stoi below from throwing or overflowing. The range
    // check then refuses 0 and values such as 70000.
    if (portText.empty() || portText.size() > 5 ||
        !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int port = std::stoi(std::string(portText));
    if (port < 1 || port > 65535) return std::nullopt;
    std::string host(s.substr(0, colon));
    // A blank or ';' would break up the proxy text that findProxy builds. The '@' refuses entries
    // with a user name or password, so these reach neither that text nor the log line of toString.
    if (std::any_of(host.begin(), host.end(), [](char c) { return isSpace(c) || c == ';' || c == '@'; }))
        return std::nullopt;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    // The port is written back from the number, so "0080" becomes "80".
    return host + ":" + std::to_string(port);
}

std::optional<SystemProxy> SystemProxy::parseWindowsRegistry(std::string_view output) {
    std::map<std::string, std::string> values;
    // Lines of another shape are skipped, and when a name occurs twice the later value wins.
    for (std::string_view line : split(output, '\n'))
        if (auto value = registryValue(line)) values[value->first] = value->second;

    // The switch is printed in hexadecimal: "0x1" loses its prefix and is read as 1 in base 16. A
    // missing value leaves an empty text, on which stoll throws, and trailing characters are
    // caught by `used`. Both end as -1, which counts as switched off like 0 does.
    std::string enable = values.count("ProxyEnable") ? values["ProxyEnable"] : "";
    if (const auto hex = enable.find("0x"); hex != std::string::npos) enable.erase(hex, 2);
    long long enabled = -1;
    try {
        std::size_t used = 0;
        enabled = std::stoll(enable, &used, 16);
        if (used != enable.size()) enabled = -1;
    } catch (...) {
        enabled = -1;
    }
    if (enabled != 1) return std::nullopt;

    SystemProxy proxy;
    const std::string server = values.count("ProxyServer") ? values["ProxyServer"] : "";
    // An '=' means a list by scheme, as in "http=a:80;https=b:81". Entries for other schemes are
    // ignored, and a scheme that is not listed stays without a proxy. Without an '=' the one
    // server serves both.
    if (server.find('=') != std::string::npos) {
        for (std::string_view entry : split(server, ';')) {
            const auto parts = split(entry, '=');
            if (parts.size() != 2) continue;
            const std::string scheme = lower(trim(parts[0]));
            if (scheme == "http")
                proxy.httpProxy_ = hostPort(parts[1]);
            else if (scheme == "https")
                proxy.httpsProxy_ = hostPort(parts[1]);
        }
    } else {
        proxy.httpProxy_ = proxy.httpsProxy_ = hostPort(server);
    }
    if (!proxy.httpProxy_ && !proxy.httpsProxy_) return std::nullopt;

    const std::string overrides = values.count("ProxyOverride") ? values["ProxyOverride"] : "";
    for (std::string_view entry : split(overrides, ';')) {
        const std::string_view rule = trim(entry);
        if (rule.empty()) continue;
        // This marker is a switch for host names without a dot, not a pattern, so it is kept apart
        // from the rules.
        if (rule == "<local>")
            proxy.bypassLocal_ = true;
        else
            proxy.bypassRules_.emplace_back(rule);
    }
    return proxy;
}

std::optional<SystemProxy> SystemProxy::fromEnvironment(std::string_view httpsProxy, std::string_view httpProxy,
                                                        std::string_view noProxy) {
    SystemProxy proxy;
    // A blank variable counts as unset. One that is set but unusable also leaves its scheme
    // without a proxy, while the other scheme can still have one.
    if (!trim(httpsProxy).empty()) proxy.httpsProxy_ = hostPort(httpsProxy);
    if (!trim(httpProxy).empty()) proxy.httpProxy_ = hostPort(httpProxy);
    if (!proxy.httpProxy_ && !proxy.httpsProxy_) return std::nullopt;
    // no_proxy lists domains separated by commas; a domain also covers its subdomains, which a
    // rule with a leading dot says here.
    for (std::string_view entry : split(noProxy, ',')) {
        std::string_view rule = trim(entry);
        if (rule.empty()) continue;
        if (rule == "*" || rule.front() == '.' || rule.find('*') != std::string_view::npos)
            proxy.bypassRules_.emplace_back(rule);
        else
            proxy.bypassRules_.push_back("." + std::string(rule));
    }
    return proxy;
}

// Lowers the rule but not the host, so the caller must pass the host in lower case, as bypasses
// does.
bool SystemProxy::matches(std::string_view host, std::string_view ruleText) {
    std::string rule = lower(trim(ruleText));
    if (rule.empty()) return false;
    // "*.corp.lan" becomes ".corp.lan" and so covers "corp.lan" itself too, which the glob match
    // would not.
    if (rule.rfind("*.", 0) == 0) rule.erase(0, 1);
    if (rule.front() == '.') {
        const std::string_view bare = std::string_view(rule).substr(1);
        // The dot is part of the comparison: ".corp.lan" matches "a.corp.lan" but not
        // "mycorp.lan", whose last nine characters are "ycorp.lan".
        return host == bare || (host.size() > rule.size() && host.substr(host.size() - rule.size()) == rule);
    }
    if (rule.find('*') != std::string::npos) return globMatch(host, rule);
    return host == rule;
}

bool SystemProxy::bypasses(std::string_view hostText) const {
    const std::string host = lower(hostText);
    // The machine itself goes direct whatever the rules say. The IPv6 form has no brackets here,
    // as schemeAndHostOf removes them.
    if (host == "localhost" || host == "127.0.0.1" || host == "::1") return true;
    // A name without a dot counts as local; the colon test keeps IPv6 addresses, which may have no
    // dot either, from being taken for one.
    if (bypassLocal_ && host.find('.') == std::string::npos && host.find(':') == std::string::npos) return true;
    return std::any_of(bypassRules_.begin(), bypassRules_.end(), [&](const std::string& rule) { return matches(host, rule); });
}

std::string SystemProxy::findProxy(std::string_view url) const {
    const UrlSchemeHost parts = schemeAndHostOf(url);
    // Schemes other than https, including a missing one, use the http proxy.
    const std::optional<std::string>& proxy = parts.scheme == "https" ? httpsProxy_ : httpProxy_;
    if (!proxy || bypasses(parts.host)) return "DIRECT";
    return "PROXY " + *proxy + "; DIRECT";
}

std::string SystemProxy::toString() const {
    return "https=" + httpsProxy_.value_or("direct") + ", http=" + httpProxy_.value_or("direct") + ", " +
           std::to_string(bypassRules_.size()) + " bypass rule(s)";
}

UrlSchemeHost schemeAndHostOf(std::string_view url) {
    UrlSchemeHost out;
    std::string_view rest = url;
    if (const auto sep = rest.find("://"); sep != std::string_view::npos) {
        out.scheme = lower(rest.substr(0, sep));
        rest.remove_prefix(sep + 3);
    }
    // The path, query and fragment are cut off first, so that an '@' or ':' in them is not taken
    // for the end of a user name or the start of a port.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        // Inside brackets the colons belong to the address: "[::1]:8080" gives "::1". Without a
        // closing bracket the rest of the text is taken.
        const auto close = rest.find(']');
        out.host = lower(rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    } else {
        out.host = lower(rest.substr(0, rest.find(':')));
    }
    return out;
}

}  // namespace tallyhorn
