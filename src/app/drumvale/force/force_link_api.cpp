/*
 * Turns force codes into short links and short links back into codes by asking the force-link
 * server over HTTP. The public methods copy what a request needs out of the shared state and hand
 * it to the coroutines readLink and keepLink, which catch a failed request and answer with a
 * failure kind or with nothing. importText decides whether pasted text needs the server at all,
 * and linkFor falls back to a page link when no short link was made. The constructor settles the
 * base address and the sender once, and each request uses them.
 */
#include "app/drumvale/force/force_link_api.h"

#include "app/drumvale/account/dru_endpoints.h"
#include "app/gamedata/game_data_endpoints.h"
#include "app/util/error_text.h"
#include "core/drumvale/force/force_code.h"
#include "core/util/log.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QtGlobal>

namespace tallyhorn {

namespace {

// A variable that is unset, empty or only blanks gives the fallback.
QString environmentOr(const char* name, const char* fallback) {
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

QString withoutTrailingSlash(QString address) {
    while (address.endsWith('/')) address.chop(1);
    return address;
}

// The answer's body as a JSON object; anything else counts as no body.
std::optional<QJsonObject> objectOf(const HttpResponse& response) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    // A body that parses but holds an array at the top counts as no body too.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

// An address with the scheme https or http, a host, no query or fragment, and the path "/f/<id>"
// with at most one trailing "/". The host is not compared: the server names its own.
bool isShortLinkFor(const QString& url, const QString& id) {
    // Strict mode makes a malformed address invalid instead of letting QUrl repair it.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) return false;
    const QString scheme = parsed.scheme().toLower();
    if ((scheme != "https" && scheme != "http") || parsed.host().isEmpty()) return false;
    if (parsed.hasQuery() || parsed.hasFragment()) return false;
    const QString path = parsed.path();
    // For the id "abc" this takes "/f/abc" and "/f/abc/", but not "/f/abc//" or "/x/f/abc".
    return path == "/f/" + id || path == "/f/" + id + "/";
}

// Only "POST" carries the body, and a missing one is sent as empty bytes. Any other method becomes
// a GET, and its body is dropped.
Future<HttpResponse> sendOver(std::shared_ptr<HttpClient> http, QByteArray method, QUrl url, HttpHeaders headers,
                              std::optional<QByteArray> body, std::chrono::milliseconds timeout) {
    if (method == "POST") return http->post(url, body.value_or(QByteArray()), headers, timeout);
    return http->get(url, headers, timeout);
}

// The arguments are taken by value because the coroutine outlives the call. keepAlive holds the
// API's state, with its HTTP client, until the answer is in, so the DruForceLinkApi itself may be
// destroyed meanwhile.
Future<DruForceLinkRead> readLink(std::shared_ptr<const void> keepAlive, DruForceLinkApi::Send send, QString base, std::string id) {
    (void)keepAlive;
    // The id becomes part of the request path, so a malformed one is answered as not found without
    // a request.
    if (!isDruForceLinkId(id)) co_return DruForceLinkRead{std::nullopt, DruForceLinkFailure::notFound};
    std::optional<HttpResponse> response;
    std::string failure;
    try {
        const QUrl url(base + "/api/force-links/" + QString::fromStdString(id));
        Future<HttpResponse> pending = send("GET", url, {}, std::nullopt, DruForceLinkApi::readTimeout);
        response = co_await pending;
    } catch (...) {
        // The response stays empty after an exception, and the check below relies on that. The
        // text is only for the log.
        failure = describeCurrentError();
    }
    if (!response) {
        Log::info("Force link server not reached (" + failure + ")");
        co_return DruForceLinkRead{std::nullopt, DruForceLinkFailure::unreachable};
    }
    // Only 404 says that the link does not exist. Other statuses, and a 200 without a non-empty
    // "code" string, end as unreachable.
    if (response->status == 404) co_return DruForceLinkRead{std::nullopt, DruForceLinkFailure::notFound};
    if (response->status == 200) {
        if (const auto body = objectOf(*response)) {
            const QJsonValue code = body->value("code");
            if (code.isString() && !code.toString().isEmpty()) co_return DruForceLinkRead{code.toString().toStdString(), std::nullopt};
        }
    }
    Log::warning("Force link not read (status " + std::to_string(response->status) + ")");
    co_return DruForceLinkRead{std::nullopt, DruForceLinkFailure::unreachable};
}

// Ends with nothing on every failure instead of throwing, so linkFor needs no error handling of
// its own. The arguments are held by value for the same reason as in readLink.
Future<std::optional<std::string>> keepLink(std::shared_ptr<const void> keepAlive, DruForceLinkApi::Send send, QString base,
                                            std::string code) {
    (void)keepAlive;
    std::optional<HttpResponse> response;
    std::string failure;
    try {
        QJsonObject request;
        request.insert("code", QString::fromStdString(code));
        const QByteArray body = QJsonDocument(request).toJson(QJsonDocument::Compact);
        const QUrl url(base + "/api/force-links");
        const HttpHeaders headers{{"Content-Type", "application/json"}};
        Future<HttpResponse> pending = send("POST", url, headers, body, DruForceLinkApi::keepTimeout);
        response = co_await pending;
    } catch (...) {
        failure = describeCurrentError();
    }
    if (!response) {
        Log::info("Force link server not reached (" + failure + ")");
        co_return std::nullopt;
    }
    // Exactly 200 is needed: a 201 would count as not kept.
    if (response->status != 200) {
        Log::info("Force link not kept (status " + std::to_string(response->status) + ")");
        co_return std::nullopt;
    }
    if (const auto answer = objectOf(*response)) {
        const QJsonValue id = answer->value("id");
        const QJsonValue url = answer->value("url");
        // The id and the address must agree. An answer with the id "abc" and an address ending in
        // "/f/abd" is turned down, so no link to another force is handed out.
        if (id.isString() && url.isString() && isDruForceLinkId(id.toString().toStdString()) && isShortLinkFor(url.toString(), id.toString()))
            co_return url.toString().toStdString();
    }
    Log::warning("Force link answer not understood");
    co_return std::nullopt;
}

}  // namespace

// One reader of the server setting for the whole companion-game link (it refuses a base that is not secure).
QString DruForceLinkApi::defaultBase() { return QString::fromStdString(DruEndpoints::serverBase()); }

QString DruForceLinkApi::stagingBase() { return environmentOr("TALLYHORN_DRUMVALE_STAGE_BASE", "https://stage-api.drumvale.com"); }

DruForceLinkApi::DruForceLinkApi(QString base, Send send) : state_(std::make_shared<State>()) {
    state_->base = withoutTrailingSlash(std::move(base));
    if (send) {
        state_->send = std::move(send);
    } else {
        state_->http = std::make_shared<HttpClient>();
        // The lambda captures the client and not state_. The state owns this function, so
        // capturing the state would make a cycle that is never freed.
        state_->send = [http = state_->http](QByteArray method, QUrl url, HttpHeaders headers, std::optional<QByteArray> body,
                                             std::chrono::milliseconds timeout) {
            return sendOver(http, std::move(method), std::move(url), std::move(headers), std::move(body), timeout);
        };
    }
}

QString DruForceLinkApi::site() const {
    const QString configured = qEnvironmentVariable("TALLYHORN_DRUMVALE_SITE").trimmed();
    if (!configured.isEmpty()) return withoutTrailingSlash(configured);
    // Both sides are compared without trailing slashes, as the constructor stripped the base. A
    // staging setting that ends in "/" would otherwise never match.
    if (state_->base == withoutTrailingSlash(stagingBase())) return withoutTrailingSlash(GameDataEndpoints::drumvaleStageWebBase());
    return withoutTrailingSlash(GameDataEndpoints::drumvaleWebBase());
}

Future<DruForceImportText> DruForceLinkApi::importText(std::string text) const {
    // A text that holds both a code and a link is read as a code.
    if (looksLikeDruForceCode(text)) return Future<DruForceImportText>::ready(DruForceImportText{std::nullopt, text});
    const auto id = findDruForceLinkId(text);
    // Text with neither a code nor a link goes back unchanged, so the code reader is the one to
    // judge it.
    if (!id) return Future<DruForceImportText>::ready(DruForceImportText{std::nullopt, text});
    // The future is a parameter and not a capture: parameters are copied into the coroutine, while
    // the captures would die with this temporary lambda at the first wait. A failed read leaves
    // the text empty.
    return [](Future<DruForceLinkRead> reading) -> Future<DruForceImportText> {
        const DruForceLinkRead read = co_await reading;
        co_return DruForceImportText{read.failure, read.code};
    }(read(*id));
}

Future<DruForceLinkRead> DruForceLinkApi::read(std::string id) const { return readLink(state_, state_->send, state_->base, std::move(id)); }

Future<std::optional<std::string>> DruForceLinkApi::keep(std::string code) const {
    return keepLink(state_, state_->send, state_->base, std::move(code));
}

Future<std::string> DruForceLinkApi::linkFor(std::string code) const {
    // The code is copied into both calls and not moved, because the order in which arguments are
    // evaluated is not fixed. The site is settled here, before the wait for the server.
    return [](Future<std::optional<std::string>> keeping, std::string code, QString site) -> Future<std::string> {
        const std::optional<std::string> link = co_await keeping;
        if (link) co_return *link;
        co_return druForcePageLink(code, site.toStdString());
    }(keep(code), code, site());
}

}  // namespace tallyhorn
