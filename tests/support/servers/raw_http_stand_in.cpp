/*
 * Plays a scripted answer over plain TCP sockets, byte for byte, so that broken or slow replies
 * can be produced. Incoming bytes gather in a buffer per connection; once a full request is in, it
 * is counted and answered from the script, at once or after a delay. The work is driven by Qt
 * signals and timers, so the owning thread needs a running event loop.
 */
#include "support/servers/raw_http_stand_in.h"

#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace tallyhorn::test {

RawHttpStandIn::RawHttpStandIn(Script script) : script_(std::move(script)), server_(std::make_unique<QTcpServer>()) {
    server_->listen(QHostAddress::LocalHost, 0);
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            ++connections_;
            auto buffer = std::make_shared<QByteArray>();
            // The buffer is shared with the handler because a request may arrive in several
            // pieces, and readyRead fires for each of them.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                // One request at a time per connection: answer once its head (and body) is in.
                while (true) {
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) return;
                    qsizetype length = 0;
                    for (const QByteArray& line : buffer->left(end).split('\n'))
                        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
                    // With the head ending at 40 and a Content-Length of 5, 49 bytes are needed:
                    // 40, the 4 of the blank line, and the body. Bytes beyond that stay for the
                    // next round.
                    if (buffer->size() < end + 4 + length) return;
                    buffer->remove(0, end + 4 + length);
                    ++requests_;
                    // A copy, so setScript() affects later requests but not an answer that is
                    // delayed or trickling.
                    const Script script = script_;
                    auto answer = [socket, script] {
                        socket->write(script.head);
                        if (script.trickleMs > 0) {
                            // The timer belongs to the socket and ends with it. A trickled answer
                            // leaves the connection open after its last byte.
                            auto* trickle = new QTimer(socket);
                            auto next = std::make_shared<qsizetype>(0);
                            QObject::connect(trickle, &QTimer::timeout, socket, [socket, script, trickle, next] {
                                if (*next >= script.body.size()) {
                                    trickle->stop();
                                    return;
                                }
                                socket->write(script.body.mid((*next)++, 1));
                                socket->flush();
                            });
                            trickle->start(script.trickleMs);
                            socket->flush();
                            return;
                        }
                        socket->write(script.body);
                        socket->flush();
                        if (!script.stallAfterBody && !script.head.toLower().contains("connection: keep-alive"))
                            socket->disconnectFromHost();
                    };
                    if (script.headDelayMs > 0)
                        QTimer::singleShot(script.headDelayMs, socket, answer);
                    else
                        answer();
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

RawHttpStandIn::~RawHttpStandIn() = default;

QString RawHttpStandIn::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_->serverPort()); }

}  // namespace tallyhorn::test
