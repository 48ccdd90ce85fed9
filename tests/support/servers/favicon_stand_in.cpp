/*
 * Serves icon bytes from a map of hosts, and redirects the process to itself through an
 * environment variable until it is destroyed. Installing saves the earlier value, which the
 * destructor puts back.
 */
#include "support/servers/favicon_stand_in.h"

#include <QtCore/QUrlQuery>
#include <QtCore/QtGlobal>

namespace tallyhorn::test {

FaviconStandIn::FaviconStandIn() : server_([this](const StandInRequest& request) { return handle(request); }) {}

FaviconStandIn::~FaviconStandIn() {
    if (!installed_) return;
    if (hadBase_)
        qputenv("TALLYHORN_FAVICON_BASE", savedBase_);
    else
        qunsetenv("TALLYHORN_FAVICON_BASE");
}

void FaviconStandIn::installEnvironment() {
    // Saves only on the first call; a second one would otherwise save this server's own address as
    // the value to restore. The separate flag is needed because qgetenv returns an empty array for
    // both an unset and an empty variable.
    if (!installed_) {
        hadBase_ = qEnvironmentVariableIsSet("TALLYHORN_FAVICON_BASE");
        savedBase_ = qgetenv("TALLYHORN_FAVICON_BASE");
        installed_ = true;
    }
    qputenv("TALLYHORN_FAVICON_BASE", server_.baseUrl().toUtf8());
}

StandInResponse FaviconStandIn::handle(const StandInRequest& request) {
    if (request.method != "GET" || request.path != QStringLiteral("/s2/favicons")) return StandInResponse::text(404, "not found");
    const QUrlQuery query(request.query);
    if (query.queryItemValue(QStringLiteral("sz")) != QStringLiteral("32")) return StandInResponse::text(400, "bad size");
    const QString host = query.queryItemValue(QStringLiteral("domain"), QUrl::FullyDecoded);
    auto it = icons.find(host);
    if (it == icons.end()) return StandInResponse::text(404, "no icon");
    return {200, {{"Content-Type", "image/png"}}, it->second};
}

}  // namespace tallyhorn::test
