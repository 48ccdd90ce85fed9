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

template <class T>
Future<T> settled(Future<T> future) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isReady() && timer.elapsed() < 15000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(future.isReady());
    return future;
}

class TestApi : public AuthenticatedApiService {
public:
    std::string logTag() const override { return "[TestApi]"; }
};

// Puts the process-wide proxy choice back as the other tests expect it.
struct ProxyReset {
    ~ProxyReset() {
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        QNetworkProxyFactory::setUseSystemConfiguration(false);
    }
};

TEST(NetworkPolicyTest, RequestsGoThroughTheSystemProxyAndNoProxyHostsGoDirect) {
    ProxyReset reset;
    ConnectProxyStandIn proxy;
    // Not 127.0.0.1: loopback names of that kind always go direct.
    ScriptedHttpServer target([](const StandInRequest&) { return StandInResponse::text(200, "arrived"); }, "127.0.0.2");
    const std::string via = "http://" + proxy.hostPort().toStdString() + "/";
    installSystemProxy(SystemProxy::fromEnvironment(via, via, "example.invalid"));

    {
        HttpClient client;
        auto answer = settled(client.get(QUrl(target.baseUrl() + "/api/ping?x=1")));
        ASSERT_FALSE(answer.hasError()) << AuthenticatedApiService::truncErr(answer.error());
        EXPECT_EQ(answer.result().body, "arrived");
        ASSERT_EQ(target.requests().size(), 1u);
        EXPECT_EQ(target.requests()[0].path, "/api/ping");
        EXPECT_EQ(target.requests()[0].query, "x=1");
        ASSERT_EQ(proxy.seen().size(), 1);
        EXPECT_TRUE(proxy.seen()[0].startsWith("GET " + target.baseUrl() + "/api/ping")) << proxy.seen()[0].toStdString();
    }
    {
        // An https address is tunnelled with CONNECT, and the certificate at the far end is
        // still checked: the tunnel does not make a bad peer acceptable.
        BadTlsPeer peer("127.0.0.2");
        HttpClient client;
        auto failed = settled(client.get(QUrl(peer.baseUrl() + "/x")));
        ASSERT_TRUE(failed.hasError());
        EXPECT_EQ(NetworkErrorUtils::describe(failed.error()), std::optional<std::string>("the secure connection failed"));
        ASSERT_EQ(proxy.seen().size(), 2);
        EXPECT_EQ(proxy.seen()[1], "CONNECT " + peer.baseUrl().mid(8) + " HTTP/1.1");
        EXPECT_EQ(peer.connections(), 1);
    }

    installSystemProxy(SystemProxy::fromEnvironment(via, via, "127.0.0.2"));
    {
        HttpClient client;
        auto answer = settled(client.get(QUrl(target.baseUrl() + "/api/direct")));
        ASSERT_FALSE(answer.hasError()) << AuthenticatedApiService::truncErr(answer.error());
        EXPECT_EQ(target.requests().size(), 2u);
        EXPECT_EQ(proxy.seen().size(), 2) << "a no_proxy host is reached without the proxy";
    }
}

TEST(NetworkPolicyTest, ABadCertificateIsRefusedAndLoggedWithItsHost) {
    BadTlsPeer peer;
    std::vector<std::string> warnings;
    ScopedLogSink sink([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::warning) warnings.emplace_back(text);
    });
    TestApi api;
    auto failed = settled(api.request("GET", peer.baseUrl().toStdString() + "/api/x"));
    ASSERT_TRUE(failed.hasError());
    EXPECT_TRUE(NetworkErrorUtils::isNetworkError(failed.error()));
    EXPECT_EQ(NetworkErrorUtils::describe(failed.error()), std::optional<std::string>("the secure connection failed"));
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0].rfind("Refused the certificate of 127.0.0.1: ", 0), 0u) << warnings[0];
    EXPECT_EQ(peer.connections(), 1);
}

}  // namespace
}  // namespace tallyhorn
