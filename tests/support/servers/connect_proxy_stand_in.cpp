#include "support/servers/connect_proxy_stand_in.h"

#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <stdexcept>

namespace tallyhorn::test {
namespace {

// Pipes bytes both ways until either side closes.
void pipe(QTcpSocket* client, QTcpSocket* upstream) {
    QObject::connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
    QObject::connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
    QObject::connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    QObject::connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
}

}  // namespace

ConnectProxyStandIn::ConnectProxyStandIn() : server_(std::make_unique<QTcpServer>()) {
    if (!server_->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("proxy stand-in could not listen");
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] {
        while (QTcpSocket* client = server_->nextPendingConnection()) {
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            auto buffer = std::make_shared<QByteArray>();
            auto started = std::make_shared<bool>(false);
            QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, buffer, started] {
                if (*started) return;
                buffer->append(client->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) return;
                *started = true;
                QObject::disconnect(client, &QTcpSocket::readyRead, client, nullptr);
                const QByteArray firstLine = buffer->left(buffer->indexOf("\r\n"));
                seen_ << QString::fromLatin1(firstLine);
                const QList<QByteArray> words = firstLine.split(' ');
                const bool tunnel = words.value(0) == "CONNECT";
                QString host;
                quint16 port = 0;
                QByteArray forward;
                if (tunnel) {
                    const QByteArray target = words.value(1);
                    const qsizetype colon = target.lastIndexOf(':');
                    host = QString::fromLatin1(target.left(colon));
                    port = static_cast<quint16>(target.mid(colon + 1).toUInt());
                } else {
                    const QUrl url(QString::fromLatin1(words.value(1)));
                    host = url.host();
                    port = static_cast<quint16>(url.port(80));
                    QByteArray origin = url.path(QUrl::FullyEncoded).toLatin1();
                    if (origin.isEmpty()) origin = "/";
                    if (url.hasQuery()) origin += "?" + url.query(QUrl::FullyEncoded).toLatin1();
                    forward = words.value(0) + " " + origin + " " + words.value(2) + buffer->mid(firstLine.size());
                }
                const QHostAddress address = host.endsWith(QStringLiteral(".stand-in.invalid"))
                                                 ? QHostAddress(QHostAddress::LocalHost)
                                                 : QHostAddress(host.startsWith('[') ? host.mid(1, host.size() - 2) : host);
                if (address.isNull() || !address.isLoopback()) {
                    client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    client->disconnectFromHost();
                    return;
                }
                auto* upstream = new QTcpSocket(client);
                QObject::connect(upstream, &QTcpSocket::connected, client, [client, upstream, tunnel, forward] {
                    if (tunnel)
                        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                    else
                        upstream->write(forward);
                    pipe(client, upstream);
                });
                QObject::connect(upstream, &QTcpSocket::errorOccurred, client, [client] {
                    client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    client->disconnectFromHost();
                });
                upstream->connectToHost(address, port);
            });
        }
    });
}

ConnectProxyStandIn::~ConnectProxyStandIn() = default;

quint16 ConnectProxyStandIn::port() const { return server_->serverPort(); }

}  // namespace tallyhorn::test
