#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class QHttpServerRequest;
class QTcpServer;
class QTcpSocket;
class QWebSocket;

namespace tallyhorn::test {

class LiveHttpServer;

// The live-game endpoints of the maker's API server on 127.0.0.1: POST "/api/live-games" opens a
// lobby, and the WebSocket "/api/live-games/ws?code=" on the same port relays one host and one
// guest, keeps each side's newest record, the latest turn, the seed and the end, and refuses
// with 4403, 4404, 4408 and 4410. A bearer token names its user (the token's text, or a JWT's
// "user_id"). Faults on demand: drop a socket, refuse connections, hold back "sync", expire a code.
class LiveGameStandIn : public QObject {
    Q_OBJECT
public:
    struct Frame {
        std::string user;   // who sent it
        std::string text;
    };

    LiveGameStandIn();
    ~LiveGameStandIn() override;

    // "http://127.0.0.1:<port>": what TALLYHORN_API_BASE takes.
    QString baseUrl() const;

    // Every frame received, in order, and the lobby requests' Authorization headers.
    const std::vector<Frame>& frames() const { return frames_; }
    std::vector<std::string> framesOfType(const std::string& type, const std::string& user = {}) const;
    const std::vector<std::string>& lobbyAuthorizations() const { return lobbyAuthorizations_; }
    // Close codes the stand-in sent, in order.
    const std::vector<int>& closeCodesSent() const { return closeCodes_; }
    int connectionsOf(const std::string& user) const;

    // Breaks the user's socket without a close frame.
    void dropSocket(const std::string& user);
    // Refuses new TCP connections while set (the port stays the same).
    void refuseConnections(bool refuse);
    // Keeps "sync" messages back until released; released ones go out in order.
    void holdSync(bool hold);
    // Ends every socket of the code with 4408, and refuses it with 4408 from now on.
    void expireCode(const std::string& code);
    // Closes new connections of the code with this close code (0: normal admission).
    void refuseCodeWith(const std::string& code, int closeCode);
    // Stops answering "end" with "end_ok".
    void withholdEndAck(bool withhold) { withholdEndAck_ = withhold; }
    bool isConnected(const std::string& user) const;
    // Sends a frame of the test's own to the user's socket, as if relayed.
    void sendTo(const std::string& user, const std::string& text);
    std::optional<nlohmann::json> seedOf(const std::string& code) const;
    std::vector<std::string> codes() const;
    // Lobbies neither closed by their host nor started, and whether one has a guest seated.
    std::vector<std::string> openLobbies() const;
    bool hasGuest(const std::string& code) const;

private:
    struct Seat {
        std::string user;
        QWebSocket* socket = nullptr;
        nlohmann::json side;     // newest side record held for this seat (null: none)
    };
    struct Session {
        std::string code;
        std::string matchId;
        Seat host;
        std::optional<Seat> guest;
        bool started = false;
        nlohmann::json seed;
        nlohmann::json turn;
        nlohmann::json finalState;
        std::string endedBy;
        bool closed = false;
        bool expired = false;
    };

    void onNewSocket();
    void admit(QWebSocket* socket);
    void onText(QWebSocket* socket, const QString& text);
    void onGone(QWebSocket* socket);
    void sendSync(Session& session, bool toHost);
    void sendTo(QWebSocket* socket, const nlohmann::json& message);
    void closeWith(QWebSocket* socket, int code);
    Seat* seatOf(Session& session, QWebSocket* socket, bool* isHost = nullptr);
    Session* sessionOfSocket(QWebSocket* socket);
    static std::string userOfAuthorization(const std::string& header);

    std::unique_ptr<LiveHttpServer> server_;
    void answerLobby(const QHttpServerRequest& request, QTcpSocket* socket);
    QTcpServer* tcp_ = nullptr;
    quint16 port_ = 0;
    std::map<std::string, Session> sessions_;
    std::map<QWebSocket*, std::string> socketCodes_;
    std::vector<std::unique_ptr<QWebSocket>> sockets_;
    std::vector<Frame> frames_;
    std::vector<std::string> lobbyAuthorizations_;
    std::vector<int> closeCodes_;
    std::map<std::string, int> refusals_;
    std::map<std::string, int> connections_;
    bool holdSync_ = false;
    std::vector<std::pair<QWebSocket*, std::string>> heldSyncs_;
    bool withholdEndAck_ = false;
    unsigned nextCode_ = 0;
};

}  // namespace tallyhorn::test
