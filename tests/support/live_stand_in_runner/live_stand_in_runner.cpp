// The stand-ins of the maker's API server (the live-game endpoints and the list sync, share and
// match routes), the cloud identity service and the document store as a program of their own,
// for trying two program windows against each other by hand. It prints the environment the
// windows need and serves until it is stopped. Accounts: alice@example.test and
// bob@example.test, password "password1", usernames "alice" and "bob".
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QTextStream>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <csignal>
#include <memory>

#include "support/servers/document_store_stand_in.h"
#include "support/servers/identity_stand_in.h"
#include "support/servers/live_game_stand_in.h"
#include "support/servers/mirror_stand_in.h"

namespace {

// One address for the maker's API server in front of its two stand-ins: the live-game paths go
// to the live-game stand-in, everything else to the mirror stand-in. Requests are read one at a
// time (the client does not pipeline), so each goes to the stand-in its path names; after a
// WebSocket upgrade the connection is a plain tunnel.
class ApiFront : public QObject {
public:
    ApiFront(quint16 livePort, quint16 mirrorPort) : livePort_(livePort), mirrorPort_(mirrorPort) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection()) serve(client);
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

private:
    struct Connection {
        QTcpSocket* client = nullptr;
        QTcpSocket* upstream = nullptr;
        quint16 upstreamPort = 0;
        QByteArray pending;  // client bytes not yet forwarded
        qint64 bodyLeft = 0; // bytes of the current request's body still to forward
        bool tunnel = false;
    };

    void serve(QTcpSocket* client) {
        client->setParent(this);
        auto connection = std::make_shared<Connection>();
        connection->client = client;
        connect(client, &QTcpSocket::readyRead, this, [this, connection] {
            connection->pending += connection->client->readAll();
            pump(connection);
        });
        connect(client, &QTcpSocket::disconnected, this, [connection] {
            if (connection->upstream) connection->upstream->disconnectFromHost();
            connection->client->deleteLater();
        });
    }

    void pump(const std::shared_ptr<Connection>& connection) {
        Connection& c = *connection;
        while (!c.pending.isEmpty()) {
            if (c.tunnel || c.bodyLeft > 0) {
                const qint64 take = c.tunnel ? c.pending.size() : std::min<qint64>(c.bodyLeft, c.pending.size());
                c.upstream->write(c.pending.left(take));
                c.pending.remove(0, take);
                if (!c.tunnel) c.bodyLeft -= take;
                continue;
            }
            const qsizetype end = c.pending.indexOf("\r\n\r\n");
            if (end < 0) return;  // the head is not complete yet
            const QByteArray head = c.pending.left(end + 4);
            c.pending.remove(0, end + 4);
            const QList<QByteArray> lines = head.split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            const QByteArray path = requestLine.value(1);
            bool upgrade = false;
            for (const QByteArray& line : lines) {
                const QByteArray lower = line.trimmed().toLower();
                if (lower.startsWith("content-length:")) c.bodyLeft = lower.mid(15).trimmed().toLongLong();
                if (lower.startsWith("upgrade:") && lower.contains("websocket")) upgrade = true;
            }
            const quint16 port = path.startsWith("/api/live-games") ? livePort_ : mirrorPort_;
            if (!c.upstream || c.upstreamPort != port) openUpstream(connection, port);
            c.upstream->write(head);
            if (upgrade) c.tunnel = true;
        }
    }

    void openUpstream(const std::shared_ptr<Connection>& connection, quint16 port) {
        Connection& c = *connection;
        // An earlier upstream has answered its last request already; it is let go.
        if (c.upstream) c.upstream->disconnectFromHost();
        auto* up = new QTcpSocket(this);
        QTcpSocket* client = c.client;
        connect(up, &QTcpSocket::readyRead, client, [client, up] { client->write(up->readAll()); });
        const std::weak_ptr<Connection> weak = connection;
        connect(up, &QTcpSocket::disconnected, this, [weak, up] {
            // A tunnel ends with its upstream; a plain connection just moves on.
            if (auto c = weak.lock(); c && c->upstream == up && c->tunnel) c->client->disconnectFromHost();
            up->deleteLater();
        });
        up->connectToHost(QHostAddress::LocalHost, port);
        // Written bytes wait in the socket until it connects.
        up->waitForConnected(2000);
        c.upstream = up;
        c.upstreamPort = port;
    }

    QTcpServer server_;
    quint16 livePort_;
    quint16 mirrorPort_;
};

quint16 portOf(const QString& base) { return static_cast<quint16>(base.section(':', -1).toUInt()); }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    tallyhorn::test::LiveGameStandIn live;
    tallyhorn::test::MirrorStandIn mirror;
    tallyhorn::test::IdentityStandIn identity;
    tallyhorn::test::DocumentStoreStandIn docstore(identity);
    // The identity stand-in's tokens live an hour from a fixed moment unless told the time.
    identity.nowSeconds = QDateTime::currentSecsSinceEpoch();
    identity.lifetimeSeconds = 12 * 3600;
    for (const char* name : {"alice", "bob"}) {
        identity.addAccount(std::string(name) + "@example.test", "password1", name);
        docstore.setDocument(std::string("users/") + name, nlohmann::json{{"username", {{"stringValue", name}}}});
    }
    identity.installEnvironment();
    docstore.installEnvironment();
    ApiFront front(portOf(live.baseUrl()), portOf(mirror.baseUrl()));
    QTextStream out(stdout);
    out << "export TALLYHORN_API_BASE=" << front.baseUrl() << '\n';
    for (const char* name : {"TALLYHORN_IDENTITY_BASE", "TALLYHORN_TOKEN_BASE", "TALLYHORN_DOCSTORE_BASE", "FIREBASE_API_KEY",
                             "FIREBASE_PROJECT_ID"})
        out << "export " << name << '=' << qgetenv(name) << '\n';
    out.flush();
    return app.exec();
}
