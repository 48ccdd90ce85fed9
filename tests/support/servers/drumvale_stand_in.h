#pragma once

#include "support/servers/loopback_server.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tallyhorn::test {

// The Drumvale server (the companion game's own server) on 127.0.0.1. Each area of it (the
// account link, the forces, the force links, the matches) keeps its routes and state in a file
// of its own and joins the dispatch with `addRoutes`; the first routes that answer win, anything
// unanswered gets 404. `installEnvironment` points TALLYHORN_DRUMVALE_BASE (the server) and
// TALLYHORN_DRUMVALE_SITE (the web site) at this server; the destructor puts both back.
class DrumvaleStandIn {
public:
    using Routes = std::function<std::optional<StandInResponse>(const StandInRequest&)>;

    DrumvaleStandIn();
    ~DrumvaleStandIn();
    DrumvaleStandIn(const DrumvaleStandIn&) = delete;
    DrumvaleStandIn& operator=(const DrumvaleStandIn&) = delete;

    void installEnvironment();
    QString baseUrl() const { return server_.baseUrl(); }
    LoopbackServer& server() { return server_; }

    void addRoutes(Routes routes) { routes_.push_back(std::move(routes)); }
    // Requests whose path begins with `prefix` get this answer instead of their routes' one.
    void setFault(const QString& prefix, int status, QByteArray body = {}) { faults_[prefix] = {status, std::move(body)}; }
    void clearFaults() { faults_.clear(); }
    bool hang = false;  // never answer anything

private:
    StandInResponse handle(const StandInRequest& request);

    std::vector<Routes> routes_;
    std::map<QString, std::pair<int, QByteArray>> faults_;
    LoopbackServer server_;
    bool installed_ = false;
    std::optional<QByteArray> savedBase_;
    std::optional<QByteArray> savedSite_;
};

}  // namespace tallyhorn::test
