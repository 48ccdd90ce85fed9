#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <memory>

class QTcpServer;

namespace tallyhorn::test {

// A TCP relay on 127.0.0.1 in front of a loopback server: each client connection gets its own
// upstream connection and bytes pass both ways unchanged. On request it cuts a connection once
// a request carrying a marker has gone upstream, as the first bytes of the answer come back: the
// server has done the work, the client hears only a broken connection.
class TcpRelay : public QObject {
public:
    explicit TcpRelay(QUrl upstream);
    ~TcpRelay() override;

    // "http://127.0.0.1:<port>" of the relay.
    QString baseUrl() const;
    // The next `count` requests whose bytes hold `marker` lose their answer.
    void dropAnswers(int count, QByteArray marker) {
        dropsLeft_ = count;
        marker_ = std::move(marker);
    }
    // Answers dropped so far.
    int cuts() const { return cuts_; }

private:
    void accept();

    QUrl upstream_;
    std::unique_ptr<QTcpServer> server_;
    int dropsLeft_ = 0;
    QByteArray marker_;
    int cuts_ = 0;
};

}  // namespace tallyhorn::test
