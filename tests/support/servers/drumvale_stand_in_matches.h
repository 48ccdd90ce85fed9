#pragma once

#include "support/servers/drumvale_stand_in.h"
#include "support/servers/drumvale_stand_in_link.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace tallyhorn::test {

// The matches area of the Drumvale stand-in, per Tallyhorn user of the calling link:
// "GET /api/matches?limit=&offset=&since=" (newest first, from "since" on; 401 without a link,
// 403 without "matches:read") and "GET /api/matches/<id>" ({"match": ...}, 404 when unknown).
class DrumvaleMatchRoutes {
public:
    DrumvaleMatchRoutes(DrumvaleStandIn& server, DrumvaleLinkRoutes& links);

    // The user's matches as the server holds them (any order; answered newest first).
    std::map<std::string, std::vector<nlohmann::ordered_json>> matches;
    // Answers of "GET /api/matches/<id>" in place of the held match.
    std::map<std::string, nlohmann::ordered_json> details;
    // A server that pages wrongly: every page starts at offset 0.
    bool ignoreOffset = false;
    // Raw page answers in place of the held matches, by the page's offset.
    std::map<int, std::pair<int, std::string>> pageFaults;

private:
    std::optional<StandInResponse> handle(const StandInRequest& request);

    DrumvaleLinkRoutes& links_;
};

}  // namespace tallyhorn::test
