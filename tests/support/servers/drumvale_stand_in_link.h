#pragma once

#include "support/servers/drumvale_stand_in.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn::test {

// The account-link area of the Drumvale stand-in: device-code approvals ("/api/link/start",
// "/api/link/token"), restores of a link the server holds for the asserted Tallyhorn user
// ("/api/link/restore"), "GET /api/link/me" and "DELETE /api/link/<id>" with the link's bearer
// token. Assertions are those of the maker's stand-in (MirrorDrumvaleRoutes); others get 401.
class DrumvaleLinkRoutes {
public:
    struct Link {
        std::string id;
        std::string token;
        std::string user;  // the Tallyhorn user it belongs to
        std::vector<std::string> scopes;
        nlohmann::json account;  // "id", "username" and the standing keys
    };
    enum class Approval { waiting, approved, denied, expired };
    struct Pending {
        std::string deviceCode;
        std::string userCode;
        std::string user;
        Approval state = Approval::waiting;
        std::vector<std::string> scopes;
        std::string username;
    };

    explicit DrumvaleLinkRoutes(DrumvaleStandIn& server);

    // The user approves (or declines) the pending code in the game.
    void approve(const std::string& userCode, std::vector<std::string> scopes = kAllScopes, std::string username = "Ranger");
    void deny(const std::string& userCode);
    void expire(const std::string& userCode);
    // A link the server holds already (made on another device).
    Link& addLink(const std::string& user, std::vector<std::string> scopes = kAllScopes, std::string username = "Ranger");
    // The link a request's bearer token names, or null.
    Link* linkOf(const StandInRequest& request);

    std::map<std::string, Link> links;  // by link id
    std::vector<Pending> pending;
    // Members of the start answer ("expiresIn", "interval") replaced or removed (null).
    nlohmann::json startOverrides = nlohmann::json::object();
    // Members added to every pending poll answer ("interval").
    nlohmann::json pendingExtras = nlohmann::json::object();
    int unlinkStatus = 0;  // forced status of unlinks when not 0

    static inline const std::vector<std::string> kAllScopes = {"matches:read", "forces:read", "forces:write"};

private:
    std::optional<StandInResponse> handle(const StandInRequest& request);
    Link& makeLink(const std::string& user, std::vector<std::string> scopes, std::string username);
    static nlohmann::json grantOf(const Link& link);

    DrumvaleStandIn& server_;
    int serial_ = 0;
};

}  // namespace tallyhorn::test
