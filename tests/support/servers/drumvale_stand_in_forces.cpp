/*
 * Holds forces per user in memory and serves them to callers whose bearer token names a link.
 * Requests pass through `handle`, which logs them, finds the link, and then gives a queued answer
 * or goes on to `read` or `write`. Writes use optimistic locking: a change must name the version
 * it was based on, or it gets a 409 with the force as it stands. The in-game helpers change the
 * same maps and draw on the same clock, so a later read with "since" picks up their changes as
 * well as those made over HTTP.
 */
#include "support/servers/drumvale_stand_in_forces.h"

#include <QtCore/QUrlQuery>

#include <algorithm>
#include <cstdio>

namespace tallyhorn::test {
namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

StandInResponse answer(int status, const Ordered& body) {
    return StandInResponse{status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())};
}

StandInResponse raw(const std::pair<int, std::string>& given) {
    return StandInResponse{given.first, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(given.second)};
}

bool hasScope(const DrumvaleLinkRoutes::Link& link, const std::string& scope) {
    return std::find(link.scopes.begin(), link.scopes.end(), scope) != link.scopes.end();
}

// A missing key and a non-string value, such as a null "externalId", both come back as empty text,
// so callers need no separate null check.
std::string textAt(const Ordered& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

DrumvaleForceRoutes::DrumvaleForceRoutes(DrumvaleStandIn& server, DrumvaleLinkRoutes& links) : links_(links) {
    // The handler keeps `this`, so this object must stay in place for as long as the server can
    // receive requests.
    server.addRoutes([this](const StandInRequest& request) { return handle(request); });
}

// Each call moves a counter on by one second: 1 gives 00:00:01 and 3661 gives 01:01:01. The fields
// have a fixed width, so comparing the texts also compares the times. The date stays the same, so
// that order holds up to tick 86399, after which the time starts again at midnight.
std::string DrumvaleForceRoutes::nextTime() {
    ++clock_;
    char at[40];
    std::snprintf(at, sizeof at, "2026-03-01T%02d:%02d:%02d.000Z", clock_ / 3600 % 24, clock_ / 60 % 60, clock_ % 60);
    return at;
}

// The first force gets the id "F101" and version 1. Given fields are laid over the defaults last,
// so they win, also over `externalId`; the map key stays the generated id.
std::string DrumvaleForceRoutes::addInGame(const std::string& user, const Ordered& fields, std::optional<std::string> externalId) {
    const std::string id = "F" + std::to_string(100 + ++serial_);
    Ordered body = {{"id", id}, {"version", 1}, {"name", "Game Force"}, {"faction", "iron"}, {"subfaction", nullptr},
                    {"units", Ordered::array()}, {"dataVersion", "abcdef"}, {"source", "drumvale"},
                    {"externalId", externalId ? Ordered(*externalId) : Ordered(nullptr)},
                    {"flags", {{"playable", true}, {"locked", false}, {"reasons", Ordered::array()}}}, {"updatedAt", nextTime()}};
    for (const auto& [key, value] : fields.items()) body[key] = value;
    forces[id] = Force{body, user};
    return id;
}

// Throws for an unknown id. The version is raised after the fields are applied, so a "version"
// among them is the base that one is added to, while "source" and "updatedAt" among them are
// overwritten.
void DrumvaleForceRoutes::editInGame(const std::string& id, const Ordered& fields) {
    Force& force = forces.at(id);
    for (const auto& [key, value] : fields.items()) force.body[key] = value;
    force.body["version"] = force.body["version"].get<std::int64_t>() + 1;
    force.body["source"] = "drumvale";
    force.body["updatedAt"] = nextTime();
}

void DrumvaleForceRoutes::deleteInGame(const std::string& id) {
    // A copy, because the erase destroys the entry while the deletion record still needs its user
    // and external id.
    const Force force = forces.at(id);
    forces.erase(id);
    deleted[force.user].push_back(Ordered{{"id", id}, {"deletedAt", nextTime()}, {"externalId", force.body["externalId"]}});
}

const DrumvaleForceRoutes::Force* DrumvaleForceRoutes::find(const std::string& id) const {
    const auto it = forces.find(id);
    return it == forces.end() ? nullptr : &it->second;
}

// The pointers lead into the map and stay valid until their force is erased; adding other forces
// does not move them.
std::vector<const DrumvaleForceRoutes::Force*> DrumvaleForceRoutes::forcesOf(const std::string& user) const {
    std::vector<const Force*> out;
    for (const auto& [id, force] : forces)
        if (force.user == user) out.push_back(&force);
    return out;
}

std::optional<StandInResponse> DrumvaleForceRoutes::handle(const StandInRequest& request) {
    if (!(request.path == "/api/forces" || request.path.startsWith("/api/forces/"))) return std::nullopt;
    // Logged before the link check, so calls refused with 401 are in the list too.
    calls.push_back(request.method + " " + request.rawPath.toStdString() + (request.query.isEmpty() ? "" : "?" + request.query.toStdString()));
    const DrumvaleLinkRoutes::Link* link = links_.linkOf(request);
    if (!link) return answer(401, {{"error", "unauthorized"}});
    if (request.method == "GET") {
        // Reads check the scope before using up a queued answer. Writes do it the other way round,
        // so a queued write answer is given even to a link without "forces:write".
        if (!hasScope(*link, "forces:read")) return answer(403, {{"error", "scope"}});
        if (!readAnswers.empty()) {
            const auto given = readAnswers.front();
            readAnswers.pop_front();
            return raw(given);
        }
        return read(link->user, request);
    }
    // Must come before `write`, which takes its body from the back of this list. A body that does
    // not parse, such as an empty one, is stored as a discarded value, which keeps the list in
    // step with the writes.
    bodies.push_back(Json::parse(request.body.toStdString(), nullptr, false));
    if (!writeAnswers.empty()) {
        const auto given = writeAnswers.front();
        writeAnswers.pop_front();
        return raw(given);
    }
    if (!hasScope(*link, "forces:write")) return answer(403, {{"error", "scope"}, {"reason", "scope"}});
    return write(link->user, request);
}

StandInResponse DrumvaleForceRoutes::read(const std::string& user, const StandInRequest& request) {
    // Full decoding matters because the value is compared as text with the stored times: a colon
    // sent as "%3A" would break the order.
    const std::string since = QUrlQuery(request.query).queryItemValue("since", QUrl::FullyDecoded).toStdString();
    Ordered changed = Ordered::array();
    for (const Force* force : forcesOf(user))
        if (since.empty() || textAt(force->body, "updatedAt") > since) changed.push_back(force->body);
    Ordered gone = Ordered::array();
    if (!since.empty())
        for (const Ordered& entry : deleted[user])
            if (textAt(entry, "deletedAt") > since) gone.push_back(entry);
    return answer(200, {{"forces", changed}, {"deleted", gone}});
}

StandInResponse DrumvaleForceRoutes::write(const std::string& user, const StandInRequest& request) {
    const Json body = bodies.back();
    if (request.method != "DELETE" && (!body.is_object() || !body.contains("name") || !body.contains("faction")))
        return answer(400, {{"error", "bad force"}});
    if (request.method != "DELETE" && unknownKey && unknownKey(body))
        return answer(422, {{"error", "Drumvale does not know a unit of this force yet."}, {"reason", "unknown-key"}});
    // Copies just the keys the body has, so an absent key keeps its old value while an explicit
    // null replaces it. "source" differs: when absent it becomes "unknown". The version is left to
    // the caller.
    const auto fill = [&](Ordered& force) {
        // The body and the force use different JSON types, so the value goes through text, which
        // rebuilds it in the ordered type.
        for (const char* key : {"name", "faction", "subfaction", "units", "externalId"})
            if (body.contains(key)) force[key] = Ordered::parse(body[key].dump());
        if (body.contains("dataVersion")) force["dataVersion"] = body["dataVersion"];
        force["source"] = body.value("source", std::string("unknown"));
        force["updatedAt"] = nextTime();
    };
    if (request.method == "POST") {
        // The duplicate check comes before the limit, so a user with a full set who posts a list
        // again still gets the force already held for it. An empty external id never counts as a
        // duplicate.
        const std::string external = body.value("externalId", std::string());
        for (const Force* held : forcesOf(user))
            if (!external.empty() && textAt(held->body, "externalId") == external)
                return answer(409, {{"error", "This list has a force."}, {"reason", "external-id-exists"}, {"force", held->body}});
        if (static_cast<int>(forcesOf(user).size()) >= forceLimit)
            return answer(409, {{"error", "You hold as many forces as Drumvale allows."}, {"reason", "force-limit"}});
        // Creates the force with its defaults and then fills it from the body. This takes two
        // clock ticks, and the answer carries the second as "updatedAt"; the version stays 1.
        const std::string id = addInGame(user, Ordered::object());
        Ordered& force = forces[id].body;
        fill(force);
        return answer(201, {{"force", force}});
    }
    // Takes what follows the 12 characters of "/api/forces/", so "/api/forces/F101" gives "F101".
    // The plain path gives an empty id and ends in the 404 below.
    const std::string id = request.path.mid(static_cast<int>(std::string("/api/forces/").size())).toStdString();
    const auto it = forces.find(id);
    // Another user's force gets the same 404 as a missing one.
    if (it == forces.end() || it->second.user != user) return answer(404, {{"error", "no force"}});
    Ordered& force = it->second.body;
    const std::int64_t version = force["version"].get<std::int64_t>();
    if (request.method == "DELETE") {
        // A missing or unreadable "baseVersion" converts to 0, which does not match a force at
        // version 1 and gives the 409.
        const std::int64_t base = QUrlQuery(request.query).queryItemValue("baseVersion").toLongLong();
        if (base != version) return answer(409, {{"error", "changed"}, {"reason", "version"}, {"force", force}});
        deleteInGame(id);
        return answer(200, {{"ok", true}});
    }
    // The `contains` test must come first, since indexing a const JSON object with a missing key
    // is undefined behaviour.
    if (!body.contains("baseVersion") || body["baseVersion"] != version)
        return answer(409, {{"error", "changed"}, {"reason", "version"}, {"force", force}});
    fill(force);
    // An update based on version 3 leaves the force at 4, so a second one still based on 3 is
    // refused.
    force["version"] = version + 1;
    return answer(200, {{"force", force}});
}

}  // namespace tallyhorn::test
