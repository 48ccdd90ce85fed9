/*
 * Answers document reads, updates and creations over HTTP from an in-memory map. `handle` strips
 * the project prefix from the path and passes the rest to `answer`, which picks the operation by
 * method and asks `mayRead` or `mayWrite` before touching the map. Both rules find the caller
 * through the identity object. Requests and the test's own accessors share one map, so each sees
 * the other's changes at once.
 */
#include "support/servers/document_store_stand_in.h"

#include "support/servers/identity_stand_in.h"

#include <QtCore/QUrlQuery>

namespace tallyhorn::test {
namespace {

using Json = nlohmann::json;

StandInResponse json(int status, const Json& body) { return {status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())}; }
StandInResponse error(int status, const std::string& message) {
    return json(status, Json{{"error", {{"code", status}, {"message", message}}}});
}

}  // namespace

// `identity` is kept by reference and must outlive this object. `server_` is declared last, so the
// map and held prefixes exist before its callback can run.
DocumentStoreStandIn::DocumentStoreStandIn(const IdentityStandIn& identity)
    : identity_(identity), server_([this](const StandInRequest& r) { return handle(r); }) {}

void DocumentStoreStandIn::installEnvironment() const { qputenv("TALLYHORN_DOCSTORE_BASE", baseUrl().toUtf8()); }

std::optional<Json> DocumentStoreStandIn::document(const std::string& path) const {
    const auto it = documents_.find(path);
    if (it == documents_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> DocumentStoreStandIn::userOf(const StandInRequest& request) const {
    const std::string header = request.header("authorization");
    // `rfind` from position 0 is a prefix test, and 7 is the length of "Bearer ".
    if (header.rfind("Bearer ", 0) != 0) return std::nullopt;
    return identity_.userOf(header.substr(7));
}

bool DocumentStoreStandIn::mayRead(const std::string& path, const StandInRequest& request) const {
    if (path.rfind("config/", 0) == 0) return true;
    const auto slash = path.find('/');
    const std::optional<std::string> user = userOf(request);
    // The whole rest after the first slash must equal the user id: for user "u1", "users/u1"
    // passes but "users/u1/x" does not.
    return user && slash != std::string::npos && path.substr(slash + 1) == *user;
}

bool DocumentStoreStandIn::mayWrite(const std::string& path, const StandInRequest& request) const {
    if (path.rfind("config/", 0) == 0) {
        const std::optional<std::string> user = userOf(request);
        return user && admins.count(*user) > 0;
    }
    return mayRead(path, request);
}

StandInResponse DocumentStoreStandIn::handle(const StandInRequest& request) {
    const std::string prefix = "/v1/projects/" + identity_.projectId + "/databases/(default)/documents/";
    const std::string full = request.path.toStdString();
    if (full.rfind(prefix, 0) != 0) return error(404, "NOT_FOUND");
    const std::string path = full.substr(prefix.size());
    StandInResponse response = answer(request, path);
    // The hold is set after `answer` has run, so a held write has already changed the map. A POST
    // is matched by its collection: holding "users/u1" does not hold a creation under "users".
    for (const std::string& held : heldPrefixes_)
        if (path.rfind(held, 0) == 0) response.hold = true;
    return response;
}

StandInResponse DocumentStoreStandIn::answer(const StandInRequest& request, const std::string& path) {
    const QUrlQuery query(request.query);
    if (request.method == "GET") {
        if (!mayRead(path, request)) return error(403, "PERMISSION_DENIED");
        const auto it = documents_.find(path);
        if (it == documents_.end()) return error(404, "NOT_FOUND");
        return json(200, Json{{"name", path}, {"fields", it->second}});
    }
    // With exceptions off, malformed JSON yields a discarded value, which fails the object test
    // below and gets 400.
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains("fields") || !body["fields"].is_object()) return error(400, "INVALID_ARGUMENT");
    if (request.method == "PATCH") {
        if (!mayWrite(path, request)) return error(403, "PERMISSION_DENIED");
        const auto it = documents_.find(path);
        if (it == documents_.end()) return error(404, "NOT_FOUND");
        const QStringList mask = query.allQueryItemValues("updateMask.fieldPaths");
        // Without a mask the body replaces all fields. With mask "a", a body holding "a" and "c"
        // changes "a" alone.
        if (mask.isEmpty()) {
            it->second = body["fields"];
        } else {
            // Only the named fields change; a named field missing from the body is removed.
            for (const QString& field : mask) {
                const std::string name = field.toStdString();
                if (body["fields"].contains(name))
                    it->second[name] = body["fields"][name];
                else
                    it->second.erase(name);
            }
        }
        return json(200, Json{{"name", path}, {"fields", it->second}});
    }
    if (request.method == "POST") {
        const std::string id = query.queryItemValue("documentId").toStdString();
        if (id.empty()) return error(400, "INVALID_ARGUMENT");
        // Permission is checked on the joined path, such as "users/u1", because "users" alone has
        // no slash and would be refused.
        const std::string created = path + "/" + id;
        if (!mayWrite(created, request)) return error(403, "PERMISSION_DENIED");
        if (documents_.count(created)) return error(409, "ALREADY_EXISTS");
        documents_[created] = body["fields"];
        return json(200, Json{{"name", created}, {"fields", body["fields"]}});
    }
    return error(400, "INVALID_ARGUMENT");
}

}  // namespace tallyhorn::test
