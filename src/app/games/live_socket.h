#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QWebSocket;

namespace tallyhorn {

class Clock;

// One open WebSocket of a live game: text frames in and out, a keep-alive ping on the clock, and
// the close code once the stream has ended. Made open by LiveGameApiService::connect.
class LiveSocket : public QObject {
    Q_OBJECT
public:
    // Takes an open socket; pings it every `pingEvery` on `clock` until it closes.
    LiveSocket(QWebSocket* socket, Clock& clock, std::chrono::milliseconds pingEvery);
    ~LiveSocket() override;

    bool isOpen() const;
    // Writes one text frame; false when the socket is not open or the write fails.
    bool sendText(const std::string& text);
    // The close code of an ended stream (nothing while open, or when none was given).
    std::optional<int> closeCode() const { return closeCode_; }
    bool isFinished() const { return finished_; }
    // Closes the socket (normal closure); `finished` follows.
    void close();
    // Starts delivering: frames and the end that came before are handed on first, on a later
    // turn of the event loop. Until then they wait here, so nothing is lost between the opening
    // and the owner's first look.
    void listen();
    // Stops the ping and closes without telling anyone; the owner lets go of the socket next.
    void shutdown();

signals:
    void textReceived(const QString& text);
    // The stream has ended; emitted once.
    void finished();

private:
    void schedulePing();
    void onDisconnected();
    void onText(const QString& text);
    void deliverBacklog();

    QWebSocket* socket_;
    Clock& clock_;
    std::chrono::milliseconds pingEvery_;
    std::uint64_t pingTimer_ = 0;
    std::optional<int> closeCode_;
    bool finished_ = false;
    bool listening_ = false;
    bool shutDown_ = false;
    bool finishDelivered_ = false;
    QStringList backlog_;
};

}  // namespace tallyhorn
