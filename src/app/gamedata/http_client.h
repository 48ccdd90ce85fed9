#pragma once

#include "app/util/future.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace tallyhorn {

// One HTTP answer, whatever its status.
struct HttpResponse {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    QByteArray body;

    // The header's value, or nothing.
    std::optional<std::string> header(const std::string& lowerCaseName) const;
    // The body as text, malformed UTF-8 replaced.
    QString text() const { return QString::fromUtf8(body); }
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// An asynchronous HTTP client over Qt Network, used on the one event loop. Every request is
// refused unless its address is https, or plain http to a loopback address. Network failures,
// time-outs and refused addresses fail the future with an HttpError; any HTTP status is an answer.
class HttpClient {
public:
    struct Options {
        bool systemRootCertificates = false;                 // trust the system's root store only
        std::optional<std::chrono::milliseconds> idleTimeout; // no data for this long aborts
        std::optional<qint64> maxBodyBytes;                   // a longer answer aborts and fails
    };

    HttpClient();
    explicit HttpClient(Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET with the given headers; `timeout` bounds the whole exchange.
    Future<HttpResponse> get(const QUrl& url, const HttpHeaders& headers = {},
                             std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // POST of the body with the given headers; `timeout` bounds the head and, afresh, the body. The same
    // https-or-loopback rule as every request; redirects are not followed (a body is not resent
    // to an address the caller did not choose).
    Future<HttpResponse> post(const QUrl& url, QByteArray body, const HttpHeaders& headers = {},
                              std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // A request of any method. Redirects reach the caller unless `followRedirects`; the head must
    // arrive within `headTimeout`, the rest of the body within `bodyTimeout` counted afresh from
    // the head (no limit when absent).
    struct Request {
        QByteArray method = "GET";
        QUrl url;
        HttpHeaders headers;
        std::optional<QByteArray> body;
        std::optional<std::chrono::milliseconds> headTimeout;
        std::optional<std::chrono::milliseconds> bodyTimeout;
        bool followRedirects = false;
    };
    Future<HttpResponse> send(Request request);

    // Aborts requests in flight (they fail) and refuses new ones.
    void close();
    bool isClosed() const { return closed_; }

private:
    Options options_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    bool closed_ = false;
};

}  // namespace tallyhorn
