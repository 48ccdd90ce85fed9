/*
 * Answers loopback requests by trying the hang switch, then the canned faults, then the route
 * handlers that have joined, and ends in a 404. It also redirects two environment variables to the
 * server's own address and gives them back on destruction, so one test's redirection does not
 * reach the next.
 */
#include "support/servers/drumvale_stand_in.h"

#include <QtCore/QtGlobal>

namespace tallyhorn::test {

namespace {

std::optional<QByteArray> savedVariable(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qgetenv(name);
}

void restoreVariable(const char* name, const std::optional<QByteArray>& value) {
    if (value) qputenv(name, *value);
    else qunsetenv(name);
}

}  // namespace

DrumvaleStandIn::DrumvaleStandIn() : server_([this](const StandInRequest& request) { return handle(request); }) {}

DrumvaleStandIn::~DrumvaleStandIn() {
    if (!installed_) return;
    restoreVariable("TALLYHORN_DRUMVALE_BASE", savedBase_);
    restoreVariable("TALLYHORN_DRUMVALE_SITE", savedSite_);
}

void DrumvaleStandIn::installEnvironment() {
    // Saves on the first call alone: a repeated call would find this server's address in the
    // variables and keep that as the value to restore.
    if (!installed_) {
        savedBase_ = savedVariable("TALLYHORN_DRUMVALE_BASE");
        savedSite_ = savedVariable("TALLYHORN_DRUMVALE_SITE");
        installed_ = true;
    }
    qputenv("TALLYHORN_DRUMVALE_BASE", server_.baseUrl().toUtf8());
    qputenv("TALLYHORN_DRUMVALE_SITE", server_.baseUrl().toUtf8());
}

StandInResponse DrumvaleStandIn::handle(const StandInRequest& request) {
    if (hang) return StandInResponse::hanging();
    // The map is sorted by prefix, so the shorter of two matching prefixes is met first: a fault
    // on "/api" hides one on "/api/forces".
    for (const auto& [prefix, fault] : faults_) {
        if (request.path.startsWith(prefix)) return StandInResponse::text(fault.first, fault.second);
    }
    for (const Routes& routes : routes_) {
        if (auto answer = routes(request)) return *answer;
    }
    return StandInResponse::text(404, R"({"error":"not found"})");
}

}  // namespace tallyhorn::test
