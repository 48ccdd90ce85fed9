#pragma once

#include "support/servers/drumvale_stand_in.h"
#include "support/servers/drumvale_stand_in_link.h"

#include <QtCore/QByteArray>

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn::test {

// The forces area of the Drumvale stand-in, per Tallyhorn user of the calling link, with
// versions, change times and deletions as the game keeps them: "GET /api/forces?since=" (the
// forces changed and deleted after the time), "POST /api/forces", "PUT /api/forces/<id>" and
// "DELETE /api/forces/<id>?baseVersion=" against the version they were based on. 401 without a
// link, 403 without "forces:read" (reads) or "forces:write" (writes). Tests change forces "in the
// game" with the helpers, and can put raw answers in front of the next writes.
class DrumvaleForceRoutes {
public:
    struct Force {
        nlohmann::ordered_json body;  // "id", "version", "name", ... as answered
        std::string user;
    };

    DrumvaleForceRoutes(DrumvaleStandIn& server, DrumvaleLinkRoutes& links);

    // A force made in the game (no external id unless given); its id.
    std::string addInGame(const std::string& user, const nlohmann::ordered_json& fields, std::optional<std::string> externalId = std::nullopt);
    // Changes fields of a force in the game: a new version and change time.
    void editInGame(const std::string& id, const nlohmann::ordered_json& fields);
    void deleteInGame(const std::string& id);
    const Force* find(const std::string& id) const;
    std::vector<const Force*> forcesOf(const std::string& user) const;

    std::map<std::string, Force> forces;  // by id
    std::map<std::string, std::vector<nlohmann::ordered_json>> deleted;  // per user: {"id","deletedAt","externalId"}
    int forceLimit = 1000;
    // Raw answers (status, body) given to the next writes instead of handling them.
    std::deque<std::pair<int, std::string>> writeAnswers;
    // Raw answers given to the next reads.
    std::deque<std::pair<int, std::string>> readAnswers;
    // Requests of the forces area, "METHOD path?query", and the write bodies, in order.
    std::vector<std::string> calls;
    std::vector<nlohmann::json> bodies;
    // Writes that carry a key the game does not know are refused with "unknown-key".
    std::function<bool(const nlohmann::json& body)> unknownKey;

private:
    std::optional<StandInResponse> handle(const StandInRequest& request);
    StandInResponse read(const std::string& user, const StandInRequest& request);
    StandInResponse write(const std::string& user, const StandInRequest& request);
    std::string nextTime();

    DrumvaleLinkRoutes& links_;
    int serial_ = 0;
    int clock_ = 0;
};

}  // namespace tallyhorn::test
