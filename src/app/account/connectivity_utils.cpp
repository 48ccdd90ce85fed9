#include "app/account/connectivity_utils.h"

#include "app/util/clock.h"
#include "app/util/error_text.h"
#include "core/util/log.h"

#include <QtNetwork/QHostInfo>
#include <QtNetwork/QNetworkInformation>

#include <algorithm>
#include <memory>

namespace tallyhorn {

bool ConnectivityUtils::isOfflineResult(const std::vector<ConnectionKind>& kinds) {
    return std::all_of(kinds.begin(), kinds.end(), [](ConnectionKind kind) { return kind == ConnectionKind::none; });
}

Future<bool> ConnectivityUtils::isConfirmedOffline(std::vector<ConnectionKind> kinds, Clock& clock, Lookup lookup) {
    if (!isOfflineResult(kinds)) return Future<bool>::ready(false);
    Promise<bool> promise;
    const Clock::TimerId timer = clock.schedule(kLookupLimit, [promise]() mutable { promise.setValue(true); });
    Future<bool> found = Future<bool>::ready(false);
    try {
        found = lookup(probeHost());
    } catch (...) {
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
    if (info->reachability() != QNetworkInformation::Reachability::Disconnected) kinds.push_back(ConnectionKind::other);
    return isConfirmedOffline(std::move(kinds), Clock::system(), lookupHost);
}

Future<bool> ConnectivityUtils::isOnline() {
    const bool offline = co_await isOffline();
    co_return !offline;
}

}  // namespace tallyhorn
