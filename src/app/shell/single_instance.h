#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace tallyhorn {

// One running program per user: the first start listens on a local socket; a later start hands
// its links (the command-line argument) to it and ends. The socket is readable by its user only.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The bytes one connection may send; longer messages are cut off and dropped.
    static constexpr qint64 maxMessageBytes = 1 << 20;
    // Connections held at once. One more closes the oldest unheard, so that idle clients never
    // keep a later start from handing over its links.
    static constexpr int maxConnections = 16;

    explicit SingleInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket of the user's instance (TALLYHORN_INSTANCE_NAME names another one, for tests).
    static QString defaultServerName();
    // The socket of an instance: a path in the user's runtime folder (XDG_RUNTIME_DIR, else a
    // private folder of the user's in the temporary folder), its file name made from a hash of
    // `instance`; a bare name where the platform's local sockets are not files.
    static QString serverNameFor(const QString& instance);

    // Hands `links` to a running instance; true when one took them (it also raises its window).
    static bool forwardToRunning(const QString& serverName, const QStringList& links,
                                 std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

    // Starts listening; false when the name cannot be had (another instance took it meanwhile).
    bool listen();
    bool isListening() const;
    // How long a connection may stay open without having sent its whole message before it is
    // closed unheard, counted from its start (a few seconds by default; tests shorten it).
    void setIdleTimeout(std::chrono::milliseconds timeout) { idleTimeout_ = timeout; }
    const QString& serverName() const { return serverName_; }

signals:
    // A link that another start handed over (one signal per non-empty line).
    void linkReceived(const QString& link);
    // Another start asked for the window.
    void activationRequested();

private:
    void onNewConnection();

    QString serverName_;
    QLocalServer* server_;
    std::chrono::milliseconds idleTimeout_{5000};
    struct Open {
        QLocalSocket* socket;
        std::shared_ptr<bool> refused;
    };
    std::vector<Open> open_;  // in the order they came
};

}  // namespace tallyhorn
