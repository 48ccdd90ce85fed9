#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <vector>

class QTcpServer;

namespace tallyhorn::test {

// A scripted HTTP peer on 127.0.0.1 for faults a real server will not make: each connection reads
// one request head and answers with `head` at once or after `headDelayMs`, then `body`, then
// either closes or stalls (keeps the connection open, sending nothing). Counts connections.
class RawHttpStandIn {
public:
    struct Script {
        QByteArray head;              // status line and headers, ending in a blank line
        QByteArray body;
        int headDelayMs = 0;
        bool stallAfterBody = false;  // keep the connection open without finishing the body
        int trickleMs = 0;            // > 0: the body goes out one byte per this many ms
    };

    explicit RawHttpStandIn(Script script);
    ~RawHttpStandIn();

    void setScript(Script script) { script_ = std::move(script); }
    QString baseUrl() const;
    int connections() const { return connections_; }
    int requests() const { return requests_; }

private:
    Script script_;
    std::unique_ptr<QTcpServer> server_;
    int connections_ = 0;
    int requests_ = 0;
};

}  // namespace tallyhorn::test
