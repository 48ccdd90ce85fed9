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
//
// Every request, whichever call made it, runs under four limits: the head must come within the
// connect time-out, no stretch without data may pass the idle time-out, the whole exchange must
// end within the total time-out, and the body may not pass the body cap. What the request does
// not set comes from the client's options, and what they do not set from `defaultLimits`.
class HttpClient {
public:
    struct Limits {
        std::optional<std::chrono::milliseconds> connect;  // until the response head arrives
        std::optional<std::chrono::milliseconds> idle;     // no data for this long aborts
        std::optional<std::chrono::milliseconds> total;    // the whole exchange
        std::optional<qint64> maxBodyBytes;                // a longer answer aborts and fails
    };
    // Generous enough for the largest game-data archive; callers with small answers set less.
    static Limits defaultLimits() {
        return Limits{std::chrono::seconds(30), std::chrono::seconds(60), std::chrono::minutes(10), qint64{256} * 1024 * 1024};
    }

    struct Options {
        bool systemRootCertificates = false;                 // trust the system's root store only
        std::optional<std::chrono::milliseconds> idleTimeout; // no data for this long aborts
        std::optional<qint64> maxBodyBytes;                   // a longer answer aborts and fails
        std::optional<std::chrono::milliseconds> connectTimeout;
        std::optional<std::chrono::milliseconds> totalTimeout;
    };

    HttpClient();
    explicit HttpClient(Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET with the given headers, following safe redirects; `timeout` bounds the whole exchange.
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
        // This request's own limits, over the client's (see the class comment).
        std::optional<std::chrono::milliseconds> idleTimeout;
        std::optional<std::chrono::milliseconds> totalTimeout;
        std::optional<qint64> maxBodyBytes;
    };
    Future<HttpResponse> send(Request request);

    // The limits a request runs under: its own, else the client's, else the defaults.
    Limits limitsFor(const Request& request) const;

    // Aborts requests in flight (they fail) and refuses new ones.
    void close();
    bool isClosed() const { return closed_; }

private:
    Options options_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    bool closed_ = false;
};

}  // namespace tallyhorn
