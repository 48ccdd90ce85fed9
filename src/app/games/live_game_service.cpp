/*
 * Keeps one game in step on two devices that share a session socket, one as host and one as guest.
 * Incoming text goes from the socket into the frame queue, is parsed and bounded by readFrame on a
 * worker, and comes back to the event loop, where applyFrame drops what belongs to an earlier
 * socket and handle dispatches the rest. Local changes arrive through onStateChanged, which stamps
 * them and sends turns at once and sides after a pause. Stamps settle which version of a side
 * wins, sequence numbers which turn. onInit must run first, and coroutines compare the link again
 * after waiting, for it may have changed.
 */
#include "app/games/live_game_service.h"

#include <algorithm>
#include <limits>

#include "app/games/game_tracking_controller.h"
#include "app/games/live_game_api_service.h"
#include "app/games/live_frame_queue.h"
#include "app/games/live_game_stamps.h"
#include "app/games/live_socket.h"
#include "app/games/match_archive.h"
#include "app/games/opponent_list_store.h"
#include "app/settings/key_value_store.h"
#include "app/gamedata/game_data_loading.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/lists/list_lifecycle.h"
#include "app/settings/preference_source.h"
#include "app/lists/list_store.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/base/service_registry.h"
#include "app/base/snackbar_requests.h"
#include "app/util/clock.h"
#include "app/util/error_text.h"
#include "app/util/worker_thread.h"
#include "core/export/live_list_codec.h"
#include "core/games/live_frame_bounds.h"
#include "core/games/game_id.h"
#include "core/games/live_game_merge.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/structure/detachments.h"
#include "core/util/log.h"

namespace tallyhorn {

using Json = nlohmann::ordered_json;

namespace {

// scheduleRetry() picks from these by attempt number and stays on the last one, so a long outage
// is tried every 30 seconds.
constexpr std::chrono::seconds kRetryDelays[] = {std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4),
                                                 std::chrono::seconds(8), std::chrono::seconds(15), std::chrono::seconds(30)};

// Strict on purpose of the protocol: a missing key, null, 1 or the text "true" all count as false.
bool exactTrue(const Json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::string> optText(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The result points into `j` and is valid just as long as `j` lives unchanged; a caller that waits
// has to copy it.
const Json* objectAt(const Json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_object() ? &*it : nullptr;
}

// One past `last`, saturating.
std::int64_t after(std::int64_t last) { return last == std::numeric_limits<std::int64_t>::max() ? last : last + 1; }

// A future that completes with the outcome of `future`, or with `fallback` once `limit` passes.
template <class T>
Future<T> within(Clock& clock, Future<T> future, std::chrono::milliseconds limit, T fallback) {
    // Both the timer and the future may end up setting the promise: after the limit the late
    // outcome still arrives and calls setValue again, so the caller depends on the first value
    // being the one that counts. The clock is held by reference and must outlive the future.
    Promise<T> promise;
    const Clock::TimerId timer = clock.schedule(limit, [promise, fallback]() mutable { promise.setValue(fallback); });
    future.onFinished([promise, future, &clock, timer, fallback]() mutable {
        clock.cancel(timer);
        if (future.hasError())
            promise.setValue(fallback);
        else
            promise.setValue(future.result());
    });
    return promise.future();
}

// Like within(), but the result tells whether the future ended in time. An error counts as ended,
// so true does not mean that the work succeeded.
Future<bool> withinVoid(Clock& clock, Future<void> future, std::chrono::milliseconds limit) {
    Promise<bool> promise;
    const Clock::TimerId timer = clock.schedule(limit, [promise]() mutable { promise.setValue(false); });
    future.onFinished([promise, future, &clock, timer]() mutable {
        clock.cancel(timer);
        (void)future.hasError();
        promise.setValue(true);
    });
    return promise.future();
}

}  // namespace

std::string LiveEndPrompt::text() const {
    return peerName + " ended the game. Save it to your match history with the final scores?";
}

namespace {

// A frame's text to its message, bounded: runs on a worker, for a large frame takes long to parse.
LiveFrame readFrame(const QString& text) {
    LiveFrame frame;
    // With exceptions turned off the parser returns a discarded value for bad text, so the check
    // below handles broken JSON and non-objects alike. The frame then goes back unaccepted and
    // without a warning, and applyFrame() passes over it silently.
    Json message = Json::parse(text.toStdString(), nullptr, false);
    if (message.is_discarded() || !message.is_object()) return frame;
    frame.type = optText(message, "t").value_or("");
    if (frame.type == "sync") {
        // The server's catch-up: a member past the bounds counts as absent, the rest is taken.
        std::string refused;
        // erase() hands back the iterator after the removed member, so the loop steps forward
        // itself just when a member is kept. Refusals are joined into one warning: two of them
        // read "first; second".
        for (auto it = message.begin(); it != message.end();) {
            if (const std::optional<std::string> why = LiveFrameBounds::memberRefusal(it.key(), it.value())) {
                refused += (refused.empty() ? "" : "; ") + *why;
                it = message.erase(it);
            } else {
                ++it;
            }
        }
        if (!refused.empty()) frame.warning = "LiveGame: refused parts of a \"sync\" message: " + refused;
    } else if (const std::optional<std::string> why = LiveFrameBounds::refusal(message)) {
        // The type is text chosen by the sender, so no more than 32 characters of it reach the
        // log.
        frame.warning = "LiveGame: refused a \"" + frame.type.substr(0, 32) + "\" message: " + *why;
        return frame;
    }
    frame.accepted = true;
    // Moved last: the type and the checks above still read from the message.
    frame.message = std::move(message);
    return frame;
}

}  // namespace

LiveGameService::LiveGameService() : LiveGameService(Dependencies{}) {}

// The queue's tag is the socket generation, which lets both applyFrame() and the overflow callback
// recognise what belongs to a socket already replaced. readFrame runs on a worker and is a free
// function so that it shares nothing with this object; the other two callbacks run on the event
// loop.
LiveGameService::LiveGameService(Dependencies deps)
    : deps_(std::move(deps)),
      frames_(std::make_unique<LiveFrameQueue>(readFrame, [this](LiveFrame& frame) { applyFrame(frame); },
                                               [this](std::uint64_t generation) {
                                                   // As a broken connection: a new one catches up.
                                                   if (generation == socketGeneration_ && socket_) onSocketDone(socket_.get());
                                               })) {}

// onClose() returns at once when it has run before, so closing explicitly and then destroying is
// fine.
LiveGameService::~LiveGameService() { onClose(); }

// The controller is set by onInit(), and this dereferences it unchecked; code that can run
// earlier, or after a failed onInit(), has to test controller_ first, as dropLink() and
// persistLink() do.
GameTrackingController& LiveGameService::game() const { return *controller_; }

// Throws when there is no client at all. Callers reach this inside their coroutines, so
// connectSocket() for one treats it as a failed connection.
LiveGameApiService& LiveGameService::api() const {
    if (deps_.api) return *deps_.api;
    LiveGameApiService* registered = ServiceRegistry::shared().find<LiveGameApiService>();
    if (!registered) throw std::runtime_error("the live-game API client is not registered");
    return *registered;
}

KeyValueStore& LiveGameService::store() const { return deps_.store ? *deps_.store : KeyValueStore::to(); }

Clock& LiveGameService::clock() const { return deps_.clock ? *deps_.clock : Clock::system(); }

// May be null, in which case notify() shows nothing.
SnackbarRequests* LiveGameService::snackbars() const {
    if (deps_.snackbars) return deps_.snackbars;
    return ServiceRegistry::shared().find<SnackbarRequests>();
}

void LiveGameService::notify(const QString& title, const QString& message, bool error) {
    SnackbarRequests* target = snackbars();
    if (!target) return;
    if (error)
        target->error(title, message);
    else
        target->show(title, message);
}

std::int64_t LiveGameService::nowMs() const { return clock().now().millis(); }

// Decides who hears of a broken connection: while join() still waits, the failure becomes its
// result; afterwards the service reconnects by itself.
bool LiveGameService::joinWaiting() const { return joinPromise_ && !joinPromise_->isDone(); }

// Zero stands for "no timer", so this can be called at any time and more than once. Timer
// callbacks also set their own id to zero when they fire.
void LiveGameService::cancelTimer(std::uint64_t& timer) {
    if (timer) clock().cancel(timer);
    timer = 0;
}

// ---- life ----------------------------------------------------------------------------------

void LiveGameService::onInit() {
    controller_ = deps_.controller ? deps_.controller : ServiceRegistry::shared().find<GameTrackingController>();
    if (!controller_) throw std::runtime_error("LiveGameService needs the game-tracking controller");
    controller_->onLockedEdit = [this] { explainLock(); };
    // Taken before the signal is connected, so that the first change is compared with the game
    // that was already running.
    lastState_ = controller_->activeGame().value();
    stateConnection_ = QObject::connect(&controller_->activeGame(), &RxValueCellBase::changed, this, [this] { onStateChanged(); });
    // These five cells are the inputs of updateContact(). outOfContact is left out because
    // updateContact() writes it and would call itself again.
    for (RxValueCellBase* cell : std::initializer_list<RxValueCellBase*>{&connection, &peerOnline, &started, &link, &guestJoined})
        contactConnections_.push_back(QObject::connect(cell, &RxValueCellBase::changed, this, [this] { updateContact(); }));
}

void LiveGameService::onClose() {
    if (closed_) return;
    // Set before anything is torn down: updateContact() does nothing from here on, and
    // deliverPendingEnd() plans no further retry that nobody would cancel.
    closed_ = true;
    QObject::disconnect(stateConnection_);
    for (auto& c : contactConnections_) QObject::disconnect(c);
    contactConnections_.clear();
    // At shutdown the registry may have dropped the controller first: touch only a live one.
    const bool controllerAlive =
        controller_ && (deps_.controller || ServiceRegistry::shared().find<GameTrackingController>() == controller_);
    if (controllerAlive) controller_->onLockedEdit = nullptr;
    cancelTimer(contactTimer_);
    cancelTimer(endRetryTimer_);
    cancelTimer(retryTimer_);
    cancelTimer(sideTimer_);
    cancelTimer(peerListTimer_);
    // Closes the socket and nothing more. dropLink() would also remove the stored link and stamps,
    // and restore() needs them to resume the session at the next start.
    closeSocket();
    // The peer's list goes into the store on a worker; the store may go as soon as this returns.
    OpponentListStore::waitForListWrites();
}

void LiveGameService::onResumed() {
    // The waiting time may have grown to 30 seconds in the background, so the attempt count starts
    // over and the connection is tried now; connectSocket() cancels the retry still planned.
    if (link.value() && !socket_) {
        retryAttempt_ = 0;
        connectSocket().detach();
    }
    deliverPendingEnd().detach();
}

// An end notice left over from an earlier run is sent whether or not there is a link to restore.
// The link is taken up again just when the stored game is still the active one; it then counts as
// started and locked before the server has confirmed it.
Future<void> LiveGameService::restore() {
    deliverPendingEnd().detach();
    try {
        const std::optional<std::string> text = store().getString(linkKey);
        const std::optional<LiveLink> stored = text ? LiveLink::tryDecode(*text) : std::nullopt;
        if (!stored || link.value()) co_return;
        const GameScoreState* current = game().game();
        // The game was ended or replaced since the link was stored, so the link points at nothing
        // here and is forgotten.
        if (!current || current->matchId != stored->matchId) {
            store().remove(linkKey);
            co_return;
        }
        lastState_ = game().activeGame().value();
        // Seeded from the stored game so that the first change is compared with it.
        lastMineJson_ = LiveGameMerge::sideOf(*current).dump();
        lastTheirsJson_ = LiveGameMerge::theirSideOf(*current).dump();
        link.set(*stored);
        started.set(true);
        // Assumed until the first "sync" tells. onSync() therefore draws no conclusion from this
        // value while synced_ is false.
        guestJoined.set(true);
        // Has to come before connecting: the sides in the catch-up are weighed against these
        // stamps, and with zeros an older side could overwrite edits made here.
        loadStamps();
        game().liveLocked().set(true);
        updateContact();
        connectSocket().detach();
    } catch (...) {
        Log::error("LiveGame: restore failed: " + describeCurrentError());
    }
}

// ---- lobby and join ------------------------------------------------------------------------

Future<std::optional<std::string>> LiveGameService::startLobby(std::shared_ptr<const ArmyList> list) {
    // A lobby is opened before its game exists. The match id made here goes to the server and into
    // the link, and a game that later starts under the same id is recognised by onStateChanged()
    // as the shared one.
    if (link.value() || game().hasActiveGame()) co_return std::nullopt;
    const std::string matchId = generateGameId("m");
    const std::optional<std::string> code = co_await lifetime_.guard(api().createLobby(matchId));
    if (!code) co_return std::nullopt;
    // Asked again because the request took time, in which another session or game may have begun.
    if (link.value() || game().hasActiveGame()) co_return std::nullopt;
    resetSessionState();
    // After resetSessionState(), which clears both the list and its payload.
    myList_ = list;
    if (list) myListPayload_ = LiveListCodec::encode(ArmyListParser::generateXml(*list));
    link.set(LiveLink{*code, matchId, true});
    Log::info("LiveGame: lobby opened");
    connectSocket().detach();
    co_return code;
}

// Runs the join as a wait on joinPromise_, which is completed from outside: by onSync() when the
// server lets this device in, by onSocketDone() or connectSocket() when it does not. Without
// either, kJoinLimit turns it into a failure. A code that is already linked counts as joined,
// another one as busy.
Future<LiveJoinResult> LiveGameService::join(std::string typed, std::shared_ptr<const ArmyList> list) {
    const std::optional<std::string> code = normalizeCode(typed);
    if (!code) co_return LiveJoinResult::invalidCode;
    if (link.value()) co_return link.value()->code == *code ? LiveJoinResult::joined : LiveJoinResult::busy;
    if (game().hasActiveGame()) co_return LiveJoinResult::busy;
    resetSessionState();
    myList_ = list;
    if (list) myListPayload_ = LiveListCodec::encode(ArmyListParser::generateXml(*list));
    // Created after the reset, which would complete and drop a waiting list promise, and before
    // connecting, so that answers find both in place.
    listPromise_.emplace();
    joinPromise_.emplace();
    const Future<LiveJoinResult> joined = joinPromise_->future();
    // The guest does not know the match id yet; onSync() fills it in. Until then onStateChanged()
    // leaves changes of the game alone, as the id is empty.
    link.set(LiveLink{*code, "", false});
    connectSocket().detach();
    auto pendingWithin = within(clock(), joined, kJoinLimit, LiveJoinResult::failed);
    const LiveJoinResult result = co_await lifetime_.guard(pendingWithin);
    // From here on joinWaiting() is false, so a connection that breaks while the list is awaited
    // is retried instead of being reported to this join.
    joinPromise_.reset();
    if (result == LiveJoinResult::joined) {
        // Gives the host's list a moment to arrive, so that the caller finds it there. Running out
        // of kListWait is no failure: the result stays joined and the list is taken when it comes.
        if (listPromise_) {
            const Future<void> listed = listPromise_->future();
            auto pendingWithinVoid = withinVoid(clock(), listed, kListWait);
            (void)co_await lifetime_.guard(pendingWithinVoid);
        }
        listPromise_.reset();
    } else {
        // The places that complete a join with a failure leave the link standing; it is taken down
        // here.
        dropLink();
    }
    co_return result;
}

// Does nothing without a join in progress, which is why onSync() can call it after every
// reconnect.
void LiveGameService::completeJoin(LiveJoinResult result) {
    if (joinPromise_) joinPromise_->setValue(result);
}

void LiveGameService::leave() {
    if (!link.value()) return;
    // Role and code are read first, for dropLink() clears the link they come from.
    const bool host = isHost();
    const std::string code = link.value()->code;
    // A lobby whose socket is not online yet (or any more) would stay open on the server for
    // anyone holding the code: the host closes it over a connection of its own.
    if (!send(Json{{"t", host ? "close" : "leave"}}) && host) closeLobbyRemotely(code).detach();
    Log::info(std::string("LiveGame: left session (host=") + (host ? "true" : "false") + ")");
    dropLink();
}

// ---- the socket ----------------------------------------------------------------------------

Future<void> LiveGameService::connectSocket() {
    // At most one attempt and one socket exist at a time. Callers need not check, since a surplus
    // call simply returns.
    if (!link.value() || socket_ || connecting_) co_return;
    connecting_ = true;
    cancelTimer(retryTimer_);
    connection.set(LiveConnection::connecting);
    // A copy to compare with after the wait: the link may have been dropped, or replaced by one
    // with another code, in the meantime.
    const std::string code = link.value()->code;
    std::shared_ptr<LiveSocket> opened;
    try {
        opened = co_await lifetime_.guard(api().connect(code));
    } catch (...) {
        // Any other error leaves `opened` empty and is handled below just like a connection that
        // was refused.
        rethrowIfOwnerGone();
        Log::warning("LiveGame: connect failed: " + describeCurrentError());
    }
    // Cleared before the recursive call below, which would otherwise return at its first line.
    connecting_ = false;
    if (!link.value() || link.value()->code != code) {
        // The socket belongs to a session this device has left, so it is closed without ever being
        // listened to.
        if (opened) opened->close();
        // A link made while this attempt ran gets its own attempt now.
        if (link.value()) connectSocket().detach();
        co_return;
    }
    if (!opened) {
        connection.set(LiveConnection::offline);
        if (!joinWaiting()) {
            scheduleRetry();
            co_return;
        }
        // A join gives up at its third failed attempt: the first and second are each followed by a
        // wait of one second, the third completes it as failed. Established links go through
        // scheduleRetry() instead and do not give up by count.
        if (++joinFailures_ >= 3) {
            completeJoin(LiveJoinResult::failed);
            co_return;
        }
        co_await lifetime_.guard(delay(clock(), std::chrono::seconds(1)));
        // The join may have run out of time or moved to another code during that second.
        if (link.value() && link.value()->code == code && joinWaiting()) connectSocket().detach();
        co_return;
    }
    // Each frame is tagged with this number as it arrives. closeSocket() raises it as well, so
    // nothing queued from one connection matches the next.
    ++socketGeneration_;
    socket_ = opened;
    retryAttempt_ = 0;
    LiveSocket* raw = opened.get();
    QObject::connect(raw, &LiveSocket::textReceived, this, [this](const QString& text) { onData(text); });
    // The end comes after the frames the socket read before it.
    QObject::connect(raw, &LiveSocket::finished, this, [this, raw, generation = socketGeneration_] {
        // `raw` may already be gone when the mark runs. Equal generations mean that closeSocket()
        // has not run since, so it is still the socket held in socket_.
        frames_->pushMark([this, raw, generation] {
            if (generation == socketGeneration_) onSocketDone(raw);
        });
    });
    connection.set(LiveConnection::online);
    // Started last, with the handlers connected and the state online, so that the first frame
    // meets a service ready for it.
    raw->listen();
}

void LiveGameService::scheduleRetry() {
    if (!link.value()) return;
    cancelTimer(retryTimer_);
    // Attempts 0, 1 and 2 wait 1, 2 and 4 seconds; attempt 5 and all later ones wait 30. A
    // successful connection sets the count back to 0.
    const auto wait = kRetryDelays[std::clamp(retryAttempt_, 0, 5)];
    ++retryAttempt_;
    retryTimer_ = clock().schedule(wait, [this] {
        retryTimer_ = 0;
        connectSocket().detach();
    });
}

// Sorts the end of a connection by its close code. Some codes mean that the session itself is
// over, so the link goes too; anything else is taken as a broken line and tried again. While a
// join waits, the code becomes its result, and join() removes the link.
void LiveGameService::onSocketDone(LiveSocket* socket) {
    if (!socket_ || socket_.get() != socket) return;
    // Read before closeSocket(), which gives up the reference that keeps the socket alive.
    const std::optional<int> code = socket->closeCode();
    closeSocket();
    connection.set(LiveConnection::offline);
    peerOnline.set(false);
    if (!link.value()) return;
    // A connection that broke without a close code gives 0 and thus ends in the retry at the
    // bottom.
    const int closeCode = code.value_or(0);
    if (closeCode == 4403 || closeCode == 4404 || closeCode == 4408) {
        if (joinWaiting()) {
            completeJoin(closeCode == 4404   ? LiveJoinResult::notFound
                         : closeCode == 4408 ? LiveJoinResult::expired
                                             : LiveJoinResult::unavailable);
            return;
        }
        Log::info("LiveGame: session no longer available");
        dropLink();
        notify("Live game ended", "The shared session is no longer available. Your game continues on this device.");
        return;
    }
    // Unlike the codes above, this one ends a running link without a message to the player.
    if (closeCode == 4410) {
        if (joinWaiting())
            completeJoin(LiveJoinResult::unavailable);
        else
            dropLink();
        return;
    }
    if (joinWaiting())
        completeJoin(LiveJoinResult::failed);
    else
        scheduleRetry();
}

// Returns false when the message did not go out. flushSide() and sendTurn() remember that and send
// again later; a caller that ignores the result relies on the next catch-up. dump() throws on text
// that is not valid UTF-8, hence the catch.
bool LiveGameService::send(const Json& message) {
    if (!socket_ || !socket_->isOpen()) return false;
    try {
        return socket_->sendText(message.dump());
    } catch (...) {
        Log::warning("LiveGame: send failed: " + describeCurrentError());
        return false;
    }
}

void LiveGameService::closeSocket() {
    // Moved out first, so that whatever close() sets off finds no current socket any more.
    std::shared_ptr<LiveSocket> old = std::move(socket_);
    socket_.reset();
    if (!old) return;
    // Frames and marks of this socket may still wait in the queue; with the number raised,
    // applyFrame() and the mark pass over them.
    ++socketGeneration_;
    QObject::disconnect(old.get(), nullptr, this, nullptr);
    old->close();
}

// Ends the session on this device while the game itself goes on, unlocked. Nothing is sent to the
// peer here; callers that want to tell it do so separately.
void LiveGameService::dropLink() {
    cancelTimer(retryTimer_);
    cancelTimer(sideTimer_);
    closeSocket();
    link.set(std::nullopt);
    connection.set(LiveConnection::offline);
    cancelTimer(contactTimer_);
    outOfContact.set(false);
    if (controller_) game().liveLocked().set(false);
    resetSessionState();
    // These two look at the link, which is empty by now, and so remove their stored entries
    // instead of writing them. They must stay after link.set().
    persistLink();
    saveStamps();
}

// Clears what belongs to one session, but neither the link nor the socket. New sessions call it
// before they fill in their own list and promises.
void LiveGameService::resetSessionState() {
    lastSentSide_.reset();
    setup_.reset();
    turn_.reset();
    lastMineJson_.reset();
    lastTheirsJson_.reset();
    myList_.reset();
    peerUserId_.reset();
    peerListId_.reset();
    myListPayload_.reset();
    appliedPeerPayload_.reset();
    pendingPeerPayload_.reset();
    newestPeerPayload_.reset();
    cancelTimer(peerListTimer_);
    lastPeerListAt_.reset();
    turnUnsent_ = false;
    synced_ = false;
    theirsDirty_ = false;
    retryAttempt_ = 0;
    joinFailures_ = 0;
    // Zero lets the first stamped record of a new session in. Stamps left from the last session
    // could turn its sides away as outdated.
    mineAt_ = 0;
    theirsAt_ = 0;
    started.set(false);
    peerListReceived.set(false);
    guestJoined.set(false);
    peerOnline.set(false);
    peerListNote.set(std::nullopt);
    lobbySetup.set(std::nullopt);
    lobbyAnswer.set(std::nullopt);
    peerUsername.set(std::nullopt);
    if (listPromise_) {
        // Taken out of the member before it is completed, since the waiting join() may go on at
        // once and reset listPromise_ itself.
        Promise<void> waiting = *listPromise_;
        listPromise_.reset();
        waiting.setValue();
    }
}

// ---- contact and the lock ------------------------------------------------------------------

void LiveGameService::updateContact() {
    // Decides from the connection, the peer's presence and the pairing whether this device is cut
    // off. A loss of contact does not unlock at once: a timer runs first, and just when it ends do
    // both sides open for editing. Contact regained before that leaves the player noticing
    // nothing.
    if (closed_) return;
    const bool live = connection.value() == LiveConnection::online && peerOnline.value();
    // A host whose guest has not joined, or has left, has nobody to lose contact with and may
    // score both sides.
    const bool paired = !isHost() || guestJoined.value();
    if (link.value() && started.value() && paired && !live) {
        // A timer already running is left alone, so the limit counts from the start of the break
        // and further changes do not push it back. The lock stays as it was meanwhile.
        if (!outOfContact.value() && !contactTimer_)
            contactTimer_ = clock().schedule(kContactLimit, [this] { onContactTimer(); });
        return;
    }
    cancelTimer(contactTimer_);
    if (outOfContact.value()) {
        outOfContact.set(false);
        Log::info("LiveGame: back in contact");
    }
    // Not while unlinked: dropLink() opens the lock itself.
    if (link.value()) applyLock();
}

void LiveGameService::onContactTimer() {
    // Checked once more on firing, as the link or the contact may have changed since the timer was
    // set.
    contactTimer_ = 0;
    if (!link.value() || !started.value()) return;
    if (connection.value() == LiveConnection::online && peerOnline.value()) return;
    outOfContact.set(true);
    applyLock();
    Log::info("LiveGame: out of contact, both sides unlocked");
}

void LiveGameService::applyLock() {
    const bool paired = !isHost() || guestJoined.value();
    // Locked takes all four: a link, a started game, a peer that is paired, and contact not given
    // up. If one falls away, the player can edit both sides.
    game().liveLocked().set(link.value().has_value() && started.value() && paired && !outOfContact.value());
}

void LiveGameService::explainLock() {
    const std::int64_t now = nowMs();
    // Tapping a locked field repeatedly shows the message once per kLockNoticeGap. Calls that are
    // held back do not extend the gap, because the time is noted just for those shown.
    if (now - lastLockNotice_ < std::chrono::milliseconds(kLockNoticeGap).count()) return;
    lastLockNotice_ = now;
    notify("Live game", "Your opponent controls their own side and ends their own turn while you are linked.");
}

// ---- stored state --------------------------------------------------------------------------

void LiveGameService::persistLink() {
    try {
        // The link is stored just while its own game is the active one. An open lobby is not
        // stored, and an entry that no longer fits is removed, so restore() does not bring back a
        // session without a game.
        const GameScoreState* current = controller_ ? game().game() : nullptr;
        const auto& l = link.value();
        if (l && !l->matchId.empty() && current && current->matchId == l->matchId)
            store().setString(linkKey, l->encode());
        else
            store().remove(linkKey);
    } catch (...) {
        Log::error("LiveGame: persist failed: " + describeCurrentError());
    }
}

// The dirty flag is kept along with the stamps, so that edits of the peer's side made while
// offline are still sent after a restart.
void LiveGameService::saveStamps() {
    try {
        if (link.value())
            store().setString(stampsKey, liveGameStampsText(LiveGameStamps{mineAt_, theirsAt_, theirsDirty_}));
        else
            store().remove(stampsKey);
    } catch (...) {
        Log::error("LiveGame: saving stamps failed: " + describeCurrentError());
    }
}

void LiveGameService::loadStamps() {
    // Missing or unreadable text leaves the stamps as they are.
    const std::optional<std::string> text = store().getString(stampsKey);
    if (!text) return;
    const std::optional<LiveGameStamps> stamps = readLiveGameStamps(*text);
    if (!stamps) return;
    mineAt_ = stamps->mineAt;
    theirsAt_ = stamps->theirsAt;
    theirsDirty_ = stamps->theirsDirty;
}

// ---- messages ------------------------------------------------------------------------------


void LiveGameService::onData(const QString& frame) { frames_->push(frame, socketGeneration_); }

std::size_t LiveGameService::peakFramesHeldBytes() const { return frames_->peakHeldBytes(); }

void LiveGameService::applyFrame(LiveFrame& frame) {
    // A handled frame may itself close the socket, for instance "closed"; the frames queued behind
    // it then fail this test and are dropped.
    if (frame.tag != socketGeneration_ || !socket_) return;
    if (!frame.warning.empty()) Log::warning(frame.warning);
    if (!frame.accepted) return;
    // A message that cannot be handled costs just itself: the error is logged and the next frame
    // is applied.
    try {
        handle(frame.type, frame.message);
    } catch (...) {
        Log::error("LiveGame: failed to handle " + frame.type + ": " + describeCurrentError());
    }
}

// Types not listed here are ignored. The frame queue has its own list of them in standingOfType(),
// and a type added here has to be added there too: otherwise the queue takes it for one that
// nothing handles and may discard it when much is waiting.
void LiveGameService::handle(const std::string& type, const Json& message) {
    if (type == "sync") {
        onSync(message);
    } else if (type == "side") {
        // "side" is the peer's own half as the peer sees it, "pside" the peer's edits of this
        // device's half; each is weighed against a stamp of its own.
        if (const Json* side = objectAt(message, "side")) applyRemoteSide(*side);
    } else if (type == "pside") {
        if (const Json* side = objectAt(message, "side")) applyProxySide(*side);
    } else if (type == "turn") {
        auto it = message.find("turn");
        if (it == message.end()) return;
        if (const std::optional<LiveTurn> turn = LiveTurn::tryParse(*it)) receiveTurn(*turn);
    } else if (type == "peer") {
        // A peer that has just come online may have missed the list and the setup, so both are
        // sent again. Each of the two calls checks for itself whether there is anything to send.
        peerOnline.set(exactTrue(message, "online"));
        if (peerOnline.value()) {
            sendList().detach();
            resendSetup();
        }
    } else if (type == "lobby") {
        const Json* data = objectAt(message, "data");
        // Once the game has started the setup is settled, and late lobby messages must not change
        // it.
        if (!data || started.value()) return;
        const std::string kind = optText(*data, "k").value_or("");
        if (kind == "setup")
            lobbySetup.assign(*data);
        else if (kind == "answer")
            lobbyAnswer.assign(exactTrue(*data, "accept"));
    } else if (type == "list") {
        const Json* list = objectAt(message, "list");
        if (!list) return;
        if (const std::optional<std::string> payload = optText(*list, "z")) queuePeerList(*payload);
    } else if (type == "end") {
        // The coroutine takes the JSON by value, for this frame is gone long before the player has
        // answered the dialog.
        if (const Json* finalGame = objectAt(message, "final")) onRemoteEnd(*finalGame).detach();
    } else if (type == "closed") {
        const bool hadGame = game().hasActiveGame();
        dropLink();
        if (hadGame)
            notify("Live game ended", "Your opponent stopped sharing. Your game continues on this device.");
        else
            notify("Live game cancelled", "Your opponent cancelled before the game started.");
    }
}

// Takes over the server's view after each connection. Before the start it fills in the lobby and,
// if the host's game is already running, starts the session. After the start it gives a guest
// without the game a copy made from the seed, then merges both sides and the turn by their stamps
// and numbers, and sends back what this device has.
void LiveGameService::onSync(const Json& message) {
    if (!link.value()) return;
    // The server's word on the role replaces what the link said; anything other than "host" makes
    // this device the guest.
    const bool host = optText(message, "role") == std::optional<std::string>("host");
    const std::string matchId = optText(message, "matchId").value_or("");
    const std::optional<std::string> peerId = optText(message, "peerUserId");
    const std::optional<std::string> peerName = optText(message, "peerUsername");
    // On the first catch-up the value may be no more than the assumption made by restore(), so it
    // cannot show that a guest has left.
    const bool hadGuest = synced_ ? guestJoined.value() : false;
    synced_ = true;
    peerUserId_ = peerId;
    const std::string code = link.value()->code;

    if (!exactTrue(message, "started")) {
        link.set(LiveLink{code, matchId, host});
        guestJoined.set(exactTrue(message, "guestJoined"));
        peerOnline.set(exactTrue(message, "peerOnline"));
        peerUsername.set(peerName);
        game().liveLocked().set(false);
        // The place is free again. The last guest's payloads are forgotten so that the next
        // guest's list is taken even if its text is identical; queuePeerList() would otherwise
        // skip it.
        if (host && !guestJoined.value()) {
            appliedPeerPayload_.reset();
            newestPeerPayload_.reset();
            peerListId_.reset();
            peerListReceived.set(false);
            peerListNote.set(std::nullopt);
        }
        const GameScoreState* current = game().game();
        // The host began its game while the "start" could not reach the server, so it is sent now.
        if (host && current && current->matchId == matchId && !matchId.empty()) {
            sendStart(*current);
        } else {
            started.set(false);
            resendSetup();
        }
        sendList().detach();
        completeJoin(LiveJoinResult::joined);
        return;
    }

    started.set(true);
    const GameScoreState* current = game().game();
    if (!current || current->matchId != matchId) {
        const Json* seed = objectAt(message, "seed");
        // Just a guest with no game of its own can build one, and it needs the seed for that. In
        // the other cases the session cannot continue here: a waiting join reports busy, a
        // standing link is dropped.
        if (host || current || !seed) {
            if (joinWaiting())
                completeJoin(LiveJoinResult::busy);
            else
                dropLink();
            return;
        }
        GameScoreState adopted = LiveGameMerge::guestGameFromSeed(*seed, peerId, peerName);
        if (const Json* mine = objectAt(message, "mine")) {
            // applyRemoteSide() writes into the opponent's half, but "mine" is this player's. So
            // the game is turned round, the record is applied to what is now the opponent, and
            // that half and the events are taken back the right way round.
            const GameScoreState withMine = LiveGameMerge::applyRemoteSide(adopted.mirrored(), *mine);
            adopted.player = withMine.opponent;
            adopted.events = withMine.mirrored().events;
        }
        if (myList_) adopted = seatList(adopted, *myList_);
        // Without the host's list, the opponent's slot is filled with the faction and detachments
        // known from the seed. It goes through listChain_ so that a list arriving meanwhile is
        // written after it and not overwritten by it.
        if (!peerListId_) {
            GameScoreState seeded = adopted;
            listChain_ = afterChain(listChain_, [this, seeded] { return seedOpponentSlot(seeded); });
        } else {
            adopted.opponentKey = GameTrackingController::opponentKeyForList(*peerListId_);
        }
        // The shared turn starts where the host's game stood when it was sent.
        if (!turn_) turn_ = LiveTurn::of(adopted, false, 1);
        // Set along with the flag before adoptGame(), so that the change it raises is taken
        // neither for a local edit to be stamped nor for a switch from another game.
        lastState_ = std::make_shared<const GameScoreState>(adopted);
        applyingRemote_ = true;
        game().adoptGame(adopted);
        applyingRemote_ = false;
    }
    link.set(LiveLink{code, matchId, host});
    // Comes after the game is in place and the link has its id; persistLink() would otherwise find
    // no match and remove the entry.
    persistLink();
    guestJoined.set(exactTrue(message, "guestJoined"));
    peerOnline.set(exactTrue(message, "peerOnline"));
    peerUsername.set(peerName);
    applyLock();
    // The game is changed just when the peer's id or name differs, so that a reconnect with the
    // same peer causes no needless update.
    if (const GameScoreState* g = game().game(); g && peerId &&
                                                 (g->opponentUserId != peerId || (peerName && g->opponentUsername != peerName))) {
        applyRemote([&](GameScoreState s) {
            s.opponentUserId = peerId;
            if (peerName) s.opponentUsername = peerName;
            return s;
        });
    }
    if (const Json* theirs = objectAt(message, "theirs")) applyRemoteSide(*theirs);
    if (const Json* mine = objectAt(message, "mine")) applyProxySide(*mine);
    if (auto it = message.find("turn"); it != message.end()) {
        if (const std::optional<LiveTurn> turn = LiveTurn::tryParse(*it)) {
            // This device moved the turn while it was offline. It goes out one past the server's
            // number: with 7 there, it is sent as 8 and counts as newer. Otherwise the server's
            // turn is weighed as if it had just arrived.
            if (turnUnsent_ && game().game())
                sendTurn(*game().game(), turn->seq + 1);
            else
                receiveTurn(*turn);
        }
    }
    // A new connection gets this side again even if its text has not changed, for the last send
    // may have been lost with the old socket.
    lastSentSide_.reset();
    flushSide();
    sendList().detach();
    if (host && hadGuest && !guestJoined.value())
        notify("Opponent left", "Your opponent left the live game. You can score both sides again.");
    completeJoin(LiveJoinResult::joined);
    // The peer ended the game while this device was away. An end made by this device is not put to
    // the player again.
    if (const Json* finalGame = objectAt(message, "final"); finalGame && !exactTrue(message, "endedByMe"))
        onRemoteEnd(*finalGame).detach();
}

// ---- the game and its sides ----------------------------------------------------------------

void LiveGameService::onStateChanged() {
    // Reacts to each change of the active game, whether made here or applied from the peer. The
    // state before the change is kept because, once the game is gone, it is the one place left to
    // find its final scores.
    const std::shared_ptr<const GameScoreState> previous = lastState_;
    const std::shared_ptr<const GameScoreState> current = game().activeGame().value();
    lastState_ = current;
    // Runs before the link is looked at, so that the texts it compares with follow the game even
    // when no session is on.
    stampEdits(current.get());
    const auto& l = link.value();
    if (!l || l->matchId.empty()) return;
    if (current && current->matchId == l->matchId) {
        // The host has started the game its lobby was opened for; "start" carries the whole state,
        // so no side or turn is sent besides.
        if (isHost() && !started.value()) {
            sendStart(*current);
            return;
        }
        // A turn that came from the peer is stored in turn_ before it is applied, so the game
        // matches it here and nothing is echoed. A mismatch means that the turn was moved on this
        // device.
        if (turn_ && !turn_->pointsAt(*current, isHost())) sendTurn(*current, after(turn_->seq));
        scheduleSide();
        return;
    }
    // Another game has taken the place of the shared one, which ends the session here without
    // sending final scores.
    if (current) {
        dropLink();
        return;
    }
    if (previous && previous->matchId == l->matchId) {
        // `l` refers into the link that dropLink() is about to clear, so the code is copied out.
        // The link goes first because the end travels over a connection of its own.
        const std::string code = l->code;
        const GameScoreState ended = *previous;
        dropLink();
        sendEnd(code, ended);
    }
}

void LiveGameService::stampEdits(const GameScoreState* current) {
    if (!current) {
        lastMineJson_.reset();
        lastTheirsJson_.reset();
        return;
    }
    // Each half is compared as its serialised text, so a change elsewhere in the game leaves both
    // stamps alone.
    const std::string mine = LiveGameMerge::sideOf(*current).dump();
    const std::string theirs = LiveGameMerge::theirSideOf(*current).dump();
    if (!applyingRemote_ && link.value() && started.value()) {
        // A local edit is stamped after every stamp this side already has, so it wins on both
        // devices even when the peer's clock runs ahead.
        const std::int64_t now = nowMs();
        // With a stamp of 5000 and a clock at 4000, the edit gets 5001; with the clock at 9000 it
        // gets 9000. A stamp thus rises with each local edit, even if the clock is set back.
        if (lastMineJson_ && *lastMineJson_ != mine) mineAt_ = std::max(now, after(mineAt_));
        if (lastTheirsJson_ && *lastTheirsJson_ != theirs) {
            theirsAt_ = std::max(now, after(theirsAt_));
            theirsDirty_ = true;
        }
    }
    // Updated for remote changes too. Otherwise the next local edit would be compared with a state
    // from before them, and the peer's change would be stamped as made here.
    lastMineJson_ = mine;
    lastTheirsJson_ = theirs;
}

void LiveGameService::scheduleSide() {
    // Each change starts the pause anew, so a quick run of taps goes out as one message once it
    // ends.
    cancelTimer(sideTimer_);
    sideTimer_ = clock().schedule(kSideDebounce, [this] {
        sideTimer_ = 0;
        flushSide();
    });
}

void LiveGameService::flushSideNow() { flushSide(); }

void LiveGameService::flushSide() {
    cancelTimer(sideTimer_);
    const auto& l = link.value();
    const GameScoreState* current = game().game();
    if (!l || !current || current->matchId != l->matchId || !started.value()) return;
    Json own = LiveGameMerge::sideOf(*current);
    own["at"] = mineAt_;
    const std::string text = own.dump();
    // The text includes the stamp, and it is remembered just after a successful send. A side that
    // could not go out therefore still differs at the next flush.
    if (text != lastSentSide_ && send(Json{{"t", "side"}, {"side", own}})) lastSentSide_ = text;
    // Edits of the peer's half stay marked until they have been sent, also across lost
    // connections.
    if (theirsDirty_) {
        Json theirs = LiveGameMerge::theirSideOf(*current);
        theirs["at"] = theirsAt_;
        if (send(Json{{"t", "pside"}, {"side", theirs}})) theirsDirty_ = false;
    }
    // After the sends, so that the stored dirty flag tells what is really still owed.
    saveStamps();
}

void LiveGameService::applyRemote(const std::function<GameScoreState(const GameScoreState&)>& change) {
    // While this is set, stampEdits() does not take the change for one made here. It has to be
    // cleared on an exception as well, or later local edits would go unstamped and lose against
    // older ones.
    applyingRemote_ = true;
    try {
        game().mutate(change);
    } catch (...) {
        applyingRemote_ = false;
        throw;
    }
    applyingRemote_ = false;
}

void LiveGameService::applyRemoteSide(const Json& record) {
    const GameScoreState* current = game().game();
    if (!current) return;
    const std::int64_t at = LiveGameMerge::sideAt(record);
    // An equal stamp is let in, with 500 known here 499 is dropped and 500 applied. The peer's
    // answer to an edit of its side made here carries that very stamp, see applyProxySide().
    if (at < theirsAt_) return;
    // Read first: a side that cannot be read changes nothing, not even the stamp.
    GameScoreState merged;
    try {
        merged = LiveGameMerge::applyRemoteSide(*current, record);
    } catch (...) {
        Log::warning("LiveGame: unreadable side ignored: " + describeCurrentError());
        return;
    }
    theirsAt_ = at;
    // The record is at least as new as the edits made here, so these are no longer worth sending.
    theirsDirty_ = false;
    applyRemote([&](const GameScoreState&) { return merged; });
}

void LiveGameService::applyProxySide(const Json& record) {
    const GameScoreState* current = game().game();
    if (!current) return;
    const std::int64_t at = LiveGameMerge::sideAt(record);
    // Here a tie goes to this device: with 500 known, a record of 500 changes nothing and 501 is
    // needed. The player's own half thus yields just to a strictly later edit.
    if (mineAt_ >= at) return;
    GameScoreState merged;
    try {
        merged = LiveGameMerge::applyOwnSide(*current, record);
    } catch (...) {
        Log::warning("LiveGame: unreadable side ignored: " + describeCurrentError());
        return;
    }
    mineAt_ = at;
    applyRemote([&](const GameScoreState&) { return merged; });
    // Sends the merged half back as this device's "side", with the stamp just taken over.
    scheduleSide();
}

void LiveGameService::receiveTurn(const LiveTurn& turn) {
    const GameScoreState* current = game().game();
    if (!current) return;
    if (turn_) {
        // An older turn is stale; an equal one at another position crossed with ours, and the
        // host's position settles it on both devices.
        if (turn.seq < turn_->seq) return;
        // Say both devices moved on from 6 and each sent a 7 with another position. The host keeps
        // its own and sends it as 8, which the guest adopts; the guest, having received the host's
        // 7, adopts that already. Without a fixed winner each would take the other's turn and they
        // would have swapped.
        if (turn.seq == turn_->seq && !turn.pointsAt(*current, isHost()) && isHost()) {
            sendTurn(*current, after(turn.seq));
            return;
        }
    }
    adoptTurn(turn);
}

void LiveGameService::adoptTurn(const LiveTurn& turn) {
    if (!game().game()) return;
    // Stored before the game changes, since onStateChanged() compares the two and would send the
    // turn straight back.
    turn_ = turn;
    turnUnsent_ = false;
    const bool host = isHost();
    applyRemote([&](const GameScoreState& g) { return LiveGameMerge::applyRemoteTurn(g, turn, host); });
    scheduleSide();
}

void LiveGameService::sendTurn(const GameScoreState& current, std::int64_t seq) {
    // Our own turn is recorded even if it cannot be sent; the flag makes onSync() send it with a
    // fresh number after reconnecting.
    turn_ = LiveTurn::of(current, isHost(), seq);
    turnUnsent_ = !send(Json{{"t", "turn"}, {"turn", turn_->toJson()}});
}

void LiveGameService::sendStart(const GameScoreState& current) {
    // Set first, so that a change raised from here on does not make onStateChanged() start the
    // session a second time. The turn begins at 1, the same number a guest gives the game it
    // builds from the seed.
    started.set(true);
    turn_ = LiveTurn::of(current, true, 1);
    turnUnsent_ = false;
    game().liveLocked().set(true);
    // The result needs no check: if this does not arrive, the next catch-up still says "not
    // started" and onSync() calls this again.
    send(Json{{"t", "start"}, {"state", current.toJson()}});
    persistLink();
    Log::info("LiveGame: game started");
}

// ---- lobby setup ---------------------------------------------------------------------------

void LiveGameService::sendSetup(Json setup) {
    if (!isLobbyHost()) return;
    // Kept so that a guest who joins or reconnects later gets the same setup. The answer is
    // cleared because it was given to the previous one.
    setup_ = setup;
    lobbyAnswer.set(std::nullopt);
    resendSetup();
}

void LiveGameService::resendSetup() {
    if (!setup_ || !isLobbyHost()) return;
    Json data = Json{{"k", "setup"}};
    for (auto it = setup_->begin(); it != setup_->end(); ++it)
        if (it.key() != "k") data[it.key()] = it.value();
    send(Json{{"t", "lobby"}, {"data", data}});
}

void LiveGameService::sendAnswer(bool accept) {
    send(Json{{"t", "lobby"}, {"data", Json{{"k", "answer"}, {"accept", accept}}}});
}

// ---- lists ---------------------------------------------------------------------------------

Future<void> LiveGameService::sendList() {
    try {
        const auto& l = link.value();
        // A host without a guest has nobody to send to; onSync() and the "peer" message call this
        // again when that changes.
        if (!l || (l->isHost && !guestJoined.value())) co_return;
        // Loading the list takes time, and `l` refers to the live link, so the code is copied and
        // compared before sending.
        const std::string code = l->code;
        // After a restore there is no list in memory, so it is loaded through the game's list id
        // and encoded. The result is kept for the session, and later reconnects send it without
        // loading again.
        if (!myListPayload_) {
            const GameScoreState* current = game().game();
            if (current && !current->listId.empty()) {
                std::shared_ptr<ArmyList> loaded;
                if (deps_.loadList) {
                    loaded = co_await lifetime_.guard(deps_.loadList(current->listId));
                } else if (ListLifecycle* lists = ServiceRegistry::shared().find<ListLifecycle>()) {
                    loaded = co_await lifetime_.guard(lists->listStore().loadFullArmyList(current->listId));
                }
                if (loaded) {
                    myListPayload_ = LiveListCodec::encode(ArmyListParser::generateXml(*loaded));
                    if (!myListPayload_) Log::warning("LiveGame: list too large to send");
                }
            }
        }
        if (myListPayload_ && link.value() && link.value()->code == code)
            send(Json{{"t", "list"}, {"list", Json{{"z", *myListPayload_}}}});
    } catch (...) {
        rethrowIfOwnerGone();
        Log::warning("LiveGame: could not send list: " + describeCurrentError());
    }
}

// Runs `next` once `before` has ended, even if that failed. Storing the result back in listChain_
// makes the list writes run one by one in the order they were asked for.
Future<void> LiveGameService::afterChain(Future<void> before, std::function<Future<void>()> next) {
    try {
        co_await lifetime_.guard(before);
    } catch (...) {
        rethrowIfOwnerGone();
    }
    co_await lifetime_.guard(next());
}

void LiveGameService::queuePeerList(std::string payload) {
    // The newest list the peer sent decides, not the one shown: a list sent again after another
    // that still waits for its gap must take the other's place (a reconnecting peer sends its
    // list again), though it is the one shown already.
    if (payload == (newestPeerPayload_ ? newestPeerPayload_ : appliedPeerPayload_)) return;
    newestPeerPayload_ = payload;
    // Only the newest list waits; a peer that sends lists faster than the gap gets one taken per
    // gap, and the last one it sent is the one that stays.
    pendingPeerPayload_ = std::move(payload);
    // The timer already running will take whatever is pending when it fires, which is now this
    // list.
    if (peerListTimer_) return;
    const std::int64_t gap = std::chrono::duration_cast<std::chrono::milliseconds>(kPeerListGap).count();
    // The first list of a session is taken at once. Later ones wait for what is left of the gap:
    // if 300 ms remain, the timer is set to 300, and if the gap has passed, the negative rest
    // becomes 0.
    const std::int64_t wait = lastPeerListAt_ ? std::max<std::int64_t>(0, *lastPeerListAt_ + gap - nowMs()) : 0;
    if (wait == 0) return takePendingPeerList();
    peerListTimer_ = clock().schedule(std::chrono::milliseconds(wait), [this] {
        peerListTimer_ = 0;
        takePendingPeerList();
    });
}

void LiveGameService::takePendingPeerList() {
    if (!pendingPeerPayload_) return;
    std::string payload = std::move(*pendingPeerPayload_);
    pendingPeerPayload_.reset();
    // The gap counts from here, when the list is taken up, and not from the end of its reading and
    // saving.
    lastPeerListAt_ = nowMs();
    listChain_ = afterChain(listChain_, [this, payload] { return applyPeerList(payload); });
}

namespace {

// A peer's list as read on a worker thread: the roster and the text it is stored as.
struct LivePeerListRead {
    std::shared_ptr<ArmyList> list;
    std::string xml;
};

// The payload moves into the worker, which uses nothing of the service. What gets stored is XML
// generated again from the parsed list, not the text the peer sent.
Future<std::optional<LivePeerListRead>> readPeerList(std::string payload) {
    return onWorkerThread<std::optional<LivePeerListRead>>([payload = std::move(payload)]() -> std::optional<LivePeerListRead> {
        const std::optional<std::string> xml = LiveListCodec::decode(payload);
        if (!xml) return std::nullopt;
        LivePeerListRead read;
        read.list = std::make_shared<ArmyList>(ArmyListParser::parseArmyList(*xml));
        read.xml = ArmyListParser::generateXml(*read.list);
        return read;
    });
}

}  // namespace

// Reads a peer's list, saves it as the opponent of the list played here and points the game at it.
// The link and the game can change at each wait, so both are compared with the values noted at the
// start.
Future<void> LiveGameService::applyPeerList(std::string payload) {
    try {
        const std::optional<LiveLink> current = link.value();
        const GameScoreState* g = game().game();
        // The id is copied because the state behind `g` may be replaced during the waits;
        // afterwards `g` serves just to tell whether there was a game.
        const std::string matchAtStart = g ? g->matchId : std::string();
        std::optional<LivePeerListRead> read;
        const bool wanted = current && !(g && g->matchId != current->matchId) && appliedPeerPayload_ != payload;
        if (wanted) {
            // Unpacking and parsing a large list takes long: not on the event loop.
            auto reading = readPeerList(payload);
            read = co_await lifetime_.guard(reading);
            if (!read) Log::warning("LiveGame: unreadable opponent list ignored");
        }
        if (read) {
            std::shared_ptr<ArmyList> list = read->list;
            bool installed = true;
            // A list that names no system, or a missing game data service, counts as installed,
            // for there is nothing to check against.
            if (!list->gameSystemName.empty()) {
                if (deps_.isGameSystemInstalled) {
                    installed = deps_.isGameSystemInstalled(list->gameSystemName);
                } else if (GameDataLoading* gameData = ServiceRegistry::shared().find<GameDataLoading>()) {
                    const QStringList systems = gameData->installedSystemNames();
                    installed = systems.contains(QString::fromStdString(list->gameSystemName)) ||
                                systems.contains(QString::fromStdString(list->gameSystemId));
                }
            }
            if (!installed) {
                // Marked as dealt with although it was not saved, so that the same payload is not
                // read again; the player sees the note below in its place.
                appliedPeerPayload_ = payload;
                // The system's name as the player knows it, not its directory key.
                const QString system = QString::fromStdString(list->gameSystemName);
                const std::string systemName =
                    (system.contains(QLatin1Char(' ')) ? system : gameSystemDisplayName(system)).toStdString();
                peerListNote.set("Download \"" + systemName + "\" to play against this list.");
            } else if (link.value() && link.value()->code == current->code) {
                OpponentListStore opponents(deps_.store, ownListId());
                auto pendingSave = opponents.save(list, read->xml, peerUserId_.value_or(""), peerUsername.value().value_or(""));
                co_await lifetime_.guard(pendingSave);
                // After the save, so that a list whose saving failed can be taken when it is sent
                // again.
                appliedPeerPayload_ = payload;
                peerListId_ = list->id;
                // The key is set just if the game is the one that was active at the start. A list
                // that came in the lobby is connected by onSync() through peerListId_.
                if (g && game().game() && game().game()->matchId == matchAtStart) {
                    const std::string key = GameTrackingController::opponentKeyForList(list->id);
                    applyRemote([&](GameScoreState s) {
                        s.opponentKey = key;
                        return s;
                    });
                }
                peerListNote.set(std::nullopt);
                peerListReceived.set(true);
                // Raising the counter is what tells its listeners that the stored opponent list
                // has changed.
                OpponentListStore::replacedExternally().set(OpponentListStore::replacedExternally().value() + 1);
                Log::info("LiveGame: opponent list received");
            }
        }
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error("LiveGame: applying the opponent list failed: " + describeCurrentError());
    }
    // Also reached when the list was unreadable, unwanted or failed to save, so that join() does
    // not sit out its whole wait for it.
    if (listPromise_) listPromise_->setValue();
}

std::string LiveGameService::ownListId() const {
    // The peer's list is this side's opponent, kept with the list this side plays.
    if (myList_) return myList_->id;
    if (const auto* g = game().game()) return g->listId;
    return {};
}

GameScoreState LiveGameService::seatList(const GameScoreState& g, const ArmyList& list) const {
    bool advanced = false;
    if (deps_.advancedTracking)
        advanced = deps_.advancedTracking();
    else if (PreferenceSource* settings = ServiceRegistry::shared().find<PreferenceSource>())
        advanced = settings->preferences().boolRx(Prefs::advancedGameTracking).value();
    // An empty catalogue is passed on as no faction at all, and a list without a name seats the
    // player as "You".
    const std::optional<std::string> faction = list.catalogue.empty() ? std::nullopt : std::optional<std::string>(list.catalogue);
    return LiveGameMerge::seatList(g, detachment_utils::selectedDetachmentNames(list), list.disposition, faction,
                                   list.name.empty() ? "You" : list.name, list.id,
                                   advanced ? GameTrackingController::snapshotUnitCounts(&list) : std::vector<UnitCount>{});
}

Future<void> LiveGameService::seedOpponentSlot(GameScoreState g) {
    if (!g.opponent.faction || g.opponent.faction->empty()) co_return;
    // The game's own list id comes first, as this runs on the chain and may start after the
    // session's list was reset.
    OpponentListStore opponents(deps_.store, !g.listId.empty() ? g.listId : ownListId());
    auto pendingSave = opponents.saveFactionDetachment(*g.opponent.faction, g.opponent.detachments, g.opponent.disposition.value_or(""));
    co_await lifetime_.guard(pendingSave);
    OpponentListStore::replacedExternally().set(OpponentListStore::replacedExternally().value() + 1);
}

// ---- the end -------------------------------------------------------------------------------

Future<void> LiveGameService::onRemoteEnd(Json finalGame) {
    // One dialog at a time: a repeated "end", live or from a catch-up, is ignored while the first
    // is open.
    if (endDialogOpen_ || !game().hasActiveGame()) co_return;
    endDialogOpen_ = true;
    // The game and the peer's name are copied before dropLink(), which clears the name. The link
    // has to be gone before the game is ended below, or onStateChanged() would send an end back to
    // the peer.
    const GameScoreState atEnd = *game().game();
    const std::string peerName = peerUsername.value().value_or("");
    dropLink();
    // The dialog shows the scores as they will be saved.
    LiveEndPrompt prompt{peerName.empty() ? "Your opponent" : peerName};
    std::optional<GameScoreState> preview;
    try {
        // Worked out just for the scores in the dialog. If the final state cannot be read, the
        // question is still asked, without them.
        preview = LiveGameMerge::applyFinal(atEnd, finalGame);
        prompt.playerScore = preview->player.totalScore();
        prompt.opponentScore = preview->opponent.totalScore();
    } catch (...) {
        Log::warning("LiveGame: unreadable final state: " + describeCurrentError());
    }
    bool save = false;
    try {
        // Without a dialog to ask with, nothing is saved and the game stays open.
        if (deps_.confirmRemoteEnd) save = co_await lifetime_.guard(deps_.confirmRemoteEnd(prompt));
    } catch (...) {
        rethrowIfOwnerGone();
        Log::warning("LiveGame: the end dialog failed: " + describeCurrentError());
    }
    endDialogOpen_ = false;
    if (!save) co_return;
    try {
        const GameScoreState* now = game().game();
        // The player may have ended the game or begun another one while the dialog was open.
        if (!now || now->matchId != atEnd.matchId) co_return;
        // Merged anew onto the game as it is now, so that changes made since the dialog opened are
        // kept as far as the final state allows.
        const GameScoreState merged = LiveGameMerge::applyFinal(*now, finalGame);
        MatchArchive* archive = deps_.archive ? deps_.archive : MatchArchive::registered();
        // Archived before it is ended: if archiving throws, the game is still open and the player
        // can try again.
        if (archive) archive->addGame(merged, QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC));
        co_await lifetime_.guard(game().endGame());
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error("LiveGame: saving the ended game failed: " + describeCurrentError());
        notify("Could not save", "The game is still open on this device. End it from the game screen.", true);
    }
}

// The notice is stored before the first attempt, so that it outlasts a failed connection or a
// restart; onResumed() and restore() take it up again.
void LiveGameService::sendEnd(const std::string& code, const GameScoreState& finalGame) {
    try {
        store().setString(pendingEndKey, Json{{"code", code}, {"final", finalGame.toJson()}}.dump());
    } catch (...) {
        Log::error("LiveGame: saving the end notice failed: " + describeCurrentError());
    }
    deliverPendingEnd().detach();
}

Future<void> LiveGameService::deliverPendingEnd() {
    // Several events can start this at once, and the flag keeps two deliveries of the same notice
    // from running side by side.
    if (deliveringEnd_) co_return;
    deliveringEnd_ = true;
    cancelTimer(endRetryTimer_);
    bool retry = false;
    try {
        const std::optional<std::string> text = store().getString(pendingEndKey);
        if (text) {
            const Json record = Json::parse(*text, nullptr, false);
            if (record.is_discarded() || !record.is_object()) {
                // A record that cannot be read, or has no code, would fail the same way each time,
                // so it is removed instead of retried.
                store().remove(pendingEndKey);
            } else {
                const std::string code = optText(record, "code").value_or("");
                if (code.empty()) {
                    store().remove(pendingEndKey);
                } else {
                    const Json finalGame = record.contains("final") ? record["final"] : Json();
                    const bool done = co_await lifetime_.guard(deliverOnce(code, finalGame));
                    // Removed just after the server has confirmed or the session proved to be
                    // gone. Until then the notice stays stored and may be sent more than once.
                    if (done) {
                        store().remove(pendingEndKey);
                        Log::info("LiveGame: end notice delivered");
                    } else {
                        retry = true;
                    }
                }
            }
        }
    } catch (...) {
        rethrowIfOwnerGone();
        Log::warning("LiveGame: end notice failed: " + describeCurrentError());
        retry = true;
    }
    deliveringEnd_ = false;
    // After closing there is nobody left to cancel the timer, and its callback uses this object.
    if (retry && !closed_) endRetryTimer_ = clock().schedule(kEndRetry, [this] {
        endRetryTimer_ = 0;
        deliverPendingEnd().detach();
    });
}

// Sends the end over a connection of its own, as the session's link has been dropped by now. True
// means that the notice needs no further attempt.
Future<bool> LiveGameService::deliverOnce(std::string code, Json finalGame) {
    std::shared_ptr<LiveSocket> socket = co_await lifetime_.guard(api().connect(code));
    if (!socket) co_return false;
    Promise<bool> settled;
    LiveSocket* raw = socket.get();
    QObject::connect(raw, &LiveSocket::textReceived, this, [settled](const QString& text) mutable {
        if (isLiveEndAcknowledgement(text.toStdString())) settled.setValue(true);
    });
    QObject::connect(raw, &LiveSocket::finished, this, [settled, raw]() mutable {
        const int code = raw->closeCode().value_or(0);
        // These codes tell that the session no longer takes an end, so trying again would not
        // help. Any other end of the connection gives false and leads to a retry.
        settled.setValue(code == 4403 || code == 4404 || code == 4410);
    });
    raw->listen();
    raw->sendText(Json{{"t", "end"}, {"final", finalGame}}.dump());
    const Future<bool> acknowledged = settled.future();
    // Silence counts as not delivered once kEndAckLimit has passed.
    auto pendingWithin = within(clock(), acknowledged, kEndAckLimit, false);
    const bool done = co_await lifetime_.guard(pendingWithin);
    // Disconnected before closing, so that the end caused by close() itself no longer reaches the
    // handler.
    QObject::disconnect(raw, nullptr, this, nullptr);
    raw->close();
    co_return done;
}

// Makes a single attempt and is not stored: if no connection can be made, the lobby is left as it
// is on the server and that is logged.
Future<void> LiveGameService::closeLobbyRemotely(std::string code) {
    std::shared_ptr<LiveSocket> socket;
    try {
        socket = co_await lifetime_.guard(api().connect(code));
    } catch (...) {
        rethrowIfOwnerGone();
        Log::warning("LiveGame: connect failed: " + describeCurrentError());
    }
    if (!socket) {
        Log::warning("LiveGame: could not close the lobby (no connection)");
        co_return;
    }
    Promise<bool> ended;
    LiveSocket* raw = socket.get();
    // How the connection ends does not matter here, just that it has; the wait below lasts until
    // then or until kCloseLimit.
    QObject::connect(raw, &LiveSocket::finished, this, [ended]() mutable { ended.setValue(true); });
    raw->listen();
    raw->sendText(Json{{"t", "close"}}.dump());
    raw->close();
    // Kept until the server has answered the close, so the frame is not cut off with the socket.
    const Future<bool> finished = ended.future();
    auto pendingWithin = within(clock(), finished, kCloseLimit, false);
    (void)co_await lifetime_.guard(pendingWithin);
    QObject::disconnect(raw, nullptr, this, nullptr);
    Log::info("LiveGame: lobby closed over its own connection");
}

}  // namespace tallyhorn
