#include "app/gamedata/http_client.h"

#include "app/gamedata/game_data_endpoints.h"
#include "app/gamedata/game_data_error.h"

#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#if QT_CONFIG(ssl)
#include <QtNetwork/QSslConfiguration>
#endif

namespace tallyhorn {

std::optional<std::string> HttpResponse::header(const std::string& lowerCaseName) const {
    auto it = headers.find(lowerCaseName);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

HttpClient::HttpClient() : HttpClient(Options{}) {}

HttpClient::HttpClient(Options options)
    : options_(options), manager_(std::make_unique<QNetworkAccessManager>()) {
    // Redirects are followed only where they do not lower the security of the exchange.
    manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpClient::~HttpClient() { close(); }

void HttpClient::close() {
    if (closed_) return;
    closed_ = true;
    if (manager_) {
        for (QNetworkReply* reply : manager_->findChildren<QNetworkReply*>()) reply->abort();
    }
}

Future<HttpResponse> HttpClient::get(const QUrl& url, const HttpHeaders& headers,
                                     std::optional<std::chrono::milliseconds> timeout) {
    const std::string address = url.toString().toStdString();
    if (closed_) return Future<HttpResponse>::failed(std::make_exception_ptr(HttpError("HTTP client is closed", address)));
    if (!GameDataEndpoints::isAllowedUrl(url))
        return Future<HttpResponse>::failed(
            std::make_exception_ptr(HttpError("Refusing to fetch an address that is neither https nor loopback: " + address, address)));

    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    if (options_.idleTimeout) request.setTransferTimeout(static_cast<int>(options_.idleTimeout->count()));
#if QT_CONFIG(ssl)
    if (options_.systemRootCertificates && url.scheme() == "https") {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates(QSslConfiguration::systemCaCertificates());
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(config);
    }
#endif

    Promise<HttpResponse> promise;
    QNetworkReply* reply = manager_->get(request);
    auto timedOut = std::make_shared<bool>(false);
    if (timeout) {
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
            *timedOut = true;
            reply->abort();
        });
        timer->start(static_cast<int>(timeout->count()));
    }
    auto tooLarge = std::make_shared<bool>(false);
    if (options_.maxBodyBytes) {
        const qint64 limit = *options_.maxBodyBytes;
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge, limit](qint64 received, qint64) {
            if (received <= limit || *tooLarge) return;
            *tooLarge = true;
            reply->abort();
        });
    }
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, promise, address, timedOut, timeout, tooLarge,
                                                              limit = options_.maxBodyBytes]() mutable {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (*tooLarge) {
            promise.setError(std::make_exception_ptr(HttpError(
                "Response larger than " + std::to_string(*limit) + " bytes: " + address, address)));
            return;
        }
        if (*timedOut) {
            promise.setError(std::make_exception_ptr(HttpError(
                "Request timed out after " + std::to_string(timeout->count() / 1000) + " seconds: " + address, address)));
            return;
        }
        if (!status.isValid()) {
            const bool tls = reply->error() == QNetworkReply::SslHandshakeFailedError;
            promise.setError(std::make_exception_ptr(HttpError(reply->errorString().toStdString(), address, tls)));
            return;
        }
        HttpResponse response;
        response.status = status.toInt();
        for (const auto& pair : reply->rawHeaderPairs())
            response.headers[pair.first.toLower().toStdString()] = pair.second.toStdString();
        response.body = reply->readAll();
        promise.setValue(std::move(response));
    });
    return promise.future();
}

}  // namespace tallyhorn
