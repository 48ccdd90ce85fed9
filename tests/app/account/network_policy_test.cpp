#include "app/account/authenticated_api_service.h"
#include "app/account/network_error_utils.h"
#include "app/account/system_proxy_factory.h"
#include "app/gamedata/http_client.h"
#include "core/util/log.h"
#include "support/servers/bad_tls_peer.h"
#include "support/servers/connect_proxy_stand_in.h"
#include "support/servers/scripted_http_server.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtNetwork/QNetworkProxyFactory>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyhorn {
namespace {

using test::BadTlsPeer;
using test::ConnectProxyStandIn;
using test::ScriptedHttpServer;
using test::StandInRequest;
using test::StandInResponse;

// Hands back the future itself, not its result, so a caller can examine an expected error as well
// as an answer.
template <class T>
Future<T> settled(Future<T> future) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isReady() && timer.elapsed() < 15000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(future.isReady());
    return future;
}

class NetworkPolicyTestApi : public AuthenticatedApiService {
public:
    std::string logTag() const override { return "[TestApi]"; }
};

// Puts the process-wide proxy choice back as the other tests expect it.
struct ProxyReset {
    // Runs even when an ASSERT leaves the test early. Declared first in the test, it is destroyed
    // last, after the clients and servers.
    ~ProxyReset() {
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        QNetworkProxyFactory::setUseSystemConfiguration(false);
    }
};

TEST(NetworkPolicyTest, RequestsGoThroughTheSystemProxyAndNoProxyHostsGoDirect) {
    ProxyReset reset;
    ScriptedHttpServer::TrustTestCertificate trust;
    ConnectProxyStandIn proxy;
    ScriptedHttpServer target([](const StandInRequest&) { return StandInResponse::text(200, "arrived"); }, "127.0.0.1",
                              ScriptedHttpServer::Transport::tls);
    const QString port = QString::number(QUrl(target.baseUrl()).port());
    // A name, not a loopback address: the proxy resolves it (to the stand-in).
    const QUrl proxied("https://secure.stand-in.invalid:" + port + "/api/ping?x=1");
    const std::string via = "http://" + proxy.hostPort().toStdString() + "/";
    installSystemProxy(SystemProxy::fromEnvironment(via, via, "example.invalid"));

    {
        HttpClient client;
        auto answer = settled(client.get(proxied));
        ASSERT_FALSE(answer.hasError()) << AuthenticatedApiService::truncErr(answer.error());
        EXPECT_EQ(answer.result().body, "arrived");
        ASSERT_EQ(target.requests().size(), 1u);
        EXPECT_EQ(target.requests()[0].path, "/api/ping");
        EXPECT_EQ(target.requests()[0].query, "x=1");
        // The proxy sees just the host and port in its CONNECT line; the path and query travel
        // inside the tunnel and show up at the target.
        ASSERT_EQ(proxy.seen().size(), 1);
        EXPECT_EQ(proxy.seen()[0], "CONNECT secure.stand-in.invalid:" + port + " HTTP/1.1");
    }
    {
        // The tunnel does not make a bad peer acceptable: its certificate is still refused.
        BadTlsPeer peer;
        HttpClient client;
        const QString peerPort = QString::number(QUrl(peer.baseUrl()).port());
        auto failed = settled(client.get(QUrl("https://bad.stand-in.invalid:" + peerPort + "/x")));
        ASSERT_TRUE(failed.hasError());
        EXPECT_EQ(NetworkErrorUtils::describe(failed.error()), std::optional<std::string>("the secure connection failed"));
        ASSERT_EQ(proxy.seen().size(), 2);
        EXPECT_EQ(proxy.seen()[1], "CONNECT bad.stand-in.invalid:" + peerPort + " HTTP/1.1");
        // A retry through the proxy after the failed handshake would raise this above 1.
        EXPECT_EQ(peer.connections(), 1);
    }

    // With the name in no_proxy the program's choice for it is a direct connection, while other
    // names still use the proxy.
    installSystemProxy(SystemProxy::fromEnvironment(via, via, "stand-in.invalid"));
    const QList<QNetworkProxy> bypassed = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(proxied));
    ASSERT_EQ(bypassed.size(), 1);
    EXPECT_EQ(bypassed[0].type(), QNetworkProxy::NoProxy);
    const QList<QNetworkProxy> other = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl("https://other.example/x")));
    ASSERT_EQ(other.size(), 2);
    EXPECT_EQ(other[0].type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(other[0].port(), proxy.port());
    EXPECT_EQ(other[1].type(), QNetworkProxy::NoProxy) << "the direct connection comes second";
    {
        // And a direct request is made without the proxy.
        HttpClient client;
        auto answer = settled(client.get(QUrl(target.baseUrl() + "/api/direct")));
        ASSERT_FALSE(answer.hasError()) << AuthenticatedApiService::truncErr(answer.error());
        EXPECT_EQ(target.requests().size(), 2u);
        // Still the two CONNECTs from the blocks above, while the target's count went from 1 to 2.
        EXPECT_EQ(proxy.seen().size(), 2);
    }
}

TEST(NetworkPolicyTest, ABadCertificateIsRefusedAndLoggedWithItsHost) {
    BadTlsPeer peer;
    std::vector<std::string> warnings;
    // Keeps warnings alone, copied into owned strings, so index 0 below is the first warning
    // whatever else is logged.
    ScopedLogSink sink([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::warning) warnings.emplace_back(text);
    });
    NetworkPolicyTestApi api;
    auto failed = settled(api.request("GET", peer.baseUrl().toStdString() + "/api/x"));
    ASSERT_TRUE(failed.hasError());
    EXPECT_TRUE(NetworkErrorUtils::isNetworkError(failed.error()));
    EXPECT_EQ(NetworkErrorUtils::describe(failed.error()), std::optional<std::string>("the secure connection failed"));
    ASSERT_FALSE(warnings.empty());
    // rfind with position 0 tests for a prefix: it returns 0 on a match. The reason after the
    // colon is left open.
    EXPECT_EQ(warnings[0].rfind("Refused the certificate of 127.0.0.1: ", 0), 0u) << warnings[0];
    EXPECT_EQ(peer.connections(), 1);
}

}  // namespace
}  // namespace tallyhorn
