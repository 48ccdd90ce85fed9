#include "app/overlay/overlay_http_server.h"

#include "app/overlay/overlay_request_head.h"
#include "core/util/log.h"

#include <QtCore/QTimer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace tallyhorn {
namespace {

QByteArray overlayReason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    default: return "Status";
    }
}

}  // namespace

// One client connection: the bytes of the request under way and what is left of a body to drop.
struct OverlayHttpServer::Connection {
    QTcpSocket* socket = nullptr;
    QTimer* idle = nullptr;
    QByteArray head;         // bytes of the current request head read so far
    qint64 bodyToDrop = 0;   // bytes of the current request's body still to be read and dropped
    std::unique_ptr<Request> waiting;  // a request whose small body is still being dropped
    bool closeAfter = false;
    bool draining = false;   // answered for the last time: what still arrives is dropped
    qint64 lastActive = 0;   // when it last sent anything, on the server's steady clock
    // Nothing of a request under way: closing it loses nobody an answer.
    bool quiet() const { return head.isEmpty() && !waiting; }
};

OverlayHttpServer::OverlayHttpServer(Handler handler, HostCheck isOwnHost, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), isOwnHost_(std::move(isOwnHost)), server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &OverlayHttpServer::onNewConnection);
    clock_.start();
}

OverlayHttpServer::~OverlayHttpServer() = default;

bool OverlayHttpServer::listen(quint16 port) { return server_->listen(QHostAddress::LocalHost, port); }

QString OverlayHttpServer::errorString() const { return server_->errorString(); }

void OverlayHttpServer::onNewConnection() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        // Each connection holds a file descriptor the program's own saves need too.
        if (open_.size() >= static_cast<std::size_t>(maxConnections)) evictOne();
        // Qt would otherwise read whatever arrives into memory; past this the sender waits.
        socket->setReadBufferSize(2 * maxHeadBytes);
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connection->lastActive = clock_.elapsed();
        connection->idle = new QTimer(socket);
        connection->idle->setSingleShot(true);
        connect(connection->idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        connection->idle->start(std::chrono::duration_cast<std::chrono::milliseconds>(idleLimit));
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] {
            connection->lastActive = clock_.elapsed();
            onReadable(*connection);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The socket owns what the connection needs; the record goes with the socket's signals.
        connect(socket, &QObject::destroyed, this, [this, connection] {
            connection->socket = nullptr;
            std::erase(open_, connection);
            if (open_.size() < static_cast<std::size_t>(maxConnections)) evictionLogged_ = false;
        });
        open_.push_back(std::move(connection));
    }
}

void OverlayHttpServer::evictOne() {
    // First a connection already answered for the last time, then the one idle the longest,
    // and only when every one is inside a request, the one that sent nothing for the longest.
    auto rank = [](const Connection& c) { return c.draining ? 0 : c.quiet() ? 1 : 2; };
    auto victim = std::min_element(open_.begin(), open_.end(), [&](const auto& a, const auto& b) {
        return std::pair(rank(*a), a->lastActive) < std::pair(rank(*b), b->lastActive);
    });
    if (victim == open_.end()) return;
    if (!evictionLogged_) Log::warning("Overlay server: too many connections; closing the longest idle ones");
    evictionLogged_ = true;
    std::shared_ptr<Connection> connection = *victim;
    open_.erase(victim);
    if (QTcpSocket* socket = connection->socket) {
        socket->abort();
        socket->deleteLater();
    }
}

void OverlayHttpServer::onReadable(Connection& c) {
    QTcpSocket* socket = c.socket;
    if (socket && c.draining) {
        socket->readAll();
        return;
    }
    while (socket && socket->state() == QAbstractSocket::ConnectedState) {
        if (c.waiting) {
            // Drop the small body of the request in hand, then answer it.
            const QByteArray dropped = socket->read(c.bodyToDrop);
            c.bodyToDrop -= dropped.size();
            if (c.bodyToDrop > 0) return;
            const std::unique_ptr<Request> request = std::move(c.waiting);
            write(c, handler_(*request), c.closeAfter);
            continue;
        }
        const OverlayHeadProgress progress = readOverlayHeadLines(*socket, c.head, maxHeadBytes);
        if (progress == OverlayHeadProgress::waiting) return;
        if (progress == OverlayHeadProgress::tooLarge) {
            write(c, Response{431, {}, {}}, true);
            return;
        }

        // A complete head: the request line and the headers.
        std::optional<OverlayRequestHead> read = readOverlayRequestHead(c.head, maxBodyBytes);
        c.head.clear();
        if (!read) {
            write(c, Response{400, {}, {}}, true);
            return;
        }
        Request& request = read->request;
        const qint64 contentLength = read->contentLength;
        const bool chunked = read->chunked;
        const bool close = read->close;
        c.idle->start();
        // The Host first: a page of another site learns nothing and sends nothing further.
        if (!isOwnHost_(request.host)) {
            write(c, handler_(request), true);
            return;
        }
        if (chunked || contentLength > maxBodyBytes) {
            write(c, Response{413, {}, {}}, true);
            return;
        }
        if (contentLength > 0) {
            c.waiting = std::make_unique<Request>(std::move(request));
            c.bodyToDrop = contentLength;
            c.closeAfter = close;
            continue;
        }
        write(c, handler_(request), close);
        if (close) return;
    }
}

// Closing at once with unread bytes would reset the connection, and the client could lose the
// answer: what still comes is read and dropped for a moment, then the connection is closed.
void OverlayHttpServer::closeAfterAnswer(Connection& c) {
    c.waiting.reset();
    c.draining = true;
    QTcpSocket* socket = c.socket;
    socket->readAll();
    c.idle->stop();
    QTimer::singleShot(closeGrace, socket, [socket] { socket->disconnectFromHost(); });
}

void OverlayHttpServer::write(Connection& c, const Response& response, bool close) {
    QTcpSocket* socket = c.socket;
    if (!socket) return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " " + overlayReason(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    out += response.body;
    socket->write(out);
    if (close) closeAfterAnswer(c);
}

}  // namespace tallyhorn
