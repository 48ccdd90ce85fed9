/*
 * Tests how a system proxy is found and when it is used. Settings come in as registry tool output
 * or as environment variable values, and both routes end in the same SystemProxy, or in nothing
 * when no usable host and port remain. That object then answers findProxy for a URL, going by the
 * scheme's own proxy and the bypass rules. No test reads the real machine: the text is made up
 * here, so the results do not depend on where they run.
 */
#include "core/account/system_proxy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tallyhorn {
namespace {

// The registry tool's output for the Internet Settings key, with Windows line ends.
std::string registry(const std::string& enable, const std::optional<std::string>& server,
                     const std::optional<std::string>& overrides = std::nullopt) {
    std::string out = "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\r\n";
    // An unrelated value stands before the ones of interest, so the parser has to go by value name
    // and not by position.
    out += "    CertificateRevocation    REG_DWORD    0x1\r\n";
    out += "    ProxyEnable    REG_DWORD    " + enable + "\r\n";
    // Without a server the line is missing altogether, as opposed to being there with no value.
    if (server) out += "    ProxyServer    REG_SZ    " + *server + "\r\n";
    if (overrides) out += "    ProxyOverride    REG_SZ    " + *overrides + "\r\n";
    return out + "\r\n";
}

struct RegistryCase {
    const char* name;
    std::string output;
    std::optional<std::string> https;  // nothing: no proxy at all
    std::optional<std::string> http;
};

TEST(SystemProxyTest, ReadsTheRegistryOutput) {
    // A plain address serves both schemes, a scheme=address entry just its own. The port is
    // required and must fit its range, so 0 and 70000 are refused. In "fe80::1:3128" the last
    // colon splits off the port, and the host gets brackets so that its own colons cannot be
    // mistaken for one.
    const RegistryCase cases[] = {
        {"switched off", registry("0x0", "proxy.corp:8080"), std::nullopt, std::nullopt},
        {"one host for both", registry("0x1", "proxy.corp:8080"), "proxy.corp:8080", "proxy.corp:8080"},
        {"per scheme, third ignored", registry("0x1", "http=h.corp:80;https=s.corp:443;ftp=f.corp:21"), "s.corp:443", "h.corp:80"},
        {"https alone", registry("0x1", "https=s.corp:3128"), "s.corp:3128", std::nullopt},
        {"later entry wins", registry("0x1", "https=a.corp:1;https=b.corp:2"), "b.corp:2", std::nullopt},
        {"scheme prefix and slash", registry("0x1", "http://proxy.corp:8080/"), "proxy.corp:8080", "proxy.corp:8080"},
        {"no port", registry("0x1", "proxy.corp"), std::nullopt, std::nullopt},
        {"port 0", registry("0x1", "proxy.corp:0"), std::nullopt, std::nullopt},
        {"port 70000", registry("0x1", "proxy.corp:70000"), std::nullopt, std::nullopt},
        {"at sign", registry("0x1", "user@proxy.corp:8080"), std::nullopt, std::nullopt},
        {"bare IPv6", registry("0x1", "fe80::1:3128"), "[fe80::1]:3128", "[fe80::1]:3128"},
        {"no server", registry("0x1", std::nullopt), std::nullopt, std::nullopt},
        {"no enable line", "    ProxyServer    REG_SZ    p:1\r\n", std::nullopt, std::nullopt},
    };
    for (const RegistryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SystemProxy> proxy = SystemProxy::parseWindowsRegistry(c.output);
        // When neither scheme has a proxy the parser must return nothing, not an object with two
        // blanks.
        if (!c.https && !c.http) {
            EXPECT_FALSE(proxy.has_value());
            continue;
        }
        ASSERT_TRUE(proxy.has_value());
        EXPECT_EQ(proxy->httpsProxy(), c.https);
        EXPECT_EQ(proxy->httpProxy(), c.http);
    }
}

TEST(SystemProxyTest, FindsTheProxyPerSchemeAndHost) {
    const auto both = SystemProxy::parseWindowsRegistry(registry("0x1", "proxy.corp:8080"));
    ASSERT_TRUE(both);
    // The answer is in the form used by proxy auto-config scripts: entries are tried from left to
    // right, so DIRECT is the fallback when the proxy cannot be reached.
    EXPECT_EQ(both->findProxy("https://api.example.org/x"), "PROXY proxy.corp:8080; DIRECT");
    const auto httpsOnly = SystemProxy::parseWindowsRegistry(registry("0x1", "https=s.corp:3128"));
    ASSERT_TRUE(httpsOnly);
    // An entry for https says nothing about http, which therefore goes out directly.
    EXPECT_EQ(httpsOnly->findProxy("http://example.org/"), "DIRECT");
    EXPECT_EQ(httpsOnly->findProxy("https://example.org/"), "PROXY s.corp:3128; DIRECT");
}

TEST(SystemProxyTest, BypassRules) {
    const auto proxy = SystemProxy::parseWindowsRegistry(registry("0x1", "p.corp:8080", "*.contoso.com;<local>;10.*; ;"));
    ASSERT_TRUE(proxy);
    // <local> turns into the flag checked below instead of a rule, and blank entries are dropped,
    // so two rules are left of the five pieces.
    EXPECT_EQ(proxy->bypassRules(), (std::vector<std::string>{"*.contoso.com", "10.*"}));
    EXPECT_TRUE(proxy->bypassLocal());
    const struct {
        const char* host;
        bool direct;
    } cases[] = {
        {"contoso.com", true}, {"www.contoso.com", true}, {"a.b.contoso.com", true}, {"intranet", true},
        {"10.1.2.3", true},    {"LOCALHOST", true},       {"127.0.0.1", true},       {"::1", true},
        {"example.org", false}, {"notcontoso.com", false}, {"110.1.2.3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(proxy->bypasses(c.host), c.direct);
        // The host is put into the URL as it is, so ::1 arrives without brackets and must still be
        // told apart from port 8443.
        EXPECT_EQ(proxy->findProxy(std::string("https://") + c.host + ":8443/path"),
                  c.direct ? "DIRECT" : "PROXY p.corp:8080; DIRECT");
    }
    const auto all = SystemProxy::parseWindowsRegistry(registry("0x1", "p.corp:8080", "*"));
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->bypasses("anything.example.org"));
}

TEST(SystemProxyTest, TextFormNamesDirectAndTheRuleCount) {
    const auto proxy = SystemProxy::parseWindowsRegistry(registry("0x1", "http=h.corp:80", "a.corp;b.corp"));
    ASSERT_TRUE(proxy);
    // The text gives the number of rules and not the rules themselves; a scheme without a proxy
    // reads "direct".
    EXPECT_EQ(proxy->toString(), "https=direct, http=h.corp:80, 2 bypass rule(s)");
}

TEST(SystemProxyTest, ReadsTheProxyVariables) {
    const struct {
        const char* name;
        const char* https;
        const char* http;
        const char* noProxy;
        std::optional<std::string> httpsProxy;
        std::optional<std::string> httpProxy;
    } cases[] = {
        {"none", "", "", "", std::nullopt, std::nullopt},
        {"both with scheme", "http://p.corp:3128/", "http://q.corp:8080", "", "p.corp:3128", "q.corp:8080"},
        {"https only", "p.corp:3128", "", "", "p.corp:3128", std::nullopt},
        {"no port is unusable", "http://p.corp", "", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The values are passed in as arguments, so the test need not change the process
        // environment. Scheme prefix and closing slash are stripped as for the registry, and an
        // address without a port is just as unusable.
        const auto proxy = SystemProxy::fromEnvironment(c.https, c.http, c.noProxy);
        if (!c.httpsProxy && !c.httpProxy) {
            EXPECT_FALSE(proxy);
            continue;
        }
        ASSERT_TRUE(proxy);
        EXPECT_EQ(proxy->httpsProxy(), c.httpsProxy);
        EXPECT_EQ(proxy->httpProxy(), c.httpProxy);
    }
    // Entries are split at commas, with blanks and empty pieces ignored. A plain name also covers
    // its subdomains, but only at a dot: api.example.org matches and badexample.org does not. A
    // leading dot or "*." works as a suffix.
    const auto proxy = SystemProxy::fromEnvironment("p.corp:3128", "", "example.org, .corp.net,,*.test");
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(proxy->bypasses("example.org"));
    EXPECT_TRUE(proxy->bypasses("api.example.org"));
    EXPECT_FALSE(proxy->bypasses("badexample.org"));
    EXPECT_TRUE(proxy->bypasses("x.corp.net"));
    EXPECT_TRUE(proxy->bypasses("a.test"));
    EXPECT_FALSE(proxy->bypasses("example.com"));
}

TEST(SystemProxyTest, SplitsUrls) {
    // User part, port, path and query are cut away, and scheme and host are lower-cased so that
    // later comparisons need not care about case.
    EXPECT_EQ(schemeAndHostOf("HTTPS://User@Host.Example:443/a?b").host, "host.example");
    EXPECT_EQ(schemeAndHostOf("HTTPS://User@Host.Example:443/a?b").scheme, "https");
    // The brackets of an IPv6 host are taken off, which gives the same "::1" form that the bypass
    // cases use.
    EXPECT_EQ(schemeAndHostOf("http://[::1]:80/").host, "::1");
}

}  // namespace
}  // namespace tallyhorn
