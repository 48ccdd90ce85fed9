/*
 * Answers the link assertion route by turning the bearer token's user into an assertion string,
 * and reads such a string back into its user. MirrorStandIn creates the route object at first use
 * and keeps it, so the forced status and the call count last between requests.
 */
#include "support/servers/mirror_stand_in_drumvale.h"

#include "support/servers/mirror_stand_in.h"

#include <nlohmann/json.hpp>

namespace tallyhorn::test {

MirrorDrumvaleRoutes& MirrorStandIn::drumvale() {
    if (!drumvale_) drumvale_ = std::make_shared<MirrorDrumvaleRoutes>();
    return *drumvale_;
}

// Undoes assertionFor: "assert.u1" gives "u1". The prefix has seven characters, and a bare
// "assert." names no user and gives nothing.
std::optional<std::string> MirrorDrumvaleRoutes::userOf(const std::string& assertion) {
    if (assertion.rfind("assert.", 0) != 0 || assertion.size() <= 7) return std::nullopt;
    return assertion.substr(7);
}

std::optional<StandInResponse> MirrorDrumvaleRoutes::handle(const StandInRequest& request) {
    if (request.path != "/api/dru/link-assertion") return std::nullopt;
    const auto json = [](int code, const nlohmann::json& body) {
        return StandInResponse{code, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())};
    };
    // Counted before the checks, so refused and forced answers count as well.
    ++calls;
    if (request.method != "POST") return json(405, {{"error", "method"}});
    // A forced status comes before the user check, so it is sent even without a token.
    if (status != 0) return StandInResponse{status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body)};
    const std::optional<std::string> user = MirrorStandIn::bearerUser(request);
    if (!user) return json(401, {{"error", "unauthorized"}});
    const nlohmann::json sent = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
    if (!sent.is_object() || sent.value("audience", std::string()) != "drumvale") return json(400, {{"error", "audience"}});
    return json(200, {{"assertion", assertionFor(*user)}});
}

}  // namespace tallyhorn::test
