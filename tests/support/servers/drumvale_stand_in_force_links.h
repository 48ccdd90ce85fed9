#pragma once

#include "support/servers/drumvale_stand_in.h"

#include <QtCore/QByteArray>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn::test {

// The force-link routes of the Drumvale stand-in: POST "/api/force-links" keeps a code under a
// new id and answers the short link; GET "/api/force-links/<id>" answers the kept code or 404.
// A test can replace the answer to either call. Join with `attachTo`.
class DrumvaleForceLinkRoutes {
public:
    void attachTo(DrumvaleStandIn& standIn);
    std::optional<StandInResponse> handle(const StandInRequest& request);

    std::map<std::string, std::string> codes;  // link id -> code
    std::string shortLinkBase = "https://drumvale.com";
    // When set, the make-link call answers this instead (status and raw body).
    std::optional<std::pair<int, QByteArray>> keepAnswer;
    // When set, every read answers this instead.
    std::optional<std::pair<int, QByteArray>> readAnswer;
    // The bodies and content types of the make-link calls, and the ids read, in order.
    std::vector<QByteArray> keptBodies;
    std::vector<std::string> keptContentTypes;
    std::vector<std::string> readIds;
    // Whether any call carried an Authorization header (none should).
    bool sawAuthorization = false;

private:
    int next_ = 0;
};

}  // namespace tallyhorn::test
