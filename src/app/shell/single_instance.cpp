#include "app/shell/single_instance.h"

#include "core/util/log.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tallyhorn {
namespace {

QString instanceHash(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

#ifdef Q_OS_UNIX
// A real folder (not a link) of this user that nobody else may enter.
bool isPrivateFolder(const QString& path, bool tighten) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
    if ((info.st_mode & 077) == 0) return true;
    return tighten && ::chmod(encoded.constData(), 0700) == 0;
}

// The user's runtime folder, else a private folder of the user's own in the temporary folder;
// empty when neither can be had.
QString privateSocketFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime, false)) return runtime;
    const QString base = QDir::tempPath() + QStringLiteral("/tallyhorn-") + QString::number(::getuid());
    // Another user may have taken the name first: the next one is tried.
    for (int n = 0; n < 8; ++n) {
        const QString folder = n == 0 ? base : base + QLatin1Char('-') + QString::number(n);
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) continue;
        if (isPrivateFolder(folder, true)) return folder;
    }
    return {};
}
#endif

}  // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), serverName_(std::move(serverName)), server_(new QLocalServer(this)) {
    // Only the same user may hand links to the running program.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName() {
    const QString overridden = qEnvironmentVariable("TALLYHORN_INSTANCE_NAME");
    if (!overridden.isEmpty()) return serverNameFor(overridden);
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
    return serverNameFor(QStringLiteral("user:") + user);
}

QString SingleInstance::serverNameFor(const QString& instance) {
    // A hash keeps odd characters out of the name; the prefix and ending keep it from meeting
    // any file another program or user put there.
    const QString name = QStringLiteral("tallyhorn-") + instanceHash(instance) + QStringLiteral(".socket");
#ifdef Q_OS_UNIX
    const QString folder = privateSocketFolder();
    if (!folder.isEmpty()) return folder + QLatin1Char('/') + name;
    Log::warning("No private folder for the single-instance socket; using the shared temporary folder");
#endif
    return name;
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
        // A later start connects once; a flood of idle connections would hold descriptors. The
        // oldest goes unheard, so that the newest, a start with links to hand over, gets in.
        if (open_.size() >= static_cast<std::size_t>(maxConnections)) {
            const Open oldest = open_.front();
            open_.erase(open_.begin());
            Log::warning("Closed the oldest connection on the single-instance socket to make room");
            *oldest.refused = true;
            oldest.socket->abort();
        }
        auto buffer = std::make_shared<QByteArray>();
        // Set once the connection broke a rule: what it sent is not acted on.
        auto refused = std::make_shared<bool>(false);
        open_.push_back({socket, refused});
        connect(socket, &QObject::destroyed, this, [this, socket] {
            std::erase_if(open_, [socket](const Open& o) { return o.socket == socket; });
        });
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
            // The time runs from the connection, not the last byte: a trickle ends as well.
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
