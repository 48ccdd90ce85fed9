/*
 * Plays an API server for tests by answering requests from data that the test has put in maps.
 * LoopbackServer calls handle, which tries the faults first, then the separate route groups, and
 * last the shares, payloads, listings and files kept here. The listing for a repository and the
 * files it names live in one Listing, so they are replaced and withdrawn together. Shares reach
 * the same map whether a test sets them or a client posts them, and the record route and the
 * payload route both read from it.
 */
#include "support/servers/mirror_stand_in.h"
#include "support/servers/mirror_stand_in_sync.h"
#include "support/servers/mirror_stand_in_matches.h"
#include "support/servers/mirror_stand_in_drumvale.h"
#include "support/servers/mirror_stand_in_social.h"
#include "support/servers/mirror_stand_in_hobby.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <nlohmann/json.hpp>

namespace tallyhorn::test {

// The handler captures this and uses the maps and route objects. server_ is the last member
// declared, so it is built after them and destroyed before them; keep it last.
MirrorStandIn::MirrorStandIn() : sync_(std::make_shared<MirrorSyncRoutes>()), server_([this](const StandInRequest& r) { return handle(r); }) {}

void MirrorStandIn::installEnvironment() const { qputenv("TALLYHORN_API_BASE", baseUrl().toUtf8()); }

// Builds a fresh Listing and replaces the earlier one whole, so files from a previous publish are
// no longer served.
void MirrorStandIn::publish(const std::string& repo, QJsonValue version, std::vector<ListedFile> files) {
    Listing listing;
    QJsonArray entries;
    int n = 0;
    for (const auto& file : files) {
        // Files are served under an opaque name, so the listed path alone says where they go.
        const QString served = QStringLiteral("f%1").arg(n++);
        listing.files[served] = file.content;
        // The address is relative to "/api/gamesystem/<repo>": the two "../" lead to the root, so
        // the first file of repo "x" resolves to "/files/x/f0".
        entries.append(QJsonObject{{"path", file.path},
                                   {"url", "../../files/" + QString::fromStdString(repo) + "/" + served}});
    }
    QJsonObject object{{"files", entries}};
    // An undefined version leaves the key out, while a null one is published as null.
    if (!version.isUndefined()) object["version"] = version;
    listing.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    listings_[repo] = std::move(listing);
}

// The file map is left empty, so file requests for this repository get 404 until the next publish.
void MirrorStandIn::setRawListing(const std::string& repo, QByteArray body, int status) {
    listings_[repo] = Listing{status, std::move(body), {}};
}

// Takes the second dot-separated part of the token, decodes it as base64url and reads the user
// from its JSON. A missing header, too few parts, bad JSON or an id that is not a string all give
// nothing.
std::optional<std::string> MirrorStandIn::bearerUser(const StandInRequest& request) {
    const std::string header = request.header("authorization");
    if (header.rfind("Bearer ", 0) != 0) return std::nullopt;
    const QList<QByteArray> parts = QByteArray::fromStdString(header.substr(7)).split('.');
    if (parts.size() < 2) return std::nullopt;
    // With exceptions turned off, a parse failure gives a discarded value, which the object check
    // below rejects.
    const nlohmann::json payload = nlohmann::json::parse(
        QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding).toStdString(), nullptr, false);
    if (!payload.is_object()) return std::nullopt;
    // "user_id" wins over "sub" when both are there. A "user_id" that is not a string gives
    // nothing and does not fall back to "sub".
    const auto id = payload.find(payload.contains("user_id") ? "user_id" : "sub");
    if (id == payload.end() || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
}

// Needs at least two path parts, which handle checks before calling.
StandInResponse MirrorStandIn::shares(const StandInRequest& request, const QStringList& parts) {
    const auto json = [](int status, const nlohmann::json& body) {
        return StandInResponse{status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())};
    };
    if (parts[1] == "config") {
        const std::optional<std::string> user = bearerUser(request);
        if (!user) return json(401, {{"error", "unauthorized"}});
        if (!admins.count(*user)) return json(403, {{"error", "forbidden"}});
        return json(200, {{"ok", true}, {"edition", QUrlQuery(request.query).queryItemValue("edition").toStdString()}});
    }
    if (request.method == "POST" && parts.size() == 2) {
        const std::optional<std::string> user = bearerUser(request);
        if (!user) return json(401, {{"error", "unauthorized"}});
        const std::string id = "share" + std::to_string(++shareSerial_);
        shares_[id] = Share{*user, std::nullopt, request.body};
        return json(201, {{"id", id}, {"shareUrl", (baseUrl() + "/s/").toStdString() + id}});
    }
    if (request.method == "GET" && parts.size() >= 3) {
        // The id is one encoded path segment; decoded, it may hold any character.
        const auto it = shares_.find(request.path.mid(QStringLiteral("/api/shares/").size()).toStdString());
        if (it == shares_.end()) return json(404, {{"error", "not found"}});
        nlohmann::json record = {{"ownerUserId", it->second.ownerUserId ? nlohmann::json(*it->second.ownerUserId) : nlohmann::json()},
                                 {"ownerUsername", it->second.ownerUsername ? nlohmann::json(*it->second.ownerUsername) : nlohmann::json()},
                                 {"source", "stand-in"}};
        // The id is encoded again for the link, so "a/b" becomes "a%2Fb" and the payload route
        // finds it after decoding. Without the flag the key is missing from the record, but the
        // payload route still answers.
        if (it->second.withPayloadUrl)
            record["payloadUrl"] =
                (baseUrl() + "/payloads/" + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(it->first)))).toStdString();
        return json(200, record);
    }
    return json(404, {{"error", "not found"}});
}

StandInResponse MirrorStandIn::handle(const StandInRequest& request) {
    // Faults come before all routes and the first match in map order wins. A prefix sorts before
    // its own extensions, so a fault on "/api" hides one on "/api/shares".
    for (const auto& [prefix, fault] : faults_)
        if (request.path.startsWith(prefix)) {
            StandInResponse response{fault.first, {{"Content-Type", "application/json"}}, fault.second};
            if (fault.first / 100 == 3) response.headers.emplace_back("Location", (baseUrl() + "/elsewhere").toStdString());
            return response;
        }
    // A route group returns an empty optional for a path it does not serve, which passes the
    // request on. The first group that answers ends the search.
    if (auto answer = reference.handle(request, baseUrl())) return *answer;
    if (auto answer = exportRoutes.handle(request)) return *answer;
    if (auto synced = sync_->handle(request, baseUrl())) return *synced;
    if (auto matched = matches().handle(request)) return *matched;
    if (auto asserted = drumvale().handle(request)) return *asserted;
    if (auto social = this->social().handle(request, baseUrl())) return *social;
    if (auto hobbyAnswer = hobby().handle(request)) return *hobbyAnswer;
    const QStringList parts = request.path.split('/', Qt::SkipEmptyParts);
    // value(2) gives an empty string when there is no third part, so a bare "/api/config" does not
    // match and cannot read past the list.
    if (parts.size() >= 2 && parts[0] == "api" && (parts[1] == "shares" || (parts[1] == "config" && parts.value(2) == "generic-stratagems")))
        return shares(request, parts);
    if (parts.size() >= 2 && parts[0] == "payloads") {
        const auto it = shares_.find(request.path.mid(QStringLiteral("/payloads/").size()).toStdString());
        if (it == shares_.end()) return StandInResponse::text(404, "not found");
        return {it->second.payloadStatus, {{"Content-Type", "application/json"}}, it->second.payload};
    }
    if (parts.size() == 3 && parts[0] == "api" && parts[1] == "gamesystem") {
        auto it = listings_.find(parts[2].toStdString());
        if (it == listings_.end()) return StandInResponse::text(404, R"({"error":"not found"})");
        return {it->second.status, {{"Content-Type", "application/json"}}, it->second.body};
    }
    if (parts.size() == 3 && parts[0] == "files") {
        auto it = listings_.find(parts[1].toStdString());
        // An unknown repository and an unknown file name both fall through to the plain 404 at the
        // end.
        if (it != listings_.end()) {
            auto file = it->second.files.find(parts[2]);
            if (file != it->second.files.end()) return {200, {}, file->second};
        }
    }
    return StandInResponse::text(404, "not found");
}

}  // namespace tallyhorn::test
