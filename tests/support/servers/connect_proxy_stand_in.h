#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class QTcpServer;

namespace tallyhorn::test {

// An HTTP proxy on 127.0.0.1: "CONNECT host:port" opens a tunnel, a request in absolute form
// ("GET http://host:port/path") is passed on in origin form. It reaches loopback addresses only:
// names under "stand-in.invalid" stand for 127.0.0.1 (so a client's own lookup, and its rule of
// never proxying loopback addresses, play no part), every other target is refused with 403.
// Records the first line of every request it saw.
class ConnectProxyStandIn {
public:
    ConnectProxyStandIn();
    ~ConnectProxyStandIn();

    quint16 port() const;
    // "127.0.0.1:<port>", as a proxy variable names it.
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    const QStringList& seen() const { return seen_; }

private:
    std::unique_ptr<QTcpServer> server_;
    QStringList seen_;
};

}  // namespace tallyhorn::test
