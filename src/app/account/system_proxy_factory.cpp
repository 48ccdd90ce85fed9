/*
 * Takes proxy settings from environment variables and applies them to Qt's network classes for the
 * whole program. readSystemProxy collects the settings, and installSystemProxy wraps them in a
 * factory that Qt asks for each request's proxy.
 */
#include "app/account/system_proxy_factory.h"

#include "core/util/log.h"

#include <QtNetwork/QNetworkProxyFactory>

namespace tallyhorn {
namespace {

// The lower-case name wins; an empty value counts as unset, so the upper-case one is tried.
std::string variable(const char* lower, const char* upper) {
    QByteArray value = qgetenv(lower);
    if (value.isEmpty()) value = qgetenv(upper);
    return value.toStdString();
}

class SystemProxyFactory : public QNetworkProxyFactory {
public:
    explicit SystemProxyFactory(SystemProxy proxy) : proxy_(std::move(proxy)) {}

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const std::string directive = proxy_.findProxy(query.url().toString().toStdString());
        if (directive.rfind("PROXY ", 0) != 0) return {QNetworkProxy(QNetworkProxy::NoProxy)};
        // "PROXY host:port; DIRECT": the proxy first, a direct connection if it cannot be used.
        const std::string hostPort = directive.substr(6, directive.find(';') - 6);
        const auto colon = hostPort.rfind(':');
        QString host = QString::fromStdString(hostPort.substr(0, colon));
        if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
        const quint16 port = static_cast<quint16>(std::stoi(hostPort.substr(colon + 1)));
        return {QNetworkProxy(QNetworkProxy::HttpProxy, host, port), QNetworkProxy(QNetworkProxy::NoProxy)};
    }

private:
    SystemProxy proxy_;
};

}  // namespace

std::optional<SystemProxy> readSystemProxy() {
    std::optional<SystemProxy> proxy =
        SystemProxy::fromEnvironment(variable("https_proxy", "HTTPS_PROXY"), variable("http_proxy", "HTTP_PROXY"),
                                     variable("no_proxy", "NO_PROXY"));
    if (proxy) Log::info("Using the system proxy: " + proxy->toString());
    return proxy;
}

// Qt takes ownership of the factory.
void installSystemProxy(std::optional<SystemProxy> proxy) {
    if (proxy)
        QNetworkProxyFactory::setApplicationProxyFactory(new SystemProxyFactory(std::move(*proxy)));
    else
        QNetworkProxyFactory::setUseSystemConfiguration(false);
}

}  // namespace tallyhorn
