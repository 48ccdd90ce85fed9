#pragma once

#include "support/servers/loopback_server.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <vector>

class QSslCertificate;
class QTcpServer;
class QTcpSocket;

namespace tallyhorn::test {

// A small HTTP/1.1 server on 127.0.0.1 for stand-ins that must answer late: a handler's answer
// marked `hold` waits, its connection open, until the test calls `releaseHeld` (a slow server
// on a fake clock). Keeps connections alive and records every request with method and body.
class ScriptedHttpServer {
public:
    using Handler = std::function<StandInResponse(const StandInRequest&)>;

    enum class Transport { plain, tls };

    // Listens on `address`, a loopback address (127.0.0.1 unless given). Over TLS it presents
    // `testCertificate()`.
    explicit ScriptedHttpServer(Handler handler, QString address = QStringLiteral("127.0.0.1"), Transport transport = Transport::plain);

    // The certificate of TLS stand-ins: self-signed, for "secure.stand-in.invalid" and 127.0.0.1.
    static QSslCertificate testCertificate();
    // While it lives, the process's default TLS configuration trusts `testCertificate()`.
    class TrustTestCertificate {
    public:
        TrustTestCertificate();
        ~TrustTestCertificate();
        TrustTestCertificate(const TrustTestCertificate&) = delete;
        TrustTestCertificate& operator=(const TrustTestCertificate&) = delete;

    private:
        struct Saved;
        std::unique_ptr<Saved> saved_;
    };
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    // "http://<address>:<port>" ("https://..." over TLS).
    QString baseUrl() const;
    const std::vector<StandInRequest>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    // How many requests had a path beginning with `prefix`.
    int countRequests(const QString& prefix) const;

    int heldCount() const { return static_cast<int>(held_.size()); }
    // Sends every held answer.
    void releaseHeld();

private:
    void serve(QTcpSocket* socket, const std::shared_ptr<QByteArray>& buffer);
    static void write(QTcpSocket* socket, const StandInResponse& response);

    struct Held {
        QPointer<QTcpSocket> socket;
        StandInResponse response;
    };
    Handler handler_;
    QString address_;
    Transport transport_;
    std::unique_ptr<QTcpServer> server_;
    std::vector<StandInRequest> requests_;
    std::vector<Held> held_;
};

}  // namespace tallyhorn::test
