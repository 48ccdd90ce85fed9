/*
 * Accepts connections on a free loopback port, answers a request as soon as the blank line that
 * ends its headers has come in, then closes the connection. Status and body are read when the
 * answer is written, so setBody changes the answers from then on. A test takes the address from
 * base() and must keep the event loop running for answers to go out.
 */
#pragma once

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace tallyhorn::test {

// A loopback HTTP server that answers every request with one fixed status and body, and counts
// the requests.
class TinyHttpServer : public QObject {
public:
    TinyHttpServer(int status, QByteArray body) : status_(status), body_(std::move(body)) {
        // Port 0 lets the system pick a free port, which base() reads back.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    buffer_ += socket->readAll();
                    if (!buffer_.contains("\r\n\r\n")) return;
                    buffer_.clear();
                    ++requests_;
                    const QByteArray reason = status_ == 200 ? "OK" : "Error";
                    socket->write("HTTP/1.1 " + QByteArray::number(status_) + " " + reason + "\r\nContent-Type: application/json\r\nContent-Length: " +
                                  QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_);
                    socket->disconnectFromHost();
                });
                // Frees the socket once it has closed.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    int requests() const { return requests_; }
    void setBody(int status, QByteArray body) {
        status_ = status;
        body_ = std::move(body);
    }

private:
    QTcpServer server_;
    int status_;
    QByteArray body_;
    QByteArray buffer_;
    int requests_ = 0;
};

}  // namespace tallyhorn::test
