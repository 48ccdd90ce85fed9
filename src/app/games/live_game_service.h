#pragma once

#include <QtCore/QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>
#include <nlohmann/json.hpp>

#include "app/base/rx_value_cell.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/games/game_score_state.h"
#include "core/games/live_records.h"

namespace tallyhorn {

class ArmyList;
class Clock;
class GameTrackingController;
class KeyValueStore;
class LiveFrameQueue;
struct LiveFrame;
class LiveGameApiService;
class LiveSocket;
class MatchArchive;
class SnackbarRequests;

// What the "Game ended" dialog shows: who ended it and the merged final scores.
struct LiveEndPrompt {
    std::string peerName;               // the peer's user name, or "Your opponent"
    std::int64_t playerScore = 0;       // this device's player, after the merge
    std::int64_t opponentScore = 0;
    std::string text() const;
};

// The one live link of this device: hosting or joining a session of the maker's API server,
// the session socket with its back-off, contact and the opponent lock, the exchange and merge of
// both sides, the turn and the lists, the stored link and the end notice that outlives a restart.
// Everything runs on the event loop but the reading of the peer's frames and lists, which workers
// do and hand back in the order the frames came; timers run on the given clock.
class LiveGameService : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        GameTrackingController* controller = nullptr;  // else the registered one
        LiveGameApiService* api = nullptr;             // else the registered one
        KeyValueStore* store = nullptr;                // else the registered one
        Clock* clock = nullptr;                        // else Clock::system()
        SnackbarRequests* snackbars = nullptr;         // else the application controller's
        MatchArchive* archive = nullptr;               // else the registered one, if any
        // The saved list of an id (else the application controller's).
        std::function<Future<std::shared_ptr<ArmyList>>(std::string listId)> loadList;
        // Whether a game system of this data name is installed (else the application controller's list).
        std::function<bool(const std::string& gameSystemName)> isGameSystemInstalled;
        // The "advancedGameTracking" setting (else the application controller's).
        std::function<bool()> advancedTracking;
        // The "Game ended" dialog: true for "Save and end". Without one the game goes on, unlinked.
        std::function<Future<bool>(LiveEndPrompt)> confirmRemoteEnd;
    };

    static constexpr const char* linkKey = "active_game_live";
    static constexpr const char* stampsKey = "active_game_live_stamps";
    static constexpr const char* pendingEndKey = "live_game_pending_end";

    LiveGameService();
    explicit LiveGameService(Dependencies deps);
    ~LiveGameService() override;

    // Observable state.
    RxValueCell<std::optional<LiveLink>> link;
    RxValueCell<LiveConnection> connection{LiveConnection::offline};
    RxValueCell<bool> guestJoined{false};
    RxValueCell<bool> peerOnline{false};
    RxValueCell<std::optional<std::string>> peerUsername;
    RxValueCell<bool> started{false};
    RxValueCell<bool> peerListReceived{false};
    RxValueCell<std::optional<std::string>> peerListNote;
    RxValueCell<bool> outOfContact{false};
    RxValueCell<std::optional<nlohmann::ordered_json>> lobbySetup;
    RxValueCell<std::optional<bool>> lobbyAnswer;
    RxValueCell<std::optional<QString>> pendingJoinCode;

    // Binds the controller and installs the observers; start-up calls it once at registration.
    void onInit();
    // The most the peer's frames held while they waited to be applied (bytes of their texts).
    std::size_t peakFramesHeldBytes() const;
    // Unhooks everything; the link and the stored entries stay.
    void onClose();
    // Brings back the stored link of the loaded game (after the controller's load).
    Future<void> restore();
    // The application came back to the foreground.
    void onResumed();

    // Opens a lobby as host; its join code, or nothing.
    Future<std::optional<std::string>> startLobby(std::shared_ptr<const ArmyList> list);
    Future<LiveJoinResult> join(std::string code, std::shared_ptr<const ArmyList> list = nullptr);
    void leave();
    void sendSetup(nlohmann::ordered_json setup);
    void sendAnswer(bool accept);

    bool isLinked() const { return link.value().has_value(); }
    bool isLobbyHost() const { return isHost() && !started.value(); }

    static std::optional<std::string> normalizeCode(std::string_view text) { return LiveJoinCode::normalize(text); }
    static std::string joinLink(std::string_view code) { return LiveJoinCode::link(code); }

    // The own and the peer's side stamps, for tests and the peer program's report.
    std::int64_t mineAt() const { return mineAt_; }
    std::int64_t theirsAt() const { return theirsAt_; }
    bool theirsDirty() const { return theirsDirty_; }
    // Runs a due side flush at once (the 120 ms debounce otherwise).
    void flushSideNow();

    // The clock the service times its waits on; the lobby dialogs time theirs on it too.
    Clock& clock() const;

    static constexpr std::chrono::milliseconds kSideDebounce{120};
    static constexpr std::chrono::seconds kContactLimit{20};
    static constexpr std::chrono::seconds kJoinLimit{25};
    static constexpr std::chrono::seconds kListWait{6};
    static constexpr std::chrono::seconds kEndAckLimit{10};
    static constexpr std::chrono::seconds kCloseLimit{10};
    static constexpr std::chrono::seconds kEndRetry{30};
    static constexpr std::chrono::seconds kLockNoticeGap{3};
    // At most one of the peer's lists is taken per gap; the newest waits for the next.
    static constexpr std::chrono::seconds kPeerListGap{5};

private:
    GameTrackingController& game() const;
    LiveGameApiService& api() const;
    KeyValueStore& store() const;
    SnackbarRequests* snackbars() const;
    void notify(const QString& title, const QString& message, bool error = false);
    bool isHost() const { return link.value() && link.value()->isHost; }
    bool joinWaiting() const;
    std::int64_t nowMs() const;

    // Connection.
    Future<void> connectSocket();
    void scheduleRetry();
    void onSocketDone(LiveSocket* socket);
    bool send(const nlohmann::ordered_json& message);
    void completeJoin(LiveJoinResult result);
    void dropLink();
    void closeSocket();
    void resetSessionState();
    void updateContact();
    void onContactTimer();
    void applyLock();
    void explainLock();
    void persistLink();
    void saveStamps();
    void loadStamps();
    void cancelTimer(std::uint64_t& timer);

    // Messages and the game.
    void onData(const QString& frame);
    void applyFrame(LiveFrame& frame);
    void handle(const std::string& type, const nlohmann::ordered_json& message);
    void onSync(const nlohmann::ordered_json& message);
    void onStateChanged();
    void stampEdits(const GameScoreState* game);
    void scheduleSide();
    void flushSide();
    void applyRemote(const std::function<GameScoreState(const GameScoreState&)>& change);
    void applyRemoteSide(const nlohmann::ordered_json& record);
    void applyProxySide(const nlohmann::ordered_json& record);
    void receiveTurn(const LiveTurn& turn);
    void adoptTurn(const LiveTurn& turn);
    void sendTurn(const GameScoreState& game, std::int64_t seq);
    void sendStart(const GameScoreState& game);
    void resendSetup();
    Future<void> sendList();
    void queuePeerList(std::string payload);
    void takePendingPeerList();
    Future<void> applyPeerList(std::string payload);
    Future<void> afterChain(Future<void> before, std::function<Future<void>()> next);
    GameScoreState seatList(const GameScoreState& game, const ArmyList& list) const;
    // The id of the list this side plays, empty when none is known.
    std::string ownListId() const;
    Future<void> seedOpponentSlot(GameScoreState game);
    Future<void> onRemoteEnd(nlohmann::ordered_json finalGame);

    // The end notice.
    void sendEnd(const std::string& code, const GameScoreState& finalGame);
    Future<void> deliverPendingEnd();
    Future<bool> deliverOnce(std::string code, nlohmann::ordered_json finalGame);
    // Closes a host's lobby over a connection of its own, when the session socket is not open.
    Future<void> closeLobbyRemotely(std::string code);

    Dependencies deps_;
    GameTrackingController* controller_ = nullptr;
    QMetaObject::Connection stateConnection_;
    std::vector<QMetaObject::Connection> contactConnections_;

    std::shared_ptr<LiveSocket> socket_;
    // Counts the sockets: a frame read after its socket was closed is not applied.
    std::uint64_t socketGeneration_ = 0;
    std::unique_ptr<LiveFrameQueue> frames_;
    bool connecting_ = false;
    std::uint64_t retryTimer_ = 0;
    int retryAttempt_ = 0;
    std::optional<Promise<LiveJoinResult>> joinPromise_;
    int joinFailures_ = 0;
    std::optional<Promise<void>> listPromise_;
    std::uint64_t contactTimer_ = 0;
    std::uint64_t endRetryTimer_ = 0;
    bool deliveringEnd_ = false;
    std::shared_ptr<const GameScoreState> lastState_;
    std::int64_t mineAt_ = 0;
    std::int64_t theirsAt_ = 0;
    bool theirsDirty_ = false;
    std::optional<std::string> lastMineJson_, lastTheirsJson_, lastSentSide_;
    bool applyingRemote_ = false;
    std::uint64_t sideTimer_ = 0;
    std::optional<nlohmann::ordered_json> setup_;
    std::optional<LiveTurn> turn_;
    bool turnUnsent_ = false;
    bool synced_ = false;
    std::shared_ptr<const ArmyList> myList_;
    std::optional<std::string> myListPayload_;
    std::optional<std::string> peerUserId_, peerListId_, appliedPeerPayload_, pendingPeerPayload_;
    // The last list the peer sent (taken, waiting, or dropped as the same as the one before it).
    std::optional<std::string> newestPeerPayload_;
    std::uint64_t peerListTimer_ = 0;
    std::optional<std::int64_t> lastPeerListAt_;  // when the last peer list was taken
    Future<void> listChain_ = Future<void>::ready();
    bool endDialogOpen_ = false;
    std::int64_t lastLockNotice_ = 0;
    bool closed_ = false;
    Lifetime lifetime_;
};

}  // namespace tallyhorn
