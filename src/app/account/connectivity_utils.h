#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tallyhorn {

class Clock;

// Connection kinds the platform's monitor reports.
enum class ConnectionKind { none, wifi, ethernet, mobile, vpn, other };

class OnlineChanges;

// The platform's connectivity monitor: the connections it reports now, and a call for each
// change it notices.
class ConnectivityMonitor {
public:
    using Listener = std::function<void(std::vector<ConnectionKind> kinds)>;
    virtual ~ConnectivityMonitor() = default;
    // Starts telling `listener` of every change (once; a later call replaces the listener).
    virtual void listen(Listener listener) = 0;

    // Qt's network information when one of its backends loads here, else the network
    // interfaces of the computer looked at every few seconds.
    static std::unique_ptr<ConnectivityMonitor> platform();
};

// Qt's network information: a reachability change is a notification; no reachability at all
// stands for "none".
class NetworkInformationMonitor : public QObject, public ConnectivityMonitor {
    Q_OBJECT
public:
    // Null when no backend of Qt's network information loads.
    static std::unique_ptr<NetworkInformationMonitor> create();
    void listen(Listener listener) override;

private:
    NetworkInformationMonitor() = default;
    Listener listener_;
};

// The computer's network interfaces, looked at every `interval`: the running, non-loopback
// interfaces with an address are the connections; a change of that set is a notification.
class InterfacePollMonitor : public QObject, public ConnectivityMonitor {
    Q_OBJECT
public:
    explicit InterfacePollMonitor(std::chrono::milliseconds interval = std::chrono::seconds(5));
    void listen(Listener listener) override;
    static std::vector<ConnectionKind> currentKinds();

private:
    void poll();
    QTimer timer_;
    std::vector<ConnectionKind> last_;
    Listener listener_;
};

// Whether the program is online. A reported connection is trusted at once; a reported loss of
// every connection is confirmed by looking up the probe host (TALLYHORN_CONNECTIVITY_PROBE_HOST),
// at most 2 seconds, before the program counts as offline.
class ConnectivityUtils {
public:
    // Looks a host up; true when it gave an address. May fail.
    using Lookup = std::function<Future<bool>(std::string host)>;

    static bool isOfflineResult(const std::vector<ConnectionKind>& kinds);
    // True means offline. Never fails: a failed or slow lookup counts as offline.
    static Future<bool> isConfirmedOffline(std::vector<ConnectionKind> kinds, Clock& clock, Lookup lookup);
    // The platform monitor's current answer, confirmed; false (online) when the monitor fails.
    static Future<bool> isOffline();
    static Future<bool> isOnline();

    // The probe host: TALLYHORN_CONNECTIVITY_PROBE_HOST, else a well-known public name.
    static std::string probeHost();
    // The platform's host lookup (QHostInfo).
    static Future<bool> lookupHost(std::string host);

    // The online-state changes: `OnlineChanges::changed` with true (online) or false for each
    // change the platform's monitor notices, each after its own check, in the order noticed.
    // Made and listening on the first call; shared for the rest of the process.
    static OnlineChanges& onlineChanges();
    // Replaces the process's stream (tests: a stream over a monitor of their own); null drops it
    // so that the next call makes the platform's again.
    static void setOnlineChanges(std::unique_ptr<OnlineChanges> changes);

    static constexpr std::chrono::seconds kLookupLimit{2};
};

// The stream behind `ConnectivityUtils::onlineChanges`: every notification of the monitor is
// checked with `isConfirmedOffline` and delivered as online (true) or offline (false).
class OnlineChanges : public QObject {
    Q_OBJECT
public:
    OnlineChanges(std::unique_ptr<ConnectivityMonitor> monitor, Clock& clock, ConnectivityUtils::Lookup lookup);
    ~OnlineChanges() override;

signals:
    void changed(bool online);

private:
    void notified(std::vector<ConnectionKind> kinds);
    void deliverReady();

    std::unique_ptr<ConnectivityMonitor> monitor_;
    Clock& clock_;
    ConnectivityUtils::Lookup lookup_;
    // Checks still running or not yet delivered, oldest first.
    std::deque<Future<bool>> pending_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tallyhorn
