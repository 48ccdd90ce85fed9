/*
 * Runs live-game lobbies between one host and one guest, with HTTP and WebSocket on a single port.
 * A lobby request creates a session under a new code; a socket that names the code goes through
 * admit(), which refuses it or gives it a seat and sends it a "sync". From then on onText()
 * records and relays frames between the seats, and onGone() empties a seat's socket but keeps its
 * user and record for a reconnect. socketCodes_ links seated sockets to sessions, and a socket
 * without an entry there is ignored. The tests' fault switches act on this same state.
 */
#include "support/servers/live_game_stand_in.h"

#include <QtHttpServer/QAbstractHttpServer>
#include <QtHttpServer/QHttpServerRequest>
#include <QtHttpServer/QHttpServerResponder>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtCore/QUrlQuery>
#include <QtWebSockets/QWebSocket>

#include <stdexcept>

#include "core/account/jwt_payload.h"

namespace tallyhorn::test {
namespace {

using Json = nlohmann::json;

// Has 31 characters and leaves out I, L, O, 0 and 1, which are easily confused. answerLobby()
// divides by 31, so the length and that number must change together.
constexpr char kAlphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

Json orNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// Orders side records by age. No record gives -1 and a record without an integer "at" gives 0, so
// even an undated record replaces an empty one.
std::int64_t atOf(const Json& side) {
    if (!side.is_object()) return -1;
    auto it = side.find("at");
    if (it == side.end() || !it->is_number_integer()) return 0;
    return it->get<std::int64_t>();
}

}  // namespace

// The socket path counts as handled without an answer, so the server hands the upgrade on.
class LiveHttpServer : public QAbstractHttpServer {
public:
    // Set by LiveGameStandIn before the server is bound. Returning false leads to missingHandler()
    // and a 404.
    std::function<bool(const QHttpServerRequest&, QTcpSocket*)> onRequest;
    using QAbstractHttpServer::makeResponder;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override { return onRequest(request, socket); }
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }
};

void LiveGameStandIn::answerLobby(const QHttpServerRequest& request, QTcpSocket* socket) {
    QHttpServerResponder responder = LiveHttpServer::makeResponder(request, socket);
    const std::string auth = request.value("Authorization").toStdString();
    // Recorded before the check, so refused requests show up in lobbyAuthorizations() too.
    lobbyAuthorizations_.push_back(auth);
    const std::string user = userOfAuthorization(auth);
    if (user.empty()) return responder.write("{\"error\":\"unauthorized\"}", "application/json", QHttpServerResponder::StatusCode::Unauthorized);
    const Json body = Json::parse(request.body().toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains("matchId") || !body["matchId"].is_string())
        return responder.write("{\"error\":\"matchId\"}", "application/json", QHttpServerResponder::StatusCode::BadRequest);
    {
        std::string code;
        do {
            code.clear();
            // Writes a serial number as four base-31 digits, lowest first. Serial 1 gives 7932,
            // whose digits 27, 7, 8, 0 spell "6HJA". A code already taken makes the loop try the
            // next serial; sessions are not erased, so old codes stay taken.
            unsigned n = ++nextCode_ * 7919u + 13u;
            for (int i = 0; i < 4; ++i) {
                code += kAlphabet[n % 31];
                n /= 31;
            }
        } while (sessions_.count(code));
        Session session;
        session.code = code;
        session.matchId = body["matchId"].get<std::string>();
        // The host seat is reserved by user id only. Its socket comes later, when that user
        // connects with the code.
        session.host.user = user;
        sessions_[code] = std::move(session);
        responder.write(QByteArray::fromStdString(Json{{"code", code}}.dump()), "application/json");
    }
}

LiveGameStandIn::LiveGameStandIn() : server_(std::make_unique<LiveHttpServer>()) {
    server_->onRequest = [this](const QHttpServerRequest& request, QTcpSocket* socket) {
        const QString path = request.url().path();
        // A plain request to the socket path is not an upgrade, so it ends as a 404.
        if (path == "/api/live-games/ws") return request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
        if (path == "/api/live-games" && request.method() == QHttpServerRequest::Method::Post) {
            answerLobby(request, socket);
            return true;
        }
        return false;
    };
    connect(server_.get(), &QAbstractHttpServer::newWebSocketConnection, this, &LiveGameStandIn::onNewSocket);
    auto tcp = std::make_unique<QTcpServer>();
    if (!tcp->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("live-game stand-in could not listen");
    // Kept apart because refuseConnections() closes the listener and must reopen it on the same
    // port.
    port_ = tcp->serverPort();
    tcp_ = tcp.get();
    // The HTTP server owns the listener from here on; tcp_ is only a borrowed pointer for closing
    // and reopening it.
    server_->bind(tcp.release());
}

LiveGameStandIn::~LiveGameStandIn() {
    for (auto& socket : sockets_) {
        // abort() can emit disconnected, which would run onGone() and send to peers during
        // teardown, so the signals are cut first.
        QObject::disconnect(socket.get(), nullptr, this, nullptr);
        socket->abort();
    }
    sockets_.clear();
}

QString LiveGameStandIn::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

// Returns an empty string for a refused header. With "Bearer alice" the user is "alice".
std::string LiveGameStandIn::userOfAuthorization(const std::string& header) {
    if (header.rfind("Bearer ", 0) != 0) return {};
    const std::string token = header.substr(7);
    if (token.empty()) return {};
    if (hasJwtShape(token)) {
        try {
            const Json payload = readJwtPayload(token);
            // "user_id" wins over "sub". A token shaped like a JWT with neither, or one that
            // cannot be read, is refused and not taken as a plain user name.
            if (payload.contains("user_id") && payload["user_id"].is_string()) return payload["user_id"].get<std::string>();
            if (payload.contains("sub") && payload["sub"].is_string()) return payload["sub"].get<std::string>();
        } catch (...) {
            return {};
        }
        return {};
    }
    return token;
}

std::vector<std::string> LiveGameStandIn::framesOfType(const std::string& type, const std::string& user) const {
    std::vector<std::string> out;
    for (const Frame& f : frames_) {
        // An empty user matches frames from everyone.
        if (!user.empty() && f.user != user) continue;
        const Json j = Json::parse(f.text, nullptr, false);
        if (j.is_object() && j.value("t", "") == type) out.push_back(f.text);
    }
    return out;
}

// Counts admissions over the whole run, reconnects included, not sockets open now; refused sockets
// are left out.
int LiveGameStandIn::connectionsOf(const std::string& user) const {
    auto it = connections_.find(user);
    return it == connections_.end() ? 0 : it->second;
}

bool LiveGameStandIn::isConnected(const std::string& user) const {
    for (const auto& [code, s] : sessions_) {
        if (s.host.user == user && s.host.socket) return true;
        if (s.guest && s.guest->user == user && s.guest->socket) return true;
    }
    return false;
}

// Gives nothing before the start. A game started without a "state" gives a JSON null instead, so
// the two cases differ.
std::optional<Json> LiveGameStandIn::seedOf(const std::string& code) const {
    auto it = sessions_.find(code);
    if (it == sessions_.end() || !it->second.started) return std::nullopt;
    return it->second.seed;
}

std::vector<std::string> LiveGameStandIn::codes() const {
    std::vector<std::string> out;
    for (const auto& [code, s] : sessions_) out.push_back(code);
    return out;
}

std::vector<std::string> LiveGameStandIn::openLobbies() const {
    std::vector<std::string> out;
    for (const auto& [code, s] : sessions_)
        if (!s.closed && !s.started) out.push_back(code);
    return out;
}

bool LiveGameStandIn::hasGuest(const std::string& code) const {
    auto it = sessions_.find(code);
    return it != sessions_.end() && it->second.guest.has_value();
}

// Closing the listener stops new connections only; sockets already open stay connected.
void LiveGameStandIn::refuseConnections(bool refuse) {
    if (refuse) {
        tcp_->close();
    } else if (!tcp_->isListening()) {
        tcp_->listen(QHostAddress::LocalHost, port_);
    }
}

void LiveGameStandIn::holdSync(bool hold) {
    holdSync_ = hold;
    if (hold) return;
    // The queue is emptied before sending. Each text was built when it was held back, so a late
    // "sync" shows the state of that earlier moment.
    auto held = std::move(heldSyncs_);
    heldSyncs_.clear();
    for (auto& [socket, text] : held)
        if (socketCodes_.count(socket)) socket->sendTextMessage(QString::fromStdString(text));
}

void LiveGameStandIn::expireCode(const std::string& code) {
    auto it = sessions_.find(code);
    if (it == sessions_.end()) return;
    // Set before the sockets are closed, so a client that reconnects at once already meets 4408 in
    // admit().
    it->second.expired = true;
    for (Seat* seat : {&it->second.host, it->second.guest ? &*it->second.guest : nullptr})
        if (seat && seat->socket) closeWith(seat->socket, 4408);
}

void LiveGameStandIn::refuseCodeWith(const std::string& code, int closeCode) {
    if (closeCode == 0)
        refusals_.erase(code);
    else
        refusals_[code] = closeCode;
}

// The seat stays reserved: onGone() clears only its socket, so the user can come back.
void LiveGameStandIn::dropSocket(const std::string& user) {
    for (auto& [code, s] : sessions_)
        for (Seat* seat : {&s.host, s.guest ? &*s.guest : nullptr})
            if (seat && seat->user == user && seat->socket) seat->socket->abort();
}

void LiveGameStandIn::sendTo(const std::string& user, const std::string& text) {
    for (auto& [code, s] : sessions_)
        for (Seat* seat : {&s.host, s.guest ? &*s.guest : nullptr})
            if (seat && seat->user == user && seat->socket) seat->socket->sendTextMessage(QString::fromStdString(text));
}

void LiveGameStandIn::onNewSocket() {
    while (server_->hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = server_->nextPendingWebSocketConnection();
        if (!socket) continue;
        QWebSocket* raw = socket.get();
        // Sockets are kept here until the destructor, even refused or replaced ones, so raw
        // pointers in heldSyncs_ and socketCodes_ do not dangle.
        sockets_.push_back(std::move(socket));
        connect(raw, &QWebSocket::textMessageReceived, this, [this, raw](const QString& text) { onText(raw, text); });
        connect(raw, &QWebSocket::disconnected, this, [this, raw] { onGone(raw); });
        // Runs after the signals are connected, so neither a frame nor a disconnect goes
        // unnoticed.
        admit(raw);
    }
}

void LiveGameStandIn::closeWith(QWebSocket* socket, int code) {
    closeCodes_.push_back(code);
    socket->close(static_cast<QWebSocketProtocol::CloseCode>(code));
}

// The checks run in a fixed order: no user 4401, a refusal set by the test, unknown code 4404,
// closed 4410, expired 4408, no free seat 4403. A refused socket gets no entry in socketCodes_, so
// its later frames and its disconnect change nothing.
void LiveGameStandIn::admit(QWebSocket* socket) {
    const std::string user = userOfAuthorization(socket->request().rawHeader("Authorization").toStdString());
    const std::string code = QUrlQuery(socket->requestUrl()).queryItemValue("code", QUrl::FullyDecoded).toStdString();
    if (user.empty()) return closeWith(socket, 4401);
    if (auto refusal = refusals_.find(code); refusal != refusals_.end()) return closeWith(socket, refusal->second);
    auto it = sessions_.find(code);
    if (it == sessions_.end()) return closeWith(socket, 4404);
    Session& s = it->second;
    if (s.closed) return closeWith(socket, 4410);
    if (s.expired) return closeWith(socket, 4408);
    bool isHost = false;
    bool joining = false;
    Seat* seat = nullptr;
    if (s.host.user == user) {
        isHost = true;
        seat = &s.host;
    } else if (s.guest && s.guest->user == user) {
        seat = &*s.guest;
    } else if (!s.guest && !s.started) {
        // A new guest is seated only while the seat is empty and the game has not started. After
        // the start only the two known users get in.
        s.guest = Seat{user, nullptr, Json()};
        seat = &*s.guest;
        joining = true;
    } else {
        return closeWith(socket, 4403);
    }
    if (seat->socket) {
        // A newer connection of the same user takes the seat.
        socketCodes_.erase(seat->socket);
        seat->socket->close();
    }
    // Must come before sendSync(), which sends nothing to a seat without a socket.
    seat->socket = socket;
    socketCodes_[socket] = code;
    ++connections_[user];
    sendSync(s, isHost);
    Seat* peer = isHost ? (s.guest ? &*s.guest : nullptr) : &s.host;
    if (peer && peer->socket) {
        if (joining)
            sendSync(s, true);  // the host learns of the guest
        else
            sendTo(peer->socket, Json{{"t", "peer"}, {"online", true}});
    }
}

LiveGameStandIn::Session* LiveGameStandIn::sessionOfSocket(QWebSocket* socket) {
    auto code = socketCodes_.find(socket);
    if (code == socketCodes_.end()) return nullptr;
    auto it = sessions_.find(code->second);
    return it == sessions_.end() ? nullptr : &it->second;
}

// Compares the socket, not the user, so a replaced socket no longer matches the seat it had.
LiveGameStandIn::Seat* LiveGameStandIn::seatOf(Session& session, QWebSocket* socket, bool* isHost) {
    if (session.host.socket == socket) {
        if (isHost) *isHost = true;
        return &session.host;
    }
    if (session.guest && session.guest->socket == socket) {
        if (isHost) *isHost = false;
        return &*session.guest;
    }
    return nullptr;
}

void LiveGameStandIn::sendTo(QWebSocket* socket, const Json& message) {
    const std::string text = message.dump();
    // Only "sync" is held back; "peer" notices still go out at once and may overtake it.
    if (holdSync_ && message.value("t", "") == "sync") {
        heldSyncs_.emplace_back(socket, text);
        return;
    }
    socket->sendTextMessage(QString::fromStdString(text));
}

// Builds the whole state from one seat's point of view: "mine" and "theirs" swap between host and
// guest. The seed stays null until the start, and the peer's user id also serves as its name.
void LiveGameStandIn::sendSync(Session& s, bool toHost) {
    Seat* me = toHost ? &s.host : (s.guest ? &*s.guest : nullptr);
    if (!me || !me->socket) return;
    Seat* peer = toHost ? (s.guest ? &*s.guest : nullptr) : &s.host;
    Json sync = {{"t", "sync"},
                 {"role", toHost ? "host" : "guest"},
                 {"matchId", s.matchId},
                 {"peerUserId", peer ? orNull(peer->user) : Json(nullptr)},
                 {"peerUsername", peer ? orNull(peer->user) : Json(nullptr)},
                 {"started", s.started},
                 {"seed", s.started ? s.seed : Json(nullptr)},
                 {"mine", me->side},
                 {"theirs", peer ? peer->side : Json(nullptr)},
                 {"turn", s.turn},
                 {"final", s.finalState},
                 {"endedByMe", !s.endedBy.empty() && s.endedBy == me->user},
                 {"guestJoined", s.guest.has_value()},
                 {"peerOnline", peer && peer->socket != nullptr}};
    sendTo(me->socket, sync);
}

void LiveGameStandIn::onText(QWebSocket* socket, const QString& text) {
    Session* s = sessionOfSocket(socket);
    if (!s) return;
    bool isHost = false;
    Seat* me = seatOf(*s, socket, &isHost);
    if (!me) return;
    // Stored before parsing, so frames() also shows malformed frames and ones the rules below
    // ignore.
    frames_.push_back({me->user, text.toStdString()});
    const Json message = Json::parse(text.toStdString(), nullptr, false);
    if (!message.is_object()) return;
    const std::string type = message.value("t", "");
    Seat* peer = isHost ? (s->guest ? &*s->guest : nullptr) : &s->host;
    auto relay = [&] {
        if (peer && peer->socket) peer->socket->sendTextMessage(text);
    };
    if (type == "side" || type == "pside") {
        if (!message.contains("side") || !message["side"].is_object()) return;
        // "side" updates the sender's own record, "pside" the other seat's.
        Seat* owner = type == "side" ? me : peer;
        // A record with an equal or later "at" replaces the held one: with 5 held, 5 and 6 are
        // stored and 4 is not. The frame is relayed either way, even before the start, when
        // nothing is stored.
        if (s->started && owner && atOf(message["side"]) >= atOf(owner->side)) owner->side = message["side"];
        relay();
    } else if (type == "turn") {
        if (s->started) s->turn = message.value("turn", Json());
        relay();
    } else if (type == "lobby" || type == "list") {
        relay();
    } else if (type == "start") {
        // Only the host's first "start" counts, so the seed cannot change once set.
        if (!isHost || s->started) return;
        s->started = true;
        s->seed = message.value("state", Json());
        // Only the guest gets a "sync", as the host sent the state itself.
        sendSync(*s, false);
    } else if (type == "end") {
        s->finalState = message.value("final", Json());
        // Lets sendSync() tell each side whether it was the one that ended the game; a later "end"
        // overwrites it.
        s->endedBy = me->user;
        relay();
        if (!withholdEndAck_) socket->sendTextMessage(R"({"t":"end_ok"})");
    } else if (type == "close") {
        if (!isHost) return;
        // No socket is closed here. The guest is told by a frame, and later connections to the
        // code get 4410.
        s->closed = true;
        if (peer && peer->socket) peer->socket->sendTextMessage(R"({"t":"closed"})");
    } else if (type == "leave") {
        if (isHost) return;
        // Destroys the guest seat, so `me` must not be used below this line.
        s->guest.reset();
        // The socket itself stays open, but without this link its further frames and its
        // disconnect are ignored.
        socketCodes_.erase(socket);
        sendSync(*s, true);
    }
}

void LiveGameStandIn::onGone(QWebSocket* socket) {
    // Looked up first, because the lookup needs the entry that the next line erases.
    Session* s = sessionOfSocket(socket);
    socketCodes_.erase(socket);
    if (!s) return;
    bool isHost = false;
    Seat* me = seatOf(*s, socket, &isHost);
    if (!me) return;
    // Only the socket is cleared. The user and the side record stay, so a reconnect gets its
    // record back through "sync".
    me->socket = nullptr;
    Seat* peer = isHost ? (s->guest ? &*s->guest : nullptr) : &s->host;
    if (peer && peer->socket) sendTo(peer->socket, Json{{"t", "peer"}, {"online", false}});
}

}  // namespace tallyhorn::test
