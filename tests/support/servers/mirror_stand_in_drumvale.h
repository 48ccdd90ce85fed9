#pragma once

#include "support/servers/loopback_server.h"

#include <optional>
#include <string>

namespace tallyhorn::test {

// The maker's API route that proves to the Drumvale server which Tallyhorn user is signed in:
// "POST /api/dru/link-assertion" with the bearer JWT (401 without one) and {"audience":
// "drumvale"} (400 otherwise) answers {"assertion": assertionFor(user)}.
class MirrorDrumvaleRoutes {
public:
    std::optional<StandInResponse> handle(const StandInRequest& request);

    // The assertion the Drumvale stand-in accepts for a user.
    static std::string assertionFor(const std::string& uid) { return "assert." + uid; }
    // The user an assertion names, or nothing when it is not one of this stand-in's.
    static std::optional<std::string> userOf(const std::string& assertion);

    int status = 0;      // answered instead (with `body`) when not 0
    std::string body;    // the body of a forced status
    int calls = 0;
};

}  // namespace tallyhorn::test
