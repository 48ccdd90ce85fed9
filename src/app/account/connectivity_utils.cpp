/*
 * Decides whether the program is online and reports changes. A ConnectivityMonitor gives the
 * present connections, from Qt's network information or by polling the interfaces; OnlineChanges
 * runs each notice through isConfirmedOffline, which answers at once when a connection exists and
 * otherwise waits for a host lookup. Because lookups take differing times, the checks queue in
 * pending_ and leave in the order they came. The one-off isOffline uses the same check without the
 * queue.
 */
#include "app/account/connectivity_utils.h"

#include "app/util/clock.h"
#include "app/util/error_text.h"
#include "core/util/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtNetwork/QHostInfo>
#include <QtNetwork/QNetworkInformation>
#include <QtNetwork/QNetworkInterface>

#include <algorithm>
#include <memory>

namespace tallyhorn {

bool ConnectivityUtils::isOfflineResult(const std::vector<ConnectionKind>& kinds) {
    // An empty list counts as offline too, which the callers rely on: they report a lost network
    // as no kinds at all. A list of none and wifi is online.
    return std::all_of(kinds.begin(), kinds.end(), [](ConnectionKind kind) { return kind == ConnectionKind::none; });
}

Future<bool> ConnectivityUtils::isConfirmedOffline(std::vector<ConnectionKind> kinds, Clock& clock, Lookup lookup) {
    if (!isOfflineResult(kinds)) return Future<bool>::ready(false);
    Promise<bool> promise;
    // Lookup and timer race for the promise; a lookup that answers after 2 seconds comes too late
    // to change the true set here.
    const Clock::TimerId timer = clock.schedule(kLookupLimit, [promise]() mutable { promise.setValue(true); });
    Future<bool> found = Future<bool>::ready(false);
    try {
        found = lookup(probeHost());
    } catch (...) {
        // A lookup that throws at once is turned into a failed future, so it takes the same path
        // as one that fails later.
        found = Future<bool>::failed(std::current_exception());
    }
    found.onFinished([promise, found, &clock, timer]() mutable {
        clock.cancel(timer);
        promise.setValue(found.hasError() ? true : !found.result());
    });
    return promise.future();
}

std::string ConnectivityUtils::probeHost() {
    const QByteArray host = qgetenv("TALLYHORN_CONNECTIVITY_PROBE_HOST");
    return host.isEmpty() ? std::string("example.com") : host.toStdString();
}

Future<bool> ConnectivityUtils::lookupHost(std::string host) {
    Promise<bool> promise;
    QHostInfo::lookupHost(QString::fromStdString(host), [promise](const QHostInfo& info) mutable {
        promise.setValue(info.error() == QHostInfo::NoError && !info.addresses().isEmpty() && !info.addresses().first().isNull());
    });
    return promise.future();
}

Future<bool> ConnectivityUtils::isOffline() {
    // The monitor reports reachability, not a list of kinds: no reachability stands for "none".
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        return Future<bool>::ready(false);
    const QNetworkInformation* info = QNetworkInformation::instance();
    std::vector<ConnectionKind> kinds;
    // Any state but Disconnected counts as a connection, Unknown and local-only ones included.
    if (info->reachability() != QNetworkInformation::Reachability::Disconnected) kinds.push_back(ConnectionKind::other);
    return isConfirmedOffline(std::move(kinds), Clock::system(), lookupHost);
}

Future<bool> ConnectivityUtils::isOnline() {
    const bool offline = co_await isOffline();
    co_return !offline;
}

namespace {

// Owned by the application object once there is one, so it goes with the event loop.
QPointer<OnlineChanges>& sharedOnlineChanges() {
    // A QPointer turns null when the application object deletes its child, so the next
    // onlineChanges call makes a new stream instead of using a dead pointer.
    static QPointer<OnlineChanges> changes;
    return changes;
}

void adopt(OnlineChanges* changes) {
    if (QCoreApplication* app = QCoreApplication::instance()) changes->setParent(app);
}

}  // namespace

OnlineChanges& ConnectivityUtils::onlineChanges() {
    auto& changes = sharedOnlineChanges();
    if (!changes) {
        changes = new OnlineChanges(ConnectivityMonitor::platform(), Clock::system(), lookupHost);
        adopt(changes);
    }
    return *changes;
}

void ConnectivityUtils::setOnlineChanges(std::unique_ptr<OnlineChanges> changes) {
    auto& shared = sharedOnlineChanges();
    delete shared.data();
    // After release() the raw pointer is all that is left: the application object, or the next
    // call of this method, deletes the stream.
    shared = changes.release();
    if (shared) adopt(shared);
}

std::unique_ptr<ConnectivityMonitor> ConnectivityMonitor::platform() {
    if (auto information = NetworkInformationMonitor::create()) return information;
    Log::info("Connectivity: no network information backend; watching the network interfaces");
    return std::make_unique<InterfacePollMonitor>();
}

std::unique_ptr<NetworkInformationMonitor> NetworkInformationMonitor::create() {
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) return nullptr;
    return std::unique_ptr<NetworkInformationMonitor>(new NetworkInformationMonitor());
}

void NetworkInformationMonitor::listen(Listener listener) {
    const bool first = !listener_;
    listener_ = std::move(listener);
    // Connected once: a second connection would call the listener twice for each change.
    if (!first) return;
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                std::vector<ConnectionKind> kinds;
                if (reachability != QNetworkInformation::Reachability::Disconnected) kinds.push_back(ConnectionKind::other);
                if (listener_) listener_(std::move(kinds));
            });
}

InterfacePollMonitor::InterfacePollMonitor(std::chrono::milliseconds interval) {
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, &InterfacePollMonitor::poll);
}

std::vector<ConnectionKind> InterfacePollMonitor::currentKinds() {
    std::vector<ConnectionKind> kinds;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        const auto flags = i.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack) || i.addressEntries().isEmpty())
            continue;
        switch (i.type()) {
        case QNetworkInterface::Ethernet: kinds.push_back(ConnectionKind::ethernet); break;
        case QNetworkInterface::Wifi: kinds.push_back(ConnectionKind::wifi); break;
        case QNetworkInterface::Phonet:
        case QNetworkInterface::Ieee802154: kinds.push_back(ConnectionKind::mobile); break;
        case QNetworkInterface::Virtual: kinds.push_back(ConnectionKind::vpn); break;
        default: kinds.push_back(ConnectionKind::other); break;
        }
    }
    // Sorted so that the same interfaces in another order compare equal in poll. Duplicates stay:
    // going from two Wi-Fi interfaces to one is a change.
    std::sort(kinds.begin(), kinds.end());
    return kinds;
}

void InterfacePollMonitor::listen(Listener listener) {
    listener_ = std::move(listener);
    // The starting set is the baseline and is not reported itself; the listener first hears of a
    // difference from it.
    last_ = currentKinds();
    timer_.start();
}

void InterfacePollMonitor::poll() {
    std::vector<ConnectionKind> now = currentKinds();
    if (now == last_) return;
    last_ = now;
    if (listener_) listener_(std::move(now));
}

OnlineChanges::OnlineChanges(std::unique_ptr<ConnectivityMonitor> monitor, Clock& clock, ConnectivityUtils::Lookup lookup)
    : monitor_(std::move(monitor)), clock_(clock), lookup_(std::move(lookup)) {
    if (monitor_) monitor_->listen([this](std::vector<ConnectionKind> kinds) { notified(std::move(kinds)); });
}

OnlineChanges::~OnlineChanges() { *alive_ = false; }

void OnlineChanges::notified(std::vector<ConnectionKind> kinds) {
    // Never fails: a failed or slow lookup counts as offline.
    Future<bool> check = ConnectivityUtils::isConfirmedOffline(std::move(kinds), clock_, lookup_);
    // Queued before the callback is attached, so a check that is already finished finds itself in
    // the queue.
    pending_.push_back(check);
    // Held by value, the flag outlives the stream; a lookup that ends after the destructor finds
    // false and leaves the stream alone.
    std::shared_ptr<bool> alive = alive_;
    check.onFinished([this, alive] {
        if (*alive) deliverReady();
    });
}

// With a slow lost-network check A ahead of a finished check B, B's callback delivers nothing;
// when A ends, its callback emits both, A then B.
void OnlineChanges::deliverReady() {
    // A later check that finished first waits for the earlier ones.
    while (!pending_.empty() && pending_.front().isReady()) {
        const Future<bool> check = pending_.front();
        // Removed before the signal, so a listener that causes another delivery can't get this
        // result twice.
        pending_.pop_front();
        const bool offline = check.hasError() ? true : check.result();
        const std::shared_ptr<bool> alive = alive_;
        emit changed(!offline);
        if (!*alive) return;  // a listener replaced the stream
    }
}

}  // namespace tallyhorn
