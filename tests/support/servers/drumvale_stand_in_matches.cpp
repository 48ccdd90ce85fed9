/*
 * Serves a user's matches to links that have the "matches:read" scope, either one by id or as a
 * page of a list. A list request is filtered by "since", put in order newest first and then cut by
 * offset and limit. Faults are keyed by offset, so a test can make a single page of a longer fetch
 * fail.
 */
#include "support/servers/drumvale_stand_in_matches.h"

#include <QtCore/QUrlQuery>

#include <algorithm>

namespace tallyhorn::test {
namespace {

using Ordered = nlohmann::ordered_json;

StandInResponse json(int status, const Ordered& body) {
    return StandInResponse{status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())};
}

// A match without a completion time yields empty text, which sorts last and is dropped by any
// "since".
std::string completedOf(const Ordered& match) {
    const auto it = match.find("completedAt");
    return it != match.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

DrumvaleMatchRoutes::DrumvaleMatchRoutes(DrumvaleStandIn& server, DrumvaleLinkRoutes& links) : links_(links) {
    server.addRoutes([this](const StandInRequest& request) { return handle(request); });
}

std::optional<StandInResponse> DrumvaleMatchRoutes::handle(const StandInRequest& request) {
    if (request.method != "GET" || !(request.path == "/api/matches" || request.path.startsWith("/api/matches/"))) return std::nullopt;
    const DrumvaleLinkRoutes::Link* link = links_.linkOf(request);
    if (!link) return json(401, {{"error", "unauthorized"}});
    if (std::find(link->scopes.begin(), link->scopes.end(), "matches:read") == link->scopes.end())
        return json(403, {{"error", "scope"}});
    // Works on a copy, so the sorting and erasing below leave the stored matches as the test set
    // them.
    std::vector<Ordered> held = matches[link->user];
    if (request.path.startsWith("/api/matches/")) {
        const std::string id = request.path.mid(13).toStdString();
        // `details` is looked up by id alone and wins over the list entry, so a test can answer
        // more for one match than the list shows.
        if (const auto it = details.find(id); it != details.end()) return json(200, {{"match", it->second}});
        for (const Ordered& match : held)
            if (match.value("id", std::string()) == id) return json(200, {{"match", match}});
        return json(404, {{"error", "no match"}});
    }
    const QUrlQuery query(request.query);
    const int limit = query.queryItemValue("limit").toInt();
    // With `ignoreOffset` set, later page requests get the first page again, and the fault lookup
    // uses offset 0 too.
    const int offset = ignoreOffset ? 0 : query.queryItemValue("offset").toInt();
    if (const auto fault = pageFaults.find(offset); fault != pageFaults.end())
        return StandInResponse{fault->second.first, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(fault->second.second)};
    const std::string since = query.queryItemValue("since", QUrl::FullyDecoded).toStdString();
    std::stable_sort(held.begin(), held.end(), [](const Ordered& a, const Ordered& b) { return completedOf(a) > completedOf(b); });
    // The bound is inclusive: a match completed exactly at "since" stays in.
    if (!since.empty())
        held.erase(std::remove_if(held.begin(), held.end(), [&](const Ordered& m) { return completedOf(m) < since; }), held.end());
    Ordered page = Ordered::array();
    // Offset 2 with limit 2 over five matches sends indexes 2 and 3. An offset past the end, or a
    // missing limit, which reads as 0, gives an empty page.
    for (int i = offset; i < static_cast<int>(held.size()) && i < offset + limit; ++i) page.push_back(held[static_cast<std::size_t>(i)]);
    return json(200, {{"matches", page}});
}

}  // namespace tallyhorn::test
