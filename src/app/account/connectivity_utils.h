#pragma once

#include "app/util/future.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tallyhorn {

class Clock;

// Connection kinds the platform's monitor reports.
enum class ConnectionKind { none, wifi, ethernet, mobile, vpn, other };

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

    static constexpr std::chrono::seconds kLookupLimit{2};
};

}  // namespace tallyhorn
