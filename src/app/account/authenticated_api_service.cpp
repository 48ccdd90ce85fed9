/*
 * Sends requests through an HTTP client made on demand and builds bearer headers from the identity
 * token. The two paths are separate: request sends just the headers it is given, so a caller that
 * needs authentication awaits authHeaders first and passes the result on. They treat failure
 * differently: request closes the shared client and rethrows, while authHeaders logs and gives
 * nothing. Both wait through lifetime_, which keeps them from resuming on a destroyed service.
 */
#include "app/account/authenticated_api_service.h"

#include "app/account/auth_session_state.h"
#include "app/account/id_token_source.h"
#include "app/account/network_error_utils.h"
#include "app/gamedata/http_client.h"
#include "app/base/service_registry.h"
#include "app/util/clock.h"
#include "app/util/error_text.h"
#include "core/util/log.h"

#include <QtCore/QStringDecoder>

#include <stdexcept>

namespace tallyhorn {
namespace {

constexpr std::chrono::seconds kIdleTimeout{15};
// The server's JSON answers, of which a full list sync is the largest.
constexpr qint64 kMaxAnswerBytes = qint64{64} * 1024 * 1024;

// Settles with the token, or fails with a time-out after `limit`.
Future<std::optional<std::string>> tokenWithin(Clock& clock, Future<std::optional<std::string>> token,
                                               std::chrono::milliseconds limit) {
    // The timer and the token race for one promise. A token in time cancels the timer; one that
    // comes after the limit still reaches the callback, so the time-out set first has to stand.
    // The callback holds the clock by reference, so the clock must outlive the wait.
    Promise<std::optional<std::string>> promise;
    const Clock::TimerId timer = clock.schedule(limit, [promise]() mutable {
        promise.setError(std::make_exception_ptr(TimeoutError("getIdToken timed out after 10 seconds")));
    });
    token.onFinished([promise, token, &clock, timer]() mutable {
        clock.cancel(timer);
        if (token.hasError())
            promise.setError(token.error());
        else
            promise.setValue(token.result());
    });
    return promise.future();
}

}  // namespace

AuthenticatedApiService::AuthenticatedApiService() : AuthenticatedApiService(Dependencies{}) {}

AuthenticatedApiService::AuthenticatedApiService(Dependencies deps) : deps_(deps) {
    if (!deps_.clock) deps_.clock = &Clock::system();
}

AuthenticatedApiService::~AuthenticatedApiService() { onClose(); }

HttpClient& AuthenticatedApiService::client() {
    if (!client_) {
        HttpClient::Options options;
        options.idleTimeout = kIdleTimeout;
        options.maxBodyBytes = kMaxAnswerBytes;
        client_ = std::make_unique<HttpClient>(options);
    }
    return *client_;
}

void AuthenticatedApiService::onClose() {
    if (!client_) return;
    // Closed now, deleted later: requests still on it finish (failing) before it goes.
    std::shared_ptr<HttpClient> closing(client_.release());
    // client_ is already empty here, so a request started while the old ones fail gets a new
    // client.
    closing->close();
    deps_.clock->schedule(std::chrono::milliseconds(0), [closing] {});
}

Future<ApiResponse> AuthenticatedApiService::request(std::string method, std::string url, ApiHeaders headers,
                                                     std::optional<std::string> body,
                                                     std::chrono::milliseconds responseTimeout) {
    HttpClient::Request call;
    call.method = QByteArray::fromStdString(method);
    call.url = QUrl(QString::fromStdString(url));
    call.headers = std::move(headers);
    if (body) call.body = QByteArray::fromStdString(*body);
    // The limit applies to the head and to the body separately, so a request may run longer than
    // responseTimeout in total.
    call.headTimeout = responseTimeout;
    call.bodyTimeout = responseTimeout;
    std::exception_ptr failure;
    try {
        auto pendingSend = client().send(std::move(call));
        HttpResponse response = co_await lifetime_.guard(pendingSend);
        // Stateless makes a sequence cut off at the end of the body an error instead of a
        // remainder held for more input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(response.body);
        // Read after the conversion above, as decode() does its work only when its result becomes
        // a QString.
        if (decoder.hasError()) throw std::runtime_error("FormatException: response body is not valid UTF-8");
        co_return ApiResponse{response.status, text.toStdString()};
    } catch (...) {
        failure = std::current_exception();
    }
    // Closing also fails other requests still running on the same client.
    onClose();
    std::rethrow_exception(failure);
}

Future<std::optional<ApiHeaders>> AuthenticatedApiService::authHeaders() {
    AuthSessionState* session = deps_.session ? deps_.session : ServiceRegistry::shared().find<AuthSessionState>();
    // An expired session ends here, before the token source is asked.
    if (session && session->expired()) co_return std::nullopt;
    try {
        IdTokenSource* tokens = deps_.tokens ? deps_.tokens : ServiceRegistry::shared().find<IdTokenSource>();
        if (!tokens) throw std::runtime_error("the identity client is not registered");
        auto pendingTokenWithin = tokenWithin(*deps_.clock, tokens->getIdToken(), kTokenLimit);
        const std::optional<std::string> token = co_await lifetime_.guard(pendingTokenWithin);
        if (!token || token->empty()) co_return std::nullopt;
        co_return ApiHeaders{{"Content-Type", "application/json"}, {"Authorization", "Bearer " + *token}};
    } catch (...) {
        Log::error(logTag() + " authHeaders failed: " + truncErr(std::current_exception()));
    }
    co_return std::nullopt;
}

std::string AuthenticatedApiService::truncErr(const std::string& text) {
    if (text.size() <= 200) return text;
    // Built into reserved room: GCC 12 reports a false array-bounds fault on `substr(...) + "..."`.
    std::string shortened;
    // Room for 200 kept bytes and three dots: a text of 200 bytes returns unchanged, one of 201
    // comes back as 203.
    shortened.reserve(203);
    shortened.append(text, 0, 200);
    shortened.append(3, '.');
    return shortened;
}

std::string AuthenticatedApiService::truncErr(const std::exception_ptr& error) { return truncErr(describeError(error)); }

}  // namespace tallyhorn
