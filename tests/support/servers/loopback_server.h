#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QHttpServer;
class QHttpServerResponder;

namespace tallyhorn::test {

// One request as a stand-in saw it.
struct StandInRequest {
    std::string method = "GET";
    QString path;                              // decoded path, without the query
    QString rawPath;                           // the path as sent, percent-encoding kept
    QString query;                             // the raw query, without "?"
    std::map<std::string, std::string> headers;  // names in lower case
    QByteArray body;

    std::string header(const std::string& lowerCaseName) const {
        auto it = headers.find(lowerCaseName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct StandInResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    QByteArray body;
    // Never answer: the connection stays open, silent, until the server goes away.
    bool hang = false;
    bool hold = false;  // kept back until the test releases it (where the server supports it)

    static StandInResponse hanging() {
        StandInResponse r;
        r.hang = true;
        return r;
    }
    static StandInResponse text(int status, const QByteArray& body) { return {status, {}, body}; }
};

// A real HTTP server on 127.0.0.1 on a free port, answering every request through one handler.
// Records the requests it saw, so that tests can tell what a client sent.
class LoopbackServer {
public:
    using Handler = std::function<StandInResponse(const StandInRequest&)>;

    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();

    // "http://127.0.0.1:<port>".
    QString baseUrl() const;
    const std::vector<StandInRequest>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    // How many requests had a path beginning with `prefix`.
    int countRequests(const QString& prefix) const;

private:
    Handler handler_;
    std::unique_ptr<QHttpServer> server_;
    quint16 port_ = 0;
    std::vector<StandInRequest> requests_;
    std::vector<std::unique_ptr<QHttpServerResponder>> held_;  // the hanging answers
};

}  // namespace tallyhorn::test
