#pragma once

#include <QtCore/QString>

#include <memory>

class QSslServer;

namespace tallyhorn::test {

// A TLS server on 127.0.0.1 presenting a self-signed certificate that no client trusts: every
// handshake with a verifying client fails. Counts the connections it accepted.
class BadTlsPeer {
public:
    // Listens on `address`, a loopback address (127.0.0.1 unless given).
    explicit BadTlsPeer(QString address = QStringLiteral("127.0.0.1"));
    ~BadTlsPeer();

    // "https://<address>:<port>".
    QString baseUrl() const;
    int connections() const { return connections_; }

private:
    QString address_;
    std::unique_ptr<QSslServer> server_;
    int connections_ = 0;
};

}  // namespace tallyhorn::test
