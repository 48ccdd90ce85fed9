#pragma once

#include "app/overlay/overlay_request_head.h"

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace tallyhorn {

// The overlay's HTTP/1.1 listener on 127.0.0.1. It reads each request head within a fixed size,
// asks whether the Host is its own before it reads anything more, and takes no body beyond a few
// bytes (the overlay's routes read none): a request that would make it hold more is answered
// with an error and its connection closed. Everything runs on the event loop.
class OverlayHttpServer : public QObject {
    Q_OBJECT
public:
    using Request = OverlayRequest;
    struct Response {
        int status = 200;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };
    using Handler = std::function<Response(const Request&)>;
    using HostCheck = std::function<bool(const QByteArray& host)>;

    // The bytes of a request head (request line and headers) one request may send.
    static constexpr qsizetype maxHeadBytes = 16 * 1024;
    // The body a request may carry; it is read and dropped.
    static constexpr qint64 maxBodyBytes = 1024;
    // Connections open at once, so that idle clients cannot take the file descriptors the
    // program needs for its own files. A connection past it closes the one that has waited
    // longest for nothing: clients that hold connections idle never keep a new request out.
    static constexpr int maxConnections = 64;
    // How long a connection may stay without a complete request.
    static constexpr std::chrono::seconds idleLimit{15};
    // How long a connection answered for the last time stays open for the answer to be read.
    static constexpr std::chrono::milliseconds closeGrace{500};

    OverlayHttpServer(Handler handler, HostCheck isOwnHost, QObject* parent = nullptr);
    ~OverlayHttpServer() override;

    // Listens on 127.0.0.1 at the port; false when it cannot.
    bool listen(quint16 port);
    QString errorString() const;

private:
    struct Connection;
    void onNewConnection();
    void onReadable(Connection& connection);
    void write(Connection& connection, const Response& response, bool close);
    void closeAfterAnswer(Connection& connection);
    // Closes the connection that is of least use now, to make room for a new one.
    void evictOne();

    Handler handler_;
    HostCheck isOwnHost_;
    QTcpServer* server_;
    std::vector<std::shared_ptr<Connection>> open_;
    QElapsedTimer clock_;  // the connections' activity times
    bool evictionLogged_ = false;
};

}  // namespace tallyhorn
