#include "app/gamedata/http_client.h"

#include "app/gamedata/game_data_endpoints.h"
#include "app/gamedata/game_data_error.h"

#include "core/util/log.h"

#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#if QT_CONFIG(ssl)
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslError>
#endif

namespace tallyhorn {

namespace {

// A request with its headers; https addresses verify the peer against the system's root
// certificates when the client is set to.
QNetworkRequest prepareRequest(const QUrl& url, const HttpHeaders& headers, bool systemRootCertificates) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
#if QT_CONFIG(ssl)
    if (systemRootCertificates && url.scheme() == "https") {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates(QSslConfiguration::systemCaCertificates());
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(config);
    }
#else
    (void)systemRootCertificates;
#endif
    return request;
}

// Settles a finished reply: its transport failure (marked when the TLS handshake failed), or the
// response with its headers (names in lower case) and body.
template <class Promise>
void settle(QNetworkReply* reply, Promise& promise, const QVariant& status, bool failed, const std::string& address) {
    if (failed) {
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
}

}  // namespace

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
#if QT_CONFIG(ssl)
    // A certificate that fails verification is refused, never ignored; the log names the host.
    QObject::connect(manager_.get(), &QNetworkAccessManager::sslErrors, manager_.get(),
                     [](QNetworkReply* reply, const QList<QSslError>& errors) {
                         QStringList texts;
                         for (const QSslError& error : errors) texts << error.errorString();
                         Log::warning("Refused the certificate of " + reply->url().host().toStdString() + ": " +
                                      texts.join("; ").toStdString());
                     });
#endif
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

    QNetworkRequest request = prepareRequest(url, headers, options_.systemRootCertificates);
    if (options_.idleTimeout) request.setTransferTimeout(static_cast<int>(options_.idleTimeout->count()));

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
        settle(reply, promise, status, !status.isValid(), address);
    });
    return promise.future();
}

Future<HttpResponse> HttpClient::post(const QUrl& url, QByteArray body, const HttpHeaders& headers,
                                      std::optional<std::chrono::milliseconds> timeout) {
    Request call;
    call.method = "POST";
    call.url = url;
    call.headers = headers;
    call.body = std::move(body);
    // The head must come within the limit, and the body within the limit after it.
    call.headTimeout = timeout;
    call.bodyTimeout = timeout;
    return send(std::move(call));
}

Future<HttpResponse> HttpClient::send(Request call) {
    const std::string address = call.url.toString().toStdString();
    if (closed_) return Future<HttpResponse>::failed(std::make_exception_ptr(HttpError("HTTP client is closed", address)));
    if (!GameDataEndpoints::isAllowedUrl(call.url))
        return Future<HttpResponse>::failed(
            std::make_exception_ptr(HttpError("Refusing to send to an address that is neither https nor loopback: " + address, address)));

    QNetworkRequest request = prepareRequest(call.url, call.headers, options_.systemRootCertificates);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         call.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
    if (call.body) request.setHeader(QNetworkRequest::ContentLengthHeader, call.body->size());

    Promise<HttpResponse> promise;
    QNetworkReply* reply = call.body ? manager_->sendCustomRequest(request, call.method, *call.body)
                                     : manager_->sendCustomRequest(request, call.method);
    // Which limit ended the exchange, if one did.
    auto expired = std::make_shared<std::string>();
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    const auto arm = [timer, expired, reply](std::optional<std::chrono::milliseconds> limit, std::string what) {
        timer->stop();
        QObject::disconnect(timer, &QTimer::timeout, nullptr, nullptr);
        if (!limit) return;
        QObject::connect(timer, &QTimer::timeout, reply, [reply, expired, what, limit] {
            *expired = what + " timed out after " + std::to_string(limit->count()) + " ms";
            reply->abort();
        });
        timer->start(static_cast<int>(limit->count()));
    };
    arm(call.headTimeout, "Response head");
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [arm, bodyTimeout = call.bodyTimeout] {
        arm(bodyTimeout, "Response body");
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, promise, address, expired]() mutable {
        reply->deleteLater();
        if (!expired->empty()) {
            promise.setError(std::make_exception_ptr(HttpError("Request timed out: " + *expired + ": " + address, address)));
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        settle(reply, promise, status,
               !status.isValid() || (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied),
               address);
    });
    return promise.future();
}

}  // namespace tallyhorn
