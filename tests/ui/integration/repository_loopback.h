/*
 * Serves a small fake repository over HTTP on the local machine. The constructor reads one folder
 * into memory, starts listening and wires up the sockets; from then on the event loop drives the
 * work. Request bytes collect on their socket until the headers are complete, the path then picks
 * an answer, and the reply closes the connection. The tree answer hands out the hashes by which a
 * client asks for blobs, so both answers read the same map.
 */
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <map>

namespace tallyhorn::test {

// A loopback stand-in for one GitHub repository branch, just enough for an install through the
// REST API: the latest commit, the repository record, the recursive tree and Base64 blobs
// (under "/api"). The archive host and everything else answer 404, so the installer takes the
// file-by-file road. Each connection carries one request.
class RepositoryLoopback : public QObject {
public:
    // Plain files directly in the folder are taken, so the served tree is flat. One that cannot be
    // opened is left out without an error, and later changes in the folder are not seen.
    RepositoryLoopback(QString owner, QString repo, QString branch, const QString& folder)
        : owner_(std::move(owner)), repo_(std::move(repo)), branch_(std::move(branch)) {
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            QFile file(QDir(folder).filePath(name));
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = file.readAll();
            // The hash covers the bare bytes, without the header Git puts before a blob, so it is
            // not Git's own object id. It has to agree only between the tree and the blob answers.
            const QString sha = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
            files_[name] = {sha, bytes};
        }
        // Port 0 lets the system pick a free port; base() can name it only after this call.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in pieces, so earlier bytes are kept on the socket and
                    // joined with the new ones.
                    QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
                    socket->setProperty("request", buffer);
                    if (!buffer.contains("\r\n\r\n") || socket->property("answered").toBool()) return;
                    socket->setProperty("answered", true);
                    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
                    answer(socket, requestLine.value(1));
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    int blobRequests() const { return blobRequests_; }
    std::size_t fileCount() const { return files_.size(); }

private:
    struct Blob {
        QString sha;
        QByteArray bytes;
    };

    static void reply(QTcpSocket* socket, int status, const QByteArray& body) {
        const QByteArray reason = status == 200 ? "OK" : "Not Found";
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + reason +
                      "\r\nContent-Type: application/json\r\nETag: \"loopback\"\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }
    static QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

    void answer(QTcpSocket* socket, const QByteArray& target) {
        const QUrl url(QString::fromLatin1(target));
        // The query is not part of the path, so a parameter such as ?recursive=1 makes no
        // difference.
        const QString path = url.path(QUrl::FullyDecoded);
        const QString repoPath = QStringLiteral("/api/repos/%1/%2").arg(owner_, repo_);
        if (path == repoPath + QStringLiteral("/commits/") + branch_) {
            reply(socket, 200, json({{"sha", "0123456789abcdef0123456789abcdef01234567"}}));
        } else if (path == repoPath) {
            reply(socket, 200, json({{"name", repo_}, {"default_branch", branch_}}));
        } else if (path == repoPath + QStringLiteral("/git/trees/") + branch_) {
            QJsonArray tree;
            for (const auto& [name, blob] : files_)
                tree.append(QJsonObject{{"path", name}, {"type", "blob"}, {"sha", blob.sha}});
            reply(socket, 200, json({{"tree", tree}, {"truncated", false}}));
        } else if (path.startsWith(repoPath + QStringLiteral("/git/blobs/"))) {
            const QString sha = path.mid(repoPath.size() + 11);
            for (const auto& [name, blob] : files_) {
                // Files with the same bytes share a hash, and the first match answers for them.
                // The counter therefore counts blob answers, not distinct files.
                if (blob.sha != sha) continue;
                ++blobRequests_;
                reply(socket, 200, json({{"sha", sha}, {"encoding", "base64"}, {"content", QString::fromLatin1(blob.bytes.toBase64())}}));
                return;
            }
            reply(socket, 404, json({{"message", "Not Found"}}));
        } else {
            reply(socket, 404, json({{"message", "Not Found"}}));
        }
    }

    QString owner_, repo_, branch_;
    std::map<QString, Blob> files_;
    QTcpServer server_;
    int blobRequests_ = 0;
};

}  // namespace tallyhorn::test
