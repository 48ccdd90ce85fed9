/*
 * Wraps a QWebSocket so that its owner can attach late: frames and the end of the stream are held
 * until listen, whose queued deliverBacklog hands them on. With the backlog empty, later frames
 * pass straight through onText. A ping timer re-arms itself while the socket is open.
 */
#include "app/games/live_socket.h"

#include <QtWebSockets/QWebSocket>

#include "app/util/clock.h"

namespace tallyhorn {

LiveSocket::LiveSocket(QWebSocket* socket, Clock& clock, std::chrono::milliseconds pingEvery)
    : socket_(socket), clock_(clock), pingEvery_(pingEvery) {
    socket_->setParent(nullptr);
    connect(socket_, &QWebSocket::textMessageReceived, this, &LiveSocket::onText);
    connect(socket_, &QWebSocket::disconnected, this, &LiveSocket::onDisconnected);
    // A socket that dropped before the connects above will not signal again, so its end is
    // recorded by a queued call, after the constructor has returned.
    if (socket_->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(this, &LiveSocket::onDisconnected, Qt::QueuedConnection);
    else
        schedulePing();
}

LiveSocket::~LiveSocket() {
    shutdown();
    // Deleted later: this may run inside one of the socket's own signals.
    socket_->deleteLater();
}

void LiveSocket::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    if (pingTimer_) clock_.cancel(pingTimer_);
    pingTimer_ = 0;
    // Cut before the close below, or that close would come back through onDisconnected and could
    // emit finished.
    QObject::disconnect(socket_, nullptr, this, nullptr);
    if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->close();
}

bool LiveSocket::isOpen() const { return !finished_ && !shutDown_ && socket_->state() == QAbstractSocket::ConnectedState; }

bool LiveSocket::sendText(const std::string& text) {
    if (!isOpen()) return false;
    const qint64 sent = socket_->sendTextMessage(QString::fromStdString(text));
    // An empty text may report zero bytes written, which is not a failure.
    return sent > 0 || text.empty();
}

void LiveSocket::close() {
    if (finished_ || shutDown_) return;
    socket_->close();
}

void LiveSocket::schedulePing() {
    pingTimer_ = clock_.schedule(pingEvery_, [this] {
        pingTimer_ = 0;
        if (!isOpen()) return;
        socket_->ping();
        schedulePing();
    });
}

void LiveSocket::onDisconnected() {
    if (finished_) return;
    finished_ = true;
    if (pingTimer_) clock_.cancel(pingTimer_);
    pingTimer_ = 0;
    const int code = static_cast<int>(socket_->closeCode());
    // A stream that broke without a close frame reports "abnormal closure".
    if (code != 0) closeCode_ = code;
    // The end is only recorded here; deliverBacklog emits finished after the waiting frames.
    if (!listening_) return;
    finishDelivered_ = true;
    emit finished();
}

void LiveSocket::onText(const QString& text) {
    // Frames that arrive between listen and the queued delivery join the backlog too: with A and B
    // waiting, C emitted directly would overtake them.
    if (!listening_ || !backlog_.isEmpty()) {
        backlog_.append(text);
        return;
    }
    emit textReceived(text);
}

void LiveSocket::listen() {
    if (listening_) return;
    listening_ = true;
    QMetaObject::invokeMethod(this, &LiveSocket::deliverBacklog, Qt::QueuedConnection);
}

void LiveSocket::deliverBacklog() {
    while (!backlog_.isEmpty()) {
        const QString text = backlog_.takeFirst();
        emit textReceived(text);
    }
    if (finished_ && !finishDelivered_) {
        finishDelivered_ = true;
        emit finished();
    }
}

}  // namespace tallyhorn
