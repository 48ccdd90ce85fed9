/*
 * Pairs each accepted client with a new socket to the upstream port and copies bytes both ways as
 * they come, without parsing them. The count and marker set by `dropAnswers` are shared by all
 * connections, while the decision to cut belongs to one pair.
 */
#include "support/servers/tcp_relay.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <memory>

namespace tallyhorn::test {

TcpRelay::TcpRelay(QUrl upstream) : upstream_(std::move(upstream)), server_(std::make_unique<QTcpServer>()) {
    server_->listen(QHostAddress::LocalHost, 0);
    QObject::connect(server_.get(), &QTcpServer::newConnection, this, [this] { accept(); });
}

// Defined here because QTcpServer is only declared in the header, and the unique_ptr needs the
// full type to delete it.
TcpRelay::~TcpRelay() = default;

QString TcpRelay::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_->serverPort()); }

void TcpRelay::accept() {
    while (QTcpSocket* client = server_->nextPendingConnection()) {
        client->setParent(this);
        auto* up = new QTcpSocket(this);
        // Set once a marked request has passed: the next answer bytes end both connections.
        auto cut = std::make_shared<bool>(false);
        // The client's bytes wait until the upstream connection is open.
        auto held = std::make_shared<QByteArray>();
        // Deletion is deferred because this runs inside a signal of `up`.
        const auto closeBoth = [client, up] {
            client->abort();
            up->abort();
            client->deleteLater();
            up->deleteLater();
        };
        // The other socket is the context object, so the connection ends when either of the pair
        // is deleted.
        QObject::connect(client, &QTcpSocket::readyRead, up, [this, client, up, cut, held] {
            const QByteArray bytes = client->readAll();
            // Every byte array contains the empty one, so without the isEmpty check an unset
            // marker would match everything.
            if (dropsLeft_ > 0 && !marker_.isEmpty() && bytes.contains(marker_)) {
                --dropsLeft_;
                *cut = true;
            }
            if (up->state() == QAbstractSocket::ConnectedState) up->write(bytes);
            else held->append(bytes);
        });
        QObject::connect(up, &QTcpSocket::connected, client, [up, held] {
            up->write(*held);
            held->clear();
        });
        QObject::connect(up, &QTcpSocket::readyRead, client, [this, client, up, cut, closeBoth] {
            const QByteArray bytes = up->readAll();
            if (*cut) {
                ++cuts_;
                closeBoth();
                return;
            }
            client->write(bytes);
        });
        // Unlike `abort`, disconnectFromHost first sends what is still waiting to be written, so
        // the end of an answer is not lost.
        QObject::connect(client, &QTcpSocket::disconnected, up, [up] { up->disconnectFromHost(); });
        QObject::connect(up, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        // Only the port of the upstream URL is used; the host is always 127.0.0.1.
        up->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(upstream_.port()));
    }
}

}  // namespace tallyhorn::test
