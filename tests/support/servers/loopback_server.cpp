/*
 * Runs a real HTTP server on the loopback interface and turns its traffic into plain records that
 * a test handler can answer. A request is copied into a StandInRequest, logged in requests_,
 * passed to handler_, and the StandInResponse that comes back is written out or, for a hanging
 * answer, parked in held_. No routes are registered, so Qt's missing handler receives all
 * requests. Requests are served from the Qt event loop, so that loop has to run while a client
 * waits.
 */
#include "support/servers/loopback_server.h"

#include <QtHttpServer/QHttpServer>
#include <QtHttpServer/QHttpServerRequest>
#include <QtHttpServer/QHttpServerResponder>
#include <QtNetwork/QHostAddress>

#include <stdexcept>

namespace tallyhorn::test {
namespace {

std::string methodName(QHttpServerRequest::Method method) {
    switch (method) {
        case QHttpServerRequest::Method::Get: return "GET";
        case QHttpServerRequest::Method::Put: return "PUT";
        case QHttpServerRequest::Method::Delete: return "DELETE";
        case QHttpServerRequest::Method::Post: return "POST";
        case QHttpServerRequest::Method::Head: return "HEAD";
        case QHttpServerRequest::Method::Options: return "OPTIONS";
        case QHttpServerRequest::Method::Patch: return "PATCH";
        default: return "OTHER";
    }
}

}  // namespace

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)), server_(std::make_unique<QHttpServer>()) {
    server_->setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        StandInRequest seen;
        seen.method = methodName(request.method());
        seen.body = request.body();
        seen.path = request.url().path(QUrl::FullyDecoded);
        seen.rawPath = request.url().path(QUrl::FullyEncoded);
        seen.query = request.url().query(QUrl::FullyEncoded);
        // Names are lowered here because StandInRequest::header looks them up as given. A name
        // sent twice keeps the value that comes later.
        for (const auto& [name, value] : request.headers())
            seen.headers[name.toLower().toStdString()] = value.toStdString();
        // Logged before the handler runs, so the handler can already find the request in the log
        // and hanging requests are counted too.
        requests_.push_back(seen);
        const StandInResponse reply = handler_(seen);
        if (reply.hang) {
            held_.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
            return;
        }
        responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
        // The name is compared in lower case, so a handler's "content-type" also stops the default
        // from being added.
        bool hasType = false;
        for (const auto& [name, value] : reply.headers) {
            responder.writeHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
            if (QByteArray::fromStdString(name).toLower() == "content-type") hasType = true;
        }
        if (!hasType) responder.writeHeader("Content-Type", "application/octet-stream");
        responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        responder.writeBody(reply.body);
    });
    // Port 0 lets the system pick a free port; listen returns the chosen one, or 0 on failure.
    port_ = server_->listen(QHostAddress::LocalHost, 0);
    if (port_ == 0) throw std::runtime_error("loopback stand-in could not listen");
}

LoopbackServer::~LoopbackServer() {
    held_.clear();  // before the server that owns their connections
}

QString LoopbackServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

int LoopbackServer::countRequests(const QString& prefix) const {
    int n = 0;
    for (const auto& r : requests_)
        if (r.path.startsWith(prefix)) ++n;
    return n;
}

}  // namespace tallyhorn::test
