/*
 * Talks to the live-game endpoints: one HTTP request opens a lobby and yields its join code, and a
 * WebSocket handshake turns a code into an open LiveSocket. Both calls first wait for the
 * account's headers and give nothing when there are none. The handshake can end through four
 * events (connected, disconnected, error, timeout), and they all run one settle function on a
 * shared PendingOpen, whose flag lets just the first of them decide. Ownership of the raw
 * QWebSocket passes to the LiveSocket on success; on failure settle aborts and deletes it.
 */
#include "app/games/live_game_api_service.h"

#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkRequest>
#include <QtWebSockets/QWebSocket>

#include <nlohmann/json.hpp>

#include "app/gamedata/game_data_endpoints.h"
#include "app/games/live_socket.h"
#include "app/util/clock.h"
#include "core/util/api_base.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

// The name is compared exactly, case included, so it has to be spelled as the header map spells
// it.
std::optional<std::string> headerOf(const ApiHeaders& headers, const std::string& name) {
    for (const auto& [key, value] : headers)
        if (key == name) return value;
    return std::nullopt;
}

// Error texts may echo the address; the join code is a credential of the session.
std::string withoutCode(std::string text, const std::string& code) {
    // An empty code would be found at every position, and the loop below would insert asterisks
    // without end.
    if (code.empty()) return text;
    for (std::size_t at = text.find(code); at != std::string::npos; at = text.find(code, at))
        text.replace(at, code.size(), "****");
    return text;
}

// Settles once with the open socket or null.
struct PendingOpen {
    // Held by shared_ptr from the signal handlers and the timer, so it outlives the coroutine's
    // own use of it until the last of them is dropped.
    Promise<std::shared_ptr<LiveSocket>> promise;
    QWebSocket* socket = nullptr;
    Clock::TimerId timer = 0;
    bool settled = false;
    QMetaObject::Connection opened, closed, failed;
};

}  // namespace

LiveGameApiService::LiveGameApiService() : LiveGameApiService(Dependencies{}) {}

LiveGameApiService::LiveGameApiService(Dependencies deps) : AuthenticatedApiService(deps), clock_(deps.clock) {}

Clock& LiveGameApiService::clock() const { return clock_ ? *clock_ : Clock::system(); }

std::optional<std::string> LiveGameApiService::socketUrl(const std::string& apiBase, const std::string& code) {
    const QUrl base(QString::fromStdString(apiBase));
    if (!GameDataEndpoints::isAllowedUrl(base)) return std::nullopt;
    // The cut below assumes that the address starts with these four lowercase letters, so anything
    // else is turned away here.
    if (apiBase.rfind("http", 0) != 0) return std::nullopt;
    QUrlQuery query;
    query.addQueryItem("code", QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(code))));
    return "ws" + apiBase.substr(4) + "/api/live-games/ws?" + query.toString(QUrl::FullyEncoded).toStdString();
}

Future<std::optional<std::string>> LiveGameApiService::createLobby(std::string matchId) {
    const std::optional<ApiHeaders> headers = co_await lifetime().guard(authHeaders());
    if (!headers) co_return std::nullopt;
    try {
        nlohmann::ordered_json body = {{"matchId", matchId}};
        auto pendingRequest = request("POST", makerApiBaseUrl() + "/api/live-games", *headers, body.dump());
        const ApiResponse response = co_await lifetime().guard(pendingRequest);
        if (response.status != 200) {
            Log::error(logTag() + " create failed: HTTP " + std::to_string(response.status));
            co_return std::nullopt;
        }
        const auto json = nlohmann::json::parse(response.body);
        if (!json.is_object()) throw std::runtime_error("the answer is not a JSON object");
        auto code = json.find("code");
        if (code == json.end() || code->is_null()) co_return std::nullopt;
        // A code sent as a number is taken too: 1234 arrives as the text "1234" through dump(),
        // while a JSON string is read without its quotes.
        const std::string text = code->is_string() ? code->get<std::string>() : code->dump();
        if (text.empty()) co_return std::nullopt;
        co_return text;
    } catch (...) {
        Log::error(logTag() + " create error: " + truncErr(std::current_exception()));
    }
    co_return std::nullopt;
}

Future<std::shared_ptr<LiveSocket>> LiveGameApiService::connect(std::string code) {
    const std::optional<ApiHeaders> headers = co_await lifetime().guard(authHeaders());
    const std::optional<std::string> bearer = headers ? headerOf(*headers, "Authorization") : std::nullopt;
    if (!bearer) co_return nullptr;
    const std::optional<std::string> url = socketUrl(makerApiBaseUrl(), code);
    if (!url) {
        Log::warning(logTag() + " connect failed: the API address is neither wss nor loopback");
        co_return nullptr;
    }
    auto pending = std::make_shared<PendingOpen>();
    pending->socket = new QWebSocket();
    // Qt's own limits let one frame take gigabytes before anything of ours sees it.
    pending->socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(kMaxMessageBytes));
    pending->socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(kMaxMessageBytes));
    Clock& timers = clock();
    Clock* clockPtr = &timers;
    auto settle = [pending, clockPtr, tag = logTag(), code](bool opened, const std::string& why) {
        // abort() below can raise further signals of the same socket, and a timeout can come close
        // to an error; whatever comes after the first outcome stops here.
        if (pending->settled) return;
        pending->settled = true;
        clockPtr->cancel(pending->timer);
        // Besides stopping later calls, this releases the handlers, each of which holds a
        // reference to `pending`.
        QObject::disconnect(pending->opened);
        QObject::disconnect(pending->closed);
        QObject::disconnect(pending->failed);
        if (opened) {
            // Deleted on a later turn: the owner may let go of it inside one of its signals.
            pending->promise.setValue(std::shared_ptr<LiveSocket>(new LiveSocket(pending->socket, *clockPtr, kPingEvery),
                                                                  [](LiveSocket* s) {
                                                                      s->shutdown();
                                                                      s->deleteLater();
                                                                  }));
            return;
        }
        Log::warning(tag + " connect failed: " + truncErr(withoutCode(why, code)));
        pending->socket->abort();
        pending->socket->deleteLater();
        pending->promise.setValue(nullptr);
    };
    // The handlers and the timer are in place before open() is called, so no outcome of the
    // handshake can be missed and settle() finds a timer id to cancel.
    pending->opened = QObject::connect(pending->socket, &QWebSocket::connected, pending->socket, [settle] { settle(true, {}); });
    pending->closed = QObject::connect(pending->socket, &QWebSocket::disconnected, pending->socket, [settle, socket = pending->socket] {
        const QString reason = socket->closeReason();
        settle(false, socket->errorString().toStdString() + (reason.isEmpty() ? "" : " (" + reason.toStdString() + ")") +
                          " close code " + std::to_string(static_cast<int>(socket->closeCode())));
    });
    pending->failed = QObject::connect(pending->socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), pending->socket, [settle, socket = pending->socket](QAbstractSocket::SocketError) {
        settle(false, socket->errorString().toStdString());
    });
    // A server that accepts the connection but never finishes the handshake raises no signal, so
    // without this timer the caller would wait for as long as it stays silent.
    pending->timer = timers.schedule(kOpenLimit, [settle] { settle(false, "TimeoutException: no connection within 15 seconds"); });
    QNetworkRequest request{QUrl(QString::fromStdString(*url))};
    request.setRawHeader("Authorization", QByteArray::fromStdString(*bearer));
    pending->socket->open(request);
    co_return co_await lifetime().guard(pending->promise.future());
}

}  // namespace tallyhorn
