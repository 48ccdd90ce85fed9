#include "app/shell/single_instance.h"

#include "core/util/log.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QTimer>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

namespace tallyhorn {

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), serverName_(std::move(serverName)), server_(new QLocalServer(this)) {
    // Only the same user may hand links to the running program.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName() {
    const QString overridden = qEnvironmentVariable("TALLYHORN_INSTANCE_NAME");
    if (!overridden.isEmpty()) return overridden;
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
    // A hash keeps odd characters of user names out of the socket's file name.
    const QByteArray hash = QCryptographicHash::hash(user.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral("tallyhorn-") + QString::fromLatin1(hash);
}

bool SingleInstance::forwardToRunning(const QString& serverName, const QStringList& links, std::chrono::milliseconds timeout) {
    QLocalSocket socket;
    socket.connectToServer(serverName, QIODevice::WriteOnly);
    if (!socket.waitForConnected(static_cast<int>(timeout.count()))) return false;
    QByteArray message;
    for (const QString& link : links) {
        QString line = link;
        line.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        message += line.toUtf8() + '\n';
    }
    if (message.isEmpty()) message = "\n";  // an activation without a link
    socket.write(message);
    if (!socket.waitForBytesWritten(static_cast<int>(timeout.count()))) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(static_cast<int>(timeout.count()));
    return true;
}

bool SingleInstance::listen() {
    if (server_->isListening()) return true;
    if (server_->listen(serverName_)) return true;
    if (server_->serverError() == QAbstractSocket::AddressInUseError) {
        // A socket file left by a program that ended without closing it: nobody answers there.
        QLocalSocket probe;
        probe.connectToServer(serverName_);
        if (probe.waitForConnected(300)) return false;
        QLocalServer::removeServer(serverName_);
        if (server_->listen(serverName_)) return true;
    }
    Log::warning("Single-instance listener unavailable: " + server_->errorString().toStdString());
    return false;
}

bool SingleInstance::isListening() const { return server_->isListening(); }

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        // Set once the connection broke a rule: what it sent is not acted on.
        auto refused = std::make_shared<bool>(false);
        // A later start writes its links at once and closes; one that stays silent is cut off.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket, buffer, refused] {
            Log::warning("Closed an idle connection on the single-instance socket");
            *refused = true;
            buffer->clear();
            socket->abort();
        });
        idle->start(static_cast<int>(idleTimeout_.count()));
        connect(socket, &QLocalSocket::readyRead, this, [socket, buffer, refused, idle] {
            if (*refused) {
                socket->readAll();
                return;
            }
            idle->start();
            buffer->append(socket->readAll());
            if (buffer->size() > maxMessageBytes) {
                Log::warning("Dropped an over-long message on the single-instance socket");
                *refused = true;
                buffer->clear();
                socket->abort();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer, refused, idle] {
            idle->stop();
            socket->deleteLater();
            if (*refused) return;
            buffer->append(socket->readAll());
            if (buffer->size() > maxMessageBytes) {
                Log::warning("Dropped an over-long message on the single-instance socket");
                return;
            }
            emit activationRequested();
            for (const QByteArray& line : buffer->split('\n')) {
                const QString link = QString::fromUtf8(line).trimmed();
                if (!link.isEmpty()) emit linkReceived(link);
            }
        });
    }
}

}  // namespace tallyhorn
