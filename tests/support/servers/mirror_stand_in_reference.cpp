/*
 * Answers reference-data requests from fields that a test sets beforehand. Two listing routes hand
 * out addresses under baseUrl plus "/reference-files/", and a follow-up request to such an address
 * comes back into the same handle, which picks the bytes by file name. The one thing a request
 * changes is the remaining count in failing.
 */
#include "support/servers/mirror_stand_in_reference.h"

namespace tallyhorn::test {

namespace {

StandInResponse referenceReply(int status, const nlohmann::json& body) {
    return StandInResponse{status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())};
}

}  // namespace

std::optional<StandInResponse> ReferenceRoutes::handle(const StandInRequest& request, const QString& baseUrl) {
    const QString files = baseUrl + QStringLiteral("/reference-files/");
    if (request.path == QLatin1String("/api/reference/vuvi40v")) {
        // Tested ahead of dumpPublished, so a raw pointer body goes out with status 200 even while
        // the dump is unpublished.
        if (rawPointer) return StandInResponse{200, {{"Content-Type", "application/json"}}, *rawPointer};
        if (!dumpPublished) return referenceReply(404, {{"error", "not found"}});
        nlohmann::json pointer = {{"url", (files + "dump.json").toStdString()}};
        if (etag) pointer["etag"] = *etag;
        return referenceReply(200, pointer);
    }
    if (request.path == QLatin1String("/api/reference/layouts")) {
        nlohmann::json listing = nlohmann::json::object();
        if (layoutsVersion) listing["version"] = *layoutsVersion;
        if (listManifest) listing["manifestUrl"] = (files + "layouts.json").toStdString();
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [name, bytes] : images) list.push_back({{"name", name.toStdString()}, {"url", (files + name).toStdString()}});
        for (const auto& name : extraListedNames) list.push_back({{"name", name.toStdString()}, {"url", (files + "elsewhere.png").toStdString()}});
        listing["images"] = list;
        return referenceReply(200, listing);
    }
    if (!request.path.startsWith(QLatin1String("/reference-files/"))) return std::nullopt;
    const QString name = request.path.mid(QStringLiteral("/reference-files/").size());
    // The pair holds the status and the requests left. With {503, 2} two requests get 503 and
    // bring the count to 0, so the third is served normally; a negative count is never lowered.
    // The test comes before the lookups by name, so an entry here also hides a file that exists.
    if (auto f = failing.find(name); f != failing.end() && f->second.second != 0) {
        if (f->second.second > 0) --f->second.second;
        return StandInResponse::text(f->second.first, "failing");
    }
    if (name == QLatin1String("dump.json")) return StandInResponse{dumpStatus, {{"Content-Type", "application/json"}}, dump};
    if (name == QLatin1String("layouts.json")) return StandInResponse{200, {{"Content-Type", "application/json"}}, manifest};
    for (const auto& [imageName, bytes] : images)
        if (imageName == name) return StandInResponse{200, {{"Content-Type", "image/png"}}, bytes};
    return StandInResponse::text(404, "not found");
}

}  // namespace tallyhorn::test
