/*
 * Sends HTTP requests through one QNetworkAccessManager and turns each reply into a future that
 * ends in a response or an HttpError. The get and post calls only fill in a Request; send checks
 * it, works out its limits, starts it and attaches timers and signal handlers to the reply. A
 * passed limit writes its reason into a string shared by those handlers and queues an abort. The
 * reply's finished signal then settles the promise, and it is the one place that does so once a
 * request has started. After close, send refuses new requests.
 */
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
    // Plain http has no TLS exchange to configure, so such a request is left as it is.
    if (systemRootCertificates && url.scheme() == "https") {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // Replaces the certificate list in a copy of the default configuration, so the change
        // applies to this request and not to the rest of the process.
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
    // Names are folded because HTTP header names ignore case: "ETag" is stored as "etag". If two
    // pairs end up with the same name, the later value replaces the earlier.
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers[pair.first.toLower().toStdString()] = pair.second.toStdString();
    response.body = reply->readAll();
    promise.setValue(std::move(response));
}

}  // namespace

std::optional<std::string> HttpResponse::header(const std::string& lowerCaseName) const {
    // The lookup is exact and does not fold its argument, so asking for "ETag" finds nothing where
    // "etag" would.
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
                         // The handler only logs. As it never tells the reply to ignore the
                         // errors, Qt fails the handshake, and settle marks that failure as a TLS
                         // one.
                         QStringList texts;
                         for (const QSslError& error : errors) texts << error.errorString();
                         Log::warning("Refused the certificate of " + reply->url().host().toStdString() + ": " +
                                      texts.join("; ").toStdString());
                     });
#endif
}

// Closing here ends the open replies while the manager that owns them still exists.
HttpClient::~HttpClient() { close(); }

void HttpClient::close() {
    if (closed_) return;
    // Set before the aborts, because abort emits finished at once and code reacting to a failed
    // request may try to send another; that one must already be refused.
    closed_ = true;
    if (manager_) {
        // Replies are children of the manager, so this finds those in flight without a separate
        // list. The shared reason is normally empty here, so they fail with Qt's own cancellation
        // text.
        for (QNetworkReply* reply : manager_->findChildren<QNetworkReply*>()) reply->abort();
    }
}

Future<HttpResponse> HttpClient::get(const QUrl& url, const HttpHeaders& headers,
                                     std::optional<std::chrono::milliseconds> timeout) {
    Request call;
    call.url = url;
    call.headers = headers;
    call.followRedirects = true;
    // Only the whole exchange is bounded by the argument; the head and idle limits still come from
    // the client's options or the defaults.
    call.totalTimeout = timeout;
    return send(std::move(call));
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
    // The body limit is not the idle limit: data that keeps trickling in resets the idle timer but
    // not this one.
    call.bodyTimeout = timeout;
    return send(std::move(call));
}

HttpClient::Limits HttpClient::limitsFor(const Request& call) const {
    const Limits defaults = defaultLimits();
    Limits limits;
    // The first value present wins: the request's, then the client's, then the default. With no
    // head limit in either, the head gets 30 seconds. Presence is what counts, so an explicit zero
    // is used and does not fall through. The body time-out has no such fallback and is read
    // straight from the request.
    limits.connect = call.headTimeout ? call.headTimeout : options_.connectTimeout ? options_.connectTimeout : defaults.connect;
    limits.idle = call.idleTimeout ? call.idleTimeout : options_.idleTimeout ? options_.idleTimeout : defaults.idle;
    limits.total = call.totalTimeout ? call.totalTimeout : options_.totalTimeout ? options_.totalTimeout : defaults.total;
    limits.maxBodyBytes = call.maxBodyBytes ? call.maxBodyBytes : options_.maxBodyBytes ? options_.maxBodyBytes : defaults.maxBodyBytes;
    return limits;
}

namespace {

std::string httpLimitText(std::chrono::milliseconds limit) {
    // Whole seconds read as seconds: 60000 gives "60 seconds", while 1500 gives "1500 ms".
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " seconds";
    return std::to_string(limit.count()) + " ms";
}

}  // namespace

Future<HttpResponse> HttpClient::send(Request call) {
    const std::string address = call.url.toString().toStdString();
    // Refusals come back as futures that have already failed, so callers handle them like network
    // errors and nothing is sent.
    if (closed_) return Future<HttpResponse>::failed(std::make_exception_ptr(HttpError("HTTP client is closed", address)));
    if (!GameDataEndpoints::isAllowedUrl(call.url))
        return Future<HttpResponse>::failed(
            std::make_exception_ptr(HttpError("Refusing to send to an address that is neither https nor loopback: " + address, address)));

    const Limits limits = limitsFor(call);
    QNetworkRequest request = prepareRequest(call.url, call.headers, options_.systemRootCertificates);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         call.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
    if (call.body) request.setHeader(QNetworkRequest::ContentLengthHeader, call.body->size());

    Promise<HttpResponse> promise;
    QNetworkReply* reply = call.body ? manager_->sendCustomRequest(request, call.method, *call.body)
                                     : manager_->sendCustomRequest(request, call.method);
    // Why the exchange was cut off, if it was.
    auto failure = std::make_shared<std::string>();
    // The abort is queued: a reply must not be aborted inside its own signals.
    const auto cutOff = [reply, failure](std::string why) {
        // The first reason stands. The abort is only queued, so another limit may still pass
        // before it runs. An empty string means "not cut off", so a reason must never be empty.
        if (!failure->empty()) return;
        *failure = std::move(why);
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };

    // The whole exchange.
    if (limits.total) {
        // Each timer is a child of the reply and is deleted with it, so none can fire for a reply
        // that is gone.
        auto* total = new QTimer(reply);
        total->setSingleShot(true);
        QObject::connect(total, &QTimer::timeout, reply, [cutOff, limit = *limits.total] {
            cutOff("Request timed out after " + httpLimitText(limit));
        });
        total->start(static_cast<int>(limits.total->count()));
    }
    // The head, then the body counted afresh from it.
    auto* phase = new QTimer(reply);
    phase->setSingleShot(true);
    // Reuses the one timer for the next phase. The old handler must be disconnected first, or the
    // body phase would also fire the head's handler and report the wrong phase. Without a limit
    // the timer just stays stopped.
    const auto arm = [phase, cutOff](std::optional<std::chrono::milliseconds> limit, std::string what) {
        phase->stop();
        QObject::disconnect(phase, &QTimer::timeout, nullptr, nullptr);
        if (!limit) return;
        QObject::connect(phase, &QTimer::timeout, phase, [cutOff, what, limit] {
            cutOff("Request timed out: " + what + " timed out after " + std::to_string(limit->count()) + " ms");
        });
        phase->start(static_cast<int>(limit->count()));
    };
    arm(limits.connect, "Response head");
    // Any stretch without data: a host that sends its head and then stalls ends here.
    auto* idle = new QTimer(reply);
    idle->setSingleShot(true);
    if (limits.idle) {
        QObject::connect(idle, &QTimer::timeout, reply, [cutOff, limit = *limits.idle] {
            cutOff("Request timed out: no data for " + httpLimitText(limit));
        });
        idle->start(static_cast<int>(limits.idle->count()));
    }
    const auto stillAlive = [idle, limits] {
        // Starting a running timer begins its full interval again, so only an unbroken silence
        // reaches the limit.
        if (limits.idle) idle->start(static_cast<int>(limits.idle->count()));
    };
    // Sent bytes count as activity, so a long upload is not taken for a stall. The head limit
    // keeps running meanwhile, so it has to cover the upload too.
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [stillAlive](qint64, qint64) { stillAlive(); });
    // The arrival of the head ends the head phase, even when no body limit was given, since arm
    // stops the timer first. The signal can come more than once, and each time the body limit
    // starts anew.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, arm, stillAlive, cutOff, bodyTimeout = call.bodyTimeout,
                                                                    cap = limits.maxBodyBytes] {
        stillAlive();
        arm(bodyTimeout, "Response body");
        // An announced length past the cap is refused before any of the body is read.
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        // A body of exactly the cap is allowed. With the default of 256 MiB, an announced
        // 268435456 bytes passes and 268435457 is cut off.
        if (cap && known && announced > *cap) cutOff("Response larger than " + std::to_string(*cap) + " bytes");
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [stillAlive, cutOff, cap = limits.maxBodyBytes](qint64 received, qint64) {
        stillAlive();
        // Catches bodies whose length was not announced, or was announced too small, by counting
        // what has arrived.
        if (cap && received > *cap) cutOff("Response larger than " + std::to_string(*cap) + " bytes");
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, promise, address, failure]() mutable {
        // Deletion is deferred because this code runs inside the reply's own signal, and settle
        // still reads from the reply below.
        reply->deleteLater();
        // A recorded reason comes before the reply's own error, which after an abort would only
        // say that the operation was cancelled.
        if (!failure->empty()) {
            promise.setError(std::make_exception_ptr(HttpError(*failure + ": " + address, address)));
            return;
        }
        // The status is missing when no response head came, and that counts as a failure. Qt
        // numbers its HTTP status errors from ContentAccessDenied upwards, so a 404 is passed on
        // as a response, while a lower code such as a closed connection fails the future even if a
        // status had arrived.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A transport failure after the head (a broken or aborted body) is a failure, not an answer.
        settle(reply, promise, status,
               !status.isValid() || (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied),
               address);
    });
    // The caller gets the future while the exchange is still under way; the handlers above settle
    // it later from the event loop.
    return promise.future();
}

}  // namespace tallyhorn
