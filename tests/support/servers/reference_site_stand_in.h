#pragma once

#include "support/servers/loopback_server.h"

#include <QtCore/QByteArray>

#include <optional>

namespace tallyhorn::test {

// A stand-in for the community reference site on 127.0.0.1: "/" answers a page whose script tag
// names "/assets/index-test.js", which answers the bundle. The bundle honours a Range request
// with 206 unless told to ignore it (then 200 and the whole body). Either answer can be given an
// error status or never be answered, and the page can leave out the script tag. `installEnvironment` points TALLYHORN_REFERENCE_SITE_BASE at it.
class ReferenceSiteStandIn {
public:
    ReferenceSiteStandIn();
    void installEnvironment() const;

    QByteArray bundle;
    int pageStatus = 200;
    int bundleStatus = 200;
    bool scriptTag = true;
    bool honourRange = true;
    bool hangPage = false;    // the page request is never answered
    bool hangBundle = false;  // nor the bundle request

    LoopbackServer& server() { return server_; }

private:
    StandInResponse handle(const StandInRequest& request);
    LoopbackServer server_;
};

}  // namespace tallyhorn::test
