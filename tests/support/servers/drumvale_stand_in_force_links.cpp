/*
 * Keeps posted codes in a map under generated ids and reads them back by id. Calls are recorded
 * before a replacement answer is looked at, so a test can check what was sent even when it forces
 * a failure. Requests that fit neither call return no answer, which lets the dispatch go on to the
 * next routes.
 */
#include "support/servers/drumvale_stand_in_force_links.h"

#include <nlohmann/json.hpp>

namespace tallyhorn::test {

void DrumvaleForceLinkRoutes::attachTo(DrumvaleStandIn& standIn) {
    standIn.addRoutes([this](const StandInRequest& request) { return handle(request); });
}

std::optional<StandInResponse> DrumvaleForceLinkRoutes::handle(const StandInRequest& request) {
    const QString prefix = QStringLiteral("/api/force-links");
    if (!request.path.startsWith(prefix)) return std::nullopt;
    if (!request.header("authorization").empty()) sawAuthorization = true;
    if (request.method == "POST" && request.path == prefix) {
        keptBodies.push_back(request.body);
        keptContentTypes.push_back(request.header("content-type"));
        if (keepAnswer) return StandInResponse::text(keepAnswer->first, keepAnswer->second);
        // Parsing with exceptions off turns malformed text into a discarded value, which is not an
        // object and so gets the 400 below.
        const nlohmann::json body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
        if (!body.is_object() || !body.contains("code") || !body["code"].is_string())
            return StandInResponse::text(400, R"({"error":"bad request"})");
        const std::string id = "Lnk" + std::to_string(10000 + ++next_);
        codes[id] = body["code"].get<std::string>();
        const nlohmann::json answer = {{"id", id}, {"url", shortLinkBase + "/f/" + id}};
        return StandInResponse::text(200, QByteArray::fromStdString(answer.dump()));
    }
    if (request.method == "GET" && request.path.startsWith(prefix + "/")) {
        const std::string id = request.path.mid(prefix.size() + 1).toStdString();
        readIds.push_back(id);
        if (readAnswer) return StandInResponse::text(readAnswer->first, readAnswer->second);
        const auto it = codes.find(id);
        if (it == codes.end()) return StandInResponse::text(404, R"({"error":"not found"})");
        return StandInResponse::text(200, QByteArray::fromStdString(nlohmann::json{{"code", it->second}}.dump()));
    }
    return std::nullopt;
}

}  // namespace tallyhorn::test
