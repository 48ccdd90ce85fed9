/*
 * Runs a device-code approval flow over two collections: `pending` for codes that wait on the
 * user, and `links` for those that were granted. A start adds a pending entry, the test settles it
 * with `approve`, `deny` or `expire`, and the next token poll turns an approved entry into a link.
 * Start and restore identify the user by an assertion in the body, while the "me" and unlink calls
 * go by the bearer token. `linkOf` is public because other route areas use it to authorize their
 * own requests.
 */
#include "support/servers/drumvale_stand_in_link.h"

#include "support/servers/mirror_stand_in_drumvale.h"

namespace tallyhorn::test {
namespace {

using Json = nlohmann::json;

StandInResponse drumvaleStandInLinkJson(int status, const Json& body) {
    return StandInResponse{status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())};
}

}  // namespace

DrumvaleLinkRoutes::DrumvaleLinkRoutes(DrumvaleStandIn& server) : server_(server) {
    server_.addRoutes([this](const StandInRequest& request) { return handle(request); });
}

// The serial makes ids and tokens distinct: the first link is "lnk-1", and for user "u1" its
// account id is "acc-u1". The returned reference leads into the map and holds until that link is
// erased.
DrumvaleLinkRoutes::Link& DrumvaleLinkRoutes::makeLink(const std::string& user, std::vector<std::string> scopes, std::string username) {
    ++serial_;
    Link link;
    link.id = "lnk-" + std::to_string(serial_);
    link.token = "dvt_secret_" + std::to_string(serial_) + "_x9";
    link.user = user;
    link.scopes = std::move(scopes);
    link.account = {{"id", "acc-" + user}, {"username", std::move(username)}};
    // `std::move` is only a cast here; the members are moved in the assignment, after `link.id`
    // has served as the key.
    return links[link.id] = std::move(link);
}

DrumvaleLinkRoutes::Link& DrumvaleLinkRoutes::addLink(const std::string& user, std::vector<std::string> scopes, std::string username) {
    return makeLink(user, std::move(scopes), std::move(username));
}

// The arguments are moved into the first match, which is enough because start hands out distinct
// user codes as `pending` grows. An unknown code changes nothing.
void DrumvaleLinkRoutes::approve(const std::string& userCode, std::vector<std::string> scopes, std::string username) {
    for (Pending& p : pending)
        if (p.userCode == userCode) {
            p.state = Approval::approved;
            p.scopes = std::move(scopes);
            p.username = std::move(username);
        }
}

void DrumvaleLinkRoutes::deny(const std::string& userCode) {
    for (Pending& p : pending)
        if (p.userCode == userCode) p.state = Approval::denied;
}

void DrumvaleLinkRoutes::expire(const std::string& userCode) {
    for (Pending& p : pending)
        if (p.userCode == userCode) p.state = Approval::expired;
}

DrumvaleLinkRoutes::Link* DrumvaleLinkRoutes::linkOf(const StandInRequest& request) {
    const std::string header = request.header("authorization");
    // Searching backwards from position 0 can match just at the start, so this is a prefix test;
    // the 7 below is the length of "Bearer ".
    if (header.rfind("Bearer ", 0) != 0) return nullptr;
    const std::string token = header.substr(7);
    for (auto& [id, link] : links)
        if (link.token == token) return &link;
    return nullptr;
}

// The full grant includes the token. The "me" answer is built separately and leaves it out.
Json DrumvaleLinkRoutes::grantOf(const Link& link) {
    return {{"token", link.token}, {"linkId", link.id}, {"scopes", link.scopes}, {"account", link.account}};
}

std::optional<StandInResponse> DrumvaleLinkRoutes::handle(const StandInRequest& request) {
    if (!request.path.startsWith(QStringLiteral("/api/link/"))) return std::nullopt;
    // Drops the 10 characters of "/api/link/", leaving "start" or "me", or the link id of an
    // unlink call.
    const std::string rest = request.path.mid(10).toStdString();
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    // The object test comes first because `value` throws on anything else, including the discarded
    // result of a body that did not parse. No user means a 401 in both calls that use this.
    const auto userOfBody = [&]() -> std::optional<std::string> {
        if (!body.is_object() || body.value("app", std::string()) != "tallyhorn") return std::nullopt;
        return MirrorDrumvaleRoutes::userOf(body.value("assertion", std::string()));
    };
    if (request.method == "POST" && rest == "restore") {
        const std::optional<std::string> user = userOfBody();
        if (!user) return drumvaleStandInLinkJson(401, {{"error", "assertion"}});
        // With several links for one user the first in text order of the ids wins, so "lnk-10"
        // comes before "lnk-2".
        for (const auto& [id, link] : links)
            if (link.user == *user) return drumvaleStandInLinkJson(200, grantOf(link));
        return drumvaleStandInLinkJson(404, {{"error", "no link"}});
    }
    if (request.method == "POST" && rest == "start") {
        const std::optional<std::string> user = userOfBody();
        if (!user) return drumvaleStandInLinkJson(401, {{"error", "assertion"}});
        Pending p;
        // Both codes are derived from the list size before the new entry is added: the first start
        // gives "dev-1" and "KX4700Q", the second "dev-2" and "KX4701Q".
        p.deviceCode = "dev-" + std::to_string(pending.size() + 1);
        p.userCode = "KX" + std::to_string(4700 + pending.size()) + "Q";
        p.user = *user;
        pending.push_back(p);
        Json answer = {{"deviceCode", p.deviceCode},
                       {"userCode", p.userCode},
                       {"approvalUrl", server_.baseUrl().toStdString() + "/link?code=" + p.userCode},
                       {"expiresIn", 600},
                       {"interval", 5}};
        // Overrides of {"interval": null, "expiresIn": 1} drop the interval and shorten the
        // lifetime to 1. Keys that the answer lacks are added.
        for (auto it = startOverrides.begin(); it != startOverrides.end(); ++it) {
            if (it->is_null()) answer.erase(it.key());
            else answer[it.key()] = *it;
        }
        return drumvaleStandInLinkJson(200, answer);
    }
    if (request.method == "POST" && rest == "token") {
        // A body without a device code becomes empty text, matches no generated code and falls
        // through to the "expired" answer below.
        const std::string code = body.is_object() ? body.value("deviceCode", std::string()) : std::string();
        for (Pending& p : pending) {
            if (p.deviceCode != code) continue;
            switch (p.state) {
                case Approval::waiting: {
                    Json answer = {{"status", "pending"}};
                    for (auto it = pendingExtras.begin(); it != pendingExtras.end(); ++it) answer[it.key()] = *it;
                    return drumvaleStandInLinkJson(200, answer);
                }
                case Approval::approved: {
                    // Set before the link is made, so polling again with the same code gets 410
                    // instead of a second link.
                    p.state = Approval::expired;  // a device code gives one token
                    Json answer = grantOf(makeLink(p.user, p.scopes, p.username));
                    answer["status"] = "approved";
                    return drumvaleStandInLinkJson(200, answer);
                }
                case Approval::denied: return drumvaleStandInLinkJson(410, {{"status", "denied"}});
                case Approval::expired: return drumvaleStandInLinkJson(410, {{"status", "expired"}});
            }
        }
        return drumvaleStandInLinkJson(410, {{"status", "expired"}});
    }
    if (request.method == "GET" && rest == "me") {
        const Link* link = linkOf(request);
        if (!link) return drumvaleStandInLinkJson(401, {{"error", "unauthorized"}});
        return drumvaleStandInLinkJson(200, {{"linkId", link->id}, {"scopes", link->scopes}, {"account", link->account}});
    }
    if (request.method == "DELETE") {
        // Comes before any lookup or erase, so a forced failure leaves the link in place and a
        // later attempt can succeed.
        if (unlinkStatus != 0) return drumvaleStandInLinkJson(unlinkStatus, {{"error", "forced"}});
        const auto it = links.find(rest);
        if (it == links.end()) return drumvaleStandInLinkJson(404, {{"error", "no link"}});
        const Link* caller = linkOf(request);
        // The token must belong to the very link being removed; the token of another link gets
        // 401, even when both have the same user. An id that is not held has already been answered
        // with 404.
        if (!caller || caller->id != rest) return drumvaleStandInLinkJson(401, {{"error", "unauthorized"}});
        links.erase(it);
        return drumvaleStandInLinkJson(200, {{"ok", true}});
    }
    return std::nullopt;
}

}  // namespace tallyhorn::test
