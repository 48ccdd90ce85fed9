#pragma once

#include "support/servers/loopback_server.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <map>

namespace tallyhorn::test {

// The public favicon service on 127.0.0.1: "GET /s2/favicons?domain=<host>&sz=32" answers 200
// with the icon bytes of a host in `icons`, 404 for any other host or path.
class FaviconStandIn {
public:
    FaviconStandIn();
    // Points TALLYHORN_FAVICON_BASE at this server; the destructor puts it back.
    void installEnvironment();
    ~FaviconStandIn();
    QString baseUrl() const { return server_.baseUrl(); }
    LoopbackServer& server() { return server_; }

    std::map<QString, QByteArray> icons;  // host -> icon bytes

private:
    StandInResponse handle(const StandInRequest& request);
    LoopbackServer server_;
    bool installed_ = false;
    bool hadBase_ = false;
    QByteArray savedBase_;
};

}  // namespace tallyhorn::test
