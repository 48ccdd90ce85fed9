/*
 * Cuts HTTP/1.1 requests out of the bytes arriving on loopback sockets and answers them through
 * the handler given at construction. Every connection has its own buffer, which `serve` drains one
 * request at a time, recording each request before the handler sees it. An answer marked `hold` is
 * kept with its socket until `releaseHeld`; others are written at once. Everything runs in Qt
 * signal callbacks, so the event loop must turn for a connection to be accepted or read.
 */
#include "support/servers/scripted_http_server.h"

#include <QtCore/QUrl>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <stdexcept>

namespace tallyhorn::test {
namespace {

QByteArray reasonOf(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace

ScriptedHttpServer::ScriptedHttpServer(Handler handler, QString address)
    : handler_(std::move(handler)), address_(std::move(address)), server_(std::make_unique<QTcpServer>()) {
    const QHostAddress host(address_);
    // Text that is no IP address gives a null QHostAddress, which is not loopback either, so it
    // ends here too.
    if (!host.isLoopback()) throw std::invalid_argument("scripted stand-ins listen on loopback addresses only");
    // Port 0 lets the system pick a free port, which `baseUrl` reads back; servers running side by
    // side do not collide.
    if (!server_->listen(host, 0)) throw std::runtime_error("scripted stand-in could not listen");
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                serve(socket, buffer);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

ScriptedHttpServer::~ScriptedHttpServer() = default;

QString ScriptedHttpServer::baseUrl() const { return QStringLiteral("http://%1:%2").arg(address_).arg(server_->serverPort()); }

int ScriptedHttpServer::countRequests(const QString& prefix) const {
    int n = 0;
    for (const auto& r : requests_) n += r.path.startsWith(prefix);
    return n;
}

// Loops because one read may bring several requests. When the head or body is still incomplete it
// returns with the buffer untouched, and the next readyRead parses that request again from its
// start.
void ScriptedHttpServer::serve(QTcpSocket* socket, const std::shared_ptr<QByteArray>& buffer) {
    while (true) {
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        StandInRequest request;
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            const std::string name = line.left(colon).trimmed().toLower().toStdString();
            const std::string value = line.mid(colon + 1).trimmed().toStdString();
            request.headers[name] = value;
            if (name == "content-length") length = std::stoll(value);
        }
        // The 4 is the blank-line separator: with `end` at 60 and a Content-Length of 10, the
        // request is whole at 74 bytes.
        if (buffer->size() < end + 4 + length) return;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0).toStdString();
        const QByteArray target = first.value(1);
        const qsizetype question = target.indexOf('?');
        // Only the path is decoded: "/a%20b?x=%20" gives the path "/a b" and the query "x=%20".
        request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
        request.query = question < 0 ? QString() : QString::fromLatin1(target.mid(question + 1));
        request.body = buffer->mid(end + 4, length);
        // Taken out before the handler runs, so a handler that turns the event loop cannot have
        // the same request served twice.
        buffer->remove(0, end + 4 + length);
        requests_.push_back(request);
        StandInResponse response = handler_(request);
        if (response.hold)
            held_.push_back({QPointer<QTcpSocket>(socket), std::move(response)});
        else
            write(socket, response);
    }
}

void ScriptedHttpServer::write(QTcpSocket* socket, const StandInResponse& response) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " " + reasonOf(response.status) + "\r\n";
    bool hasType = false;
    for (const auto& [name, value] : response.headers) {
        out += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
        hasType = hasType || QByteArray::fromStdString(name).toLower() == "content-type";
    }
    // A content type from the handler wins, however its name is capitalised.
    if (!hasType) out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + response.body;
    socket->write(out);
    socket->flush();
}

void ScriptedHttpServer::releaseHeld() {
    // Emptied first, so an answer held while these are being written waits for the next call.
    std::vector<Held> held = std::move(held_);
    held_.clear();
    // The QPointer is null once a disconnected socket has been deleted; that answer is dropped.
    for (Held& h : held)
        if (h.socket) write(h.socket, h.response);
}

}  // namespace tallyhorn::test
